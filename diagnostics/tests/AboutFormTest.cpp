// The About box: its layout, the texts it shows on every show, the readme, the web
// link and the error report button.
#include "app/tests/RecordingShellActions.h"
#include "diagnostics/About.h"
#include "diagnostics/tests/QStringPrinting.h"
#include "diagnostics/tests/RecordingMailClient.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace diagnostics {
namespace {

// Each test gets a fresh temporary program folder, which the form is given as the place to look
// for the readme. The shell actions and mail client record what the form asks of them, so the
// tests can read it back.
class AboutFormTest : public ::testing::Test {
protected:
    QTemporaryDir programFolder;
    // The readme lies in the folder handed to the form. Writing or removing it here changes what
    // the form loads on its next show.
    QString readme = programFolder.filePath(QStringLiteral("readme_zundle.txt"));
    twsp::RecordingShellActions shell;
    tests::RecordingMailClient mail;
    // The form reads these facts through the lambda below each time it needs them. A test that
    // changes a field after construction therefore sees the change on the next show.
    TErrorReportFacts facts{"Twinsweep",
                            "2.5.7",
                            "Debian GNU/Linux 12 (bookworm)",
                            "corre 1.0",
                            programFolder.filePath("error.log"),
                            programFolder.filePath("x.xml")};
    // Declared after programFolder and facts because members are built in declaration order, and
    // programFolder.path() is called here.
    TAboutForm form{{shell, mail, [this] { return facts; },
                     QStringLiteral("https://www.corvane.com/twinsweep/?ref=app"),
                     programFolder.path()}};

    // Truncate lets a shorter text replace a longer one whole, as the readme test needs when
    // "second text" follows the first.
    void writeReadme(const QByteArray& text) {
        QFile file(readme);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A show is what reloads the texts and the readme. Tests call this to trigger a reload, then
    // inspect the controls after OK has hidden the dialog.
    void showAndClose() {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.OKButton->click();
        ASSERT_FALSE(form.isVisible());
    }
};

TEST_F(AboutFormTest, LaysOutItsControlsAtTheirPlaces) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), "About");
    EXPECT_EQ(form.size(), QSize(320, 272));
    // Equal minimum and maximum sizes keep the box from being resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.Panel->geometry(), QRect(0, 0, 320, 272));
    EXPECT_EQ(form.CorvaneLogo->geometry(), QRect(8, 8, 64, 64));
    EXPECT_EQ(form.AboutText->geometry(), QRect(86, 7, 234, 13));
    EXPECT_EQ(form.WebPageLink->pos(), QPoint(8, 147));
    EXPECT_EQ(form.WebPageLink->width(), 304);
    EXPECT_EQ(form.LicMemo->geometry(), QRect(8, 186, 304, 48));
    EXPECT_EQ(form.LicMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(form.LicMemo->isReadOnly());
    EXPECT_EQ(form.SendErrorReportButton->geometry(), QRect(106, 240, 125, 25));
    EXPECT_EQ(form.SendErrorReportButton->text(), "Send Error Report");
    EXPECT_EQ(form.OKButton->geometry(), QRect(237, 240, 75, 25));
    EXPECT_EQ(form.OKButton->text(), "OK");
    // Focus starts on OK, and the tab order then runs through the report button to the read-only
    // memo.
    EXPECT_TRUE(form.OKButton->hasFocus());
    EXPECT_EQ(form.OKButton->nextInFocusChain(), form.SendErrorReportButton);
    EXPECT_EQ(form.SendErrorReportButton->nextInFocusChain(), form.LicMemo);
    form.OKButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AboutFormTest, ShowsTheNameTheVersionAndTheWebPageOnEveryShow) {
    showAndClose();
    EXPECT_EQ(form.AboutText->caption(), "Twinsweep 2.5.7");
    EXPECT_EQ(form.WebPageLink->caption(),
              "Twinsweep web page:<br><link>https://www.corvane.com/twinsweep/?ref=app");
    EXPECT_EQ(form.WebPageLink->link(), "https://www.corvane.com/twinsweep/?ref=app");
    EXPECT_GE(form.WebPageLink->height(), 13);
    // A screen reader reads the texts themselves, without their mark-up.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.AboutText)->text(QAccessible::Name),
              "Twinsweep 2.5.7");
    // In the accessible name the caption's <br> becomes a blank and the <link> tag is dropped.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.WebPageLink)->text(QAccessible::Name),
              "Twinsweep web page: https://www.corvane.com/twinsweep/?ref=app");

    // The blank after the name is kept even when the version is empty, so the caption ends in a
    // trailing blank.
    facts.versionText.clear();
    showAndClose();
    EXPECT_EQ(form.AboutText->caption(), "Twinsweep ");
}

TEST_F(AboutFormTest, TheWebLinkOpensThePageAndTheBoxStaysOpen) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Emitting the signal directly skips aiming a mouse click at the link text. The URL goes to
    // the shell actions, and the dialog is not closed.
    emit form.WebPageLink->linkActivated(form.WebPageLink->link());
    EXPECT_EQ(shell.openedUrls, QStringList{"https://www.corvane.com/twinsweep/?ref=app"});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(AboutFormTest, LoadsTheReadmeOnEveryShowAndKeepsTheLastTextWhenItGoes) {
    // Before any readme exists, the memo already holds a non-empty text. That text is the starting
    // point the later shows are compared with.
    showAndClose();
    const QString notice = form.LicMemo->toPlainText();
    EXPECT_FALSE(notice.isEmpty());

    // The two bytes after "text " are read as UTF-8 and come out as the single é in the expected
    // text.
    writeReadme("Twinsweep\nfirst text \xc3\xa9\n");
    showAndClose();
    EXPECT_EQ(form.LicMemo->toPlainText(), "Twinsweep\nfirst text é\n");
    writeReadme("second text");
    showAndClose();
    EXPECT_EQ(form.LicMemo->toPlainText(), "second text");
    // Once the file is gone, a show keeps the last loaded text rather than clearing it or going
    // back to the first notice.
    QFile::remove(readme);
    showAndClose();
    EXPECT_EQ(form.LicMemo->toPlainText(), "second text");
}

TEST_F(AboutFormTest, AReadmeThatCannotBeReadLeavesTheTextsAsTheyWere) {
    showAndClose();
    // A folder where the file should be cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(readme));
    // Had the show gone on refreshing after the failed read, this version would appear in the
    // caption. The unchanged caption shows the failed read stops the AboutText refresh too.
    facts.versionText = QStringLiteral("9.9.9");
    showAndClose();
    EXPECT_EQ(form.AboutText->caption(), "Twinsweep 2.5.7");
}

TEST_F(AboutFormTest, TheButtonHandsTheReportToTheMailClientAndAFailureIsDropped) {
    // An empty log file is created so that the file exists and ends up as the report's single
    // attachment.
    QFile log(facts.logFileName);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.SendErrorReportButton, Qt::LeftButton);
    ASSERT_EQ(mail.composed.size(), 1);
    EXPECT_EQ(mail.composed[0], BuildErrorReport(facts));
    EXPECT_EQ(mail.composed[0].attachments, QStringList{facts.logFileName});

    // With the mail client failing, the click still reaches compose, and the box stays open.
    // Called directly, the handler lets TMailError out, so the failure is dropped on the click
    // path.
    mail.fail = true;
    QTest::mouseClick(form.SendErrorReportButton, Qt::LeftButton);
    EXPECT_EQ(mail.composed.size(), 2);
    EXPECT_TRUE(form.isVisible());
    EXPECT_THROW(form.SendErrorReportButtonClick(), TMailError);
}

} // namespace
} // namespace diagnostics
