#include "results/Marking.h"

#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

using namespace twsp;
using namespace twsp::testing;

namespace {

constexpr double hour = 1.0 / 24;
constexpr double oneMs = 1.0 / 86'400'000.0;
constexpr double day = 45356.0;

// One value per member, read by the rule; `ticks` gives the expected marks in the
// order the members were added ('x' ticked, '_' unticked).
struct RuleCase {
    int rule;
    std::vector<double> values;
    const char* ticks;
};

Member memberFor(int rule, double value) {
    Member m{"Smith, John"};
    switch (rule) {
    case 0:
    case 3:
        m.lastModification = value;
        m.creation = day; // the other fields equal, so only the rule's field decides
        break;
    case 1:
    case 4:
        m.creation = value;
        break;
    case 2:
    case 5:
        m.size = qint32(value);
        break;
    default:
        m.emptyFields = qint32(value);
        break;
    }
    return m;
}

TTreeData recordOf(const Member& m) {
    TTreeData d;
    d.Subject = m.subject;
    d.LastModificationTime = m.lastModification;
    d.CreationTime = m.creation;
    d.Size = m.size;
    d.EmptyFields = m.emptyFields;
    return d;
}

QString marks(const std::vector<bool>& ticked) {
    QString s;
    for (bool t : ticked)
        s += t ? u'x' : u'_';
    return s;
}

const std::vector<RuleCase> ruleCases = {
    // 0: keep the latest last modification; ties keep the row added first.
    {0, {day + 10 * hour, day + 10 * hour}, "_x"},
    {0, {day + 10 * hour, day + 10 * hour + 0.3 * oneMs}, "_x"},
    {0, {day + 10 * hour, day + 12 * hour, day + 11 * hour}, "x_x"},
    {0, {day + 10 * hour, day + 10 * hour + oneMs}, "x_"},
    // 1: keep the latest creation.
    {1, {day + 12 * hour, day + 10 * hour}, "_x"},
    {1, {day + 10 * hour, day + 12 * hour, day + 12 * hour}, "x_x"},
    // 2: keep the largest.
    {2, {5000, 7000, 7000}, "x_x"},
    {2, {-1, -2}, "_x"},
    // 3: keep the earliest last modification.
    {3, {day + 10 * hour, day + 12 * hour, day + 10 * hour}, "_xx"},
    {3, {day + 12 * hour, day + 10 * hour, day + 11 * hour}, "x_x"},
    // 4: keep the earliest creation.
    {4, {day + 12 * hour, day + 10 * hour, day + 11 * hour}, "x_x"},
    {4, {0, 0}, "_x"},
    // 5: keep the smallest.
    {5, {7000, 5000, 5000}, "x_x"},
    {5, {900, 10000}, "_x"},
    // 6: keep the fewest empty fields.
    {6, {3, 1, 1, 2}, "x_xx"},
    {6, {0, 0, 0}, "_xx"},
    // 7 and any other index: keep the most empty fields.
    {7, {1, 3, 3, 2}, "x_xx"},
    {8, {1, 3, 3, 2}, "x_xx"},
    {-1, {2, 1}, "_x"},
    {7, {5, 5}, "_x"},
};

} // namespace

TEST(MarkNewMember, EachRuleWithTies) {
    for (const RuleCase& c : ruleCases) {
        std::vector<TTreeData> records;
        for (double v : c.values)
            records.push_back(recordOf(memberFor(c.rule, v)));
        std::vector<const TTreeData*> members;
        std::vector<bool> ticked;
        for (const TTreeData& r : records) {
            members.push_back(&r);
            ticked.push_back(false);
            markNewMember(markRuleFromIndex(c.rule), members, ticked);
        }
        EXPECT_EQ(marks(ticked), QString::fromLatin1(c.ticks)) << "rule " << c.rule;
    }
}

TEST(ItemsVSTInitNode, EachRuleWithTiesInTheTree) {
    for (const RuleCase& c : ruleCases) {
        ResultsTree tree;
        tree.setMarkRuleSource([&] { return markRuleFromIndex(c.rule); });
        std::vector<RowRef> rows;
        for (double v : c.values)
            rows.push_back(addMember(tree, "orig", memberFor(c.rule, v)));
        std::vector<bool> ticked;
        for (RowRef r : rows)
            ticked.push_back(tree.isTicked(r));
        EXPECT_EQ(marks(ticked), QString::fromLatin1(c.ticks)) << "rule " << c.rule;
        EXPECT_EQ(tree.groupCount(), 1);
        EXPECT_EQ(tree.tickedRowCount(), int(c.values.size()) - 1);
    }
}

TEST(ItemsVSTInitNode, GroupRowsHaveNoCheckBoxAndStayUnticked) {
    ResultsTree tree;
    addMember(tree, "orig", {"Ann"});
    addMember(tree, "orig", {"Ann"});
    const auto* group = tree.tree().root()->child(0);
    EXPECT_EQ(group->checkType(), foldertree::CheckType::None);
    EXPECT_FALSE(group->isChecked());
    EXPECT_EQ(group->child(0)->checkType(), foldertree::CheckType::CheckBox);
    EXPECT_EQ(treeText(tree), "Ann\n  [ ] Ann\n  [x] Ann\n");
}

TEST(ItemsVSTInitNode, TheRuleInForceWhenEachRowArrivesCounts) {
    ResultsTree tree;
    int rule = 2; // smallest are duplicates
    tree.setMarkRuleSource([&] { return markRuleFromIndex(rule); });
    const RowRef a = addMember(tree, "orig", memberFor(2, 5000));
    const RowRef b = addMember(tree, "orig", memberFor(2, 7000));
    ASSERT_TRUE(tree.isTicked(a));
    ASSERT_FALSE(tree.isTicked(b));

    // Changing the rule leaves the rows already listed as they are...
    rule = 5;
    EXPECT_TRUE(tree.isTicked(a));
    EXPECT_FALSE(tree.isTicked(b));
    // ...and initialising a row again does not mark it again.
    tree.initialiseRow(b);
    EXPECT_FALSE(tree.isTicked(b));

    // A later row is marked by the new rule (largest are duplicates): 6000 loses
    // against the smaller 5000 and ticks the larger 7000; no tick is ever cleared.
    const RowRef c = addMember(tree, "orig", memberFor(5, 6000));
    EXPECT_TRUE(tree.isTicked(a));
    EXPECT_TRUE(tree.isTicked(b));
    EXPECT_TRUE(tree.isTicked(c));
}

TEST(ItemsVSTInitNode, MarkingNeverClearsAUsersUntick) {
    ResultsTree tree;
    tree.setMarkRuleSource([] { return MarkRule::Smallest; });
    const RowRef a = addMember(tree, "orig", memberFor(2, 5000));
    const RowRef b = addMember(tree, "orig", memberFor(2, 7000));
    tree.setTicked(a, false); // the user keeps both
    const RowRef c = addMember(tree, "orig", memberFor(2, 4000));
    EXPECT_FALSE(tree.isTicked(a));
    EXPECT_FALSE(tree.isTicked(b));
    EXPECT_TRUE(tree.isTicked(c));
}

TEST(MarkRuleCaptions, InIndexOrder) {
    ASSERT_EQ(markRuleCaptions().size(), 8u);
    EXPECT_STREQ(markRuleCaptions()[0], "Oldest Items (according to Last Modification Time)");
    EXPECT_STREQ(markRuleCaptions()[7], "Items containing less empty fields");
}
