#pragma once
// Loads the messaging library from a file and creates sessions from it. The
// location and the loaded state are guarded by a lock of the loader's own.

#include "outlook/Outlook.h"

#include <QString>
#include <memory>

namespace outlook {

class Loader {
public:
    // Names the library file to load on first use.
    static void SetDllLocation64Bit(const QString& path);
    static QString dllLocation();
    // Loads the library when needed and creates a session on the default profile
    // (or on `profileFolder`). Throws outlook::Error when the file cannot be loaded.
    static std::unique_ptr<Session> new_RDOSession(const QString& profileFolder = {});
};

} // namespace outlook
