/*
 * Builds the error-report mail, hands it to xdg-email without waiting, and finds the operating
 * system's name for the report. BuildErrorReport fills the message from the main window's facts.
 * TXdgEmailClient::compose turns the message into xdg-email arguments, starts the process, and
 * reports a failed start or a failed exit through reportFailure to `failed`. OperatingSystemName
 * prefers os-release's PRETTY_NAME and falls back to Qt's product name.
 */
#include "diagnostics/ErrorReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

namespace diagnostics {

TMailMessage BuildErrorReport(const TErrorReportFacts& facts) {
    TMailMessage message;
    message.recipient = QString::fromLatin1(SupportAddress);
    // For appName "App" and versionText "2.1", the subject is "App 2.1 support request".
    message.subject = facts.appName + u' ' + facts.versionText + QStringLiteral(" support request");
    message.body = QStringLiteral("Please describe your problem here.\r\n\r\nWindows version: ") +
                   facts.systemName + QStringLiteral("\r\nOffice version: ") + facts.officeVersion;
    // The log file is attached before the settings file. A name that is empty, or whose file is
    // missing right now, is skipped.
    for (const QString& file : {facts.logFileName, facts.settingsFileName}) {
        if (!file.isEmpty() && QFile::exists(file))
            message.attachments << file;
    }
    return message;
}

QStringList TXdgEmailClient::arguments(const TMailMessage& message) {
    // The options come first, then one "--attach" per file, and the recipient last as the
    // positional argument.
    QStringList arguments{QStringLiteral("--subject"), message.subject, QStringLiteral("--body"),
                          message.body};
    for (const QString& file : message.attachments)
        arguments << QStringLiteral("--attach") << file;
    arguments << message.recipient;
    return arguments;
}

namespace {

// Raises the failure, so that the error log records it, and tells `failed` of it; like
// the failure of any command, it goes no further.
void reportFailure(const std::function<void(const TMailError&)>& failed, const std::string& what) {
    try {
        throw TMailError(what);
    } catch (const TMailError& error) {
        if (failed)
            failed(error);
    }
}

} // namespace

void TXdgEmailClient::compose(const TMailMessage& message) {
    // Owned by the application until it ends; a run that outlives the program is
    // ended with it.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("xdg-email"));
    process->setArguments(arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A copy is taken so that both handlers keep the callback as it was at start, even if the
    // member changes later.
    const std::function<void(const TMailError&)> told = failed;
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, told](QProcess::ProcessError error) {
                         // Only a failed start is handled here. When start fails, finished is not
                         // emitted, so this handler also deletes the process.
                         if (error != QProcess::FailedToStart)
                             return;
                         reportFailure(told, "no mail client: xdg-email could not be started (" +
                                                 process->errorString().toStdString() + ")");
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, told](int exitCode, QProcess::ExitStatus status) {
                         // A crash or a nonzero exit code counts as a failure, e.g. exit code 3
                         // gives "...ended with exit code 3". The process is deleted in every
                         // case.
                         if (status != QProcess::NormalExit || exitCode != 0)
                             reportFailure(told, "the mail client could not take the message: "
                                                 "xdg-email ended with exit code " +
                                                     std::to_string(exitCode));
                         process->deleteLater();
                     });
    // Not waited for: the window goes on while the mail client takes the message.
    process->start();
}

QString PrettyNameFromOsRelease(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString key = QStringLiteral("PRETTY_NAME=");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(key))
            continue;
        QString value = line.mid(key.size());
        // A value may be quoted, with "\" before a quote, "\", "$" or "`" in it.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QString plain;
        for (qsizetype at = 0; at < value.size(); ++at) {
            // A backslash is dropped and the character after it is kept as is. A lone backslash at
            // the end stays.
            if (value[at] == u'\\' && at + 1 < value.size())
                ++at;
            plain += value[at];
        }
        return plain;
    }
    return {};
}

QString OperatingSystemName() {
#ifdef Q_OS_LINUX
    // /etc/os-release is tried first, then /usr/lib/os-release. If both give nothing, or the
    // system is not Linux, QSysInfo supplies the name.
    QString name = PrettyNameFromOsRelease(QStringLiteral("/etc/os-release"));
    if (name.isEmpty())
        name = PrettyNameFromOsRelease(QStringLiteral("/usr/lib/os-release"));
    if (!name.isEmpty())
        return name;
#endif
    return QSysInfo::prettyProductName();
}

} // namespace diagnostics
