// twsp-store driven as a user runs it: a child process on a temporary profile.
#include "ContactFile.h"
#include "ContactSources.h"
#include "FormatFixtures.h"
#include "VCard.h"
#include "corre/Session.h"
#include "corre/tests/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace twsp::contacts;

namespace {

// One finished run of the tool: its exit code, and standard output and standard error kept apart;
// -1 until filled in.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class StoreTool : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString profileFolder() const { return path("xdg/Corvane/Profiles/Default"); }

    // Nothing is written to standard input and the system environment is kept, apart from
    // XDG_DATA_HOME. A run past 120 s fails the EXPECT but still returns what was read.
    ToolRun run(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("xdg")); // never the real home folder
        p.setProcessEnvironment(env);
        p.start(TWSP_STORE_TOOL, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        ToolRun r{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                  QString::fromUtf8(p.readAllStandardError())};
        return r;
    }

    // The name is relative to the temporary folder. An ASSERT in a void helper returns only from
    // the helper, so the calling test goes on after a failed open.
    void write(const QString& name, const QByteArray& data) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened reads as empty, so comparing it with empty content also passes
    // when the file is missing.
    QByteArray read(const QString& file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The folder's item count as `folders` shows it; -1 when it is not listed.
    int itemCount(const QString& store, const QString& folder) const {
        // The same parsing as the `folders` listing: cells split on two or more spaces, commas
        // removed from the count.
        const ToolRun r = run({"folders", "--store", store});
        for (const QString& line : r.out.split('\n')) {
            const QStringList cells = line.trimmed().split(QRegularExpression("\\s{2,}"));
            if (cells.size() == 3 && cells[0] == folder)
                return QString(cells[2]).remove(',').toInt();
        }
        return -1;
    }
};

// The extra lines are sorted before they are compared, so the same lines in another order do not
// count as a difference.
QStringList sortedExtras(const ContactRecord& r) {
    QStringList lines = r.extraLines;
    lines.sort();
    return lines;
}

// The sizes are compared first with ASSERT, which returns from this helper only. Records are then
// paired by position: properties must match exactly, and extra lines as sorted lists. Each failure
// names the record's index.
void expectSameRecords(const QList<ContactRecord>& a, const QList<ContactRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].properties, b[i].properties) << "record " << i;
        EXPECT_EQ(sortedExtras(a[i]), sortedExtras(b[i])) << "record " << i;
    }
}

} // namespace

TEST_F(StoreTool, RoundTripOfEveryFormatThroughTheStore) {
    const QList<std::pair<QString, QByteArray>> files{
        {"v21.vcf", fixtures::vcard21()},
        {"v30.vcf", fixtures::vcard30()},
        {"v40.vcf", fixtures::vcard40()},
        {"outlook.csv", fixtures::outlookCsv()},
        {"properties.vcf", fixtures::mappedPropertiesVCard()},
        {"properties.csv", fixtures::mappedPropertiesCsv()},
    };
    ASSERT_EQ(run({"add-store", "Round Trip"}).exitCode, 0);
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name.toStdString());
        write(name, data);
        const QString folder = "In/" + name;
        // The store is named "round trip" on import and "Round Trip" on export: both find the
        // store added under its own case.
        const ToolRun imported =
            run({"import", path(name), "--store", "round trip", "--folder", folder});
        ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
        const QString output = path("out-" + name);
        const ToolRun exported =
            run({"export", "--store", "Round Trip", "--folder", folder, "--output", output});
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // No --format is given on export, yet the comparison reads both files with
        // readContactFile, so any format that reads back to the same records passes.
        expectSameRecords(readContactFile(path(name)).records, readContactFile(output).records);
    }
}

// Google Contacts' and Thunderbird's CSV exports go through the store and come back in
// their own style as they were read.
TEST_F(StoreTool, CsvOfEachStyleComesBackInItsStyle) {
    // Each entry is a fixture file, its bytes, and the CSV style to export it in.
    const QList<std::tuple<QString, QByteArray, QString>> files{
        {"google.csv", fixtures::googleCsv(), "google"},
        {"google-new.csv", fixtures::googleNewCsv(), "google"},
        {"thunderbird.csv", fixtures::thunderbirdCsv(), "thunderbird"},
        {"outlook.csv", fixtures::outlookCsv(), "outlook"},
    };
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    for (const auto& [name, data, style] : files) {
        SCOPED_TRACE(name.toStdString());
        write(name, data);
        const ToolRun imported = run({"import", path(name), "--store", "S", "--folder", name});
        ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
        // An empty standard error shows each style was read without warnings, not merely that the
        // import succeeded.
        EXPECT_TRUE(imported.err.isEmpty()) << imported.err.toStdString();
        const QString output = path("out-" + name);
        const ToolRun exported = run({"export", "--store", "S", "--folder", name, "--format", "csv",
                                      "--csv-style", style, "--output", output});
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        expectSameRecords(readContactFile(path(name)).records, readContactFile(output).records);
    }
    // The style is checked before anything is read, and is for CSV only.
    for (const QStringList& options : {QStringList{"--csv-style", "excel"},
                                       QStringList{"--format", "vcf", "--csv-style", "google"}}) {
        const ToolRun r =
            run(QStringList{"export", "--store", "S", "--folder", "google.csv"} + options);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// A CSV file with no name, e-mail or phone heading of any style is refused and nothing
// is written: no folder is created and an existing one stays empty.
TEST_F(StoreTool, ACsvFileWithoutKnownHeadingsIsRefusedAndWritesNothing) {
    // A CSV file whose only headings are Company, Notes and Colour.
    write("other.csv", "Company,Notes,Colour\r\nAcme,A note,blue\r\n");
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    ASSERT_EQ(run({"add-folder", "--store", "S", "--folder", "Old"}).exitCode, 0);
    // One run against a folder that does not exist yet and one against an existing empty folder.
    // Each must fail with 3 and name all three known styles.
    for (const QString folder : {"New", "Old"}) {
        const ToolRun r = run({"import", path("other.csv"), "--store", "S", "--folder", folder});
        EXPECT_EQ(r.exitCode, 3);
        for (const char* style : {"Outlook", "Google Contacts", "Thunderbird"})
            EXPECT_TRUE(r.err.contains(style)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("nothing was imported")) << r.err.toStdString();
    }
    // The refused import made no folder New and put nothing into Old.
    EXPECT_EQ(itemCount("S", "New"), -1);
    EXPECT_EQ(itemCount("S", "Old"), 0);
}

// The lines of real address books come back from the store as they were read: the
// store keeps what its properties cannot say beside them.
TEST_F(StoreTool, ProducerCardsComeBackOutOfTheStoreAsTheyWereRead) {
    // All producer cards are joined into one file, so their lines are counted together in the line
    // numbers the tool reports.
    QByteArray cards;
    for (const fixtures::ProducerCard& c : fixtures::producerCards())
        cards += c.card;
    // One card with a photo that cannot be read: imported without it, and reported.
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;Photo;;;\r\nFN:Photo Broken\r\n"
             "item1.EMAIL;type=INTERNET;type=pref:photo@example.com\r\n"
             "PHOTO;ENCODING=b;TYPE=JPEG:not base64 at all!\r\nEND:VCARD\r\n";
    const qsizetype photoLine =
        cards.left(cards.indexOf("PHOTO;ENCODING=b;TYPE=JPEG:not")).count('\n') + 1;
    write("producers.vcf", cards);
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported =
        run({"import", path("producers.vcf"), "--store", "S", "--folder", "Contacts"});
    // Exit code 0 despite the warning: the card itself is imported, only its photo is dropped.
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(QString("%1:%2: PHOTO could not be read (bad base64 data)")
                                          .arg(path("producers.vcf"))
                                          .arg(photoLine)))
        << imported.err.toStdString();
    // Every producer card plus the card with the broken photo.
    EXPECT_EQ(itemCount("S", "Contacts"), fixtures::producerCards().size() + 1);
    const QString output = path("out.vcf");
    ASSERT_EQ(run({"export", "--store", "S", "--folder", "Contacts", "--output", output}).exitCode,
              0);
    QFile out(output);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The expected text is what writeVCards makes from a direct parse of the same bytes. So going
    // through the store may neither add nor drop anything that writing the parsed records would
    // not.
    EXPECT_EQ(QString::fromUtf8(out.readAll()),
              QString::fromUtf8(writeVCards(readVCards(cards).records)));
    // The same as vCard 4.0 (3.0 is the default).
    const QString output40 = path("out40.vcf");
    // The same folder exported with --vcard 4.0 must match writeVCards with VCardVersion::V40 byte
    // for byte.
    ASSERT_EQ(run({"export", "--store", "S", "--folder", "Contacts", "--vcard", "4.0", "--output",
                   output40})
                  .exitCode,
              0);
    QFile out40(output40);
    ASSERT_TRUE(out40.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out40.readAll()),
              QString::fromUtf8(writeVCards(readVCards(cards).records, VCardVersion::V40)));
}

// Cards that share nothing but empty fields, and a group card, are nobody's duplicates.
TEST_F(StoreTool, CardsWithNothingToCompareAndGroupCardsAreInNoGroup) {
    QByteArray cards;
    // Three cards that carry only a name and an organisation, each different, then one group card
    // and two identical Ann Lee cards.
    for (const char* company : {"City Electric", "Joe's Pizza", "Dentist"})
        cards += QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:") + company + "\nORG:" + company +
                 "\nEND:VCARD\n";
    cards += "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Family\nMEMBER:urn:uuid:a\nEND:VCARD\n";
    for (int i = 0; i < 2; ++i)
        cards += "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nEMAIL:ann@example.com\n"
                 "END:VCARD\n";
    write("book.vcf", cards);
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    ASSERT_EQ(run({"import", path("book.vcf"), "--store", "S", "--folder", "Contacts"}).exitCode,
              0);

    // Runs `find` with JSON output and turns each group into "<subject> x<number of items>". The
    // two identical cards thus give "Ann Lee x2".
    const auto groups = [&](const QStringList& options) {
        const ToolRun r =
            run(QStringList{"find", "--store", "S", "--folder", "Contacts", "--format", "json"} +
                options);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList subjects;
        for (const auto& g :
             QJsonDocument::fromJson(r.out.toUtf8()).object().value("groups").toArray())
            subjects << g.toObject().value("subject").toString() + " x" +
                            QString::number(g.toObject().value("items").toArray().size());
        return subjects;
    };
    for (const char* mode : {"detailed", "fast", "similar"}) {
        SCOPED_TRACE(mode);
        // In every mode the only group is the Ann Lee pair: neither the company cards nor the
        // group card join any group.
        EXPECT_EQ(groups({"--mode", mode}), QStringList{"Ann Lee x2"});
        // Compared only on the mobile number, which no card has, even the identical pair forms no
        // group.
        EXPECT_EQ(groups({"--mode", mode, "--fields", "MobileTelephoneNumber"}), QStringList());
    }

    // The group leaves the store as the group it came in as.
    const ToolRun exported =
        run({"export", "--store", "S", "--folder", "Contacts", "--output", path("out.vcf")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const QByteArray out = read(path("out.vcf"));
    EXPECT_TRUE(out.contains("KIND:group")) << out.toStdString();
    EXPECT_TRUE(out.contains("MEMBER:urn:uuid:a")) << out.toStdString();
}

TEST_F(StoreTool, BadCardsAreReportedAndSkippedTheGoodOnesImported) {
    // The good 3.0 fixture, a card with a line lacking ':', then the good 4.0 fixture, all in one
    // file.
    write("mixed.vcf", fixtures::vcard30() +
                           "BEGIN:VCARD\nVERSION:3.0\nFN:Broken\nno colon here\nEND:VCARD\n" +
                           fixtures::vcard40());
    // A sample of 0 contacts makes the store S with an empty Contacts folder.
    const ToolRun r = run({"sample", "--store", "S", "--folder", "Contacts", "--contacts", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const ToolRun imported =
        run({"import", path("mixed.vcf"), "--store", "S", "--folder", "Contacts"});
    // Exit code 1: the import went through but skipped a card. The bad line is reported by file
    // and line number, and both good cards are stored.
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_TRUE(imported.err.contains(path("mixed.vcf") + ":30: line has no ':'"))
        << imported.err.toStdString();
    EXPECT_EQ(itemCount("S", "Contacts"), 2);
}

TEST_F(StoreTool, AFileThatCannotBeReadChangesNothing) {
    write("good.vcf", fixtures::vcard30());
    write("notes.txt", "just some notes\n");
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    ASSERT_EQ(run({"add-folder", "--store", "S", "--folder", "Contacts"}).exitCode, 0);
    // A folder is a vdir: one without any vCard file is no address book.
    ASSERT_TRUE(QDir().mkpath(path("no-cards")));
    // Each bad input is given next to a good file. The whole import is refused with exit code 3,
    // the bad path is named, and nothing from the good file is stored either.
    for (const QString& bad : {path("missing.vcf"), path("notes.txt"), path("no-cards")}) {
        const ToolRun r =
            run({"import", path("good.vcf"), bad, "--store", "S", "--folder", "Contacts"});
        EXPECT_EQ(r.exitCode, 3) << bad.toStdString();
        EXPECT_TRUE(r.err.contains(bad + ": ")) << r.err.toStdString();
    }
    // Still empty after all three runs, so a refusal of one input stops the other inputs too.
    EXPECT_EQ(itemCount("S", "Contacts"), 0);
}

TEST_F(StoreTool, AStoreFileThatIsNotAStoreOrIsDamagedIsRefusedAndLeftAlone) {
    write("good.vcf", fixtures::vcard30());
    // A real store with sample data, whose bytes are then cut in various ways below.
    ASSERT_EQ(
        run({"sample", "--store", "Real", "--folder", "Contacts", "--contacts", "200"}).exitCode,
        0);
    const QString storeFile = profileFolder() + "/Real.sqlite";
    const QByteArray original = read(storeFile);
    ASSERT_FALSE(original.isEmpty());
    // A file that was a store and was cut short is damaged; another file is no store.
    const struct {
        const char* what;
        QByteArray content;
        QString said;
    } damages[] = {
        {"not a store", QByteArray("This is a text file, not a store.\n").repeated(100),
         "is not a message store"},
        {"cut in half", original.left(original.size() / 2), "is damaged"},
        {"cut after a page", original.left(4096), "is damaged"},
        {"cut within its header", original.left(60), "is damaged"},
        {"empty", QByteArray(), ""},
    };
    for (const auto& [what, content, said] : damages) {
        SCOPED_TRACE(what);
        // Turns the store's absolute path into a name relative to the temporary folder, which
        // write() expects.
        write(storeFile.mid(dir.path().size() + 1), content);
        const ToolRun r =
            run({"import", path("good.vcf"), "--store", "Real", "--folder", "Contacts"});
        EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("twsp-store: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
        // The store file still holds exactly the bytes written into it: the tool neither repaired
        // nor replaced it.
        EXPECT_EQ(read(storeFile), content); // never half-written
        // Listings report the refused store and still show the others.
        const ToolRun stores = run({"stores"});
        // Listing the stores also exits with 5 because of the refused file. It still prints the
        // default store on standard output and names the refused file on standard error.
        EXPECT_EQ(stores.exitCode, 5);
        EXPECT_TRUE(stores.out.contains("Personal Folders\tkind 1"));
        EXPECT_TRUE(stores.err.contains("Real.sqlite")) << stores.err.toStdString();
    }
}

TEST_F(StoreTool, UsageAndLookupErrorsHaveTheirExitCodes) {
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    // Usage errors exit with 2, stores, folders or names that are not there or already there with
    // 4. Adding "S" a second time is 4 because S exists. The last cases reject an unknown format,
    // vCard 2.1 output, and a vCard version given with CSV.
    const QList<std::pair<QStringList, int>> cases{
        {{"frobnicate"}, 2},
        {{"folders", "--colour", "red"}, 2},
        {{"import", "--store", "S", "--folder", "C"}, 2},
        {{"export", "--store", "S"}, 2},
        {{"add-folder", "--store", "S", "--folder", "A//B"}, 2},
        {{"add-folder", "--store", "S", "--folder", "A", "--type", "fax"}, 2},
        {{"sample", "--store", "S", "--folder", "C", "--contacts", "10", "--duplicate-share", "1"},
         2},
        {{"add-store", "S"}, 4},
        {{"folders", "--store", "Nowhere"}, 4},
        {{"export", "--store", "S", "--folder", "Nothing"}, 4},
        {{"export", "--store", "S", "--folder", "Deleted Items", "--format", "pdf"}, 2},
        {{"export", "--store", "S", "--folder", "Deleted Items", "--vcard", "2.1"}, 2},
        {{"export", "--store", "S", "--folder", "Deleted Items", "--format", "csv", "--vcard",
          "4.0"},
         2},
    };
    for (const auto& [args, code] : cases) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, code) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("twsp-store: ")) << r.err.toStdString();
    }
    // --help lists every command indented by two spaces, and the exit codes.
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command :
         {"stores", "folders", "add-store", "add-folder", "import", "export", "sample",
          "set-password", "rename-store", "remove-store", "remove-folder", "empty-deleted",
          "fields"})
        EXPECT_TRUE(help.out.contains(QString("  ") + command)) << command;
    EXPECT_TRUE(help.out.contains("Exit codes:"));
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version line must be exactly the tool name and three dot-separated numbers, with nothing
    // after it.
    EXPECT_TRUE(version.out.contains(QRegularExpression("^twsp-store \\d+\\.\\d+\\.\\d+\n$")))
        << version.out.toStdString();
}

TEST_F(StoreTool, StoreFileNamesComeSafelyFromTheStoreName) {
    // The store is added under the name as typed. Its file name turns the path separators into
    // underscores, "../../etc/passwd" becoming "_._etc_passwd.sqlite" inside the profile folder.
    const ToolRun r = run({"add-store", "../../etc/passwd"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(profileFolder() + "/_._etc_passwd.sqlite"))
        << QDir(profileFolder()).entryList().join(' ').toStdString();
    ASSERT_EQ(run({"add-store", "Other"}).exitCode, 0);
    ASSERT_EQ(run({"add-store", "other?"}).exitCode, 0); // "other_" is free
    const ToolRun stores = run({"stores"});
    // The listing shows the name as typed, with kind 2, not the file's name.
    EXPECT_TRUE(stores.out.contains("../../etc/passwd\tkind 2"));
}

// A new user's first steps: sample data, the folder list, an export and its import.
TEST_F(StoreTool, SampleExportAndImportGiveTheSameContacts) {
    // Seed 1 makes the sample repeatable: 1000 contacts, a tenth of them duplicates.
    const ToolRun sample = run({"sample", "--store", "Sample Contacts", "--folder", "Contacts",
                                "--contacts", "1000", "--duplicate-share", "0.1", "--seed", "1"});
    ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
    const ToolRun folders = run({"folders"});
    // The regular expression needs the folder on its own line, indented by two spaces, with its
    // kind and a count written with a thousands comma.
    EXPECT_TRUE(folders.out.contains(QRegularExpression("\n  Contacts +contact +1,000\n")))
        << folders.out.toStdString();

    const ToolRun exported = run({"export", "--store", "Sample Contacts", "--folder", "Contacts",
                                  "--format", "vcf", "--output", path("contacts.vcf")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const ToolRun imported =
        run({"import", path("contacts.vcf"), "--store", "Sample Contacts", "--folder", "Imported"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // All 1000 come back in, duplicates included: import does not drop duplicates.
    EXPECT_EQ(itemCount("Sample Contacts", "Imported"), 1000);
    ASSERT_EQ(run({"export", "--store", "Sample Contacts", "--folder", "Imported", "--output",
                   path("again.vcf")})
                  .exitCode,
              0);
    const ParseResult first = readContactFile(path("contacts.vcf"));
    const ParseResult again = readContactFile(path("again.vcf"));
    // The first export must parse without problems, and the export of the re-imported folder must
    // match it record by record.
    EXPECT_TRUE(first.problems.isEmpty());
    expectSameRecords(first.records, again.records);

    // The same seed gives the same contacts.
    ASSERT_EQ(run({"sample", "--store", "Second", "--folder", "Contacts", "--contacts", "1000",
                   "--duplicate-share", "0.1", "--seed", "1"})
                  .exitCode,
              0);
    ASSERT_EQ(
        run({"export", "--store", "Second", "--folder", "Contacts", "--output", path("second.vcf")})
            .exitCode,
        0);
    // Byte-identical files from two stores of other names: with the same seed the export depends
    // neither on the store's name nor on when it was made.
    EXPECT_EQ(read(path("second.vcf")), read(path("contacts.vcf")));
}

TEST_F(StoreTool, StoresAddedByToolsRunTogetherAreAllKept) {
    // The profile is made before the processes start, so the runs below only add stores.
    ASSERT_EQ(run({"stores"}).exitCode, 0); // the first log-on makes the profile
    // "Same?" and "Same*" both want the file "Same_.sqlite".
    const QStringList names{"Archive", "Work", "Family", "Old", "Same?", "Same*"};
    std::vector<std::unique_ptr<QProcess>> tools;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", path("xdg"));
    // All six processes are started before any is waited for, so they run at the same time against
    // one profile.
    for (const QString& name : names) {
        tools.push_back(std::make_unique<QProcess>());
        tools.back()->setProcessEnvironment(env);
        tools.back()->start(TWSP_STORE_TOOL, {"add-store", name});
    }
    // Each run must end within 60 s with exit code 0 and a message starting "Added".
    for (size_t i = 0; i < tools.size(); ++i) {
        ASSERT_TRUE(tools[i]->waitForFinished(60000));
        EXPECT_EQ(tools[i]->exitCode(), 0) << tools[i]->readAllStandardError().toStdString();
        EXPECT_TRUE(tools[i]->readAllStandardOutput().startsWith("Added"));
    }
    const ToolRun stores = run({"stores"});
    EXPECT_EQ(stores.exitCode, 0) << stores.err.toStdString();
    // Every name is listed with kind 2. That includes "Same?" and "Same*", which want the same
    // file name, so no run lost another run's store.
    for (const QString& name : names)
        EXPECT_TRUE(stores.out.contains(name + "\tkind 2")) << name.toStdString();
}

TEST_F(StoreTool, AStoreWhoseFoldersFormACycleIsDamaged) {
    // Adds Friends under Contacts, so the root, Contacts and Friends form a chain.
    ASSERT_EQ(
        run({"add-folder", "--store", "Personal Folders", "--folder", "Contacts/Friends"}).exitCode,
        0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(profileFolder() + "/Personal Folders.sqlite"), &db),
              SQLITE_OK);
    // The root's parent is set to Friends, so root, Friends and Contacts now lead back into each
    // other and no folder reaches a top.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE folders SET parent=(SELECT id FROM folders WHERE "
                           "name='Friends') WHERE role='root'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Listing all stores and listing this one store both end with exit code 5 and call the store
    // damaged.
    for (const QStringList& args :
         {QStringList{"folders"}, QStringList{"folders", "--store", "Personal Folders"}}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 5) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("damaged")) << r.err.toStdString();
    }
}

// A store whose folder index lost entries while no program had it open opens (only its
// header is looked at), but what reads a folder whole does not take a part for the whole.
TEST_F(StoreTool, ExportAndRemoveRefuseAFolderWhoseIndexLostItems) {
    // A sample of 300 contacts, larger than the 100 items the rebuilt index below keeps.
    ASSERT_EQ(run({"sample", "--store", "S", "--folder", "Contacts", "--contacts", "300",
                   "--duplicate-share", "0.2", "--seed", "3"})
                  .exitCode,
              0);
    const QString storeFile = profileFolder() + "/S.sqlite";
    // The index is rebuilt with the first 100 items only and then declared whole again.
    storetest::runSql(
        storeFile, "DROP INDEX items_folder;"
                   "CREATE INDEX items_folder ON items(folder, id) WHERE id <= 100;"
                   "PRAGMA writable_schema=ON;"
                   "UPDATE sqlite_schema SET sql='CREATE INDEX items_folder ON items(folder, id)' "
                   "WHERE name='items_folder';");
    // The contacts stored in the folder, read row by row.
    const auto storedContacts = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(storeFile).constData(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM items NOT INDEXED WHERE folder="
                           "(SELECT id FROM folders WHERE name='Contacts')",
                           -1, &s, nullptr);
        const int count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return count;
    };
    ASSERT_EQ(storedContacts(), 300);

    const ToolRun exported =
        run({"export", "--store", "S", "--folder", "Contacts", "--output", path("out.vcf")});
    // The export is refused with exit code 5, the store file named as damaged, and no output file
    // left behind.
    EXPECT_EQ(exported.exitCode, 5) << exported.out.toStdString();
    EXPECT_TRUE(exported.err.contains("the store file \"" + storeFile + "\" is damaged"))
        << exported.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.vcf")));

    // Finding duplicates and removing items, both of which read the whole folder, are refused in
    // the same way.
    for (const QStringList& args :
         {QStringList{"find", "--store", "S", "--folder", "Contacts"},
          QStringList{"remove", "--store", "S", "--folder", "Contacts", "--method", "delete"}}) {
        SCOPED_TRACE(args.first().toStdString());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 5) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains("is damaged")) << r.err.toStdString();
    }
    // Counted from the table itself: remove deleted nothing.
    EXPECT_EQ(storedContacts(), 300); // nothing was removed
}

// A value that the store took from one file can always be exported and imported again.
TEST_F(StoreTool, ControlCharactersAreRemovedOnImportSoThatExportsImportAgain) {
    // The quoted-printable "=00" in the NOTE decodes to a NUL character. The tool reports that
    // fourth line (BEGIN, VERSION, N, NOTE) and imports the card with the character removed.
    write("nul.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Null;Nina\r\n"
                     "NOTE;ENCODING=QUOTED-PRINTABLE:a=00b\r\nEND:VCARD\r\n" +
                         fixtures::vcard30());
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported = run({"import", path("nul.vcf"), "--store", "S", "--folder", "In"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(path("nul.vcf") + ":4: ")) << imported.err.toStdString();
    // Each format is exported and imported into its own folder. Both cards must come back, so the
    // cleaned value reads again.
    for (const QString format : {"vcf", "csv"}) {
        const QString file = path("out." + format);
        ASSERT_EQ(run({"export", "--store", "S", "--folder", "In", "--output", file}).exitCode, 0);
        const ToolRun again = run({"import", file, "--store", "S", "--folder", "Again " + format});
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(itemCount("S", "Again " + format), 2);
    }
}

// Output that cannot be written fails the export; a FIFO or a device named by --output is
// written to, never replaced by a file.
TEST_F(StoreTool, ExportFailsOnWriteErrorsAndWritesIntoFifosAndDevices) {
    ASSERT_EQ(run({"sample", "--store", "S", "--folder", "Contacts", "--contacts", "20"}).exitCode,
              0);
    const QStringList exportArgs{"export", "--store", "S", "--folder", "Contacts"};
    // Runs the export with standard output sent to a file and no --output. Only standard error is
    // kept.
    const auto runWithOutput = [&](const QStringList& args, const QString& stdoutFile) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("xdg"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(stdoutFile);
        p.start(TWSP_STORE_TOOL, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return ToolRun{p.exitCode(), {}, QString::fromUtf8(p.readAllStandardError())};
    };
    // The file type bits of stat(), or 0 when stat fails, so a missing path differs from any type.
    const auto fileType = [](const QString& file) {
        struct stat s {};
        return ::stat(QFile::encodeName(file).constData(), &s) == 0 ? s.st_mode & S_IFMT : 0u;
    };

    // Every write to /dev/full fails for lack of space. The export exits with 3 and its message
    // names standard output.
    const ToolRun full = runWithOutput(exportArgs, "/dev/full");
    EXPECT_EQ(full.exitCode, 3) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("standard output")) << full.err.toStdString();

    const QString fifo = path("contacts.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader is started first: opening a FIFO for writing blocks until a reader has it open,
    // so without `cat` the export would wait.
    QProcess reader;
    reader.start("cat", {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    const ToolRun toFifo = run(exportArgs + QStringList{"--output", fifo});
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err.toStdString();
    // A reader still running after 10 s is killed, so it cannot hold up the test.
    if (!reader.waitForFinished(10000))
        reader.kill();
    EXPECT_EQ(readVCards(reader.readAllStandardOutput()).records.size(), 20);
    // The FIFO gets all 20 cards and is still a FIFO afterwards, not a regular file put in its
    // place.
    EXPECT_EQ(fileType(fifo), unsigned(S_IFIFO));

    // A node of the full device (1, 7) in the test's own folder, where one can be made.
    const QString device = path("full");
    // Making a device node usually needs privileges. Without them the test ends here as skipped,
    // after the FIFO checks have run.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    const ToolRun toDevice = run(exportArgs + QStringList{"--output", device});
    // Writing into the node fails as /dev/full does. The message names the node's path, and the
    // node stays a character device.
    EXPECT_EQ(toDevice.exitCode, 3) << toDevice.err.toStdString();
    EXPECT_TRUE(toDevice.err.contains(device)) << toDevice.err.toStdString();
    EXPECT_EQ(fileType(device), unsigned(S_IFCHR));
}

// An import that fails while it writes leaves the store as it was: the folder that it
// was to create included.
TEST_F(StoreTool, AFailedImportLeavesNoNewFolderBehind) {
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    // The store file refuses a contact named "Refused", as a full disk would refuse it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(profileFolder() + "/S.sqlite").constData(), &db),
              SQLITE_OK);
    // The trigger aborts the insert of a contact named "Refused". The second card of the file then
    // fails after the first was written, and the import must undo both.
    const int created = sqlite3_exec(db,
                                     "CREATE TRIGGER refuse BEFORE INSERT ON items "
                                     "WHEN NEW.p_FirstName = 'Refused' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                     nullptr, nullptr, nullptr);
    // The database is closed before the result is checked, so a failed ASSERT does not leave the
    // handle open.
    sqlite3_close(db);
    ASSERT_EQ(created, SQLITE_OK);
    write("two.vcf",
          fixtures::vcard30() + "BEGIN:VCARD\nVERSION:3.0\nN:Nobody;Refused\nEND:VCARD\n");

    const ToolRun r = run({"import", path("two.vcf"), "--store", "S", "--folder", "New/Sub"});
    // Exit code 5 and "Nothing was written": neither New nor New/Sub exists afterwards.
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.err.contains("Nothing was written")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Added")) << r.out.toStdString();
    EXPECT_EQ(itemCount("S", "New"), -1);
    EXPECT_EQ(itemCount("S", "New/Sub"), -1);
    // Into an existing folder, the same file changes nothing either.
    ASSERT_EQ(run({"add-folder", "--store", "S", "--folder", "Old"}).exitCode, 0);
    // The existing folder stays at 0, so the first card, written before the failure, was undone
    // too.
    EXPECT_EQ(run({"import", path("two.vcf"), "--store", "S", "--folder", "Old"}).exitCode, 5);
    EXPECT_EQ(itemCount("S", "Old"), 0);
}

// Every item of the folder that the format can carry is written; any other is named and
// makes the export end with exit code 1.
TEST_F(StoreTool, ExportReportsEveryItemThatItLeavesOut) {
    ASSERT_EQ(run({"sample", "--store", "S", "--folder", "Contacts", "--contacts", "12"}).exitCode,
              0);
    {
        // A mail item moved into the contact folder keeps its kind.
        auto session = corre::createSession(profileFolder());
        session->logon();
        auto stores = session->stores();
        std::unique_ptr<outlook::Store> store;
        // Stores are numbered from 1 to count(); the loop ends at the first store named "S".
        for (int i = 1; i <= stores->count() && !store; ++i)
            if (auto s = stores->item(i); s->name() == "S")
                store = std::move(s);
        ASSERT_TRUE(store);
        auto folders = store->rootFolder()->folders();
        std::unique_ptr<outlook::Folder> contacts;
        for (auto f = folders->getFirst(); f; f = folders->getNext())
            if (f->name() == "Contacts")
                contacts = std::move(f);
        ASSERT_TRUE(contacts);
        // A mail item is made in Deleted Items, saved, then moved into Contacts, where it keeps
        // its mail class.
        auto mail = store->deletedItemsFolder()->items()->add("IPM.Note");
        mail->setSubject("Lunch on Friday");
        mail->save();
        mail->move(*contacts);
    }
    // 12 sample contacts plus the moved mail.
    ASSERT_EQ(itemCount("S", "Contacts"), 13);
    for (const QString format : {"vcf", "csv"}) {
        SCOPED_TRACE(format.toStdString());
        const QString file = path("out." + format);
        const ToolRun r = run({"export", "--store", "S", "--folder", "Contacts", "--output", file});
        // Both formats end with exit code 1, name the mail by its subject, and still write all 12
        // contacts.
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Lunch on Friday")) << r.err.toStdString();
        EXPECT_EQ(readContactFile(file).records.size(), 12);
    }
}

TEST_F(StoreTool, ItemsKeptApartAreInNoGroupTogetherUntilForgotten) {
    QByteArray cards;
    // Three identical cards, imported into both S and T, so each store has one group of three.
    for (int i = 0; i < 3; ++i)
        cards += "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nEMAIL:ann@example.com\n"
                 "END:VCARD\n";
    write("book.vcf", cards);
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    ASSERT_EQ(run({"add-store", "T"}).exitCode, 0);
    ASSERT_EQ(run({"import", path("book.vcf"), "--store", "S", "--folder", "Contacts"}).exitCode, 0);
    ASSERT_EQ(run({"import", path("book.vcf"), "--store", "T", "--folder", "Contacts"}).exitCode, 0);

    // Each group as its items' entry IDs.
    const auto groups = [&](const QString& store, const char* mode) {
        const ToolRun r = run({"find", "--store", store, "--folder", "Contacts", "--mode", mode,
                               "--format", "json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        std::vector<QStringList> found;
        for (const auto& g :
             QJsonDocument::fromJson(r.out.toUtf8()).object().value("groups").toArray()) {
            QStringList ids;
            for (const auto& i : g.toObject().value("items").toArray())
                ids << i.toObject().value("entryId").toString();
            found.push_back(ids);
        }
        return found;
    };
    const std::vector<QStringList> before = groups("S", "detailed");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].size(), 3);
    const QString a = before[0][0], b = before[0][1], c = before[0][2];
    // An entry ID from T, for the case of items from two stores.
    const QString other = groups("T", "detailed").at(0).at(0);

    // Usage: fewer than two items, items of two stores, no such item.
    EXPECT_EQ(run({"keep-apart", a}).exitCode, 2);
    EXPECT_EQ(run({"keep-apart", a, a.toLower()}).exitCode, 2);
    EXPECT_EQ(run({"keep-apart", a, other}).exitCode, 2);
    EXPECT_EQ(run({"keep-apart", a, "nonsense"}).exitCode, 2);
    // The last character of b is changed to F, or to E if it already ends in F. The ID is still
    // well formed but names no item, so the answer is 4.
    QString gone = b;
    gone.replace(gone.size() - 1, 1, gone.endsWith('F') ? "E" : "F");
    EXPECT_EQ(run({"keep-apart", a, gone}).exitCode, 4);
    // kept-apart refuses an unknown format, a bare ID, --forget without IDs, and --forget of an
    // item of S with --store T (all 2). An unknown store is 4.
    EXPECT_EQ(run({"kept-apart", "--format", "xml"}).exitCode, 2);
    EXPECT_EQ(run({"kept-apart", a}).exitCode, 2);
    EXPECT_EQ(run({"kept-apart", "--forget"}).exitCode, 2);
    EXPECT_EQ(run({"kept-apart", "--store", "Nowhere"}).exitCode, 4);
    EXPECT_EQ(run({"kept-apart", "--store", "T", "--forget", a}).exitCode, 2);
    EXPECT_EQ(run({"kept-apart"}).out, "0 pairs kept apart\n");

    const ToolRun kept = run({"keep-apart", a, b});
    ASSERT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    // One tab-separated line: "kept apart", then each item's subject and entry ID.
    EXPECT_EQ(kept.out, QString("kept apart\tAnn Lee\t%1\tAnn Lee\t%2\n").arg(a, b));
    for (const char* mode : {"detailed", "fast"}) {
        SCOPED_TRACE(mode);
        const std::vector<QStringList> after = groups("S", mode);
        ASSERT_EQ(after.size(), 1u);
        // a and b may no longer share a group. c joins a's group and b is left without one.
        EXPECT_EQ(after[0], QStringList({a, c})) << "b has no group: the third item is a's";
        // T still has its group of three: a pair holds only in its own store.
        EXPECT_EQ(groups("T", mode).at(0).size(), 3) << "the other store's items are not held";
    }
    {
        // The similar search may put the third item with either of the two.
        const std::vector<QStringList> similar = groups("S", "similar");
        ASSERT_EQ(similar.size(), 1u);
        ASSERT_EQ(similar[0].size(), 2);
        EXPECT_TRUE(similar[0].contains(c)) << similar[0].join(' ').toStdString();
        EXPECT_EQ(groups("T", "similar").at(0).size(), 3);
    }

    // The JSON list shows one pair, its store, and each side's entry ID and subject.
    const ToolRun listed = run({"kept-apart", "--format", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonObject list = QJsonDocument::fromJson(listed.out.toUtf8()).object();
    EXPECT_EQ(list.value("count").toInt(), 1);
    const QJsonObject pair = list.value("pairs").toArray().at(0).toObject();
    EXPECT_EQ(pair.value("store").toString(), "S");
    // The pair's IDs come back in sorted order, whatever order keep-apart was given.
    EXPECT_EQ(QStringList({pair.value("first").toObject().value("entryId").toString(),
                           pair.value("second").toObject().value("entryId").toString()}),
              (a < b ? QStringList{a, b} : QStringList{b, a}));
    EXPECT_EQ(pair.value("first").toObject().value("subject").toString(), "Ann Lee");
    // The text listing has one line for the count and one per pair: two lines for one pair.
    EXPECT_EQ(run({"kept-apart", "--store", "S"}).out.count('\n'), 2);

    // Three IDs record every pair among them (a–b, a–c, b–c), so no group is left. The listing
    // then has 3 + 1 = 4 lines.
    ASSERT_EQ(run({"keep-apart", a, b, c}).exitCode, 0);
    EXPECT_TRUE(groups("S", "detailed").empty());
    EXPECT_EQ(run({"kept-apart"}).out.count('\n'), 4);

    // Forgetting c drops the two pairs with c and keeps a–b. The fast search groups a with c
    // again.
    const ToolRun forgot = run({"kept-apart", "--forget", c});
    EXPECT_EQ(forgot.exitCode, 0);
    EXPECT_EQ(forgot.out, "2 pairs forgotten\n");
    EXPECT_EQ(groups("S", "fast"), std::vector<QStringList>({{a, c}}));

    const ToolRun help = run({"--help"});
    EXPECT_TRUE(help.out.contains("  keep-apart ENTRYID ENTRYID")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("  kept-apart [--store NAME] [--forget ENTRYID...]"));
}

// A vdir (one card per file, collections as folders) goes into the store folder by
// folder and comes back out as one file per card, named by its UID; a broken card is
// reported with its file and line and skipped.
TEST_F(StoreTool, VdirFoldersComeInAndGoOutOneFilePerCard) {
    const QList<fixtures::ProducerCard> cards = fixtures::producerCards();
    // The work collection gets a hidden .git folder, to check that hidden entries are not read as
    // cards.
    ASSERT_TRUE(QDir().mkpath(path("vdir/work/.git")));
    for (qsizetype i = 0; i < cards.size(); ++i)
        write(QString("vdir/%1card-%2.vcf").arg(i % 2 ? "work/" : "").arg(i), cards[i].card);
    write("vdir/work/displayname", "Work");
    // A .vcf file under the hidden .git folder is not imported.
    write("vdir/work/.git/HEAD.vcf", fixtures::vcard30()); // hidden: not a card
    write("vdir/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\nno colon\r\n"
                             "END:VCARD\r\n");
    write("vdir/empty.vcf", "");
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported = run({"import", path("vdir"), "--store", "S", "--folder", "Cards"});
    // Exit code 1: the broken card is reported by file and line, and the empty file by its path.
    // The import still stores the rest.
    EXPECT_EQ(imported.exitCode, 1) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(path("vdir/broken.vcf") + ":4: line has no ':'"))
        << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(path("vdir/empty.vcf") + ": ")) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains("Imported 7 contacts into 2 folders.")) << imported.out.toStdString();
    EXPECT_TRUE(imported.out.contains("Skipped 2 bad cards")) << imported.out.toStdString();
    // The top folder becomes Cards and the collection Cards/work, still named "work" despite its
    // displayname file.
    EXPECT_EQ(itemCount("S", "Cards"), 4);
    EXPECT_EQ(itemCount("S", "Cards/work"), 3);

    for (const QString folder : {"Cards", "Cards/work"}) {
        // Each store folder is exported on its own with --vdir. Cards/work goes to out/Cards/work,
        // inside out/Cards.
        const ToolRun exported =
            run({"export", "--store", "S", "--folder", folder, "--vdir", path("out/" + folder)});
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    }
    // Named by UID (a card without one by its item); every card as it was read.
    EXPECT_TRUE(QFile::exists(path("out/Cards/kab-0001.vcf")));
    EXPECT_TRUE(QFile::exists(path("out/Cards/work/pas-id-5F1A2B3C00000001.vcf")));
    // Only files are counted, so the work subfolder inside out/Cards does not add to the 4.
    EXPECT_EQ(QDir(path("out/Cards")).entryList({"*.vcf"}, QDir::Files).size(), 4);
    // Each producer card must be found by its full name in the folder it went in from. It must be
    // the only card of its file and match the original record.
    for (qsizetype i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].producer);
        const ContactRecord original = readVCards(cards[i].card).records.value(0);
        bool found = false;
        const QString folder = path(i % 2 ? "out/Cards/work" : "out/Cards");
        for (const QString& file : QDir(folder).entryList({"*.vcf"}, QDir::Files)) {
            const ParseResult back = readContactFile(folder + "/" + file);
            ASSERT_EQ(back.records.size(), 1);
            if (back.records[0].value("FullName") == original.value("FullName")) {
                expectSameRecords({original}, back.records);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
    // A vdir that holds no card at all is no address book.
    ASSERT_TRUE(QDir().mkpath(path("nothing")));
    const ToolRun none = run({"import", path("nothing"), "--store", "S", "--folder", "Cards"});
    // A folder with no card at all is refused with exit code 3, and Cards keeps its 4 items.
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(itemCount("S", "Cards"), 4);
}

TEST(VdirFileNames, AreTheUidMadeSafe) {
    using twsp::storetool::vdirFileName;
    // Characters such as '/', ':' and ' ' become '_', and a leading dot gets a '_' before it. An
    // empty UID becomes "_.vcf". A 300-character UID is cut to 200 characters, so the name with
    // ".vcf" is 204 long.
    EXPECT_EQ(vdirFileName("kab-0001"), "kab-0001.vcf");
    EXPECT_EQ(vdirFileName("../../etc/passwd"), "_.._.._etc_passwd.vcf");
    EXPECT_EQ(vdirFileName(".hidden"), "_.hidden.vcf");
    EXPECT_EQ(vdirFileName(""), "_.vcf");
    EXPECT_EQ(vdirFileName("urn:uuid:a b/c"), "urn_uuid_a_b_c.vcf");
    EXPECT_EQ(vdirFileName(QString(300, 'x')).size(), 204);
}

namespace {

// A database made as a program makes it: statements, each with its values bound.
void makeDatabase(const QString& file, const QList<std::pair<QString, QStringList>>& statements) {
    // Each statement is prepared and its values are bound as text to ?1, ?2 and so on in order. It
    // is then stepped once and must finish with SQLITE_DONE.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    for (const auto& [sql, values] : statements) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr), SQLITE_OK)
            << sql.toStdString();
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray v = values[i].toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since v is destroyed at the end of
            // each loop pass.
            sqlite3_bind_text(s, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sql.toStdString();
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

// Three tables: card properties, lists, and list members. a1 is an older card of properties only.
// The card with the long ID carries a whole vCard. b2 carries a vCard that cannot be read. The
// list l1 holds a1 and the vCard card.
QList<std::pair<QString, QStringList>> thunderbirdAddressBook() {
    const QString property = "INSERT INTO properties (card, name, value) VALUES (?1, ?2, ?3)";
    const QByteArray margaret = fixtures::producerCards()[4].card; // Thunderbird's vCard
    return {
        {"CREATE TABLE properties (card TEXT, name TEXT, value TEXT)", {}},
        {"CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, "
         "description TEXT)",
         {}},
        {"CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card))", {}},
        // A card of an older Thunderbird: its properties only.
        {property, {"a1", "FirstName", "Ada"}},
        {property, {"a1", "LastName", "Lovelace"}},
        {property, {"a1", "DisplayName", "Ada Lovelace"}},
        {property, {"a1", "PrimaryEmail", "ada@example.co.uk"}},
        {property, {"a1", "CellularNumber", "+44 20 7946 0018"}},
        {property, {"a1", "WorkAddress", "12 St James Square"}},
        {property, {"a1", "WorkCity", "London"}},
        {property, {"a1", "BirthYear", "1815"}},
        {property, {"a1", "BirthMonth", "12"}},
        {property, {"a1", "BirthDay", "10"}},
        {property, {"a1", "_GoogleTalk", "ada@talk.example"}},
        {property, {"a1", "LastModifiedDate", "1700000000"}},
        // A card of Thunderbird 102 and later: its whole vCard.
        {property, {"3c8d5e1f-7a2b-4f6e-9d0c-1b2a3c4d5e6f", "_vCard", QString::fromUtf8(margaret)}},
        {property, {"3c8d5e1f-7a2b-4f6e-9d0c-1b2a3c4d5e6f", "DisplayName", "Margaret Hamilton"}},
        {property, {"b2", "_vCard", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Broken\r\nno colon\r\n"
                                    "END:VCARD\r\n"}},
        {"INSERT INTO lists VALUES ('l1', 'Pioneers', 'pio', 'Who came first')", {}},
        {"INSERT INTO list_cards VALUES ('l1', 'a1')", {}},
        {"INSERT INTO list_cards VALUES ('l1', '3c8d5e1f-7a2b-4f6e-9d0c-1b2a3c4d5e6f')", {}},
    };
}

// Points into the given list, so the pointer is valid only while that list lives. Null when no
// record has that full name.
const ContactRecord* recordNamed(const QList<ContactRecord>& records, const QString& name) {
    for (const ContactRecord& r : records)
        if (r.value("FullName") == name)
            return &r;
    return nullptr;
}

} // namespace

// Thunderbird's address book read in place: the cards of both generations, the mailing
// list as a distribution list with its members; the file is left exactly as it was.
TEST_F(StoreTool, ThunderbirdAddressBooksAreReadWithTheirLists) {
    makeDatabase(path("abook.sqlite"), thunderbirdAddressBook());
    // The database's bytes before the import, to check afterwards that it was only read.
    const QByteArray before = read(path("abook.sqlite"));
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported =
        run({"import", path("abook.sqlite"), "--store", "S", "--folder", "Thunderbird"});
    EXPECT_EQ(imported.exitCode, 1) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(path("abook.sqlite") + ": card b2 (line 4 of its vCard): "
                                                             "line has no ':'"))
        << imported.err.toStdString();
    // Three contacts: a1, the vCard card and the list; b2 is not counted.
    EXPECT_TRUE(imported.out.contains("Imported 3 contacts into \\\\S\\Thunderbird.")) << imported.out.toStdString();
    EXPECT_EQ(read(path("abook.sqlite")), before);
    // Besides unchanged bytes, no journal file: the reader left no trace beside the database.
    EXPECT_FALSE(QFile::exists(path("abook.sqlite-journal")));

    ASSERT_EQ(run({"export", "--store", "S", "--folder", "Thunderbird", "--output",
                   path("tb.vcf")}).exitCode, 0);
    const QList<ContactRecord> out = readContactFile(path("tb.vcf")).records;
    ASSERT_EQ(out.size(), 3);
    const ContactRecord* ada = recordNamed(out, "Ada Lovelace");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->value("Email1Address"), "ada@example.co.uk");
    EXPECT_EQ(ada->value("MobileTelephoneNumber"), "+44 20 7946 0018");
    EXPECT_EQ(ada->value("BusinessAddressCity"), "London");
    // BirthYear, BirthMonth and BirthDay become one date: 1815, 12 and 10 give "1815-12-10".
    EXPECT_EQ(ada->value("Birthday"), "1815-12-10");
    // The card's key becomes its UID, and the property with no field of its own is kept as an X-
    // line.
    EXPECT_TRUE(ada->extraLines.contains("UID:a1"));
    EXPECT_TRUE(ada->extraLines.contains("X-THUNDERBIRD-GOOGLETALK:ada@talk.example"));
    const ContactRecord* margaret = recordNamed(out, "Margaret Hamilton");
    ASSERT_TRUE(margaret);
    expectSameRecords({*margaret},
                      readVCards(fixtures::producerCards()[4].card).records);
    const ContactRecord* list = recordNamed(out, "Pioneers");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value("MessageClass"), "IPM.DistList");
    EXPECT_EQ(list->value("NickName"), "pio");
    // List members refer to their cards as urn:uuid followed by each card's key.
    EXPECT_TRUE(list->extraLines.contains("MEMBER:urn:uuid:a1"));
    EXPECT_TRUE(list->extraLines.contains("MEMBER:urn:uuid:3c8d5e1f-7a2b-4f6e-9d0c-1b2a3c4d5e6f"));
}

// While another program writes the database it is refused, and so is a damaged one:
// nothing is imported either time.
TEST_F(StoreTool, ALockedOrDamagedAddressBookIsRefused) {
    makeDatabase(path("abook.sqlite"), thunderbirdAddressBook());
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    ASSERT_EQ(run({"add-folder", "--store", "S", "--folder", "C"}).exitCode, 0);
    {
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(path("abook.sqlite").toUtf8().constData(), &writer), SQLITE_OK);
        // BEGIN EXCLUSIVE holds the database's write lock, so the tool's attempt to read fails
        // with exit code 3 and calls the file locked.
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const ToolRun locked = run({"import", path("abook.sqlite"), "--store", "S", "--folder", "C"});
        EXPECT_EQ(locked.exitCode, 3);
        EXPECT_TRUE(locked.err.contains(path("abook.sqlite") + ": is locked by another program"))
            << locked.err.toStdString();
        // Rolled back and closed before the next step, which reads the same file again.
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
    }
    QByteArray damaged = read(path("abook.sqlite"));
    ASSERT_GT(damaged.size(), 8192);
    // Bytes 4096 to 8191 are overwritten with 0xff, which needs a file over 8192 bytes. The copy
    // goes under another name, so the original is untouched.
    damaged.replace(4096, 4096, QByteArray(4096, '\xff'));
    write("damaged.sqlite", damaged);
    const ToolRun bad = run({"import", path("damaged.sqlite"), "--store", "S", "--folder", "C"});
    EXPECT_EQ(bad.exitCode, 3);
    EXPECT_TRUE(bad.err.contains(path("damaged.sqlite") + ": is damaged")) << bad.err.toStdString();
    // A valid database with an unrelated table is refused as being neither kind of address book it
    // knows.
    makeDatabase(path("other.sqlite"), {{"CREATE TABLE t (x)", {}}});
    const ToolRun other = run({"import", path("other.sqlite"), "--store", "S", "--folder", "C"});
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_TRUE(other.err.contains("neither a Thunderbird address book")) << other.err.toStdString();
    // None of the three refused imports put anything into C.
    EXPECT_EQ(itemCount("S", "C"), 0);
}

// Evolution's file back end: each contact's vCard in the address book's table.
TEST_F(StoreTool, EvolutionAddressBooksAreReadFromTheirDatabase) {
    const QByteArray linus = fixtures::producerCards()[5].card;
    // The contact table is named folder_id, after the single row of the folders table.
    const QString contact = "INSERT INTO folder_id (uid, Rev, file_as, full_name, vcard) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)";
    makeDatabase(path("contacts.db"),
                 {{"CREATE TABLE folders (folder_id TEXT PRIMARY KEY, version INTEGER, "
                   "multivalues TEXT, lc_collate TEXT, countrycode VARCHAR(2))",
                   {}},
                  {"CREATE TABLE keys (key TEXT PRIMARY KEY, value TEXT, folder_id TEXT)", {}},
                  {"INSERT INTO folders VALUES ('folder_id', 12, 'email;tel', 'en_US', 'US')", {}},
                  {"CREATE TABLE folder_id (uid TEXT PRIMARY KEY, Rev TEXT, file_as TEXT, "
                   "full_name TEXT, vcard TEXT, bdata TEXT)",
                   {}},
                  {contact, {"pas-id-5F1A2B3C00000001", "2024-01-01T00:00:00Z", "Torvalds, Linus",
                             "Linus Torvalds", QString::fromUtf8(linus)}},
                  {contact, {"pas-id-bad", "", "", "", "BEGIN:VCARD\r\nFN:x\r\n"}}});
    const QByteArray before = read(path("contacts.db"));
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported =
        run({"import", path("contacts.db"), "--store", "S", "--folder", "Evolution"});
    EXPECT_EQ(imported.exitCode, 1) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(path("contacts.db") + ": contact pas-id-bad"))
        << imported.err.toStdString();
    // Only the one readable contact is imported, and the database is unchanged afterwards.
    EXPECT_TRUE(imported.out.contains("Imported 1 contact into \\\\S\\Evolution.")) << imported.out.toStdString();
    EXPECT_EQ(read(path("contacts.db")), before);
    ASSERT_EQ(run({"export", "--store", "S", "--folder", "Evolution", "--output",
                   path("evo.vcf")}).exitCode, 0);
    expectSameRecords(readVCards(linus).records, readContactFile(path("evo.vcf")).records);
}

// An Outlook data file (a small sample of an open-source test suite, Apache 2.0, see
// data/dist-list-LICENSE.txt): its contact folder with the contact and the distribution
// list and its members; a truncated copy is refused and nothing is written.
TEST_F(StoreTool, OutlookDataFilesAreReadFolderByFolderAndTruncatedOnesRefused) {
    // TWSP_TOOL_TEST_DATA is a path fixed at build time.
    const QString sample = QStringLiteral(TWSP_TOOL_TEST_DATA) + "/dist-list.pst";
    ASSERT_EQ(run({"add-store", "S"}).exitCode, 0);
    const ToolRun imported = run({"import", sample, "--store", "S", "--folder", "Outlook"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // The file's own contact folder becomes a subfolder of the folder given, hence
    // Outlook\Contacts.
    EXPECT_TRUE(imported.out.contains("Imported 2 contacts into \\\\S\\Outlook\\Contacts."))
        << imported.out.toStdString();
    ASSERT_EQ(run({"export", "--store", "S", "--folder", "Outlook/Contacts", "--output",
                   path("pst.vcf")}).exitCode, 0);
    const QList<ContactRecord> out = readContactFile(path("pst.vcf")).records;
    ASSERT_EQ(out.size(), 2);
    const ContactRecord* contact = recordNamed(out, "contact name 1");
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->value("FirstName"), "contact");
    EXPECT_EQ(contact->value("LastName"), "1");
    EXPECT_EQ(contact->value("Email1Address"), "contact1@rjohnson.id.au");
    EXPECT_EQ(contact->value("Email1DisplayName"), "contact name 1");
    EXPECT_EQ(contact->value("FileAs"), "1, contact name");
    const ContactRecord* list = recordNamed(out, "test dist list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value("MessageClass"), "IPM.DistList");
    // A member is written as a MEMBER line carrying its display name and a mailto address. The
    // list has three such lines.
    EXPECT_TRUE(list->extraLines.contains("MEMBER;X-CN=dist name 2:mailto:dist2@rjohnson.id.au"))
        << list->extraLines.join('\n').toStdString();
    EXPECT_EQ(list->extraLines.filter("MEMBER").size(), 3);

    const QByteArray whole = read(sample);
    // The first half of the sample: refused as truncated, and the folder Cut is never made.
    write("truncated.pst", whole.left(whole.size() / 2));
    const ToolRun truncated =
        run({"import", path("truncated.pst"), "--store", "S", "--folder", "Cut"});
    EXPECT_EQ(truncated.exitCode, 3);
    EXPECT_TRUE(truncated.err.contains(path("truncated.pst") + ": is truncated"))
        << truncated.err.toStdString();
    EXPECT_EQ(itemCount("S", "Cut"), -1);
    QByteArray damaged = whole;
    // A copy of the same length with a large span from offset 0x4000 overwritten with 0xff, also
    // refused with 3 and no folder made.
    damaged.replace(0x4000, 0x3C000, QByteArray(0x3C000, '\xff'));
    write("damaged.pst", damaged);
    EXPECT_EQ(run({"import", path("damaged.pst"), "--store", "S", "--folder", "Cut"}).exitCode, 3);
    EXPECT_EQ(itemCount("S", "Cut"), -1);
    // Plain text under a .pst name is refused too.
    write("notpst.pst", "plain text");
    EXPECT_EQ(run({"import", path("notpst.pst"), "--store", "S", "--folder", "Cut"}).exitCode, 3);
}

// Merging through the store: the default merge brings the parameters of the e-mail
// address it copies and leaves the rest; --merge-all takes every value of the duplicate.
TEST_F(StoreTool, MergeAllTakesEveryValueOfTheDuplicateThroughTheStore) {
    const QByteArray kept = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                            "EMAIL;TYPE=INTERNET:ann@example.com\r\nTEL;TYPE=CELL:+1 555 0100\r\n"
                            "CATEGORIES:Friends\r\nEND:VCARD\r\n";
    const QByteArray duplicate =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
        "EMAIL;TYPE=INTERNET:ann@example.com\r\nEMAIL;TYPE=INTERNET;TYPE=WORK:lee@work.example\r\n"
        "TEL;TYPE=CELL:+1 555 0199\r\nBDAY:1980-01-31\r\nNICKNAME:Annie\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\nCATEGORIES:Work\r\nEND:VCARD\r\n";
    write("kept.vcf", kept);
    write("duplicate.vcf", duplicate);
    // Two rounds, each in its own store: first the default merge, then --merge-all.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "--merge-all" : "default");
        const QString store = all ? "All" : "Default";
        ASSERT_EQ(run({"add-store", store}).exitCode, 0);
        // The marking rule keeps the item added last.
        for (const char* file : {"duplicate.vcf", "kept.vcf"})
            ASSERT_EQ(run({"import", path(file), "--store", store, "--folder", "C"}).exitCode, 0);
        QStringList remove{"remove", "--store", store, "--folder", "C", "--method", "merge"};
        if (all)
            remove << "--merge-all";
        const ToolRun removed = run(remove);
        ASSERT_EQ(removed.exitCode, 0) << removed.err.toStdString() << removed.out.toStdString();
        // Each store's merged folder is exported to its own file, named after the store.
        const QString out = path(store + ".vcf");
        ASSERT_EQ(run({"export", "--store", store, "--folder", "C", "--output", out}).exitCode, 0);
        const QByteArray card = read(out);
        // Exactly one card is left after the merge.
        EXPECT_EQ(readContactFile(out).records.size(), 1) << card.toStdString();
        // The copied address keeps its types in both merges.
        EXPECT_TRUE(card.contains("EMAIL;TYPE=INTERNET;TYPE=WORK:lee@work.example"))
            << card.toStdString();
        // These lines are present only with --merge-all. The categories of both cards are then
        // joined as "Friends,Work".
        for (const char* line : {"BDAY:1980-01-31", "NICKNAME:Annie",
                                 "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ", "TEL;TYPE=CELL:+1 555 0199",
                                 "CATEGORIES:Friends,Work"})
            EXPECT_EQ(card.contains(line), all) << line << "\n" << card.toStdString();
        // The kept card's own phone number stays in both merges.
        EXPECT_TRUE(card.contains("TEL;TYPE=CELL:+1 555 0100")) << card.toStdString();
    }
}
