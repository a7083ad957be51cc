#include "app/CorUtils.h"

#include "app/FileVersion.h"
#include "app/settings/XmlStorage.h"
#include "diagnostics/CorDebug.h"
#include "outlook/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace twsp {

bool MoveFormerDataFile(const QString& from, const QString& to, const QString& name) {
    const QString source = from + QLatin1Char('/') + name;
    const QString target = to + QLatin1Char('/') + name;
    const QFileInfo found(source);
    if (!found.exists() || found.isSymLink() || !found.isFile() || QFileInfo::exists(target) ||
        QFileInfo(target).isSymLink())
        return true;
    // Made the user's alone before it moves, so that no copy is ever readable by others
    // (a move to another file system copies).
    outlook::keepPrivate(source);
    if (!QFile::rename(source, target))
        return false;
    outlook::keepPrivate(target);
    return true;
}

void SetDataFileNames(const TDataFileFolders& folders, diagnostics::TLogFile& logFile,
                      settings::TXmlStorage& settingsStore) {
    for (const QString& folder : {folders.config, folders.state}) {
        QDir().mkpath(folder);
        outlook::keepPrivate(folder);
    }
    if (!folders.former.isEmpty()) {
        if (folders.former != folders.config) {
            MoveFormerDataFile(folders.former, folders.config, QStringLiteral("config.xml"));
            MoveFormerDataFile(folders.former, folders.config, QStringLiteral("config.xml.bad"));
        }
        if (folders.former != folders.state)
            MoveFormerDataFile(folders.former, folders.state, QStringLiteral("error.log"));
        // The former folder goes when nothing else is left in it.
        if (folders.former != folders.config && folders.former != folders.state)
            QDir().rmdir(folders.former);
    }
    // Files of an older version are made the user's alone; new ones are written so.
    outlook::keepPrivate(folders.state + QStringLiteral("/error.log"));
    outlook::keepPrivate(folders.config + QStringLiteral("/config.xml"));
    logFile.setFileName(folders.state + QStringLiteral("/error.log"));
    logFile.setAutoSave(true);
    settingsStore.setFileName(folders.config + QStringLiteral("/config.xml"));
}

QString VersionTextOf(const QString& executableFile) {
    const auto version = ReadFileVersion(executableFile);
    if (!version)
        return {};
    // The build number is not shown.
    return QStringLiteral("%1.%2.%3").arg((*version)[0]).arg((*version)[1]).arg((*version)[2]);
}

QString GetVersionText() {
    return VersionTextOf(RunningExecutableFile());
}

} // namespace twsp
