/*
 * Tests a FolderTree built over a fake profile that holds two stores. One store is loaded and
 * expanded at start-up. The server mailbox is loaded only when it is first expanded, and a failed
 * load can be tried again. The tests check which folders are listed, how a user's tick differs
 * from the Insert and Delete keys and uncheckAll, expand and collapse all, and the text, date and
 * integer comparisons used for sorting. The fixture builds the stores and wires the session and
 * callbacks, but leaves addStores to each test so that a test can arrange failures first.
 */
#include "foldertree/FolderTree.h"

#include "TreeText.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>
#include <random>

using namespace foldertree;
using foldertree::testing::findNode;
using foldertree::testing::modelText;
using foldertree::testing::treeText;

namespace {

// A personal-folders file and a server mailbox:
//   Personal Folders (kind 1)          Mailbox - Ann (kind 0)
//     Contacts (contact)                 Contacts (contact)
//       Friends (contact)                  Team (contact)
//       Mail inside (mail)
//     Inbox (mail)
//       Hidden contacts (contact)
//     Calendar (appointment)
//     Business (contact)
struct FolderTreeFixture : ::testing::Test {
    FolderTreeFixture() {
        auto& personal = profile->addStore("Personal Folders", 1);
        auto& contacts = personal.root->addFolder("Contacts", outlook::ContactItem);
        contacts.addFolder("Friends", outlook::ContactItem);
        contacts.addFolder("Mail inside", outlook::MailItem);
        personal.root->addFolder("Inbox", outlook::MailItem)
            .addFolder("Hidden contacts", outlook::ContactItem);
        personal.root->addFolder("Calendar", outlook::AppointmentItem);
        // The entry ids of Business and of the mailbox are kept so tests can make profile calls
        // for just those objects fail.
        business = personal.root->addFolder("Business", outlook::ContactItem).entryId;
        auto& mailbox = profile->addStore("Mailbox - Ann", 0);
        mailbox.root->addFolder("Contacts", outlook::ContactItem)
            .addFolder("Team", outlook::ContactItem);
        mailboxId = mailbox.entryId;

        // The session is the source that addStores and later store loads read from, so it is set
        // before any test calls addStores.
        folders.loading().session = session.get();
        // Records each store's subject when its load finishes. Tests use the list to see that a
        // store is loaded once: collapsing and re-expanding must not add an entry.
        folders.loading().afterStoreLoaded = [this](VirtualTree&, TreeNode& store) {
            restored << store.data.Subject;
        };
        // Counts the tree's checked callback. Tests expect one event per user tick and none for
        // the Insert and Delete keys or uncheckAll.
        folders.tree().checked = [this](TreeNode&) { ++checkedEvents; };
    }

    TreeNode* node(const char* subject) { return findNode(folders.tree(), subject); }
    QString text() { return modelText(folders.model()); }

    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    QString business;
    QString mailboxId;
    FolderTree folders;
    // In fatal mode the tester aborts on any inconsistent model state. It is declared after
    // folders, so it is built after the model and destroyed before it.
    QAbstractItemModelTester tester{&folders.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
    QStringList restored;
    int checkedEvents = 0;
};

// The model text right after addStores. Stores sort by name, so the mailbox comes first with one
// placeholder child that has empty text and no check box. The personal store is expanded and lists
// only its contact folders, sorted with Business before Contacts.
const char* const kLoadedAtStartUp = "Mailbox - Ann\n"
                                     "  \n"
                                     "[ ] Personal Folders\n"
                                     "  [ ] Business\n"
                                     "  [ ] Contacts\n"
                                     "    [ ] Friends\n"
                                     "    [ ] Mail inside\n";

} // namespace

TEST_F(FolderTreeFixture, PersonalStoreLoadsAtOnceServerStoreWhenFirstExpanded) {
    folders.addStores();
    EXPECT_EQ(text(), kLoadedAtStartUp);
    // An empty StoreID marks a loaded store and "EX" marks a server store that is not loaded yet.
    EXPECT_EQ(node("Personal Folders")->data.StoreID, "");
    EXPECT_TRUE(node("Personal Folders")->isExpanded());
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "EX");
    EXPECT_EQ(node("Mailbox - Ann")->checkType(), CheckType::None);
    EXPECT_EQ(restored, QStringList{"Personal Folders"});
    // A folder row carries its store's entry id as StoreID.
    EXPECT_EQ(node("Friends")->data.StoreID, profile->stores()[0]->entryId);

    // Row 0 is the mailbox because stores sort by name.
    const QModelIndex mailbox = folders.model().index(0, 0);
    folders.model().setExpanded(mailbox, true);
    EXPECT_EQ(treeText(folders.tree()).section('\n', 0, 2),
              "[ ] Mailbox - Ann\n  [ ] Contacts\n    [ ] Team");
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "");
    EXPECT_EQ(restored, (QStringList{"Personal Folders", "Mailbox - Ann"}));

    folders.model().setExpanded(mailbox, false);
    folders.model().setExpanded(mailbox, true);
    // Two openStore calls in all, one per store, prove the re-expansion did not open the mailbox
    // again.
    EXPECT_EQ(profile->calls("Session::openStore"), 2);
    EXPECT_EQ(restored.size(), 2);
}

TEST_F(FolderTreeFixture, FailedLoadKeepsTheStoreUnloadedAndTriesAgain) {
    folders.addStores();
    // Each pass makes one loading step fail for the mailbox with a count of 1. Because the final
    // expansion succeeds, these failures do not persist.
    for (const char* operation : {"Session::openStore", "Store::rootFolder"}) {
        SCOPED_TRACE(operation);
        profile->fail(operation, mailboxId, 1);
        TreeNode* mailbox = node("Mailbox - Ann");
        folders.tree().setExpanded(mailbox, true);
        EXPECT_EQ(mailbox->data.StoreID, "EX");
        EXPECT_FALSE(mailbox->isExpanded());
        // The mailbox stays unloaded and folded, with no check box.
        EXPECT_EQ(mailbox->childCount(), 1); // the placeholder, so it can be expanded again
        EXPECT_EQ(mailbox->checkType(), CheckType::None);
    }
    folders.tree().setExpanded(node("Mailbox - Ann"), true);
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "");
    EXPECT_NE(node("Team"), nullptr);
}

// Only contact folders directly under a store root are listed, together with every folder below
// them of any type. Hidden contacts is missing because it sits under the mail folder Inbox.
// ImageIndexRole gives the folder's default item type, and a mail folder under a contact folder
// can still be ticked.
TEST_F(FolderTreeFixture, ListsTopLevelContactFoldersWithEveryFolderBelowThem) {
    folders.addStores();
    EXPECT_EQ(node("Hidden contacts"), nullptr);
    EXPECT_EQ(node("Inbox"), nullptr);
    EXPECT_EQ(node("Calendar"), nullptr);
    const QModelIndex mailInside = folders.model().indexOf(node("Mail inside"));
    EXPECT_EQ(mailInside.data(TreeModel::ImageIndexRole).toInt(), outlook::MailItem);
    EXPECT_TRUE(folders.model().flags(mailInside).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_EQ(folders.model().indexOf(node("Friends")).data(TreeModel::ImageIndexRole).toInt(),
              outlook::ContactItem);
    // A store shows the closed folder.
    EXPECT_EQ(folders.model().index(1, 0).data(TreeModel::ImageIndexRole).toInt(), 0);
}

// A failing name read drops just that folder (Business). A failing kind read still lists the
// mailbox row, but without the placeholder child, so it cannot be expanded.
TEST_F(FolderTreeFixture, FailingFoldersAndStoresAreSkipped) {
    profile->fail("Folder::name", business);
    profile->fail("Store::kind", mailboxId);
    folders.addStores();
    EXPECT_EQ(text(), "Mailbox - Ann\n"
                      "[ ] Personal Folders\n"
                      "  [ ] Contacts\n"
                      "    [ ] Friends\n"
                      "    [ ] Mail inside\n");
}

// A tick through setData is a user tick. It ticks every descendant, marks the store mixed ([~])
// and fires the checked callback once.
TEST_F(FolderTreeFixture, UsersTickPropagatesToSubfoldersAndMarksTheStore) {
    folders.addStores();
    ASSERT_TRUE(folders.model().setData(folders.model().indexOf(node("Contacts")), Qt::Checked,
                                        Qt::CheckStateRole));
    EXPECT_EQ(text(), "Mailbox - Ann\n"
                      "  \n"
                      "[~] Personal Folders\n"
                      "  [ ] Business\n"
                      "  [x] Contacts\n"
                      "    [x] Friends\n"
                      "    [x] Mail inside\n");
    EXPECT_EQ(checkedEvents, 1);
}

// The node to focus, the check state it must have before Insert and the state Insert must give it.
struct InsertCase {
    const char* name;
    CheckState before;
    CheckState after;
};

class InsertKey : public FolderTreeFixture, public ::testing::WithParamInterface<InsertCase> {};

// Insert flips only the focused node: unchecked becomes checked, checked becomes unchecked and
// mixed becomes unchecked. Every other node keeps its state and no checked event fires.
TEST_P(InsertKey, FlipsTheFocusedNodeAlone) {
    folders.addStores();
    // Friends ticked by the user: Contacts mixed, Personal Folders mixed.
    folders.tree().setCheckStateByUser(node("Friends"), CheckState::Checked);
    // The user's tick on Friends fired an event of its own, and it is not counted here. That tick
    // leaves Contacts and Personal Folders mixed, which the Contacts case needs.
    checkedEvents = 0;
    TreeNode* focused = node(GetParam().name);
    ASSERT_EQ(focused->checkState(), GetParam().before);
    // Collects every other node's state in forEach order, so comparing the two vectors detects a
    // change anywhere else in the tree.
    auto othersStates = [&] {
        std::vector<CheckState> states;
        folders.tree().forEach([&](TreeNode& n) {
            if (&n != focused)
                states.push_back(n.checkState());
        });
        return states;
    };
    const auto before = othersStates();

    HandleFolderTreeKey(folders.tree(), focused, Qt::Key_Insert);

    EXPECT_EQ(focused->checkState(), GetParam().after);
    EXPECT_EQ(othersStates(), before);
    EXPECT_EQ(checkedEvents, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, InsertKey,
    ::testing::Values(InsertCase{"Business", CheckState::Unchecked, CheckState::Checked},
                      InsertCase{"Friends", CheckState::Checked, CheckState::Unchecked},
                      InsertCase{"Contacts", CheckState::Mixed, CheckState::Unchecked}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderTreeFixture, InsertLeavesDescendantsAndAncestorsAsTheyAre) {
    folders.addStores();
    folders.tree().setCheckStateByUser(node("Friends"), CheckState::Checked);
    // Friends stays ticked and Personal Folders stays mixed even though Contacts is now unticked,
    // because Insert does not recompute ancestors or descendants.
    HandleFolderTreeKey(folders.tree(), node("Contacts"), Qt::Key_Insert); // mixed -> unticked
    EXPECT_EQ(treeText(folders.tree()).section('\n', 2),
              "[~] Personal Folders\n  [ ] Business\n  [ ] Contacts\n    [x] Friends\n"
              "    [ ] Mail inside\n");
    HandleFolderTreeKey(folders.tree(), node("Contacts"), Qt::Key_Insert); // -> ticked alone
    EXPECT_EQ(node("Mail inside")->checkState(), CheckState::Unchecked);
    EXPECT_EQ(node("Contacts")->checkState(), CheckState::Checked);

    const QString before = treeText(folders.tree());
    // A null focus, a node with no check box and a key other than Insert must each leave the tree
    // unchanged.
    HandleFolderTreeKey(folders.tree(), nullptr, Qt::Key_Insert);
    HandleFolderTreeKey(folders.tree(), node("Mailbox - Ann"), Qt::Key_Insert); // no check box
    HandleFolderTreeKey(folders.tree(), node("Business"), Qt::Key_Space);
    EXPECT_EQ(treeText(folders.tree()), before);
}

// Delete, whether a node is focused or not, and uncheckAll each untick every ticked node. They
// leave the mixed marks as they were and fire no checked event.
TEST_F(FolderTreeFixture, DeleteAndUncheckAllUntickEveryTickedNodeAndKeepMixedMarks) {
    folders.addStores();
    const char* const ticked = "[~] Personal Folders\n"
                               "  [x] Business\n"
                               "  [~] Contacts\n"
                               "    [x] Friends\n"
                               "    [ ] Mail inside\n";
    const char* const unticked = "[~] Personal Folders\n"
                                 "  [ ] Business\n"
                                 "  [~] Contacts\n"
                                 "    [ ] Friends\n"
                                 "    [ ] Mail inside\n";
    // Ticks Friends and Business again and resets the event count before each way of unticking is
    // tried.
    auto tick = [&] {
        folders.tree().setCheckStateByUser(node("Friends"), CheckState::Checked);
        folders.tree().setCheckStateByUser(node("Business"), CheckState::Checked);
        checkedEvents = 0;
        EXPECT_EQ(treeText(folders.tree()).section('\n', 2), ticked);
    };
    tick();
    HandleFolderTreeKey(folders.tree(), node("Business"), Qt::Key_Delete);
    EXPECT_EQ(treeText(folders.tree()).section('\n', 2), unticked);
    tick();
    HandleFolderTreeKey(folders.tree(), nullptr, Qt::Key_Delete);
    EXPECT_EQ(treeText(folders.tree()).section('\n', 2), unticked);
    tick();
    folders.uncheckAll();
    EXPECT_EQ(treeText(folders.tree()).section('\n', 2), unticked);
    EXPECT_TRUE(folders.tree().checkedNodes().empty());
    EXPECT_EQ(checkedEvents, 0);
}

// expandAll loads the unloaded mailbox (two openStore calls, one per store) and expands stores and
// folders. collapseAll folds every node in the tree.
TEST_F(FolderTreeFixture, ExpandAllLoadsEveryStoreAndCollapseAllFoldsEverything) {
    folders.addStores();
    folders.expandAll();
    EXPECT_EQ(text(), "[ ] Mailbox - Ann\n"
                      "  [ ] Contacts\n"
                      "    [ ] Team\n"
                      "[ ] Personal Folders\n"
                      "  [ ] Business\n"
                      "  [ ] Contacts\n"
                      "    [ ] Friends\n"
                      "    [ ] Mail inside\n");
    for (const char* s : {"Mailbox - Ann", "Personal Folders"})
        EXPECT_TRUE(node(s)->isExpanded()) << s;
    EXPECT_TRUE(findNode(folders.tree(), "Contacts")->isExpanded());
    EXPECT_EQ(profile->calls("Session::openStore"), 2);

    folders.collapseAll();
    folders.tree().forEach(
        [](TreeNode& n) { EXPECT_FALSE(n.isExpanded()) << n.data.Subject.toStdString(); });
}

struct CompareCase {
    const char* a;
    const char* b;
    int sign;
};

class TextComparison : public ::testing::TestWithParam<CompareCase> {};

// The comparison is checked both ways, so swapping the texts must flip the sign. TextSortPrefix
// gives a 64-bit key. When two keys differ, their order must agree with the comparison, and equal
// keys decide nothing.
TEST_P(TextComparison, MapsOnlyAToZAndPutsPrefixesFirst) {
    const auto [a, b, sign] = GetParam();
    const int c = CompareTexts(QString::fromUtf8(a), QString::fromUtf8(b));
    // Reduces c to -1, 0 or 1; for example 37 gives 1 - 0 = 1.
    EXPECT_EQ((c > 0) - (c < 0), sign);
    const int r = CompareTexts(QString::fromUtf8(b), QString::fromUtf8(a));
    EXPECT_EQ((r > 0) - (r < 0), -sign);
    // The kept sort number never contradicts the comparison.
    const quint64 pa = TextSortPrefix(QString::fromUtf8(a));
    const quint64 pb = TextSortPrefix(QString::fromUtf8(b));
    if (pa != pb) {
        EXPECT_EQ(pa < pb ? -1 : 1, sign);
    }
}

// Uses random texts of 0 to 11 units. The fixed seed 7 makes every run draw the same 20000 pairs,
// so a failure can be repeated.
TEST(TextSortPrefix, NeverContradictsTheComparisonOnRandomTexts) {
    // Units from the ranges where the byte code changes: below and at 0x7F, a-z,
    // Latin-1, surrogates and the top of the range, and the unit 0.
    const char16_t units[] = {0,      u' ',   u'A',   u'Z',   u'[',   u'a',   u'z',
                              0x7E,   0x7F,   0x80,   0xC4,   0xE4,   0x1FF,  0x200,
                              0xD800, 0xDBFF, 0xDC00, 0xE000, 0xFFFE, 0xFFFF};
    std::mt19937 random(7);
    const auto randomText = [&] {
        QString text;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            text += QChar(units[random() % std::size(units)]);
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString a = randomText();
        const QString b = randomText();
        const quint64 pa = TextSortPrefix(a);
        const quint64 pb = TextSortPrefix(b);
        const int c = CompareTexts(a, b);
        if (pa < pb) {
            ASSERT_LT(c, 0) << a.toStdString() << " / " << b.toStdString();
        } else if (pa > pb) {
            ASSERT_GT(c, 0) << a.toStdString() << " / " << b.toStdString();
        }
    }
}

// apple equals APPLE, and Ann sorts before Anna because a prefix comes first. Ä sorts after Zebra
// and before ä, so letters outside a-z keep their code order. "[x" sorts after "a", which shows
// that a-z compare as A-Z, below '['.
INSTANTIATE_TEST_SUITE_P(Cases, TextComparison,
                         ::testing::Values(CompareCase{"apple", "APPLE", 0},
                                           CompareCase{"Ann", "Anna", -1},
                                           CompareCase{"Ärger", "Zebra", 1},
                                           CompareCase{"Ärger", "ärger", -1},
                                           CompareCase{"", "a", -1}, CompareCase{"b", "A", 1},
                                           // '[' lies between 'Z' and 'a'
                                           CompareCase{"[x", "a", 1}, CompareCase{"a", "a", 0}));

// The six folders are all added as Contacts and then renamed, so every one is a listed contact
// folder. Ann comes before Anna as a prefix. APPLE stays ahead of apple because equal names keep
// their order of addition. Ärger comes last because Ä sorts beyond Z. The Archive store sorts
// first.
TEST_F(FolderTreeFixture, SiblingsSortByNameAndEqualNamesKeepTheirOrder) {
    auto& store = profile->addStore("Archive", 2);
    for (const char* name : {"Zebra", "APPLE", "Anna", "Ärger", "apple", "Ann"})
        store.root->addFolder("Contacts", outlook::ContactItem).name = name;
    folders.addStores();
    EXPECT_EQ(text().section('\n', 0, 6), "[ ] Archive\n"
                                          "  [ ] Ann\n"
                                          "  [ ] Anna\n"
                                          "  [ ] APPLE\n"
                                          "  [ ] apple\n"
                                          "  [ ] Zebra\n"
                                          "  [ ] Ärger");
}

TEST(DateTimeAndIntegerComparison, EqualToTheMillisecond) {
    // Date-times are day numbers, so one millisecond is 1/86400000 of a day. A difference of 0.4
    // ms compares equal, while a whole millisecond does not.
    const double ms = 1.0 / 86400000.0;
    EXPECT_EQ(CompareDateTimes(45000.5, 45000.5 + 0.4 * ms), 0);
    EXPECT_EQ(CompareDateTimes(45000.5, 45000.5 + 1.0 * ms), -1);
    EXPECT_EQ(CompareDateTimes(45001.0, 45000.0), 1);
    // Integers compare by value: 900 is below 10000, although "900" would sort after "10000" as
    // text.
    EXPECT_EQ(CompareIntegers(900, 10000), -1);
    EXPECT_EQ(CompareIntegers(-5, -5), 0);
}
