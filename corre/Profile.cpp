/*
 * Reads, checks and writes the JSON profile that lists a session's stores, and makes a
 * read-modify-write of it exclusive across sessions and processes. Every change goes through
 * update(), which takes a ProfileLock, loads the current file, applies the change and saves it
 * through QSaveFile, so readers without the lock see either the old file or the new one. On Unix
 * the lock is an flock() on "profile.lock", polled every 2 ms for up to 10 seconds; on other
 * platforms it is a QLockFile with the same wait. requirePrivate() checks who owns and who may
 * write the profile before the commands it names are run; load() narrows permissions through
 * outlook::keepPrivate before it reads.
 */
#include "corre/Profile.h"

#include "outlook/Outlook.h"
#include "outlook/Paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace corre {

namespace {
// How long a session waits for another one to finish changing the profile.
constexpr int kLockWaitMs = 10000;
} // namespace

#ifdef Q_OS_UNIX
// Owns the lock file's descriptor; the flock() lock lives exactly as long as the descriptor is
// open, so destroying Held gives the lock back.
struct ProfileLock::Held {
    int fd = -1;
    ~Held() {
        if (fd >= 0)
            ::close(fd); // gives back the lock
    }
};

ProfileLock::ProfileLock(const QString& folder) : held_(std::make_unique<Held>()) {
    const QString path = folder + QLatin1Char('/') + fileName();
    // O_CREAT makes the lock file on first use, readable and writable by this user only (0600);
    // O_CLOEXEC keeps the descriptor, and so the lock, out of child processes started while it is
    // held.
    held_->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // If the constructor throws here or below, the already-built held_ member is destroyed, which
    // closes the descriptor.
    if (held_->fd < 0)
        throw outlook::Error(QStringLiteral("cannot lock the profile \"%1\": %2")
                                 .arg(path, QString::fromLocal8Bit(strerror(errno))));
    const QDeadlineTimer deadline(kLockWaitMs);
    // LOCK_NB makes each try return at once, so the wait can be bounded by the deadline rather
    // than blocking forever.
    while (::flock(held_->fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the lock and EINTR means a signal cut the
        // call short; both are retried, any other error ends the wait at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw outlook::Error(QStringLiteral("cannot lock the profile \"%1\": %2")
                                     .arg(path, QString::fromLocal8Bit(strerror(errno))));
        // The deadline is checked only after a failed try, so at least one attempt is made even
        // when the wait has no time left.
        if (deadline.hasExpired())
            throw outlook::Error(
                QStringLiteral("the profile \"%1\" is being changed by another program")
                    .arg(folder));
        // A 2 ms pause gives up to about 5000 tries within the 10000 ms wait.
        QThread::msleep(2);
    }
}
#else
struct ProfileLock::Held {
    explicit Held(const QString& path) : file(path) {}
    QLockFile file;
};

ProfileLock::ProfileLock(const QString& folder)
    : held_(std::make_unique<Held>(folder + QLatin1Char('/') + fileName())) {
    // tryLock waits up to kLockWaitMs for another holder to let go; Qt's lock file also notices a
    // holder that died and takes over its stale lock.
    if (!held_->file.tryLock(kLockWaitMs))
        throw outlook::Error(
            QStringLiteral("the profile \"%1\" is being changed by another program").arg(folder));
}
#endif

// Defined here, where Held is a complete type, so that the unique_ptr can destroy it; destroying
// it gives the lock back.
ProfileLock::~ProfileLock() = default;

// The lock is taken before the load, so that the profile changed is the one on disk now and not a
// copy read earlier; it is released when `lock` goes out of scope after save(). When `change` or
// save() throws, unwinding releases the lock and nothing is written.
Profile Profile::update(const QString& folder, const std::function<void(Profile&)>& change) {
    const ProfileLock lock(folder);
    Profile profile = load(folder);
    change(profile);
    profile.save();
    return profile;
}

void Profile::requirePrivate(const QString& folder) {
#ifdef Q_OS_UNIX
    const QString file = folder + QLatin1Char('/') + fileName();
    const auto require = [](const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            throw outlook::Error(QStringLiteral("cannot check who may change \"%1\": %2")
                                     .arg(path, QString::fromLocal8Bit(strerror(errno))));
        const QString notRun = QStringLiteral("the commands the profile names are not run");
        // A file owned by root (user ID 0) is accepted as well as one owned by the effective user,
        // as for system-wide configuration.
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            throw outlook::Error(QStringLiteral("\"%1\" belongs to another user (user ID %2): %3")
                                     .arg(path)
                                     .arg(info.st_uid)
                                     .arg(notRun));
        // Only the group and other write bits count; read permission for others is allowed. For
        // example, st_mode 0100664 gives 0664 after masking, has S_IWGRP set, and is refused with
        // "mode 0664".
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            throw outlook::Error(QStringLiteral("\"%1\" can be written by others (mode %2): %3")
                                     .arg(path)
                                     .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                     .arg(notRun));
    };
    // The file is checked before its folder, so an error names the file when both are wrong.
    require(file);
    require(folder);
    // A profile file that is a link: the folder of the file it leads to, too.
    const QString real = QFileInfo(file).canonicalFilePath();
    const QString realFolder = QFileInfo(real).absolutePath();
    // The target's folder is checked only when it differs from the profile folder itself, so an
    // ordinary file's folder is not checked twice.
    if (!real.isEmpty() && realFolder != QFileInfo(folder).canonicalFilePath())
        require(realFolder);
#else
    Q_UNUSED(folder);
#endif
}

bool Profile::exists(const QString& folder) {
    return QFile::exists(folder + QLatin1Char('/') + fileName());
}

Profile Profile::load(const QString& folder) {
    const QString path = folder + QLatin1Char('/') + fileName();
    // A profile of an older version is made the user's alone; others' permission to
    // write is left for requirePrivate to refuse.
    outlook::keepPrivate(folder, true);
    // Both the folder and the file are narrowed before the file is opened, so the permissions
    // requirePrivate later checks are the narrowed ones.
    outlook::keepPrivate(path, true);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw outlook::Error(
            QStringLiteral("cannot read the profile \"%1\": %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A file that is not valid JSON, or whose top level is an array or scalar, is refused; for the
    // latter parseError is NoError, so the message ends in Qt's text for no error.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw outlook::Error(QStringLiteral("the profile \"%1\" is damaged: %2")
                                 .arg(path, parseError.errorString()));
    Profile profile(folder);
    const QJsonValue storesValue = doc.object().value(QStringLiteral("stores"));
    // A missing or non-array "stores" is an error, while an empty array loads as a profile with
    // zero stores.
    if (!storesValue.isArray())
        throw outlook::Error(QStringLiteral("the profile \"%1\" lists no stores").arg(path));
    for (const QJsonValue& v : storesValue.toArray()) {
        // A list entry that is not an object reads as an empty object and is then refused below
        // for having no name.
        const QJsonObject o = v.toObject();
        ProfileStore s;
        s.name = o.value(QStringLiteral("name")).toString();
        // toInt(1) gives 1 when "kind" is missing or not a number, matching the ProfileStore
        // default.
        s.kind = o.value(QStringLiteral("kind")).toInt(1);
        s.file = o.value(QStringLiteral("file")).toString();
        const QJsonValue carddav = o.value(QStringLiteral("carddav"));
        if (carddav.isObject()) {
            const QJsonObject c = carddav.toObject();
            CardDavAccount a;
            a.url = c.value(QStringLiteral("url")).toString();
            a.user = c.value(QStringLiteral("user")).toString();
            a.passwordCommand = c.value(QStringLiteral("passwordCommand")).toString();
            a.caFile = c.value(QStringLiteral("caFile")).toString();
            // Only the exact texts "etag" and "keyring" turn these flags on; any other value or a
            // missing key leaves them false, which is also what save() writes by leaving the key
            // out.
            a.etagOnly = c.value(QStringLiteral("changes")).toString() == QLatin1String("etag");
            a.keyring = c.value(QStringLiteral("password")).toString() == QLatin1String("keyring");
            // A CardDAV object without a URL is refused before the name and file check, so that
            // error is the one reported for such an entry.
            if (a.url.isEmpty())
                throw outlook::Error(
                    QStringLiteral("the profile \"%1\" has a CardDAV store without a URL").arg(path));
            s.carddav = a;
        }
        if (s.name.isEmpty() || s.file.isEmpty())
            throw outlook::Error(
                QStringLiteral("the profile \"%1\" has a store without a name or file").arg(path));
        profile.stores.push_back(s);
    }
    return profile;
}

void Profile::createFolder(const QString& folder) {
    // An existing folder is left as it is, permissions included.
    if (QFileInfo(folder).isDir())
        return;
    // mkpath also makes any missing parent folders; only the last folder is set to owner-only
    // below, the parents keep the default permissions.
    if (!QDir().mkpath(folder))
        throw outlook::Error(QStringLiteral("cannot create the profile folder \"%1\"").arg(folder));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void Profile::save() const {
    // The folder must exist before QSaveFile can place its temporary file in it.
    createFolder(folder_);
    QJsonArray list;
    for (const ProfileStore& s : stores) {
        QJsonObject o{{QStringLiteral("name"), s.name},
                      {QStringLiteral("kind"), s.kind},
                      {QStringLiteral("file"), s.file}};
        // Optional CardDAV fields are written only when set, so a file written here reads back
        // through load() into the same values.
        if (s.carddav) {
            QJsonObject c{{QStringLiteral("url"), s.carddav->url}};
            if (!s.carddav->user.isEmpty())
                c.insert(QStringLiteral("user"), s.carddav->user);
            if (!s.carddav->passwordCommand.isEmpty())
                c.insert(QStringLiteral("passwordCommand"), s.carddav->passwordCommand);
            if (!s.carddav->caFile.isEmpty())
                c.insert(QStringLiteral("caFile"), s.carddav->caFile);
            if (s.carddav->etagOnly)
                c.insert(QStringLiteral("changes"), QStringLiteral("etag"));
            if (s.carddav->keyring)
                c.insert(QStringLiteral("password"), QStringLiteral("keyring"));
            o.insert(QStringLiteral("carddav"), c);
        }
        list.append(o);
    }
    const QJsonObject root{{QStringLiteral("format"), 1}, {QStringLiteral("stores"), list}};
    const QString path = folder_ + QLatin1Char('/') + fileName();
    // Decided before the save file is opened, because only a newly made profile is narrowed to
    // owner read and write.
    const bool isNew = !QFile::exists(path);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it over the profile only at commit(); when
    // any step fails the temporary file is discarded and the old profile stays whole.
    if (!file.open(QIODevice::WriteOnly) ||
        // A new profile is the user's alone (requirePrivate); a replaced one keeps its mode.
        (isNew && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
        throw outlook::Error(
            QStringLiteral("cannot write the profile \"%1\": %2").arg(path, file.errorString()));
}

// An absolute file name is used as it is; a relative one is joined to the profile folder and
// normalised, so "../x.sqlite" in "/p/Default" gives "/p/x.sqlite".
QString Profile::storePath(const ProfileStore& store) const {
    if (QDir::isAbsolutePath(store.file))
        return store.file;
    return QDir::cleanPath(folder_ + QLatin1Char('/') + store.file);
}

} // namespace corre
