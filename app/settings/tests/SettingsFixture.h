/*
 * Gives the settings tests an owner for the stored values and helpers that inspect the file
 * directly. WindowRun binds each FakeWindow field by key to a TFormStorage section named MainForm
 * over a TXmlStorage. The tests call its steps in the window's order: construct (points the store
 * at the file), show (restores), close (saves), destroy (flushes to disk). valuesInFile parses a
 * written file with QXmlStreamReader, apart from the store, so the tests see what actually reached
 * disk. SettingsDir gives each test a fresh temporary directory in which config.xml lives.
 */
#pragma once
// A stand-in for the main window's side of the settings: the controls whose values
// are kept, bound to the form storage the way the window binds them, and one run of
// the window's lifecycle (create, show, close, destroy) over a settings file.

#include "app/settings/FormStorage.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/XmlStorage.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace settings::testing {

struct FakeWindow {
    // Start away from every built-in value, so that a restore that skips a property
    // shows.
    int searchMode = -1;
    int foldersWidth = -1;
    int itemsHeight = -1;
    bool sameFolder = true;
    int markAsDuplicates = -1;
    bool deleteRadio = false;
    bool moveRadio = true;
    bool changeSubjectRadio = true;
    bool mergeRadio = true;
    bool mergeAll = true;
    QString moveEdit = QStringLiteral("?");
    QString changeSubjectEdit = QStringLiteral("?");

    // Only the placement getter reads this rect; a restored placement goes to appliedPlacement
    // instead, so saving writes back this value and not what was restored.
    TWindowPlacement placement{.normalRect = QRect(10, 20, 816, 638)};
    int screenPixelsPerInch = 96;
    // Stays empty until a restore calls the placement setter, so a test can tell whether any
    // placement was applied at all.
    std::optional<TPlacementToApply> appliedPlacement;

    QList<bool> fieldTicks = defaultFieldTicks();
    QList<int> columnWidths{184, 48, 120, 120, 48};

    // Ticks the first three of kFieldListEntries entries and leaves the rest clear; needs at least
    // three entries, since operator[] does not grow the list.
    static QList<bool> defaultFieldTicks() {
        QList<bool> ticks(kFieldListEntries, false);
        ticks[0] = ticks[1] = ticks[2] = true;
        return ticks;
    }
};

// One run of the window over the settings file `fileName`.
class WindowRun {
public:
    // Binds by reference to `window`, which must outlive this run; every lambda captures that same
    // reference, so restores and saves act directly on the caller's FakeWindow.
    WindowRun(const QString& fileName, FakeWindow& window) : m_window(window) {
        // Tests read loadStatus() right after construction, so the file's state is already known
        // before show() restores anything.
        m_xml.setFileName(fileName); // FormCreate
        FakeWindow& w = m_window;
        m_form.bindInteger(
            "SearchMode_ItemIndex", [&w] { return w.searchMode; },
            [&w](int v) { w.searchMode = v; });
        m_form.bindInteger(
            "FoldersPanel_Width", [&w] { return w.foldersWidth; },
            [&w](int v) { w.foldersWidth = v; });
        m_form.bindInteger(
            "ItemsPanel_Height", [&w] { return w.itemsHeight; },
            [&w](int v) { w.itemsHeight = v; });
        m_form.bindBoolean(
            "SameFolderCheckBox_Checked", [&w] { return w.sameFolder; },
            [&w](bool v) { w.sameFolder = v; });
        m_form.bindInteger(
            "MarkAsDuplicates_ItemIndex", [&w] { return w.markAsDuplicates; },
            [&w](int v) { w.markAsDuplicates = v; });
        m_form.bindBoolean(
            "DeleteRadio_Checked", [&w] { return w.deleteRadio; },
            [&w](bool v) { w.deleteRadio = v; });
        m_form.bindBoolean(
            "MoveToFolderRadio_Checked", [&w] { return w.moveRadio; },
            [&w](bool v) { w.moveRadio = v; });
        m_form.bindBoolean(
            "ChangeSubjectRadio_Checked", [&w] { return w.changeSubjectRadio; },
            [&w](bool v) { w.changeSubjectRadio = v; });
        m_form.bindBoolean(
            "MergeRadio_Checked", [&w] { return w.mergeRadio; },
            [&w](bool v) { w.mergeRadio = v; });
        m_form.bindBoolean(
            "MergeAllCheckBox_Checked", [&w] { return w.mergeAll; },
            [&w](bool v) { w.mergeAll = v; });
        m_form.bindText(
            "MoveToFolderEdit_Text", [&w] { return w.moveEdit; },
            [&w](const QString& v) { w.moveEdit = v; });
        m_form.bindText(
            "ChangeSubjectEdit_Text", [&w] { return w.changeSubjectEdit; },
            [&w](const QString& v) { w.changeSubjectEdit = v; });
        // The third lambda reports screenPixelsPerInch, 96 unless a test changes it.
        m_form.bindPlacement([&w] { return w.placement; },
                             [&w](const TPlacementToApply& p) { w.appliedPlacement = p; },
                             [&w] { return w.screenPixelsPerInch; });
    }

    void show() {
        m_form.restoreProperties();
        // The window's current ticks and widths go in as the starting values, and the returned
        // lists replace them.
        m_window.fieldTicks = readFieldTicks(m_form, "ContactsCheckList", m_window.fieldTicks);
        m_window.columnWidths = LoadColumnWidths(m_window.columnWidths, "ItemsVST", m_form);
    }

    void close() {
        m_form.saveProperties();
        SaveColumnWidths(m_window.columnWidths, "ItemsVST", m_form);
        writeFieldTicks(m_form, "ContactsCheckList", m_window.fieldTicks);
    }

    // Returns the flush result, so a run whose file cannot be replaced reports false here.
    bool destroy() { return m_xml.flush(); }

    TXmlStorage& xml() { return m_xml; }
    TFormStorage& form() { return m_form; }

private:
    FakeWindow& m_window;
    TXmlStorage m_xml;
    // Must stay declared after m_xml: members are built in declaration order, and this initializer
    // hands m_xml to the form storage.
    TFormStorage m_form{m_xml, "MainForm"};
};

// Every value in a settings file by its path ("MainForm\ItemsVST\Column0Width"), read
// independently of the store; fails the test when the file is not a settings file.
inline QMap<QString, QString> valuesInFile(const QString& fileName) {
    QMap<QString, QString> values;
    QFile file(fileName);
    // EXPECT rather than ASSERT: a file that will not open fails the test, but the function still
    // goes on and returns what it gathered.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    QXmlStreamReader xml(&file);
    QStringList path;
    QString text;
    // Set by each start tag and cleared by each end tag, so only elements without child elements
    // are recorded: in <MainForm><A>1</A></MainForm> the end of A stores MainForm\A = 1, and the
    // end of MainForm, with leaf already false, stores nothing.
    bool leaf = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (path.isEmpty()) {
                // Only the outermost element's name is checked; path.mid(1) then drops it from
                // every key.
                EXPECT_EQ(xml.name(), u"Configuration");
            }
            path.append(xml.name().toString());
            text.clear();
            leaf = true;
            break;
        case QXmlStreamReader::Characters:
            // Appends, as one element's text can arrive in several Characters tokens; whitespace
            // after a child's end tag also lands here but is ignored because leaf is false by
            // then.
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (leaf)
                values.insert(path.mid(1).join('\\'), text);
            path.removeLast();
            leaf = false;
            break;
        default:
            break;
        }
    }
    // A malformed file also fails the test, with the reader's message.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return values;
}

inline void writeFile(const QString& fileName, const QByteArray& contents) {
    QFile file(fileName);
    // ASSERT_TRUE returns from this helper only; the calling test goes on after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

inline QByteArray fileContents(const QString& fileName) {
    QFile file(fileName);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A settings file under MainForm holding the given elements, e.g.
// settingsXml("<SearchMode_ItemIndex>1</SearchMode_ItemIndex>").
inline QByteArray settingsXml(const QByteArray& mainFormContent) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>" +
           mainFormContent + "</MainForm></Configuration>\n";
}

class SettingsDir : public ::testing::Test {
protected:
    // Each test gets its own directory, deleted with its contents when the fixture goes away, so
    // config.xml and config.xml.bad never carry over between tests.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString configFile() const { return path("config.xml"); }

    QTemporaryDir m_dir;
};

} // namespace settings::testing
