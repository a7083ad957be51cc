// CardDAV passwords in the desktop's keyring: twsp-store against a real gnome-keyring
// daemon on a private session bus (dbus-run-session), and a scripted CardDAV server.
#include "corre/tests/FakeCardDav.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int code = -1;
    QString out;
};

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed: the keyring is not tested";
        ASSERT_TRUE(QDir().mkpath(dir.filePath("run")));
        QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        // The bus and the daemon live until the shell's standard input closes (TearDown).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath("keyring-data"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        session.setProcessEnvironment(env);
        session.start("dbus-run-session",
                      {"--", "sh", "-c",
                       "printf %s unlock-me | gnome-keyring-daemon --unlock "
                       "--components=secrets >/dev/null || exit 3; "
                       "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
        if (!session.waitForStarted(10000))
            GTEST_SKIP() << "dbus-run-session could not start: the keyring is not tested";
        while (!session.canReadLine() && session.state() == QProcess::Running)
            session.waitForReadyRead(20000);
        bus = QString::fromUtf8(session.readLine()).trimmed();
        if (!bus.startsWith("unix:"))
            GTEST_SKIP() << "no gnome-keyring daemon could be started on a private bus ("
                         << session.readAllStandardError().toStdString()
                         << "): the keyring is not tested";
        toolEnv = env;
        toolEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        toolEnv.insert("XDG_DATA_HOME", dir.filePath("xdg"));
    }

    void TearDown() override {
        if (session.state() == QProcess::NotRunning)
            return;
        session.closeWriteChannel(); // cat ends, the bus ends, the daemon leaves with it
        if (!session.waitForFinished(20000)) {
            session.kill();
            session.waitForFinished(5000);
        }
    }

    Outcome run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(toolEnv);
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(),
                QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
    Outcome tool(const QStringList& args, const QByteArray& input = {}) {
        return run(TWSP_STORE_TOOL, args, input);
    }
    // What the keyring holds for the account, as another program of the desktop reads it.
    Outcome kept(const QString& url) {
        return run("secret-tool", {"lookup", "server", "Twinsweep", "user", "alice@" + url});
    }

    QString profileFolder() const { return dir.filePath("xdg/Corvane/Profiles/Default"); }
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
        QDirIterator files(profileFolder(), QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    QProcess session;
    QString bus;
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
    EXPECT_EQ(account("Dav").value("password"), "keyring");
    EXPECT_FALSE(account("Dav").contains("passwordCommand"));
    EXPECT_FALSE(onDisk("s3cret-one"));
    EXPECT_EQ(kept(url).out, "s3cret-one");

    // A later run has nothing on standard input: the password comes from the keyring.
    r = tool({"sync", "Dav"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();

    // A new password replaces the kept one; a command takes the keyring's place.
    r = tool({"set-password", "Dav", "--keyring"}, "s3cret-two\n");
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(kept(url).out, "s3cret-two");
    EXPECT_FALSE(onDisk("s3cret-two"));
    r = tool({"set-password", "Dav", "--password-command", "echo s3cret-two"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(account("Dav").contains("password"));
    r = tool({"set-password", "Dav", "--password-stdin"}, "s3cret-three\n");
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(account("Dav").value("password"), "keyring");
    EXPECT_EQ(kept(url).out, "s3cret-three");
    EXPECT_EQ(tool({"sync", "Dav"}).code, 0);

    // The keyring forgets the password with the store.
    r = tool({"remove-store", "Dav", "--delete-file"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(kept(url).out, "");
}

} // namespace
