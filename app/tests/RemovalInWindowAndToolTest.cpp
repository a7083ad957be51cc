// The window's Remove and "twsp-store remove" on two copies of a generated profile: for each
// method they leave the same items, with the same values, in the same folders.
#include "app/MainForm.h"
#include "app/settings/SettingsKeys.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "removal/MergeItems.h"
#include "removal/RemovalRun.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QToolButton>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::TreeNode;

// name is both the tool's --method value and the string the test body compares to pick a radio
// button. toolOptions holds the extra options only that method needs. PrintTo makes gtest print
// the name rather than the struct's bytes.
struct MethodCase {
    const char* name;
    QStringList toolOptions;
    friend void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.name; }
};

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs the store tool with "--profile <folder>" placed before the given arguments and waits up to
// 60 seconds. A timeout is only a non-fatal failure, so the exit code and both decoded outputs are
// still returned.
ToolRun storeTool(const QString& profileFolder, const QStringList& args) {
    QProcess p;
    p.start(TWSP_STORE_TOOL, QStringList{"--profile", profileFolder} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// 200 contacts, 50 of them duplicates, in "Sample Contacts/Contacts", and an empty
// contact folder "Duplicates" beside it.
void makeSampleProfile(const QString& profileFolder) {
    // A fixed seed makes both copies start from repeatable contacts. A share of 0.25 of 200
    // contacts gives the 50 duplicates.
    const ToolRun sample =
        storeTool(profileFolder, {"sample", "--store", "Sample Contacts", "--folder", "Contacts",
                                  "--contacts", "200", "--duplicate-share", "0.25", "--seed", "9"});
    // An ASSERT in a void helper returns only from this helper. The history test wraps the call in
    // ASSERT_NO_FATAL_FAILURE so that it stops there too.
    ASSERT_EQ(sample.code, 0) << sample.err.toStdString();
    const ToolRun folder = storeTool(
        profileFolder, {"add-folder", "--store", "Sample Contacts", "--folder", "Duplicates"});
    ASSERT_EQ(folder.code, 0) << folder.err.toStdString();
}

// Every item of the store's folders as "folder, subject, the values a merge walks",
// sorted.
void addFolderLines(outlook::Folder& folder, QStringList& lines) {
    auto items = folder.items();
    // Item collections are indexed from 1 to count inclusive.
    for (int i = 1; i <= items->count(); ++i) {
        auto item = items->item(i);
        // Fields are tab-separated. The folder path is included so that a moved item gives a
        // different line from the same item left in place.
        QString line = folder.folderPath() + "\t" + item->subject();
        // Only the property names that mergeTableFor picks for the item's message class are
        // compared. Other properties may differ between the two copies without failing a test.
        for (const char* name : mergeTableFor(item->messageClass()))
            line += "\t" + item->property(name).toDisplayText();
        lines << line;
    }
    auto children = folder.folders();
    // getFirst and getNext are called until they return null, recursing depth-first so that nested
    // folders are included.
    for (auto child = children->getFirst(); child; child = children->getNext())
        addFolderLines(*child, lines);
}

QStringList storeLines(const QString& profileFolder) {
    auto session = outlook::Loader::new_RDOSession(profileFolder);
    session->logon();
    QStringList lines;
    auto stores = session->stores();
    for (int s = 1; s <= stores->count(); ++s) {
        auto store = stores->item(s);
        // Only the store named "Sample Contacts" is walked, starting from its root folder. Stores
        // are indexed from 1.
        if (store->name() == "Sample Contacts")
            addFolderLines(*store->rootFolder(), lines);
    }
    session->logoff();
    // Sorting makes the comparison independent of the order in which folders and items were
    // enumerated.
    lines.sort();
    return lines;
}

// "" when both hold the same lines; otherwise a few lines that only one of them holds.
std::string differences(const QStringList& a, const QStringList& b) {
    // Equal lists give the empty string that the tests compare against.
    if (a == b)
        return {};
    // removeOne drops a single occurrence per line, so repeated lines count. For example, a = {x,
    // x} and b = {x} leave onlyA = {x} and onlyB empty.
    QStringList onlyA = a, onlyB = b;
    for (const QString& line : b)
        onlyA.removeOne(line);
    for (const QString& line : a)
        onlyB.removeOne(line);
    // At most three lines from each side are shown, which keeps the failure message short.
    return QString("%1 lines against %2; only in the first: %3; only in the second: %4")
        .arg(a.size())
        .arg(b.size())
        .arg(onlyA.mid(0, 3).join(" | "), onlyB.mid(0, 3).join(" | "))
        .toStdString();
}

// The window works on profile's own folder while the tool works on a file copy under toolDir. Each
// parameter is one method, and the undo test reuses the same fixture.
class RemovalInWindowAndTool : public testing::TestWithParam<MethodCase> {
protected:
    void SetUp() override {
        // The library location is set before any session is opened on either profile.
        outlook::Loader::SetDllLocation64Bit(profile.installLibraryUnder(profile.paths.commonRoot));
        toolProfile = toolDir.filePath("profile");
        makeSampleProfile(profile.paths.profileFolder);
        // A copy rather than a second generation with the same seed: the marking rule
        // compares the times the items were written.
        QDir().mkpath(toolProfile);
        const QDir generated(profile.paths.profileFolder);
        // Only files directly in the profile folder are copied, because QDir::Files lists no
        // subfolders.
        for (const QString& file : generated.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(generated.filePath(file), toolProfile + "/" + file));
    }

    const TreeNode* folderNode(const QString& name) const {
        // Finds a folder by name beneath the "Sample Contacts" store node of the window's folder
        // tree.
        return childNamed(childNamed(form->Folders.tree().root(), "Sample Contacts"), name);
    }

    TestProfile profile;
    QTemporaryDir toolDir;
    QString toolProfile;
    RecordingShellActions shell;
    WindowStores stores;
    // Declared last, so it is destroyed before the shell, stores and profile it was shown with.
    std::unique_ptr<TMainForm> form;
};

TEST_P(RemovalInWindowAndTool, LeaveTheSameItemsInTheSameFolders) {
    const MethodCase& method = GetParam();
    // A snapshot taken before the tool runs. The end of the test checks that the removal changed
    // lines but kept their count.
    const QStringList generated = storeLines(toolProfile);

    // The tool removes from the copy, while the window later removes from the original. Each side
    // starts from the same files.
    const ToolRun removal =
        storeTool(toolProfile, QStringList{"remove", "--store", "Sample Contacts", "--folder",
                                           "Contacts", "--method", method.name} +
                                   method.toolOptions);
    ASSERT_EQ(removal.code, 0) << removal.err.toStdString();

    ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
    const TreeNode* contacts = folderNode("Contacts");
    const TreeNode* duplicates = folderNode("Duplicates");
    ASSERT_TRUE(contacts && duplicates);
    // Only Contacts is ticked for the search. Duplicates stays unticked because it is the move
    // target.
    ASSERT_TRUE(form->Folders.model().setData(form->Folders.model().indexOf(contacts), Qt::Checked,
                                              Qt::CheckStateRole));
    const QString name = method.name;
    if (name == "delete") {
        form->DeleteRadio->setChecked(true);
    } else if (name == "move") {
        form->MoveToFolderRadio->setChecked(true);
        // The window's target is stored as entry ID and store ID, while the tool gets it as the
        // path "Sample Contacts/Duplicates".
        settings::writeMoveTarget(form->aFormStorage,
                                  {duplicates->data.EntryID, duplicates->data.StoreID});
    } else if (name == "prefix") {
        form->ChangeSubjectRadio->setChecked(true);
        form->ChangeSubjectEdit->setText("[dup] ");
    } else {
        form->MergeRadio->setChecked(true);
    }

    form->SearchButtonClick();
    // With 50 generated duplicates, more than 40 ticked rows after the search shows that the
    // search found most of them.
    const int ticked = form->Results.tickedRowCount();
    EXPECT_GT(ticked, 40);
    form->RemoveButtonClick();
    // Both must end on the progress text for ticked out of ticked, that is, every ticked row
    // removed. The tool's standard output must end with that same text followed by a newline.
    EXPECT_EQ(form->statusText(), RemovalRun::progressText(ticked, ticked));
    EXPECT_TRUE(removal.out.endsWith(RemovalRun::progressText(ticked, ticked) + "\n"))
        << removal.out.toStdString();
    form->close();
    // The window is closed and destroyed before its profile is opened again to read the lines.
    form.reset();

    const QStringList byTool = storeLines(toolProfile);
    EXPECT_NE(byTool, generated);
    // An equal count requires every method to keep each item inside the walked store, changed or
    // in another folder, rather than gone.
    EXPECT_EQ(byTool.size(), generated.size());
    // The window's result must match the tool's line for line, values included.
    EXPECT_EQ(differences(storeLines(profile.paths.profileFolder), byTool), "");
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RemovalInWindowAndTool,
    testing::Values(MethodCase{"delete", {}},
                    MethodCase{"move", {"--move-to", "Sample Contacts/Duplicates"}},
                    MethodCase{"prefix", {"--prefix", "[dup] "}}, MethodCase{"merge", {}}),
    [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

// The history on "Removal Settings" lists the window's removal run; Undo, reached from
// the list by keyboard, takes it back after a confirmation and the list follows.
TEST(RemovalHistoryInWindow, ListsTheRunAndUndoTakesItBack) {
    TestProfile profile;
    outlook::Loader::SetDllLocation64Bit(profile.installLibraryUnder(profile.paths.commonRoot));
    ASSERT_NO_FATAL_FAILURE(makeSampleProfile(profile.paths.profileFolder));
    const QStringList generated = storeLines(profile.paths.profileFolder);
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
    ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
    // There is no fixture here, so the Contacts folder is found by walking the store level and
    // then the folder level.
    const TreeNode* contacts = nullptr;
    const TreeNode* root = form->Folders.tree().root();
    for (int s = 0; s < root->childCount(); ++s)
        for (int f = 0; f < root->child(s)->childCount(); ++f)
            if (root->child(s)->data.Subject == "Sample Contacts" &&
                root->child(s)->child(f)->data.Subject == "Contacts")
                contacts = root->child(s)->child(f);
    ASSERT_TRUE(contacts);
    ASSERT_TRUE(form->Folders.model().setData(form->Folders.model().indexOf(contacts), Qt::Checked,
                                              Qt::CheckStateRole));
    form->MergeRadio->setChecked(true);
    form->SearchButtonClick();
    const int ticked = form->Results.tickedRowCount();
    ASSERT_GT(ticked, 40);
    form->RemoveButtonClick();
    ASSERT_NE(storeLines(profile.paths.profileFolder), generated);

    // Removal history and the Undo button are on the Removal Settings page.
    form->SwitchClick(form->RemovalSettingsButton);
    QTreeWidget* list = form->RemovalHistoryList;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "merge");
    // The duplicates and the kept items the merge wrote into.
    EXPECT_GT(list->topLevelItem(0)->text(2).toInt(), ticked);
    EXPECT_EQ(form->RemovalHistory->title(), "Removal History");
    EXPECT_EQ(list->accessibleName(), "Recent removal runs");
    EXPECT_EQ(form->UndoButton->accessibleName(), "Undo");
    EXPECT_TRUE(form->UndoButton->isEnabled());
    // From the list, Tab reaches Undo and the space bar presses it.
    list->setFocus();
    // Pending events are processed so that the list actually holds focus before Tab is sent.
    QApplication::processEvents();
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->UndoButton);
    QTest::keyClick(form->UndoButton, Qt::Key_Space);

    // The shell records "title: text", so the title of this confirmation is "Confirm".
    EXPECT_EQ(shell.confirmations.last(),
              "Confirm: Are you sure you want to undo the selected removal run?");
    EXPECT_TRUE(form->statusText().endsWith("changes were undone")) << form->statusText().toStdString();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The undone run stays in the list, marked "(undone)", and Undo turns off for it.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "merge (undone)");
    EXPECT_FALSE(form->UndoButton->isEnabled());
    form->close();
    form.reset();
    // After undo the store holds the same lines as before the merge, values included.
    EXPECT_EQ(differences(storeLines(profile.paths.profileFolder), generated), "");
}

// After Undo, the rows of a later search show the items where the undo put them back.
TEST_F(RemovalInWindowAndTool, UndoShowsItsItemsBackInTheirRows) {
    ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
    const TreeNode* contacts = folderNode("Contacts");
    const TreeNode* duplicates = folderNode("Duplicates");
    ASSERT_TRUE(contacts && duplicates);
    // Both folders are ticked so that the later search also sees the items that were moved into
    // Duplicates.
    for (const TreeNode* folder : {contacts, duplicates})
        ASSERT_TRUE(form->Folders.model().setData(form->Folders.model().indexOf(folder),
                                                  Qt::Checked, Qt::CheckStateRole));
    form->MoveToFolderRadio->setChecked(true);
    settings::writeMoveTarget(form->aFormStorage,
                              {duplicates->data.EntryID, duplicates->data.StoreID});
    form->SearchButtonClick();
    form->RemoveButtonClick();
    // The moved duplicates are found again in "Duplicates", next to their originals.
    form->SearchButtonClick();
    // Counts item rows, the children of group rows, whose folder ends with the given name. An
    // empty name matches every row, which gives the total.
    const auto rowsIn = [&](const QString& folderName) {
        int rows = 0;
        const TreeNode* groups = form->Results.tree().root();
        for (int g = 0; g < groups->childCount(); ++g)
            for (int i = 0; i < groups->child(g)->childCount(); ++i)
                rows += groups->child(g)->child(i)->data.Folder.endsWith(folderName) ? 1 : 0;
        return rows;
    };
    const int rows = rowsIn("");
    // The search after the move must find moved duplicates in Duplicates.
    ASSERT_GT(rowsIn("\\Duplicates"), 0);

    form->SwitchClick(form->RemovalSettingsButton);
    ASSERT_EQ(form->RemovalHistoryList->topLevelItemCount(), 1);
    // No new search follows the undo, so the undo itself must update the rows' folders.
    form->UndoButtonClick();
    EXPECT_EQ(rowsIn("\\Duplicates"), 0);
    // Every row that was counted before the undo is now back in Contacts.
    EXPECT_EQ(rowsIn("\\Contacts"), rows);
}

} // namespace
} // namespace twsp
