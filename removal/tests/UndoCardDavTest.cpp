// Removal runs on a CardDAV store taken back with twsp-store undo, against Radicale: the
// cards on the server as they were, and a card changed on the server since the run left
// as it is and named.
#include "Command.h"
#include "corre/tests/CardDavServers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>

namespace {

using namespace carddavtest;

struct ToolResult {
    int code = -1;
    QString out;
    QString err;
};

// A profile with the address book "Friends" on Radicale as the store "Dav": two pairs of
// duplicates and a card of its own.
class UndoOnCardDav : public testing::Test {
protected:
    void SetUp() override {
        if (!server.available())
            GTEST_SKIP() << "radicale is not installed";
        server.start();
        book = server.newBook("Friends");
        const char* const cards[][4] = {{"a1", "Ann", "Lee", "EMAIL:ann@example.com\r\n"},
                                         {"a2", "Ann", "Lee", "NOTE:met in Oslo\r\n"},
                                         {"b1", "Bob", "Ray", "EMAIL:bob@example.com\r\n"},
                                         {"b2", "Bob", "Ray", "TEL;TYPE=CELL:555 0101\r\n"},
                                         {"c1", "Cyd", "Moe", "NOTE:only one\r\n"}};
        for (const auto& c : cards) {
            ASSERT_EQ(server.put(book + c[0] + ".vcf", card(c[0], c[1], c[2], c[3])).status, 201);
            names << QString::fromLatin1(c[0]);
        }
        const ToolResult added = tool({"add-carddav", "Dav", "--url", book, "--user",
                                       server.user(), "--password-stdin"});
        ASSERT_EQ(added.code, 0) << added.err.toStdString();
    }

    ToolResult tool(const QStringList& args) {
        QProcess p;
        p.start(TWSP_STORE_TOOL, QStringList{"--profile", dir.filePath("profile")} + args);
        p.write(server.password().toUtf8() + "\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    ToolResult removal(const QString& method) {
        return tool({"remove", "--store", "Dav", "--folder", "Friends", "--method", method,
                     "--fields", "FullName", "--rule", "6"});
    }

    // Every card of the book as the server sends it, by name; a card it does not have
    // is missing.
    QMap<QString, QByteArray> onServer() {
        QMap<QString, QByteArray> cards;
        for (const QString& name : names) {
            const CurlResult r = server.get(book + name + ".vcf");
            if (r.status == 200)
                cards.insert(name, r.body);
        }
        return cards;
    }

    static QJsonObject json(const ToolResult& r) {
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    Radicale server;
    QTemporaryDir dir;
    QString book;
    QStringList names;
};

struct MethodCase {
    const char* method;
    int changed;     // the cards the run changed on the server
    int itemsListed; // the items twsp-store runs counts
};

class UndoEachMethodOnCardDav : public UndoOnCardDav,
                                public testing::WithParamInterface<MethodCase> {};

TEST_P(UndoEachMethodOnCardDav, PutsTheCardsOnTheServerBackAsTheyWere) {
    const MethodCase& c = GetParam();
    const QMap<QString, QByteArray> before = onServer();
    ASSERT_EQ(before.size(), 5);

    const ToolResult run = removal(QString::fromLatin1(c.method));
    ASSERT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    const QMap<QString, QByteArray> after = onServer();
    int changed = 0;
    for (const QString& name : names)
        changed += after.value(name) != before.value(name) ? 1 : 0;
    EXPECT_EQ(changed, c.changed);

    const QJsonObject runs = json(tool({"runs", "--store", "Dav", "--format", "json"}));
    ASSERT_EQ(runs.value("count").toInt(), 1) << QJsonDocument(runs).toJson().toStdString();
    const QJsonObject listed = runs.value("runs").toArray().at(0).toObject();
    EXPECT_EQ(listed.value("method").toString(), QString::fromLatin1(c.method));
    EXPECT_EQ(listed.value("items").toInt(), c.itemsListed);
    EXPECT_TRUE(listed.value("canUndo").toBool());
    EXPECT_EQ(listed.value("stores").toArray(), QJsonArray{"Dav"});

    const ToolResult rehearsal = tool({"undo", "--dry-run"});
    EXPECT_EQ(rehearsal.code, 0) << rehearsal.out.toStdString() << rehearsal.err.toStdString();
    EXPECT_EQ(onServer(), after);

    const ToolResult undo = tool({"undo", listed.value("id").toString()});
    EXPECT_EQ(undo.code, 0) << undo.out.toStdString() << undo.err.toStdString();
    EXPECT_EQ(onServer(), before) << undo.out.toStdString();

    const ToolResult again = tool({"undo", "--format", "json"});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(json(again).value("alreadyUndone").toBool()) << again.out.toStdString();
    // The cache follows the server: a load finds nothing to change, and the cards are
    // in their book again.
    const ToolResult exported = tool({"export", "--store", "Dav", "--folder", "Friends"});
    EXPECT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out.count("BEGIN:VCARD"), 5) << exported.out.toStdString();
    EXPECT_EQ(onServer(), before);
}

INSTANTIATE_TEST_SUITE_P(Methods, UndoEachMethodOnCardDav,
                         testing::Values(MethodCase{"merge", 4, 4}, MethodCase{"delete", 2, 2},
                                         MethodCase{"prefix", 2, 2}),
                         [](const testing::TestParamInfo<MethodCase>& info) {
                             return std::string(info.param.method);
                         });

// A kept card edited on the server after the merge keeps the edit and is named; the
// rest of the run is taken back.
TEST_F(UndoOnCardDav, ACardChangedOnTheServerSinceTheMergeIsLeftAndNamed) {
    const QMap<QString, QByteArray> before = onServer();
    ASSERT_EQ(removal("merge").code, 0);
    const QMap<QString, QByteArray> merged = onServer();
    QString kept;
    for (const QString& name : names)
        if (merged.contains(name) && merged.value(name) != before.value(name) && kept.isEmpty())
            kept = name;
    ASSERT_FALSE(kept.isEmpty());
    QByteArray edited = merged.value(kept);
    edited.replace("END:VCARD", "TITLE:Edited on the server\r\nEND:VCARD");
    const int replaced = server.put(book + kept + ".vcf", edited).status;
    ASSERT_TRUE(replaced == 201 || replaced == 204) << replaced;
    const QByteArray onServerNow = onServer().value(kept);

    const ToolResult undo = tool({"undo", "--format", "json"});
    EXPECT_EQ(undo.code, 1) << undo.out.toStdString() << undo.err.toStdString();
    const QJsonArray left = json(undo).value("left").toArray();
    ASSERT_EQ(left.size(), 1) << undo.out.toStdString();
    const QString person = kept.startsWith('a') ? "Ann Lee" : "Bob Ray";
    EXPECT_TRUE(left.at(0).toString().contains(person)) << left.at(0).toString().toStdString();
    EXPECT_TRUE(left.at(0).toString().contains("changed on the server"));

    QMap<QString, QByteArray> expected = before;
    expected[kept] = onServerNow;
    EXPECT_EQ(onServer(), expected);
    // Nothing is left to undo, and the edit stays.
    EXPECT_TRUE(json(tool({"undo", "--format", "json"})).value("alreadyUndone").toBool());
    EXPECT_EQ(onServer(), expected);
}

// A card the run deleted, and another card put on the server under its name since: the
// undo never overwrites it.
TEST_F(UndoOnCardDav, ACardSentAgainNeverReplacesOneOfItsNameOnTheServer) {
    const QMap<QString, QByteArray> before = onServer();
    ASSERT_EQ(removal("delete").code, 0);
    QMap<QString, QByteArray> deleted = onServer();
    ASSERT_EQ(deleted.size(), 3);
    QString gone;
    for (const QString& name : names)
        if (!deleted.contains(name) && gone.isEmpty())
            gone = name;
    const QByteArray other = card(gone, "Someone", "Else");
    ASSERT_EQ(server.put(book + gone + ".vcf", other).status, 201);

    const ToolResult undo = tool({"undo"});
    EXPECT_EQ(undo.code, 1) << undo.out.toStdString() << undo.err.toStdString();
    EXPECT_TRUE(undo.out.contains("is in the address book again")) << undo.out.toStdString();
    QMap<QString, QByteArray> expected = before;
    expected[gone] = server.get(book + gone + ".vcf").body;
    EXPECT_TRUE(expected[gone].contains("Someone"));
    EXPECT_EQ(onServer(), expected);
}

} // namespace
