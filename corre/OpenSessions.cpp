#include "corre/OpenSessions.h"

#include "outlook/Outlook.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstring>
#include <optional>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corre {

#ifdef Q_OS_LINUX

namespace {

// Long enough for another program's full check of a large store.
constexpr int kGateWaitMs = 120000;
constexpr off_t kGateByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kUseByte = 2;
// Long enough for another program's load of a large address book.
constexpr int kUseWaitMs = 120000;

// Open-file-description locks: tied to this open file, not to the process, so that two
// sessions of one program are two holders, and closing one file does not give back the
// other's locks. Changing a held lock's type is one step: a failed change keeps the old.
bool setLock(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool takeGate(int fd) {
    const QDeadlineTimer deadline(kGateWaitMs);
    while (!setLock(fd, kGateByte, F_WRLCK, false)) {
        if ((errno != EAGAIN && errno != EACCES) || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The count the file holds, or nothing when it holds none (a new or foreign file).
std::optional<qint64> readCount(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 count = QByteArray(buffer, int(n)).trimmed().toLongLong(&ok);
    if (!ok || count < 0)
        return std::nullopt;
    return count;
}

bool writeCount(int fd, qint64 count, bool durable) {
    const QByteArray text = QByteArray::number(count) + '\n';
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
        return false;
    if (::ftruncate(fd, text.size()) != 0)
        return false;
    return !durable || ::fdatasync(fd) == 0;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The side file, opened without following a link and only when it is a regular file:
// a link planted there would have the count written over the file it points to, and
// a FIFO or a device would block or misbehave. -1 with errno set when it cannot be
// opened; `refused` is set when something other than a regular file is there.
int openSideFile(const QString& path, bool& refused) {
    refused = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Looked at before opening, so that a FIFO or a device is never opened at all.
    if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        refused = true;
        return -1;
    }
    const int fd = ::open(name.constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        refused = errno == ELOOP; // a link put there in the meantime
        return -1;
    }
    // What was opened, which may have been put there after the look above.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refused = true;
        return -1;
    }
    return fd;
}

} // namespace

OpenSessions::OpenSessions(const QString& storePath, const std::function<void(Check)>& check) {
    // Programs that reach the file through different links share one record.
    const QString canonical = QFileInfo(storePath).canonicalFilePath();
    path_ = sideFile(canonical.isEmpty() ? storePath : canonical);
    bool refused = false;
    const int fd = openSideFile(path_, refused);
    if (refused)
        throw outlook::Error(
            QStringLiteral("cannot open the store file \"%1\": \"%2\" is a link or not a "
                           "regular file")
                .arg(storePath, path_));
    if (fd < 0) {
        // Without a record every opening checks, as far as that is affordable.
        checked_ = Check::Quick;
        check(checked_);
        return;
    }
    if (!takeGate(fd)) {
        const QString why = systemError();
        ::close(fd);
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is being opened or checked by another program "
                           "(%2)")
                .arg(storePath, why));
    }
    // From here until the gate is given back no session joins or leaves.
    const bool alone = setLock(fd, kPresenceByte, F_WRLCK, false);
    const std::optional<qint64> count = readCount(fd);
    checked_ = alone && count != 0 ? Check::Full : Check::Header;
    try {
        check(checked_);
        // Alone, the exclusive presence becomes shared in one step; with others, only
        // shared presence is held by anyone outside the gate.
        if (!setLock(fd, kPresenceByte, F_RDLCK, false))
            throw outlook::Error(QStringLiteral("cannot record the opening of \"%1\": %2")
                                     .arg(storePath, systemError()));
        // With others present but no count, the count is unknown: start above one so
        // that it cannot reach zero before this session and an unknown one have left.
        const qint64 joined = alone ? 1 : (count ? *count : 1) + 1;
        if (!writeCount(fd, joined, true))
            throw outlook::Error(QStringLiteral("cannot record the opening of \"%1\": %2")
                                     .arg(storePath, systemError()));
    } catch (...) {
        ::close(fd); // gives back both locks; the count is as it was
        throw;
    }
    setLock(fd, kGateByte, F_UNLCK, false);
    fd_ = fd;
}

OpenSessions::~OpenSessions() {
    if (fd_ < 0)
        return;
    if (takeGate(fd_)) {
        const bool alone = setLock(fd_, kPresenceByte, F_WRLCK, false);
        const std::optional<qint64> count = readCount(fd_);
        // Above zero when a session that joined never left (alone), or when others are
        // still open. A count that makes no sense is left at one: the next start checks.
        qint64 left = count && *count >= 1 ? *count - 1 : 1;
        if (!alone && left == 0)
            left = 1;
        // A count lost to a crash of the system errs towards a check: no flush needed.
        writeCount(fd_, left, false);
    }
    // If the gate stays held by another program, the count stays as it is, too high:
    // the next start checks.
    ::close(fd_);
}

void OpenSessions::lockUse() {
    if (fd_ < 0)
        return;
    const QString store = path_.chopped(sideFile(QString()).size());
    const QDeadlineTimer deadline(kUseWaitMs);
    while (!setLock(fd_, kUseByte, F_WRLCK, false)) {
        if (errno != EAGAIN && errno != EACCES)
            throw outlook::Error(QStringLiteral("cannot lock the store file \"%1\": %2")
                                     .arg(store, systemError()));
        if (deadline.hasExpired())
            throw outlook::Error(
                QStringLiteral("the store file \"%1\" is being loaded or changed by another "
                               "program")
                    .arg(store));
        QThread::msleep(5);
    }
}

void OpenSessions::unlockUse() {
    if (fd_ >= 0)
        setLock(fd_, kUseByte, F_UNLCK, false);
}

#else

// Without open-file-description locks no record is kept: every opening checks.
OpenSessions::OpenSessions(const QString& storePath, const std::function<void(Check)>& check)
    : path_(sideFile(storePath)) {
    checked_ = Check::Quick;
    check(checked_);
}

OpenSessions::~OpenSessions() = default;

void OpenSessions::lockUse() {}
void OpenSessions::unlockUse() {}

#endif

} // namespace corre
