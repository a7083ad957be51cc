// The CardDAV client against servers that misbehave: scripted answers on 127.0.0.1
// (ScriptedServer, FakeCardDav) where a real server cannot be made to misbehave.

#include "CardDavServers.h"
#include "FakeCardDav.h"
#include "ScriptedServer.h"
#include "StoreTestSupport.h"
#include "corre/Session.h"
#include "corre/carddav/Dav.h"
#include "corre/carddav/Http.h"
#include "outlook/Outlook.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

using namespace scripted;
using storetest::subfolder;
using storetest::what;

namespace {

using carddavtest::card;

// Sets (or, with nullopt, removes) an environment variable for the life of the guard.
class ScopedEnv {
public:
    // Whether the variable was set is stored apart from its value, so a variable that was unset is
    // removed again, not left set to empty.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Holds the caller's pointer; the string literals used here outlive every guard.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A session with one CardDAV store "Dav" on `url`, without a password.
struct DavSession {
    // The profile lives in the temporary folder. Only the store's id is kept, and folder() opens
    // the store again on each call.
    explicit DavSession(const QString& url) {
        session = corre::createSession(dir.path() + "/profile");
        session->logon();
        corre::CardDavAccount account;
        account.url = url;
        account.etagOnly = true;
        storeId = corre::addCardDavStore(*session, "Dav", account, "dav.sqlite")->entryId();
    }
    // The folder `name` below the store's top, after the store is loaded.
    std::unique_ptr<outlook::Folder> folder(const QString& name) {
        auto store = session->openStore(storeId);
        return subfolder(*store->rootFolder(), name);
    }
    // Items are counted from 1; an empty folder gives null.
    static std::unique_ptr<outlook::Item> first(outlook::Folder& folder) {
        auto items = folder.items();
        return items->count() > 0 ? items->item(1) : nullptr;
    }

    // Members are destroyed in reverse order, so the session closes before its profile folder is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<outlook::Session> session;
    QString storeId;
};

// Every proxy variable points at a scripted proxy that answers "proxied" once given credentials.
// Both names for this computer must still be answered "direct", and the proxy must see no request
// at all.
TEST(CardDavServerFaults, ThisComputerIsReachedWithoutAProxy) {
    ScriptedServer server([](const Request&) { return Reply::of(200, "direct"); });
    // A proxy that asks for a password, as company proxies do.
    ScriptedServer proxy([](const Request& r) {
        if (!r.header("Authorization").isEmpty())
            return Reply::of(200, "proxied");
        Reply challenge = Reply::of(401);
        challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"proxy\"");
        return challenge;
    });
    const QByteArray proxyUrl = proxy.url().toUtf8();
    // Lower and upper case spellings are both set or cleared, and the no_proxy lists are removed,
    // so no exception list sends loopback traffic past the proxy.
    ScopedEnv http("http_proxy", proxyUrl), all("ALL_PROXY", proxyUrl),
        allLower("all_proxy", proxyUrl), no("no_proxy", std::nullopt),
        noUpper("NO_PROXY", std::nullopt);

    for (const QString host : {"127.0.0.1", "localhost"}) {
        const QUrl origin(QStringLiteral("http://%1:%2/").arg(host).arg(server.port()));
        corre::carddav::HttpClient client({origin, "alice", "secret", QString()});
        corre::carddav::HttpRequest request;
        request.url = origin.resolved(QUrl("/book/"));
        EXPECT_EQ(client.send(request).body, "direct") << host.toStdString();
    }
    EXPECT_TRUE(proxy.requests().empty());
}

// The ETag holds character references that decode to CR LF and a header line; the card keeps it
// while Bob gets a valid weak ETag.
TEST(CardDavServerFaults, AnEtagThatIsNoEntityTagNeverReachesAHeader) {
    FakeCardDav dav;
    dav.addBook("b", "Friends");
    // "1" CR LF X-Injected: yes, written with character references.
    dav.setCard("b", "ann.vcf",
                {"\"1\"&#13;&#10;X-Injected: yes", card("ann", "Ann", "Lee"), {}, {}});
    dav.setCard("b", "bob.vcf", {"W/\"2\"", card("bob", "Bob", "Ray"), {}, {}});
    DavSession s(dav.bookUrl("b"));
    auto friends = s.folder("Friends");
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->items()->count(), 2);
    std::unique_ptr<outlook::Item> ann, bob;
    for (int i = 1; i <= 2; ++i) {
        auto item = friends->items()->item(i);
        (item->subject() == "Ann Lee" ? ann : bob) = std::move(item);
    }
    ASSERT_TRUE(ann && bob);

    // Removing and saving Ann must both fail with a message naming the ETag. No request head may
    // carry the injected line.
    const std::string removed = what([&] { ann->remove(outlook::RemoveToDeletedItems); });
    EXPECT_NE(removed.find("ETag"), std::string::npos) << removed;
    ann->setSubject("***DUPLICATE*** Ann Lee");
    const std::string saved = what([&] { ann->save(); });
    EXPECT_NE(saved.find("ETag"), std::string::npos) << saved;
    for (const Request& r : dav.server().requests())
        EXPECT_FALSE(r.head.contains("X-Injected")) << r.head.constData();
    // The failed removal leaves both items in the folder.
    EXPECT_EQ(friends->items()->count(), 2);
    // A card with a valid (weak) ETag is changed as ever.
    bob->remove(outlook::RemoveToDeletedItems);
    EXPECT_EQ(friends->items()->count(), 1);
}

// Three million nested elements, each adding 7 bytes ("<a>" and "</a>"); the listing must fail
// with a depth message.
TEST(CardDavServerFaults, AnAnswerNestedTooDeeplyIsRefused) {
    constexpr int kDepth = 3'000'000;
    QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    body.reserve(body.size() + qsizetype(kDepth) * 7 + 32);
    for (int i = 0; i < kDepth; ++i)
        body += "<a>";
    for (int i = 0; i < kDepth; ++i)
        body += "</a>";
    body += "</D:multistatus>";
    ScriptedServer server([&](const Request&) { return Reply::multistatus(body); });
    corre::carddav::DavClient client({QUrl(server.url()), {}, {}, {}});
    corre::carddav::AddressBook book;
    book.url = QUrl(server.url("/home/b/"));
    const std::string message = what([&] { client.listCards(book); });
    EXPECT_NE(message.find("nests its XML deeper than"), std::string::npos) << message;
}

TEST(CardDavServerFaults, ARequestThatTakesTooLongIsGivenUp) {
    // 2 bytes every 200 ms: fast enough for the low-speed check, 4 s for the answer,
    // which comes whole unless the request is given up first.
    ScriptedServer server([](const Request&) {
        Reply r = Reply::of(200, QByteArray(40, 'x'));
        r.trickleBytes = 2;
        r.trickleEvery = std::chrono::milliseconds(200);
        return r;
    });
    corre::carddav::HttpClient client({QUrl(server.url()), {}, {}, {}});
    // The 1.5 s limit ends the request before the answer completes, and the message states the
    // limit in seconds.
    client.setTimeLimit(std::chrono::milliseconds(1500));
    corre::carddav::HttpRequest request;
    request.url = QUrl(server.url("/slow"));
    const std::string message = what([&] { client.send(request); });
    EXPECT_NE(message.find("within 1.5 seconds"), std::string::npos) << message;
}

// The card's ß-free umlauts must survive a round trip through a Latin-1 answer.
TEST(CardDavServerFaults, ACardReadAgainInAnotherCharacterSetIsWrittenBackAsUtf8) {
    FakeCardDav dav;
    dav.addBook("b", "Friends");
    const QString partner = QStringLiteral("X-PARTNER:Gisela M\u00fcller\r\n");
    dav.setCard("b", "hm.vcf",
                {"\"1\"", card("hm", "Hans", QStringLiteral("M\u00fcller"), partner), {}, {}});
    DavSession s(dav.bookUrl("b"));
    auto friends = s.folder("Friends");
    ASSERT_TRUE(friends);
    auto item = DavSession::first(*friends);
    ASSERT_TRUE(item);

    // Changed on the server, which sends the card in ISO-8859-1 when it is read alone,
    // but for a line that names its own character set (0xA4 is the euro sign there).
    const QString changed = card("hm", "Hans", QStringLiteral("M\u00fcller"),
                                 partner + "NOTE:changed elsewhere\r\n" +
                                     "X-PRICE;CHARSET=ISO-8859-15:5 \u00a4\r\n");
    // ETag "7" replaces "1", so the item read earlier is stale; the third field is the Latin-1
    // body sent with the charset header when the card is read alone.
    dav.setCard("b", "hm.vcf",
                {"\"7\"", changed.toUtf8(), changed.toLatin1(),
                 "text/vcard; charset=iso-8859-1"});
    item->setSubject(QStringLiteral("***DUPLICATE*** Hans M\u00fcller"));
    // A save under the old ETag fails with 412 (Precondition Failed) and writes nothing.
    EXPECT_NE(what([&] { item->save(); }).find("412"), std::string::npos);

    // Opening the item again reads the card alone, in Latin-1.
    auto fresh = s.session->openItem(item->entryId(), item->storeId());
    EXPECT_EQ(fresh->subject(), QStringLiteral("Hans M\u00fcller"));
    fresh->setSubject(QStringLiteral("***DUPLICATE*** Hans M\u00fcller"));
    fresh->save();
    // Only the second save reaches the server; the failed one added nothing to taken().
    ASSERT_EQ(dav.taken().size(), 1);
    const QByteArray sent = dav.taken().last();
    const QString text = QString::fromUtf8(sent);
    // Decoding and encoding again must give the same bytes, or the upload was not valid UTF-8.
    EXPECT_EQ(text.toUtf8(), sent) << "not UTF-8";
    EXPECT_FALSE(text.contains(QChar(0xFFFD))) << sent.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("X-PARTNER:Gisela M\u00fcller"))) << sent.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("N:M\u00fcller;Hans"))) << sent.constData();
    // The X-PRICE line is decoded as ISO-8859-15, so 0xA4 becomes U+20AC and not the Latin-1
    // currency sign U+00A4.
    EXPECT_TRUE(text.contains(QStringLiteral("5 \u20ac"))) << sent.constData();
}

// Display names with path separators and control characters must each still yield a folder holding
// its card.
TEST(CardDavServerFaults, EveryBookNameMakesAFolderAndNoneBlocksTheOthers) {
    struct Case {
        const char* book;
        QString displayName;
        QString folder;
    };
    // Backslash and slash become "-", line feed and tab become spaces, and a lone backslash yields
    // "-".
    const QList<Case> cases{
        {"a", QStringLiteral("Clients\\2024"), QStringLiteral("Clients-2024")},
        {"b", QStringLiteral("Friends"), QStringLiteral("Friends")},
        {"c", QStringLiteral("alice/contacts"), QStringLiteral("alice-contacts")},
        {"d", QStringLiteral("Line\nbreak\tand tab"), QStringLiteral("Line break and tab")},
        {"e", QStringLiteral("\\"), QStringLiteral("-")},
    };
    FakeCardDav dav;
    for (const Case& c : cases) {
        dav.addBook(c.book, c.displayName);
        dav.setCard(c.book, "one.vcf", {"\"1\"", card(c.book, c.book, "Lee"), {}, {}});
    }
    // The session starts at the home URL, so every book is found and made a folder.
    DavSession s(dav.homeUrl());
    for (const Case& c : cases) {
        auto folder = s.folder(c.folder);
        ASSERT_TRUE(folder) << c.folder.toStdString();
        EXPECT_EQ(folder->items()->count(), 1) << c.folder.toStdString();
    }
}

} // namespace
