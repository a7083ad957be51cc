// The window's stored values over whole runs: first run, partial files, read-only
// files, and everything the user sets coming back after a restart.
#include "SettingsFixture.h"

#include <QFile>
#include <QFileInfo>

namespace settings::testing {
namespace {

using WindowSettings = SettingsDir;

// A first run with no file reads every value at its built-in default. Closing writes each stored
// property, the five placement keys, one tick per field-list entry and five column widths, and no
// other keys.
TEST_F(WindowSettings, FirstRunShowsBuiltInValuesAndClosingWritesEveryKey) {
    FakeWindow window;
    {
        // The folders on this path do not exist yet; destroy() is expected to succeed, so the
        // file's folder is created with it.
        WindowRun run(path("Corvane/Twinsweep/config.xml"), window);
        EXPECT_EQ(run.xml().loadStatus(), TLoadStatus::NoFile);
        run.show();
        EXPECT_EQ(window.searchMode, 0);
        EXPECT_EQ(window.foldersWidth, 240);
        EXPECT_EQ(window.itemsHeight, 196);
        EXPECT_FALSE(window.sameFolder);
        EXPECT_EQ(window.markAsDuplicates, 0);
        EXPECT_TRUE(window.deleteRadio);
        EXPECT_FALSE(window.moveRadio);
        EXPECT_FALSE(window.changeSubjectRadio);
        EXPECT_FALSE(window.mergeRadio);
        EXPECT_FALSE(window.mergeAll);
        EXPECT_EQ(window.moveEdit, "");
        EXPECT_EQ(window.changeSubjectEdit, "***DUPLICATE***");
        EXPECT_FALSE(window.appliedPlacement) << "no placement stored yet";
        EXPECT_EQ(window.fieldTicks, FakeWindow::defaultFieldTicks());
        EXPECT_EQ(window.columnWidths, (QList<int>{184, 48, 120, 120, 48}));
        run.close();
        EXPECT_TRUE(run.destroy()) << "the data folder is created with the file";
    }

    const QMap<QString, QString> values = valuesInFile(path("Corvane/Twinsweep/config.xml"));
    // The expected keys are derived from storedProperties(), so binding a new property adds it to
    // this list without editing the test.
    QStringList expected;
    for (const TStoredPropertyDef& def : storedProperties())
        expected << "MainForm\\" + def.valueName.toString();
    for (const char* name : {"Flags", "ShowCmd", "MinMaxPos", "NormPos", "PixelsPerInch"})
        expected << QStringLiteral("MainForm\\") + name;
    for (int i = 0; i < kFieldListEntries; ++i)
        expected << QStringLiteral("MainForm\\CLB\\ContactsCheckList\\Item%1").arg(i);
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("MainForm\\ItemsVST\\Column%1Width").arg(i);
    expected.sort();
    QStringList written = values.keys();
    written.sort();
    EXPECT_EQ(written, expected) << "no move-folder keys until a folder is chosen";

    // Booleans are written as "TRUE" and "FALSE", and numbers in decimal.
    EXPECT_EQ(values["MainForm\\DeleteRadio_Checked"], "TRUE");
    EXPECT_EQ(values["MainForm\\MergeRadio_Checked"], "FALSE");
    EXPECT_EQ(values["MainForm\\MergeAllCheckBox_Checked"], "FALSE");
    EXPECT_EQ(values["MainForm\\FoldersPanel_Width"], "240");
    EXPECT_EQ(values["MainForm\\ChangeSubjectEdit_Text"], "***DUPLICATE***");
    EXPECT_EQ(values["MainForm\\CLB\\ContactsCheckList\\Item2"], "TRUE");
    EXPECT_EQ(values["MainForm\\CLB\\ContactsCheckList\\Item3"], "FALSE");
    EXPECT_EQ(values["MainForm\\ItemsVST\\Column4Width"], "48");
}

TEST_F(WindowSettings, EverythingTheUserSetsComesBackAfterARestart) {
    FakeWindow first;
    {
        WindowRun run(configFile(), first);
        run.show();
        first.searchMode = 1;
        first.foldersWidth = 310;
        first.itemsHeight = 250;
        first.sameFolder = true;
        first.markAsDuplicates = 3;
        first.deleteRadio = false;
        first.changeSubjectRadio = true;
        first.mergeAll = true;
        // A backslash inside a value stays in the text; only the path passed to writeValue is
        // split on "\".
        first.moveEdit = "Personal Folders\\Old Contacts";
        // Leading and trailing spaces and XML special characters come back unchanged. load() trims
        // text only for an element that also holds children, never for a leaf.
        first.changeSubjectEdit = "  <dup> & \"co\" ";
        first.placement = {.flags = 2,
                           .showCmd = ShowMaximized,
                           .minPosition = {-1, -1},
                           .maxPosition = {0, 0},
                           .normalRect = QRect(-30, 45, 1000, 700),
                           .pixelsPerInch = 96};
        first.fieldTicks = QList<bool>(kFieldListEntries, false);
        first.fieldTicks[0] = first.fieldTicks[17] = first.fieldTicks[39] = true;
        // A width of 0 survives the round trip, while -5 in a later test is refused.
        first.columnWidths = {200, 0, 90, 121, 64};
        writeMoveTarget(run.form(), {"00AB12", "0000CD"});
        run.close();
        ASSERT_TRUE(run.destroy());
    }

    FakeWindow second;
    WindowRun run(configFile(), second);
    // The move target is read straight from the store, before the window is shown.
    EXPECT_EQ(readMoveTarget(run.form()), (TMoveTarget{"00AB12", "0000CD"}));
    run.show();
    EXPECT_EQ(second.searchMode, 1);
    EXPECT_EQ(second.foldersWidth, 310);
    EXPECT_EQ(second.itemsHeight, 250);
    EXPECT_TRUE(second.sameFolder);
    EXPECT_EQ(second.markAsDuplicates, 3);
    EXPECT_FALSE(second.deleteRadio);
    EXPECT_FALSE(second.moveRadio);
    EXPECT_TRUE(second.changeSubjectRadio);
    EXPECT_FALSE(second.mergeRadio);
    EXPECT_TRUE(second.mergeAll);
    EXPECT_EQ(second.moveEdit, "Personal Folders\\Old Contacts");
    EXPECT_EQ(second.changeSubjectEdit, "  <dup> & \"co\" ");
    EXPECT_EQ(second.fieldTicks, first.fieldTicks);
    EXPECT_EQ(second.columnWidths, first.columnWidths);
    EXPECT_EQ(readWindowPlacement(run.form()), first.placement);
    ASSERT_TRUE(second.appliedPlacement);
    EXPECT_TRUE(second.appliedPlacement->maximized);
    EXPECT_EQ(second.appliedPlacement->normalRect, QRect(-30, 45, 1000, 700));
}

// The second screen reports 144 pixels per inch, unlike the first run's. The test expects the
// saved rectangle to be dropped and only the maximised state applied.
TEST_F(WindowSettings, APlacementSavedAtAnotherResolutionKeepsOnlyTheMaximisedState) {
    FakeWindow first;
    first.placement = {.showCmd = ShowMaximized, .normalRect = QRect(5, 5, 900, 700)};
    {
        WindowRun run(configFile(), first);
        run.close();
        ASSERT_TRUE(run.destroy());
    }
    FakeWindow second;
    second.screenPixelsPerInch = 144;
    WindowRun run(configFile(), second);
    run.show();
    ASSERT_TRUE(second.appliedPlacement);
    EXPECT_FALSE(second.appliedPlacement->normalRect);
    EXPECT_TRUE(second.appliedPlacement->maximized);
}

// A placement saved minimised is applied as a normal window with its saved rectangle.
TEST(WindowPlacement, AMinimisedWindowComesBackNormal) {
    const TPlacementToApply applied =
        placementToApply({.showCmd = ShowMinimized, .normalRect = QRect(1, 2, 3, 4)}, 96);
    EXPECT_FALSE(applied.maximized);
    EXPECT_EQ(applied.normalRect, QRect(1, 2, 3, 4));
}

// A file holding only some keys still counts as Loaded. The test expects "yes" and "TRUE" to read
// as true, "n" and "False" as false, and every absent key to keep its built-in value. With no
// placement keys nothing is applied, and the move target reads empty.
TEST_F(WindowSettings, AFileWithSomeKeysLeavesTheOthersAtTheirBuiltInValues) {
    writeFile(configFile(),
              settingsXml("<SearchMode_ItemIndex>1</SearchMode_ItemIndex>"
                          "<MergeRadio_Checked>yes</MergeRadio_Checked>"
                          "<DeleteRadio_Checked>n</DeleteRadio_Checked>"
                          "<CLB><ContactsCheckList><Item1>False</Item1><Item7>TRUE</Item7>"
                          "</ContactsCheckList></CLB>"
                          "<ItemsVST><Column2Width>333</Column2Width></ItemsVST>"));
    FakeWindow window;
    WindowRun run(configFile(), window);
    EXPECT_EQ(run.xml().loadStatus(), TLoadStatus::Loaded);
    run.show();
    EXPECT_EQ(window.searchMode, 1);
    EXPECT_TRUE(window.mergeRadio);
    EXPECT_FALSE(window.deleteRadio);
    EXPECT_EQ(window.foldersWidth, 240);
    EXPECT_EQ(window.changeSubjectEdit, "***DUPLICATE***");
    QList<bool> ticks = FakeWindow::defaultFieldTicks();
    ticks[1] = false;
    ticks[7] = true;
    EXPECT_EQ(window.fieldTicks, ticks);
    EXPECT_EQ(window.columnWidths, (QList<int>{184, 48, 333, 120, 48}));
    EXPECT_FALSE(window.appliedPlacement);
    EXPECT_EQ(readMoveTarget(run.form()), TMoveTarget{});
}

// Each value that does not parse as its type falls back to its default on its own: "wide", "12.5",
// "maybe", "1" for a boolean, -5, and a width too large for an int. SearchMode, which does parse,
// still reads 1. NormPos with three numbers makes the whole placement unreadable, so none of it is
// applied.
TEST_F(WindowSettings, ValuesThatDoNotReadAsTheirTypeGiveTheBuiltInValue) {
    writeFile(configFile(), settingsXml("<SearchMode_ItemIndex>1</SearchMode_ItemIndex>"
                                        "<FoldersPanel_Width>wide</FoldersPanel_Width>"
                                        "<ItemsPanel_Height>12.5</ItemsPanel_Height>"
                                        "<DeleteRadio_Checked>maybe</DeleteRadio_Checked>"
                                        "<SameFolderCheckBox_Checked>1</SameFolderCheckBox_Checked>"
                                        "<ItemsVST><Column0Width>-5</Column0Width>"
                                        "<Column1Width>99999999999</Column1Width></ItemsVST>"
                                        "<NormPos>1,2,3</NormPos><ShowCmd>3</ShowCmd>"
                                        "<PixelsPerInch>96</PixelsPerInch>"));
    FakeWindow window;
    WindowRun run(configFile(), window);
    run.show();
    EXPECT_EQ(window.searchMode, 1);
    EXPECT_EQ(window.foldersWidth, 240);
    EXPECT_EQ(window.itemsHeight, 196);
    EXPECT_TRUE(window.deleteRadio);
    EXPECT_FALSE(window.sameFolder);
    EXPECT_EQ(window.columnWidths, (QList<int>{184, 48, 120, 120, 48}));
    EXPECT_FALSE(window.appliedPlacement) << "a placement that cannot be read is not applied";
}

// The file is made read-only through its permission bits alone. The test expects the store to read
// it, ignore every write both in memory and on disk, report failure from destroy(), and leave the
// file's bytes and permissions exactly as they were.
TEST_F(WindowSettings, AReadOnlyFileIsReadButNeverWritten) {
    writeFile(configFile(), settingsXml("<SearchMode_ItemIndex>1</SearchMode_ItemIndex>"
                                        "<MoveFolderEntryID>AAAA</MoveFolderEntryID>"
                                        "<MoveFolderStoreID>BBBB</MoveFolderStoreID>"));
    // Only the permission bits say read-only here: the tests may run as root, who could
    // write the file anyway.
    ASSERT_TRUE(QFile::setPermissions(configFile(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fileContents(configFile());

    FakeWindow window;
    {
        WindowRun run(configFile(), window);
        EXPECT_TRUE(run.xml().isReadOnly());
        run.show();
        EXPECT_EQ(window.searchMode, 1);

        writeMoveTarget(run.form(), {"CCCC", "DDDD"});
        EXPECT_EQ(readMoveTarget(run.form()), (TMoveTarget{"AAAA", "BBBB"}))
            << "writes are ignored in memory too";
        window.searchMode = 0;
        run.close();
        // After close the store still holds the file's 1, not the 0 the window was set to, because
        // that write was ignored.
        EXPECT_EQ(run.form().readInteger("SearchMode_ItemIndex", -1), 1);
        EXPECT_FALSE(run.form().readBoolean("CLB\\ContactsCheckList\\Item0", false));
        EXPECT_FALSE(run.destroy());
    }
    EXPECT_EQ(fileContents(configFile()), before);
    EXPECT_EQ(QFileInfo(configFile()).permissions() & QFile::WriteOwner, 0);
}

// Binding checks the name against the stored properties. An unknown name, or a known name bound as
// the wrong type, throws std::invalid_argument.
TEST(StoredProperties, BindingAnUnknownNameOrTheWrongTypeIsRefused) {
    TXmlStorage xml;
    TFormStorage form(xml, "MainForm");
    EXPECT_THROW(form.bindInteger(
                     "SearchMode_Index", [] { return 0; }, [](int) {}),
                 std::invalid_argument);
    EXPECT_THROW(form.bindBoolean(
                     "FoldersPanel_Width", [] { return false; }, [](bool) {}),
                 std::invalid_argument);
}

} // namespace
} // namespace settings::testing
