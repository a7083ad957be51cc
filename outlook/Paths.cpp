/*
 * Finds per-user folders from XDG variables, with defaults under the home folder, and finds the
 * install's library root beside the executable. It builds the messaging library's path under one
 * of two roots. keepPrivate tightens the permissions of an existing file or folder on Unix. It
 * uses lstat checks that skip links and files of other users.
 */
#include "outlook/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace outlook {

namespace {

// The folder an XDG variable names when it holds an absolute path, else the default
// under the home folder.
QString xdgFolder(const char* variable, const QString& underHome) {
    QString root = qEnvironmentVariable(variable);
    // A relative value is ignored, as the XDG rules require; for example XDG_DATA_HOME=data gives
    // $HOME/.local/share.
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        root = QDir::homePath() + underHome;
    // Trailing slashes go but a lone root stays: "/srv//" becomes "/srv", while "/" stays "/".
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace

QString userAppDataFolder() {
    return xdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString userConfigFolder() {
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString userStateFolder() {
    return xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
}

QString userTemporaryFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder must be absolute and exist as a folder; otherwise Qt's temporary path is
    // used.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime);
    return QDir::cleanPath(QDir::tempPath());
}

QString commonProgramFilesFolder() {
    // For example an executable in /opt/app/bin gives /opt/app/lib, with cleanPath folding the
    // "..".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"));
}

QString libraryFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("corre64.dll");
#else
    return QStringLiteral("corre64.so");
#endif
}

QString chooseLibraryFile(const QString& commonRoot, const QString& userRoot) {
    const QString tail = QStringLiteral("/Corvane/") + libraryFileName();
    const QString common = commonRoot + tail;
    if (!commonRoot.isEmpty() && QFileInfo::exists(common))
        return common;
    return userRoot + tail;
}

void keepPrivate(const QString& path, bool leaveOthersWriting) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // lstat rather than stat sees a link as itself, so it is skipped; a missing path or a file of
    // another user is also left alone.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode) ||
        info.st_uid != ::geteuid())
        return;
    // Folders get 0700 and files 0600.
    mode_t wanted = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // With the flag, a file at 0666 becomes 0622; without it, 0600.
    if (leaveOthersWriting)
        wanted |= info.st_mode & (S_IWGRP | S_IWOTH);
    // The 07777 mask includes the setuid, setgid and sticky bits, so any of them being set also
    // triggers the change, which clears them.
    if ((info.st_mode & 07777) != wanted)
        // Not through a link that may have taken the file's place since.
        ::fchmodat(AT_FDCWD, name.constData(), wanted, AT_SYMLINK_NOFOLLOW);
#else
    Q_UNUSED(path);
    Q_UNUSED(leaveOthersWriting);
#endif
}

} // namespace outlook
