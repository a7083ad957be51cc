#pragma once
// Path and version helpers of the application.

#include <QString>

namespace diagnostics {
class TLogFile;
}
namespace settings {
class TXmlStorage;
}

namespace twsp {

// Creates `dataFolder` with every missing parent (a failure is not reported), names
// the error log "<dataFolder>/error.log" with auto-save on, and names the settings
// file "<dataFolder>/config.xml", which reads it.
void SetDataFileNames(const QString& dataFolder, diagnostics::TLogFile& logFile,
                      settings::TXmlStorage& settingsStore);

// "major.minor.release" of the version stored in the running executable's file, read
// at each call; empty when the file has none.
QString GetVersionText();
// The same for any executable file.
QString VersionTextOf(const QString& executableFile);

} // namespace twsp
