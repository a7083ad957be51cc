/*
 * Lets a later start of the program hand its file list to the one already running, instead of
 * running twice. The key comes from the user id and a hash of the profile folder, and the folder
 * from the runtime directory or a private folder in the temporary one. The first start holds a
 * lock file there and listens on a local socket. Later starts fail to take the lock and call
 * handOver. That sends one JSON line and waits for the "ok" answer, which the primary gives before
 * emitting handedOver with the absolute paths.
 */
#include "app/SingleInstance.h"

#include "app/Startup.h"
#include "outlook/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace twsp {

namespace {

// A request is one line of JSON: {"files": ["/abs/path", ...]}; the answer "ok".
constexpr qint64 maxRequestSize = 1 << 20;
// handOver compares the answer byte for byte, newline included.
const QByteArray okAnswer = QByteArrayLiteral("ok\n");

qint64 userId() {
#ifdef Q_OS_UNIX
    return qint64(::geteuid());
#else
    return 0;
#endif
}

// True when `path` is a real folder (not a link) of the user's alone.
bool isPrivateFolder(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow links, so a symbolic link fails S_ISDIR. The 077 mask requires that
    // neither group nor others have any permission bit: mode 0700 passes, 0755 fails.
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
#else
    return QFileInfo(path).isDir();
#endif
}

} // namespace

// Relative paths and forms like "a/../b" are made absolute and cleaned first, so the same profile
// always gives the same key. Only the first 16 hex digits of the SHA-256 are kept, giving keys
// like "twinsweep-1000-" followed by 16 hex digits.
QString SingleInstanceKey(const TStartupPaths& paths) {
    QString profile = paths.profileFolder;
    if (profile.isEmpty())
        profile = outlook::userAppDataFolder() + QStringLiteral("/Corvane/Profiles/Default");
    profile = QDir::cleanPath(QFileInfo(profile).absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("twinsweep-%1-%2").arg(userId()).arg(QString::fromLatin1(hash.left(16)));
}

// Yields an empty string when no private folder can be had. becomePrimary then lets this start run
// on its own.
QString SingleInstanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    // Without a runtime folder: one of the user's own in the temporary folder, which
    // nobody else may have made in its place.
    const QString own =
        QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/twinsweep-%1").arg(userId());
#ifdef Q_OS_UNIX
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
#else
    QDir().mkpath(own);
#endif
    // mkdir leaves an existing folder as it is, so this check decides. A folder there owned by
    // another user or open to others gives an empty string.
    return isPrivateFolder(own) ? own : QString();
}

TSingleInstance::TSingleInstance(const QString& folder, const QString& key, QObject* parent)
    : QObject(parent), folder_(folder), key_(key) {}

TSingleInstance::~TSingleInstance() {
    if (server_)
        server_->close(); // removes the socket
    if (lock_)
        lock_->unlock();
}

QString TSingleInstance::socketPath() const {
    return folder_ + QLatin1Char('/') + key_ + QStringLiteral(".socket");
}

QString TSingleInstance::lockPath() const {
    return folder_ + QLatin1Char('/') + key_ + QStringLiteral(".lock");
}

// Returns false only when another running start holds the lock. Every other failure lets this
// start go on as primary, so a broken folder never blocks the program. A second call after success
// returns true at once.
bool TSingleInstance::becomePrimary() {
    if (server_)
        return true;
    if (folder_.isEmpty())
        return true;
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Held as long as the program runs: only a lock whose program has ended is stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return false;
        // No lock can be made here at all: run on its own.
        lock_.reset();
        return true;
    }
    // A socket left by a program that ended without removing it.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // UserAccessOption limits the socket to the current user. If listening fails, this start still
    // runs as primary, but without receiving handovers.
    if (!server->listen(socketPath())) {
        delete server;
        return true;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection. Each socket is read at once because its request may
        // already be buffered, and it deletes itself after it disconnects.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
    return true;
}

void TSingleInstance::readFrom(QLocalSocket* socket) {
    // Each socket is answered once. The property makes later readyRead calls for it return at
    // once.
    if (socket->property("twsp_answered").toBool())
        return;
    if (!socket->canReadLine()) {
        // A partial line is waited for until it exceeds 1 << 20 = 1048576 bytes. Then the
        // connection is dropped.
        if (socket->bytesAvailable() > maxRequestSize)
            socket->abort();
        return;
    }
    const QJsonDocument request = QJsonDocument::fromJson(socket->readLine(maxRequestSize));
    socket->setProperty("twsp_answered", true);
    // Anything but a JSON object is dropped without an answer, so the sender's handOver fails.
    if (!request.isObject()) {
        socket->abort();
        return;
    }
    QStringList files;
    // Non-string entries and relative paths are skipped silently. "ok" is still sent even if no
    // file is left.
    for (const QJsonValue& file : request.object().value(QStringLiteral("files")).toArray())
        if (file.isString() && QDir::isAbsolutePath(file.toString()))
            files << file.toString();
    socket->write(okAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit handedOver(files);
}

// Paths are made absolute here, against this start's working folder, since the primary's may
// differ. A single timeout budget covers connecting, writing and reading, and `left` never drops
// below 0. Connecting is retried every 50 ms because the primary may hold the lock before it
// listens.
bool TSingleInstance::handOver(const QStringList& files, int timeoutMs) const {
    QJsonArray absolute;
    for (const QString& file : files)
        absolute.append(QFileInfo(file).absoluteFilePath());
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("files"), absolute}}).toJson(QJsonDocument::Compact) +
        '\n';
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
    QLocalSocket socket;
    // The running start may hold the lock and not listen yet.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(left()))
            break;
        if (left() == 0)
            return false;
        QThread::msleep(50);
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray answer;
    // Reads in pieces of up to 16 bytes until a newline arrives. The call succeeds only if the
    // answer is exactly "ok\n".
    while (!answer.endsWith('\n')) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(left()))
            return false;
        answer += socket.read(16);
    }
    return answer == okAnswer;
}

} // namespace twsp
