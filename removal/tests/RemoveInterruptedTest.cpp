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
        return {"--profile", profile.path(), "remove",   "--store",        "Generated",
                "--folder",  "Contacts",     "--method", GetParam().option};
    }
};

TEST_P(RemoveInterrupted, LosesNothingAndASecondRunFinishesTheJob) {
    const ToolRun sample = runCommand(profile.path(), "sample",
                                      {"--store", "Generated", "--folder", "Contacts", "--contacts",
                                       "2000", "--duplicate-share", "0.4", "--seed", "11"});
    ASSERT_EQ(sample.code, 0) << sample.err.toStdString();
    const int duplicates = duplicatesFound();
    ASSERT_EQ(duplicates, 800);
    const qsizetype itemsBefore = storeContent(profile.path()).items.size();

    // The first run, killed once it has reported a few dozen items.
    QProcess first;
    first.start(TWSP_STORE_TOOL, removeArguments());
    ASSERT_TRUE(first.waitForStarted());
    QString output;
    const QRegularExpression itemLine(QString("^%1\\t").arg(GetParam().lineWord),
                                      QRegularExpression::MultilineOption);
    while (output.count(itemLine) < 40 && first.state() == QProcess::Running) {
        first.waitForReadyRead(10000);
        output += QString::fromUtf8(first.readAllStandardOutput());
    }
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    output += QString::fromUtf8(first.readAllStandardOutput());
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << "the run ended before it was killed";
    EXPECT_FALSE(output.contains("were removed successfully"));
    const qsizetype reported = output.count(itemLine);
    ASSERT_GE(reported, 40);

    // The store opens, for the tool and for a session, and holds every item.
    QProcess folders;
    folders.start(TWSP_STORE_TOOL, {"--profile", profile.path(), "folders"});
    ASSERT_TRUE(folders.waitForFinished(30000));
    EXPECT_EQ(folders.exitCode(), 0) << folders.readAllStandardError().toStdString();
    StoreContent content = storeContent(profile.path());
    const qsizetype removedFirst = content.entryIdsIn(deletedPath).size();
    EXPECT_EQ(content.entryIdsIn(contactsPath).size() + removedFirst, itemsBefore);
    // The kill may fall between an item's change and its line.
    EXPECT_GE(removedFirst, reported);
    EXPECT_LE(removedFirst, reported + 1);
    EXPECT_LT(removedFirst, duplicates);

    // The second run takes up the rest.
    QProcess second;
    second.start(TWSP_STORE_TOOL, removeArguments());
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const int rest = duplicates - int(removedFirst);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardOutput())
                    .endsWith(RemovalRun::progressText(rest, rest) + "\n"));

    content = storeContent(profile.path());
    EXPECT_EQ(content.entryIdsIn(deletedPath).size(), duplicates);
    EXPECT_EQ(content.entryIdsIn(contactsPath).size(), itemsBefore - duplicates);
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
                         testing::Values(Method{"delete", "deleted"}, Method{"merge", "merged"}),
                         [](const testing::TestParamInfo<Method>& info) {
                             return std::string(info.param.option);
                         });

} // namespace
} // namespace twsp::removaltest
