// The folder tree as the main window fills it at start-up from the profile's stores.
#include "app/MainForm.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "foldertree/FolderTreeView.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::CheckType;
using foldertree::TreeNode;

// Each test starts with the window shown on a profile that holds the default personal store, "Zeta
// Mailbox" of the server kind and "Archive".
class FolderTreeInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A profile with a server-kind store and a second personal store besides the
        // default one, added in an order that is not the name order.
        auto session = profile.logOnThroughLibrary();
        addZetaAndArchive(*session);
        session->logoff();

        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
    }

    // Subjects of the tree's top level in row order, which is the order the window shows the
    // stores in.
    QStringList topLevelNames() const {
        QStringList names;
        const TreeNode* root = form->Folders.tree().root();
        for (int row = 0; row < root->childCount(); ++row)
            names << root->child(row)->data.Subject;
        return names;
    }

    // The top-level node of a store by its subject, or null when the tree has none, as the
    // ASSERT_TRUE checks below expect.
    const TreeNode* store(const QString& name) const {
        return childNamed(form->Folders.tree().root(), name);
    }

    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
};

TEST_F(FolderTreeInWindow, ListsEveryStoreSortedByNameAndLoadsOnlyPersonalOnes) {
    // Sorted by name although Zeta was added first, and the view shows exactly the three rows the
    // tree holds.
    EXPECT_EQ(topLevelNames(), (QStringList{"Archive", "Personal Folders", "Zeta Mailbox"}));
    EXPECT_EQ(form->FoldersVST->model()->rowCount(), 3);

    const TreeNode* archive = store("Archive");
    ASSERT_TRUE(archive);
    // A loaded personal store has an empty StoreID and a tri-state tick box; the server-kind store
    // is marked "EX", has no tick box and holds only a placeholder until it is expanded.
    EXPECT_TRUE(archive->data.StoreID.isEmpty());
    EXPECT_EQ(archive->checkType(), CheckType::TriState);
    ASSERT_EQ(archive->childCount(), 1);
    EXPECT_EQ(archive->child(0)->data.Subject, "Old Contacts");

    const TreeNode* mailbox = store("Zeta Mailbox");
    ASSERT_TRUE(mailbox);
    EXPECT_EQ(mailbox->data.StoreID, "EX");
    EXPECT_EQ(mailbox->checkType(), CheckType::None);
    EXPECT_EQ(mailbox->childCount(), 1); // the placeholder behind the expand button
}

TEST_F(FolderTreeInWindow, TickingAFolderShowsTheInsertKeyHint) {
    const TreeNode* archive = store("Archive");
    ASSERT_TRUE(archive && archive->childCount() == 1);
    const QModelIndex folder = form->Folders.model().indexOf(archive->child(0));
    // setData must accept the tick; the hint then explains how to tick a folder without its
    // subfolders.
    ASSERT_TRUE(form->Folders.model().setData(folder, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(form->hint(),
              "Use <b>Insert</b> key to select folder without selecting its subfolders.");
}

TEST_F(FolderTreeInWindow, SearchFindsTheDuplicatesOfTheTickedFolderAndReportsThem) {
    const TreeNode* archive = store("Archive");
    ASSERT_TRUE(archive && archive->childCount() == 1);
    form->Folders.model().setData(form->Folders.model().indexOf(archive->child(0)), Qt::Checked,
                                  Qt::CheckStateRole);
    // Starting from another page shows that a search switches back to Search Results on its own.
    form->showPage(TMainPage::RemovalSettings);
    form->Cancel = true; // a leftover click on Cancel does not stop the next search

    QTest::mouseClick(form->SearchButton, Qt::LeftButton);

    // Archive's one folder holds one pair, so there is one group with its duplicate ticked and the
    // status text counts 1 of each.
    EXPECT_EQ(form->Results.groupCount(), 1);
    EXPECT_EQ(form->Results.tickedRowCount(), 1);
    EXPECT_EQ(form->statusText(), "1 duplicates and 1 original items found.");
    EXPECT_EQ(form->currentPage(), TMainPage::SearchResults);
    EXPECT_TRUE(form->SearchButton->isEnabled());
    EXPECT_TRUE(form->RemoveButton->isEnabled());
    // After the run the progress bar is hidden again and its status panel shrinks back to width 0.
    EXPECT_FALSE(form->progressVisible());
    EXPECT_EQ(form->statusPanelWidth(ProgressPanel), 0);
    EXPECT_TRUE(form->hint().startsWith("Change search settings in \"Search Settings\""));
}

TEST_F(FolderTreeInWindow, TickedFoldersAreTickedAgainInTheNextRun) {
    const TreeNode* archive = store("Archive");
    ASSERT_TRUE(archive && archive->childCount() == 1);
    form->Folders.model().setData(form->Folders.model().indexOf(archive->child(0)), Qt::Checked,
                                  Qt::CheckStateRole);
    // Closing writes the settings; the form is then destroyed and the stores renewed, so the
    // second window is built as a new run on the same profile.
    form->close();
    form.reset();
    stores.renew();

    form = std::make_unique<TMainForm>(
        TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
            stores.services(shell));
    const TreeNode* again = store("Archive");
    ASSERT_TRUE(again && again->childCount() == 1);
    // The tick comes from the kept settings, since the form that held it no longer exists.
    EXPECT_TRUE(again->child(0)->isChecked());
}

} // namespace
} // namespace twsp
