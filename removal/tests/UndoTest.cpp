// Removal runs taken back with twsp-store undo: each method, runs cut short by Cancel or
// by a kill, and the later changes an undo must keep.
#include "DuplicateSearch.h"
#include "StoreToolRuns.h"
#include "corre/EntryIds.h"
#include "corre/StoreFile.h"
#include "removal/RemovalRun.h"
#include "results/ResultsTree.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <sqlite3.h>

namespace twsp::removaltest {
namespace {

// The paths compare exactly with the folder paths readFolder records through folderPath(), so
// entryIdsIn needs this precise form; the literal holds two leading backslashes.
const QString contactsPath = QStringLiteral("\\\\Generated\\Contacts");
const QString deletedPath = QStringLiteral("\\\\Generated\\Deleted Items");

// Fills a folder of store Generated with generated contacts, 30 per cent of them duplicates, from
// a fixed seed. With 60 contacts the method test below expects 18 journaled items, which is 60 ×
// 0.3.
void sample(const QString& profile, const QString& folder, int contacts, int seed = 5) {
    const ToolRun run = runCommand(profile, "sample",
                                   {"--store", "Generated", "--folder", folder, "--contacts",
                                    QString::number(contacts), "--duplicate-share", "0.3", "--seed",
                                    QString::number(seed)});
    // A fatal assertion here ends only this helper, not the calling test. The caller goes on, and
    // its later assertions fail in its place.
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
}

// Reads the tool's standard output as one JSON object. Output that does not parse, or is not an
// object, gives an empty object, so value() then yields 0 or false.
QJsonObject json(const ToolRun& run) {
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// One SQL answer from a store file, read by a connection of its own.
qint64 sqlCount(const QString& file, const char* sql) {
    // Runs on a read-only connection of its own, so it sees only what the tool has committed. The
    // first column of the first row is the answer. It stays -1 when the open, prepare or step
    // fails, so a failed query never matches an expected count of 0.
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int64(s, 0);
        // Finalizing and closing a null handle is harmless in SQLite. The handle is closed even
        // after a failed open, because SQLite may still allocate one then.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

QString integrity(const QString& file) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                answer += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return answer;
}

// One removal method under test. The printed name labels the case in gtest output.
struct UndoCase {
    const char* name;
    const char* folder; // where the sample goes
    QStringList remove; // remove's options after --folder
    // The journal kind expected for the 18 removed items: "move" when they go to Deleted Items,
    // "delete" when they leave the store, and "save" when they are changed in place.
    const char* recorded; // the kind of change the journal records for each item
    // When set, store Other with folder Duplicates is added first, as the destination of a move
    // method.
    bool otherStore = false;
    friend void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }
};

class UndoEachMethod : public testing::TestWithParam<UndoCase> {};

// The run and its undo leave every store as it was: each item in its folder under its
// entry ID, with the values and modification time it had.
TEST_P(UndoEachMethod, PutsEveryStoreBackAsItWasAndASecondUndoDoesNothing) {
    // Each case gets a fresh profile folder, which is deleted with its stores when the test ends.
    QTemporaryDir profile;
    const UndoCase& c = GetParam();
    sample(profile.path(), "Contacts", 60);
    // The deleteForGood case first moves the sample into Deleted Items, so that a delete there
    // leaves the store and is journaled as "delete".
    if (c.folder != QLatin1String("Contacts")) {
        ASSERT_EQ(runCommand(profile.path(), "move",
                             {"--store", "Generated", "--folder", "Contacts", "--to", c.folder})
                      .code,
                  0);
    }
    if (c.otherStore) {
        ASSERT_EQ(runCommand(profile.path(), "add-store", {"Other"}).code, 0);
        ASSERT_EQ(
            runCommand(profile.path(), "add-folder", {"--store", "Other", "--folder", "Duplicates"})
                .code,
            0);
    }
    // The snapshot holds folders, entry IDs, subjects, modification times and contact values.
    // Equality with it later means that all of these came back.
    const StoreContent before = storeContent(profile.path());
    const ToolRun removal = runCommand(profile.path(), "remove",
                                       QStringList{"--store", "Generated", "--folder", c.folder} +
                                           c.remove);
    ASSERT_EQ(removal.code, 0) << removal.err.toStdString();
    // This guards against a run that changed nothing, since such a run would make every later
    // comparison with before pass trivially.
    ASSERT_NE(storeContent(profile.path()), before);
    EXPECT_EQ(sqlCount(profile.filePath("Generated.sqlite"),
                       QStringLiteral("SELECT count(DISTINCT item) FROM journal_entries WHERE kind='%1'")
                           .arg(c.recorded)
                           .toUtf8()
                           .constData()),
              18);

    const QJsonObject runs = json(runCommand(profile.path(), "runs", {"--format", "json"}));
    ASSERT_EQ(runs.value("count").toInt(), 1);
    const QJsonObject run = runs.value("runs").toArray().at(0).toObject();
    // Every item the run changed: with a merge, the kept items it wrote into as well.
    const qint64 saved = sqlCount(profile.filePath("Generated.sqlite"),
                                  "SELECT count(DISTINCT item) FROM journal_entries WHERE kind='save' "
                                  "AND item NOT IN (SELECT item FROM journal_entries WHERE kind='move')");
    if (c.remove.contains("merge")) {
        EXPECT_GT(saved, 0);
    }
    // For prefix, the saves are the 18 removed items themselves. Otherwise the run lists the 18
    // journaled items plus the saved ones: a merge that wrote into 7 kept items lists 25, and a
    // delete that saved nothing lists 18.
    EXPECT_EQ(run.value("items").toInt(), c.recorded == QLatin1String("save") ? 18 : 18 + saved);
    EXPECT_TRUE(run.value("canUndo").toBool());

    // A dry run must exit 0 and leave the stores as the run left them.
    const ToolRun rehearsal = runCommand(profile.path(), "undo", {"--dry-run"});
    EXPECT_EQ(rehearsal.code, 0) << rehearsal.out.toStdString();
    EXPECT_NE(storeContent(profile.path()), before);

    // The undo names the run by the id that runs reported.
    const ToolRun undo = runCommand(profile.path(), "undo", {run.value("id").toString()});
    EXPECT_EQ(undo.code, 0) << undo.out.toStdString() << undo.err.toStdString();
    EXPECT_EQ(storeContent(profile.path()), before) << undo.out.toStdString();

    // Without an id, undo takes the latest run. Since that run is undone, it reports
    // alreadyUndone, changes nothing, and runs then shows canUndo false.
    const ToolRun again = runCommand(profile.path(), "undo", {"--format", "json"});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(json(again).value("alreadyUndone").toBool()) << again.out.toStdString();
    EXPECT_EQ(storeContent(profile.path()), before);
    EXPECT_FALSE(json(runCommand(profile.path(), "runs", {"--format", "json"}))
                     .value("runs")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("canUndo")
                     .toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Methods, UndoEachMethod,
    testing::Values(UndoCase{"delete", "Contacts", {"--method", "delete"}, "move"},
                    UndoCase{"moveToOtherStore",
                             "Contacts",
                             {"--method", "move", "--move-to", "Other/Duplicates"},
                             "delete",
                             true},
                    UndoCase{"prefix", "Contacts", {"--method", "prefix"}, "save"},
                    UndoCase{"merge", "Contacts", {"--method", "merge"}, "move"},
                    UndoCase{"deleteForGood", "Deleted Items", {"--method", "delete"}, "delete"}),
    [](const testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

// Moves items between folders of store Generated. An empty id list adds no arguments; the
// folder-gone test below treats Old as empty after such a move.
ToolRun moveItems(const QString& profile, const QString& from, const QString& to,
                  const QStringList& ids = {}) {
    return runCommand(profile, "move",
                      QStringList{"--store", "Generated", "--folder", from, "--to", to} + ids);
}

// Later changes are kept and named: a value edited since the merge, an item moved since
// its deletion; the rest of the run is taken back.
TEST(UndoConflicts, LaterChangesAreKeptAndNamedAndTheRestIsTakenBack) {
    QTemporaryDir profile;
    sample(profile.path(), "Contacts", 60);
    ASSERT_EQ(runCommand(profile.path(), "add-folder", {"--store", "Generated", "--folder", "Old"}).code,
              0);
    // The snapshot is taken after Old exists, so a later comparison with it counts Old as a
    // folder.
    const StoreContent before = storeContent(profile.path());

    // Merge, and change one value it wrote.
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Contacts", "--method", "merge"})
                  .code,
              0);
    const StoreContent merged = storeContent(profile.path());
    QString editedId, editedProperty;
    // The break ends only the inner loop, while the outer condition stops at the first match. An
    // item absent from before reads as empty values, so the value found is one the merge wrote.
    for (auto it = merged.items.begin(); it != merged.items.end() && editedId.isEmpty(); ++it)
        for (auto value = it->values.begin(); value != it->values.end(); ++value)
            if (!value->isEmpty() && before.items.value(it.key()).values.value(value.key()).isEmpty()) {
                editedId = it.key();
                editedProperty = value.key();
                break;
            }
    ASSERT_FALSE(editedId.isEmpty()) << "the merge wrote no value";
    {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto item = session->openItem(editedId, {});
        item->setProperty(editedProperty, outlook::Value(QStringLiteral("edited")));
        item->save();
    }
    // Exit code 1 means the undo left something. The line names the subject, the entry ID and the
    // changed property.
    const ToolRun undoMerge = runCommand(profile.path(), "undo", {});
    EXPECT_EQ(undoMerge.code, 1);
    EXPECT_TRUE(undoMerge.out.contains(
        QStringLiteral("left\t\"%1\" (%2): its %3 was changed since the run")
            .arg(merged.items.value(editedId).subject, editedId, editedProperty)))
        << undoMerge.out.toStdString();
    StoreContent after = storeContent(profile.path());
    EXPECT_EQ(after.items.value(editedId).values.value(editedProperty), "edited");
    // Everything else is back.
    after.items[editedId] = before.items.value(editedId);
    EXPECT_EQ(after, before);

    // Delete, and move one deleted item on.
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Contacts", "--method", "delete"})
                  .code,
              0);
    const QStringList deleted = storeContent(profile.path()).entryIdsIn(deletedPath);
    // At least two items are needed, so that one is moved on and at least one goes back normally.
    ASSERT_GT(deleted.size(), 1);
    ASSERT_EQ(moveItems(profile.path(), "Deleted Items", "Old", {deleted.front()}).code, 0);
    const ToolRun undoDelete = runCommand(profile.path(), "undo", {});
    EXPECT_EQ(undoDelete.code, 1);
    EXPECT_TRUE(undoDelete.out.contains(deleted.front() + ") was moved to Old since the run"))
        << undoDelete.out.toStdString();
    after = storeContent(profile.path());
    // The moved item stays in Old, and no item remains in Deleted Items.
    EXPECT_EQ(after.items.value(deleted.front()).folder, "\\\\Generated\\Old");
    EXPECT_TRUE(after.entryIdsIn(deletedPath).isEmpty());
    // Every other item returns to Contacts; before held all sample items there, since Old was
    // empty.
    EXPECT_EQ(after.entryIdsIn(contactsPath).size(), before.items.size() - 1);
}

// A delete run whose items came from a folder that is gone since: they stay where the
// run put them and are named.
TEST(UndoConflicts, AnItemWhoseFolderIsGoneStaysWhereTheRunPutIt) {
    QTemporaryDir profile;
    // The items start in Old, so the folder to go back to can be removed afterwards.
    sample(profile.path(), "Old", 40);
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Old", "--method", "delete"})
                  .code,
              0);
    const StoreContent removed = storeContent(profile.path());
    const qsizetype deleted = removed.entryIdsIn(deletedPath).size();
    ASSERT_GT(deleted, 0);
    // This empties Old of the items the delete left, so that Old can then be removed as an empty
    // folder.
    ASSERT_EQ(moveItems(profile.path(), "Old", "Deleted Items").code, 0);
    {
        // The store file is opened directly and closed at the end of the scope, before the tool
        // runs. Old is looked for only among the root's children.
        auto file = corre::StoreFile::open(profile.filePath("Generated.sqlite"));
        for (const corre::FolderRow& row : file->children(file->root().id))
            if (row.name == "Old")
                file->removeEmptyFolder(row.id);
    }
    const ToolRun undo = runCommand(profile.path(), "undo", {});
    EXPECT_EQ(undo.code, 1);
    // One message is printed for each item the run deleted from Old.
    EXPECT_EQ(undo.out.count("came from a folder that is gone since the run"), deleted)
        << undo.out.toStdString();
    // Deleted Items now holds every item of the store: those the run deleted stayed there, beside
    // those moved in afterwards.
    EXPECT_EQ(storeContent(profile.path()).entryIdsIn(deletedPath).size(), removed.items.size());
}

// A run stopped by Cancel is recorded as far as it went; its undo takes that much back.
TEST(UndoCancelled, ARunCancelledHalfWayIsTakenBackAsFarAsItWent) {
    QTemporaryDir profile;
    sample(profile.path(), "Contacts", 60);
    const StoreContent before = storeContent(profile.path());
    auto session = corre::createSession(profile.path());
    session->logon();
    const storetool::SearchRequest request = storetool::searchRequest(storetool::parseArguments(
        {"--store", "Generated", "--folder", "Contacts"}, storetool::searchOptions()));
    // The search runs in this process, so the RemovalRun below can be stopped from a callback.
    ResultsTree results;
    storetool::searchFolders(*session, request, results);
    FixedRemovalSettings settings;
    settings.removal = RemovalMethod::MergeAndDelete;
    NoRunView view;
    bool cancel = false;
    int breaths = 0;
    // The run calls the lambda as it goes and reads cancel by reference. The assignment makes
    // cancel true on the eighth call.
    RemovalRun run({*session, results, settings, view, [&] { cancel = ++breaths == 8; }, cancel});
    run.run();
    // The run must have removed some items but fewer than were ticked, so that it really stopped
    // part way.
    ASSERT_GT(run.removedCount(), 0);
    ASSERT_LT(run.removedCount(), run.tickedAtStart());
    // This process's session is dropped before the tool opens the profile.
    session.reset();
    const ToolRun undo = runCommand(profile.path(), "undo", {run.runId()});
    EXPECT_EQ(undo.code, 0) << undo.out.toStdString();
    EXPECT_EQ(storeContent(profile.path()), before);
}

// A run's record is dropped by the first run that writes to the store once it is older
// than the days kept (30 by default); younger ones stay.
TEST(UndoHistory, RecordsOlderThanTheDaysKeptGoAtTheNextRun) {
    QTemporaryDir profile;
    sample(profile.path(), "Contacts", 60);
    const QString file = profile.filePath("Generated.sqlite");
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Contacts", "--method", "prefix"})
                  .code,
              0);
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Contacts", "--method", "prefix",
                          "--prefix", "again: "})
                  .code,
              0);
    // The first run 31 days back, the second 29.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // The arithmetic treats started as seconds, and 86400 is one day. The lowest rowid, the
        // first run, becomes 31 days old and the highest becomes 29, one on each side of the
        // default of 30.
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE journal_runs SET started=started-31*86400 WHERE rowid="
                               "(SELECT min(rowid) FROM journal_runs);"
                               "UPDATE journal_runs SET started=started-29*86400 WHERE rowid="
                               "(SELECT max(rowid) FROM journal_runs)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Both records are still there: listing does not drop them, only a run that writes does.
    ASSERT_EQ(json(runCommand(profile.path(), "runs", {"--format", "json"})).value("count").toInt(), 2);
    ASSERT_EQ(runCommand(profile.path(), "remove",
                         {"--store", "Generated", "--folder", "Contacts", "--method", "delete"})
                  .code,
              0);
    const QJsonArray runs = json(runCommand(profile.path(), "runs", {"--format", "json"})).value("runs").toArray();
    ASSERT_EQ(runs.size(), 2);
    // The list comes newest first. The delete run is on top and the 29-day prefix run remains,
    // while the 31-day one is gone.
    EXPECT_EQ(runs.at(0).toObject().value("method").toString(), "delete");
    EXPECT_EQ(runs.at(1).toObject().value("method").toString(), "prefix");
    // Nothing of the dropped run is left behind.
    EXPECT_EQ(sqlCount(file, "SELECT count(*) FROM journal_entries WHERE run NOT IN "
                             "(SELECT id FROM journal_runs)"),
              0);
    EXPECT_EQ(sqlCount(file, "SELECT count(*) FROM journal_values WHERE entry NOT IN "
                             "(SELECT seq FROM journal_entries)"),
              0);
}

// Killed in the middle of a run, then in the middle of its undo: the file checks whole,
// the journal holds exactly the changes made, and the next undo puts everything back.
TEST(UndoInterrupted, AKillInARunOrInItsUndoLosesNothing) {
    QTemporaryDir profile;
    // Six hundred contacts make the merge long enough to be killed part way.
    sample(profile.path(), "Contacts", 600);
    const StoreContent before = storeContent(profile.path());
    const QString file = profile.filePath("Generated.sqlite");
    const auto inDeleted = [&] {
        return sqlCount(file, "SELECT count(*) FROM items JOIN folders ON items.folder=folders.id "
                              "WHERE folders.role='deleted'");
    };

    QProcess removal;
    removal.start(TWSP_STORE_TOOL, {"--profile", profile.path(), "remove", "--store", "Generated",
                                    "--folder", "Contacts", "--method", "merge"});
    ASSERT_TRUE(removal.waitForStarted());
    QByteArray output;
    // Output is read until 120 merged lines are seen, or until the process ends early; the
    // CrashExit check then catches the early end.
    while (output.count("\nmerged\t") < 120 && removal.state() == QProcess::Running) {
        removal.waitForReadyRead(100);
        output += removal.readAllStandardOutput();
    }
    removal.kill();
    removal.waitForFinished(10000);
    ASSERT_EQ(removal.exitStatus(), QProcess::CrashExit) << "the run ended before it was killed";
    EXPECT_EQ(integrity(file), "ok");
    // Items in the deleted-role folder must equal the move entries not yet undone. The journal
    // thus matches what the store actually holds.
    const qint64 moved = inDeleted();
    EXPECT_GE(moved, 120);
    EXPECT_EQ(sqlCount(file, "SELECT count(*) FROM journal_entries WHERE kind='move' AND undone=0"),
              moved);

    // The undo, killed once it has taken a few changes back: the store's write lock,
    // taken here then, holds it in the middle.
    QProcess undo;
    undo.start(TWSP_STORE_TOOL, {"--profile", profile.path(), "undo"});
    ASSERT_TRUE(undo.waitForStarted());
    const QDeadlineTimer deadline(30000);
    // The loop polls the file until at least five entries are marked undone. It gives up after 30
    // seconds, or when the undo exits.
    while (sqlCount(file, "SELECT count(*) FROM journal_entries WHERE undone<>0") < 5 &&
           !deadline.hasExpired() && undo.state() == QProcess::Running)
        QThread::msleep(1);
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &lock), SQLITE_OK);
    // BEGIN IMMEDIATE waits up to 10 seconds for the undo's current write to end, then holds the
    // write lock. The undo can commit no more, and the kill lands between its transactions.
    sqlite3_busy_timeout(lock, 10000);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    undo.kill();
    undo.waitForFinished(10000);
    // The rollback releases the lock only after the undo process is gone.
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_EQ(undo.exitStatus(), QProcess::CrashExit) << "the undo ended before it was killed";
    EXPECT_EQ(integrity(file), "ok");
    // Even after the kill, the items in the deleted folder must match the journal's open move
    // entries.
    EXPECT_EQ(inDeleted(),
              sqlCount(file, "SELECT count(*) FROM journal_entries WHERE kind='move' AND undone=0"));

    // A fresh undo finishes the rest; it exits 0, and every store is as it was before the merge.
    const ToolRun finish = runCommand(profile.path(), "undo", {});
    EXPECT_EQ(finish.code, 0) << finish.out.toStdString();
    EXPECT_EQ(storeContent(profile.path()), before);
}

} // namespace
} // namespace twsp::removaltest
