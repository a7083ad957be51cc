// The library's windows: the item window and the folder-selection dialog.
#include "corre/Session.h"
#include "corre/ui/FolderPickerDialog.h"
#include "corre/ui/ItemWindow.h"
#include "corre/ui/PasswordDialog.h"
#include "corre/carddav/Keyring.h"
#include "corre/tests/PrivateKeyring.h"
#include "corre/ui/WidgetsUserInterface.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Every test gets a session with the widget interface and no password prompt. An "Archive" store
// is added beside the default one, holding a single folder.
class StoreWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        session = corre::createSession(corre::SessionOptions{
            .profileFolder = dir.path() + "/profile",
            .userInterface = std::make_shared<corre::WidgetsUserInterface>(), .passwordPrompt = {}});
        session->logon();
        auto archive = session->addStore("Archive", 3, "archive.sqlite");
        archive->rootFolder()->folders()->add("Old Contacts", ContactItem);
    }
    // Matches exactly and at any depth, so "Contacts" never matches "Old Contacts". With several
    // hits the first one is returned, and with none, nullptr.
    QTreeWidgetItem* find(QTreeWidget* tree, const QString& text) {
        const auto hits = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? nullptr : hits.first();
    }

    QTemporaryDir dir;
    std::unique_ptr<Session> session;
};

TEST_F(StoreWindows, FolderDialogShowsStoresAndFoldersAndReturnsTheChoice) {
    corre::FolderPickerDialog dialog(*session);
    QTreeWidget* tree = dialog.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Personal Folders");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 8);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Archive");
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // OK stays disabled until some folder is current.
    EXPECT_FALSE(ok->isEnabled());

    QTreeWidgetItem* old = find(tree, "Old Contacts");
    ASSERT_NE(old, nullptr);
    tree->setCurrentItem(old);
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    auto chosen = dialog.chosenFolder();
    ASSERT_NE(chosen, nullptr);
    // The expected path is \\Archive\Old Contacts once the C++ escapes are removed.
    EXPECT_EQ(chosen->folderPath(), "\\\\Archive\\Old Contacts");
}

TEST_F(StoreWindows, PickFolderRunsTheDialogModally) {
    // `pickFolder` blocks in the dialog's own event loop. A zero-delay timer therefore runs inside
    // that loop, once the dialog is the active modal widget.
    QTimer::singleShot(0, [this] {
        auto* dialog = qobject_cast<corre::FolderPickerDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->tree()->setCurrentItem(find(dialog->tree(), "Contacts"));
        dialog->accept();
    });
    auto chosen = session->pickFolder();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name(), "Contacts");
    EXPECT_EQ(chosen->defaultItemType(), ContactItem);

    // Closing the dialog without accepting makes `pickFolder` return nullptr.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(session->pickFolder(), nullptr);
}

TEST_F(StoreWindows, DisplayOpensANonModalWindowWithTheFields) {
    auto contacts = session->stores()->item(1)->rootFolder()->folders()->item(1);
    auto item = contacts->items()->add();
    item->setProperty("FirstName", "<b>Ann</b>");
    item->setProperty("CompanyName", "Smith & Sons");
    item->setSubject("Ann Smith");
    item->save();
    // `display` returns while the window is still open, so the test looks for a visible ItemWindow
    // among the top-level widgets.
    item->display();

    corre::ItemWindow* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* iw = qobject_cast<corre::ItemWindow*>(w); iw && iw->isVisible())
            window = iw;
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), "Ann Smith");
    QStringList shown;
    QTableWidget* table = window->fieldTable();
    for (int r = 0; r < table->rowCount(); ++r)
        shown << table->item(r, 0)->text() + "=" + table->item(r, 1)->text();
    // The markup must appear as typed rather than being interpreted. A field left empty, such as
    // Last Name, gets no row.
    EXPECT_TRUE(shown.contains("First Name=<b>Ann</b>"));
    EXPECT_TRUE(shown.contains("Company Name=Smith & Sons"));
    EXPECT_FALSE(shown.contains("Last Name="));
    window->close();
}

} // namespace

// A CardDAV store that records no way to its password: the window asks for it, and
// "Remember in keyring" keeps it in the desktop's keyring (a real daemon on a private
// bus) and records that in the profile, so that it is not asked again.
TEST(StorePasswordWindow, AsksForThePasswordAndRemembersItInTheKeyring) {
    QTemporaryDir dir;
    PrivateKeyring keyring(dir.path());
    // The test is skipped, not failed, when the private keyring daemon cannot be started.
    if (!keyring.whyNot().isEmpty())
        GTEST_SKIP() << keyring.whyNot().toStdString() << ": the keyring is not tested";
    // This process reaches the private bus from here on (no earlier test used a bus).
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().toUtf8());
    const QString folder = dir.filePath("profile");
    const QString url = "http://127.0.0.1:9/dav/";
    corre::Profile::createFolder(folder);
    corre::Profile profile(folder);
    corre::CardDavAccount account;
    account.url = url;
    account.user = "alice";
    profile.stores.push_back({"Dav", corre::kCardDavStoreKind, "Dav.sqlite", account});
    profile.save();
    // `answer` schedules a handler for the next modal password dialog before the blocking `prompt`
    // call opens it.
    const auto prompt = corre::windowPasswordPrompt(folder);
    const auto answer = [](const std::function<void(corre::PasswordDialog&)>& fill) {
        QTimer::singleShot(0, [fill] {
            auto* dialog = qobject_cast<corre::PasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            fill(*dialog);
        });
    };

    answer([](corre::PasswordDialog& d) { d.reject(); });
    // Cancelling gives an empty password.
    EXPECT_EQ(prompt("Dav", url, "alice"), "");
    answer([](corre::PasswordDialog& d) {
        QPushButton* ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // OK stays disabled until a password is typed. A password given without "remember" is
        // returned but not stored in the keyring or recorded in the profile.
        EXPECT_FALSE(ok->isEnabled());
        d.passwordBox()->setText("once");
        ok->click();
    });
    EXPECT_EQ(prompt("Dav", url, "alice"), "once");
    EXPECT_EQ(keyring.kept("alice", url), "");
    EXPECT_FALSE(corre::Profile::load(folder).stores.back().carddav->keyring);

    answer([](corre::PasswordDialog& d) {
        d.passwordBox()->setText("kept-secret");
        d.rememberBox()->setChecked(true);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // With "remember" checked, the password goes into the keyring, the profile records that, and
    // reading through the saved profile gives it back.
    EXPECT_EQ(prompt("Dav", url, "alice"), "kept-secret");
    EXPECT_EQ(keyring.kept("alice", url), "kept-secret");
    const corre::Profile after = corre::Profile::load(folder);
    ASSERT_TRUE(after.stores.back().carddav);
    EXPECT_TRUE(after.stores.back().carddav->keyring);
    EXPECT_EQ(corre::keyring::read(*after.stores.back().carddav), "kept-secret");
    // Removed again so that later tests in this process do not reach the private bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
