#include "app/Startup.h"

#include "app/ShellActions.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "outlook/Paths.h"

#include <QDir>

namespace twsp {

TStartupPaths TStartupPaths::forCurrentUser() {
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
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, executablePath.lastIndexOf(separator));
    return executablePath.mid(cut + 1);
}

QString OtherBitnessExecutablePath(const QString& executablePath) {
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
    opened.session->logon();
    opened.officeVersion = opened.session->outlookVersion();
    return opened;
}

TSessionFailureOutcome HandleSessionFailure(const QString& executablePath, TShellActions& shell) {
    if (ExecutableFileName(executablePath) == QLatin1String(HandOverExecutable)) {
        shell.startProgram(OtherBitnessExecutablePath(executablePath), {});
        return TSessionFailureOutcome::HandedOver;
    }
    shell.showMessage(QString::fromLatin1(OutlookNotAvailableMessage));
    return TSessionFailureOutcome::Reported;
}

} // namespace twsp
