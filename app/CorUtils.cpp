#include "app/CorUtils.h"

#include "app/settings/XmlStorage.h"
#include "diagnostics/CorDebug.h"

#include <QDir>

namespace twsp {

void SetDataFileNames(const QString& dataFolder, diagnostics::TLogFile& logFile,
                      settings::TXmlStorage& settingsStore) {
    QDir().mkpath(dataFolder);
    logFile.setFileName(dataFolder + QStringLiteral("/error.log"));
    logFile.setAutoSave(true);
    settingsStore.setFileName(dataFolder + QStringLiteral("/config.xml"));
}

QString GetVersionText() {
    return QStringLiteral(TWSP_VERSION_TEXT);
}

} // namespace twsp
