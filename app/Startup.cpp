#include "app/Startup.h"

#include "app/ShellActions.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "outlook/Paths.h"

namespace twsp {

TStartupPaths TStartupPaths::forCurrentUser() {
    TStartupPaths paths;
    paths.commonRoot = outlook::commonProgramFilesFolder();
    paths.userRoot = outlook::userAppDataFolder();
    paths.dataFolder = DataFolderPath(paths.userRoot, QString::fromLatin1(AppNameText));
    return paths;
}

QString DataFolderPath(const QString& userRoot, const QString& appName) {
    return userRoot + QStringLiteral("/Corvane/") + appName;
}

QString ExecutableFileName(const QString& executablePath) {
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, executablePath.lastIndexOf(separator));
    return executablePath.mid(cut + 1);
}

TOpenedSession OpenMessagingSession(const TStartupPaths& paths) {
    outlook::Loader::SetDllLocation64Bit(
        outlook::chooseLibraryFile(paths.commonRoot, paths.userRoot));
    TOpenedSession opened;
    opened.session = outlook::Loader::new_RDOSession(paths.profileFolder);
    opened.session->logon();
    opened.officeVersion = opened.session->outlookVersion();
    return opened;
}

TSessionFailureOutcome HandleSessionFailure(const QString& executablePath, TShellActions& shell) {
    if (ExecutableFileName(executablePath) == QLatin1String(HandOverExecutable)) {
        // A bare name: the other build sits beside this one in the working folder.
        shell.openFile(QString::fromLatin1(OtherBitnessExecutable));
        return TSessionFailureOutcome::HandedOver;
    }
    shell.showMessage(QString::fromLatin1(OutlookNotAvailableMessage));
    return TSessionFailureOutcome::Reported;
}

} // namespace twsp
