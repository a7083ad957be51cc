// The loadable messaging library: its one exported entry point creates a session
// with the library's windows installed.
#include "corre/Session.h"
#include "corre/ui/PasswordDialog.h"
#include "corre/ui/WidgetsUserInterface.h"
#include "outlook/LibraryEntry.h"

#include <cstring>
#include <exception>

namespace {
void copyError(const char* text, char* error, int errorSize) {
    if (!error || errorSize <= 0)
        return;
    std::strncpy(error, text, size_t(errorSize) - 1);
    error[errorSize - 1] = '\0';
}
} // namespace

extern "C" __attribute__((visibility("default"))) outlook::Session*
corre_new_session(const char* profileFolder, char* error, int errorSize) {
    try {
        corre::SessionOptions options;
        if (profileFolder)
            options.profileFolder = QString::fromUtf8(profileFolder);
        options.userInterface = std::make_shared<corre::WidgetsUserInterface>();
        // A CardDAV store that records no way to its password asks for it.
        options.passwordPrompt = corre::windowPasswordPrompt(
            options.profileFolder.isEmpty() ? corre::defaultProfileFolder()
                                            : options.profileFolder);
        return corre::createSession(options).release();
    } catch (const std::exception& e) {
        copyError(e.what(), error, errorSize);
    } catch (...) {
        copyError("unknown failure", error, errorSize);
    }
    return nullptr;
}

// The entry point must match the type the loader expects.
[[maybe_unused]] static const CorreNewSessionFunction kEntryPointCheck = &corre_new_session;
