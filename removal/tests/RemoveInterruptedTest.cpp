// twsp-store remove killed (SIGKILL) in the middle of its run: the store still opens, no
// item is lost, and running remove again finishes what the first run began.
#include "StoreToolRuns.h"
#include "removal/RemovalRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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

INSTANTIATE_TEST_SUITE_P(Methods, RemoveInterrupted,
                         testing::Values(Method{"delete", "deleted"}, Method{"merge", "merged"}),
                         [](const testing::TestParamInfo<Method>& info) {
                             return std::string(info.param.option);
                         });

} // namespace
} // namespace twsp::removaltest
