// The error log, the error report and the About box as the main window uses them,
// and the version text read from executable files.
#include "app/CorUtils.h"
#include "app/MainForm.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "diagnostics/tests/RecordingMailClient.h"
#include "testsupport/ThrowPlaces.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>


namespace twsp {
namespace {

// Throws and catches at once, so nothing reaches the test; any log entry it leaves comes from the
// throw being recorded where it happens.
void throwAndCatch() {
    try {
        throw std::runtime_error("probe");
    } catch (const std::runtime_error&) {
    }
}

// Only the titles, in log order, so a test can cut off what was there before and compare the
// entries one step added.
QStringList titlesOf(const diagnostics::TLogFile& log) {
    QStringList titles;
    for (const diagnostics::TLogEntry& entry : log.entries())
        titles << entry.title;
    return titles;
}

class DiagnosticsInWindowTest : public ::testing::Test {
protected:
    void SetUp() override { profile.installLibraryUnder(profile.paths.commonRoot); }

    // Builds the window without showing it, on the test's paths and stores; a failed start-up is
    // reported with the messages the shell recorded, but the form is still returned to the caller.
    std::unique_ptr<TMainForm> createForm() {
        auto form = std::make_unique<TMainForm>(
            TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
            stores.services(shell));
        EXPECT_FALSE(form->failed()) << shell.messages.join('\n').toStdString();
        return form;
    }

    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
};

TEST_F(DiagnosticsInWindowTest, ExceptionsAreLoggedFromFormCreateToTheEndOfFormDestroy) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    throwAndCatch();
    // Before any form exists a throw adds no entry, so logging starts with the form.
    EXPECT_TRUE(stores.log->entries().isEmpty());
    {
        const auto form = createForm();
        const QStringList before = titlesOf(*stores.log);
        throwAndCatch();
        // The entries written while the form was being created are cut off at `before`, leaving
        // only those of the one throw: four titles, with the exception text second and the place
        // of the throw third.
        const QStringList titles = titlesOf(*stores.log).mid(before.size());
        ASSERT_EQ(titles.size(), 4);
        EXPECT_EQ(titles[1], "Exception std::runtime_error: probe");
        EXPECT_TRUE(titles[2].contains("Unit \"DiagnosticsInWindowTest.cpp\", Line "))
            << titles[2].toStdString();
        QFile file(profile.paths.stateFolder + "/error.log");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The same entry also reaches error.log in the state folder, with its fields separated by
        // ">" and a CRLF line end.
        EXPECT_TRUE(file.readAll().contains("]Error>Exception std::runtime_error: probe>\r\n"));
    }
    // The form was destroyed at the closing brace above; a throw after that leaves the count
    // unchanged, so logging ends with the form.
    const qsizetype after = stores.log->entries().size();
    throwAndCatch();
    EXPECT_EQ(stores.log->entries().size(), after);
}

// Adds an About box wired to the form: its report facts are fetched from the form through a
// lambda, so the menu command and the box's button draw on one source.
class ErrorReportInWindowTest : public DiagnosticsInWindowTest {
protected:
    void SetUp() override {
        DiagnosticsInWindowTest::SetUp();
        form = createForm();
        about = std::make_unique<diagnostics::TAboutForm>(
            diagnostics::TAboutFormServices{shell, mail,
                                            [this] { return form->errorReportFacts(); },
                                            form->webAddresses().product, profile.temp.path()},
            form.get());
        form->setAboutForm(about.get());
    }
    // The About box goes first: it was constructed with the form and the form holds a pointer to
    // it through setAboutForm.
    void TearDown() override {
        about.reset();
        form.reset();
    }

    diagnostics::tests::RecordingMailClient mail;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<diagnostics::TAboutForm> about;
};

TEST_F(ErrorReportInWindowTest, TheMenuItemAndTheAboutButtonHandOverTheSameReport) {
    // Creates an empty error.log so the report has a file to attach.
    QFile log(profile.paths.stateFolder + "/error.log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.close();
    // The menu command hands the report straight to the mail client without showing the About box.
    form->SendErrorReportItem->trigger();
    EXPECT_FALSE(about->isVisible());
    ASSERT_EQ(mail.composed.size(), 1);
    const diagnostics::TMailMessage message = mail.composed[0];
    EXPECT_EQ(message.recipient, "support@corvane.com");
    // This test program carries no version.
    EXPECT_EQ(message.subject, "Twinsweep  support request");
    // The body names the operating system and the Office version the form read at start-up; both
    // are taken from the same sources the test uses, so only the layout of the text is fixed here.
    EXPECT_EQ(message.body, "Please describe your problem here.\r\n\r\nWindows version: " +
                                diagnostics::OperatingSystemName() +
                                "\r\nOffice version: " + form->OfficeVersion);
    EXPECT_FALSE(form->OfficeVersion.isEmpty());
    // The settings file is written when the window goes.
    EXPECT_EQ(message.attachments, QStringList{profile.paths.stateFolder + "/error.log"});

    // The box's button composes a second message equal in every field to the first.
    about->SendErrorReportButton->click();
    ASSERT_EQ(mail.composed.size(), 2);
    EXPECT_EQ(mail.composed[1], message);
}

TEST_F(ErrorReportInWindowTest, AFailingMailClientIsLoggedAndDropped) {
    // With the client set to fail, the one attempt is still recorded, its error lands in the log
    // as an exception title, and no message is shown to the user.
    mail.fail = true;
    form->SendErrorReportItem->trigger();
    EXPECT_EQ(mail.composed.size(), 1);
    EXPECT_TRUE(titlesOf(*stores.log)
                    .contains("Exception diagnostics::TMailError: no mail client is set up"));
    EXPECT_TRUE(shell.messages.isEmpty());
}

TEST_F(ErrorReportInWindowTest, AboutShowsTheBoxUntilOK) {
    bool shown = false;
    QString text;
    // trigger() below does not return while the box is open; this zero timer runs inside that
    // wait, reads the box's state and text, then closes it with OK.
    QTimer::singleShot(0, [&] {
        shown = about->isVisible();
        text = about->AboutText->caption();
        about->OKButton->click();
    });
    form->AboutItem->trigger();
    EXPECT_TRUE(shown);
    // The product name followed by an empty version, since this program carries none.
    EXPECT_EQ(text, "Twinsweep ");
    EXPECT_FALSE(about->isVisible());
}

TEST(VersionTextTest, IsMajorMinorReleaseOfTheVersionInTheFile) {
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close();
    // Each case pairs a file with the expected text: the versioned program gives
    // major.minor.release, while the running test, a plain text file and a missing path all give
    // "".
    const struct {
        QString file;
        QString version;
    } cases[] = {
        {QStringLiteral(TWSP_VERSIONED_PROGRAM), "2.5.7"},
        {QStringLiteral(TWSP_PROGRAM), QStringLiteral(TWSP_PROJECT_VERSION)},
        {QCoreApplication::applicationFilePath(), ""},
        {text, ""},
        {folder.filePath(QStringLiteral("missing")), ""},
    };
    for (const auto& [file, version] : cases)
        EXPECT_EQ(VersionTextOf(file), version) << file.toStdString();
    // GetVersionText reads the running program, which carries no version, so it gives "" just as
    // the applicationFilePath case does.
    EXPECT_EQ(GetVersionText(), "");
}

} // namespace
} // namespace twsp
