// The removal run over the ticked rows of a results tree, driven without a window.
#include "removal/RemovalRun.h"

#include "foldertree/TreeModel.h"
#include "results/ResultsModel.h"
#include "results/ResultsTree.h"
#include "testsupport/RecordingRunView.h"
#include "testsupport/ResultGroups.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using namespace twsp;
using fakeoutlook::FolderData;
using fakeoutlook::ItemData;

namespace {

// Shorthand for the run's own progress text, so expectations follow its wording.
QString progress(int removed, int total) {
    return RemovalRun::progressText(removed, total);
}

// A profile with one store, results rows over its items, and a run over them.
struct RemovalScenario {
    // Members are initialised in declaration order: the profile, then the store and its three
    // folders, and only then the session over them.
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    fakeoutlook::StoreData& store = profile->addStore("Personal Folders", 1);
    FolderData& contacts = store.root->addFolder("Contacts", outlook::ContactItem);
    FolderData& deleted = store.root->addFolder("Deleted Items", outlook::MailItem);
    FolderData& archive = store.root->addFolder("Archive", outlook::ContactItem);
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    // The results tree whose ticked rows the run removes. The tests read and change it directly.
    ResultsTree tree;
    // Records every call the run makes on the view: log entries, status texts, page, position and
    // visibility flags.
    RecordingRunView view;
    // Settings the run reads while it works. Tests change them between items through onBreath.
    FixedRemovalSettings settings;
    bool cancel = true; // a run starts by clearing it
    // Called with a running count each time the run lets the window breathe. Per the tests, breath
    // n comes just before the n-th ticked row is handled, so a change made at breath n is seen by
    // that row.
    std::function<void(int)> onBreath;
    // One step per ticked row the run took up, in the order handled, whether or not the row was
    // removed.
    std::vector<RemovalStep> steps;

    // The values are taken by copy, so inserting Subject leaves the caller's map unchanged.
    ItemData& contact(const QString& subject, fakeoutlook::Properties values = {}) {
        values.insert("Subject", subject);
        return contacts.addContact(values);
    }

    // The breath counter is local, so each run counts from 1. The cancel flag is passed so the run
    // and the tests share the same bool.
    void run() {
        int breaths = 0;
        RemovalRun({*session, tree, settings, view,
                    [&] {
                        if (onBreath)
                            onBreath(++breaths);
                    },
                    cancel, [&](const RemovalStep& step) { steps.push_back(step); }})
            .run();
    }

    static QStringList subjects(const FolderData& folder) {
        QStringList names;
        for (const auto& item : folder.items)
            names << item->properties.value("Subject").toDisplayText();
        return names;
    }
    // Renders the tree as text: each group's subject on its own line, then each child row indented
    // with its tick box. For example, a group Ann with one unticked row gives "Ann\n  [ ] Ann\n".
    QString rows() const {
        QString text;
        const foldertree::TreeNode* root = tree.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            text += root->child(g)->data.Subject + "\n";
            for (int i = 0; i < root->child(g)->childCount(); ++i) {
                const foldertree::TreeNode* item = root->child(g)->child(i);
                text += QString(item->isChecked() ? "  [x] " : "  [ ] ") + item->data.Subject + "\n";
            }
        }
        return text;
    }
};

// Two groups, three ticked rows: "Ann" kept with "Ann 2" and "Ann 3", "Bob" with "Bob 2".
struct ThreeTickedRows : RemovalScenario {
    // Members are initialised before this body runs, so the items declared below already exist. In
    // a pattern, "_" marks an unticked (kept) row and "x" a ticked one: "_xx" keeps Ann and ticks
    // Ann 2 and Ann 3. Archive is the target for moves.
    explicit ThreeTickedRows(RemovalMethod method = RemovalMethod::Delete) {
        addResultGroup(tree, {&ann, &ann2, &ann3}, "_xx");
        addResultGroup(tree, {&bob, &bob2}, "_x");
        settings.folder = {archive.entryId, store.entryId};
        settings.removal = method;
    }
    ItemData& ann = contact("Ann", {{"Email1Address", "ann@example.org"}});
    ItemData& ann2 = contact("Ann 2", {{"CompanyName", "Corvane"}});
    ItemData& ann3 = contact("Ann 3", {{"CompanyName", "Other"}, {"JobTitle", "Clerk"}});
    ItemData& bob = contact("Bob");
    ItemData& bob2 = contact("Bob 2", {{"HomeTelephoneNumber", "555"}});
};

// Three ticked rows across two groups, run once per method on fresh data.
TEST(RemovalRun, EachMethodRemovesEveryTickedRowAndCountsThem) {
    struct Case {
        RemovalMethod method;
        QStringList contacts, deletedItems, archive;
    };
    // Delete and MergeAndDelete both end in "Deleted Items". The prefix method leaves the items in
    // Contacts, renamed with the default prefix.
    const Case cases[] = {
        {RemovalMethod::Delete, {"Ann", "Bob"}, {"Ann 2", "Ann 3", "Bob 2"}, {}},
        {RemovalMethod::MoveToFolder, {"Ann", "Bob"}, {}, {"Ann 2", "Ann 3", "Bob 2"}},
        {RemovalMethod::AddSubjectPrefix,
         {"Ann", "***DUPLICATE***Ann 2", "***DUPLICATE***Ann 3", "Bob", "***DUPLICATE***Bob 2"},
         {},
         {}},
        {RemovalMethod::MergeAndDelete, {"Ann", "Bob"}, {"Ann 2", "Ann 3", "Bob 2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.method));
        ThreeTickedRows fresh(c.method);
        fresh.run();
        EXPECT_EQ(fresh.subjects(fresh.contacts), c.contacts);
        EXPECT_EQ(fresh.subjects(fresh.deleted), c.deletedItems);
        EXPECT_EQ(fresh.subjects(fresh.archive), c.archive);
        EXPECT_EQ(fresh.view.statusTexts,
                  QStringList({progress(1, 3), progress(2, 3), progress(3, 3)}));
        EXPECT_EQ(fresh.view.status, "3 duplicates out of 3 were removed successfully");
        EXPECT_EQ(fresh.view.position, 3);
        // The group rows stay, without the removed rows.
        EXPECT_EQ(fresh.rows(), "Ann\n  [ ] Ann\nBob\n  [ ] Bob\n");
        // The run's first five calls on the view and its last three, which the tests hold to this
        // order.
        EXPECT_EQ(fresh.view.log.mid(0, 5), QStringList({"buttons off", "panel 400",
                                                         "progress shown", "results page",
                                                         "maximum 3"}));
        EXPECT_EQ(fresh.view.log.mid(fresh.view.log.size() - 3),
                  QStringList({"buttons on", "panel 0", "progress hidden"}));
        // The run clears cancel as it starts, and nothing sets it again here.
        EXPECT_FALSE(fresh.cancel);
    }
}

// The kept item is saved once for each duplicate merged into it: Ann 2, then Ann 3, gives a save
// count of 2.
TEST(RemovalRun, MergingFillsTheKeptItemFromEachDuplicateInTurnBeforeDeletingIt) {
    ThreeTickedRows s(RemovalMethod::MergeAndDelete);
    s.run();
    const ItemData& ann = s.ann;
    const ItemData& bob = s.bob;
    const std::vector<RemovalStep>& steps = s.steps;
    // "Ann 2" came first: its company stays; "Ann 3" adds only what is still empty.
    EXPECT_EQ(ann.properties.value("CompanyName").toDisplayText(), "Corvane");
    EXPECT_EQ(ann.properties.value("JobTitle").toDisplayText(), "Clerk");
    EXPECT_EQ(ann.properties.value("Email1Address").toDisplayText(), "ann@example.org");
    EXPECT_EQ(bob.properties.value("HomeTelephoneNumber").toDisplayText(), "555");
    EXPECT_EQ(ann.saveCount, 2);
    ASSERT_EQ(steps.size(), 3u);
    // The first step, Ann 2, records one merge, naming the kept item by entry id.
    ASSERT_EQ(steps[0].merges.size(), 1u);
    EXPECT_EQ(steps[0].merges[0].kept.EntryID, ann.entryId);
    EXPECT_TRUE(steps[0].merges[0].outcome.written.contains("CompanyName"));
}

// In "_x_" one duplicate sits between two kept rows. The duplicate's company goes into the first
// kept row, while the second keeps its own, and each kept row is saved once.
TEST(RemovalRun, MergingIntoTwoKeptRowsAndAGroupWithEveryRowTicked) {
    RemovalScenario s;
    // Wraps the scenario's contact() so the values can default and the returned reference keeps
    // the fake data.
    auto contact = [&s](const QString& subject, const fakeoutlook::Properties& values = {})
        -> ItemData& { return s.contact(subject, values); };
    ItemData& kept1 = contact("K1");
    ItemData& duplicate = contact("D", {{"CompanyName", "Corvane"}});
    ItemData& kept2 = contact("K2", {{"CompanyName", "Own"}});
    ItemData& all1 = contact("All 1", {{"CompanyName", "A"}});
    ItemData& all2 = contact("All 2", {{"JobTitle", "B"}});
    addResultGroup(s.tree, {&kept1, &duplicate, &kept2}, "_x_");
    addResultGroup(s.tree, {&all1, &all2}, "xx");
    s.settings.removal = RemovalMethod::MergeAndDelete;
    s.run();
    EXPECT_EQ(kept1.properties.value("CompanyName").toDisplayText(), "Corvane");
    EXPECT_EQ(kept2.properties.value("CompanyName").toDisplayText(), "Own");
    EXPECT_EQ(kept1.saveCount + kept2.saveCount, 2);
    // With no kept row nothing is merged, and every duplicate is deleted.
    EXPECT_EQ(all1.saveCount + all2.saveCount, 0);
    // Groups come in subject order.
    EXPECT_EQ(s.subjects(s.deleted), QStringList({"All 1", "All 2", "D"}));
    // Group "All 1" stays as a row with no children after both its rows are removed.
    EXPECT_EQ(s.rows(), "All 1\nK1\n  [ ] K1\n  [ ] K2\n");
}

// The open failure hits only Ann 3. The run goes on to Bob 2, so two of three are counted and the
// third step records the failure.
TEST(RemovalRun, AnItemThatCannotBeOpenedStaysTickedAndUncounted) {
    for (RemovalMethod method : {RemovalMethod::Delete, RemovalMethod::MergeAndDelete}) {
        ThreeTickedRows fresh(method);
        // Makes the fake fail this named call for this entry id only.
        fresh.profile->fail("Session::openItem", fresh.ann3.entryId);
        fresh.run();
        EXPECT_EQ(fresh.view.statusTexts, QStringList({progress(1, 3), progress(2, 3)}));
        EXPECT_EQ(fresh.rows(), "Ann\n  [ ] Ann\n  [x] Ann 3\nBob\n  [ ] Bob\n");
        EXPECT_EQ(fresh.subjects(fresh.deleted), QStringList({"Ann 2", "Bob 2"}));
        ASSERT_EQ(fresh.steps.size(), 3u);
        EXPECT_FALSE(fresh.steps[1].removed);
        EXPECT_FALSE(fresh.steps[1].failure.isEmpty());
    }
}

// Breath 2 comes before Ann 3. Delete, move and prefix still handle Ann 3 and then stop, so Bob 2
// keeps its tick. Merging stops before Ann 3, so only one is counted. In both cases the status
// stays at the progress text rather than the final summary.
TEST(RemovalRun, CancelStopsAfterTheItemWhoseTurnItIsExceptAnUnmergedDuplicate) {
    // Cancel is clicked while the window breathes before the second item.
    struct Case {
        RemovalMethod method;
        int removed;
        const char* rowsLeft;
    };
    const Case cases[] = {
        {RemovalMethod::Delete, 2, "Ann\n  [ ] Ann\nBob\n  [ ] Bob\n  [x] Bob 2\n"},
        {RemovalMethod::MoveToFolder, 2, "Ann\n  [ ] Ann\nBob\n  [ ] Bob\n  [x] Bob 2\n"},
        {RemovalMethod::AddSubjectPrefix, 2, "Ann\n  [ ] Ann\nBob\n  [ ] Bob\n  [x] Bob 2\n"},
        // The duplicate whose merge would be cut short stays, with its tick.
        {RemovalMethod::MergeAndDelete, 1,
         "Ann\n  [ ] Ann\n  [x] Ann 3\nBob\n  [ ] Bob\n  [x] Bob 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.method));
        ThreeTickedRows fresh(c.method);
        fresh.onBreath = [&fresh](int breath) {
            if (breath == 2)
                fresh.cancel = true;
        };
        fresh.run();
        EXPECT_EQ(fresh.view.status, progress(c.removed, 3));
        EXPECT_EQ(fresh.rows(), c.rowsLeft);
        EXPECT_TRUE(fresh.cancel);
        EXPECT_TRUE(fresh.view.buttonsEnabled);
        EXPECT_FALSE(fresh.view.progressVisible);
    }
}

// Each breath sets a new prefix. Breath n comes before the n-th item, so Ann 2 gets [1], Ann 3 [2]
// and Bob 2 [3]. Each renamed item is saved once.
TEST(RemovalRun, ThePrefixIsReadAfreshForEveryItem) {
    ThreeTickedRows s(RemovalMethod::AddSubjectPrefix);
    s.onBreath = [&s](int breath) { s.settings.prefix = QStringLiteral("[%1]").arg(breath); };
    s.run();
    EXPECT_EQ(s.subjects(s.contacts),
              QStringList({"Ann", "[1]Ann 2", "[2]Ann 3", "Bob", "[3]Bob 2"}));
    EXPECT_EQ(s.ann2.saveCount, 1);
}

// With no target folder no progress text is set, all five contacts stay and all three rows stay
// ticked.
TEST(RemovalRun, MovingWithNoFolderChosenMovesNothingAndCountsNothing) {
    ThreeTickedRows s(RemovalMethod::MoveToFolder);
    s.settings.folder = {};
    s.run();
    EXPECT_TRUE(s.view.statusTexts.isEmpty());
    EXPECT_EQ(s.subjects(s.contacts).size(), 5);
    EXPECT_EQ(s.tree.tickedRowCount(), 3);
}

// At breath 1, before anything is handled, the ticked row after the first one (Ann 3) is unticked.
// It is skipped and left in the tree, but the total stays 3, as it was counted at the start.
TEST(RemovalRun, ARowUntickedWhileTheWindowBreathesIsLeftAlone) {
    ThreeTickedRows s;
    s.onBreath = [&s](int breath) {
        if (breath == 1)
            s.tree.setTicked(s.tree.nextTickedItemRow(s.tree.firstTickedItemRow()), false);
    };
    s.run();
    EXPECT_EQ(s.subjects(s.deleted), QStringList({"Ann 2", "Bob 2"}));
    EXPECT_EQ(s.rows(), "Ann\n  [ ] Ann\n  [ ] Ann 3\nBob\n  [ ] Bob\n");
    EXPECT_EQ(s.view.status, progress(2, 3));
}

// Handled rows wait, still ticked, before they leave the tree; whatever the user does to
// the tree meanwhile, none of them is taken up again or merged into.
TEST(RemovalRun, AHandledRowIsNeverHandledAgainWhateverTheUserDoesToTheTree) {
    struct Case {
        const char* what;
        RemovalMethod method;
        int breath; // the change is made while the window breathes before this item
        std::function<void(ThreeTickedRows&)> change;
    };
    // Sorting puts the group "Ann", whose two rows were handled, after "Bob 2".
    const auto sortDescending = [](ThreeTickedRows& s) { s.tree.SortByHeaderClick(0); };
    // At breath 2 the first ticked row is Ann 2, which has been handled but is still ticked.
    const auto untickHandled = [](ThreeTickedRows& s) {
        s.tree.setTicked(s.tree.firstTickedItemRow(), false);
    };
    // Collapses, sorts by column 4 and expands again before the third item.
    const auto collapseAndSort = [](ThreeTickedRows& s) {
        s.tree.CollapseAll1Click();
        s.tree.SortByHeaderClick(4);
        s.tree.ExpandAll1Click();
    };
    const Case cases[] = {
        {"delete, sorted", RemovalMethod::Delete, 3, sortDescending},
        {"prefix, sorted", RemovalMethod::AddSubjectPrefix, 3, sortDescending},
        {"move, collapsed and sorted", RemovalMethod::MoveToFolder, 3, collapseAndSort},
        {"merge, sorted", RemovalMethod::MergeAndDelete, 3, sortDescending},
        // "Ann 2" is handled; unticked, it must not become a kept row of "Ann 3".
        {"merge, handled row unticked", RemovalMethod::MergeAndDelete, 2, untickHandled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeTickedRows s(c.method);
        s.onBreath = [&s, &c](int breath) {
            if (breath == c.breath)
                c.change(s);
        };
        s.run();
        // Each case still takes up each of the three ticked rows exactly once, whatever order the
        // tree ended in.
        ASSERT_EQ(s.steps.size(), 3u);
        QStringList handled;
        for (const RemovalStep& step : s.steps)
            handled << step.row.Subject;
        handled.sort();
        EXPECT_EQ(handled, QStringList({"Ann 2", "Ann 3", "Bob 2"}));
        EXPECT_EQ(s.view.statusTexts,
                  QStringList({progress(1, 3), progress(2, 3), progress(3, 3)}));
        EXPECT_EQ(s.tree.tickedRowCount(), 0);
        // Only the two groups and their two kept rows remain.
        EXPECT_EQ(s.tree.tree().totalCount(), 4); // two groups, two kept rows
        if (c.method == RemovalMethod::AddSubjectPrefix)
            EXPECT_EQ(s.subjects(s.contacts),
                      QStringList({"Ann", "***DUPLICATE***Ann 2", "***DUPLICATE***Ann 3", "Bob",
                                   "***DUPLICATE***Bob 2"}));
        else if (c.method == RemovalMethod::MoveToFolder)
            EXPECT_EQ(s.subjects(s.archive), QStringList({"Ann 2", "Ann 3", "Bob 2"}));
        else
            EXPECT_EQ(s.subjects(s.deleted), QStringList({"Ann 2", "Ann 3", "Bob 2"}));
        // Only the prefix method saves a duplicate, once. Delete, move and merge never save it.
        EXPECT_EQ(s.ann2.saveCount, c.method == RemovalMethod::AddSubjectPrefix ? 1 : 0);
    }
}

// Another run (or the user) moved items after the search: an item that is no longer where
// the search found it is not removed, and a kept item that moved takes no merge.
TEST(RemovalRun, OnlyItemsStillWhereTheSearchFoundThemAreRemoved) {
    // Before the run, Ann 2 is moved into "Deleted Items" and the kept item Bob into Archive.
    for (RemovalMethod method : {RemovalMethod::Delete, RemovalMethod::MergeAndDelete}) {
        SCOPED_TRACE(int(method));
        ThreeTickedRows s(method);
        // Already in "Deleted Items": a delete there would be for good.
        s.session->openItem(s.ann2.entryId, s.store.entryId)->remove(outlook::RemoveToDeletedItems);
        // A kept item moved away.
        s.session->openItem(s.bob.entryId, s.store.entryId)
            ->move(*s.session->openFolder(s.archive.entryId, s.store.entryId));
        s.run();
        // Deleting moves a duplicate whatever became of its kept item; merging keeps it.
        EXPECT_EQ(s.subjects(s.deleted), method == RemovalMethod::Delete
                                             ? QStringList({"Ann 2", "Ann 3", "Bob 2"})
                                             : QStringList({"Ann 2", "Ann 3"}));
        EXPECT_EQ(s.subjects(s.archive), QStringList({"Bob"}));
        ASSERT_EQ(s.steps.size(), 3u);
        // Step 0 is Ann 2. It was found in Contacts and is now elsewhere, so it is not removed and
        // its failure says so.
        EXPECT_FALSE(s.steps[0].removed);
        EXPECT_TRUE(s.steps[0].failure.contains("no longer in")) << s.steps[0].failure.toStdString();
        EXPECT_TRUE(s.steps[1].removed);
        // Bob 2's kept item is gone from Contacts. Deleting still removes Bob 2, while merging
        // leaves it, so the count is 2 or 1 of 3.
        EXPECT_EQ(s.steps[2].removed, method == RemovalMethod::Delete);
        EXPECT_EQ(s.view.status, progress(method == RemovalMethod::Delete ? 2 : 1, 3));
        EXPECT_EQ(s.bob.saveCount, 0);
    }
}

// A kept item that cannot be saved keeps the duplicate's values only in the duplicate: it
// is not deleted, its row stays ticked and it is not counted.
TEST(RemovalRun, ADuplicateWhoseMergeWasNotSavedStays) {
    // Saving Ann fails, so neither Ann 2 nor Ann 3 is deleted and both stay ticked. Only Bob 2 is
    // counted.
    ThreeTickedRows s(RemovalMethod::MergeAndDelete);
    s.profile->fail("Item::save", s.ann.entryId);
    s.run();
    EXPECT_EQ(s.subjects(s.deleted), QStringList({"Bob 2"}));
    EXPECT_EQ(s.view.statusTexts, QStringList({progress(1, 3)}));
    EXPECT_EQ(s.rows(), "Ann\n  [ ] Ann\n  [x] Ann 2\n  [x] Ann 3\nBob\n  [ ] Bob\n");
    ASSERT_EQ(s.steps.size(), 3u);
    EXPECT_FALSE(s.steps[0].removed);
    ASSERT_EQ(s.steps[0].merges.size(), 1u);
    EXPECT_FALSE(s.steps[0].merges[0].saveFailure.isEmpty());
}

// A row the run could not take tells why in its tooltip (every column); the rows
// removed and the rows never tried have none, and a new search forgets the reasons.
TEST(RemovalRun, ARowThatStaysTellsWhyInItsTooltip) {
    // Each case breaks the run in one way. The listed rows must then carry a tooltip on every
    // column that starts with the given text and contains the second one.
    struct Case {
        const char* name;
        RemovalMethod method;
        std::function<void(ThreeTickedRows&)> fault;
        QStringList rows;      // the rows that stay
        const char* tooltip;   // what its tooltip begins with
        const char* alsoSays;  // and a part of the rest
    };
    const Case cases[] = {
        {"no folder chosen", RemovalMethod::MoveToFolder,
         [](ThreeTickedRows& s) { s.settings.folder = {}; }, {"Ann 2", "Ann 3", "Bob 2"},
         "Not removed: no folder to move it to has been chosen", "\"Browse\""},
        {"item not opened", RemovalMethod::Delete,
         [](ThreeTickedRows& s) { s.profile->fail("Session::openItem", s.ann3.entryId); },
         {"Ann 3"}, "Not removed: Session::openItem failed", "(injected)"},
        {"merge not saved", RemovalMethod::MergeAndDelete,
         [](ThreeTickedRows& s) { s.profile->fail("Item::save", s.ann.entryId); },
         {"Ann 2", "Ann 3"},
         "Not removed: the merged values could not be saved into every kept item",
         "\nAnn (\\\\Personal Folders\\Contacts): Item::save failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeTickedRows s(c.method);
        c.fault(s);
        // The model is built over the tree before the run, so it reads the tooltips the run leaves
        // on rows. The C locale keeps the column text independent of the machine.
        foldertree::TreeModel model(s.tree.tree(),
                                    std::make_unique<ResultsTreeColumns>(QLocale::c(), &s.tree));
        s.run();
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex group = model.index(g, 0);
            // Group rows never carry a tooltip.
            EXPECT_FALSE(group.data(Qt::ToolTipRole).isValid());
            for (int i = 0; i < model.rowCount(group); ++i) {
                const QModelIndex item = model.index(i, 0, group);
                const QString subject = item.data().toString();
                if (!c.rows.contains(subject)) {
                    EXPECT_FALSE(item.data(Qt::ToolTipRole).isValid()) << subject.toStdString();
                    continue;
                }
                for (int column = 0; column < model.columnCount(); ++column) {
                    const QString tip = item.siblingAtColumn(column).data(Qt::ToolTipRole).toString();
                    EXPECT_TRUE(tip.startsWith(c.tooltip)) << tip.toStdString();
                    EXPECT_TRUE(tip.contains(c.alsoSays)) << tip.toStdString();
                }
            }
        }
        // The status text and the steps are as they were.
        for (const RemovalStep& step : s.steps)
            EXPECT_FALSE(step.failure.startsWith("Not removed")) << step.failure.toStdString();
        // A new search replaces the tree. Its rows, including Ann 2, which stayed with a tooltip
        // in two cases, start with none.
        s.tree.clear();
        addResultGroup(s.tree, {&s.ann, &s.ann2}, "_x");
        EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).data(Qt::ToolTipRole).isValid());
        EXPECT_FALSE(model.index(1, 0, model.index(0, 0)).data(Qt::ToolTipRole).isValid());
    }
}

// The list is tried both as the kept row and as the ticked duplicate. Either way nothing is
// deleted, the list gains no address, and the one step is not removed.
TEST(RemovalRun, NothingIsMergedIntoOrOutOfADistributionList) {
    for (const bool listKept : {true, false}) {
        SCOPED_TRACE(listKept ? "list kept" : "list ticked");
        RemovalScenario s;
        ItemData& list = s.contacts.addItem("IPM.DistList", {{"Subject", "Family"}});
        ItemData& person = s.contact("Family", {{"Email1Address", "family@example.org"}});
        addResultGroup(s.tree, listKept ? std::vector<ItemData*>{&list, &person}
                                        : std::vector<ItemData*>{&person, &list},
                       "_x");
        s.settings.removal = RemovalMethod::MergeAndDelete;
        s.run();
        EXPECT_TRUE(s.deleted.items.empty());
        EXPECT_EQ(s.subjects(s.contacts), QStringList({"Family", "Family"}));
        EXPECT_TRUE(list.properties.value("Email1Address").toDisplayText().isEmpty());
        ASSERT_EQ(s.steps.size(), 1u);
        EXPECT_FALSE(s.steps[0].removed);
    }
}

// When the Contacts folder fails its whole-read check, none of its ticked rows is removed or
// unticked.
TEST(RemovalRun, NothingIsRemovedFromAFolderThatDoesNotReadWhole) {
    for (const RemovalMethod method : {RemovalMethod::Delete, RemovalMethod::MergeAndDelete}) {
        SCOPED_TRACE(int(method));
        ThreeTickedRows s(method);
        s.profile->fail("Folder::checkItemsWhole", s.contacts.entryId);
        s.run();
        EXPECT_TRUE(s.deleted.items.empty());
        EXPECT_EQ(s.rows(), "Ann\n  [ ] Ann\n  [x] Ann 2\n  [x] Ann 3\nBob\n  [ ] Bob\n  [x] Bob 2\n");
        // Checked once, not once for each of its items.
        EXPECT_EQ(s.profile->calls("Folder::checkItemsWhole"), 1);
    }
}

// With nothing ticked, the run shows the results page, sets no status text and leaves the buttons
// enabled.
TEST(RemovalRun, NoTickedRowShowsTheResultsAndLeavesTheStatusAsItWas) {
    RemovalScenario s;
    ItemData& a = s.contact("A");
    ItemData& b = s.contact("B");
    addResultGroup(s.tree, {&a, &b}, "__");
    s.run();
    EXPECT_EQ(s.view.page, TMainPage::SearchResults);
    EXPECT_TRUE(s.view.statusTexts.isEmpty());
    EXPECT_EQ(s.subjects(s.contacts), QStringList({"A", "B"}));
    EXPECT_TRUE(s.view.buttonsEnabled);
}

} // namespace
