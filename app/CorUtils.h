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

// Where the two data files live, and where older versions kept them.
struct TDataFileFolders {
    QString config; // "config.xml"
    QString state;  // "error.log"
    QString former; // both, before; may be empty
};

// Creates the folders with every missing parent (a failure is not reported), moves
// the files that `former` holds and the new folders lack there (with "config.xml.bad"),
// names the error log "<state>/error.log" with auto-save on, and names the settings
// file "<config>/config.xml", which reads it. The folders and files are the user's
// alone.
void SetDataFileNames(const TDataFileFolders& folders, diagnostics::TLogFile& logFile,
                      settings::TXmlStorage& settingsStore);

// Moves `name` from the folder `from` into the folder `to` unless `to` has it already;
// false when it was there to move and could not be moved.
bool MoveFormerDataFile(const QString& from, const QString& to, const QString& name);

// "major.minor.release" of the version stored in the running executable's file, read
// at each call; empty when the file has none.
QString GetVersionText();
// The same for any executable file.
QString VersionTextOf(const QString& executableFile);

} // namespace twsp
