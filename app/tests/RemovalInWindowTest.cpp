// The window's removal, folder picker, item preview and double click, on an in-memory
// profile given to the window in place of the messaging library.
#include "app/MainForm.h"

#include "app/Hints.h"
#include "app/settings/SettingsKeys.h"
#include "app/tests/FakeSessionOpener.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "removal/RemovalRun.h"
#include "results/widgets/ItemsVST.h"
#include "results/widgets/PreviewBrowser.h"
#include "testsupport/ResultGroups.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QAccessible>
#include <QDirIterator>
#include <QMenu>
#include <algorithm>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace twsp {
namespace {

using fakeoutlook::FolderData;
using fakeoutlook::ItemData;

class RemovalInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        TMainFormServices services = stores.services(shell);
        services.openSession = fakeSessionOpener(data);
        services.previewFolder = previewParent.path();
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, services, shell));
        addResultGroup(form->Results, {&ann, &ann2, &ann3}, "_xx");
        addResultGroup(form->Results, {&bob, &bob2}, "_x");
    }

    ItemData& contact(const QString& subject) { return contacts.addContact({{"Subject", subject}}); }
    static QStringList subjects(const FolderData& folder) {
        QStringList names;
        for (const auto& item : folder.items)
            names << item->properties.value("Subject").toDisplayText();
        return names;
    }
    QModelIndex indexOf(RowRef row) const {
        return form->ItemsVST->treeModel().indexOf(ResultsTree::node(row));
    }
    void focus(RowRef row) { form->ItemsVST->setCurrentIndex(indexOf(row)); }
    RowRef rowOf(const ItemData& item) const {
        RowRef found;
        form->Results.tree().forEach([&](foldertree::TreeNode& node) {
            if (node.level() == 1 && node.data.EntryID == item.entryId)
                found = ResultsTree::ref(&node);
        });
        return found;
    }
    QStringList previewFiles() const {
        QStringList files;
        QDirIterator it(previewParent.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    TestProfile profile;
    QTemporaryDir previewParent;
    std::shared_ptr<fakeoutlook::Profile> data = std::make_shared<fakeoutlook::Profile>();
    fakeoutlook::StoreData& store = data->addStore("Personal Folders", 1);
    FolderData& contacts = store.root->addFolder("Contacts", outlook::ContactItem);
    FolderData& deleted = store.root->addFolder("Deleted Items", outlook::MailItem);
    FolderData& archive = store.root->addFolder("Archive", outlook::ContactItem);
    ItemData& ann = contact("Ann");
    ItemData& ann2 = contact("Ann 2");
    ItemData& ann3 = contact("Ann 3");
    ItemData& bob = contact("Bob");
    ItemData& bob2 = contact("Bob 2");
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
};

TEST_F(RemovalInWindow, AnsweringNoChangesNothingNotEvenTheView) {
    form->RemovalSettingsButton->click();
    form->setStatusText(QStringLiteral("before"));
    shell.confirmAnswer = false;
    form->RemoveButton->click();
    EXPECT_EQ(shell.confirmations,
              QStringList{"Confirm: Are you sure you want to remove selected duplicates?"});
    EXPECT_EQ(form->currentPage(), TMainPage::RemovalSettings);
    EXPECT_EQ(form->Results.tickedRowCount(), 3);
    EXPECT_EQ(subjects(contacts).size(), 5);
    EXPECT_EQ(form->statusText(), "before");
}

TEST_F(RemovalInWindow, YesWithNoTickedRowShowsTheResultsAndLeavesTheStatus) {
    form->Results.UncheckAll2Click();
    form->RemovalSettingsButton->click();
    form->setStatusText(QStringLiteral("before"));
    form->RemoveButton->click();
    EXPECT_EQ(form->currentPage(), TMainPage::SearchResults);
    EXPECT_EQ(form->statusText(), "before");
    EXPECT_EQ(subjects(contacts).size(), 5);
}

TEST_F(RemovalInWindow, MergingRemovesEveryTickedRowAndPutsTheWindowBack) {
    contacts.items[1]->properties["CompanyName"] = QStringLiteral("Corvane"); // Ann 2
    form->MergeRadio->click();
    form->RemoveButton->click();
    EXPECT_EQ(form->statusText(), "3 duplicates out of 3 were removed successfully");
    EXPECT_EQ(subjects(contacts), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(subjects(deleted), QStringList({"Ann 2", "Ann 3", "Bob 2"}));
    EXPECT_EQ(ann.properties.value("CompanyName").toDisplayText(), "Corvane");
    EXPECT_TRUE(form->SearchButton->isEnabled());
    EXPECT_TRUE(form->RemoveButton->isEnabled());
    EXPECT_FALSE(form->progressVisible());
    EXPECT_EQ(form->statusPanelWidth(ProgressPanel), 0);
    EXPECT_EQ(form->progressMaximum(), 3);
    EXPECT_EQ(form->Results.groupCount(), 2);
}

// "Merge all values" under "Merging and Deleting": off by default and only with that
// method; ticked, the kept item takes the values the default merge leaves behind.
TEST_F(RemovalInWindow, MergeAllValuesTakesWhatTheDefaultMergeLeaves) {
    ann2.properties["NickName"] = QStringLiteral("Annie");
    ann2.properties["Categories"] = QStringLiteral("Work");
    ann.properties["Categories"] = QStringLiteral("Friends");
    form->RemovalSettingsButton->click();
    ASSERT_TRUE(form->MergeAllCheckBox);
    EXPECT_EQ(form->MergeAllCheckBox->text(), "Merge all values");
    EXPECT_FALSE(form->MergeAllCheckBox->isChecked());
    EXPECT_FALSE(form->MergeAllCheckBox->isEnabled());
    const QRect mergeRadio = form->MergeRadio->geometry();
    form->MergeRadio->click();
    ASSERT_TRUE(form->MergeAllCheckBox->isEnabled());
    EXPECT_GT(form->MergeAllCheckBox->mapTo(form->RemoveDuplicatesBy, QPoint()).y(),
              mergeRadio.bottom());
    EXPECT_EQ(form->MergeRadio->geometry(), mergeRadio);
    form->MergeAllCheckBox->click();
    form->RemoveButton->click();
    EXPECT_EQ(subjects(contacts), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(ann.properties.value("NickName").toDisplayText(), "Annie");
    EXPECT_EQ(ann.properties.value("Categories").toDisplayText(), "Friends, Work");
}

// The removal run on the window's tree, letting the window breathe before every item.
// Handled rows wait, still ticked, to leave the tree in batches; meanwhile the rows are
// sorted twice, collapsed and expanded, a handled row is unticked, Search is clicked
// (and refused), and at last a header click reverses the order, so that the rows handled
// since the last batch come after the current row. No item is handled twice, no handled
// row is merged into, and every handled row leaves the tree once.
TEST_F(RemovalInWindow, HeaderClicksDuringTheRunNeverTakeUpAHandledRowAgain) {
    std::vector<ItemData*> duplicates{&ann2, &ann3, &bob2};
    for (int g = 0; g < 20; ++g) {
        const QString name = QStringLiteral("G%1").arg(g, 2, 10, QLatin1Char('0'));
        ItemData& kept = contact(name);
        ItemData& first = contact(name + " a");
        ItemData& second = contact(name + " b");
        addResultGroup(form->Results, {&kept, &first, &second}, "_xx");
        duplicates.push_back(&first);
        duplicates.push_back(&second);
    }
    const int ticked = form->Results.tickedRowCount();
    ASSERT_EQ(ticked, int(duplicates.size()));
    QHeaderView* header = form->ItemsVST->header();
    int breaths = 0;
    std::vector<QString> handled;
    const auto breathe = [&] {
        switch (++breaths) {
        case 3:
            form->Results.SortByHeaderClick(4);
            form->Results.SortByHeaderClick(4);
            break;
        case 6:
        case 18:
            // Long enough for the handled rows to leave in a batch at the next item.
            QTest::qWait(120);
            break;
        case 8:
            form->Results.CollapseAll1Click();
            break;
        case 9:
            form->Results.ExpandAll1Click();
            break;
        case 14:
            // The row handled last, not gone yet, unticked: it must not become a kept row.
            form->Results.tree().forEach([&](foldertree::TreeNode& node) {
                if (node.level() == 1 && node.data.EntryID == handled.back())
                    form->Results.setTicked(ResultsTree::ref(&node), false);
            });
            break;
        case 20:
            form->SearchButton->click(); // refused: the buttons are off during the run
            break;
        case 24:
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
            break;
        default:
            break;
        }
        form->processPendingMessages();
    };
    FixedRemovalSettings settings;
    settings.removal = RemovalMethod::MergeAndDelete;
    RemovalRun run(RemovalRunParts{*form->RSession, form->Results, settings, *form, breathe,
                                   form->Cancel, [&](const RemovalStep& step) {
                                       EXPECT_TRUE(step.removed) << step.failure.toStdString();
                                       handled.push_back(step.row.EntryID);
                                   }});
    run.run();
    const int removed = run.removedCount();
    EXPECT_GE(removed, 24);
    EXPECT_EQ(int(handled.size()), removed);
    std::vector<QString> sortedHandled = handled;
    std::sort(sortedHandled.begin(), sortedHandled.end());
    EXPECT_EQ(std::adjacent_find(sortedHandled.begin(), sortedHandled.end()), sortedHandled.end())
        << "an item was handled twice";
    EXPECT_EQ(form->statusText(), RemovalRun::progressText(removed, ticked));
    EXPECT_EQ(int(subjects(deleted).size()), removed);
    EXPECT_EQ(int(subjects(contacts).size()), 65 - removed);
    for (const ItemData* d : duplicates)
        EXPECT_EQ(d->saveCount, 0) << d->properties.value("Subject").toDisplayText().toStdString();
    // The rows the reversed order put before the current row wait, ticked, for another run.
    EXPECT_EQ(form->Results.tickedRowCount(), ticked - removed);
    EXPECT_EQ(form->Results.tree().totalCount(), 22 + 22 + ticked - removed);
    EXPECT_FALSE(form->progressVisible());
}

TEST_F(RemovalInWindow, CancelClickedDuringTheRunStopsItAfterTheItemWhoseTurnItIs) {
    // The click is handled when the run first lets the window breathe.
    QTimer::singleShot(0, form->CancelButton, [this] { form->CancelButton->click(); });
    form->RemoveButton->click();
    EXPECT_EQ(form->statusText(), "1 duplicates out of 3 were removed successfully");
    EXPECT_EQ(form->Results.tickedRowCount(), 2);
    EXPECT_TRUE(form->Cancel);
}

// Every item of a move whose folder was never chosen fails, and every failure is logged:
// the log (up to 1 MiB) is written once for the run, not once per item, and holds the
// entries of every failure in order.
TEST_F(RemovalInWindow, FailuresOfEveryItemWriteTheErrorLogOnceForTheRun) {
    constexpr int extraGroups = 60;
    for (int g = 0; g < extraGroups; ++g)
        addResultGroup(form->Results,
                       {&contact(QStringLiteral("P%1").arg(g)), &contact(QStringLiteral("P%1 b").arg(g))},
                       "_x");
    const int ticked = form->Results.tickedRowCount();
    ASSERT_EQ(ticked, 3 + extraGroups);
    const QString logName = stores.log->fileName();
    ASSERT_FALSE(logName.isEmpty());
    const auto exceptionLines = [&] {
        QFile file(logName);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("]Error>Exception ") : -1;
    };
    const qsizetype before = std::max<qsizetype>(exceptionLines(), 0);

    // Each save puts a new file in the log's place (linked in, or renamed over the
    // former one): count them.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(QFileInfo(logName).absolutePath()).constData(),
                                IN_CREATE | IN_MOVED_TO),
              0);
    form->MoveToFolderRadio->click();
    form->RemoveButton->click();
    int rewrites = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len &&
                QFileInfo(logName).fileName() == QString::fromUtf8(event->name))
                ++rewrites;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);

    EXPECT_EQ(form->Results.tickedRowCount(), ticked);
    EXPECT_EQ(subjects(archive).size(), 0);
    EXPECT_EQ(rewrites, 1);
    EXPECT_GE(exceptionLines() - before, ticked);
    EXPECT_EQ(QString::fromUtf8([&] {
                  QFile file(logName);
                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              }()),
              [&] {
                  QString text;
                  for (const diagnostics::TLogEntry& entry : stores.log->entries())
                      text += diagnostics::TLogFile::lineOf(entry) + "\r\n";
                  return text;
              }())
        << "the file holds the log's entries in order";
}

TEST_F(RemovalInWindow, OnlyThePickedFolderDecidesWhereItemsAreMoved) {
    form->MoveToFolderRadio->click();
    // Cancelling the picker changes nothing.
    form->BrowseButton->click();
    EXPECT_EQ(form->MoveToFolderEdit->text(), "");
    EXPECT_EQ(settings::readMoveTarget(form->aFormStorage), settings::TMoveTarget{});

    data->pickedFolder = archive.entryId;
    form->BrowseButton->click();
    EXPECT_EQ(form->MoveToFolderEdit->text(), "\\\\Personal Folders\\Archive");
    EXPECT_EQ(settings::readMoveTarget(form->aFormStorage),
              (settings::TMoveTarget{archive.entryId, store.entryId}));

    form->MoveToFolderEdit->setText(QStringLiteral("\\\\Personal Folders\\Contacts"));
    form->RemoveButton->click();
    EXPECT_EQ(subjects(archive), QStringList({"Ann 2", "Ann 3", "Bob 2"}));
}

TEST_F(RemovalInWindow, AFailingPickerIsDroppedWithoutAMessage) {
    data->fail("Session::pickFolder");
    form->MoveToFolderRadio->click();
    form->BrowseButton->click();
    EXPECT_EQ(form->MoveToFolderEdit->text(), "");
    EXPECT_TRUE(shell.messages.isEmpty());
}

TEST_F(RemovalInWindow, ThePreviewShowsTheFocusedItemAndLeavesNoFileBehind) {
    const RowRef group = ResultsTree::ref(form->Results.tree().root()->child(0));
    focus(group);
    EXPECT_EQ(form->hint(), DoubleClickHint());
    EXPECT_TRUE(form->Preview->toPlainText().trimmed().isEmpty());

    for (ItemData* item : {&ann2, &ann3}) {
        focus(rowOf(*item));
        const QString subject = item->properties.value("Subject").toDisplayText();
        EXPECT_TRUE(form->Preview->toPlainText().contains(subject)) << subject.toStdString();
        EXPECT_EQ(form->hint(), DoubleClickHint());
        EXPECT_TRUE(previewFiles().isEmpty()) << previewFiles().join(' ').toStdString();
    }

    // An item that cannot be opened leaves the last preview in place.
    data->fail("Session::openItem", bob.entryId);
    focus(rowOf(bob));
    EXPECT_TRUE(form->Preview->toPlainText().contains("Ann 3"));
}

TEST_F(RemovalInWindow, RemovingTheFocusedRowBlanksThePreview) {
    focus(rowOf(ann2));
    ASSERT_TRUE(form->Preview->toPlainText().contains("Ann 2"));
    form->RemoveButton->click();
    EXPECT_FALSE(form->ItemsVST->focusedRow());
    EXPECT_TRUE(form->Preview->toPlainText().trimmed().isEmpty());
}

TEST_F(RemovalInWindow, DoubleClickOpensTheFocusedItemOnly) {
    // No focused row: nothing is opened.
    form->ItemsVSTDblClick();
    EXPECT_EQ(data->calls("Item::display"), 0);

    const RowRef row = rowOf(bob2);
    focus(row);
    const QRect rect = form->ItemsVST->visualRect(indexOf(row));
    QTest::mouseClick(form->ItemsVST->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(form->ItemsVST->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(bob2.displayCount, 1);
    EXPECT_EQ(form->ItemsVST->focusedRow(), row);
    EXPECT_EQ(form->Results.tickedRowCount(), 3);
}

} // namespace
} // namespace twsp

namespace twsp {
namespace {

// The pairs the store keeps apart, each as "smaller entry ID|larger".
QStringList keptPairs(const fakeoutlook::StoreData& store) {
    QStringList pairs;
    for (const outlook::ItemPair& p : store.keptApart)
        pairs << std::min(p.first, p.second) + "|" + std::max(p.first, p.second);
    pairs.sort();
    return pairs;
}

QString pairOf(const ItemData& a, const ItemData& b) {
    return std::min(a.entryId, b.entryId) + "|" + std::max(a.entryId, b.entryId);
}

TEST_F(RemovalInWindow, NotDuplicatesFromTheKeyboardKeepsTheItemsApartAndTakesTheRowOut) {
    QMenu* menu = form->ItemsVST->PopupMenu1();
    QStringList captions;
    for (QAction* a : menu->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions, QStringList({"Collapse All", "Expand All", "-", "Uncheck All", "-",
                                     "Not Duplicates"}));

    // The item row of the kept item "Ann": the menu key opens the menu on it.
    form->ItemsVST->setFocus();
    focus(rowOf(ann));
    QTest::keyClick(form->ItemsVST, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    EXPECT_TRUE(form->ItemsVST->NotDuplicates1()->isEnabled());
    QAccessibleInterface* menuAccess = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(menuAccess);
    EXPECT_EQ(menuAccess->child(menuAccess->childCount() - 1)->text(QAccessible::Name),
              "Not Duplicates");
    QTest::keyClick(menu, Qt::Key_Up); // the last entry
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));

    EXPECT_EQ(keptPairs(store), QStringList({pairOf(ann, ann2), pairOf(ann, ann3)}));
    EXPECT_FALSE(rowOf(ann));
    ASSERT_EQ(form->Results.groupCount(), 2);
    // "Ann" was the one kept; one of the two left is kept now.
    EXPECT_EQ(form->Results.tickedRowCount(), 2);
    EXPECT_NE(form->Results.isTicked(rowOf(ann2)), form->Results.isTicked(rowOf(ann3)));
    EXPECT_EQ(form->statusText(), "2 duplicates and 2 original items found.");
    EXPECT_EQ(subjects(contacts).size(), 5) << "nothing is removed from the store";

    // A group row, by Shift+F10: all its items apart from each other, the group gone.
    const QModelIndex bobGroup = indexOf(rowOf(bob)).parent();
    form->ItemsVST->setCurrentIndex(bobGroup);
    QTest::keyClick(form->ItemsVST, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
    EXPECT_EQ(keptPairs(store),
              QStringList({pairOf(ann, ann2), pairOf(ann, ann3), pairOf(bob, bob2)}));
    EXPECT_EQ(form->Results.groupCount(), 1);
    EXPECT_EQ(form->statusText(), "1 duplicates and 1 original items found.");

    // An item row of a group of two takes its group with it.
    focus(rowOf(ann2));
    QTest::keyClick(form->ItemsVST, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    form->ItemsVST->NotDuplicates1()->trigger();
    menu->close();
    EXPECT_EQ(form->Results.groupCount(), 0);
    EXPECT_EQ(form->statusText(), "0 duplicates and 0 original items found.");
    EXPECT_TRUE(keptPairs(store).contains(pairOf(ann2, ann3)));
}

TEST_F(RemovalInWindow, NotDuplicatesThatTheStoreRefusesLeavesTheRow) {
    data->fail("Store::keepApart");
    form->setStatusText(QStringLiteral("before"));
    focus(rowOf(ann2));
    QTest::keyClick(form->ItemsVST, Qt::Key_Menu);
    QMenu* menu = form->ItemsVST->PopupMenu1();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    form->ItemsVST->NotDuplicates1()->trigger();
    menu->close();
    EXPECT_TRUE(rowOf(ann2));
    EXPECT_EQ(form->Results.groupCount(), 2);
    EXPECT_EQ(form->statusText(), "before");
}

} // namespace
} // namespace twsp
