// "twsp-store remove" on a generated store: what each method leaves in the store, the
// dry run, the options it refuses and its JSON document.
#include "StoreToolRuns.h"
#include "removal/RemovalRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace twsp::removaltest {
namespace {

// Paths as the tool and storeContent report them: two leading backslashes, the store, then
// folders, each separated by a backslash.
const QString contactsPath = QStringLiteral("\\\\Sample Contacts\\Contacts");
const QString deletedPath = QStringLiteral("\\\\Sample Contacts\\Deleted Items");
const QString duplicatesPath = QStringLiteral("\\\\Sample Contacts\\Duplicates");

// The groups that find reports, by entry ID.
struct Groups {
    // Every item the search ticks for removal, across all groups.
    QStringList ticked;
    // The one unticked item of each group, in group order.
    QStringList kept;
    QMap<QString, QString> keptOf; // ticked item -> the unticked item of its group
};

// Each test gets its own temporary profile holding a generated store, so no test sees another's
// changes.
class RemoveCommand : public testing::Test {
protected:
    void SetUp() override { freshProfile(); }

    // 150 contacts, 45 of them duplicates, some of several; and an empty contact
    // folder beside Contacts to move to.
    void freshProfile() {
        // Replacing the pointer drops the previous temporary directory, so each case of the method
        // test starts from a fresh store.
        profile = std::make_unique<QTemporaryDir>();
        // The fixed seed makes each call generate the same contacts and the same duplicates.
        const ToolRun sample =
            tool("sample", {"--store", "Sample Contacts", "--folder", "Contacts", "--contacts",
                            "150", "--duplicate-share", "0.3", "--seed", "5"});
        ASSERT_EQ(sample.code, 0) << sample.err.toStdString();
        // Duplicates is the target of the move cases.
        ASSERT_EQ(tool("add-folder", {"--store", "Sample Contacts", "--folder", "Duplicates"}).code,
                  0);
    }

    ToolRun tool(const QString& name, const QStringList& args) const {
        return runCommand(profile->path(), name, args);
    }
    ToolRun remove(const QStringList& args) const {
        return tool("remove",
                    QStringList{"--store", "Sample Contacts", "--folder", "Contacts"} + args);
    }

    // Runs find in JSON form and splits each group into its ticked items and the item it keeps. A
    // group without an unticked item fails the EXPECT, and with several unticked items only the
    // last counts as kept.
    Groups groups() const {
        const ToolRun found = tool(
            "find", {"--store", "Sample Contacts", "--folder", "Contacts", "--format", "json"});
        EXPECT_EQ(found.code, 0) << found.err.toStdString();
        Groups g;
        const QJsonArray groups =
            QJsonDocument::fromJson(found.out.toUtf8()).object().value("groups").toArray();
        for (const auto& group : groups) {
            QStringList ticked;
            QString kept;
            for (const auto& item : group.toObject().value("items").toArray()) {
                const QString id = item.toObject().value("entryId").toString();
                if (item.toObject().value("ticked").toBool())
                    ticked << id;
                else
                    kept = id;
            }
            EXPECT_FALSE(kept.isEmpty());
            g.kept << kept;
            for (const QString& id : ticked)
                g.keptOf.insert(id, kept);
            g.ticked += ticked;
        }
        return g;
    }

    // The raw bytes of the store's database file, compared byte for byte to show that a dry run
    // wrote nothing at all, not only nothing storeContent would show.
    QByteArray storeFile() const {
        QFile file(profile->filePath("Sample Contacts.sqlite"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Held by pointer so freshProfile can swap in a new directory in the middle of a test.
    std::unique_ptr<QTemporaryDir> profile;
};

// The lines for the items, without the dry run's note and the closing count.
QStringList itemLines(const QString& output) {
    QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    // Removes the dry run's note and both summary forms, so a rehearsal and a real run compare
    // line for line.
    lines.removeIf([](const QString& line) {
        return line.startsWith("Dry run:") || line.contains(" were removed successfully") ||
               line.contains(" would be removed");
    });
    return lines;
}

// A sorted copy, so comparisons do not depend on listing order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// For each method, on a fresh store, this test checks three things. A dry run changes nothing, and
// the real run prints the same item lines and a full summary. Ticked items end in the method's
// folder or get its prefix, and kept items stay in Contacts; merge fills empty properties of kept
// items from their duplicates.
TEST_F(RemoveCommand, EachMethodLeavesTheItemsWhereTheWindowsMethodDoes) {
    struct Case {
        QStringList options;
        QString tickedFolder;  // where the ticked items end up
        QString subjectPrefix; // put before their subject
        bool merged = false;   // their values reach the kept items
    };
    // Delete and merge both end in Deleted Items, and prefix leaves items in Contacts with a
    // changed subject. The move target is written as "sample contacts", and the run must still
    // succeed with the store named in another case.
    const Case cases[] = {
        {{"--method", "delete"}, deletedPath, {}},
        {{"--method", "move", "--move-to", "sample contacts/Duplicates"}, duplicatesPath, {}},
        {{"--method", "prefix", "--prefix", "[dup] "}, contactsPath, "[dup] "},
        {{"--method", "merge"}, deletedPath, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        freshProfile();
        const Groups found = groups();
        ASSERT_GE(found.ticked.size(), 30);
        const StoreContent before = storeContent(profile->path());
        const QByteArray fileBefore = storeFile();

        const ToolRun rehearsal = remove(c.options + QStringList{"--dry-run"});
        ASSERT_EQ(rehearsal.code, 0) << rehearsal.err.toStdString();
        EXPECT_EQ(storeContent(profile->path()), before);
        EXPECT_EQ(storeFile(), fileBefore);

        const ToolRun run = remove(c.options);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // The real run must list the same items in the same order as its rehearsal.
        EXPECT_EQ(itemLines(run.out), itemLines(rehearsal.out));
        const QString summary =
            RemovalRun::progressText(int(found.ticked.size()), int(found.ticked.size()));
        EXPECT_TRUE(run.out.endsWith(summary + "\n")) << run.out.toStdString();
        // The dry run removed nothing and says so.
        const QString wouldBe = QString("%1 duplicates out of %1 would be removed\n")
                                    .arg(found.ticked.size());
        EXPECT_TRUE(rehearsal.out.endsWith(wouldBe)) << rehearsal.out.toStdString();
        // Lines beginning with a non-space character are the main item lines; indented detail
        // lines are left out, giving one line per ticked item.
        const QStringList mainLines = itemLines(run.out).filter(QRegularExpression("^\\S"));
        EXPECT_EQ(mainLines.size(), found.ticked.size());

        const StoreContent after = storeContent(profile->path());
        // No method deletes for good: the set of entry IDs is the same before and after.
        ASSERT_EQ(after.items.keys(), before.items.keys()); // nothing lost, nothing added
        // For prefix, Contacts still holds all its former items; for the other methods the target
        // folder holds exactly the ticked items.
        EXPECT_EQ(sorted(after.entryIdsIn(c.tickedFolder)),
                  sorted(c.tickedFolder == contactsPath ? before.entryIdsIn(contactsPath)
                                                        : found.ticked));
        for (const QString& id : found.ticked) {
            const StoredItem& was = before.items[id];
            const StoredItem& is = after.items[id];
            EXPECT_EQ(is.folder, c.tickedFolder);
            EXPECT_EQ(is.subject, c.subjectPrefix + was.subject);
            if (c.subjectPrefix.isEmpty()) {
                EXPECT_EQ(is.values, was.values);
            }
        }

        int filled = 0;
        for (const QString& kept : found.kept) {
            const StoredItem& was = before.items[kept];
            const StoredItem& is = after.items[kept];
            EXPECT_EQ(is.folder, contactsPath);
            EXPECT_EQ(is.subject, was.subject);
            // For every method but merge a kept item must be exactly as it was.
            if (!c.merged) {
                EXPECT_EQ(is, was);
                continue;
            }
            // Every ticked item whose group keeps this item.
            const QStringList duplicates = found.keptOf.keys(kept);
            for (auto value = was.values.begin(); value != was.values.end(); ++value) {
                const QString& property = value.key();
                QSet<QString> offered;
                for (const QString& d : duplicates)
                    if (!before.items[d].values[property].isEmpty())
                        offered << before.items[d].values[property];
                // A property the kept item already had, or that no duplicate offers, must be
                // unchanged. One it lacked must now hold one of its duplicates' values: an empty
                // phone on the kept item with duplicates holding two different phones may take
                // either one.
                if (!value->isEmpty() || offered.isEmpty()) {
                    EXPECT_EQ(is.values[property], *value) << property.toStdString();
                } else {
                    EXPECT_TRUE(offered.contains(is.values[property]))
                        << property.toStdString() << " of " << kept.toStdString();
                    ++filled;
                }
            }
        }
        if (c.merged) {
            EXPECT_GT(filled, 0); // the generated duplicates hold values their originals lack
        }
    }
}

// Each bad option set must give its exit code, print nothing on stdout and leave the store
// unchanged. Missing or unknown methods, a move target without a store or folder, options that
// belong to another method, an empty prefix, an unknown format and a refused rule give ExitUsage.
// Names that do not exist give ExitNotFound.
TEST_F(RemoveCommand, BadOptionsChangeNothingAndHaveTheirExitCodes) {
    const StoreContent before = storeContent(profile->path());
    const QList<std::pair<QStringList, int>> cases{
        {{}, tool::ExitUsage},
        {{"--method", "shred"}, tool::ExitUsage},
        {{"--method", "move"}, tool::ExitUsage},
        {{"--method", "move", "--move-to", "Duplicates"}, tool::ExitUsage},
        {{"--method", "move", "--move-to", "Sample Contacts/"}, tool::ExitUsage},
        {{"--method", "delete", "--move-to", "Sample Contacts/Duplicates"}, tool::ExitUsage},
        {{"--method", "merge", "--prefix", "X"}, tool::ExitUsage},
        {{"--method", "prefix", "--prefix", ""}, tool::ExitUsage},
        {{"--method", "delete", "--format", "xml"}, tool::ExitUsage},
        {{"--method", "delete", "--rule", "9"}, tool::ExitUsage},
        {{"--method", "move", "--move-to", "Nowhere/Duplicates"}, tool::ExitNotFound},
        {{"--method", "move", "--move-to", "Sample Contacts/Nothing"}, tool::ExitNotFound},
        {{"--method", "delete", "Contacts/Nothing"}, tool::ExitNotFound},
    };
    for (const auto& [args, code] : cases) {
        const ToolRun run = remove(args);
        EXPECT_EQ(run.code, code) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // An unknown store also gives ExitNotFound.
    EXPECT_EQ(
        tool("remove", {"--store", "Nowhere", "--folder", "Contacts", "--method", "delete"}).code,
        tool::ExitNotFound);
    EXPECT_EQ(storeContent(profile->path()), before);
}

// For a successful merge in JSON form, each count matches the ticked total. Each item names the
// kept item of its group as its single merge target, with written values and an empty saveFailure.
TEST_F(RemoveCommand, JsonListsEveryMergeAndTheCounts) {
    const Groups found = groups();
    const ToolRun run = remove({"--method", "merge", "--format", "json"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();

    const int ticked = int(found.ticked.size());
    EXPECT_EQ(document.value("method").toString(), "merge");
    EXPECT_FALSE(document.value("dryRun").toBool());
    EXPECT_EQ(document.value("ticked").toInt(), ticked);
    EXPECT_EQ(document.value("removed").toInt(), ticked);
    // toInt(-1) makes a missing failed count fail the check.
    EXPECT_EQ(document.value("failed").toInt(-1), 0);
    EXPECT_EQ(document.value("summary").toString(), RemovalRun::progressText(ticked, ticked));

    QStringList ids;
    for (const auto& value : document.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        const QString id = item.value("entryId").toString();
        ids << id;
        EXPECT_EQ(item.value("action").toString(), "merge");
        EXPECT_TRUE(item.value("removed").toBool());
        EXPECT_EQ(item.value("folder").toString(), contactsPath);
        EXPECT_FALSE(item.value("subject").toString().isEmpty());
        const QJsonArray into = item.value("mergedInto").toArray();
        ASSERT_EQ(into.size(), 1) << id.toStdString();
        // Each ticked item merges into the kept item that find reported for its group.
        EXPECT_EQ(into[0].toObject().value("entryId").toString(), found.keptOf.value(id));
        EXPECT_FALSE(into[0].toObject().value("written").toArray().isEmpty());
        EXPECT_EQ(into[0].toObject().value("saveFailure").toString(), "");
    }
    EXPECT_EQ(sorted(ids), sorted(found.ticked));
}

// The store refuses to move every other item (a trigger of the store file stands for a
// store that fails): those items are reported, stay where they were with their ticks,
// and the exit code tells.
TEST_F(RemoveCommand, ItemsThatCannotBeRemovedAreReportedAndSetTheExitCode) {
    const Groups found = groups();
    {
        // The trigger is added through a direct connection to the file. It aborts any change of
        // folder on even-numbered rows with the message "refused", so roughly half the deletes
        // fail.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(profile->filePath("Sample Contacts.sqlite").toUtf8(), &db),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE UPDATE OF folder ON items "
                               "WHEN NEW.id % 2 = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const ToolRun run = remove({"--method", "delete"});
    // A run with some failures exits with ExitSkipped. Failed lines end with the store's message,
    // the summary counts only deleted items, and stderr gives the failed and ticked totals.
    EXPECT_EQ(run.code, tool::ExitSkipped);
    const QStringList failed = itemLines(run.out).filter(QRegularExpression("^failed\\t"));
    const QStringList deleted = itemLines(run.out).filter(QRegularExpression("^deleted\\t"));
    ASSERT_FALSE(failed.isEmpty());
    ASSERT_FALSE(deleted.isEmpty());
    EXPECT_EQ(failed.size() + deleted.size(), found.ticked.size());
    EXPECT_TRUE(failed[0].endsWith("refused")) << failed[0].toStdString();
    EXPECT_TRUE(run.out.endsWith(
        RemovalRun::progressText(int(deleted.size()), int(found.ticked.size())) + "\n"));
    EXPECT_TRUE(run.err.contains(QString("%1 of %2 ticked items could not be removed")
                                     .arg(failed.size())
                                     .arg(found.ticked.size())))
        << run.err.toStdString();
    const StoreContent after = storeContent(profile->path());
    EXPECT_EQ(after.entryIdsIn(deletedPath).size(), deleted.size());
    // The fourth tab-separated field of a failed line is its entry ID; each such item must still
    // be in Contacts.
    for (const QString& line : failed)
        EXPECT_EQ(after.items[line.section('\t', 3, 3)].folder, contactsPath);

    // What is left is ticked again, and all of it fails.
    const ToolRun again = remove({"--method", "delete", "--format", "json"});
    // Only even-numbered rows should be left ticked, so every item of the second run fails and
    // nothing is removed.
    EXPECT_EQ(again.code, tool::ExitSkipped);
    const QJsonObject document = QJsonDocument::fromJson(again.out.toUtf8()).object();
    EXPECT_EQ(document.value("removed").toInt(-1), 0);
    EXPECT_GT(document.value("failed").toInt(), 0);
    EXPECT_EQ(document.value("failed").toInt(), document.value("ticked").toInt());
    for (const auto& item : document.value("items").toArray()) {
        // toBool(true) makes a missing key read as removed, so it fails the check.
        EXPECT_FALSE(item.toObject().value("removed").toBool(true));
        EXPECT_TRUE(item.toObject().value("failure").toString().endsWith("refused"));
    }
}

// Searched twice, every item of the folder would be its own duplicate and the
// originals would go as well.
TEST_F(RemoveCommand, AFolderNamedTwiceIsSearchedOnce) {
    const Groups found = groups();
    // "contacts" in lower case names the folder already given by --folder.
    const ToolRun run = remove({"contacts", "--method", "delete"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const StoreContent after = storeContent(profile->path());
    EXPECT_EQ(sorted(after.entryIdsIn(deletedPath)), sorted(found.ticked));
    const QStringList left = after.entryIdsIn(contactsPath);
    // Only the ticked items left, so 150 minus their number remain, each kept item among them.
    EXPECT_EQ(left.size(), 150 - found.ticked.size());
    for (const QString& kept : found.kept)
        EXPECT_TRUE(left.contains(kept)) << kept.toStdString();
}

// A move into a folder that is not there says how to make it, or makes it with --create
// (never in a dry run).
TEST_F(RemoveCommand, AMissingMoveTargetIsNamedOrCreated) {
    const Groups found = groups();
    const StoreContent before = storeContent(profile->path());
    // Neither Later nor Later/Dups exists in the store.
    const QStringList moveToNew{"--method", "move", "--move-to", "Sample Contacts/Later/Dups"};
    ToolRun run = remove(moveToNew);
    EXPECT_EQ(run.code, tool::ExitNotFound);
    // The error names the add-folder command to run, with store and folder in quotes, and mentions
    // --create.
    EXPECT_TRUE(run.err.contains("twsp-store add-folder --store \"Sample Contacts\" --folder "
                                 "\"Later/Dups\""))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--create"));
    // A dry run never creates the folder, so even with --create it ends in ExitNotFound.
    run = remove(moveToNew + QStringList{"--create", "--dry-run"});
    EXPECT_EQ(run.code, tool::ExitNotFound);
    // --create belongs to move only; with delete it is a usage error.
    EXPECT_EQ(remove({"--method", "delete", "--create"}).code, tool::ExitUsage);
    EXPECT_EQ(storeContent(profile->path()), before);

    // With --create the nested folder is made first and reported on the first line, then every
    // ticked item moves into it.
    run = remove(moveToNew + QStringList{"--create"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Added the contact folder \\\\Sample Contacts\\Later\\Dups.\n"))
        << run.out.toStdString();
    EXPECT_EQ(sorted(storeContent(profile->path())
                         .entryIdsIn(QStringLiteral("\\\\Sample Contacts\\Later\\Dups"))),
              sorted(found.ticked));
}

} // namespace
} // namespace twsp::removaltest
