// The settings file itself: its format, damaged files, and replacing it safely.
#include "SettingsFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace settings::testing {
namespace {

// Case is ignored and surrounding whitespace trimmed; digits are not booleans here, and a word
// that merely starts like one ("yess") is refused; nullopt means the text is no boolean.
TEST(SettingsValues, BooleansReadFromTheirWordsInAnyCase) {
    const struct {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"TRUE", true},      {"true", true},      {"Yes", true},      {"y", true},
        {" TRUE\n", true},   {"FALSE", false},    {"no", false},      {"N", false},
        {"1", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}, {"yess", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBoolean(c.text), c.value) << c.text;
}

// Plain base 10 with an optional sign and trimmed spaces; a hex prefix, trailing letters or a
// fraction is refused, and 2147483648, one past the largest int, is refused instead of wrapping.
TEST(SettingsValues, IntegersAreDecimal) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {" 240 ", 240},
        {"0", 0},
        {"0x10", std::nullopt},
        {"4x", std::nullopt},
        {"", std::nullopt},
        {"1.0", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

// Each character an XML name cannot hold becomes one underscore ("a<b>&c" has three, giving
// "a_b__c"); a leading digit is replaced, not prefixed ("0abc" gives "_abc"); '-' and '.' stay
// after the first character, non-ASCII letters stay, and an empty name becomes "_".
TEST(SettingsValues, ElementNamesHoldOnlyWhatXmlNamesCan) {
    const struct {
        const char* name;
        const char* element;
    } cases[] = {
        {"Column0Width", "Column0Width"},
        {"Item 1\tx", "Item_1_x"},
        {"a:b", "a_b"},
        {"0abc", "_abc"},
        {"a<b>&c", "a_b__c"},
        {"Item-1.x", "Item-1.x"},
        {"Größe", "Größe"},
        {"", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TXmlStorage::elementName(QString::fromUtf8(c.name)), QString::fromUtf8(c.element))
            << c.name;
}

using SettingsFile = SettingsDir;

TEST_F(SettingsFile, ValuesAreNestedElementsUnderConfiguration) {
    TXmlStorage xml;
    xml.setFileName(configFile());
    xml.writeValue("MainForm\\ItemsVST\\Column0Width", "184");
    xml.writeValue("MainForm\\My Tree\\Col:1", "x");
    xml.writeValue("MainForm\\Empty", "");
    // Split into two literals so the hex escape \x01 ends there; written as one, \x01b would be
    // read as the single byte 0x1b.
    xml.writeValue("MainForm\\Odd", QString::fromUtf8("a\x01"
                                                      "b\xC3\xA4\n c"));
    ASSERT_TRUE(xml.flush());

    const QMap<QString, QString> values = valuesInFile(configFile());
    EXPECT_EQ(values.value("MainForm\\ItemsVST\\Column0Width"), "184");
    // The file holds the mapped element names, while readValue below finds the value under the
    // original key "My Tree\Col:1", so lookups map names the same way writes do.
    EXPECT_EQ(values.value("MainForm\\My_Tree\\Col_1"), "x");
    EXPECT_EQ(values.value("MainForm\\Empty", "missing"), "");
    EXPECT_EQ(values.value("MainForm\\Odd"), QString::fromUtf8("ab\xC3\xA4\n c"))
        << "a character XML cannot carry is left out rather than breaking the file";

    TXmlStorage again;
    again.setFileName(configFile());
    EXPECT_EQ(again.loadStatus(), TLoadStatus::Loaded);
    EXPECT_EQ(again.readValue("MainForm\\My Tree\\Col:1"), "x");
    EXPECT_EQ(again.readValue("MainForm\\Empty"), "");
    EXPECT_EQ(again.readValue("MainForm\\ItemsVST"), std::nullopt) << "a section is no value";
    EXPECT_EQ(again.readValue("MainForm\\Missing"), std::nullopt);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"config.xml"})
        << "no temporary file is left behind";
}

// Two complete values come before the cut; after close and destroy, the original bytes sit in
// config.xml.bad and a fresh file holds the window's values, including the 240 saved for the value
// that was lost.
TEST_F(SettingsFile, AFileCutShortKeepsWhatWasReadAndIsKeptAsBadBeforeItIsReplaced) {
    const QByteArray damaged =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
        "<SearchMode_ItemIndex>1</SearchMode_ItemIndex>"
        "<ItemsVST><Column0Width>250</Column0Width>"
        "<FoldersPanel_Width>31";
    writeFile(configFile(), damaged);
    FakeWindow window;
    {
        WindowRun run(configFile(), window);
        EXPECT_EQ(run.xml().loadStatus(), TLoadStatus::Damaged);
        run.show();
        EXPECT_EQ(window.searchMode, 1);
        EXPECT_EQ(window.columnWidths[0], 250);
        EXPECT_EQ(window.foldersWidth, 240) << "a value cut off is not taken";
        run.close();
        ASSERT_TRUE(run.destroy());
    }
    EXPECT_EQ(fileContents(configFile() + ".bad"), damaged);
    const QMap<QString, QString> values = valuesInFile(configFile());
    EXPECT_EQ(values.value("MainForm\\SearchMode_ItemIndex"), "1");
    EXPECT_EQ(values.value("MainForm\\FoldersPanel_Width"), "240");
}

TEST_F(SettingsFile, AFileThatIsNoSettingsFileGivesBuiltInValues) {
    const QByteArray cases[] = {
        "\x00\x01garbage\xff",
        "",
        "<Other><MainForm><SearchMode_ItemIndex>1</SearchMode_ItemIndex></MainForm></Other>",
        "<Configuration><MainForm><SearchMode_ItemIndex>1</Wrong></MainForm></Configuration>",
    };
    // Raw bytes, an empty file, a wrong root and a mismatched end tag each count as Damaged, and
    // the built-in 0 is restored even where the file names 1.
    for (const QByteArray& contents : cases) {
        SCOPED_TRACE(contents.toStdString());
        writeFile(configFile(), contents);
        // Cleared on each pass so the check below sees this case's bytes, not the .bad file left
        // by the previous case.
        QFile::remove(configFile() + ".bad");
        FakeWindow window;
        WindowRun run(configFile(), window);
        EXPECT_EQ(run.xml().loadStatus(), TLoadStatus::Damaged);
        run.show();
        EXPECT_EQ(window.searchMode, 0);
        run.close();
        ASSERT_TRUE(run.destroy());
        EXPECT_EQ(fileContents(configFile() + ".bad"), contents);
        EXPECT_EQ(valuesInFile(configFile()).value("MainForm\\SearchMode_ItemIndex"), "0");
    }
}

TEST_F(SettingsFile, AFileThatCannotBeOpenedIsNeverReplaced) {
    // A directory under the file's name cannot be opened as a file, which gives Unreadable.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("config.xml"));
    TXmlStorage xml;
    xml.setFileName(configFile());
    EXPECT_EQ(xml.loadStatus(), TLoadStatus::Unreadable);
    xml.writeValue("MainForm\\SearchMode_ItemIndex", "1");
    // Writes still land in memory and read back, but flush refuses and leaves the directory in
    // place.
    EXPECT_EQ(xml.readValue("MainForm\\SearchMode_ItemIndex"), "1");
    EXPECT_FALSE(xml.flush());
    EXPECT_TRUE(QFileInfo(configFile()).isDir());
}

TEST_F(SettingsFile, AProcessKilledWhileWritingLeavesTheOldFileIntact) {
    const QByteArray old = settingsXml("<MoveToFolderEdit_Text>old</MoveToFolderEdit_Text>");
    writeFile(configFile(), old);

    QProcess writer;
    // The helper program at TWSP_CRASH_WRITER gets the file and a new value and is expected to
    // crash mid-write; waiting is capped at 30 seconds.
    writer.start(TWSP_CRASH_WRITER, {configFile(), "new value"});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer was to die mid-write";

    EXPECT_EQ(fileContents(configFile()), old);
    EXPECT_TRUE(writer.readAllStandardOutput().contains("replacing"))
        << "the kill came after the new contents were written, before they replaced the file";

    TXmlStorage xml;
    xml.setFileName(configFile());
    // The old file still loads cleanly and keeps its old value.
    EXPECT_EQ(xml.loadStatus(), TLoadStatus::Loaded);
    EXPECT_EQ(xml.readValue("MainForm\\MoveToFolderEdit_Text"), "old");
}

TEST_F(SettingsFile, AbsurdNestingIsLeftOutAndTheFileStaysItsSize) {
    // 3,000 levels below the values the window keeps: 33 KB.
    constexpr int kLevels = 3000;
    const QByteArray deep = "<?xml version=\"1.0\"?>\n<Configuration><MainForm>"
                            "<SearchMode_ItemIndex>1</SearchMode_ItemIndex><Deep>" +
                            QByteArray("<a>").repeated(kLevels) + "x" +
                            QByteArray("</a>").repeated(kLevels) +
                            "</Deep><Width>31</Width></MainForm></Configuration>\n";
    writeFile(configFile(), deep);
    TXmlStorage xml;
    xml.setFileName(configFile());
    // The nested subtree is dropped whole, so no path into it reads back, and the status is
    // Damaged even though the values around it are kept.
    EXPECT_EQ(xml.loadStatus(), TLoadStatus::Damaged);
    EXPECT_EQ(xml.readValue("MainForm\\SearchMode_ItemIndex"), "1");
    EXPECT_EQ(xml.readValue("MainForm\\Width"), "31") << "what follows the nesting is read";
    EXPECT_FALSE(xml.readValue("MainForm\\Deep" + QString("\\a").repeated(kLevels)));

    // Values too deep to keep are refused, however they come.
    const QString tooDeep = "MainForm" + QString("\\b").repeated(100000);
    // 100000 levels under MainForm; the write is refused entirely, so not even the first level
    // MainForm\b is created.
    xml.writeValue(tooDeep, "y");
    EXPECT_FALSE(xml.readValue(tooDeep));
    EXPECT_FALSE(xml.readValue("MainForm\\b"));
    xml.writeValue("MainForm\\ItemsVST\\Column0Width", "184");

    ASSERT_TRUE(xml.flush());
    // Staying under 16 KB shows the dropped nesting was not written back, while the original stays
    // whole in the .bad file.
    EXPECT_LT(QFileInfo(configFile()).size(), 16 * 1024);
    EXPECT_EQ(fileContents(configFile() + ".bad"), deep) << "the original is kept beside it";
    const QMap<QString, QString> values = valuesInFile(configFile());
    EXPECT_EQ(values.value("MainForm\\SearchMode_ItemIndex"), "1");
    EXPECT_EQ(values.value("MainForm\\Width"), "31");
    EXPECT_EQ(values.value("MainForm\\ItemsVST\\Column0Width"), "184");
}

TEST_F(SettingsFile, ManyValuesSideBySideAreReadAndWrittenQuickly) {
    constexpr int kValues = 60000;
    QByteArray wide = "<Configuration><MainForm>";
    // 60000 sibling elements, <V0>0</V0> through <V59999>59999</V59999>, directly under MainForm.
    for (int i = 0; i < kValues; ++i)
        wide += "<V" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</V" +
                QByteArray::number(i) + ">";
    wide += "</MainForm></Configuration>";
    writeFile(configFile(), wide);
    QElapsedTimer timer;
    // Started before the store is built, so the 3-second limit covers loading, the reads and the
    // flush, but not the check of the written file.
    timer.start();
    TXmlStorage xml;
    xml.setFileName(configFile());
    EXPECT_EQ(xml.loadStatus(), TLoadStatus::Loaded);
    // Every 997th value, from 0 to 59820: 61 reads spread across the list.
    for (int i = 0; i < kValues; i += 997)
        EXPECT_EQ(xml.readValue(QString("MainForm\\V%1").arg(i)), QString::number(i));
    ASSERT_TRUE(xml.flush());
    EXPECT_LT(timer.elapsed(), 3000);
    // Every sibling survives the round trip.
    EXPECT_EQ(valuesInFile(configFile()).size(), kValues);
}

} // namespace
} // namespace settings::testing
