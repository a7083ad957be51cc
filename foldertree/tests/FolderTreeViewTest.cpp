/*
 * Drives a shown FolderTreeView over a FolderTree with real mouse and key events. It covers how
 * the view looks and what it shows expanded at start-up, the mailbox loading when expanded in the
 * view, folding back after a failed load, check box clicks, the Insert and Delete keys on the
 * current row, and the popup menu. The fixture calls addStores and then waits until the window is
 * exposed, so visual rectangles are valid for clicks.
 */
#include "foldertree/FolderTreeView.h"

#include "TreeText.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QMenu>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace foldertree;
using foldertree::testing::findNode;
using foldertree::testing::treeText;

namespace {

struct FolderTreeViewFixture : ::testing::Test {
    FolderTreeViewFixture() {
        auto& personal = profile->addStore("Personal Folders", 1);
        auto& contacts = personal.root->addFolder("Contacts", outlook::ContactItem);
        contacts.addFolder("Friends", outlook::ContactItem);
        personal.root->addFolder("Business", outlook::ContactItem);
        auto& mailbox = profile->addStore("Mailbox - Ann", 0);
        mailbox.root->addFolder("Contacts", outlook::ContactItem)
            .addFolder("Team", outlook::ContactItem);
        mailboxId = mailbox.entryId;
        folders.loading().session = session.get();
        folders.addStores();
        view.resize(300, 400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QModelIndex index(const char* subject) {
        return folders.model().indexOf(findNode(folders.tree(), subject));
    }
    TreeNode* node(const char* subject) { return findNode(folders.tree(), subject); }

    // The style computes the check indicator's rectangle from the row's visual rect, so the click
    // lands on the box whatever the style's metrics. The row is scrolled into view first so that
    // its rect is on screen.
    void clickCheckBox(const QModelIndex& index) {
        view.scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = view.visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    }

    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    QString mailboxId;
    FolderTree folders;
    // Declared after folders so the view is built on an existing tree and destroyed before it.
    FolderTreeView view{folders};
};

} // namespace

TEST_F(FolderTreeViewFixture, LooksLikeTheFolderTree) {
    EXPECT_TRUE(view.isHeaderHidden());
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.palette().color(QPalette::Active, QPalette::Highlight), QColor(96, 141, 187));
    // Loaded at start-up and shown expanded; the mailbox shows an expand button and no
    // check box until it is loaded.
    EXPECT_TRUE(view.isExpanded(index("Personal Folders")));
    EXPECT_FALSE(view.isExpanded(index("Mailbox - Ann")));
    EXPECT_TRUE(folders.model().hasChildren(index("Mailbox - Ann")));
    EXPECT_FALSE(index("Mailbox - Ann").data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(index("Personal Folders").data(Qt::CheckStateRole).isValid());

    QList<QIcon> images;
    // Eight icons of different colours, so each image index has its own icon and cache key.
    for (int i = 0; i < 8; ++i) {
        QPixmap p(16, 16);
        p.fill(QColor(i * 30, 0, 0));
        images << QIcon(p);
    }
    view.setImages(images);
    // The decoration is the icon at the node's image index, which for a folder is its default item
    // type.
    EXPECT_EQ(index("Business").data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              images[outlook::ContactItem].cacheKey());
}

TEST_F(FolderTreeViewFixture, ExpandingAStoreInTheViewLoadsItOnce) {
    const QModelIndex mailbox = index("Mailbox - Ann");
    const QPoint row = view.visualRect(mailbox).center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, row);
    // The double click on the row is what expands it in the view and loads the mailbox.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row);
    EXPECT_TRUE(view.isExpanded(mailbox));
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "");
    EXPECT_NE(node("Team"), nullptr);
    EXPECT_TRUE(index("Mailbox - Ann").data(Qt::CheckStateRole).isValid());
    view.collapse(mailbox);
    EXPECT_FALSE(node("Mailbox - Ann")->isExpanded());
    view.expand(mailbox);
    // Two openStore calls in all, one per store, so expanding again after the collapse did not
    // reload.
    EXPECT_EQ(profile->calls("Session::openStore"), 2);
}

// The first openStore on the mailbox fails. The view folds the store back and leaves it marked
// "EX", so the second expand loads it.
TEST_F(FolderTreeViewFixture, AFailedLoadFoldsTheStoreBackSoItCanBeTriedAgain) {
    profile->fail("Session::openStore", mailboxId, 1);
    view.expand(index("Mailbox - Ann"));
    EXPECT_FALSE(view.isExpanded(index("Mailbox - Ann")));
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "EX");
    view.expand(index("Mailbox - Ann"));
    EXPECT_TRUE(view.isExpanded(index("Mailbox - Ann")));
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "");
}

// A click on the box is a user tick. It ticks the subfolders, makes the store mixed and fires the
// callback once.
TEST_F(FolderTreeViewFixture, ClickingACheckBoxTicksTheSubfoldersToo) {
    int events = 0;
    folders.tree().checked = [&](TreeNode&) { ++events; };
    clickCheckBox(index("Contacts"));
    EXPECT_EQ(node("Contacts")->checkState(), CheckState::Checked);
    EXPECT_EQ(node("Friends")->checkState(), CheckState::Checked);
    EXPECT_EQ(node("Personal Folders")->checkState(), CheckState::Mixed);
    EXPECT_EQ(events, 1);
    // A mixed node ticked by the user becomes ticked with everything below it.
    clickCheckBox(index("Personal Folders"));
    EXPECT_EQ(node("Business")->checkState(), CheckState::Checked);
}

// Insert ticks only the current row, with its child and its store unchanged. Delete then unticks
// everything that is ticked.
TEST_F(FolderTreeViewFixture, InsertAndDeleteKeysWorkOnTheFocusedRow) {
    view.setFocus();
    view.setCurrentIndex(index("Contacts"));
    QTest::keyClick(&view, Qt::Key_Insert);
    EXPECT_EQ(node("Contacts")->checkState(), CheckState::Checked);
    EXPECT_EQ(node("Friends")->checkState(), CheckState::Unchecked);
    EXPECT_EQ(node("Personal Folders")->checkState(), CheckState::Unchecked);
    view.setCurrentIndex(index("Business"));
    QTest::keyClick(&view, Qt::Key_Insert);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(folders.tree().checkedNodes().empty());
}

// The actions are used by position below: 0 collapses all, 1 expands all, 2 is a separator and 3
// unticks all.
TEST_F(FolderTreeViewFixture, PopupMenuCollapsesExpandsAndUnticks) {
    QStringList captions;
    for (QAction* a : view.popupMenu()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"Collapse All", "Expand All", "-", "Uncheck All"}));
    EXPECT_EQ(view.popupMenu()->objectName(), "PopupMenu2");

    view.popupMenu()->actions()[1]->trigger();
    for (const char* s : {"Mailbox - Ann", "Personal Folders", "Contacts"})
        EXPECT_TRUE(view.isExpanded(index(s))) << s;
    // Expand All also loaded the mailbox.
    EXPECT_EQ(node("Mailbox - Ann")->data.StoreID, "");

    view.popupMenu()->actions()[0]->trigger();
    for (const char* s : {"Mailbox - Ann", "Personal Folders", "Contacts"})
        EXPECT_FALSE(view.isExpanded(index(s))) << s;

    folders.tree().setCheckStateByUser(node("Personal Folders"), CheckState::Checked);
    view.popupMenu()->actions()[3]->trigger();
    EXPECT_TRUE(folders.tree().checkedNodes().empty());
}
