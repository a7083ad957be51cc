// The CardDAV store against real servers (Radicale, Xandikos), each started on
// 127.0.0.1 for the suite; every test works on an address book of its own.

#include "CardDavServers.h"
#include "StoreTestSupport.h"
#include "corre/Session.h"
#include "corre/carddav/Http.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace carddavtest;
using storetest::subfolder;
using storetest::what;

namespace {

// A small PHOTO, folded as clients write it, and lines no contact property takes.
const QString kUnmapped = QStringLiteral(
    "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\r\n"
    " +M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\r\n"
    "X-ABC-CUSTOM;X-PARAM=1:kept as it is\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\n");

// Each mode pairs a server class with the etag-only flag that the fixture copies into the account.
// The three modes run every typed test once per mode: on Radicale with and without kEtagOnly, and
// on Xandikos without it.
struct RadicaleSync {
    using Server = Radicale;
    static constexpr bool kEtagOnly = false;
};
struct RadicaleEtags {
    using Server = Radicale;
    static constexpr bool kEtagOnly = true;
};
struct XandikosSync {
    using Server = Xandikos;
    static constexpr bool kEtagOnly = false;
};

// The fixture runs one server per mode for the whole suite. Each test gets a temporary directory
// for its profile and a new address book named "Friends", so tests never share cards.
template <class Mode> class CardDavContract : public ::testing::Test {
protected:
    // One server is shared by every test of one mode. It is created in SetUpTestSuite and
    // destroyed in TearDownTestSuite, so it is non-null whenever SetUp runs.
    static inline std::unique_ptr<typename Mode::Server> server;

    // The server is started only when its program is available. When it is not, SetUp skips each
    // test rather than failing it.
    static void SetUpTestSuite() {
        server = std::make_unique<typename Mode::Server>();
        if (server->available())
            server->start();
    }
    static void TearDownTestSuite() { server.reset(); }

    // The skip has to come before newBook, which talks to the server. The book's address is used
    // as a prefix for card names, as in book + "ann.vcf".
    void SetUp() override {
        if (!server->available())
            GTEST_SKIP() << server->program() << " is not installed";
        ASSERT_TRUE(dir.isValid());
        book = server->newBook("Friends");
    }

    // A session on a new profile with the account `url` as the store "Dav".
    std::unique_ptr<outlook::Session> session(const QString& url, const QString& command = {}) {
        // Every call opens a new session on the same profile directory. The "Dav" store and its
        // cache file "dav.sqlite" are added only on the first call in a test. Later sessions reuse
        // the same store, so its cached cards and entry ids carry over between sessions.
        auto s = corre::createSession(dir.path() + "/profile");
        s->logon();
        if (!added) {
            corre::CardDavAccount account;
            account.url = url;
            account.user = server->user();
            // A password command is set only when the server has a user. It defaults to reading
            // the server's password file with cat. A test can pass its own command, as
            // AWrongPasswordFailsTheLoad does with a wrong file.
            if (!account.user.isEmpty())
                account.passwordCommand =
                    command.isEmpty() ? "cat '" + server->passwordFile() + "'" : command;
            account.etagOnly = Mode::kEtagOnly;
            corre::addCardDavStore(*s, "Dav", account, "dav.sqlite");
            added = true;
        }
        return s;
    }

    // The search runs over the session's 1-based store collection and returns null when no store
    // is named "Dav".
    std::unique_ptr<outlook::Store> store(outlook::Session& s) {
        auto stores = s.stores();
        for (int i = 1; i <= stores->count(); ++i) {
            auto st = stores->item(i);
            if (st->name() == "Dav")
                return st;
        }
        return nullptr;
    }

    // The book's folder after the store is opened (and so loaded) as the window does.
    std::unique_ptr<outlook::Folder> friends(outlook::Session& s) {
        // Opening the store loads it, as expanding it in the window would. subfolder gives null
        // when the book has no "Friends" folder.
        auto st = s.openStore(store(s)->entryId());
        return subfolder(*st->rootFolder(), "Friends");
    }

    // Returns the first item whose subject matches exactly, searching the 1-based item collection,
    // or null when no item matches.
    std::unique_ptr<outlook::Item> itemNamed(outlook::Folder& folder, const QString& subject) {
        auto items = folder.items();
        for (int i = 1; i <= items->count(); ++i) {
            auto item = items->item(i);
            if (item->subject() == subject)
                return item;
        }
        return nullptr;
    }

    // Holds the profile for this test only. It is removed with the fixture.
    QTemporaryDir dir;
    QString book;
    // Set once the "Dav" store has been added to this test's profile, so that later session()
    // calls do not add it a second time.
    bool added = false;
};

using Modes = ::testing::Types<RadicaleSync, RadicaleEtags, XandikosSync>;
// Gives each typed instantiation a readable name in test output. Any type other than the two
// Radicale modes is named "Xandikos".
class ModeNames {
public:
    template <class T> static std::string GetName(int) {
        if (std::is_same_v<T, RadicaleSync>)
            return "Radicale";
        if (std::is_same_v<T, RadicaleEtags>)
            return "RadicaleEtags";
        return "Xandikos";
    }
};
TYPED_TEST_SUITE(CardDavContract, Modes, ModeNames);

TYPED_TEST(CardDavContract, DiscoveryFromTheServerAndFromAnAddressBook) {
    // From the server's address: every book of the user, each a contact folder by its
    // display name, beside the store's own "Deleted Items".
    const QString old = this->server->newBook("Old Book");
    // The old book gets one card, so that discovery lists a book that is not empty. 201 means the
    // card was created.
    ASSERT_EQ(this->server->put(old + "x.vcf", card("x", "Xan", "Old")).status, 201);
    {
        // Opening the account by the server's root address makes the store discover every book of
        // the user.
        auto s = this->session(this->server->root());
        auto root = s->openStore(this->store(*s)->entryId())->rootFolder();
        auto friends = subfolder(*root, "Friends");
        ASSERT_TRUE(friends);
        EXPECT_EQ(friends->defaultItemType(), outlook::ContactItem);
        EXPECT_TRUE(subfolder(*root, "Deleted Items"));
        ASSERT_TRUE(subfolder(*root, "Old Book"));
        // A book removed on the server leaves the store at the next load.
        ASSERT_EQ(this->server->remove(old).status / 100, 2);
        // The sync reloads the list of books, and a book gone from the server drops out of the
        // store's folders.
        corre::syncCardDavStore(*s, this->store(*s)->entryId());
        EXPECT_FALSE(subfolder(*s->openStore(this->store(*s)->entryId())->rootFolder(), "Old Book"));
    }
    // From one book's address: that book alone.
    QTemporaryDir other;
    // A second profile in its own directory adds the store directly, without the fixture's
    // session(). This keeps the fixture's added flag and "Dav" store untouched.
    auto s = corre::createSession(other.path());
    s->logon();
    corre::CardDavAccount account;
    account.url = this->book;
    account.user = this->server->user();
    if (!account.user.isEmpty())
        account.passwordCommand = "cat '" + this->server->passwordFile() + "'";
    corre::addCardDavStore(*s, "One", account, "one.sqlite");
    auto stores = s->stores();
    std::unique_ptr<outlook::Store> one;
    for (int i = 1; i <= stores->count(); ++i)
        if (auto st = stores->item(i); st->name() == "One")
            one = std::move(st);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->kind(), corre::kCardDavStoreKind);
    auto folders = s->openStore(one->entryId())->rootFolder()->folders();
    QStringList names;
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        names << f->name();
    // Sorting makes the comparison independent of the order in which the store lists its folders.
    names.sort();
    EXPECT_EQ(names, QStringList({"Deleted Items", "Friends"}));
}

TYPED_TEST(CardDavContract, ASecondLoadFetchesOnlyWhatChangedOnTheServer) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee")).status, 201);
    ASSERT_EQ(srv.put(this->book + "bob.vcf", card("bob", "Bob", "Ray")).status, 201);
    // Only this card has an EMAIL line, so the load can be checked to map it to Email1Address.
    ASSERT_EQ(srv.put(this->book + "cy.vcf", card("cy", "Cy", "Fox", "EMAIL:cy@example.org\r\n"))
                  .status,
              201);
    QString cyId;
    {
        // The first session loads all three cards into the empty cache.
        auto s = this->session(this->book);
        auto friends = this->friends(*s);
        ASSERT_TRUE(friends);
        EXPECT_EQ(friends->items()->count(), 3);
        auto cy = this->itemNamed(*friends, "Cy Fox");
        ASSERT_TRUE(cy);
        EXPECT_EQ(cy->property("Email1Address").text(), "cy@example.org");
        EXPECT_EQ(cy->property("LastName").text(), "Fox");
        EXPECT_EQ(cy->messageClass(), "IPM.Contact"); // what a detailed search looks for
        // The entry id is kept to show later that a card unchanged on the server keeps its item
        // across a sync.
        cyId = cy->entryId();
    }
    // Another client changes one card, adds one and removes one.
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Leigh")).status / 100, 2);
    ASSERT_EQ(srv.put(this->book + "dee.vcf", card("dee", "Dee", "Sun")).status, 201);
    ASSERT_EQ(srv.remove(this->book + "bob.vcf").status / 100, 2);

    auto s = this->session(this->book);
    // The figures count server work. fetched is 2 for ann, which changed, and dee, which is new.
    // removed is 1 for bob. That leaves 3 items: Ann Leigh, Cy Fox and Dee Sun.
    const auto figures = corre::syncCardDavStore(*s, this->store(*s)->entryId());
    EXPECT_EQ(figures.fetched, 2);
    EXPECT_EQ(figures.removed, 1);
    auto friends = this->friends(*s);
    EXPECT_EQ(friends->items()->count(), 3);
    ASSERT_TRUE(this->itemNamed(*friends, "Ann Leigh"));
    EXPECT_EQ(this->itemNamed(*friends, "Ann Leigh")->messageClass(), "IPM.Contact");
    EXPECT_TRUE(this->itemNamed(*friends, "Dee Sun"));
    EXPECT_FALSE(this->itemNamed(*friends, "Bob Ray"));
    // The unchanged card is the same item as before.
    EXPECT_EQ(this->itemNamed(*friends, "Cy Fox")->entryId(), cyId);
    // Nothing changed since: nothing is fetched.
    const auto again = corre::syncCardDavStore(*s, this->store(*s)->entryId());
    // The second sync right after finds no change, so both counts are 0.
    EXPECT_EQ(again.fetched, 0);
    EXPECT_EQ(again.removed, 0);
}

TYPED_TEST(CardDavContract, DeleteKeepsTheCardInDeletedItemsAndMovingItBackRestoresIt) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee", kUnmapped)).status, 201);
    auto s = this->session(this->book);
    auto friends = this->friends(*s);
    auto ann = this->itemNamed(*friends, "Ann Lee");
    ASSERT_TRUE(ann);
    const QString id = ann->entryId();
    // Deleting to Deleted Items removes the card from the server, so GET gives 404, while the
    // store keeps the item locally.
    ann->remove(outlook::RemoveToDeletedItems);
    EXPECT_EQ(srv.get(this->book + "ann.vcf").status, 404);
    EXPECT_EQ(friends->items()->count(), 0);

    auto st = s->openStore(this->store(*s)->entryId());
    auto deleted = st->deletedItemsFolder();
    ASSERT_EQ(deleted->items()->count(), 1);
    // The item keeps its entry id in Deleted Items, so it can be opened by the id it had in
    // Friends.
    auto kept = s->openItem(id, st->entryId());
    EXPECT_EQ(kept->parent()->name(), "Deleted Items");
    // Moving it back writes the card to the server again with its UID, its unmapped lines and the
    // PHOTO intact.
    kept->move(*friends);
    const CurlResult back = srv.get(this->book + "ann.vcf");
    ASSERT_EQ(back.status, 200);
    EXPECT_TRUE(back.body.contains("UID:ann"));
    EXPECT_TRUE(back.body.contains("X-ABC-CUSTOM;X-PARAM=1:kept as it is"));
    EXPECT_TRUE(back.body.contains("iVBORw0KGgo"));
    EXPECT_EQ(friends->items()->count(), 1);
    EXPECT_EQ(deleted->items()->count(), 0);
    // A later load finds it where it is, once.
    corre::syncCardDavStore(*s, st->entryId());
    EXPECT_EQ(friends->items()->count(), 1);
}

TYPED_TEST(CardDavContract, PrefixAndMergeSavesChangeOnlyTheirPropertiesOnTheServer) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee", kUnmapped)).status, 201);
    auto s = this->session(this->book);
    auto friends = this->friends(*s);
    auto ann = this->itemNamed(*friends, "Ann Lee");
    ASSERT_TRUE(ann);
    // Two saves in a row. The second save must be accepted, so the store needs the server's new
    // ETag from the first save, and the card's other lines must survive both saves.
    ann->setSubject("***DUPLICATE*** Ann Lee");
    ann->save();
    ann->setProperty("Email1Address", outlook::Value(QString("ann@work.example")));
    ann->setProperty("BusinessTelephoneNumber", outlook::Value(QString("+1 555 0100")));
    ann->save();

    // Unfolded: servers may fold long lines where they like.
    const QByteArray onServer = srv.get(this->book + "ann.vcf").body.replace("\r\n ", "");
    EXPECT_TRUE(onServer.contains("***DUPLICATE*** Ann Lee")) << onServer.constData();
    EXPECT_TRUE(onServer.contains("ann@work.example"));
    EXPECT_TRUE(onServer.contains("+1 555 0100"));
    EXPECT_TRUE(onServer.contains("UID:ann"));
    EXPECT_TRUE(onServer.contains("X-ABC-CUSTOM;X-PARAM=1:kept as it is"));
    // Property names are case-insensitive; Radicale writes them in upper case.
    EXPECT_TRUE(onServer.toUpper().contains("ITEM1.X-ABLABEL:_$!<OTHER>!$_"));
    // Both halves of the folded PHOTO value, joined, must appear unbroken.
    EXPECT_TRUE(onServer.contains("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                  "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")); // the PHOTO, whole
    // A later load reads nothing back: the cache holds the server's version.
    EXPECT_EQ(corre::syncCardDavStore(*s, this->store(*s)->entryId()).fetched, 0);
}

TYPED_TEST(CardDavContract, MovingACardToALocalStoreTakesItOffTheServerAndANewItemAddsOne) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee", kUnmapped)).status, 201);
    auto s = this->session(this->book);
    auto friends = this->friends(*s);
    // A local store with a contact folder named "Old" is the move target. Moving into it deletes
    // the card from the server.
    auto archive = s->addStore("Archive", 2, "archive.sqlite");
    auto old = archive->rootFolder()->folders()->add("Old", outlook::ContactItem);
    auto moved = this->itemNamed(*friends, "Ann Lee")->move(*old);
    EXPECT_EQ(srv.get(this->book + "ann.vcf").status, 404);
    EXPECT_EQ(friends->items()->count(), 0);
    EXPECT_EQ(old->items()->count(), 1);
    // The unmapped lines ride along in the item's extra data, so they can go back to a server
    // later.
    EXPECT_TRUE(moved->extraData().contains("X-ABC-CUSTOM")); // the card's other lines came along

    // Back into the book, and a contact made in the book: both are new cards there.
    moved->move(*friends);
    auto added = friends->items()->add();
    added->setProperty("FirstName", outlook::Value(QString("Dee")));
    added->setProperty("LastName", outlook::Value(QString("Sun")));
    added->setProperty("FullName", outlook::Value(QString("Dee Sun")));
    added->save();
    // An addressbook-query with no filter returns every card in the book with its address data.
    // Counting BEGIN:VCARD gives the number of cards: 2 here.
    const QByteArray query = "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
                             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop>"
                             "<C:address-data/></D:prop></C:addressbook-query>";
    const QByteArray cards = srv.report(this->book, query).body;
    EXPECT_EQ(cards.count("BEGIN:VCARD"), 2) << cards.constData();
    EXPECT_TRUE(cards.contains("FN:Dee Sun"));
    EXPECT_TRUE(cards.contains("X-ABC-CUSTOM"));
    EXPECT_EQ(old->items()->count(), 0);
    // Both cards were written by this session, so the sync has nothing to fetch and the folder
    // still holds 2 items.
    EXPECT_EQ(corre::syncCardDavStore(*s, this->store(*s)->entryId()).fetched, 0);
    EXPECT_EQ(friends->items()->count(), 2);
}

TYPED_TEST(CardDavContract, AChangeOnTheServerAfterTheLoadIsNeverOverwritten) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee")).status, 201);
    ASSERT_EQ(srv.put(this->book + "bob.vcf", card("bob", "Bob", "Ray")).status, 201);
    auto s = this->session(this->book);
    auto friends = this->friends(*s);
    auto ann = this->itemNamed(*friends, "Ann Lee");
    auto bob = this->itemNamed(*friends, "Bob Ray");
    ASSERT_TRUE(ann && bob);
    const QByteArray annTheirs = card("ann", "Ann", "Lee", "NOTE:changed elsewhere\r\n");
    const QByteArray bobTheirs = card("bob", "Bob", "Ray", "NOTE:changed elsewhere\r\n");
    // Both cards change on the server after the load, so the ETags the cache holds no longer
    // match.
    ASSERT_EQ(srv.put(this->book + "ann.vcf", annTheirs).status / 100, 2);
    ASSERT_EQ(srv.put(this->book + "bob.vcf", bobTheirs).status / 100, 2);

    ann->setSubject("***DUPLICATE*** Ann Lee");
    // A save with a stale ETag fails with a 412 precondition failure, reported in the exception
    // text that what() captures.
    EXPECT_NE(what([&] { ann->save(); }).find("412"), std::string::npos);
    // The removal is refused the same way. Bob is not moved to Deleted Items, and his card stays
    // on the server.
    EXPECT_NE(what([&] { bob->remove(outlook::RemoveToDeletedItems); }).find("412"),
              std::string::npos);

    // The server keeps its copies; the cache has them now.
    EXPECT_TRUE(srv.get(this->book + "ann.vcf").body.contains("NOTE:changed elsewhere"));
    EXPECT_TRUE(srv.get(this->book + "bob.vcf").body.contains("NOTE:changed elsewhere"));
    EXPECT_EQ(friends->items()->count(), 2);
    EXPECT_EQ(s->openStore(this->store(*s)->entryId())->deletedItemsFolder()->items()->count(), 0);
    // Reopening the item shows that the cache took the server's copy. The subject is back to "Ann
    // Lee", and the server's NOTE is now the Body.
    auto fresh = s->openItem(ann->entryId(), ann->storeId());
    EXPECT_EQ(fresh->subject(), "Ann Lee");
    EXPECT_EQ(fresh->property("Body").text(), "changed elsewhere");
    EXPECT_EQ(s->openItem(bob->entryId(), bob->storeId())->property("Body").text(),
              "changed elsewhere");
}

TYPED_TEST(CardDavContract, AWrongPasswordFailsTheLoad) {
    // A server without authentication of its own accepts any password, so the test cannot fail
    // there and is skipped.
    if (!this->server->checksPasswords())
        GTEST_SKIP() << "the server has no authentication of its own";
    QTemporaryFile wrong;
    ASSERT_TRUE(wrong.open());
    wrong.write("not-the-password\n");
    wrong.flush();
    // The password command reads the wrong password from a temporary file.
    auto s = this->session(this->book, "cat '" + wrong.fileName() + "'");
    const std::string message = what([&] { s->openStore(this->store(*s)->entryId()); });
    EXPECT_NE(message.find("401"), std::string::npos) << message;
    // The error must report 401 but must never echo the password it sent.
    EXPECT_EQ(message.find("not-the-password"), std::string::npos);
}

TYPED_TEST(CardDavContract, AServerThatIsDownFailsTheLoadAndTheChangesOneByOne) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "ann.vcf", card("ann", "Ann", "Lee")).status, 201);
    ASSERT_EQ(srv.put(this->book + "bob.vcf", card("bob", "Bob", "Ray")).status, 201);
    {
        // Down before the store is expanded: the load fails; expanding again retries.
        auto s = this->session(this->book);
        const QString storeId = this->store(*s)->entryId();
        // The store is listed while the server is up, then the server stops before the store is
        // opened. The load fails with "cannot reach".
        srv.stop();
        EXPECT_NE(what([&] { s->openStore(storeId); }).find("cannot reach"), std::string::npos);
        // Opening again after the restart retries the load, which finds both cards.
        srv.start();
        auto friends = this->friends(*s);
        ASSERT_TRUE(friends);
        EXPECT_EQ(friends->items()->count(), 2);
    }
    // Down in the middle of a removal run: each item fails, nothing is claimed.
    auto s = this->session(this->book);
    auto friends = this->friends(*s);
    auto ann = this->itemNamed(*friends, "Ann Lee");
    auto bob = this->itemNamed(*friends, "Bob Ray");
    // With the server down, each change fails on its own. The removal and the save each throw
    // "cannot reach".
    srv.stop();
    EXPECT_NE(what([&] { ann->remove(outlook::RemoveToDeletedItems); }).find("cannot reach"),
              std::string::npos);
    bob->setSubject("***DUPLICATE*** Bob Ray");
    EXPECT_NE(what([&] { bob->save(); }).find("cannot reach"), std::string::npos);
    srv.start();
    // After the failures nothing changed locally: both items remain, and Bob keeps his old
    // subject.
    EXPECT_EQ(friends->items()->count(), 2);
    EXPECT_EQ(s->openItem(bob->entryId(), bob->storeId())->subject(), "Bob Ray");
    EXPECT_EQ(srv.get(this->book + "ann.vcf").status, 200);
    // Ann's card is still on the server and nothing changed there, so the sync fetches nothing.
    EXPECT_EQ(corre::syncCardDavStore(*s, this->store(*s)->entryId()).fetched, 0);
}

#ifdef TWSP_STORE_TOOL
// The store tool on the address book: add it, find and merge its duplicates, check the
// server, move the removed cards back.
TYPED_TEST(CardDavContract, TheStoreToolMergesDuplicatesOnTheServerAndMovesThemBack) {
    auto& srv = *this->server;
    ASSERT_EQ(srv.put(this->book + "a1.vcf", card("a1", "Ann", "Lee",
                                                  "EMAIL:ann@example.com\r\nTEL;TYPE=CELL:555 0101\r\n"))
                  .status, 201);
    ASSERT_EQ(srv.put(this->book + "a2.vcf", card("a2", "Ann", "Lee", "NOTE:met in Oslo\r\n"))
                  .status, 201);
    ASSERT_EQ(srv.put(this->book + "b1.vcf", card("b1", "Bob", "Ray")).status, 201);
    const QString profile = this->dir.path() + "/tool-profile";
    // Runs the store tool on its own profile. It writes `input` to the tool's standard input,
    // waits up to 60 seconds, and returns the exit code together with standard output and standard
    // error.
    const auto tool = [&](QStringList args, const QByteArray& input = {}) {
        QProcess p;
        p.start(TWSP_STORE_TOOL, QStringList{"--profile", profile} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() +
                                                              p.readAllStandardError()));
    };
    QStringList add{"add-carddav", "Dav", "--url", this->book};
    // A user and a password read from standard input are passed only when the server checks
    // passwords.
    if (srv.checksPasswords())
        add << "--user" << srv.user() << "--password-stdin";
    auto [added, addOut] = tool(add, srv.password().toUtf8() + "\n");
    ASSERT_EQ(added, 0) << addOut.toStdString();
    EXPECT_TRUE(addOut.contains("Friends\t3 items")) << addOut.toStdString();
    // Later runs without a password command read the password from standard input.
    auto [merged, mergeOut] = tool({"remove", "--store", "Dav", "--folder", "Friends", "--method",
                                    "merge", "--fields", "FullName", "--rule", "6"},
                                   srv.password().toUtf8() + "\n");
    ASSERT_EQ(merged, 0) << mergeOut.toStdString();
    EXPECT_TRUE(mergeOut.contains("1 duplicates out of 1")) << mergeOut.toStdString();

    const QByteArray query = "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
                             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><D:getetag/>"
                             "<C:address-data/></D:prop></C:addressbook-query>";
    const QByteArray onServer = srv.report(this->book, query).body;
    // After the merge the book holds 2 cards. The kept card carries both the first card's email
    // and the second card's note.
    EXPECT_EQ(onServer.count("BEGIN:VCARD"), 2);
    // The kept card has the note of the merged one.
    EXPECT_TRUE(onServer.contains("ann@example.com") && onServer.contains("NOTE:met in Oslo"))
        << onServer.constData();

    // Moving the removed card from Deleted Items back to Friends puts it on the server again, for
    // 3 cards.
    auto [moved, moveOut] = tool({"move", "--store", "Dav", "--folder", "Deleted Items", "--to",
                                  "Friends"},
                                 srv.password().toUtf8() + "\n");
    EXPECT_EQ(moved, 0) << moveOut.toStdString();
    EXPECT_EQ(srv.report(this->book, query).body.count("BEGIN:VCARD"), 3);
    // An import adds its cards to the book one by one, on the server.
    QFile vcf(this->dir.filePath("more.vcf"));
    ASSERT_TRUE(vcf.open(QIODevice::WriteOnly));
    // Two cards in one file. The import writes each to the server, for 5 in all.
    vcf.write(card("c1", "Cy", "Fox") + card("d1", "Dee", "Sun"));
    vcf.close();
    auto [imported, importOut] = tool({"import", vcf.fileName(), "--store", "Dav", "--folder",
                                       "Friends"},
                                      srv.password().toUtf8() + "\n");
    EXPECT_EQ(imported, 0) << importOut.toStdString();
    EXPECT_EQ(srv.report(this->book, query).body.count("BEGIN:VCARD"), 5);
    auto [synced, syncOut] = tool({"sync", "Dav"}, srv.password().toUtf8() + "\n");
    EXPECT_EQ(synced, 0) << syncOut.toStdString();
    EXPECT_TRUE(syncOut.contains("Friends\t5 items")) << syncOut.toStdString();
}
#endif

// Without a server: what the HTTP layer refuses to do.
TEST(CardDavHttp, APasswordGoesOverPlainHttpOnlyToThisComputer) {
    // Plain HTTP is allowed for these loopback hosts, including any 127.x.y.z address and ::1 with
    // or without brackets.
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
        EXPECT_TRUE(corre::carddav::isLoopbackHost(host)) << host;
    for (const char* host : {"example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com",
                             "::2", "0.0.0.0"})
        EXPECT_FALSE(corre::carddav::isLoopbackHost(host)) << host;

    // A client with credentials pointed at a non-loopback plain-HTTP address must refuse to send,
    // with "not encrypted" in its error.
    corre::carddav::HttpClient client(
        {QUrl("http://example.com/dav/"), "alice", "secret", QString()});
    corre::carddav::HttpRequest request;
    request.url = QUrl("http://example.com/dav/");
    EXPECT_NE(what([&] { client.send(request); }).find("not encrypted"), std::string::npos);
}

// A redirect to another host (here "localhost" instead of "127.0.0.1": another origin)
// is followed for a read, without the credentials.
TEST(CardDavHttp, CredentialsDoNotFollowARedirectToAnotherHost) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The script below answers a PROPFIND or GET on /start/ with a 301 to "localhost" on the same
    // port. Any other path answers 200 with "auth=yes" when an Authorization header came, and
    // otherwise 401 with a Basic challenge and "auth=none".
    const int port = freePort();
    QProcess server;
    server.start(python, {"-c", R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_PROPFIND(self):
        if self.path == '/start/':
            self.send_response(301)
            self.send_header('Location', 'http://localhost:%d/landing/' % port)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        given = self.headers.get('Authorization') is not None
        body = ('auth=' + ('yes' if given else 'none')).encode()
        self.send_response(200 if given else 401)
        if not given:
            self.send_header('WWW-Authenticate', 'Basic realm="test"')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.do_PROPFIND()
    def log_message(self, *args):
        pass
port = int(sys.argv[1])
http.server.HTTPServer(('127.0.0.1', port), H).serve_forever()
)",
                         QString::number(port)});
    ASSERT_TRUE(server.waitForStarted(5000));
    // Waits up to 250 × 20 ms, that is 5 seconds, for the port to accept connections.
    for (int i = 0; i < 250 && !accepting(port); ++i)
        QThread::msleep(20);

    const QUrl origin(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    corre::carddav::HttpClient client({origin, "alice", "secret", QString()});
    corre::carddav::HttpRequest request;
    request.method = "PROPFIND";
    request.url = origin.resolved(QUrl("/start/"));
    request.followRedirects = true;
    // The redirect is followed to the other origin. The server there asks for credentials and gets
    // none, so the answer is 401 with body "auth=none".
    const corre::carddav::HttpResponse followed = client.send(request);
    EXPECT_EQ(followed.status, 401); // asked for them, and not given them
    EXPECT_EQ(followed.url.host(), "localhost");
    EXPECT_EQ(followed.body, "auth=none");
    // The same server under its own name gets them.
    request.url = origin.resolved(QUrl("/landing/"));
    EXPECT_EQ(client.send(request).body, "auth=yes");
    // A change never follows a redirect.
    request.url = origin.resolved(QUrl("/start/"));
    request.followRedirects = false;
    // With followRedirects off, the 301 comes back as it is.
    EXPECT_EQ(client.send(request).status, 301);
    server.kill();
    server.waitForFinished(2000);
}

} // namespace
