#pragma once
// Start-up of the application: where its files are, opening the messaging session,
// and what happens when the session cannot be opened.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace outlook {
class Session;
}

namespace twsp {

class TShellActions;

inline constexpr const char* AppNameText = "Twinsweep";
// The executable that hands over to its other-bitness build, and that build.
inline constexpr const char* HandOverExecutable = "Twsp.exe";
inline constexpr const char* OtherBitnessExecutable = "Twsp-bit.exe";
inline constexpr const char* OutlookNotAvailableMessage =
    "Microsoft Office Outlook is not available.";

// The folders start-up works with. Tests pass their own so that they never touch
// the real home folder.
struct TStartupPaths {
    // The common program files folder: the messaging library is looked for in
    // "<commonRoot>/Corvane" first.
    QString commonRoot;
    // The per-user application-data folder: the library's second place, and the
    // parent of the data folder.
    QString userRoot;
    // Where "config.xml" lives ("<config home>/Corvane/Twinsweep") and where "error.log"
    // lives ("<state home>/Corvane/Twinsweep"); each is `dataFolder` when empty.
    QString configFolder;
    QString stateFolder;
    // Where versions before these two kept both files: "<userRoot>/Corvane/Twinsweep".
    // Files found there are moved to the two folders at start-up.
    QString dataFolder;
    // The messaging profile to log on to; empty for the user's default profile.
    QString profileFolder;

    // The folders of the user running the program.
    static TStartupPaths forCurrentUser();
};

struct TStartupOptions {
    TStartupPaths paths;
    // The program's own path (argument zero); its file name decides the hand-over.
    QString executablePath;
};

// "<userRoot>/Corvane/<appName>".
QString DataFolderPath(const QString& userRoot, const QString& appName);

// The file-name part of a path: everything after the last "/", "\" or ":".
QString ExecutableFileName(const QString& executablePath);

struct TOpenedSession {
    std::unique_ptr<outlook::Session> session;
    QString officeVersion;
};

// Chooses the library file, gives it to the loader, creates a session and logs it
// on. Throws (outlook::Error or anything the library raises) when any step fails.
TOpenedSession OpenMessagingSession(const TStartupPaths& paths);

enum class TSessionFailureOutcome {
    HandedOver, // the other-bitness executable was started
    Reported    // the user was told that Outlook is not available
};

// The other-bitness executable beside this one: the folder of `executablePath`
// followed by "Twsp-bit.exe" (the working folder for a bare name).
QString OtherBitnessExecutablePath(const QString& executablePath);

// What start-up does when the session cannot be opened: an executable named exactly
// "Twsp.exe" starts "Twsp-bit.exe" beside it as a program; any other name shows the
// message. Either way the application then ends.
TSessionFailureOutcome HandleSessionFailure(const QString& executablePath, TShellActions& shell);

// What the program prints instead of starting its window: the text for --help (-h)
// or --version (-V) among `arguments` (without argument zero). Nothing: start the
// window. Decided before any window or display is needed, so that it works without one.
struct TCommandLineAnswer {
    int exitCode = 0;
    QString text; // for standard output
};
std::optional<TCommandLineAnswer> AnswerCommandLine(const QStringList& arguments,
                                                    const QString& versionText);

} // namespace twsp
