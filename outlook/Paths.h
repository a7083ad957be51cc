#pragma once
// Where the platform keeps things: the two roots under which the messaging library
// is looked for, and the per-user application-data folder.

#include <QString>

namespace outlook {

// The per-user application-data folder, without a trailing separator:
// $XDG_DATA_HOME, else ~/.local/share (on Windows: CSIDL_APPDATA).
QString userAppDataFolder();

// The per-user folders for settings and for state (such as logs), without a trailing
// separator: $XDG_CONFIG_HOME, else ~/.config, and $XDG_STATE_HOME, else
// ~/.local/state (on Windows both are CSIDL_APPDATA).
QString userConfigFolder();
QString userStateFolder();

// Where the user's own short-lived files go, a folder other users cannot write to:
// $XDG_RUNTIME_DIR when it is set and exists, else the temporary folder (on Windows:
// the user's temporary folder, which is the user's own).
QString userTemporaryFolder();

// The common program files folder, without a trailing separator: on Linux the
// install's library folder, found beside the executable's folder as "../lib"
// (on Windows: the "CommonFilesDir" registry value).
QString commonProgramFilesFolder();

// The messaging library's file name on this platform: "corre64.so" ("corre64.dll").
QString libraryFileName();

// The messaging library to load: "<common>/Corvane/<file>" when that file exists,
// else "<user>/Corvane/<file>" without checking.
QString chooseLibraryFile(const QString& commonRoot, const QString& userRoot);

// Contacts are personal data: makes an existing file of the user's readable and
// writable by the user alone (0600), and a folder theirs alone (0700). A link, or a file
// of another user, is left as it is. With `leaveOthersWriting`, a permission to write
// that others have is left in place (a check that refuses such a file must still see
// it); only their reading is taken away. Nothing happens on platforms without modes.
void keepPrivate(const QString& path, bool leaveOthersWriting = false);

} // namespace outlook
