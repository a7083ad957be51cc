#pragma once
// The error report: a mail to the maker's support with the error log and the settings
// file attached, handed to the user's mail client, which shows its compose window.

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace diagnostics {

inline constexpr const char* SupportAddress = "support@corvane.com";

struct TMailMessage {
    QString recipient;
    QString subject;
    QString body;
    // Full file names, in the order they are attached.
    QStringList attachments;

    bool operator==(const TMailMessage&) const = default;
};

// What the main window knows that goes into the report.
struct TErrorReportFacts {
    QString appName;
    QString versionText;
    // The operating system's product name ("Debian GNU/Linux 12 (bookworm)").
    QString systemName;
    QString officeVersion;
    QString logFileName;
    QString settingsFileName;
};

// The report as it stands now: a file is attached only when it exists at this moment.
TMailMessage BuildErrorReport(const TErrorReportFacts& facts);

// The failure of the mail hand-over: no mail client, or the client refused.
class TMailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a message goes to be composed and sent by the user.
class TMailClient {
public:
    virtual ~TMailClient() = default;
    // Opens the compose window filled with the message; the user sends or cancels
    // it there. A message that cannot be handed over is a TMailError: thrown here when
    // the failure is known at once, or raised when it comes for a client that hands
    // the message over in the background.
    virtual void compose(const TMailMessage& message) = 0;
};

// The desktop's mail client, reached through xdg-email.
class TXdgEmailClient final : public TMailClient {
public:
    // Starts xdg-email and returns at once: xdg-email ends only when the mail client
    // has taken the message, which can take seconds, and the window goes on meanwhile.
    // When xdg-email cannot be started or ends with a failure, a TMailError is raised
    // then (the error log records it) and handed to `failed`; it goes no further.
    void compose(const TMailMessage& message) override;
    // The arguments given to xdg-email for a message (no shell ever sees them).
    static QStringList arguments(const TMailMessage& message);

    // Told of each failure of a message handed over, when it comes.
    std::function<void(const TMailError&)> failed;
};

// The operating system's product name: PRETTY_NAME of os-release on Linux.
QString OperatingSystemName();
// PRETTY_NAME of an os-release file; empty when the file or the key is missing.
QString PrettyNameFromOsRelease(const QString& fileName);

} // namespace diagnostics
