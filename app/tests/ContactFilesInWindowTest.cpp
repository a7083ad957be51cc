// vCard files opened in the window ("twinsweep FILE.vcf..."): each a store of its own in
// the folder tree, loaded; a removal writes the file back with its former copy kept.
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "foldertree/FolderTreeView.h"

#include <QFile>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::TreeNode;

// Builds one vCard 3.0 text with CRLF line ends, where every card has the surname Lee and the same
// e-mail address; `more` adds lines just before END:VCARD. Two cards for the same first name, such
// as "a" and "b" for Ann, differ only in their UID.
QByteArray card(const char* uid, const char* first, const char* more = "") {
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nN:Lee;" + first +
           ";;;\r\nFN:" + first + " Lee\r\nEMAIL:ann@example.org\r\n" + more + "END:VCARD\r\n";
}

// Gives the text "(missing)" when the file cannot be opened, so a missing backup still fails the
// comparison below and prints a readable value.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Looks only at the top level of the folder tree, where each store is a node, and gives nullptr
// when no store has that subject.
const TreeNode* topNode(TMainForm& form, const QString& subject) {
    const TreeNode* top = form.Folders.tree().root();
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->data.Subject == subject)
            return top->child(i);
    return nullptr;
}

TEST(ContactFilesInWindow, EachFileIsAStoreWhoseRemovalWritesTheFileBack) {
    TestProfile profile;
    profile.logOnThroughLibrary()->logoff();
    const QString vcf = profile.temp.filePath("phone.vcf");
    const QByteArray original = card("a", "Ann") + card("b", "Ann") + card("c", "Cy");
    {
        QFile file(vcf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
    ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));

    // missing.vcf does not exist; it must add no store, while phone.vcf in the same call is still
    // opened.
    form->openContactFiles({vcf, profile.temp.filePath("missing.vcf")});
    const TreeNode* store = topNode(*form, "phone.vcf");
    ASSERT_TRUE(store);
    EXPECT_FALSE(topNode(*form, "missing.vcf"));
    ASSERT_EQ(store->childCount(), 1);
    const TreeNode* folder = store->child(0);
    EXPECT_EQ(folder->data.Subject, "Contacts");
    // Opening it again adds nothing.
    const int storesShown = form->Folders.tree().root()->childCount();
    form->openContactFiles({vcf});
    EXPECT_EQ(form->Folders.tree().root()->childCount(), storesShown);

    QAbstractItemModel* model = form->FoldersVST->model();
    // Ticking only the file's Contacts folder limits the search to its three cards; Ann's two
    // cards make the one group, with one row ticked for removal.
    model->setData(form->Folders.model().indexOf(folder), Qt::Checked, Qt::CheckStateRole);
    form->SearchButtonClick();
    ASSERT_EQ(form->Results.tickedRowCount(), 1);
    form->DeleteRadio->setChecked(true);
    form->RemoveButtonClick();
    EXPECT_EQ(form->Results.tickedRowCount(), 0);
    // The file as it was before the removal is kept beside it with "~" appended, byte for byte as
    // written at the start.
    EXPECT_EQ(contents(vcf + "~"), original);
    const QByteArray now = contents(vcf);
    // Three cards less the one removed leave two, and Cy, who has no twin, must be one of them.
    EXPECT_EQ(now.count("BEGIN:VCARD"), 2) << now.toStdString();
    EXPECT_TRUE(now.contains("Cy")) << now.toStdString();
}

} // namespace
} // namespace twsp
