#pragma once
// A gnome-keyring daemon with an unlocked login keyring on a private session bus
// (dbus-run-session), for tests of passwords in the desktop's keyring. Both end when
// this object goes: the shell that holds the bus open ends with its standard input.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

class PrivateKeyring {
public:
    // `folder`: where the daemon keeps its files (a temporary folder of the test).
    explicit PrivateKeyring(const QString& folder) {
        for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                why_ = QStringLiteral("%1 is not installed").arg(program);
                return;
            }
        const QString run = folder + "/run";
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove("DISPLAY");
        env_.remove("WAYLAND_DISPLAY");
        env_.insert("HOME", folder);
        env_.insert("XDG_DATA_HOME", folder + "/keyring-data");
        env_.insert("XDG_RUNTIME_DIR", run);
        session_.setProcessEnvironment(env_);
        session_.start("dbus-run-session",
                       {"--", "sh", "-c",
                        "printf %s unlock-me | gnome-keyring-daemon --unlock "
                        "--components=secrets >/dev/null || exit 3; "
                        "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
        if (!session_.waitForStarted(10000)) {
            why_ = QStringLiteral("dbus-run-session could not start");
            return;
        }
        while (!session_.canReadLine() && session_.state() == QProcess::Running)
            session_.waitForReadyRead(20000);
        bus_ = QString::fromUtf8(session_.readLine()).trimmed();
        if (!bus_.startsWith("unix:")) {
            why_ = QStringLiteral("no gnome-keyring daemon could be started on a private bus (%1)")
                       .arg(QString::fromUtf8(session_.readAllStandardError()).trimmed());
            bus_.clear();
            return;
        }
        env_.insert("DBUS_SESSION_BUS_ADDRESS", bus_);
    }
    ~PrivateKeyring() {
        if (session_.state() == QProcess::NotRunning)
            return;
        session_.closeWriteChannel();
        if (!session_.waitForFinished(20000)) {
            session_.kill();
            session_.waitForFinished(5000);
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when the daemon runs; else why it does not (for the test's skip message).
    QString whyNot() const { return why_; }
    QString busAddress() const { return bus_; }
    // The environment of programs that use the keyring (its bus, no display).
    QProcessEnvironment environment() const { return env_; }

    // What the keyring keeps for the account, as another program of the desktop reads it.
    QString kept(const QString& user, const QString& url) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start("secret-tool", {"lookup", "server", "Twinsweep", "user", user + "@" + url});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    QProcess session_;
    QProcessEnvironment env_;
    QString bus_;
    QString why_;
};
