// A CardDAV store in the window: folded at start-up, loaded from the server when it is
// expanded; a server that is down leaves it folded with its placeholder, and expanding
// it again loads it. A card the server refuses to delete keeps its row, which tells why.
#include "app/MainForm.h"
#include "app/StatusBar.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "corre/tests/CardDavServers.h"
#include "foldertree/FolderTreeView.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "results/widgets/ItemsVST.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::TreeNode;

// The store "Dav" on `server`, as twsp-store add-carddav records it.
void addDavStore(TestProfile& profile, carddavtest::Radicale& server) {
    profile.logOnThroughLibrary()->logoff();
    QFile file(profile.paths.profileFolder + "/profile.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray stores = root["stores"].toArray();
    stores.append(QJsonObject{
        {"name", "Dav"},
        {"kind", 3},
        {"file", "dav.sqlite"},
        {"carddav", QJsonObject{{"url", server.root()},
                                {"user", server.user()},
                                {"passwordCommand", "cat '" + server.passwordFile() + "'"}}}});
    root["stores"] = stores;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
    file.close();
}

// The row of the top level named `subject`, or -1.
int topRow(const TMainForm& form, const QString& subject) {
    const TreeNode* top = const_cast<TMainForm&>(form).Folders.tree().root();
    for (int row = 0; row < top->childCount(); ++row)
        if (top->child(row)->data.Subject == subject)
            return row;
    return -1;
}

// A running server with the address book "Friends"; showWindow() starts the window on a
// profile that has the store "Dav" on that server.
class CardDavInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.available())
            GTEST_SKIP() << "radicale is not installed";
        server.start();
        book = server.newBook("Friends");
    }

    // Sets `row` to the store's row at the top level.
    void showWindow() {
        ASSERT_NO_FATAL_FAILURE(addDavStore(profile, server));
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
        row = topRow(*form, "Dav");
        ASSERT_GE(row, 0);
    }

    carddavtest::Radicale server;
    QString book;
    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
    int row = -1;
};

TEST_F(CardDavInWindow, ExpandingTheStoreLoadsItsAddressBooksAndRetriesAfterAFailure) {
    ASSERT_EQ(server.put(book + "ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\n"
                                           "FN:Ann Lee\r\nEND:VCARD\r\n")
                  .status,
              201);
    ASSERT_NO_FATAL_FAILURE(showWindow());

    const TreeNode* dav = form->Folders.tree().root()->child(row);
    EXPECT_EQ(dav->data.StoreID, "EX");
    const QModelIndex index = form->FoldersVST->model()->index(row, 0);

    server.stop();
    form->FoldersVST->expand(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(dav->data.StoreID, "EX");
    EXPECT_EQ(dav->childCount(), 1); // the placeholder, so that it can be expanded again

    server.start();
    form->FoldersVST->collapse(index);
    form->FoldersVST->expand(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(dav->data.StoreID, "");
    ASSERT_EQ(dav->childCount(), 1);
    EXPECT_EQ(dav->child(0)->data.Subject, "Friends");
    EXPECT_EQ(dav->child(0)->data.DefaultItemType, outlook::ContactItem);
}

// A card changed on the server after the search is not deleted (the server answers
// 412): its row stays and its tooltip says why; the status text is as it was and the
// error log holds the failure.
TEST_F(CardDavInWindow, ARowTheServerRefusedToRemoveTellsWhyInItsTooltip) {
    for (const char* uid : {"a1", "a2"})
        ASSERT_EQ(server.put(book + uid + ".vcf", carddavtest::card(uid, "Ann", "Lee")).status, 201);
    ASSERT_NO_FATAL_FAILURE(showWindow());

    QAbstractItemModel* folders = form->FoldersVST->model();
    form->FoldersVST->expand(folders->index(row, 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(folders->rowCount(folders->index(row, 0)), 1);
    folders->setData(folders->index(0, 0, folders->index(row, 0)), Qt::Checked, Qt::CheckStateRole);
    form->SearchButtonClick();
    ASSERT_EQ(form->Results.tickedRowCount(), 1);
    const QString status = form->StatusBar->panelText(1);

    for (const char* uid : {"a1", "a2"}) {
        const int status =
            server.put(book + uid + ".vcf", carddavtest::card(uid, "Ann", "Lee", "NOTE:changed\r\n"))
                .status;
        ASSERT_TRUE(status == 201 || status == 204) << status;
    }
    form->DeleteRadio->setChecked(true);
    form->RemoveButtonClick();
    ASSERT_EQ(form->Results.tickedRowCount(), 1);
    EXPECT_EQ(form->StatusBar->panelText(1), status);

    QAbstractItemModel* results = form->ItemsVST->model();
    const QModelIndex group = results->index(0, 0);
    QStringList tips;
    for (int i = 0; i < results->rowCount(group); ++i)
        tips << results->index(i, 0, group).data(Qt::ToolTipRole).toString();
    tips.sort();
    ASSERT_EQ(tips.size(), 2);
    EXPECT_EQ(tips[0], "");
    EXPECT_TRUE(tips[1].startsWith("Not removed: ")) << tips[1].toStdString();
    EXPECT_TRUE(tips[1].contains("412 Precondition Failed")) << tips[1].toStdString();
    bool logged = false;
    for (const auto& entry : form->aLogFile.entries())
        logged = logged || entry.title.contains("412 Precondition Failed");
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace twsp
