// The error report's message and its hand-over to the mail client through xdg-email.
#include "diagnostics/ErrorReport.h"

#include "diagnostics/tests/FakeXdgEmail.h"
#include "diagnostics/tests/QStringPrinting.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace diagnostics {
namespace {

using tests::FakeXdgEmail;

const QString Body = QStringLiteral("Please describe your problem here.\r\n"
                                    "\r\n"
                                    "Windows version: Debian GNU/Linux 12 (bookworm)\r\n"
                                    "Office version: corre 1.0.0");

class ErrorReportTest : public ::testing::Test {
protected:
    QTemporaryDir data;
    TErrorReportFacts facts{QStringLiteral("Twinsweep"),
                            QStringLiteral("2.5.7"),
                            QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                            QStringLiteral("corre 1.0.0"),
                            data.filePath(QStringLiteral("error.log")),
                            data.filePath(QStringLiteral("config.xml"))};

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

        FakeXdgEmail xdgEmail;
        TXdgEmailClient().compose(BuildErrorReport(facts));
        EXPECT_EQ(xdgEmail.arguments(), expected) << log << settings;
    }
}

TEST_F(ErrorReportTest, AnEmptyVersionLeavesTwoBlanksInTheSubject) {
    facts.versionText.clear();
    EXPECT_EQ(BuildErrorReport(facts).subject, "Twinsweep  support request");
}

TEST_F(ErrorReportTest, TextsReachTheMailClientAsTheyAreWithoutAShell) {
    facts.officeVersion = QStringLiteral("$(touch pwned); `id` 'q' \"d\" ; | > *");
    create(QStringLiteral("name with blanks; $(x).log"));
    facts.logFileName = data.filePath(QStringLiteral("name with blanks; $(x).log"));
    FakeXdgEmail xdgEmail;
    TXdgEmailClient().compose(BuildErrorReport(facts));
    const QStringList arguments = xdgEmail.arguments();
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_TRUE(arguments[3].endsWith("Office version: " + facts.officeVersion));
    EXPECT_EQ(arguments[5], facts.logFileName);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(ErrorReportTest, NoMailClientOrAFailingOneIsAnError) {
    {
        FakeXdgEmail noMailClient(3);
        EXPECT_THROW(TXdgEmailClient().compose(BuildErrorReport(facts)), TMailError);
        EXPECT_TRUE(noMailClient.ran());
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(data.path()));
    EXPECT_THROW(TXdgEmailClient().compose(BuildErrorReport(facts)), TMailError);
    qputenv("PATH", path);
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
    EXPECT_EQ(PrettyNameFromOsRelease(folder.filePath(QStringLiteral("missing"))), "");
    EXPECT_FALSE(OperatingSystemName().isEmpty());
}

} // namespace
} // namespace diagnostics
