#pragma once
// One window per profile. The first start on a profile holds a lock for as long as it
// runs and listens on a local socket; a later start on the same profile finds the lock
// held, hands the running one the files it was given to open (which brings its window
// to the front) and ends, instead of starting a second search on the same stores.
//
// Both the lock and the socket are named after the user and the profile, in the
// user's runtime folder ($XDG_RUNTIME_DIR), or else in a folder of the user's own in
// the temporary folder; the socket can be reached by the user alone. A lock left by a
// program that ended without removing it (a crash) is taken over, and a socket left
// with it is replaced.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace twsp {

struct TStartupPaths;

// The name that stands for the user's profile: a hash of the profile folder's absolute
// path (the default profile's when `profileFolder` is empty).
QString SingleInstanceKey(const TStartupPaths& paths);

// The folder that holds the lock and the socket: the runtime folder when it is set,
// else "<temporary folder>/twinsweep-<user id>", made the user's alone; empty when
// no folder of the user's own can be had (then every start runs on its own).
QString SingleInstanceFolder();

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock and the socket ("<key>.lock", "<key>.socket").
    TSingleInstance(const QString& folder, const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock and starts listening: true when this is the first start on the
    // profile (or the lock and the socket cannot be had at all, so that the program
    // still runs), false when another start holds the lock.
    bool becomePrimary();
    bool isPrimary() const { return server_ != nullptr; }

    // From a later start: hands `files` (made absolute) to the running start and waits
    // until it has taken them, at most `timeoutMs`. False when it does not answer.
    bool handOver(const QStringList& files, int timeoutMs = 10000) const;

    QString socketPath() const;
    QString lockPath() const;

signals:
    // A later start handed over its files (possibly none): bring the window to the
    // front and open them.
    void handedOver(const QStringList& files);

private:
    void readFrom(QLocalSocket* socket);

    QString folder_;
    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace twsp
