// The CardDAV store when the server fails in the middle of a change (an error answer
// after the change was carried out, an answer that never comes, a program killed
// while it waits for one), and when several programs load and change one store at
// once: no card is ever lost, and none is stored twice.

#include "CardDavFaultServer.h"
#include "CardDavServers.h"
#include "StoreTestSupport.h"
#include "corre/Session.h"

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace carddavtest;
using storetest::subfolder;
using storetest::what;

namespace {

class CardDavFaults : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(server.put("ann.vcf", card("ann", "Ann", "Lee")).status, 201);
        ASSERT_EQ(server.put("bob.vcf", card("bob", "Bob", "Ray")).status, 201);
        auto s = session();
        corre::CardDavAccount account;
        account.url = server.book();
        storeId = corre::addCardDavStore(*s, "Dav", account, "dav.sqlite")->entryId();
    }

    QString profile() const { return dir.path() + "/profile"; }

    std::unique_ptr<outlook::Session> session() {
        auto s = corre::createSession(profile());
        s->logon();
        return s;
    }

    std::unique_ptr<outlook::Folder> folder(outlook::Session& s, const QString& name) {
        return subfolder(*s.openStore(storeId)->rootFolder(), name);
    }

    // The subjects in a folder of the store, sorted.
    QStringList subjects(outlook::Session& s, const QString& name) {
        QStringList out;
        auto f = folder(s, name);
        if (!f)
            return {"(no folder " + name + ")"};
        auto items = f->items();
        for (int i = 1; i <= items->count(); ++i)
            out << items->item(i)->subject();
        out.sort();
        return out;
    }

    // The store as a fresh session finds it after loading it again.
    std::pair<QStringList, QStringList> afterNextLoad() {
        auto s = session();
        corre::syncCardDavStore(*s, storeId);
        return {subjects(*s, "Friends"), subjects(*s, "Deleted Items")};
    }

    std::unique_ptr<outlook::Item> item(outlook::Session& s, const QString& subject) {
        auto items = folder(s, "Friends")->items();
        for (int i = 1; i <= items->count(); ++i)
            if (auto it = items->item(i); it->subject() == subject)
                return it;
        return nullptr;
    }

    QStringList tool(const QStringList& args) const {
        return QStringList{"--profile", profile()} + args;
    }

    FaultServer server;
    QTemporaryDir dir;
    QString storeId;
};

struct DeleteFault {
    const char* fault;
    bool carriedOut; // whether the server removed the card
    friend void PrintTo(const DeleteFault& f, std::ostream* out) { *out << f.fault; }
};

class CardDavDeleteFaults : public CardDavFaults,
                            public ::testing::WithParamInterface<DeleteFault> {};

// The card waits in "Deleted Items" whatever the answer was, unless the server plainly
// still has it: then it is back in its book, and the delete failed.
TEST_P(CardDavDeleteFaults, ADeleteTheServerCarriedOutKeepsTheCardInDeletedItems) {
    {
        auto s = session();
        auto ann = item(*s, "Ann Lee");
        ASSERT_TRUE(ann);
        server.set(QByteArray("delete=") + GetParam().fault);
        const std::string message = what([&] { ann->remove(outlook::RemoveToDeletedItems); });
        server.set("delete=");
        EXPECT_EQ(server.get("ann.vcf").status, GetParam().carriedOut ? 404 : 200);
        if (GetParam().carriedOut) {
            EXPECT_EQ(message, "(no error)");
            EXPECT_EQ(subjects(*s, "Deleted Items"), QStringList{"Ann Lee"});
        } else {
            EXPECT_NE(message, "(no error)");
            EXPECT_EQ(subjects(*s, "Friends"), QStringList({"Ann Lee", "Bob Ray"}));
        }
    }
    const auto [friends, deleted] = afterNextLoad();
    if (GetParam().carriedOut) {
        EXPECT_EQ(friends, QStringList{"Bob Ray"});
        EXPECT_EQ(deleted, QStringList{"Ann Lee"});
    } else {
        EXPECT_EQ(friends, QStringList({"Ann Lee", "Bob Ray"}));
        EXPECT_EQ(deleted, QStringList{});
    }
}

// A move into another store: the copy there stays unless the server plainly still has
// the card.
TEST_P(CardDavDeleteFaults, AMoveToALocalStoreKeepsTheCopyWhenTheServerDeletedTheCard) {
    {
        auto s = session();
        auto archive = s->addStore("Archive", 2, "archive.sqlite");
        auto old = archive->rootFolder()->folders()->add("Old", outlook::ContactItem);
        auto ann = item(*s, "Ann Lee");
        ASSERT_TRUE(ann);
        server.set(QByteArray("delete=") + GetParam().fault);
        const std::string message = what([&] { ann->move(*old); });
        server.set("delete=");
        EXPECT_EQ(message == "(no error)", GetParam().carriedOut) << message;
        EXPECT_EQ(old->items()->count(), GetParam().carriedOut ? 1 : 0);
    }
    const auto [friends, deleted] = afterNextLoad();
    EXPECT_EQ(friends, GetParam().carriedOut ? QStringList{"Bob Ray"}
                                             : QStringList({"Ann Lee", "Bob Ray"}));
    auto s = session();
    auto stores = s->stores();
    for (int i = 1; i <= stores->count(); ++i) {
        if (auto st = stores->item(i); st->name() == "Archive") {
            EXPECT_EQ(subfolder(*st->rootFolder(), "Old")->items()->count(),
                      GetParam().carriedOut ? 1 : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CardDavDeleteFaults,
                         ::testing::Values(DeleteFault{"500-after", true},
                                           DeleteFault{"drop-after", true},
                                           DeleteFault{"500-kept", false},
                                           DeleteFault{"drop-kept", false}),
                         [](const ::testing::TestParamInfo<DeleteFault>& info) {
                             std::string name = info.param.fault;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The answer never came and the server cannot be asked either: the card waits in
// "Deleted Items", and the next load decides by what the server then serves.
TEST_F(CardDavFaults, AnUnknownOutcomeIsDecidedByTheNextLoad) {
    {
        auto s = session();
        server.set("delete=drop-after\nget=fail");
        EXPECT_EQ(what([&] { item(*s, "Ann Lee")->remove(outlook::RemoveToDeletedItems); }),
                  "(no error)");
        server.set("delete=drop-kept");
        EXPECT_EQ(what([&] { item(*s, "Bob Ray")->remove(outlook::RemoveToDeletedItems); }),
                  "(no error)");
        EXPECT_EQ(subjects(*s, "Deleted Items"), QStringList({"Ann Lee", "Bob Ray"}));
        server.set("delete=\nget=");
    }
    // Ann's card is gone from the server, Bob's is still there.
    const auto [friends, deleted] = afterNextLoad();
    EXPECT_EQ(friends, QStringList{"Bob Ray"});
    EXPECT_EQ(deleted, QStringList{"Ann Lee"});
    // Bob is the same item as before, not a second copy.
    auto s = session();
    EXPECT_EQ(corre::syncCardDavStore(*s, storeId).fetched, 0);
    EXPECT_EQ(subjects(*s, "Friends"), QStringList{"Bob Ray"});
}

#ifdef TWSP_STORE_TOOL
const QStringList kRemoveAnnDuplicate{"remove", "--store", "Dav", "--folder", "Friends",
                                      "--method", "delete", "--fields", "LastName"};

// twsp-store remove killed while the server has deleted the card and its answer is
// on the way.
TEST_F(CardDavFaults, ARemovalKilledAfterTheServerDeletedTheCardLosesNothing) {
    ASSERT_EQ(server.put("ann2.vcf", card("ann2", "Annie", "Lee")).status, 201);
    server.set("delete=hold-after:30");
    QProcess remove;
    remove.start(TWSP_STORE_TOOL, tool(kRemoveAnnDuplicate));
    const QString deletedPath = server.waitForDelete();
    ASSERT_FALSE(deletedPath.isEmpty()) << remove.readAllStandardError().toStdString();
    remove.kill();
    ASSERT_TRUE(remove.waitForFinished(10000));
    server.set("delete=");
    const QString name = deletedPath.mid(QString("/book/").size());
    EXPECT_EQ(server.get(name).status, 404);

    const auto [friends, deleted] = afterNextLoad();
    EXPECT_EQ(friends.size(), 2) << friends.join(", ").toStdString();
    EXPECT_EQ(deleted.size(), 1) << "the deleted card is lost";
    EXPECT_TRUE(friends.contains("Bob Ray"));
}

// Two programs loading the store for the first time at once store each card once.
TEST_F(CardDavFaults, TwoProgramsLoadingAtOnceStoreEachCardOnce) {
    server.set("report-delay=1");
    QProcess first, second;
    first.start(TWSP_STORE_TOOL, tool({"sync", "Dav"}));
    second.start(TWSP_STORE_TOOL, tool({"sync", "Dav"}));
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    server.set("report-delay=");
    auto s = session();
    EXPECT_EQ(subjects(*s, "Friends"), QStringList({"Ann Lee", "Bob Ray"}));
}

// A load by another program while a removal waits for the server's answer: the load
// must not take the card that the removal holds.
TEST_F(CardDavFaults, ALoadDuringARemovalKeepsTheRemovedCard) {
    ASSERT_EQ(server.put("ann2.vcf", card("ann2", "Annie", "Lee")).status, 201);
    {
        auto s = session();
        ASSERT_EQ(subjects(*s, "Friends").size(), 3); // loaded once, so both runs compare
    }
    server.set("delete=hold-after:2");
    QProcess remove, load;
    remove.start(TWSP_STORE_TOOL, tool(kRemoveAnnDuplicate));
    ASSERT_FALSE(server.waitForDelete().isEmpty());
    load.start(TWSP_STORE_TOOL, tool({"sync", "Dav"}));
    ASSERT_TRUE(remove.waitForFinished(60000));
    ASSERT_TRUE(load.waitForFinished(60000));
    EXPECT_EQ(remove.exitCode(), 0) << remove.readAllStandardError().toStdString();
    EXPECT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
    server.set("delete=");

    const auto [friends, deleted] = afterNextLoad();
    EXPECT_EQ(friends.size(), 2) << friends.join(", ").toStdString();
    EXPECT_EQ(deleted.size(), 1) << "the deleted card is lost";
}
#endif

} // namespace
