/*
 * Works out where the program's files are, opens the messaging session, decides what a failed
 * session leads to, and answers the help and version options before any window exists.
 * forCurrentUser builds every folder from the outlook folder helpers through DataFolderPath.
 * OpenMessagingSession hands the chosen library file to the loader before it creates and logs on
 * the session. HandleSessionFailure picks its branch with ExecutableFileName, and starts the
 * program found by OtherBitnessExecutablePath.
 */
#include "app/Startup.h"

#include "shell/ShellActions.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "outlook/Paths.h"

#include <QDir>

namespace twsp {

TStartupPaths TStartupPaths::forCurrentUser() {
    // profileFolder stays empty here, which means the user's default profile.
    TStartupPaths paths;
    paths.commonRoot = outlook::commonProgramFilesFolder();
    paths.userRoot = outlook::userAppDataFolder();
    const QString app = QString::fromLatin1(AppNameText);
    paths.configFolder = DataFolderPath(outlook::userConfigFolder(), app);
    paths.stateFolder = DataFolderPath(outlook::userStateFolder(), app);
    paths.dataFolder = DataFolderPath(paths.userRoot, app);
    return paths;
}

QString DataFolderPath(const QString& userRoot, const QString& appName) {
    return userRoot + QStringLiteral("/Corvane/") + appName;
}

QString ExecutableFileName(const QString& executablePath) {
    // Starting at -1 makes a path with no separator come back whole, since mid(0) is the full
    // string. For "C:\Apps\Twsp.exe" the last '\' is at 7, so the result is "Twsp.exe"; for
    // "C:Twsp.exe" the ':' at 1 wins.
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, executablePath.lastIndexOf(separator));
    return executablePath.mid(cut + 1);
}

QString OtherBitnessExecutablePath(const QString& executablePath) {
    // The folder keeps its trailing separator: "/opt/t/Twsp.exe" gives "/opt/t/", so the result is
    // "/opt/t/Twsp-bit.exe".
    const QString folder =
        executablePath.left(executablePath.size() - ExecutableFileName(executablePath).size());
    const QString other = QString::fromLatin1(OtherBitnessExecutable);
    // Started by a bare name, the program sits in the working folder.
    return folder.isEmpty() ? QDir::current().absoluteFilePath(other) : folder + other;
}

TOpenedSession OpenMessagingSession(const TStartupPaths& paths) {
    outlook::Loader::SetDllLocation64Bit(
        outlook::chooseLibraryFile(paths.commonRoot, paths.userRoot));
    TOpenedSession opened;
    opened.session = outlook::Loader::new_RDOSession(paths.profileFolder);
    // A throw from logon reaches the caller unchanged; the version is read only after logon
    // succeeds.
    opened.session->logon();
    opened.officeVersion = opened.session->outlookVersion();
    return opened;
}

TSessionFailureOutcome HandleSessionFailure(const QString& executablePath, TShellActions& shell) {
    // The comparison is exact and case-sensitive, so "twsp.exe" shows the message instead.
    if (ExecutableFileName(executablePath) == QLatin1String(HandOverExecutable)) {
        // The other build is started without arguments.
        shell.startProgram(OtherBitnessExecutablePath(executablePath), {});
        return TSessionFailureOutcome::HandedOver;
    }
    shell.showMessage(QString::fromLatin1(OutlookNotAvailableMessage));
    return TSessionFailureOutcome::Reported;
}

std::optional<TCommandLineAnswer> AnswerCommandLine(const QStringList& arguments,
                                                    const QString& versionText) {
    const QString usage = QStringLiteral(
        "Usage: twinsweep [OPTION]\n"
        "\n"
        "Finds and removes duplicate contacts in the folders of your message stores. Tick\n"
        "the contact folders to search in \"Search in Folders\", choose the fields that\n"
        "must be equal on \"Search Settings\", click \"Search\", review the groups of\n"
        "duplicates and click \"Remove\". The stores are those of your default profile\n"
        "($XDG_DATA_HOME/Corvane/Profiles/Default); manage them with twsp-store.\n"
        "\n"
        "Options:\n"
        "  -h, --help       show this text and end\n"
        "  -V, --version    show the version and end\n"
        "\n"
        "Qt's own options (such as -platform NAME) are also accepted.\n"
        "\n"
        "Files:\n"
        "  $XDG_DATA_HOME/Corvane/Twinsweep/config.xml   the window's settings\n"
        "  $XDG_DATA_HOME/Corvane/Twinsweep/error.log    the error log\n"
        "\n"
        "See also: twsp-store(1).\n");
    // Only the first recognised option counts, so "-V -h" prints the version. Anything after "--"
    // is ignored, and options such as -platform fall through.
    for (const QString& a : arguments) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return TCommandLineAnswer{0, usage};
        if (a == QLatin1String("--version") || a == QLatin1String("-V"))
            return TCommandLineAnswer{
                0,
                QStringLiteral("twinsweep %1\n")
                    .arg(versionText.isEmpty() ? QStringLiteral("(unknown version)")
                                               : versionText)};
    }
    // No answer means the window is to start.
    return std::nullopt;
}

} // namespace twsp
