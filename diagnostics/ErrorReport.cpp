#include "diagnostics/ErrorReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <memory>

namespace diagnostics {

TMailMessage BuildErrorReport(const TErrorReportFacts& facts) {
    TMailMessage message;
    message.recipient = QString::fromLatin1(SupportAddress);
    message.subject = facts.appName + u' ' + facts.versionText + QStringLiteral(" support request");
    message.body = QStringLiteral("Please describe your problem here.\r\n\r\nWindows version: ") +
                   facts.systemName + QStringLiteral("\r\nOffice version: ") + facts.officeVersion;
    for (const QString& file : {facts.logFileName, facts.settingsFileName}) {
        if (!file.isEmpty() && QFile::exists(file))
            message.attachments << file;
    }
    return message;
}

QStringList TXdgEmailClient::arguments(const TMailMessage& message) {
    QStringList arguments{QStringLiteral("--subject"), message.subject, QStringLiteral("--body"),
                          message.body};
    for (const QString& file : message.attachments)
        arguments << QStringLiteral("--attach") << file;
    arguments << message.recipient;
    return arguments;
}

void TXdgEmailClient::compose(const TMailMessage& message) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("xdg-email"));
    process->setArguments(arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted())
        throw TMailError("no mail client: xdg-email could not be started (" +
                         process->errorString().toStdString() + ")");
    if (!process->waitForFinished(failureWaitMs)) {
        // Still running: it waits for the mail client, which shows the message. It is
        // left to end on its own.
        QProcess* running = process.release();
        running->setParent(QCoreApplication::instance());
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        throw TMailError("the mail client could not take the message: xdg-email ended with "
                         "exit code " +
                         std::to_string(process->exitCode()));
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
    QString name = PrettyNameFromOsRelease(QStringLiteral("/etc/os-release"));
    if (name.isEmpty())
        name = PrettyNameFromOsRelease(QStringLiteral("/usr/lib/os-release"));
    if (!name.isEmpty())
        return name;
#endif
    return QSysInfo::prettyProductName();
}

} // namespace diagnostics
