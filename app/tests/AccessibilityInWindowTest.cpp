// The main window as a screen reader sees it (Qt's accessibility interfaces, which the
// AT-SPI bridge hands on), in-process: the folder tree's ticks and expansion, the
// results tree's rows, the status texts, the Help menu and the reading order.
#include "app/MainForm.h"
#include "app/StatusBar.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "diagnostics/tests/QStringPrinting.h"
#include "foldertree/FolderTreeView.h"
#include "foldertree/TreeViewAccessible.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "results/widgets/ItemsVST.h"

#include <QAccessible>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::CollapseAction;
using foldertree::ExpandAction;
using foldertree::TreeNode;

const QString Toggle = QAccessibleActionInterface::toggleAction();

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_TRUE(iface) << object->objectName().toStdString();
    return iface;
}

QStringList childNames(QAccessibleInterface* iface) {
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i)
        names << iface->child(i)->text(QAccessible::Name);
    return names;
}

// The first child of `tree` with this name and role TreeItem.
QAccessibleInterface* cellNamed(QAccessibleInterface* tree, const QString& name) {
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* cell = tree->child(i);
        if (cell->role() == QAccessible::TreeItem && cell->text(QAccessible::Name) == name)
            return cell;
    }
    ADD_FAILURE() << "no cell " << name.toStdString();
    return nullptr;
}

// "checked", "mixed" or "unchecked" for a cell with a check box, "none" otherwise.
std::string tick(QAccessibleInterface* cell) {
    const QAccessible::State st = cell->state();
    if (!st.checkable)
        return "none";
    return st.checked ? "checked" : st.checkStateMixed ? "mixed" : "unchecked";
}

void act(QAccessibleInterface* cell, const QString& action) {
    ASSERT_TRUE(cell->actionInterface());
    ASSERT_TRUE(cell->actionInterface()->actionNames().contains(action))
        << action.toStdString() << " not in "
        << cell->actionInterface()->actionNames().join(',').toStdString();
    cell->actionInterface()->doAction(action);
}

class AccessibilityInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A personal store with a contact folder and two subfolders, two entries of
        // one person and one of another; and a server store, loaded when expanded.
        auto session = profile.logOnThroughLibrary();
        auto old = addZetaAndArchive(*session);
        old->folders()->add(QStringLiteral("Family"), outlook::ContactItem);
        old->folders()->add(QStringLiteral("Friends"), outlook::ContactItem);
        session->logoff();

        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
        folders = accessible(form->FoldersVST);
        results = accessible(form->ItemsVST);
    }

    const TreeNode* node(const QString& subject) const {
        std::vector<const TreeNode*> open{form->Folders.tree().root()};
        while (!open.empty()) {
            const TreeNode* n = open.back();
            open.pop_back();
            if (n->data.Subject == subject)
                return n;
            for (int i = 0; i < n->childCount(); ++i)
                open.push_back(n->child(i));
        }
        return nullptr;
    }

    void search() {
        QAccessibleInterface* button = accessible(form->SearchButton);
        ASSERT_TRUE(button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
    QAccessibleInterface* folders = nullptr;
    QAccessibleInterface* results = nullptr;
};

TEST_F(AccessibilityInWindow, FolderCellsTickWithTheirCascadeAndShowAllThreeStates) {
    EXPECT_EQ(folders->role(), QAccessible::Tree);
    QAccessibleInterface* archive = cellNamed(folders, "Archive");
    QAccessibleInterface* old = cellNamed(folders, "Old Contacts");
    ASSERT_TRUE(archive && old);
    EXPECT_EQ(tick(old), "unchecked");
    EXPECT_EQ(archive->text(QAccessible::Description), "Message store, level 1, not ticked");
    EXPECT_EQ(old->text(QAccessible::Description), "Folder, level 2, not ticked");

    act(old, ExpandAction);
    EXPECT_TRUE(node("Old Contacts")->isExpanded());
    EXPECT_TRUE(old->state().expanded);
    QAccessibleInterface* family = cellNamed(folders, "Family");
    QAccessibleInterface* friends = cellNamed(folders, "Friends");
    ASSERT_TRUE(family && friends);

    act(family, Toggle);
    EXPECT_EQ(tick(family), "checked");
    EXPECT_EQ(tick(friends), "unchecked");
    EXPECT_EQ(tick(old), "mixed");
    EXPECT_EQ(tick(archive), "mixed");
    EXPECT_EQ(old->text(QAccessible::Description), "Folder, level 2, partly ticked");
    EXPECT_EQ(family->text(QAccessible::Description), "Folder, level 3, ticked");
    EXPECT_EQ(form->hint(),
              "Use <b>Insert</b> key to select folder without selecting its subfolders.");

    // As a click on a partly ticked box: ticks it with everything below it.
    act(old, Toggle);
    for (QAccessibleInterface* cell : {archive, old, family, friends})
        EXPECT_EQ(tick(cell), "checked") << cell->text(QAccessible::Name).toStdString();
    act(old, Toggle);
    for (QAccessibleInterface* cell : {archive, old, family, friends})
        EXPECT_EQ(tick(cell), "unchecked") << cell->text(QAccessible::Name).toStdString();

    act(old, CollapseAction);
    EXPECT_FALSE(node("Old Contacts")->isExpanded());
    EXPECT_FALSE(old->state().expanded);
    EXPECT_EQ(folders->indexOfChild(old),
              folders->indexOfChild(cellNamed(folders, "Old Contacts")));
}

TEST_F(AccessibilityInWindow, AStoreNotLoadedHasNoCheckBoxAndLoadsWhenExpanded) {
    QAccessibleInterface* mailbox = cellNamed(folders, "Zeta Mailbox");
    ASSERT_TRUE(mailbox);
    EXPECT_EQ(tick(mailbox), "none");
    EXPECT_EQ(mailbox->text(QAccessible::Description), "Message store, not loaded, level 1");
    EXPECT_TRUE(mailbox->state().expandable);
    EXPECT_FALSE(mailbox->actionInterface()->actionNames().contains(Toggle));

    act(mailbox, ExpandAction);
    EXPECT_EQ(node("Zeta Mailbox")->data.StoreID, "");
    mailbox = cellNamed(folders, "Zeta Mailbox");
    EXPECT_EQ(tick(mailbox), "unchecked");
    EXPECT_EQ(mailbox->text(QAccessible::Description), "Message store, level 1, not ticked");
}

TEST_F(AccessibilityInWindow, KeyboardAloneMovesTicksExpandsAndLoads) {
    QTreeView* view = form->FoldersVST;
    view->setFocus();
    view->setCurrentIndex(form->Folders.model().index(0, 0)); // Archive
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().data().toString(), "Old Contacts");
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(node("Old Contacts")->isChecked());
    EXPECT_TRUE(node("Friends")->isChecked()); // the cascade of a click
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_FALSE(node("Old Contacts")->isChecked());
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(node("Old Contacts")->isExpanded());
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_FALSE(node("Old Contacts")->isExpanded());

    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().data().toString(), "Zeta Mailbox");
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(node("Zeta Mailbox")->data.StoreID, "");
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(node("Zeta Mailbox")->isChecked());
}

TEST_F(AccessibilityInWindow, ResultRowsTellTheirKindLevelGroupAndTick) {
    form->Folders.model().setData(form->Folders.model().indexOf(node("Old Contacts")), Qt::Checked,
                                  Qt::CheckStateRole);
    search();
    ASSERT_EQ(form->Results.groupCount(), 1);

    EXPECT_EQ(results->role(), QAccessible::Tree);
    EXPECT_EQ(childNames(results).mid(0, 6),
              (QStringList{"Subject", "Folder", "Creation Time", "Last Modification Time", "Size",
                           "Matched On"}));
    // "Matched On" is there after a search in "Similar" mode only.
    EXPECT_TRUE(results->child(5)->state().invisible);
    // The group row and its two item rows, six cells each, after the header.
    ASSERT_EQ(results->childCount(), 6 * 4);
    QAccessibleInterface* group = results->child(6);
    EXPECT_EQ(tick(group), "none");
    EXPECT_EQ(group->text(QAccessible::Description), "Group of 2 items, level 1");
    EXPECT_TRUE(group->state().expanded);
    const QString subject = group->text(QAccessible::Name);

    QAccessibleInterface* items[] = {results->child(12), results->child(18)};
    QStringList ticks, descriptions;
    for (QAccessibleInterface* item : items) {
        ticks << QString::fromStdString(tick(item));
        descriptions << item->text(QAccessible::Description);
    }
    ticks.sort();
    descriptions.sort();
    EXPECT_EQ(ticks, (QStringList{"checked", "unchecked"}));
    EXPECT_EQ(descriptions, (QStringList{"Duplicate, level 2, group " + subject,
                                         "Kept item, level 2, group " + subject}));

    // Unticking the duplicate through its cell: nothing is left to remove.
    QAccessibleInterface* duplicate = tick(items[0]) == "checked" ? items[0] : items[1];
    act(duplicate, Toggle);
    EXPECT_EQ(form->Results.tickedRowCount(), 0);
    EXPECT_EQ(duplicate->text(QAccessible::Description), "Kept item, level 2, group " + subject);

    // Focus through the cell; collapsing the group leaves its row alone.
    act(duplicate, QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(form->ItemsVST->currentIndex().isValid());
    EXPECT_EQ(form->hint(), "Item can be opened in Outlook by double clicking on it.");
    QTest::keyClick(form->ItemsVST, Qt::Key_Space); // the keyboard ticks it again
    EXPECT_EQ(form->Results.tickedRowCount(), 1);
    EXPECT_EQ(tick(duplicate), "checked");
    act(group, CollapseAction);
    EXPECT_EQ(results->childCount(), 6 * 2);

    // Sorting by a header cell, and the pop-up menu through the tree's own action.
    const auto direction = form->Results.sortDirection();
    act(results->child(4), QAccessibleActionInterface::pressAction());
    EXPECT_NE(form->Results.sortDirection(), direction);
    act(results, QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->ItemsVST->PopupMenu1()->isVisible(); }));
    form->ItemsVST->PopupMenu1()->close();
}

// Both trees as tables: the shown rows in their order, the cell at a row and column
// with its header cell, and the selection of whole rows.
TEST_F(AccessibilityInWindow, TreesAreTablesOfTheirShownRows) {
    QAccessibleTableInterface* table = folders->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 1);
    const int stores = table->rowCount();
    ASSERT_GE(stores, 2);
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "Archive");
    EXPECT_EQ(table->cellAt(stores, 0), nullptr);
    act(cellNamed(folders, "Old Contacts"), ExpandAction);
    EXPECT_EQ(table->rowCount(), stores + 2);
    QAccessibleInterface* family = table->cellAt(2, 0);
    ASSERT_TRUE(family && family->tableCellInterface());
    EXPECT_EQ(family->text(QAccessible::Name), "Family");
    EXPECT_EQ(family->tableCellInterface()->rowIndex(), 2);
    EXPECT_EQ(family->tableCellInterface()->columnIndex(), 0);
    EXPECT_EQ(family->tableCellInterface()->table(), folders);
    // The folder tree's one column has a header cell without text (its header is hidden).
    const auto folderHeaders = family->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(folderHeaders.size(), 1);
    EXPECT_EQ(folderHeaders[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(folders->indexOfChild(folderHeaders[0]), 0);

    EXPECT_TRUE(table->selectRow(2));
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_EQ(form->FoldersVST->selectionModel()->selectedRows().value(0).data().toString(),
              "Family");
    EXPECT_TRUE(family->tableCellInterface()->isSelected());
    EXPECT_EQ(table->selectedCells(), QList<QAccessibleInterface*>{family});
    EXPECT_FALSE(table->selectColumn(0));
    EXPECT_TRUE(table->unselectRow(2));
    EXPECT_EQ(table->selectedRowCount(), 0);

    form->Folders.model().setData(form->Folders.model().indexOf(node("Old Contacts")), Qt::Checked,
                                  Qt::CheckStateRole);
    search();
    table = results->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rowCount(), 3); // the group and its two items
    // The hidden "Matched On" column is the sixth, reported as invisible.
    EXPECT_EQ(table->columnCount(), 6);
    EXPECT_EQ(table->columnDescription(1), "Folder");
    QAccessibleInterface* folderCell = table->cellAt(1, 1);
    ASSERT_TRUE(folderCell && folderCell->tableCellInterface());
    EXPECT_EQ(folderCell->text(QAccessible::Name), "\\\\Archive\\Old Contacts");
    EXPECT_EQ(folderCell, results->child(6 * 2 + 1)); // the same cell as the child
    const auto headers = folderCell->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), "Folder");
    EXPECT_EQ(folderCell->tableCellInterface()->rowIndex(), 1);
    act(table->cellAt(0, 0), CollapseAction);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->cellAt(1, 0), nullptr);
}

// The events that announce changes reach a screen reader only through the platform's
// bridge, which the offscreen platform has not: the AT-SPI test hears them.
TEST_F(AccessibilityInWindow, StatusBarPanelsAreTextChildren) {
    QAccessibleInterface* bar = accessible(form->StatusBar);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    // The progress panel is the progress bar's; the text panel is a child of its own.
    QAccessibleInterface* text = bar->child(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(bar->indexOfChild(text), 0);
    EXPECT_EQ(text->parent(), bar);

    form->Folders.model().setData(form->Folders.model().indexOf(node("Old Contacts")), Qt::Checked,
                                  Qt::CheckStateRole);
    search();
    EXPECT_EQ(text->text(QAccessible::Name), "1 duplicates and 1 original items found.");
    EXPECT_EQ(bar->child(0), text);
    QStringList names = childNames(bar);
    EXPECT_TRUE(names.contains("Resize window")) << names.join('|').toStdString();
}

TEST_F(AccessibilityInWindow, HelpButtonOpensItsMenuWhoseItemsAreItsChildren) {
    QAccessibleInterface* help = accessible(form->HelpButton);
    EXPECT_EQ(help->role(), QAccessible::ButtonMenu);
    ASSERT_EQ(help->childCount(), 1);
    QAccessibleInterface* menu = help->child(0);
    // Its parent is the application, as for every pop-up window.
    EXPECT_EQ(menu->object(), form->bMenu);
    EXPECT_EQ(childNames(menu), (QStringList{"Twinsweep on the Web", "Help", "",
                                             "Send Error Report...", "About..."}));

    for (const QString& action : {QAccessibleActionInterface::showMenuAction(),
                                  QAccessibleActionInterface::pressAction()}) {
        bool shown = false;
        const QMetaObject::Connection closing =
            QObject::connect(form->bMenu, &QMenu::aboutToShow, form.get(), [this, &shown] {
                shown = true;
                QTimer::singleShot(0, form->bMenu, [this] { form->bMenu->close(); });
            });
        help->actionInterface()->doAction(action);
        EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown; }, 5000)) << action.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->bMenu->isVisible(); }, 5000));
        QObject::disconnect(closing);
    }

    // An item through its own action, with the menu closed.
    menu->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shell.openedUrls, QStringList{form->webAddresses().help});
}

TEST_F(AccessibilityInWindow, ToolButtonsAreReachedByTabAndSpaceOpensTheHelpMenu) {
    for (QToolButton* button : {form->SearchButton, form->RemoveButton, form->CancelButton,
                                form->SearchResultsButton, form->SearchSettingsButton,
                                form->RemovalSettingsButton, form->HelpButton, form->UpgradeButton})
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();

    bool shown = false;
    QObject::connect(form->bMenu, &QMenu::aboutToShow, form.get(), [this, &shown] {
        shown = true;
        QTimer::singleShot(0, form->bMenu, [this] { form->bMenu->close(); });
    });
    QTest::keyClick(form->HelpButton, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown; }, 5000));
}

TEST_F(AccessibilityInWindow, PanesAreReadInTheOrderOfTheLayout) {
    // Each handle comes before the pane that it follows (handle 0 is never shown).
    EXPECT_EQ(childNames(accessible(form->FoldersSplitter)),
              (QStringList{"Resize Search in Folders", "Search in Folders",
                           "Resize Search in Folders", "Found Duplicates and Item Preview"}));
    EXPECT_EQ(childNames(accessible(form->ItemsSplitter)),
              (QStringList{"Resize Found Duplicates", "Found Duplicates", "Resize Found Duplicates",
                           "Item Preview"}));
}

} // namespace
} // namespace twsp
