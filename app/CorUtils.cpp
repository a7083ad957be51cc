#include "app/CorUtils.h"

#include "app/FileVersion.h"
#include "app/settings/XmlStorage.h"
#include "diagnostics/CorDebug.h"
#include "outlook/Paths.h"

#include <QDir>

namespace twsp {

void SetDataFileNames(const QString& dataFolder, diagnostics::TLogFile& logFile,
                      settings::TXmlStorage& settingsStore) {
    QDir().mkpath(dataFolder);
    // Files of an older version are made the user's alone; new ones are written so.
    outlook::keepPrivate(dataFolder);
    for (const char* name : {"/error.log", "/config.xml"})
        outlook::keepPrivate(dataFolder + QLatin1String(name));
    logFile.setFileName(dataFolder + QStringLiteral("/error.log"));
    logFile.setAutoSave(true);
    settingsStore.setFileName(dataFolder + QStringLiteral("/config.xml"));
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
