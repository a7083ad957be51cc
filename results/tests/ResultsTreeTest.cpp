/*
 * Exercises ResultsTree, whose root holds group rows that each hold item rows, through support
 * helpers that add members under a group entry ID. The fixed cases pin down the ordering rules.
 * Rows sort by subject only when a batch ends, and only inside expanded groups. A header click
 * sorts by a column, flips the direction and sorts again by subject. findGroup reads the records
 * as they are now. The last test drives random adds, expansions, clicks and deletions against a
 * reference that fully re-sorts after every step, and compares the two layouts of entry IDs.
 */
#include "ResultsTestSupport.h"
#include "foldertree/CorTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace twsp;
using namespace twsp::testing;
using foldertree::SortDirection;
using foldertree::TreeNode;

namespace {

// Groups are the root's direct children, so row is a group's place in the current sorted order,
// not the order in which it was added.
TreeNode* groupNode(const ResultsTree& tree, int row) {
    return tree.tree().root()->child(row);
}

} // namespace

TEST(ResultsTree, BatchEndSortsGroupsAndExpandedItemsBySubject) {
    ResultsTree tree;
    // The first member of an entry ID creates the group row, which is shown under that member's
    // subject; later members of the same ID appear as its ticked duplicates.
    addMember(tree, "c", {"Carl"});
    addMember(tree, "c", {"carl b"});
    addMember(tree, "c", {"Carl a"});
    addMember(tree, "a", {"anna"});
    addMember(tree, "a", {"Anna"});
    // Groups in subject order; the collapsed groups' rows in the order added.
    EXPECT_EQ(treeText(tree), "anna\n"
                              "  [ ] anna\n"
                              "  [x] Anna\n"
                              "Carl\n"
                              "  [ ] Carl\n"
                              "  [x] carl b\n"
                              "  [x] Carl a\n");
    // Expanding sorts the rows; the equal "anna" and "Anna" keep their order.
    tree.expandAll();
    EXPECT_EQ(treeText(tree), "anna\n"
                              "  [ ] anna\n"
                              "  [x] Anna\n"
                              "Carl\n"
                              "  [ ] Carl\n"
                              "  [x] Carl a\n"
                              "  [x] carl b\n");
    // A row added to an expanded group takes its sorted place at the end of the batch.
    addMember(tree, "c", {"Carl 0"});
    // "Carl 0" lands at index 1: it is longer than "Carl", and its '0' sorts before the 'a' of
    // "Carl a".
    EXPECT_EQ(groupNode(tree, 1)->child(1)->data.Subject, "Carl 0");
}

TEST(ResultsTree, NoSortBeforeTheOutermostBatchEnds) {
    ResultsTree tree;
    tree.beginUpdate();
    // Each addMember's own batch ends inside the open outer batch, so none of them sorts.
    addMember(tree, "z", {"Zed"});
    addMember(tree, "z", {"Zed"});
    addMember(tree, "a", {"Abe"});
    addMember(tree, "a", {"Abe"});
    // While the outer batch is open the groups stay in the order added.
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Zed");
    tree.endUpdate();
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Abe");
}

TEST(ResultsTree, RowAddedOutsideABatchIsPlacedAtOnceAndAgainAtTheNextBatchEnd) {
    ResultsTree tree;
    addMember(tree, "b", {"Bob"});
    addMember(tree, "b", {"Bob"});
    // Placed while its record is still empty: before "Bob".
    const RowRef late = tree.addGroupRow();
    // An empty subject sorts ahead of "Bob", so the new row goes straight to position 0.
    EXPECT_EQ(groupNode(tree, 0), ResultsTree::node(late));
    tree.record(late).Subject = "Zed";
    tree.record(late).EntryID = "z";
    tree.initialiseRow(late);
    // initialiseRow does not move the row, even though "Zed" now sorts after "Bob".
    EXPECT_EQ(groupNode(tree, 0), ResultsTree::node(late));
    // The next batch places it by its subject.
    addMember(tree, "a", {"Al"});
    addMember(tree, "a", {"Al"});
    // The batch end places all three groups by subject: "Al", "Bob", then the renamed "Zed".
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Al");
    EXPECT_EQ(groupNode(tree, 1)->data.Subject, "Bob");
    EXPECT_EQ(groupNode(tree, 2), ResultsTree::node(late));
}

TEST(ResultsTree, HeaderClickSortsByColumnThenFlipsToSubject) {
    ResultsTree tree;
    addMember(tree, "b", {"Bob", 0, 0, 10000});
    addMember(tree, "b", {"Bob", 0, 0, 900});
    addMember(tree, "a", {"Al", 0, 0, 1});
    addMember(tree, "a", {"Al", 0, 0, 2});
    tree.expandAll();
    ASSERT_EQ(tree.sortDirection(), SortDirection::Ascending);

    // One click while ascending: 900 above 10000 (numeric order), groups descending.
    tree.SortByHeaderClick(SizeColumn);
    EXPECT_EQ(tree.sortDirection(), SortDirection::Descending);
    // After the size sort the subject sort runs in the new descending direction, so "Bob" comes
    // before "Al"; its two items have equal subjects and keep their size order.
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Bob");
    EXPECT_EQ(groupNode(tree, 0)->child(0)->data.Size, 900);
    EXPECT_EQ(groupNode(tree, 0)->child(1)->data.Size, 10000);

    // The next click reverses them, and the groups are ascending again.
    tree.SortByHeaderClick(SizeColumn);
    EXPECT_EQ(tree.sortDirection(), SortDirection::Ascending);
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Al");
    // Sizes are sorted descending (10000, 900), then the direction flips to ascending and the
    // groups become "Al", "Bob"; the equal item subjects keep the size order.
    EXPECT_EQ(groupNode(tree, 1)->child(0)->data.Size, 10000);
    EXPECT_EQ(groupNode(tree, 1)->child(1)->data.Size, 900);

    // Any column flips the direction; a column outside the five keeps the order.
    tree.SortByHeaderClick(7);
    EXPECT_EQ(tree.sortDirection(), SortDirection::Descending);
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Bob");
    // Column 7 compares every pair as equal, so the stable sort keeps 10000 above 900; only the
    // subject sort in the flipped direction reorders the groups.
    EXPECT_EQ(groupNode(tree, 0)->child(0)->data.Size, 10000);
}

TEST(ResultsTree, HeaderClickLeavesCollapsedGroupsRowsInPlace) {
    ResultsTree tree;
    addMember(tree, "b", {"Bob", 0, 0, 10000});
    addMember(tree, "b", {"Bob", 0, 0, 900});
    tree.SortByHeaderClick(SizeColumn);
    // The group is collapsed, so neither the size sort nor the subject sort touches its items, and
    // 10000 stays above 900.
    EXPECT_EQ(groupNode(tree, 0)->child(0)->data.Size, 10000);
    // New rows now sort descending wherever they are sorted.
    addMember(tree, "a", {"Al"});
    addMember(tree, "a", {"Al"});
    // The new group's batch end sorts descending, so "Bob" stays ahead of "Al".
    EXPECT_EQ(groupNode(tree, 0)->data.Subject, "Bob");
}

TEST(ResultsTree, FindGroupFollowsAddsSortsAndDeletes) {
    ResultsTree tree;
    addMember(tree, "ID-B", {"Bob"});
    addMember(tree, "ID-B", {"Bob"});
    addMember(tree, "ID-A", {"Al"});
    addMember(tree, "ID-A", {"Al"});
    EXPECT_FALSE(tree.findGroup("id-b")); // letter case counts
    // An empty entry ID finds no group here.
    EXPECT_FALSE(tree.findGroup(""));
    TreeNode* bob = ResultsTree::node(tree.findGroup("ID-B"));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->data.Subject, "Bob");

    // This is an ascending subject sort followed by a flip to descending: "Bob" moves to row 0,
    // and findGroup still returns the same node.
    tree.SortByHeaderClick(SubjectColumn);
    EXPECT_EQ(groupNode(tree, 0), bob);
    EXPECT_EQ(ResultsTree::node(tree.findGroup("ID-B")), bob);

    // Deleting every item row keeps the group row, which is still found.
    while (bob->hasChildren())
        tree.deleteRow(ResultsTree::ref(bob->firstChild()));
    EXPECT_EQ(ResultsTree::node(tree.findGroup("ID-B")), bob);
    // Only deleting the group row itself takes it out of the lookup.
    tree.deleteRow(ResultsTree::ref(bob));
    EXPECT_FALSE(tree.findGroup("ID-B"));
    EXPECT_TRUE(tree.findGroup("ID-A"));

    // clear removes every row, and groupCount starts again from zero on the next add.
    tree.clear();
    EXPECT_FALSE(tree.findGroup("ID-A"));
    EXPECT_EQ(tree.groupCount(), 0);
    addMember(tree, "ID-A", {"Al"});
    EXPECT_EQ(tree.groupCount(), 1);
}

TEST(ResultsTree, FindGroupGivesTheFirstOfGroupsWithOneEntryId) {
    ResultsTree tree;
    // Two group rows with one entry ID: the index made the second when the entry ID
    // it had recorded did not match the one the opened original reported.
    for (const char* subject : {"Bea", "Ada"}) {
        tree.beginUpdate();
        const RowRef g = tree.addGroupRow();
        tree.record(g).Subject = subject;
        tree.record(g).EntryID = "SAME";
        tree.initialiseRow(g);
        tree.endUpdate();
    }
    // With one entry ID shared, findGroup returns the group that comes first in tree order, which
    // is "Ada" while ascending and "Bea" after the flip.
    EXPECT_EQ(tree.record(tree.findGroup("SAME")).Subject, "Ada");
    tree.SortByHeaderClick(SubjectColumn); // descending now
    EXPECT_EQ(tree.record(tree.findGroup("SAME")).Subject, "Bea");
}

TEST(ResultsTree, FindGroupSeesEntryIdsChangedAfterInitialisation) {
    ResultsTree tree;
    addMember(tree, "OLD", {"Al"});
    // The lookup reads the record's current EntryID, so changing it hides the old ID at once.
    tree.record(tree.findGroup("OLD")).EntryID = "NEW";
    EXPECT_FALSE(tree.findGroup("OLD"));
    EXPECT_TRUE(tree.findGroup("NEW"));

    // A group row whose record was filled only in part, never initialised.
    tree.beginUpdate();
    const RowRef partial = tree.addGroupRow();
    tree.record(partial).EntryID = "PART";
    tree.endUpdate();
    // A row that was never passed to initialiseRow is found as soon as its EntryID is set.
    EXPECT_EQ(tree.findGroup("PART"), partial);
}

TEST(ResultsTree, PopupCommands) {
    ResultsTree tree;
    tree.CollapseAll1Click(); // empty: nothing happens
    tree.ExpandAll1Click();
    tree.UncheckAll2Click();
    EXPECT_EQ(tree.tree().totalCount(), 0);

    addMember(tree, "b", {"Bob"});
    addMember(tree, "b", {"Bob"});
    addMember(tree, "b", {"Bob"});
    addMember(tree, "a", {"Al"});
    addMember(tree, "a", {"Al"});
    // Three rows are ticked: every member after the first in each group, two under "b" and one
    // under "a".
    EXPECT_EQ(tree.tickedRowCount(), 3);
    EXPECT_EQ(tree.groupCount(), 2);

    tree.ExpandAll1Click();
    EXPECT_TRUE(groupNode(tree, 0)->isExpanded());
    EXPECT_TRUE(groupNode(tree, 1)->isExpanded());
    tree.CollapseAll1Click();
    EXPECT_FALSE(groupNode(tree, 0)->isExpanded());

    tree.UncheckAll2Click();
    EXPECT_EQ(tree.tickedRowCount(), 0);
    EXPECT_TRUE(tree.tickedItemRows().empty());
    tree.UncheckAll2Click(); // nothing ticked: nothing changes
    // Two groups plus five items make seven rows; unticking removes none of them.
    EXPECT_EQ(tree.tree().totalCount(), 7);
}

TEST(ResultsTree, TickedItemRowsInTreeOrder) {
    ResultsTree tree;
    addMember(tree, "b", {"Bob", 0, 0, 0, 0, "b1"});
    addMember(tree, "b", {"Bob", 0, 0, 0, 0, "b2"});
    addMember(tree, "a", {"Al", 0, 0, 0, 0, "a1"});
    addMember(tree, "a", {"Al", 0, 0, 0, 0, "a2"});
    QStringList ids;
    for (RowRef r : tree.tickedItemRows())
        ids << tree.record(r).EntryID;
    // Only each group's second member is ticked; the groups sort "Al" before "Bob", so "a2"
    // precedes "b2".
    EXPECT_EQ(ids, QStringList({"a2", "b2"}));
}

// A reference of the ordering rules with a full stable sort at every step, against
// which the tree's sorted insertion is checked.
namespace {

struct RefItem {
    TTreeData data;
};
// Items keep the order they were added until sorted; expanded starts false, like a new group in
// the tree.
struct RefGroup {
    TTreeData data;
    bool expanded = false;
    std::vector<RefItem> items;
};

// An out-of-range column compares every pair as equal, which leaves rows in place under a stable
// sort; NoColumn falls back to the subject.
int compareByColumn(const TTreeData& a, const TTreeData& b, int column) {
    switch (column) {
    case NoColumn:
    case SubjectColumn:
        return foldertree::CompareTexts(a.Subject, b.Subject);
    case FolderColumn:
        return foldertree::CompareTexts(a.Folder, b.Folder);
    case CreationTimeColumn:
        return foldertree::CompareDateTimes(a.CreationTime, b.CreationTime);
    case LastModificationTimeColumn:
        return foldertree::CompareDateTimes(a.LastModificationTime, b.LastModificationTime);
    case SizeColumn:
        return foldertree::CompareIntegers(a.Size, b.Size);
    default:
        return 0;
    }
}

struct Reference {
    std::vector<RefGroup> groups;
    SortDirection direction = SortDirection::Ascending;

    template <class T> void sortRows(std::vector<T>& rows, int column, SortDirection dir) {
        // Equal rows keep their order in both directions, so descending is not the reverse of
        // ascending: "anna" stays before "Anna" either way.
        std::stable_sort(rows.begin(), rows.end(), [&](const T& a, const T& b) {
            const int c = compareByColumn(a.data, b.data, column);
            return dir == SortDirection::Ascending ? c < 0 : c > 0;
        });
    }
    // Items of collapsed groups are skipped and stay in the order they were added.
    void sortTree(int column, SortDirection dir) {
        sortRows(groups, column, dir);
        for (RefGroup& g : groups)
            if (g.expanded)
                sortRows(g.items, column, dir);
    }
    int rowCount() const {
        int n = int(groups.size());
        for (const RefGroup& g : groups)
            n += int(g.items.size());
        return n;
    }
    // Fewer than two rows have nothing to reorder.
    void endBatch() {
        if (rowCount() >= 2)
            sortTree(NoColumn, direction);
    }
    // The rows are sorted by the clicked column in the current direction, the direction flips,
    // then rows sort by subject in the new direction. For example, clicking Size while ascending
    // puts items by size upward, then groups and items by subject descending.
    void headerClick(int column) {
        sortTree(column, direction);
        direction = direction == SortDirection::Ascending ? SortDirection::Descending
                                                          : SortDirection::Ascending;
        sortTree(NoColumn, direction);
    }
};

// Uses the same layout as idText, so one string comparison checks both order and membership.
QString text(const Reference& ref) {
    QString out;
    for (const RefGroup& g : ref.groups) {
        out += g.data.EntryID + u'\n';
        for (const RefItem& i : g.items)
            out += QStringLiteral("  ") + i.data.EntryID + u'\n';
    }
    return out;
}

// Reads the real tree's rows in display order, with groups unindented and items indented by two
// spaces.
QString idText(const ResultsTree& tree) {
    QString out;
    const TreeNode* root = tree.tree().root();
    for (int g = 0; g < root->childCount(); ++g) {
        out += root->child(g)->data.EntryID + u'\n';
        for (int i = 0; i < root->child(g)->childCount(); ++i)
            out += QStringLiteral("  ") + root->child(g)->child(i)->data.EntryID + u'\n';
    }
    return out;
}

} // namespace

TEST(ResultsTree, SortedInsertionEqualsAFullStableSort) {
    // Case variants such as "ann" and "Ann", a prefix pair, punctuation and a non-ASCII letter
    // give many equal or near-equal subjects.
    const QStringList subjects = {"ann", "Ann", "Anna", "bob", "BOB", "Bo", "carl", "[x]", "Ärger"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        // pick(n) returns a value in [0, n), and each seed replays the same sequence.
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        ResultsTree tree;
        Reference ref;
        int nextId = 0;
        for (int step = 0; step < 300; ++step) {
            // Out of 20 values: 6 add a new group (as does any step with no groups), 6 add a
            // further duplicate, 3 toggle a group, 2 click a header, 1 expands all and 2 delete an
            // item.
            const int op = pick(20);
            if (op < 6 || ref.groups.empty()) {
                // A new group with its original and first duplicate.
                const QString id = QStringLiteral("G%1").arg(nextId++);
                TTreeData g;
                g.Subject = subjects[pick(int(subjects.size()))];
                g.EntryID = id;
                RefGroup rg{g, false, {}};
                for (int k = 0; k < 2; ++k) {
                    // pick(5) * 500 gives sizes from 0 to 2000 in steps of 500, and each time
                    // takes one of three values, so ties are common and stability is exercised.
                    Member m{subjects[pick(int(subjects.size()))],
                             double(pick(3)),
                             double(pick(3)),
                             qint32(pick(5) * 500),
                             0,
                             QStringLiteral("I%1").arg(nextId++)};
                    // The first member takes the group's subject, because the group row shows the
                    // subject of its first member.
                    if (k == 0)
                        m.subject = g.Subject;
                    const RowRef row = addMember(tree, id, m);
                    // Copies the data the tree stored, so both sides compare identical values.
                    rg.items.push_back({ResultsTree::node(row)->data});
                }
                // The batch of each member ends with a sort; the reference sorts the same.
                ref.groups.push_back(rg);
                ref.endBatch();
            } else if (op < 12) {
                // A further duplicate of an existing group.
                const RefGroup& target = ref.groups[size_t(pick(int(ref.groups.size())))];
                const QString id = target.data.EntryID;
                Member m{subjects[pick(int(subjects.size()))],
                         double(pick(3)),
                         double(pick(3)),
                         qint32(pick(5) * 500),
                         0,
                         QStringLiteral("I%1").arg(nextId++)};
                const RowRef row = addMember(tree, id, m);
                for (RefGroup& g : ref.groups)
                    if (g.data.EntryID == id)
                        g.items.push_back({ResultsTree::node(row)->data});
                ref.endBatch();
            } else if (op < 15) {
                // The user expands or collapses a group.
                const int row = pick(int(ref.groups.size()));
                RefGroup& g = ref.groups[size_t(row)];
                const bool expanded = !g.expanded;
                // The group's row matches its reference index because the previous step's
                // assertion proved the two layouts equal.
                tree.tree().setExpanded(groupNode(tree, row), expanded);
                g.expanded = expanded;
                // Expanding sorts that group's items by subject in the current direction;
                // collapsing leaves them as they are.
                if (expanded)
                    ref.sortRows(g.items, NoColumn, ref.direction);
            } else if (op < 17) {
                // Columns range from -1 to 4.
                const int column = pick(6) - 1;
                tree.SortByHeaderClick(column);
                ref.headerClick(column);
            } else if (op < 18) {
                tree.expandAll();
                for (RefGroup& g : ref.groups)
                    if (!g.items.empty() && !g.expanded) {
                        g.expanded = true;
                        ref.sortRows(g.items, NoColumn, ref.direction);
                    }
                ref.endBatch();
            } else {
                // The removal run deletes an item row.
                const int row = pick(int(ref.groups.size()));
                RefGroup& g = ref.groups[size_t(row)];
                // A group with no items is left alone; deleting an item never reorders the
                // remaining rows.
                if (!g.items.empty()) {
                    const int item = pick(int(g.items.size()));
                    tree.deleteRow(ResultsTree::ref(groupNode(tree, row)->child(item)));
                    g.items.erase(g.items.begin() + item);
                }
            }
            // A fatal assertion stops the whole test at the first mismatch, and the seed and step
            // identify the run to replay.
            ASSERT_EQ(idText(tree), text(ref)) << "seed " << seed << " step " << step;
        }
    }
}
