// twsp-store remove killed (SIGKILL) in the middle of its run: the store still opens, no
// item is lost, and running remove again finishes what the first run began.
#include "DuplicateSearch.h"
#include "StoreToolRuns.h"
#include "removal/RemovalRun.h"
#include "results/ResultsTree.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <sqlite3.h>

namespace twsp::removaltest {
namespace {

const QString contactsPath = QStringLiteral("\\\\Generated\\Contacts");
const QString deletedPath = QStringLiteral("\\\\Generated\\Deleted Items");

struct Method {
    const char* option;
    const char* lineWord; // how its item lines begin
    friend void PrintTo(const Method& method, std::ostream* out) { *out << method.option; }
};

const QString duplicatesPath = QStringLiteral("\\\\Generated\\Duplicates");
const QString prefix = QStringLiteral("***DUPLICATE***");

// The items that a run of the method has removed, as the store holds them.
qsizetype removedIn(const StoreContent& content, const Method& method) {
    if (QLatin1String(method.option) == QLatin1String("move"))
        return content.entryIdsIn(duplicatesPath).size();
    if (QLatin1String(method.option) == QLatin1String("prefix")) {
        qsizetype prefixed = 0;
        for (const StoredItem& item : content.items)
            prefixed += item.subject.startsWith(prefix) ? 1 : 0;
        return prefixed;
    }
    return content.entryIdsIn(deletedPath).size();
}

// What SQLite's full check of the store file says ("ok" when it is whole).
QString integrityOf(const QString& file) {
    sqlite3* db = nullptr;
    QString result = QStringLiteral("cannot open");
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        result.clear();
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                result += QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

class RemoveInterrupted : public testing::TestWithParam<Method> {
protected:
    QTemporaryDir profile;

    int duplicatesFound() const {
        const ToolRun found =
            runCommand(profile.path(), "find",
                       {"--store", "Generated", "--folder", "Contacts", "--format", "json"});
        EXPECT_EQ(found.code, 0) << found.err.toStdString();
        return QJsonDocument::fromJson(found.out.toUtf8()).object().value("duplicates").toInt(-1);
    }

    QStringList removeArguments() const {
        QStringList arguments{"--profile", profile.path(), "remove",   "--store",        "Generated",
                              "--folder",  "Contacts",     "--method", GetParam().option};
        if (QLatin1String(GetParam().option) == QLatin1String("move"))
            arguments << "--move-to" << "Generated/Duplicates";
        return arguments;
    }
};

// The run commits its changes in batches and reports an item once its batch is lasting:
// killed at a random moment, it has lost at most the batch in flight, whole, which the
// next run takes up again.
TEST_P(RemoveInterrupted, LosesNothingAndASecondRunFinishesTheJob) {
    const Method method = GetParam();
    const ToolRun sample = runCommand(profile.path(), "sample",
                                      {"--store", "Generated", "--folder", "Contacts", "--contacts",
                                       "3000", "--duplicate-share", "0.4", "--seed", "11"});
    ASSERT_EQ(sample.code, 0) << sample.err.toStdString();
    ASSERT_EQ(runCommand(profile.path(), "add-folder", {"--store", "Generated", "--folder", "Duplicates"})
                  .code,
              0);
    const int duplicates = duplicatesFound();
    ASSERT_EQ(duplicates, 1200);
    const qsizetype itemsBefore = storeContent(profile.path()).items.size();

    // The first run, killed at a random moment once some items were reported.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    const int killAfterLines = random.bounded(1, 300);
    const int extraDelayMs = random.bounded(0, 40);
    QProcess first;
    first.start(TWSP_STORE_TOOL, removeArguments());
    ASSERT_TRUE(first.waitForStarted());
    QString output;
    const QRegularExpression itemLine(QString("^%1\\t").arg(method.lineWord),
                                      QRegularExpression::MultilineOption);
    while (output.count(itemLine) < killAfterLines && first.state() == QProcess::Running) {
        first.waitForReadyRead(10000);
        output += QString::fromUtf8(first.readAllStandardOutput());
    }
    QThread::msleep(extraDelayMs);
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    output += QString::fromUtf8(first.readAllStandardOutput());
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << "the run ended before it was killed";
    EXPECT_FALSE(output.contains("were removed successfully"));
    const qsizetype reported = output.count(itemLine);
    ASSERT_GE(reported, 1);

    // The file is whole; the store opens, for the tool and for a session, and holds every
    // item.
    EXPECT_EQ(integrityOf(profile.filePath("Generated.sqlite")), "ok");
    QProcess folders;
    folders.start(TWSP_STORE_TOOL, {"--profile", profile.path(), "folders"});
    ASSERT_TRUE(folders.waitForFinished(30000));
    EXPECT_EQ(folders.exitCode(), 0) << folders.readAllStandardError().toStdString();
    StoreContent content = storeContent(profile.path());
    EXPECT_EQ(content.items.size(), itemsBefore);
    const qsizetype removedFirst = removedIn(content, method);
    if (QLatin1String(method.option) != QLatin1String("prefix")) {
        EXPECT_EQ(content.entryIdsIn(contactsPath).size() + removedFirst, itemsBefore);
    }
    // Every reported item is removed; the kill may fall between a batch's commit and its
    // lines, and a batch holds at most a few hundred items.
    EXPECT_GE(removedFirst, reported);
    EXPECT_LE(removedFirst, reported + 256);
    EXPECT_LE(removedFirst, duplicates);
    if (removedFirst == duplicates) {
        // The last batch was lasting before the kill came: nothing is left to take up.
        if (QLatin1String(method.option) != QLatin1String("prefix")) {
            EXPECT_EQ(duplicatesFound(), 0);
        }
        return;
    }

    // The second run takes up the rest.
    QProcess second;
    second.start(TWSP_STORE_TOOL, removeArguments());
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    if (QLatin1String(method.option) == QLatin1String("prefix")) {
        // The prefixed items stay in the folder, and the search finds them again.
        content = storeContent(profile.path());
        EXPECT_EQ(content.items.size(), itemsBefore);
        return;
    }
    const int rest = duplicates - int(removedFirst);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardOutput())
                    .endsWith(RemovalRun::progressText(rest, rest) + "\n"));

    content = storeContent(profile.path());
    EXPECT_EQ(removedIn(content, method), duplicates);
    EXPECT_EQ(content.entryIdsIn(contactsPath).size(), itemsBefore - duplicates);
    EXPECT_EQ(content.items.size(), itemsBefore);
    EXPECT_EQ(duplicatesFound(), 0);
}

// Another run removed the items this one found, between its search and its removal: they
// are skipped, not opened in "Deleted Items" and deleted there for good.
TEST(RemoveConcurrently, ItemsThatAnotherRunRemovedMeanwhileAreSkipped) {
    QTemporaryDir profile;
    const ToolRun sample = runCommand(profile.path(), "sample",
                                      {"--store", "Generated", "--folder", "Contacts", "--contacts",
                                       "200", "--duplicate-share", "0.3", "--seed", "7"});
    ASSERT_EQ(sample.code, 0) << sample.err.toStdString();
    const qsizetype itemsBefore = storeContent(profile.path()).items.size();

    // This run searches ...
    auto session = corre::createSession(profile.path());
    session->logon();
    const tool::SearchRequest request = tool::searchRequest(
        tool::parseArguments({"--store", "Generated", "--folder", "Contacts"}, tool::searchOptions()));
    ResultsTree results;
    tool::searchFolders(*session, request, results);
    const int ticked = results.tickedRowCount();
    ASSERT_EQ(ticked, 60);

    // ... the other one, in another process, removes the same items ...
    QProcess other;
    other.start(TWSP_STORE_TOOL, {"--profile", profile.path(), "remove", "--store", "Generated",
                                  "--folder", "Contacts", "--method", "delete"});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    // ... and this one goes on with what it found.
    FixedRemovalSettings settings;
    NoRunView view;
    bool cancel = false;
    std::vector<RemovalStep> steps;
    RemovalRun run({*session, results, settings, view, {}, cancel,
                    [&](const RemovalStep& step) { steps.push_back(step); }});
    run.run();
    EXPECT_EQ(run.removedCount(), 0);
    ASSERT_EQ(steps.size(), size_t(ticked));
    EXPECT_TRUE(steps.front().failure.contains("no longer in")) << steps.front().failure.toStdString();
    const StoreContent content = storeContent(profile.path());
    EXPECT_EQ(content.items.size(), itemsBefore);
    EXPECT_EQ(content.entryIdsIn(deletedPath).size(), ticked);
}

// A move to another store killed after the copy of an item was written and before its
// original was removed: the next run finishes that move without a second copy.
TEST(RemoveMoveInterrupted, TheNextRunFinishesAMoveCutOffAfterItsCopyWithoutASecondCopy) {
    QTemporaryDir profile;
    ASSERT_EQ(runCommand(profile.path(), "sample",
                         {"--store", "Generated", "--folder", "Contacts", "--contacts", "60",
                          "--duplicate-share", "0.3", "--seed", "4"})
                  .code,
              0);
    ASSERT_EQ(runCommand(profile.path(), "add-store", {"Other"}).code, 0);
    ASSERT_EQ(runCommand(profile.path(), "add-folder", {"--store", "Other", "--folder", "Duplicates"})
                  .code,
              0);
    const qsizetype itemsBefore = storeContent(profile.path()).items.size();
    const QString movedPath = QStringLiteral("\\\\Other\\Duplicates");
    const QStringList removeArguments{"remove",   "--store", "Generated",      "--folder",
                                      "Contacts", "--method", "move", "--move-to",
                                      "Other/Duplicates"};

    // The source store's write lock, held here: the run writes the first copy into the
    // other store, then waits to remove the original, and is killed there.
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(profile.filePath("Generated.sqlite").toUtf8().constData(), &lock),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto copies = [&] {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(profile.filePath("Other.sqlite").toUtf8().constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT count(*) FROM items JOIN folders ON items.folder = "
                                   "folders.id WHERE folders.name = 'Duplicates'",
                                   -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                count = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return count;
    };
    QProcess first;
    first.start(TWSP_STORE_TOOL, QStringList{"--profile", profile.path()} + removeArguments);
    ASSERT_TRUE(first.waitForStarted());
    const QDeadlineTimer deadline(30000);
    while (copies() < 1 && !deadline.hasExpired() && first.state() == QProcess::Running)
        QThread::msleep(10);
    first.kill();
    first.waitForFinished(10000);
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << "the run ended before it was killed";
    StoreContent content = storeContent(profile.path());
    ASSERT_EQ(content.entryIdsIn(movedPath).size(), 1);
    ASSERT_EQ(content.items.size(), itemsBefore + 1); // the copy and its original

    const ToolRun second = runCommand(profile.path(), "remove", removeArguments.mid(1));
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    const qsizetype moved = second.out.count(QRegularExpression("^moved\\t",
                                                                QRegularExpression::MultilineOption));
    EXPECT_EQ(moved, 18);
    content = storeContent(profile.path());
    EXPECT_EQ(content.entryIdsIn(movedPath).size(), moved);
    EXPECT_EQ(content.items.size(), itemsBefore);
}

INSTANTIATE_TEST_SUITE_P(Methods, RemoveInterrupted,
                         testing::Values(Method{"delete", "deleted"}, Method{"merge", "merged"},
                                         Method{"move", "moved"}, Method{"prefix", "prefixed"}),
                         [](const testing::TestParamInfo<Method>& info) {
                             return std::string(info.param.option);
                         });

} // namespace
} // namespace twsp::removaltest
