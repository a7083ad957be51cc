// The search run over ticked folders, driven without a window.
#include "search/SearchRun.h"

#include "RecordingRows.h"
#include "foldertree/VirtualTree.h"
#include "search/FolderTreeWalk.h"
#include "search/PacedBreathing.h"
#include "testsupport/RecordingRunView.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QHash>
#include <QThread>
#include <gtest/gtest.h>

using namespace twsp;
using searchtest::RecordingRows;

namespace {

// The ticked nodes as a list of (entry ID, store ID).
class ListWalk final : public TickedFolderWalk {
public:
    // Nodes are kept in the order tick() appends them. A folder ticked twice yields two nodes.
    std::vector<std::pair<QString, QString>> nodes;
    // first() rewinds the cursor, so each run() walks the same list again. It returns false when
    // the list is empty.
    bool first() override {
        at_ = 0;
        return at_ < nodes.size();
    }
    // entryId() and storeId() use at(), so reading past the end throws instead of returning junk.
    bool next() override { return ++at_ < nodes.size(); }
    QString entryId() const override { return nodes.at(at_).first; }
    QString storeId() const override { return nodes.at(at_).second; }

private:
    size_t at_ = 0;
};

// Each test gets a fresh profile and session. rows, view, lists, settings and the counters outlive
// the several run() calls that one test may make.
class SearchRunTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    // The originals and table field lists are handed to every run and persist between runs;
    // FastPassQueriesTheTicksAndTheLongTermEntryId reads tableFields afterwards.
    SearchLists lists{"C"};
    RecordingRows rows;
    ListWalk walk;
    FixedSearchSettings settings;
    RecordingRunView view;
    // The run holds this flag by reference. NoTickedFolderEndsAtOnceWithTheClosingTexts shows it
    // false after a run, and onBreathe can set it to cancel mid-run.
    bool cancel = true; // a run starts by resetting it
    // breaths counts every breathe callback. onBreathe lets a test act when the count reaches a
    // chosen value.
    int breaths = 0;
    std::function<void()> onBreathe;

    // A contacts folder "\\<store>\\<name>", in the store of that name.
    fakeoutlook::FolderData& addFolder(const QString& storeName, const QString& name) {
        // A store of the same name is reused, so folders added under one name share a store and
        // its entry ID.
        for (auto& store : profile->stores())
            if (store->name == storeName)
                return store->root->addFolder(name, outlook::ContactItem);
        return profile->addStore(storeName, 1).root->addFolder(name, outlook::ContactItem);
    }

    void tick(const fakeoutlook::FolderData& folder) {
        walk.nodes.emplace_back(folder.entryId, folder.store->entryId);
    }

    // The subject "First Last" is what summary() shows for a group, taken from the group's record.
    fakeoutlook::ItemData& person(fakeoutlook::FolderData& folder, const QString& first,
                                  const QString& last) {
        return folder.addContact(
            {{"FirstName", first}, {"LastName", last}, {"Subject", first + " " + last}});
    }

    // settings is passed by reference, so changes made in onBreathe take effect during the same
    // run.
    void run() {
        SearchRun run({*session, walk, rows, lists.originals, lists.tableFields, settings, view,
                       [this] {
                           ++breaths;
                           if (onBreathe)
                               onBreathe();
                       },
                       cancel});
        run.run();
    }
};

// The log fixes the order: controls off and progress shown first, then the start hint and results
// page, then the closing steps in reverse. rows.clear() runs once per run.
TEST_F(SearchRunTest, NoTickedFolderEndsAtOnceWithTheClosingTexts) {
    run();
    EXPECT_EQ(view.status, "0 duplicates and 0 original items found.");
    EXPECT_EQ(view.hint, SearchRun::closingHint());
    EXPECT_EQ(view.log, QStringList({"buttons off", "panel 400", "progress shown", "hint",
                                     "results page", "buttons on", "panel 0", "progress hidden",
                                     "status 0 duplicates and 0 original items found.", "hint"}));
    EXPECT_FALSE(cancel);
    EXPECT_EQ(rows.clears, 1);
    EXPECT_TRUE(SearchRun::startHint().startsWith(
        "Search can be canceled by clicking \"Cancel button\".<br>Already found duplicates"));
    EXPECT_TRUE(SearchRun::closingHint().endsWith(
        "\"Fast\" mode compares only first 255 characters of each field, to compare whole field "
        "change it to \"Detailed\"."));
}

// "Ann Lee", "ann LEE" and "A.nn L-ee" normalise and collate equal, giving one group with two
// ticked rows. The two "Bob Ray" give a second group with one ticked row: 3 ticked in all. The
// maximum counts 6 items and breaths are 6, but position is 5 because the broken item takes no
// step.
TEST_F(SearchRunTest, DetailedPassFindsGroupsShowsProgressAndTheClosingCount) {
    auto& folder = addFolder("Store", "Contacts");
    person(folder, "Ann", "Lee");
    person(folder, "Bob", "Ray");
    person(folder, "ann", "LEE");
    person(folder, "Bob", "Ray");
    person(folder, "A.nn", "L-ee");
    auto& broken = person(folder, "Cid", "Poe");
    profile->fail("Item::entryId", broken.entryId); // skipped, without a progress step
    tick(folder);

    run();
    EXPECT_EQ(rows.groupCount(), 2);
    EXPECT_EQ(rows.tickedRowCount(), 3);
    EXPECT_EQ(view.status, "3 duplicates and 2 original items found.");
    EXPECT_TRUE(view.log.contains("status Searching for duplicates in \\\\Store\\Contacts"));
    EXPECT_TRUE(view.log.contains("maximum 6"));
    EXPECT_EQ(view.position, 5);
    EXPECT_EQ(breaths, 6);
    EXPECT_EQ(rows.expands, 1);
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_FALSE(view.progressVisible);
}

// Both keys throw on FirstName, so neither item is keyed and no group forms, even though the items
// would be alike up to that field.
TEST_F(SearchRunTest, DetailedPassLeavesOutItemsWhoseKeyCannotBeReadInFull) {
    auto& folder = addFolder("Store", "Contacts");
    // Alike up to the field that cannot be read, different after it.
    for (const char* last : {"Lee", "Ray"}) {
        auto& item = folder.addContact({{"Email1Address", "a@b.c"}, {"LastName", last}});
        item.properties.remove("FirstName");
    }
    tick(folder);

    run();
    EXPECT_EQ(rows.groupCount(), 0);
    EXPECT_EQ(view.position, 0) << "an item left out takes no progress step";
}

// The last two contacts are items 5 and 6, after the three companies and the Dash and Dot
// contacts.
TEST_F(SearchRunTest, ItemsWhoseComparedFieldsAreAllEmptyAreInNoGroupInEitherMode) {
    auto& folder = addFolder("Store", "Contacts");
    // "City Electric", "Joe's Pizza" and "Dentist": no e-mail, no first or last name.
    for (const char* company : {"City Electric", "Joe's Pizza", "Dentist"})
        folder.addContact({{"Subject", company}, {"CompanyName", company}});
    // Punctuation alone normalises to nothing as well.
    folder.addContact({{"Subject", "Dash"}, {"FirstName", "-"}});
    folder.addContact({{"Subject", "Dot"}, {"LastName", "."}});
    person(folder, "Ann", "Lee");
    person(folder, "Ann", "Lee");
    tick(folder);

    // The same rows are reused, but each run clears them, so summary() shows only the current
    // mode's result.
    for (SearchMode mode : {SearchMode::Detailed, SearchMode::Fast, SearchMode::Similar}) {
        settings.mode = mode;
        run();
        EXPECT_EQ(rows.summary(), std::vector<QString>{"Ann Lee: " + folder.items[5]->entryId +
                                                       ", " + folder.items[6]->entryId})
            << int(mode);
        EXPECT_EQ(view.status, "1 duplicates and 1 original items found.");
    }
}

// Similar mode groups the items of the folders that the other modes would search
// together: the folders of one store, or each folder alone with "same folder"; a folder
// that cannot be read is skipped.
TEST_F(SearchRunTest, SimilarPassGroupsWithinAStoreOrAFolderAndSaysWhy) {
    settings.mode = SearchMode::Similar;
    auto& one = addFolder("First", "One");
    auto& bad = addFolder("First", "Bad");
    auto& two = addFolder("First", "Two");
    auto& elsewhere = addFolder("Second", "Contacts");
    auto& ann = person(one, "Ann", "Lee");
    person(one, "Bob", "Ray");
    person(bad, "Bob", "Ray");
    auto& ann2 = person(two, "Ann", "Lee");
    person(elsewhere, "Ann", "Lee");
    // A distribution list is no person, whatever its table row holds.
    one.addItem(QStringLiteral("IPM.DistList"),
                {{"Subject", "Ann Lee"}, {"FirstName", "Ann"}, {"LastName", "Lee"}});
    // Bad's query fails, so its "Bob Ray" never meets the one in One, and One's "Bob Ray" stays
    // alone.
    profile->fail("Items::executeQuery", bad.entryId);
    for (const auto* folder : {&one, &bad, &two, &elsewhere})
        tick(*folder);

    run();
    ASSERT_EQ(rows.summary(), std::vector<QString>{"Ann Lee: " + ann.entryId + ", " + ann2.entryId});
    const searchtest::Row& group = *rows.groups[0];
    // The group's record is its first-met item, ann. MatchedOn carries the reason as text naming
    // the field and a score.
    EXPECT_EQ(group.record.EntryID, ann.entryId);
    EXPECT_TRUE(group.record.MatchedOn.contains("Last Name =")) << group.record.MatchedOn.toStdString();
    EXPECT_TRUE(group.record.MatchedOn.contains("score ")) << group.record.MatchedOn.toStdString();
    EXPECT_EQ(group.items[0]->record.Folder, one.path());
    EXPECT_EQ(group.items[1]->record.Folder, two.path());
    EXPECT_EQ(group.items[1]->record.StoreID, two.store->entryId);
    EXPECT_TRUE(group.items[1]->initialised);
    EXPECT_EQ(view.status, "1 duplicates and 1 original items found.");
    EXPECT_TRUE(view.log.contains("status Searching for duplicates in " + two.path()));
    // A depth of zero means each beginUpdate was matched by an endUpdate.
    EXPECT_EQ(rows.depth, 0);

    // With sameFolder, One and Two are grouped apart, so their two "Ann Lee" no longer meet.
    settings.sameFolder = true;
    run();
    EXPECT_EQ(rows.groupCount(), 0);
}

TEST_F(SearchRunTest, SimilarPassCancelledBeforeItGroupsShowsNoGroup) {
    settings.mode = SearchMode::Similar;
    auto& folder = addFolder("Store", "Contacts");
    for (int i = 0; i < 3; ++i)
        person(folder, "Ann", "Lee");
    tick(folder);
    // The items are read with one breath each; the next is the grouping's.
    onBreathe = [this] {
        if (breaths == 4)
            cancel = true;
    };
    run();
    EXPECT_TRUE(cancel);
    EXPECT_EQ(rows.groupCount(), 0);
    EXPECT_EQ(view.status, "0 duplicates and 0 original items found.");
    EXPECT_TRUE(view.buttonsEnabled);

    // The next run resets cancel itself and groups the three items: one group with two ticked
    // rows.
    onBreathe = nullptr;
    run();
    EXPECT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.tickedRowCount(), 2);
}

// The node with an empty store ID is skipped without a search, yet expands is 2. expandAll is
// called once per walked node, as the counts in the other tests also show.
TEST_F(SearchRunTest, NodeWithoutStoreIdIsPassedOver) {
    auto& folder = addFolder("Store", "Contacts");
    person(folder, "Ann", "Lee");
    person(folder, "Ann", "Lee");
    walk.nodes.emplace_back("STORE-NODE", QString());
    tick(folder);
    run();
    EXPECT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.expands, 2);
}

// Folders of one store share one index, so items meet across folders, in walk order.
TEST_F(SearchRunTest, FoldersOfOneStoreShareTheIndexUnlessSameFolderIsTicked) {
    auto& first = addFolder("Store", "One");
    auto& second = addFolder("Store", "Two");
    auto& a = person(first, "Ann", "Lee");
    auto& b = person(second, "Ann", "Lee");
    tick(first);
    tick(second);

    run();
    ASSERT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.groups[0]->items[0]->record.EntryID, a.entryId);
    EXPECT_EQ(rows.groups[0]->items[0]->record.Folder, first.path());
    EXPECT_EQ(rows.groups[0]->items[1]->record.EntryID, b.entryId);
    EXPECT_EQ(rows.groups[0]->items[1]->record.Folder, second.path());

    settings.sameFolder = true;
    run();
    EXPECT_EQ(rows.groupCount(), 0);
    EXPECT_EQ(view.status, "0 duplicates and 0 original items found.");
}

// Each store has its own index, so equal contacts in two stores never meet.
TEST_F(SearchRunTest, EqualContactsInTwoStoresAreNotDuplicates) {
    auto& first = addFolder("First", "Contacts");
    auto& second = addFolder("Second", "Contacts");
    person(first, "Ann", "Lee");
    person(second, "Ann", "Lee");
    tick(first);
    tick(second);
    run();
    EXPECT_EQ(rows.groupCount(), 0);
}

TEST_F(SearchRunTest, FailingFolderIsSkippedAndLeavesThePreviousStoreAsItWas) {
    auto& first = addFolder("First", "Contacts");
    auto& other = addFolder("Second", "Contacts");
    auto& again = addFolder("First", "More");
    person(first, "Ann", "Lee");
    person(other, "Ann", "Lee");
    person(again, "Ann", "Lee");
    profile->fail("Session::openFolder", other.entryId);
    tick(first);
    tick(other);
    tick(again);
    run();
    // The failed folder never became the previous store, so the index was not cleared.
    ASSERT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.groups[0]->items.size(), 2u);
    // One expand per walked node, the failed one included.
    EXPECT_EQ(rows.expands, 3);
}

// Bit 1 is entry 2 (First Name) and bit 6 is entry 7 (Body).
TEST_F(SearchRunTest, FastPassQueriesTheTicksAndTheLongTermEntryId) {
    settings.mode = SearchMode::Fast;
    auto& folder = addFolder("Store", "Contacts");
    const QString longBody(300, u'x');
    auto& a = folder.addContact({{"FirstName", "Ann"}, {"Body", longBody + "1"}});
    folder.addContact({{"FirstName", "ANN"}, {"Body", longBody + "2"}});
    folder.addContact({{"FirstName", "Bob"}, {"Body", "short"}});
    tick(folder);
    settings.fields.reset();
    settings.fields.set(1); // First Name
    settings.fields.set(6); // Body

    run();
    ASSERT_EQ(profile->queries.size(), 1);
    // The ticked names are merged with the fixed columns and sorted. The quoted property column
    // comes last.
    EXPECT_EQ(profile->queries[0],
              "SELECT Body,CreationTime,EntryID,FirstName,LastModificationTime,Size,Subject,"
              "\"http://schemas.microsoft.com/mapi/proptag/0x66700102\" from Folder");
    // tableFields holds only the ticked names, not the fixed columns.
    EXPECT_EQ(lists.tableFields.names(), QStringList({"Body", "FirstName"}));
    // The table holds the first 255 characters only, so the bodies compare equal.
    ASSERT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.groups[0]->record.EntryID, a.entryId);
    // Each of the three table rows takes one progress step.
    EXPECT_EQ(view.position, 3);

    // The detailed pass reads the whole bodies.
    settings.mode = SearchMode::Detailed;
    run();
    EXPECT_EQ(rows.groupCount(), 0);
}

// With the default ticks, Email1Address, FirstName and LastName join the fixed columns.
TEST_F(SearchRunTest, DefaultFastQuery) {
    settings.mode = SearchMode::Fast;
    auto& folder = addFolder("Store", "Contacts");
    tick(folder);
    run();
    ASSERT_EQ(profile->queries.size(), 1);
    EXPECT_EQ(profile->queries[0],
              "SELECT CreationTime,Email1Address,EntryID,FirstName,LastModificationTime,LastName,"
              "Size,Subject,\"http://schemas.microsoft.com/mapi/proptag/0x66700102\" from Folder");
}

// In fast mode each folder's query still runs (two calls), but with nothing ticked no row is
// stepped, so there are no breaths.
TEST_F(SearchRunTest, NoTickedFieldFindsNothingInEitherMode) {
    auto& first = addFolder("Store", "One");
    auto& second = addFolder("Store", "Two");
    person(first, "Ann", "Lee");
    person(first, "Bob", "Ray");
    person(second, "Cid", "Poe");
    tick(first);
    tick(second);
    settings.fields.reset();

    settings.mode = SearchMode::Fast;
    run();
    EXPECT_EQ(profile->calls("Items::executeQuery"), 2);
    EXPECT_EQ(breaths, 0);
    EXPECT_EQ(rows.groupCount(), 0);

    settings.mode = SearchMode::Detailed;
    run();
    EXPECT_EQ(rows.groupCount(), 0);
    EXPECT_EQ(breaths, 0);
}

// The failure only skips Bad. Good, which comes after it, is still searched.
TEST_F(SearchRunTest, FolderWhoseQueryFailsIsSkipped) {
    settings.mode = SearchMode::Fast;
    auto& bad = addFolder("Store", "Bad");
    auto& good = addFolder("Store", "Good");
    person(bad, "Ann", "Lee");
    person(bad, "Ann", "Lee");
    person(good, "Bob", "Ray");
    person(good, "Bob", "Ray");
    profile->fail("Items::executeQuery", bad.entryId);
    tick(bad);
    tick(good);
    run();
    EXPECT_EQ(rows.summary(), std::vector<QString>{"Bob Ray: " + good.items[0]->entryId + ", " +
                                                   good.items[1]->entryId});
}

// Four items per folder take one breath each. Folders 1 and 2 use breaths 1 to 8, breath 9 is the
// third folder's first item, and breath 10 comes before its second. The run stops there, having
// expanded three nodes.
TEST_F(SearchRunTest, CancelInTheThirdOfFiveFoldersStopsBeforeTheNextItem) {
    std::vector<fakeoutlook::FolderData*> folders;
    for (int f = 0; f < 5; ++f) {
        auto& folder = addFolder("Store", QStringLiteral("F%1").arg(f));
        // Each folder: a pair of its own and two singles.
        person(folder, "Pair", QString::number(f));
        person(folder, "Pair", QString::number(f));
        person(folder, "Single", QString::number(f));
        person(folder, "Other", QString::number(f));
        tick(folder);
        folders.push_back(&folder);
    }
    // Breaths 1-8 are folders 1 and 2; the 10th comes before the third folder's
    // second item.
    onBreathe = [this] {
        if (breaths == 10)
            cancel = true;
    };
    run();
    EXPECT_TRUE(cancel);
    EXPECT_EQ(breaths, 10);
    EXPECT_EQ(rows.expands, 3);
    EXPECT_EQ(rows.groupCount(), 2); // the pairs of folders 1 and 2
    EXPECT_EQ(view.status, "2 duplicates and 2 original items found.");
    EXPECT_TRUE(view.log.contains("status Searching for duplicates in " + folders[2]->path()));
    EXPECT_FALSE(view.log.contains("status Searching for duplicates in " + folders[3]->path()));
    EXPECT_TRUE(view.buttonsEnabled);
}

// The tick change after breath 2 applies from the next key read.
TEST_F(SearchRunTest, TicksChangedDuringTheRunCountFromTheNextItem) {
    auto& folder = addFolder("Store", "Contacts");
    person(folder, "Ann", "Lee");
    person(folder, "Ann", "Ray");
    person(folder, "Ann", "Poe");
    tick(folder);
    onBreathe = [this] {
        if (breaths == 2) {
            settings.fields.reset();
            settings.fields.set(1); // First Name only
        }
    };
    run();
    // The first contact's key included its last name; the second and third were
    // keyed by first name alone and meet each other.
    ASSERT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.groups[0]->items.size(), 2u);
    // The group's record is its first-met item, Ann Ray.
    EXPECT_EQ(rows.groups[0]->record.Subject, "Ann Ray");
}

TEST(FolderTreeWalkTest, FullyTickedNodesInTreeOrder) {
    using foldertree::CheckState;
    using foldertree::CheckType;
    // With autoSort off, children keep insertion order, so A (with A1) comes before B.
    foldertree::VirtualTree tree(foldertree::VirtualTree::Options{.autoSort = false});
    auto* store = tree.addChild(nullptr);
    store->data.EntryID = "STORE";
    auto* a = tree.addChild(store);
    a->data.EntryID = "A";
    a->data.StoreID = "S";
    auto* a1 = tree.addChild(a);
    a1->data.EntryID = "A1";
    a1->data.StoreID = "S";
    auto* b = tree.addChild(store);
    b->data.EntryID = "B";
    b->data.StoreID = "S";
    for (auto* node : {store, a, a1, b})
        tree.setCheckType(node, CheckType::TriState);
    tree.setCheckState(store, CheckState::Mixed);
    tree.setCheckState(a1, CheckState::Checked);
    tree.setCheckState(b, CheckState::Checked);
    tree.setCheckState(a, CheckState::Mixed);

    FolderTreeWalk walk(tree);
    QStringList seen;
    for (bool more = walk.first(); more; more = walk.next())
        seen << walk.entryId() + "/" + walk.storeId();
    // Only fully checked nodes are returned, in tree order. The mixed nodes A and STORE are passed
    // over.
    EXPECT_EQ(seen, QStringList({"A1/S", "B/S"}));
    // Once the walk is exhausted, next() stays false.
    EXPECT_FALSE(walk.next());
}

} // namespace

// The first call runs at once. The 1000 calls inside the 200 ms interval add nothing. After a 250
// ms sleep the next call runs again.
TEST(PacedBreathingTest, HandlesMessagesAtOnceThenAtMostOncePerInterval) {
    int passes = 0;
    PacedBreathing breathe([&] { ++passes; }, std::chrono::milliseconds(200));
    breathe();
    EXPECT_EQ(passes, 1);
    for (int i = 0; i < 1000; ++i)
        breathe();
    EXPECT_EQ(passes, 1);
    QThread::msleep(250);
    breathe();
    EXPECT_EQ(passes, 2);
}

// Items the user kept apart ("Not Duplicates") are never in one group, even through a
// third item, in either mode; each still joins groups with other items.
TEST_F(SearchRunTest, ItemsKeptApartAreNeverInOneGroupInEitherMode) {
    struct Case {
        const char* name;
        std::vector<const char*> order;                       // items met, by letter
        std::vector<std::pair<const char*, const char*>> apart; // kept-apart pairs
        std::vector<QString> groups;                          // expected, by letters
    };
    // In "a second group of the key", C joins A's group, and B, kept from A, starts a second
    // group, which D joins because D is kept from C. In "third item first", A joins C, while B,
    // kept from A, is left alone.
    const std::vector<Case> cases = {
        {"third item after the pair", {"A", "B", "C"}, {{"A", "B"}}, {"A,C"}},
        {"third item first", {"C", "A", "B"}, {{"A", "B"}}, {"C,A"}},
        {"a second group of the key", {"A", "B", "C", "D"}, {{"A", "B"}, {"C", "D"}},
         {"A,C", "B,D"}},
        {"each against the first", {"A", "B", "C", "D"}, {{"A", "B"}, {"A", "C"}, {"A", "D"}},
         {"B,C,D"}},
        {"everyone apart", {"A", "B", "C"}, {{"A", "B"}, {"A", "C"}, {"B", "C"}}, {}},
        {"no pair", {"A", "B", "C"}, {}, {"A,B,C"}},
    };
    for (const Case& c : cases) {
        for (SearchMode mode : {SearchMode::Detailed, SearchMode::Fast}) {
            SCOPED_TRACE(std::string(c.name) + (mode == SearchMode::Fast ? ", fast" : ", detailed"));
            // Each case gets a fresh profile and session so that stores and kept-apart pairs do
            // not carry over. rows, view and lists persist, and each run clears the rows.
            profile = std::make_shared<fakeoutlook::Profile>();
            session = fakeoutlook::createSession(profile);
            walk.nodes.clear();
            auto& folder = addFolder("Store", "Contacts");
            // A person of another name in the way, and a store of its own.
            person(folder, "Bob", "Ray");
            QHash<QString, QString> letterOf;
            QHash<QString, QString> idOf;
            for (const char* letter : c.order) {
                auto& item = person(folder, "Ann", "Lee");
                letterOf.insert(item.entryId, letter);
                idOf.insert(letter, item.entryId);
            }
            std::vector<outlook::ItemPair> pairs;
            for (const auto& [a, b] : c.apart)
                pairs.push_back({idOf.value(a), idOf.value(b)});
            // The pairs are recorded in the store, where the run reads them.
            session->openStore(folder.store->entryId)->keepApart(pairs);
            tick(folder);
            settings.mode = mode;

            run();
            // As plain strings, so that a failure reads as letters.
            std::vector<std::string> groups, expected;
            for (const auto& group : rows.groups) {
                QStringList letters;
                for (const auto& item : group->items)
                    letters << letterOf.value(item->record.EntryID, "?");
                groups.push_back(letters.join(',').toStdString());
            }
            for (const QString& g : c.groups)
                expected.push_back(g.toStdString());
            EXPECT_EQ(groups, expected);
            // Duplicates are the members minus the groups. For example, "A,C" and "B,D" give 4
            // members and 2 groups, so closingText(2, 2).
            int members = 0;
            for (const QString& g : c.groups)
                members += int(g.count(',')) + 1;
            EXPECT_EQ(view.status.toStdString(),
                      SearchRun::closingText(members - int(c.groups.size()), int(c.groups.size()))
                          .toStdString());
        }
    }
}

// The pair recorded in First keeps its two contacts apart there. Second's two contacts still
// group, so the only group is Second's.
TEST_F(SearchRunTest, PairsOfOneStoreDoNotHoldInAnother) {
    auto& first = addFolder("First", "Contacts");
    auto& second = addFolder("Second", "Contacts");
    auto& a = person(first, "Ann", "Lee");
    auto& b = person(first, "Ann", "Lee");
    session->openStore(first.store->entryId)->keepApart({{a.entryId, b.entryId}});
    person(second, "Ann", "Lee");
    person(second, "Ann", "Lee");
    tick(first);
    tick(second);
    run();
    ASSERT_EQ(rows.groupCount(), 1);
    EXPECT_EQ(rows.groups[0]->items[0]->record.Folder, second.path());
}

TEST_F(SearchRunTest, StoreWhosePairsCannotBeReadIsSkipped) {
    auto& folder = addFolder("Store", "Contacts");
    person(folder, "Ann", "Lee");
    person(folder, "Ann", "Lee");
    // The pairs read fails for this store on the first attempt. The test expects the second node
    // of the same store to search it and form the group.
    profile->fail("Store::keptApart", folder.store->entryId, 1);
    tick(folder);
    tick(folder);
    run();
    EXPECT_EQ(rows.groupCount(), 1) << "the second node of the store searches it";
}
