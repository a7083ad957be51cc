// A CardDAV store in the window: folded at start-up, loaded from the server when it is
// expanded; a server that is down leaves it folded with its placeholder, and expanding
// it again loads it.
#include "app/MainForm.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "corre/tests/CardDavServers.h"
#include "foldertree/FolderTreeView.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using foldertree::TreeNode;

TEST(CardDavInWindow, ExpandingTheStoreLoadsItsAddressBooksAndRetriesAfterAFailure) {
    carddavtest::Radicale server;
    if (!server.available())
        GTEST_SKIP() << "radicale is not installed";
    server.start();
    const QString book = server.newBook("Friends");
    ASSERT_EQ(server.put(book + "ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\n"
                                           "FN:Ann Lee\r\nEND:VCARD\r\n")
                  .status,
              201);

    TestProfile profile;
    profile.logOnThroughLibrary()->logoff();
    // The store as twsp-store add-carddav records it.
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

    RecordingShellActions shell;
    WindowStores windowStores;
    TMainForm form(TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
                   windowStores.services(shell));
    ASSERT_FALSE(form.failed()) << shell.messages.join('\n').toStdString();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const TreeNode* top = form.Folders.tree().root();
    const TreeNode* dav = nullptr;
    int row = 0;
    for (; row < top->childCount(); ++row)
        if (top->child(row)->data.Subject == "Dav") {
            dav = top->child(row);
            break;
        }
    ASSERT_TRUE(dav);
    EXPECT_EQ(dav->data.StoreID, "EX");
    const QModelIndex index = form.FoldersVST->model()->index(row, 0);

    server.stop();
    form.FoldersVST->expand(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(dav->data.StoreID, "EX");
    EXPECT_EQ(dav->childCount(), 1); // the placeholder, so that it can be expanded again

    server.start();
    form.FoldersVST->collapse(index);
    form.FoldersVST->expand(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(dav->data.StoreID, "");
    ASSERT_EQ(dav->childCount(), 1);
    EXPECT_EQ(dav->child(0)->data.Subject, "Friends");
    EXPECT_EQ(dav->child(0)->data.DefaultItemType, outlook::ContactItem);
}

} // namespace
} // namespace twsp
