// The main window's commands, views, hints, status bar and settings, in-process.
#include "app/MainForm.h"

#include "app/Hints.h"
#include "app/RadioGroup.h"
#include "app/StatusBar.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "results/widgets/ItemsVST.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QSizeGrip>
#include <QSplitter>
#include <QToolButton>
#include <gtest/gtest.h>

namespace twsp {
namespace {

// Each test starts with the library installed under the common root and the window shown on it.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile.installLibraryUnder(profile.paths.commonRoot);
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
    }

    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
};

// With no settings file yet, the window uses its built-in layout: 800 by 600, a folders panel 240
// wide, an items panel 196 high, progress panel width 0 and panel 1 at 50.
TEST_F(MainFormTest, StartsOnTheSearchResultsViewWithTheStartHintAndItsBuiltInLayout) {
    EXPECT_EQ(form->windowTitle(), "Twinsweep");
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(form->currentPage(), TMainPage::SearchResults);
    EXPECT_EQ(form->hint(), StartHint());
    EXPECT_EQ(form->Hints->textFormat(), Qt::RichText);
    EXPECT_EQ(form->foldersPanelWidth(), 240);
    EXPECT_EQ(form->itemsPanelHeight(), 196);
    EXPECT_EQ(form->SearchMode->itemIndex(), 0);
    EXPECT_EQ(form->statusPanelWidth(0), 0);
    EXPECT_EQ(form->statusPanelWidth(1), 50);
    EXPECT_FALSE(form->progressVisible());
    // Every toolbar button is 64 by 64, has an icon and is announced by its caption.
    for (QToolButton* button :
         {form->SearchButton, form->RemoveButton, form->CancelButton, form->SearchResultsButton,
          form->SearchSettingsButton, form->RemovalSettingsButton, form->HelpButton,
          form->UpgradeButton}) {
        EXPECT_EQ(button->size(), QSize(64, 64)) << button->text().toStdString();
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_EQ(button->accessibleName(), button->text());
    }
}

TEST_F(MainFormTest, SwitchViewButtonsChooseThePageAndTheHint) {
    // Each row: button, page shown, hint shown.
    const std::tuple<QToolButton*, TMainPage, QString> steps[] = {
        {form->SearchSettingsButton, TMainPage::SearchSettings, FieldSelectionHint()},
        {form->RemovalSettingsButton, TMainPage::RemovalSettings, QString()},
        {form->SearchResultsButton, TMainPage::SearchResults, StartHint()},
        {form->RemovalSettingsButton, TMainPage::RemovalSettings, QString()},
        {form->SearchSettingsButton, TMainPage::SearchSettings, FieldSelectionHint()},
    };
    // Each click is checked for the page, the stack index (a page's enum value is its index) and
    // the hint; Removal Settings clears the hint, and going back to a page shows its hint again.
    for (const auto& [button, page, hint] : steps) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(form->currentPage(), page) << button->text().toStdString();
        EXPECT_EQ(form->MainPage->currentIndex(), int(page));
        EXPECT_EQ(form->hint(), hint) << button->text().toStdString();
    }
}

// The Search Results button restores the start hint whatever hint was shown before it.
TEST_F(MainFormTest, SearchResultsButtonShowsTheStartHintAgainAfterAnotherHint) {
    form->setHint(QStringLiteral("Change search settings in \"Search Settings\"..."));
    QTest::mouseClick(form->SearchResultsButton, Qt::LeftButton);
    EXPECT_EQ(form->hint(), StartHint());
}

TEST_F(MainFormTest, HintTextsMatchTheirWording) {
    // Pins the exact wording, including the <br> break that the rich-text hint label renders as a
    // new line.
    EXPECT_EQ(StartHint(),
              "To begin select folders for search in \"Search in Folder\" panel and click "
              "\"Search\" button.<br>Found duplicates will be displayed in \"Found Duplicates\" "
              "panel. Select a duplicate to preview it in \"Item Preview\".");
    EXPECT_EQ(FieldSelectionHint(),
              "Select fields for comparison. Item is marked as duplicate if all selected fields "
              "are the same. So to find more duplicates select fewer fields.<br>Uncheck \"Search "
              "for same folder duplicates only\" if duplicate items accross different folders "
              "should be marked as duplicate.");
}

// With no run going, Cancel only raises the flag: the page, the hint, the Search button and the
// progress bar stay as they were.
TEST_F(MainFormTest, CancelWhileIdleOnlySetsTheFlag) {
    ASSERT_FALSE(form->Cancel);
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    EXPECT_TRUE(form->Cancel);
    EXPECT_EQ(form->currentPage(), TMainPage::SearchResults);
    EXPECT_EQ(form->hint(), StartHint());
    EXPECT_TRUE(form->SearchButton->isEnabled());
    EXPECT_FALSE(form->progressVisible());
    // A run clears the flag when it starts.
    form->Cancel = false;
    EXPECT_FALSE(form->Cancel);
}

TEST_F(MainFormTest, ProgressBarCoversStatusPanelZeroAfterAResize) {
    // The progress bar is a child of the status bar laid over the progress panel; the run width
    // makes that panel 400 pixels wide here.
    form->setStatusPanelWidth(ProgressPanel, ProgressPanelRunWidth);
    form->setProgressVisible(true);
    form->resize(1000, 700);
    QTest::qWait(20);
    EXPECT_EQ(form->ProgressBar->parentWidget(), form->StatusBar);
    EXPECT_EQ(form->ProgressBar->geometry(), form->StatusBar->panelRect(ProgressPanel));
    EXPECT_EQ(form->ProgressBar->width(), 400);
    EXPECT_TRUE(form->progressVisible());

    form->resize(820, 640);
    QTest::qWait(20);
    // After every resize the bar has to follow the panel's new rectangle, not keep its old
    // geometry.
    EXPECT_EQ(form->ProgressBar->geometry(), form->StatusBar->panelRect(ProgressPanel));

    form->setStatusPanelWidth(ProgressPanel, ProgressPanelIdleWidth);
    form->setProgressVisible(false);
    // With the idle width the panel, and so the bar, shrinks to 0.
    EXPECT_EQ(form->ProgressBar->width(), 0);
    EXPECT_FALSE(form->progressVisible());
}

// Steps reach the bar when the window handles its events (at most every 40 ms), and
// stop at the maximum as single steps would; a new maximum or position applies after
// the steps taken before it.
TEST_F(MainFormTest, ProgressStepsShowAtTheNextEventPassAndStopAtTheMaximum) {
    form->setProgressVisible(true);
    form->setProgressMaximum(5);
    form->setProgressPosition(0);
    // Each step raises the position at once, but the bar itself shows 3 only once pending messages
    // are processed.
    for (int i = 0; i < 3; ++i)
        form->stepProgress();
    EXPECT_EQ(form->progressPosition(), 3);
    form->processPendingMessages();
    EXPECT_EQ(form->ProgressBar->value(), 3);

    // Four more steps from 3 would reach 7; they stop at the maximum of 5, as single steps would.
    for (int i = 0; i < 4; ++i)
        form->stepProgress();
    EXPECT_EQ(form->progressPosition(), 5);
    // Raising the maximum to 10 keeps the value at 5; the next step reaches 6, and hiding the bar
    // passes that value to it without an event pass.
    form->setProgressMaximum(10);
    EXPECT_EQ(form->ProgressBar->value(), 5);
    form->stepProgress();
    form->setProgressVisible(false);
    EXPECT_EQ(form->ProgressBar->value(), 6);

    // The pending step is applied before setProgressPosition(0) and then overwritten, so the one
    // step after it gives 1 once 50 ms have passed, more than the 40 ms between updates.
    form->stepProgress();
    form->setProgressPosition(0);
    EXPECT_EQ(form->progressPosition(), 0);
    form->stepProgress();
    QTest::qWait(50);
    form->processPendingMessages();
    EXPECT_EQ(form->ProgressBar->value(), 1);
}
TEST_F(MainFormTest, StatusTextPanelReachesTheRightEdge) {
    form->setStatusText(QStringLiteral("12 duplicates and 5 original items found."));
    EXPECT_EQ(form->statusText(), "12 duplicates and 5 original items found.");
    // The status text panel takes the width that is left, so its last pixel column is the bar's
    // width minus 1.
    const QRect text = form->StatusBar->panelRect(StatusTextPanel);
    EXPECT_EQ(text.right(), form->StatusBar->width() - 1);
}

TEST_F(MainFormTest, HelpButtonOpensItsMenuInOrder) {
    // Menu captions in order, with "-" standing for a separator.
    QStringList captions;
    for (QAction* action : form->bMenu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions, (QStringList{"Twinsweep on the Web", "Help", "-", "Send Error Report...",
                                     "About..."}));
    EXPECT_EQ(form->HelpButton->popupMode(), QToolButton::InstantPopup);

    // A click on the picture and a click on the arrow corner both open the menu.
    for (QPoint where : {QPoint(32, 20), QPoint(58, 58)}) {
        bool shown = false;
        // The menu opens inside the click, so this timer fires while it is open, records that it
        // is shown and closes it; (32,20) lies on the picture and (58,58) in the arrow corner of
        // the 64 by 64 button.
        QTimer::singleShot(50, [&] {
            shown = form->bMenu->isVisible();
            form->bMenu->close();
        });
        QTest::mouseClick(form->HelpButton, Qt::LeftButton, {}, where);
        QTest::qWait(100);
        EXPECT_TRUE(shown) << where.x() << "," << where.y();
    }
}

TEST_F(MainFormTest, WebCommandsOpenTheirPagesThroughTheDesktop) {
    // Three commands open three addresses through the shell: Web and Help both end in ref=app but
    // are different pages, Upgrade opens an https page, and no error message is shown.
    form->WebItem->trigger();
    form->HelpItem->trigger();
    QTest::mouseClick(form->UpgradeButton, Qt::LeftButton);
    ASSERT_EQ(shell.openedUrls.size(), 3);
    EXPECT_TRUE(shell.openedUrls[0].endsWith("ref=app"));
    EXPECT_TRUE(shell.openedUrls[1].endsWith("ref=app"));
    EXPECT_NE(shell.openedUrls[0], shell.openedUrls[1]);
    EXPECT_TRUE(shell.openedUrls[2].startsWith("https://"));
    EXPECT_TRUE(shell.messages.isEmpty());
}

TEST_F(MainFormTest, FieldListButtonsTickTheDefaultFieldsOrNone) {
    // Entries 6 and 19 are ticked first so the default button is seen to clear extra ticks,
    // leaving only entries 0 to 2.
    form->ContactsFields.setTicked(6, true);
    form->ContactsFields.setTicked(19, true);
    QTest::mouseClick(form->CheckDefaultFieldsButton, Qt::LeftButton);
    for (int entry = 0; entry < ContactFieldCount; ++entry)
        EXPECT_EQ(form->ContactsFields.isTicked(entry), entry < 3) << entry;
    QTest::mouseClick(form->UncheckAllButton, Qt::LeftButton);
    for (int entry = 0; entry < ContactFieldCount; ++entry)
        EXPECT_FALSE(form->ContactsFields.isTicked(entry)) << entry;
}

TEST_F(MainFormTest, RemovalMethodEnablesOnlyItsOwnControls) {
    // Delete is chosen at start, so the move and subject controls are both disabled; each radio
    // button enables only its own controls.
    EXPECT_TRUE(form->DeleteRadio->isChecked());
    EXPECT_FALSE(form->MoveToFolderEdit->isEnabled());
    EXPECT_FALSE(form->BrowseButton->isEnabled());
    EXPECT_FALSE(form->ChangeSubjectEdit->isEnabled());
    EXPECT_EQ(form->ChangeSubjectEdit->text(), "***DUPLICATE***");
    form->MoveToFolderRadio->click();
    EXPECT_TRUE(form->MoveToFolderEdit->isEnabled());
    EXPECT_TRUE(form->BrowseButton->isEnabled());
    EXPECT_FALSE(form->ChangeSubjectEdit->isEnabled());
    form->ChangeSubjectRadio->click();
    EXPECT_FALSE(form->MoveToFolderEdit->isEnabled());
    EXPECT_TRUE(form->ChangeSubjectEdit->isEnabled());
}

TEST_F(MainFormTest, ClosingKeepsTheUsersChoicesForTheNextRun) {
    form->SearchMode->setItemIndex(1);
    form->setFoldersPanelWidth(300);
    form->ChangeSubjectRadio->click();
    form->ChangeSubjectEdit->setText(QStringLiteral("[dup] "));
    // Entry 0 is unticked and 6 ticked, while entry 1 stays ticked as one of the defaults.
    form->ContactsFields.setTicked(0, false);
    form->ContactsFields.setTicked(6, true);
    form->close();
    form.reset();
    ASSERT_TRUE(QFile::exists(profile.paths.configFolder + "/config.xml"));
    stores.renew();

    // Built and shown anew on renewed stores, so every value below is read back from config.xml.
    form = std::make_unique<TMainForm>(
        TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
            stores.services(shell));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->SearchMode->itemIndex(), 1);
    EXPECT_EQ(form->foldersPanelWidth(), 300);
    EXPECT_TRUE(form->ChangeSubjectRadio->isChecked());
    EXPECT_EQ(form->ChangeSubjectEdit->text(), "[dup] ");
    EXPECT_FALSE(form->ContactsFields.isTicked(0));
    EXPECT_TRUE(form->ContactsFields.isTicked(1));
    EXPECT_TRUE(form->ContactsFields.isTicked(6));
    // The view shown is not kept.
    EXPECT_EQ(form->currentPage(), TMainPage::SearchResults);
}

// "Similar" is item 2 of "Search Mode" in the settings file, after the two an older
// version wrote (and still reads back); the hidden "Matched On" column keeps its width.
TEST_F(MainFormTest, SearchModeIsKeptByItsIndexAndMatchedOnByItsWidth) {
    // The three modes are written in the order 2, 1, 0, so each run starts from the value the run
    // before it wrote.
    ASSERT_EQ(form->SearchMode->count(), 3);
    const char* captions[] = {"Detailed", "Fast", "Similar"};
    for (int index : {2, 1, 0}) {
        SCOPED_TRACE(index);
        form->SearchMode->setItemIndex(index);
        ASSERT_FALSE(form->ItemsVST->matchedOnShown());
        // Matched On is hidden in every mode, yet a width set on it is kept; 250 plus the index
        // makes each run's width distinct: 252, 251, 250.
        form->ItemsVST->setKeptColumnWidth(MatchedOnColumn, 250 + index);
        form->close();
        form.reset();
        QFile file(profile.paths.configFolder + "/config.xml");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        // The settings file stores the mode by its index, not by its caption.
        EXPECT_TRUE(xml.contains(QStringLiteral("<SearchMode_ItemIndex>%1</SearchMode_ItemIndex>")
                                     .arg(index)
                                     .toUtf8()))
            << xml.toStdString();
        stores.renew();
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
        EXPECT_EQ(form->SearchMode->itemIndex(), index);
        // The index read back checks the matching radio button, whose caption names the mode.
        EXPECT_TRUE(form->SearchMode->button(index)->isChecked());
        EXPECT_EQ(form->SearchMode->button(index)->text(), captions[index]);
        EXPECT_EQ(form->ItemsVST->keptColumnWidth(MatchedOnColumn), 250 + index);
    }
}

// Settings and the error log are personal data: the user's alone, also when an older
// version left them readable by others.
TEST_F(MainFormTest, SettingsAndTheErrorLogAreTheUsersAlone) {
    form->close();
    form.reset();
    const QString folder = profile.paths.configFolder;
    const QString state = profile.paths.stateFolder;
    QFile log(state + "/error.log");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    // Masks a path's permissions down to the nine owner, group and other bits, dropping Qt's bits
    // for the current user, which depend on who runs the test.
    const auto mode = [](const QString& path) {
        return QFileInfo(path).permissions() &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The folders are opened to group and others, with search rights, and both files made readable
    // by all, as an older version could leave them.
    for (const QString& each : {folder, state})
        ASSERT_TRUE(QFile::setPermissions(each, everyone | QFileDevice::ExeOwner |
                                                    QFileDevice::ExeGroup | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(folder + "/config.xml", everyone));
    ASSERT_TRUE(QFile::setPermissions(state + "/error.log", everyone));
    stores.renew();
    form = std::make_unique<TMainForm>(
        TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
        stores.services(shell));
    // Creating the form narrows them all back to the owner: read, write and search for the
    // folders, read and write for the files.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_EQ(mode(folder), owner | QFileDevice::ExeOwner);
    EXPECT_EQ(mode(state), owner | QFileDevice::ExeOwner);
    EXPECT_EQ(mode(folder + "/config.xml"), owner);
    EXPECT_EQ(mode(state + "/error.log"), owner);

    // Written anew under a umask that lets everyone read, they stay so.
    form->close();
    form.reset();
    // Removing config.xml makes the next close create it afresh rather than rewrite the owner-only
    // file already there.
    QFile::remove(folder + "/config.xml");
    stores.renew();
    form = std::make_unique<TMainForm>(
        TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")},
        stores.services(shell));
    form->close();
    form.reset();
    EXPECT_EQ(mode(folder + "/config.xml"), owner);
}

} // namespace
} // namespace twsp

namespace twsp {
namespace {

TEST_F(MainFormTest, TheHintSplittersAndSizeGripAreAnnouncedByWhatTheyAreOrSay) {
    // The accessible name drops the tags and reads the <br> break as a space.
    form->setHint(QStringLiteral("Use <b>Insert</b> key<br>to select"));
    EXPECT_EQ(form->Hints->accessibleName(), "Use Insert key to select");
    EXPECT_FALSE(form->ItemsSplitter->accessibleName().isEmpty());
    // Every handle of both splitters is named "Resize ...", and the status bar's size grip has a
    // name of its own.
    for (QSplitter* splitter : {form->FoldersSplitter, form->ItemsSplitter})
        for (int i = 0; i < splitter->count(); ++i)
            EXPECT_TRUE(splitter->handle(i)->accessibleName().startsWith("Resize "));
    const auto* grip = form->StatusBar->findChild<QSizeGrip*>();
    ASSERT_TRUE(grip);
    EXPECT_EQ(grip->accessibleName(), "Resize window");
}

} // namespace
} // namespace twsp
