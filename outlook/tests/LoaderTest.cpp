// Choosing the messaging library's file and loading it.
#include "outlook/Loader.h"

#include "outlook/Paths.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Creates the parent folders first; an ASSERT_TRUE failure here ends only this helper, not the
// calling test.
void putFile(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(ChooseLibraryFile, CommonWhenPresentElseUserWithoutChecking) {
    struct Case {
        const char* name;
        bool inCommon;
        bool inUser;
        bool expectCommon;
    };
    const Case cases[] = {
        {"only in common", true, false, true},
        {"only in user", false, true, false},
        {"in both", true, true, true},
        {"in neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary folder, so no case sees another's files.
        QTemporaryDir dir;
        const QString common = dir.path() + "/common";
        const QString user = dir.path() + "/user";
        if (c.inCommon)
            putFile(common + "/Corvane/" + libraryFileName());
        if (c.inUser)
            putFile(user + "/Corvane/" + libraryFileName());
        const QString chosen = chooseLibraryFile(common, user);
        // The "in neither" case shows that the user path is returned even though that file does
        // not exist.
        EXPECT_EQ(chosen, (c.expectCommon ? common : user) + "/Corvane/" + libraryFileName());
    }
}

class LoadLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The staged library comes from the environment when it is set, else from the build-time
        // default.
        stage = qEnvironmentVariable("TWSP_LIBRARY_STAGE_DIR", TWSP_BUILT_LIBRARY_STAGE_DIR);
        ASSERT_TRUE(QFile::exists(stage + "/" + libraryFileName()));
    }
    // Installs the built library under <temp>/<root>/Corvane.
    QString install(const QString& root) {
        const QString target = dir.path() + "/" + root + "/Corvane/" + libraryFileName();
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(stage + "/" + libraryFileName(), target));
        return dir.path() + "/" + root;
    }

    QTemporaryDir dir;
    QString stage;
};

TEST_F(LoadLibrary, CreatesWorkingSessionsFromTheChosenFile) {
    const QString common = install("common");
    // The user root holds no library, so the common one must be chosen.
    Loader::SetDllLocation64Bit(chooseLibraryFile(common, dir.path() + "/user"));
    EXPECT_EQ(Loader::dllLocation(), common + "/Corvane/" + libraryFileName());
    auto session = Loader::new_RDOSession(dir.path() + "/profile");
    ASSERT_TRUE(session);
    // A new session starts logged off; logon has to be called before use.
    EXPECT_FALSE(session->loggedOn());
    session->logon();
    EXPECT_TRUE(session->loggedOn());
    EXPECT_FALSE(session->outlookVersion().isEmpty());
    ASSERT_EQ(session->stores()->count(), 1);
    EXPECT_EQ(session->stores()->item(1)->name(), "Personal Folders");
    // Logging on with a profile folder leaves profile.json in it.
    EXPECT_TRUE(QFile::exists(dir.path() + "/profile/profile.json"));

    // The library's failures arrive as outlook::Error.
    try {
        // A failure raised inside the library comes back as outlook::Error, and its message names
        // the bad ID.
        session->openItem("not an entry ID", {});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("not an entry ID"));
    }

    // Sessions from the module carry the library's windows.
    auto contacts = session->stores()->item(1)->rootFolder()->folders()->item(1);
    auto item = contacts->items()->add();
    item->setSubject("Shown Contact");
    item->save();
    // display() is non-modal and returns at once, so the window can be found among the visible
    // top-level widgets by its title, the saved subject.
    item->display();
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Shown Contact") {
            shown = true;
            w->close();
        }
    EXPECT_TRUE(shown);

    // pickFolder runs a modal dialog, so this zero-time timer fires inside the dialog's event loop
    // and rejects it, acting as the user's cancel.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_EQ(session->pickFolder(), nullptr);
    session->logoff();
}

TEST_F(LoadLibrary, MissingFileFails) {
    Loader::SetDllLocation64Bit(chooseLibraryFile(dir.path() + "/common", dir.path() + "/user"));
    // Neither root holds the file, so the unchecked user path is set and loading it throws Error.
    EXPECT_THROW(Loader::new_RDOSession(dir.path() + "/profile"), Error);
}

TEST_F(LoadLibrary, FileThatIsNotTheLibraryFails) {
    const QString path = dir.path() + "/user/Corvane/" + libraryFileName();
    // A file that is not a shared library fails at load().
    putFile(path, "this is not a shared library");
    Loader::SetDllLocation64Bit(path);
    EXPECT_THROW(Loader::new_RDOSession(dir.path() + "/profile"), Error);

    // A real shared library without the entry point.
    const QString other = dir.path() + "/other/Corvane/" + libraryFileName();
    QDir().mkpath(QFileInfo(other).absolutePath());
    ASSERT_TRUE(QFile::copy(TWSP_NOT_THE_LIBRARY, other));
    // The loader's state is process-wide; this path differs from any loaded before, so it loads
    // afresh instead of reusing an entry point resolved earlier.
    Loader::SetDllLocation64Bit(other);
    try {
        // This module loads but lacks the entry point, so the failure comes from the resolve step
        // and carries its message.
        Loader::new_RDOSession(dir.path() + "/profile");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("is not the messaging library")) << e.what();
    }
}

} // namespace
