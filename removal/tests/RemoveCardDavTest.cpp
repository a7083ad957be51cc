// "twsp-store remove --method merge" on a CardDAV store whose server refuses to save the
// kept cards: no duplicate is deleted, each is reported as failed, and the run exits 1.
// The server is Radicale behind a small proxy that answers 500 to every PUT.
#include "Command.h"
#include "corre/tests/CardDavServers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace carddavtest;

// Passes every request on to the server at `upstream`, except PUT, which it answers with
// 500.
const char* const kRefusingProxy = R"(
import http.server, http.client, sys
upstream = int(sys.argv[2])
class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def forward(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else None
        if self.command == 'PUT':
            data = b'refused'
            self.send_response(500)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ('host', 'connection', 'content-length', 'expect')}
        connection = http.client.HTTPConnection('127.0.0.1', upstream)
        connection.request(self.command, self.path, body=body, headers=headers)
        answer = connection.getresponse()
        data = answer.read()
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in ('transfer-encoding', 'connection', 'content-length'):
                self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        connection.close()
    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_OPTIONS = do_MOVE = forward
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Proxy).serve_forever()
)";

// Runs the tool as a separate process against a proxy that answers every PUT with 500, so saving
// the kept card of each merge fails while other requests still reach the server. The test then
// checks the JSON output, the text output and the server itself for a run in which no duplicate
// went.
TEST(RemoveOnCardDav, AMergeWhoseKeptCardsCannotBeSavedDeletesNothingAndFails) {
    Radicale server;
    const QString python = QStandardPaths::findExecutable("python3");
    // Skipping rather than failing keeps the test usable on machines that lack the server or an
    // interpreter for the proxy.
    if (!server.available() || python.isEmpty())
        GTEST_SKIP() << "radicale or python3 is not installed";
    server.start();
    const QString book = server.newBook("Friends");
    // Each pair shares its name fields and differs in one other line. The merge by FullName is
    // therefore expected to form two groups, each with one ticked duplicate and one kept card, and
    // that is where both counts of 2 below come from.
    const char* const cards[][4] = {{"a1", "Ann", "Lee", "EMAIL:ann@example.com\r\n"},
                                     {"a2", "Ann", "Lee", "NOTE:met in Oslo\r\n"},
                                     {"b1", "Bob", "Ray", "EMAIL:bob@example.com\r\n"},
                                     {"b2", "Bob", "Ray", "TEL;TYPE=CELL:555 0101\r\n"}};
    // The cards are written straight to the server, not through the proxy, so the refusal only
    // hits the tool's own saves; 201 means each card was created.
    for (const auto& c : cards)
        ASSERT_EQ(server.put(book + c[0] + ".vcf", card(c[0], c[1], c[2], c[3])).status, 201);

    const int port = freePort();
    QProcess proxy;
    // The proxy script gets its own free listening port and the server's port, read from the
    // server's root URL, as its two arguments.
    proxy.start(python, {"-c", kRefusingProxy, QString::number(port),
                         QString::number(QUrl(server.root()).port())});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    // Polls up to 250 times at 20 ms, about five seconds, until the proxy accepts connections; on
    // timeout the loop just ends, and a proxy that never came up shows as a failed add or merge
    // later.
    for (int i = 0; i < 250 && !accepting(port); ++i)
        QThread::msleep(20);
    // The book's URL with the proxy's port, so every request the tool makes for this store passes
    // through the refusing proxy.
    QUrl viaProxy(book);
    viaProxy.setPort(port);

    QTemporaryDir dir;
    const QString profile = dir.filePath("profile");
    // Runs the tool with a private profile, writes the server password to its stdin for
    // --password-stdin and closes stdin so nothing waits for more input; returns exit code, stdout
    // and stderr as a tuple.
    const auto tool = [&](const QStringList& args) {
        QProcess p;
        p.start(TWSP_STORE_TOOL, QStringList{"--profile", profile} + args);
        p.write(server.password().toUtf8() + "\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    auto [added, addOut, addErr] = tool({"add-carddav", "Dav", "--url", viaProxy.toString(),
                                         "--user", server.user(), "--password-stdin"});
    ASSERT_EQ(added, 0) << addErr.toStdString();
    const QStringList merge{"remove", "--store", "Dav",    "--folder", "Friends", "--method",
                            "merge",  "--fields", "FullName", "--rule", "6"};

    auto [jsonCode, json, jsonErr] = tool(merge + QStringList{"--format", "json"});
    // ExitSkipped is the code the tool uses when ticked items could not be removed.
    EXPECT_EQ(jsonCode, twsp::storetool::ExitSkipped) << jsonErr.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.toUtf8()).object();
    // toInt(-1) makes a missing key read as -1, so an absent count fails the check instead of
    // passing as 0.
    EXPECT_EQ(document.value("removed").toInt(-1), 0) << json.toStdString();
    EXPECT_EQ(document.value("failed").toInt(-1), 2);
    // Each item carries its own failure and, in its single mergedInto entry, the saveFailure of
    // its kept card: the failed save is why the duplicate stayed.
    for (const auto& value : document.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        EXPECT_FALSE(item.value("removed").toBool());
        EXPECT_FALSE(item.value("failure").toString().isEmpty());
        const QJsonArray into = item.value("mergedInto").toArray();
        ASSERT_EQ(into.size(), 1);
        EXPECT_FALSE(into[0].toObject().value("saveFailure").toString().isEmpty());
    }

    auto [textCode, text, textErr] = tool(merge);
    EXPECT_EQ(textCode, twsp::storetool::ExitSkipped);
    // In text form each failed item starts a line with "failed" and a tab, its kept card's refusal
    // shows as a "not saved: " part, and the summary counts 0 of 2.
    EXPECT_EQ(text.count(QRegularExpression("^failed\t", QRegularExpression::MultilineOption)), 2)
        << text.toStdString();
    EXPECT_EQ(text.count("\tnot saved: "), 2);
    EXPECT_TRUE(text.endsWith("0 duplicates out of 2 were removed successfully\n"));

    // Every card is still on the server.
    const QByteArray query = "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
                             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><D:getetag/>"
                             "<C:address-data/></D:prop></C:addressbook-query>";
    // The REPORT goes to the server directly, not through the proxy; four vCards in the answer
    // means neither duplicate was deleted.
    EXPECT_EQ(server.report(book, query).body.count("BEGIN:VCARD"), 4);
    // The proxy serves forever, so it is killed and then reaped.
    proxy.kill();
    proxy.waitForFinished(2000);
}

} // namespace
