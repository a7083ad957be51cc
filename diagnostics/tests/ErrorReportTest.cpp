// The error report's message and its hand-over to the mail client through xdg-email.
#include "diagnostics/ErrorReport.h"

#include "diagnostics/CorDebug.h"
#include "diagnostics/tests/FakeXdgEmail.h"
#include "diagnostics/tests/QStringPrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace diagnostics {
namespace {

using tests::FakeXdgEmail;

// The lines end in CR LF and the last has none. The two version lines carry the facts' system and
// office texts.
const QString Body = QStringLiteral("Please describe your problem here.\r\n"
                                    "\r\n"
                                    "Windows version: Debian GNU/Linux 12 (bookworm)\r\n"
                                    "Office version: corre 1.0.0");

// Turns the event loop until `done`; false when that has not come after 20 s (a guard
// against a hang, far beyond what any of these waits takes).
bool turnEventLoopUntil(const std::function<bool()>& done) {
    // 2000 waits of 10 ms make the 20 s. done is tested once more after the loop, so a condition
    // reached during the last wait still counts.
    for (int turn = 0; turn < 2000 && !done(); ++turn)
        QTest::qWait(10);
    return done();
}

// No xdg-email started by the client is left running or waiting to be looked at.
bool noXdgEmailLeft() {
    // Only direct children of the application instance are counted, so this depends on the client
    // parenting each process there.
    return QCoreApplication::instance()
        ->findChildren<QProcess*>(Qt::FindDirectChildrenOnly)
        .isEmpty();
}

class ErrorReportTest : public ::testing::Test {
protected:
    QTemporaryDir data;
    TErrorReportFacts facts{QStringLiteral("Twinsweep"),
                            QStringLiteral("2.5.7"),
                            QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                            QStringLiteral("corre 1.0.0"),
                            data.filePath(QStringLiteral("error.log")),
                            data.filePath(QStringLiteral("config.xml"))};

    // Opening for writing creates an empty file, closed when the QFile leaves scope.
    void create(const QString& name) {
        QFile file(data.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST_F(ErrorReportTest, HandsTheMessageWithTheFilesThatExistToXdgEmail) {
    const struct {
        bool log;
        bool settings;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Both files are removed first, so each case holds only the files it makes. The attachments
    // follow that presence, log before settings, and the address always comes last.
    for (const auto& [log, settings] : cases) {
        QFile::remove(facts.logFileName);
        QFile::remove(facts.settingsFileName);
        if (log)
            create(QStringLiteral("error.log"));
        if (settings)
            create(QStringLiteral("config.xml"));
        QStringList expected{"--subject", "Twinsweep 2.5.7 support request", "--body", Body};
        if (log)
            expected << "--attach" << facts.logFileName;
        if (settings)
            expected << "--attach" << facts.settingsFileName;
        expected << "support@corvane.com";

        // Made before compose so that arguments() gives what the started xdg-email received.
        FakeXdgEmail xdgEmail;
        TXdgEmailClient().compose(BuildErrorReport(facts));
        // Compose returns at once. The arguments are read only after the process object is gone.
        ASSERT_TRUE(turnEventLoopUntil(noXdgEmailLeft));
        EXPECT_EQ(xdgEmail.arguments(), expected) << log << settings;
    }
}

TEST_F(ErrorReportTest, AnEmptyVersionLeavesTwoBlanksInTheSubject) {
    facts.versionText.clear();
    // The subject is the name, a blank, the version, a blank, then "support request", so an empty
    // version leaves two blanks.
    EXPECT_EQ(BuildErrorReport(facts).subject, "Twinsweep  support request");
}

TEST_F(ErrorReportTest, TextsReachTheMailClientAsTheyAreWithoutAShell) {
    // Shell quoting and substitution characters are passed in an argument list without a shell. No
    // "pwned" file appears, and the text arrives unchanged.
    facts.officeVersion = QStringLiteral("$(touch pwned); `id` 'q' \"d\" ; | > *");
    create(QStringLiteral("name with blanks; $(x).log"));
    facts.logFileName = data.filePath(QStringLiteral("name with blanks; $(x).log"));
    FakeXdgEmail xdgEmail;
    TXdgEmailClient().compose(BuildErrorReport(facts));
    ASSERT_TRUE(turnEventLoopUntil(noXdgEmailLeft));
    const QStringList arguments = xdgEmail.arguments();
    // --subject, subject, --body, body, --attach, the log path, the address: the settings file
    // does not exist here.
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_TRUE(arguments[3].endsWith("Office version: " + facts.officeVersion));
    EXPECT_EQ(arguments[5], facts.logFileName);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(ErrorReportTest, TheWindowGoesOnWhileXdgEmailRunsAndAFailureIsReportedWhenItComes) {
    const struct {
        int exitCode;
        const char* failure;
    } cases[] = {
        {0, nullptr},
        {3, "the mail client could not take the message: xdg-email ended with exit code 3"},
        {2, "the mail client could not take the message: xdg-email ended with exit code 2"},
    };
    for (const auto& [exitCode, failure] : cases) {
        // xdg-email ends only once the event loop has turned while it runs.
        FakeXdgEmail xdgEmail(exitCode, FakeXdgEmail::Ends::WhenReleased);
        QTimer turning;
        QObject::connect(&turning, &QTimer::timeout, [&] {
            if (xdgEmail.ran())
                xdgEmail.release();
        });
        turning.start(10);
        QStringList failures;
        TXdgEmailClient client;
        client.failed = [&failures](const TMailError& error) {
            failures << QString::fromStdString(error.what());
        };
        TLogFile log;
        TErrorLogRegistration logged(log);
        // Neither exception nor callback comes from compose itself. A failure arrives through
        // failed only after the exit.
        EXPECT_NO_THROW(client.compose(BuildErrorReport(facts))) << exitCode;
        EXPECT_TRUE(failures.isEmpty()) << exitCode;
        EXPECT_TRUE(turnEventLoopUntil(noXdgEmailLeft)) << "xdg-email still runs: " << exitCode;
        // A non-zero exit code gives one failure naming that code; exit code 0 gives none.
        EXPECT_EQ(failures, failure ? QStringList{QString::fromUtf8(failure)} : QStringList{})
            << exitCode;
        // The failure is raised where the error log sees it.
        QStringList titles;
        for (const TLogEntry& entry : log.entries())
            titles << entry.title;
        // With exit code 0 no TMailError title may appear; otherwise the registered log must hold
        // the failure's class line.
        EXPECT_EQ(titles.contains("Exception diagnostics::TMailError: " +
                                  QString::fromUtf8(failure ? failure : "")),
                  failure != nullptr)
            << titles.join('\n').toStdString();
    }
}

TEST_F(ErrorReportTest, NoXdgEmailIsReportedAsNoMailClient) {
    const QByteArray path = qgetenv("PATH");
    // Only the empty temporary folder is searched, so xdg-email is not found. PATH is put back
    // before the loop turns, and the failure then arrives through failed.
    qputenv("PATH", QFile::encodeName(data.path()));
    QStringList failures;
    TXdgEmailClient client;
    client.failed = [&failures](const TMailError& error) {
        failures << QString::fromStdString(error.what());
    };
    EXPECT_NO_THROW(client.compose(BuildErrorReport(facts)));
    qputenv("PATH", path);
    EXPECT_TRUE(turnEventLoopUntil([&] { return !failures.isEmpty(); }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("no mail client: xdg-email could not be started ("))
        << failures[0].toStdString();
    EXPECT_TRUE(turnEventLoopUntil(noXdgEmailLeft));
}

TEST(OperatingSystemNameTest, IsThePrettyNameOfOsRelease) {
    QTemporaryDir folder;
    const struct {
        const char* content;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n", "Say \"hi\" $HOME"},
        {"# PRETTY_NAME=\"comment\"\nNAME=x\n", ""},
    };
    for (const auto& [content, name] : cases) {
        const QString file = folder.filePath(QStringLiteral("os-release"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        EXPECT_EQ(PrettyNameFromOsRelease(file), QString::fromUtf8(name)) << content;
    }
    // A missing file gives an empty name rather than a failure.
    EXPECT_EQ(PrettyNameFromOsRelease(folder.filePath(QStringLiteral("missing"))), "");
    // Read from the host's own release file, which is expected to give some name.
    EXPECT_FALSE(OperatingSystemName().isEmpty());
}

} // namespace
} // namespace diagnostics
