/*
 * Helpers that run a real CardDAV server as a child process on a loopback port and drive it with
 * curl. start() picks a port once, writes a users file and a password file into a temporary
 * folder, launches program() with arguments() (its output appended to server.log), then polls the
 * port until it accepts connections. Subclasses supply the program, its arguments, the home path
 * of new books and whether curl sends credentials. Every request goes through curl(), which has
 * curl print the HTTP status after the body and splits it off again.
 */
#pragma once
// Real CardDAV servers for the tests, each started on 127.0.0.1 on a free port with a
// fresh folder (and, where the server checks passwords, a password file), and a plain
// HTTP client (the curl program) that changes cards behind the store's back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace carddavtest {

// A vCard 3.0 of one person, with more lines (each ending in CRLF) before its end.
inline QByteArray card(const QString& uid, const QString& first, const QString& last,
                       const QString& more = {}) {
    // %2 is the first name and %3 the last, so card("ann", "Ann", "Lee") gives "N:Lee;Ann;;;" and
    // "FN:Ann Lee"; `more` is inserted as it is, so each extra line must carry its own CRLF.
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%3;%2;;;\r\nFN:%2 %3\r\n%4"
                          "END:VCARD\r\n")
        .arg(uid, first, last, more)
        .toUtf8();
}

// Binding to port 0 lets the kernel choose an unused loopback port, which getsockname reads back
// before the socket is closed and the number is handed to the server.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A successful TCP connect to the loopback port is how start() tells that the server is listening.
inline bool accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct CurlResult {
    int status = 0;
    QByteArray body;
};

// A CardDAV server process and the plain client that talks to it.
class DavServer {
public:
    virtual ~DavServer() { stop(); }
    virtual const char* program() const = 0;
    // Whether the server checks passwords (Xandikos has no authentication of its own).
    virtual bool checksPasswords() const = 0;
    // Where a user's new address books go.
    virtual QString homePath() const = 0;

    bool available() const { return !QStandardPaths::findExecutable(program()).isEmpty(); }

    // An empty user makes curl() send no -u option.
    QString user() const { return checksPasswords() ? QStringLiteral("alice") : QString(); }
    QString password() const { return QStringLiteral("s3cret-Pa55"); }
    QString passwordFile() const { return dir_.filePath("password"); }
    QString root() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

    void start() {
        // port_ is 0 only before the first start, so a restarted server keeps its port, its files
        // and its data in dir_; the users line falls back to "alice" when the server takes no
        // credentials.
        if (port_ == 0) {
            port_ = freePort();
            QFile users(dir_.filePath("users"));
            users.open(QIODevice::WriteOnly);
            users.write(QStringLiteral("%1:%2\n").arg(user().isEmpty() ? "alice" : user(), password()).toUtf8());
            users.close();
            QFile pw(passwordFile());
            pw.open(QIODevice::WriteOnly);
            pw.write(password().toUtf8() + "\n");
        }
        process_ = std::make_unique<QProcess>();
        // Merged channels appended to one log keep the output of every restart together.
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setStandardOutputFile(dir_.filePath("server.log"), QIODevice::Append);
        process_->start(QString::fromLatin1(program()), arguments());
        process_->waitForStarted(5000);
        // Up to 300 tries of 20 ms, about six seconds; start() returns even if the port never
        // answers.
        for (int i = 0; i < 300 && !accepting(port_); ++i)
            QThread::msleep(20);
    }

    void stop() {
        if (!process_)
            return;
        process_->terminate();
        // A five-second grace after terminate, then a kill.
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
        process_.reset();
    }

    // A new, empty address book; its URL.
    QString newBook(const QString& displayName) {
        const QString url = root() + homePath().mid(1) +
                            QUuid::createUuid().toString(QUuid::WithoutBraces) + "/";
        const QByteArray body =
            "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
            "<D:collection/><C:addressbook/></D:resourcetype><D:displayname>" +
            displayName.toUtf8() + "</D:displayname></D:prop></D:set></D:mkcol>";
        // "@-" makes curl read the body from its standard input, which curl() writes. The MKCOL
        // status is not checked.
        curl({"-X", "MKCOL", "-H", "Content-Type: application/xml", "--data-binary", "@-", url},
             body);
        return url;
    }

    CurlResult put(const QString& url, const QByteArray& card) {
        return curl({"-X", "PUT", "-H", "Content-Type: text/vcard; charset=utf-8",
                     "--data-binary", "@-", url},
                    card);
    }
    CurlResult get(const QString& url) { return curl({url}); }
    CurlResult remove(const QString& url) { return curl({"-X", "DELETE", url}); }
    CurlResult report(const QString& url, const QByteArray& body) {
        return curl({"-X", "REPORT", "-H", "Depth: 1", "-H", "Content-Type: application/xml",
                     "--data-binary", "@-", url},
                    body);
    }

    CurlResult curl(QStringList args, const QByteArray& input = {}, int timeoutMs = 30000) {
        QProcess p;
        // -s silences progress, "-o -" sends the body to standard output, and -w appends a newline
        // and the status code.
        QStringList all{"-s", "-o", "-", "-w", "\n%{http_code}"};
        if (!user().isEmpty())
            all << "-u" << user() + ":" + password();
        p.start("curl", all + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(timeoutMs);
        QByteArray out = p.readAllStandardOutput();
        const qsizetype nl = out.lastIndexOf('\n');
        CurlResult r;
        // Output "hello\n201" gives status 201 and body "hello"; if curl printed nothing,
        // lastIndexOf is -1 and the status comes out as 0.
        r.status = out.mid(nl + 1).toInt();
        r.body = out.left(nl);
        return r;
    }

protected:
    // Built from port_ and dir_, so it is only meaningful once start() has set the port.
    virtual QStringList arguments() const = 0;
    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};

class Radicale : public DavServer {
public:
    static constexpr const char* kName = "Radicale";
    const char* program() const override { return "radicale"; }
    bool checksPasswords() const override { return true; }
    QString homePath() const override { return "/alice/"; }

protected:
    QStringList arguments() const override {
        // The users file written by start() is read with plain encryption, so the password curl
        // sends matches it as written.
        return {"--config", "", "--storage-filesystem-folder=" + dir_.filePath("collections"),
                QStringLiteral("--server-hosts=127.0.0.1:%1").arg(port_), "--auth-type=htpasswd",
                "--auth-htpasswd-filename=" + dir_.filePath("users"),
                "--auth-htpasswd-encryption=plain", "--logging-level=warning"};
    }
};

class Xandikos : public DavServer {
public:
    static constexpr const char* kName = "Xandikos";
    const char* program() const override { return "xandikos"; }
    bool checksPasswords() const override { return false; }
    QString homePath() const override { return "/user/contacts/"; }

protected:
    QStringList arguments() const override {
        // Data under dir_, listening on the loopback port chosen by start().
        return {"-d", dir_.filePath("data"), "-l", "127.0.0.1", "-p", QString::number(port_),
                "--defaults"};
    }
};

} // namespace carddavtest
