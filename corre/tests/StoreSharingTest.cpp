// The store and its profile used by several sessions and programs at once, and files
// left behind by an interrupted creation or damaged by other programs.
#include "corre/Session.h"
#include "corre/tests/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace outlook;
using ::testing::HasSubstr;

namespace {

using storetest::runSql;
using storetest::subfolder;
using storetest::what;

// Each call logs on a new session, so the names are read from the profile as saved, in the
// collection's order (items are numbered from 1 up to count).
QStringList storeNames(const QString& profile) {
    auto session = corre::createSession(profile);
    session->logon();
    QStringList names;
    auto stores = session->stores();
    for (int i = 1; i <= stores->count(); ++i)
        names << stores->item(i)->name();
    return names;
}

// Every folder below `folder`, walked the way the store tool and the window do.
int walk(Folder& folder) {
    // Counts each subfolder below `folder` plus everything under it, but not `folder` itself. A
    // root with 8 top folders, one of which holds Friends, which holds Old, gives 8 + 1 + 1 = 10.
    int n = 0;
    auto folders = folder.folders();
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        n += 1 + walk(*f);
    return n;
}

TEST(StoreProfileSharing, StoresAddedAtTheSameTimeAreAllKept) {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/profile";
    corre::createSession(profile)->logon();

    // Every session has read the profile before any of them adds its store, as
    // programs started together do.
    constexpr int kAdders = 6;
    // `loggedOn` works as a barrier. Each thread counts itself once it has logged on and spins
    // until all six have, so every session's view of the profile is older than every added store.
    std::atomic<int> loggedOn{0};
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kAdders; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            auto session = corre::createSession(profile);
            session->logon();
            ++loggedOn;
            while (loggedOn < kAdders)
                QThread::yieldCurrentThread();
            try {
                // Each thread adds a different name and file, so any refusal or lost store comes
                // from the sessions racing on the profile, not from a real clash.
                session->addStore(QString("Store %1").arg(i), 2, QString("store%1.sqlite").arg(i));
                // The session sees its own store, and the other stores added before it.
                if (session->stores()->count() < 2)
                    ++failures;
            } catch (const Error&) {
                // A refused add counts as a failure, like a session that sees fewer than its own
                // store plus "Personal Folders".
                ++failures;
            }
        }));
        threads.back()->start();
    }
    // Waits up to 20 seconds for each thread.
    for (auto& t : threads)
        ASSERT_TRUE(t->wait(20000));
    EXPECT_EQ(failures, 0);

    // The names are sorted before comparing, so the order the threads won in does not matter.
    // "Personal Folders" sorts before "Store 0" to "Store 5" because 'P' comes before 'S'.
    QStringList expected{"Personal Folders"};
    for (int i = 0; i < kAdders; ++i)
        expected << QString("Store %1").arg(i);
    QStringList names = storeNames(profile);
    names.sort();
    EXPECT_EQ(names, expected);
    // No temporary copy of the profile may be left behind once all the adds have finished.
    EXPECT_FALSE(QFile::exists(profile + "/profile.json.tmp"));
}

// Both sessions log on before "Archive" is added, so the second one's view is out of date. Its
// adds must still be checked against the saved profile. The name check ignores case ("archive"
// clashes with "Archive"), and the same file cannot be added under another name.
TEST(StoreProfileSharing, TheSameStoreAddedTwiceAtOnceIsAddedOnce) {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/profile";
    corre::createSession(profile)->logon();
    auto first = corre::createSession(profile);
    auto second = corre::createSession(profile);
    first->logon();
    second->logon();
    first->addStore("Archive", 2, "archive.sqlite");
    // The second session read the profile before the store was added.
    EXPECT_THAT(what([&] { second->addStore("archive", 2, "other.sqlite"); }),
                HasSubstr("already has a store named \"Archive\""));
    EXPECT_THAT(what([&] { second->addStore("Other", 2, "archive.sqlite"); }),
                HasSubstr("already the store \"Archive\""));
    EXPECT_EQ(storeNames(profile), QStringList({"Personal Folders", "Archive"}));
}

// What a first log-on leaves in the profile folder when it is stopped while it
// creates "Personal Folders.sqlite", or what is found there instead.
void writeEmptyFile(const QString& file) {
    // Opening for writing creates the file with zero length, and it is closed when `f` goes out of
    // scope.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// The journal mode is set outside the transaction, so it stays in the file. The application id and
// the table are inside the transaction, which is never committed, so closing leaves a WAL-mode
// file with no schema.
void writeRolledBackCreation(const QString& file) {
    // The file is set up for its journal and the schema's transaction never commits.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "BEGIN IMMEDIATE; PRAGMA application_id=1131377253;"
                           "CREATE TABLE meta(key TEXT PRIMARY KEY, value NOT NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db); // rolls back
}

TEST(StoreProfileSharing, AnInterruptedFirstLogonIsCompletedByTheNext) {
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"empty file", writeEmptyFile},
        {"creation rolled back", writeRolledBackCreation},
    };
    // Each case gets its own temporary folder, so one case's leftovers never reach the next.
    for (const auto& [name, leave] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString profile = dir.path() + "/profile";
        ASSERT_TRUE(QDir().mkpath(profile));
        leave(profile + "/Personal Folders.sqlite");

        auto session = corre::createSession(profile);
        // The logon must replace the leftover file with a complete store instead of failing on it.
        ASSERT_NO_THROW(session->logon());
        auto store = session->stores()->item(1);
        EXPECT_EQ(store->name(), "Personal Folders");
        EXPECT_EQ(store->rootFolder()->folders()->count(), 8);
        auto contacts = subfolder(*store->rootFolder(), "Contacts");
        ASSERT_NE(contacts, nullptr);
        contacts->items()->add()->save();
        const QString storeId = store->entryId();
        // Every handle is dropped before the second session opens, so `again` sees only what
        // reached the file. The same entry id shows the store was kept, and a count of 1 shows the
        // saved item persisted.
        store.reset();
        contacts.reset();
        session.reset();

        auto again = corre::createSession(profile);
        again->logon();
        EXPECT_EQ(again->stores()->item(1)->entryId(), storeId);
        EXPECT_EQ(subfolder(*again->stores()->item(1)->rootFolder(), "Contacts")->items()->count(),
                  1);
    }
}

// Two kinds of file that are not a store: about 4,500 bytes of text (15 bytes repeated 300 times),
// and an SQLite database with an unrelated table.
TEST(StoreProfileSharing, AForeignFileInThePlaceOfTheFirstStoreIsRefusedAndLeftAlone) {
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"text",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("just some text\n").repeated(300));
         }},
        {"another program's database",
         [](const QString& file) { runSql(file, "CREATE TABLE notes(text TEXT)"); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString profile = dir.path() + "/profile";
        const QString file = profile + "/Personal Folders.sqlite";
        ASSERT_TRUE(QDir().mkpath(profile));
        make(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The exact bytes are kept so the test can show afterwards that the failed logon wrote
        // nothing to the file. `f` is closed here and reopened later to compare.
        const QByteArray before = f.readAll();
        f.close();

        auto session = corre::createSession(profile);
        EXPECT_THAT(what([&] { session->logon(); }), HasSubstr("not a message store"));
        EXPECT_FALSE(session->loggedOn());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        // A refused first store must not leave a profile behind either.
        EXPECT_FALSE(QFile::exists(profile + "/profile.json"));
    }
}

// Changes another program makes to a store file that SQLite's own check accepts.
struct FolderDamage {
    // `name` names the test instance and is what gets printed. `sql` is run on the store file from
    // outside the library.
    const char* name;
    const char* sql;
};

// Lets googletest print a parameter by its case name instead of its raw bytes.
void PrintTo(const FolderDamage& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedFolders : public ::testing::TestWithParam<FolderDamage> {
protected:
    void SetUp() override {
        session = corre::createSession(profile());
        session->logon();
        auto contacts = subfolder(*session->stores()->item(1)->rootFolder(), "Contacts");
        // Each `add` returns the new folder, so the chain puts Old inside Friends inside Contacts.
        contacts->folders()->add("Friends", ContactItem)->folders()->add("Old", ContactItem);
    }
    QString profile() const { return dir.path() + "/profile"; }
    QString storeFile() const { return profile() + "/Personal Folders.sqlite"; }

    QTemporaryDir dir;
    std::unique_ptr<Session> session;
};

TEST_P(DamagedFolders, AreADamagedStoreWhereverTheTreeIsWalked) {
    // Damaged while a session has the store open, and found by a new session.
    auto store = session->stores()->item(1);
    // 10 is the 8 default top folders plus Friends and Old. Old's entry id is taken now, while the
    // tree is intact, so it can be opened directly after the damage.
    EXPECT_EQ(walk(*store->rootFolder()), 10);
    const QString oldEntryId =
        subfolder(*subfolder(*subfolder(*store->rootFolder(), "Contacts"), "Friends"), "Old")
            ->entryId();
    runSql(storeFile(), GetParam().sql);
    QThread::msleep(80); // past the time this session's reads share one snapshot
    // The same session, still open, must report the damage once its reads pass the snapshot. It
    // must report it both when walking the tree and when reaching Old by entry id.
    EXPECT_THAT(what([&] { walk(*store->rootFolder()); }), HasSubstr("damaged"));
    EXPECT_THAT(what([&] { session->openFolder(oldEntryId, {})->folderPath(); }),
                HasSubstr("damaged"));

    // A session opened after the damage must report it as well.
    auto fresh = corre::createSession(profile());
    fresh->logon();
    EXPECT_THAT(what([&] { walk(*fresh->stores()->item(1)->rootFolder()); }),
                HasSubstr("is damaged"));
}

// Each case is one UPDATE. 9999 is used as a parent id that no folder in this small store has. The
// last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Store, DamagedFolders,
    ::testing::Values(
        FolderDamage{"TopFolderUnderItsChild",
                     "UPDATE folders SET parent=(SELECT id FROM folders WHERE name='Contacts') "
                     "WHERE role='root'"},
        FolderDamage{"TwoFoldersEachOthersParent",
                     "UPDATE folders SET parent=(SELECT id FROM folders WHERE name='Old') "
                     "WHERE name='Friends'"},
        FolderDamage{"FolderItsOwnParent", "UPDATE folders SET parent=id WHERE name='Friends'"},
        FolderDamage{"MissingParent", "UPDATE folders SET parent=9999 WHERE name='Friends'"},
        FolderDamage{"SecondTopFolder", "UPDATE folders SET parent=NULL WHERE name='Friends'"},
        FolderDamage{"NoTopFolder", "UPDATE folders SET role=NULL WHERE role='root'"},
        FolderDamage{"UnknownItemType", "UPDATE folders SET item_type=99 WHERE name='Old'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two sessions on one profile stand for two programs on one store.
class SharedItems : public ::testing::Test {
protected:
    // Both sessions log on before the item exists. `mine` writes it with several fields and extra
    // data, and only its entry id is kept for later opens.
    void SetUp() override {
        mine = corre::createSession(profile());
        mine->logon();
        theirs = corre::createSession(profile());
        theirs->logon();
        auto contacts = subfolder(*mine->stores()->item(1)->rootFolder(), "Contacts");
        auto item = contacts->items()->add();
        item->setProperty("FirstName", "Ann");
        item->setProperty("LastName", "Smith");
        item->setProperty("CompanyName", "Old Ltd");
        item->setProperty("Body", "old notes");
        item->setSubject("Ann Smith");
        item->setExtraData("X-ONE:1\n");
        item->save();
        entryId = item->entryId();
    }
    QString profile() const { return dir.path() + "/profile"; }
    // Another program saves the item.
    void changeElsewhere(const std::function<void(Item&)>& change) {
        // Opened, changed and saved entirely through `theirs`, so `mine` has no part in the
        // change.
        auto item = theirs->openItem(entryId, {});
        change(*item);
        item->save();
    }
    // Past the time for which this session's reads share one snapshot.
    static void laterOn() { QThread::msleep(80); }

    QTemporaryDir dir;
    std::unique_ptr<Session> mine;
    std::unique_ptr<Session> theirs;
    QString entryId;
};

TEST_F(SharedItems, AnItemOpenedByEntryIdIsReadFromOneVersion) {
    auto opened = mine->openItem(entryId, {});
    changeElsewhere([](Item& item) {
        item.setSubject("Ann Jones");
        item.setProperty("LastName", "Jones");
    });
    laterOn();
    // Whatever is read first, the values read belong together.
    EXPECT_EQ(opened->property("LastName").text(), "Jones");
    EXPECT_EQ(opened->subject(), "Ann Jones");
    EXPECT_EQ(opened->property("FirstName").text(), "Ann");

    auto early = mine->openItem(entryId, {});
    changeElsewhere([](Item& item) {
        item.setSubject("Ann Brown");
        item.setProperty("LastName", "Brown");
    });
    laterOn();
    // This time the first field read is extra data, which the change leaves alone. The fields read
    // after it must still show the new version.
    EXPECT_EQ(early->extraData(), "X-ONE:1\n");
    EXPECT_EQ(early->subject(), "Ann Brown");
    EXPECT_EQ(early->property("LastName").text(), "Brown");
}

TEST_F(SharedItems, SavingAnOlderCopyKeepsWhatOthersChangedMeanwhile) {
    auto byEntryId = mine->openItem(entryId, {});
    // Reading a field here makes this copy load the item before the change. `byPosition` is the
    // first item of Contacts, numbered from 1.
    EXPECT_EQ(byEntryId->property("CompanyName").text(), "Old Ltd"); // read whole
    auto byPosition =
        subfolder(*mine->stores()->item(1)->rootFolder(), "Contacts")->items()->item(1);
    changeElsewhere([](Item& item) {
        item.setProperty("CompanyName", "New Ltd");
        item.setProperty("Body", "new notes");
        item.setExtraData("X-TWO:2\n");
        item.attachments()->add("a.txt", "a");
    });
    laterOn();

    // Both older copies change only their own fields. Saving them must not write back the older
    // CompanyName, Body, extra data or attachments they might still hold.
    byEntryId->setProperty("FirstName", "Anne");
    byEntryId->save();
    byPosition->setProperty("JobTitle", "Director");
    byPosition->setSubject("Anne Smith");
    byPosition->attachments()->add("b.txt", "b");
    byPosition->save();

    auto now = theirs->openItem(entryId, {});
    EXPECT_EQ(now->property("FirstName").text(), "Anne");
    EXPECT_EQ(now->property("JobTitle").text(), "Director");
    EXPECT_EQ(now->subject(), "Anne Smith");
    EXPECT_EQ(now->property("LastName").text(), "Smith");
    EXPECT_EQ(now->property("CompanyName").text(), "New Ltd");
    EXPECT_EQ(now->property("Body").text(), "new notes");
    EXPECT_EQ(now->extraData(), "X-TWO:2\n");
    // The two attachments show nothing was lost: the one added elsewhere is first, and "b.txt"
    // from `byPosition` is second.
    ASSERT_EQ(now->attachments()->count(), 2);
    EXPECT_EQ(now->attachments()->fileName(2), "b.txt");
    // The saved copy holds the item as it now is in the store.
    EXPECT_EQ(byPosition->property("CompanyName").text(), "New Ltd");
    EXPECT_EQ(byPosition->property("FirstName").text(), "Anne");
    EXPECT_EQ(byPosition->size(), now->size());

    // Extra data set through a copy counts as set, even to what it already was.
    auto older = mine->openItem(entryId, {});
    older->setExtraData(older->extraData() + "X-THREE:3\n");
    // The Body change lands after `older` was opened, with no wait. Saving `older` must keep it
    // while writing the new extra data.
    changeElsewhere([](Item& item) { item.setProperty("Body", "newest notes"); });
    older->save();
    auto last = theirs->openItem(entryId, {});
    EXPECT_EQ(last->extraData(), "X-TWO:2\nX-THREE:3\n");
    EXPECT_EQ(last->property("Body").text(), "newest notes");
}

} // namespace
