#include "outlook/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace outlook {

QString userAppDataFolder() {
    QString root = qEnvironmentVariable("XDG_DATA_HOME");
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        root = QDir::homePath() + QStringLiteral("/.local/share");
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString userTemporaryFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime);
    return QDir::cleanPath(QDir::tempPath());
}

QString commonProgramFilesFolder() {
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

} // namespace outlook
