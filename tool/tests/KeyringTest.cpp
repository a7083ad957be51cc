// CardDAV passwords in the desktop's keyring: twsp-store against a real gnome-keyring
// daemon on a private session bus (dbus-run-session), and a scripted CardDAV server.
#include "corre/tests/FakeCardDav.h"
#include "corre/tests/PrivateKeyring.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The child's exit code, with its standard output and then its standard error joined in one
// string, so a single streamed message shows up whichever stream carried it; the code stays -1
// until a run fills it in.
struct Outcome {
    int code = -1;
    QString out;
};

class Keyring : public ::testing::Test {
protected:
    // The keyring is made inside the temporary folder before anything else. A non-empty whyNot()
    // skips the test from SetUp, so the body never runs against a keyring that is not there.
    void SetUp() override {
        keyring = std::make_unique<PrivateKeyring>(dir.path());
        if (!keyring->whyNot().isEmpty())
            GTEST_SKIP() << keyring->whyNot().toStdString() << ": the keyring is not tested";
        // The tool gets the keyring's environment, so it reaches that keyring and not the user's.
        // XDG_DATA_HOME then moves its profile into the temporary folder.
        toolEnv = keyring->environment();
        toolEnv.insert("XDG_DATA_HOME", dir.filePath("xdg"));
    }

    // The input is written and the write channel is closed before the wait. A tool that reads
    // --password-stdin then sees the end of its input instead of blocking until the timeout.
    Outcome run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(toolEnv);
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        // EXPECT rather than ASSERT, so a run that hangs past 60 s still returns an Outcome and
        // the caller's own checks report what the tool printed.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(),
                QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
    Outcome tool(const QStringList& args, const QByteArray& input = {}) {
        return run(TWSP_STORE_TOOL, args, input);
    }
    // The keyring entry of the user alice for that URL. The tests compare it with "" once the
    // store is gone, so no entry reads as an empty string.
    QString kept(const QString& url) const { return keyring->kept("alice", url); }

    QString profileFolder() const { return dir.filePath("xdg/Corvane/Profiles/Default"); }
    // Reads profile.json afresh on each call, so it sees what the last tool run wrote. It returns
    // the "carddav" object of the first store whose name matches exactly, and an empty object when
    // none does, so contains() checks on it are then false.
    QJsonObject account(const QString& store) const {
        QFile f(profileFolder() + "/profile.json");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const auto& s : QJsonDocument::fromJson(f.readAll()).object().value("stores").toArray())
            if (s.toObject().value("name").toString() == store)
                return s.toObject().value("carddav").toObject();
        return {};
    }
    // Whether a file of the profile folder holds the text.
    bool onDisk(const QByteArray& text) const {
        // Only files directly in the profile folder are searched, hidden ones included; subfolders
        // are not entered.
        QDirIterator files(profileFolder(), QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<PrivateKeyring> keyring;
    QProcessEnvironment toolEnv;
};

TEST_F(Keyring, PasswordsGoToTheKeyringAndTheStoreReadsThemFromThere) {
    scripted::FakeCardDav dav;
    dav.addBook("b", "Friends");
    const QString url = dav.bookUrl("b");

    Outcome r = tool({"add-carddav", "Dav", "--url", url, "--user", "alice", "--password-stdin"},
                     "s3cret-one\n");
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("kept in the desktop's keyring")) << r.out.toStdString();
    // The profile records "keyring" where a password would be. The text itself is in neither
    // profile.json nor any other profile file, only in the keyring.
    EXPECT_EQ(account("Dav").value("password"), "keyring");
    EXPECT_FALSE(account("Dav").contains("passwordCommand"));
    EXPECT_FALSE(onDisk("s3cret-one"));
    EXPECT_EQ(kept(url), "s3cret-one");

    // A later run has nothing on standard input: the password comes from the keyring.
    r = tool({"sync", "Dav"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();

    // A new password replaces the kept one; a command takes the keyring's place.
    r = tool({"set-password", "Dav", "--keyring"}, "s3cret-two\n");
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(kept(url), "s3cret-two");
    EXPECT_FALSE(onDisk("s3cret-two"));
    // Switching to a command drops the "password" field altogether, not only its value.
    r = tool({"set-password", "Dav", "--password-command", "echo s3cret-two"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(account("Dav").contains("password"));
    // With a keyring reachable, --password-stdin stores the new password there and brings the
    // "keyring" marker back.
    r = tool({"set-password", "Dav", "--password-stdin"}, "s3cret-three\n");
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(account("Dav").value("password"), "keyring");
    EXPECT_EQ(kept(url), "s3cret-three");
    EXPECT_EQ(tool({"sync", "Dav"}).code, 0);

    // The keyring forgets the password with the store.
    r = tool({"remove-store", "Dav", "--delete-file"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    // Removing the store with its file also deletes the keyring entry, so the lookup comes back
    // empty.
    EXPECT_EQ(kept(url), "");
}

} // namespace
