// The duplicate index: originals, groups and the records of their rows.
#include "RecordingRows.h"
#include "search/DuplicateIndex.h"
#include "search/EmptyFieldCount.h"
#include "search/SortKeyTable.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using namespace twsp;
using searchtest::RecordingRows;

namespace {

// One fast-mode row with the given columns.
class OneRow final : public outlook::TableRows {
public:
    OneRow(QStringList names, std::vector<outlook::Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}
    QStringList columnNames() const override { return names_; }
    bool next() override { return false; }
    outlook::Value value(int column) const override { return values_.at(size_t(column)); }
    int rowCount() const override { return 1; }

private:
    QStringList names_;
    std::vector<outlook::Value> values_;
};

// Each test gets fresh members, built in declaration order: the session comes from the profile,
// the index holds the collator, and the two contact folders live in the one store added to the
// profile.
class IndexTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    KeyCollator collator{"C"};
    HashedOriginalsIndex index{collator};
    RecordingRows rows;
    fakeoutlook::StoreData& store = profile->addStore("Store", 1);
    fakeoutlook::FolderData& one = store.root->addFolder("One", outlook::ContactItem);
    fakeoutlook::FolderData& two = store.root->addFolder("Two", outlook::ContactItem);

    // Adds a contact whose FirstName repeats the subject and whose LastModificationTime is one
    // more than CreationTime, so 100.25 becomes 101.25.
    fakeoutlook::ItemData& contact(fakeoutlook::FolderData& folder, const QString& subject,
                                   double created, qint32 size) {
        return folder.addContact({{"Subject", subject},
                                  {"FirstName", subject},
                                  {"CreationTime", outlook::DateTime{created}},
                                  {"LastModificationTime", outlook::DateTime{created + 1}},
                                  {"Size", qint64(size)}});
    }

    // Reopens the item through the session; tests use it to compare against counts taken from a
    // separate open.
    std::unique_ptr<outlook::Item> open(const fakeoutlook::ItemData& item) {
        return session->openItem(item.entryId, store.entryId);
    }

    // Opens the searched folder and indexes one item under the key; a null row means the item's
    // fields are not taken from a table row, and rule picks the mark rule by index.
    void add(const QString& key, const fakeoutlook::ItemData& item, fakeoutlook::FolderData& folder,
             int rule = 0, const TableRow* row = nullptr) {
        auto opened = session->openFolder(folder.entryId, store.entryId);
        AddToDuplicateIndex(index, key, item.entryId, *opened,
                            {*session, rows, markRuleFromIndex(rule), row});
    }
};

// Trace: the first add only records a as the original, and nothing reaches the rows. The second
// add makes the group and its first two rows; the third only appends.
TEST_F(IndexTest, FirstDuplicateMakesTheGroupLaterOnesJoinIt) {
    one.defaultItemType = outlook::ContactItem;
    two.defaultItemType = outlook::DistListItem;
    auto& a = contact(one, "Ann", 100.25, 1000);
    auto& b = contact(two, "Ann B", 200.5, 2000);
    auto& c = contact(two, "Ann C", 300.75, 3000);

    add("AnnLee", a, one);
    EXPECT_TRUE(rows.groups.empty());
    EXPECT_EQ(rows.batches, 0);

    add("AnnLee", b, two);
    ASSERT_EQ(rows.groups.size(), 1u);
    const auto& group = *rows.groups[0];
    EXPECT_TRUE(group.initialised);
    EXPECT_EQ(group.record.Subject, "Ann");
    EXPECT_EQ(group.record.EntryID, a.entryId);
    // The group row keeps only the original's subject and EntryID plus the searched folder's
    // default type; folder, store, time and size stay empty or zero.
    EXPECT_EQ(group.record.DefaultItemType, outlook::DistListItem);
    EXPECT_EQ(group.record.Folder, "");
    EXPECT_EQ(group.record.StoreID, "");
    EXPECT_EQ(group.record.CreationTime, 0.0);
    EXPECT_EQ(group.record.Size, 0);

    ASSERT_EQ(group.items.size(), 2u);
    const auto& original = group.items[0]->record;
    EXPECT_EQ(original.Subject, "Ann");
    EXPECT_EQ(original.Folder, one.path());
    EXPECT_EQ(original.EntryID, a.entryId);
    EXPECT_EQ(original.StoreID, store.entryId);
    EXPECT_EQ(original.DefaultItemType, outlook::DistListItem); // the searched folder's
    EXPECT_EQ(original.CreationTime, 100.25);
    EXPECT_EQ(original.LastModificationTime, 101.25);
    EXPECT_EQ(original.Size, 1000);
    EXPECT_EQ(original.EmptyFields, 0);

    const auto& second = group.items[1]->record;
    EXPECT_EQ(second.Subject, "Ann B");
    EXPECT_EQ(second.Folder, two.path());
    EXPECT_EQ(second.EntryID, b.entryId);
    EXPECT_EQ(second.StoreID, store.entryId);
    EXPECT_EQ(second.CreationTime, 200.5);
    EXPECT_EQ(second.Size, 2000);
    EXPECT_TRUE(group.items[1]->initialised);

    add("AnnLee", c, two);
    ASSERT_EQ(rows.groups.size(), 1u);
    ASSERT_EQ(group.items.size(), 3u);
    EXPECT_EQ(group.items[2]->record.EntryID, c.entryId);
    // Depth back at zero shows every batch opened while adding was closed again, and one key gives
    // one index entry.
    EXPECT_EQ(rows.depth, 0);
    EXPECT_EQ(index.size(), 1);
}

// With the "C" collator, three spellings that differ only in case share one original, so the
// second add makes the group and the third joins it.
TEST_F(IndexTest, KeysEqualIgnoringLetterCaseAreOneKey) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 1, 1);
    auto& c = contact(one, "c", 1, 1);
    add("JohnSmith", a, one);
    add("JOHNSMITH", b, one);
    add("johnsmith", c, one);
    ASSERT_EQ(rows.groups.size(), 1u);
    EXPECT_EQ(rows.groups[0]->items.size(), 3u);
}

TEST(OriginalsTableTest, KeepsEveryOriginalThroughGrowthAndClear) {
    // Many more keys than the first table holds, unreserved, with entry IDs in one
    // byte per character and in UTF-16: each key finds its own original again.
    KeyCollator collator(QStringLiteral("en_US"));
    HashedOriginalsIndex index{collator};
    // Every seventh ID, starting at 0, carries non-ASCII characters, so both narrow and wide IDs
    // must survive the table's growth.
    const auto idFor = [](int i) {
        return i % 7 == 0 ? QStringLiteral("ID-\u4e2d\u6587-%1").arg(i)
                          : QStringLiteral("00AB%1").arg(i);
    };
    constexpr int keys = 5000;
    for (int i = 0; i < keys; ++i)
        ASSERT_FALSE(index.findOrAdd(QStringLiteral("Key%1").arg(i), idFor(i)));
    EXPECT_EQ(index.size(), keys);
    for (int i = 0; i < keys; ++i) {
        // Found keys return the stored ID, so "x" is never stored; the upper-case spelling must
        // still match.
        const auto original = index.findOrAdd(QStringLiteral("KEY%1").arg(i), QStringLiteral("x"));
        ASSERT_TRUE(original);
        EXPECT_EQ(*original, idFor(i));
    }
    EXPECT_EQ(index.size(), keys);
    index.clear();
    EXPECT_EQ(index.size(), 0);
    EXPECT_FALSE(index.findOrAdd(QStringLiteral("Key1"), QStringLiteral("new")));
    // After a clear "Key1" starts a new original, and the empty ID passed with "key1" is ignored
    // because the key is found.
    EXPECT_EQ(*index.findOrAdd(QStringLiteral("key1"), QString()), QStringLiteral("new"));
}

// Records fill block after block; a key larger than a block gets one of its own in
// between, and the table grows across all of them.
TEST(OriginalsTableTest, KeysSpanManyBlocksAndOneOutgrowsABlock) {
    // The three-fold repeat keeps keys distinct, since numbers of equal length repeat to equal
    // strings only when equal; the big key is 3 << 20, that is 3,145,728 bytes.
    SortKeyTable table;
    const QByteArray big(3 << 20, 'k');
    constexpr int keys = 60'000;
    for (int i = 0; i < keys; ++i) {
        ASSERT_FALSE(table.findOrInsert(QByteArray::number(i).repeated(3), QString::number(i)));
        if (i == keys / 2) {
            ASSERT_FALSE(table.findOrInsert(big, QStringLiteral("big")));
        }
    }
    // 60,000 numbered keys plus the big one give 60,001 entries.
    EXPECT_EQ(table.size(), keys + 1);
    EXPECT_EQ(table.findOrInsert(big, QString()), QStringLiteral("big"));
    for (int i = 0; i < keys; ++i)
        ASSERT_EQ(table.findOrInsert(QByteArray::number(i).repeated(3), QString()),
                  QString::number(i));
}

// The clear drops only the originals; the recorded group stays, so c becomes a new original
// without a row and d then makes the second group, headed by c.
TEST_F(IndexTest, AfterAClearAnEqualKeyStartsANewOriginalAndANewGroup) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 1, 1);
    auto& c = contact(two, "c", 1, 1);
    auto& d = contact(two, "d", 1, 1);
    add("k", a, one);
    add("k", b, one);
    index.clear();
    add("k", c, two);
    EXPECT_EQ(rows.groups.size(), 1u);
    add("k", d, two);
    ASSERT_EQ(rows.groups.size(), 2u);
    EXPECT_EQ(rows.groups[1]->record.EntryID, c.entryId);
}

// Failing to open the original a while b arrives throws, adds no group and leaves depth at zero; b
// is dropped, and once opens work again c makes the group with a as its original.
TEST_F(IndexTest, OriginalThatCannotBeOpenedAddsNoRowsAndTheNextDuplicateTriesAgain) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 1, 1);
    auto& c = contact(one, "c", 1, 1);
    add("k", a, one);
    profile->fail("Session::openItem", a.entryId);
    EXPECT_THROW(add("k", b, one), outlook::Error);
    EXPECT_TRUE(rows.groups.empty());
    EXPECT_EQ(rows.depth, 0);

    profile->clearFailures();
    add("k", c, one);
    ASSERT_EQ(rows.groups.size(), 1u);
    EXPECT_EQ(rows.summary(), std::vector<QString>{"a: " + a.entryId + ", " + c.entryId});
}

// Here the original opens and the group is made before b fails, so the group survives and c is
// appended to it as the last item.
TEST_F(IndexTest, FailureAfterTheGroupIsMadeKeepsItForTheNextDuplicate) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 1, 1);
    auto& c = contact(one, "c", 1, 1);
    add("k", a, one);
    profile->fail("Session::openItem", b.entryId); // the current item cannot be opened
    EXPECT_THROW(add("k", b, one), outlook::Error);
    EXPECT_EQ(rows.depth, 0);
    ASSERT_EQ(rows.groups.size(), 1u);
    add("k", c, one);
    ASSERT_EQ(rows.groups.size(), 1u);
    EXPECT_EQ(rows.groups[0]->items.back()->record.EntryID, c.entryId);
}

// Rules 0 to 7 run over fresh index and rows, but the contacts pile up in folder one; only rules
// above 5 count empty fields, on both item rows and never on the group row.
TEST_F(IndexTest, EmptyFieldsAreCountedOnlyUnderTheEmptyFieldRules) {
    for (int rule = 0; rule <= 7; ++rule) {
        index.clear();
        rows.clear();
        auto& a = contact(one, "a", 1, 1);
        auto& b = contact(one, "b", 1, 1);
        add("k", a, one, rule);
        add("k", b, one, rule);
        const qint32 expected = rule > 5 ? CountEmptyFields(*open(a)) : 0;
        ASSERT_EQ(rows.groups.size(), 1u);
        EXPECT_EQ(rows.groups[0]->items[0]->record.EmptyFields, expected) << rule;
        EXPECT_EQ(rows.groups[0]->items[1]->record.EmptyFields, expected) << rule;
        EXPECT_EQ(rows.groups[0]->record.EmptyFields, 0);
    }
    // A nonzero count for the folder's first contact shows the equality checks above compare
    // something other than zero.
    EXPECT_GT(CountEmptyFields(*open(*one.items[0])), 0);
}

TEST_F(IndexTest, FastModeTakesTheCurrentItemFromTheTableRow) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 5, 7);
    add("k", a, one);

    // The first column is a string that cannot be read as a date, while the others are readable.
    OneRow table({"CreationTime", "LastModificationTime", "Size", "Subject"},
                 {outlook::Value("not a date"), outlook::DateTime{42.5}, qint64(4321),
                  outlook::Value("from the table")});
    const TableRow row(table);
    const int opensBefore = profile->calls("Session::openItem");
    add("k", b, one, 0, &row);
    // The current item's fields come from the row, so only the original is opened.
    EXPECT_EQ(profile->calls("Session::openItem") - opensBefore, 1); // the original only

    const auto& record = rows.groups.at(0)->items.at(1)->record;
    EXPECT_EQ(record.Subject, "from the table");
    // EntryID and Folder still come from the item and the searched folder, not the row.
    EXPECT_EQ(record.CreationTime, 0.0); // unreadable, so zero
    EXPECT_EQ(record.LastModificationTime, 42.5);
    EXPECT_EQ(record.Size, 4321);
    EXPECT_EQ(record.EntryID, b.entryId);
    EXPECT_EQ(record.Folder, one.path());

    // Under an empty-field rule the item itself is opened for its count.
    auto& c = contact(one, "c", 1, 1);
    // Rule 6 is one of the empty-field rules, so even with a row c is opened to count its empty
    // fields.
    add("k", c, one, 6, &row);
    EXPECT_EQ(rows.groups.at(0)->items.at(2)->record.EmptyFields, CountEmptyFields(*open(c)));
}

// A Size cell that is not a number throws; depth returns to zero and the item row already appended
// stays uninitialised.
TEST_F(IndexTest, FastModeSizeThatCannotBeReadFailsTheItem) {
    auto& a = contact(one, "a", 1, 1);
    auto& b = contact(one, "b", 1, 1);
    add("k", a, one);
    OneRow table(
        {"CreationTime", "LastModificationTime", "Size", "Subject"},
        {outlook::DateTime{1}, outlook::DateTime{1}, outlook::Value("big"), outlook::Value("b")});
    const TableRow row(table);
    EXPECT_THROW(add("k", b, one, 0, &row), outlook::Error);
    EXPECT_EQ(rows.depth, 0);
    EXPECT_FALSE(rows.groups.at(0)->items.back()->initialised);

    // A row without a Size column also throws; OneRow::value uses at, so a missing column cannot
    // be read past the end.
    OneRow missing({"Subject"}, {outlook::Value("b")});
    const TableRow withoutSize(missing);
    EXPECT_THROW(add("k", b, one, 0, &withoutSize), outlook::Error);
}

// tableDateTime passes date values through and reads ISO text as a day number: 1900-01-01 is day 2
// and noon adds half, giving 2.5; empty or boolean cells give 0.
TEST(TableCellTest, Conversions) {
    EXPECT_EQ(tableDateTime(outlook::DateTime{3.25}), 3.25);
    EXPECT_EQ(tableDateTime(outlook::Value("1900-01-01T12:00:00")), 2.5);
    EXPECT_EQ(tableDateTime(outlook::Value()), 0.0);
    EXPECT_EQ(tableDateTime(outlook::Value(true)), 0.0);
    // tableInteger trims text before parsing and maps empty cells to 0, but throws on text that is
    // not a number and on 1 << 40, which is larger than any qint32.
    EXPECT_EQ(tableInteger(outlook::Value(qint64(-5))), -5);
    EXPECT_EQ(tableInteger(outlook::Value(" 17 ")), 17);
    EXPECT_EQ(tableInteger(outlook::Value()), 0);
    EXPECT_THROW(tableInteger(outlook::Value("x")), outlook::Error);
    EXPECT_THROW(tableInteger(outlook::Value(qint64(1) << 40)), outlook::Error);
}

} // namespace
