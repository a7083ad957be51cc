// The contract of the message store, checked through the application's messaging
// interfaces only. What the application's fake profile must do alike is checked on
// both in the shared suite (testsupport/contract, StoreMessagingContractTest.cpp).
#include "corre/EntryIds.h"
#include "corre/KeptApart.h"
#include "corre/Session.h"
#include "corre/tests/StoreTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace outlook;
using ::testing::HasSubstr;

namespace {

using storetest::subfolder;
using storetest::what;

// Each test gets a fresh temporary folder and a logged-on session on its "profile" subfolder.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        session = corre::createSession(profile());
        session->logon();
    }
    QString profile() const { return dir.path() + "/profile"; }
    void reopen() {
        // The old session is dropped before the new one is made, so the second session opens files
        // the first one has already closed.
        session.reset();
        session = corre::createSession(profile());
        session->logon();
    }
    // Stores are numbered from 1; the first is the default personal store.
    std::unique_ptr<outlook::Store> personal() { return session->stores()->item(1); }
    std::unique_ptr<Folder> folder(const QString& name) {
        auto root = personal()->rootFolder();
        return subfolder(*root, name);
    }
    std::unique_ptr<Item> newContact(const QString& first, const QString& last) {
        auto item = folder("Contacts")->items()->add();
        item->setProperty("FirstName", first);
        item->setProperty("LastName", last);
        item->setProperty("Email1Address", first.toLower() + "@example.org");
        item->save();
        return item;
    }

    QTemporaryDir dir;
    std::unique_ptr<Session> session;
};

TEST_F(Store, FirstLogonCreatesTheDefaultProfileWithItsStandardFolders) {
    EXPECT_TRUE(QFile::exists(profile() + "/profile.json"));
    EXPECT_TRUE(session->loggedOn());
    EXPECT_THAT(session->outlookVersion().toStdString(),
                ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
    auto stores = session->stores();
    ASSERT_EQ(stores->count(), 1);
    auto store = stores->item(1);
    EXPECT_EQ(store->name(), "Personal Folders");
    EXPECT_EQ(store->kind(), 1);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(store->entryId()).hasMatch());

    // The standard folders and their default item types, in the order folders->item(1..8) returns
    // them.
    const std::vector<std::pair<QString, int>> expected = {
        {"Contacts", ContactItem}, {"Deleted Items", MailItem},   {"Inbox", MailItem},
        {"Sent Items", MailItem},  {"Calendar", AppointmentItem}, {"Tasks", TaskItem},
        {"Notes", NoteItem},       {"Journal", JournalItem}};
    auto root = store->rootFolder();
    EXPECT_EQ(root->name(), "Personal Folders");
    auto folders = root->folders();
    ASSERT_EQ(folders->count(), int(expected.size()));
    for (int i = 0; i < folders->count(); ++i) {
        auto f = folders->item(i + 1);
        EXPECT_EQ(f->name(), expected[size_t(i)].first);
        EXPECT_EQ(f->defaultItemType(), expected[size_t(i)].second) << f->name().toStdString();
        // In the source text this is two backslashes, the store name, one backslash and the folder
        // name.
        EXPECT_EQ(f->folderPath(), "\\\\Personal Folders\\" + f->name());
        EXPECT_EQ(f->storeId(), store->entryId());
    }
    EXPECT_EQ(store->deletedItemsFolder()->name(), "Deleted Items");
    // Positions are 1-based: 0 and anything past the count throw. With 8 folders, 9 is out of
    // range.
    EXPECT_THROW(stores->item(0), Error);
    EXPECT_THROW(stores->item(2), Error);
    EXPECT_THROW(folders->item(9), Error);

    // A second session finds the same profile and store.
    const QString storeId = store->entryId();
    reopen();
    EXPECT_EQ(session->stores()->count(), 1);
    EXPECT_EQ(personal()->entryId(), storeId);
}

TEST_F(Store, SessionStateAndMissingWindows) {
    // A session on a folder of its own starts logged off, and stores() refuses until logon.
    auto fresh = corre::createSession(dir.path() + "/other");
    EXPECT_FALSE(fresh->loggedOn());
    EXPECT_THAT(what([&] { fresh->stores(); }), HasSubstr("not logged on"));
    fresh->logon();
    EXPECT_TRUE(fresh->loggedOn());
    fresh->logoff();
    EXPECT_FALSE(fresh->loggedOn());
    fresh->cleanup();

    // Without the loadable module's windows both UI operations fail clearly.
    EXPECT_THAT(what([&] { session->pickFolder(); }), HasSubstr("not loaded"));
    auto item = newContact("Ann", "Smith");
    EXPECT_THAT(what([&] { item->display(); }), HasSubstr("not loaded"));
}

TEST_F(Store, SavedItemKeepsItsValuesAndIdentityAcrossSessions) {
    auto contacts = folder("Contacts");
    auto item = contacts->items()->add();
    EXPECT_EQ(item->itemType(), ContactItem);
    EXPECT_EQ(item->messageClass(), "IPM.Contact");
    // An item has no entry ID until its first save.
    EXPECT_EQ(item->entryId(), "");
    item->setProperty("FirstName", "Ann");
    item->setProperty("LastName", "Smith");
    item->setProperty("Body", "line one\nline two");
    item->setProperty("Importance", qint64(2));
    item->setProperty("UnRead", true);
    item->setProperty("Birthday", DateTime{30000.5});
    item->setSubject("Ann Smith");
    item->setExtraData("X-CUSTOM:kept\n");
    item->save();

    const QString entryId = item->entryId();
    const QString storeId = item->storeId();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(entryId).hasMatch());
    const DateTime created = item->creationTime();
    const DateTime modified = item->lastModificationTime();
    // The creation time is a current date as a count of days, far above the 30000.5 stored in
    // Birthday.
    EXPECT_GT(created.days, 40000.0);
    EXPECT_GE(modified.days, created.days);
    const qint32 size = item->size();
    EXPECT_GT(size, 0);

    reopen();
    auto again = session->openItem(entryId, storeId);
    EXPECT_EQ(again->entryId(), entryId);
    EXPECT_EQ(again->property("EntryID").text(), entryId);
    EXPECT_EQ(again->property("FirstName").text(), "Ann");
    EXPECT_EQ(again->property("Body").text(), "line one\nline two");
    EXPECT_EQ(again->property("Importance").integer(), 2);
    EXPECT_TRUE(again->property("UnRead").boolean());
    EXPECT_EQ(again->property("Birthday").dateTime(), DateTime{30000.5});
    EXPECT_EQ(again->property("MessageClass").text(), "IPM.Contact");
    EXPECT_EQ(again->subject(), "Ann Smith");
    EXPECT_EQ(again->extraData(), "X-CUSTOM:kept\n");
    EXPECT_EQ(again->creationTime(), created);
    EXPECT_EQ(again->size(), size);
    EXPECT_EQ(again->property("Size").integer(), size);
    EXPECT_EQ(again->parent()->name(), "Contacts");
    // Unset known properties read as their empty values.
    EXPECT_EQ(again->property("CompanyName"), Value(QString()));
    EXPECT_EQ(again->property("Sensitivity").integer(), 0);
    EXPECT_FALSE(again->property("NoAging").boolean());
    // The empty store ID is allowed: the entry ID names its store.
    EXPECT_EQ(session->openItem(entryId, {})->subject(), "Ann Smith");

    // Saving again updates the modification time and the size, not the identity.
    again->setProperty("Body", QString(2000, 'x'));
    again->save();
    EXPECT_EQ(again->entryId(), entryId);
    EXPECT_EQ(again->creationTime(), created);
    EXPECT_GE(again->lastModificationTime().days, modified.days);
    EXPECT_GT(again->size(), size + 3000);
}

TEST_F(Store, EveryKindKnowsItsPropertiesAndRefusesOthers) {
    struct Case {
        QString folder;
        int type;
        QString messageClass;
        QStringList known;
        QStringList unknown;
    };
    // Properties every kind knows; each case below adds those of its own kind.
    const QStringList common = {"Subject",
                                "Body",
                                "Categories",
                                "BillingInformation",
                                "Companies",
                                "ConversationIndex",
                                "ConversationTopic",
                                "Mileage",
                                "Importance",
                                "Sensitivity",
                                "NoAging",
                                "UnRead",
                                "Size",
                                "CreationTime",
                                "LastModificationTime",
                                "MessageClass",
                                "EntryID",
                                "Attachments"};
    QStringList contact = {"Email1Address",
                           "FirstName",
                           "LastName",
                           "AssistantTelephoneNumber",
                           "Business2TelephoneNumber",
                           "BusinessFaxNumber",
                           "BusinessTelephoneNumber",
                           "CallbackTelephoneNumber",
                           "CarTelephoneNumber",
                           "CompanyName",
                           "CompanyMainTelephoneNumber",
                           "Email1DisplayName",
                           "FullName",
                           "Home2TelephoneNumber",
                           "HomeFaxNumber",
                           "HomeTelephoneNumber",
                           "ISDNNumber",
                           "MobileTelephoneNumber",
                           "OtherFaxNumber",
                           "OtherTelephoneNumber",
                           "PagerNumber",
                           "PrimaryTelephoneNumber",
                           "RadioTelephoneNumber",
                           "TelexNumber",
                           "TTYTDDTelephoneNumber",
                           "WebPage",
                           "Title",
                           "MiddleName",
                           "Suffix",
                           "JobTitle",
                           "FileAs",
                           "Email2Address",
                           "Email3Address",
                           "Email2DisplayName",
                           "Email3DisplayName",
                           "IMAddress"};
    // 4 blocks times 7 parts give 28 address names, from "BusinessAddress" to
    // "MailingAddressPostOfficeBox".
    for (const char* block : {"Business", "Home", "Other", "Mailing"})
        for (const char* part :
             {"", "Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
            contact << QString(block) + "Address" + part;
    const std::vector<Case> cases = {
        {"Contacts", ContactItem, "IPM.Contact", common + contact, {"To", "Location", "Owner"}},
        {"Inbox",
         MailItem,
         "IPM.Note",
         common + QStringList{"To", "Cc", "Bcc", "SenderName"},
         {"Email1Address", "Location"}},
        {"Calendar",
         AppointmentItem,
         "IPM.Appointment",
         common + QStringList{"Location"},
         {"To", "FirstName"}},
        {"Tasks", TaskItem, "IPM.Task", common + QStringList{"Owner"}, {"Location"}},
        {"Journal", JournalItem, "IPM.Activity", common, {"Owner", "To"}},
        {"Notes", NoteItem, "IPM.StickyNote", common, {"FirstName"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        auto item = folder(c.folder)->items()->add();
        EXPECT_EQ(item->itemType(), c.type);
        EXPECT_EQ(item->messageClass(), c.messageClass);
        // The subject is set so that the checks below can find "probe" in the message an unknown
        // property raises.
        item->setSubject("probe");
        for (const QString& name : c.known)
            EXPECT_NO_THROW(item->property(name)) << name.toStdString();
        for (const QString& name : c.unknown) {
            const std::string read = what([&] { item->property(name); });
            EXPECT_THAT(read, HasSubstr(name.toStdString()));
            EXPECT_THAT(read, HasSubstr("probe"));
            // Writing an unknown property fails just as reading it does, and names it.
            EXPECT_THAT(what([&] { item->setProperty(name, "x"); }), HasSubstr(name.toStdString()));
        }
    }
    auto item = newContact("Ann", "Smith");
    EXPECT_THAT(what([&] { item->property("NoSuchThing"); }), HasSubstr("NoSuchThing"));
    // EntryID and Size are computed by the store; a wrong value type is refused with its own
    // message.
    EXPECT_THAT(what([&] { item->setProperty("EntryID", "00"); }), HasSubstr("read-only"));
    EXPECT_THAT(what([&] { item->setProperty("Size", qint64(1)); }), HasSubstr("read-only"));
    EXPECT_THAT(what([&] { item->setProperty("FirstName", qint64(1)); }), HasSubstr("takes text"));
}

// The item opened by entry ID has not read FirstName, Body or the extra data when it is saved. The
// checks below show that the save keeps them.
TEST_F(Store, AnItemOpenedByEntryIdKeepsEveryValueWhenOnlyItsSubjectChanges) {
    // Opening by entry ID reads the values most callers need first; the rest is read
    // when first used, and a save writes the whole item.
    auto item = folder("Contacts")->items()->add();
    item->setProperty("FirstName", "Ann");
    item->setProperty("Body", "notes");
    item->setSubject("Ann Smith");
    item->setExtraData("X-CUSTOM:kept\n");
    item->save();

    auto opened = session->openItem(item->entryId(), {});
    opened->setSubject("Dup: Ann Smith");
    opened->save();
    auto again = session->openItem(item->entryId(), {});
    EXPECT_EQ(again->subject(), "Dup: Ann Smith");
    EXPECT_EQ(again->property("FirstName").text(), "Ann");
    EXPECT_EQ(again->property("Body").text(), "notes");
    EXPECT_EQ(again->extraData(), "X-CUSTOM:kept\n");

    // Deleted behind its back, the opened item reports it instead of reading empty values.
    auto stale = session->openItem(item->entryId(), {});
    item->remove(outlook::RemovePermanently);
    // The subject was read when the item was opened, so it is still there; FirstName was not, and
    // reading it reports the missing item.
    EXPECT_EQ(stale->subject(), "Dup: Ann Smith");
    EXPECT_THAT(what([&] { stale->property("FirstName"); }), HasSubstr("no longer exists"));
}

TEST_F(Store, ReadsSeeAnotherConnectionsChangesWithinMoments) {
    // Reads share one snapshot for a few milliseconds at most.
    auto item = folder("Contacts")->items()->add();
    item->setSubject("before");
    item->save();
    EXPECT_EQ(session->openItem(item->entryId(), {})->subject(), "before");

    auto other = corre::createSession(profile());
    other->logon();
    auto changed = other->openItem(item->entryId(), {});
    changed->setSubject("after");
    changed->save();

    QElapsedTimer waited;
    waited.start();
    QString seen;
    // Waits up to 2000 ms, but the check after it requires the change within 500 ms.
    while ((seen = session->openItem(item->entryId(), {})->subject()) != "after" &&
           waited.elapsed() < 2000)
        QThread::msleep(10);
    EXPECT_EQ(seen, "after");
    EXPECT_LT(waited.elapsed(), 500);

    // This connection's own change right after a read is not held up by the snapshot.
    auto mine = session->openItem(item->entryId(), {});
    mine->setSubject("mine");
    mine->save();
    // The other session sees the change at once: the save is not held back by the snapshot.
    EXPECT_EQ(other->openItem(item->entryId(), {})->subject(), "mine");
}

TEST_F(Store, CustomMessageClassKeepsTheFolderKind) {
    // The class ends in ".Custom", but the item still gets the folder's contact type and contact
    // properties.
    auto item = folder("Contacts")->items()->add("IPM.Contact.Custom");
    EXPECT_EQ(item->itemType(), ContactItem);
    item->setProperty("Email1Address", "a@b.c");
    item->save();
    auto again = session->openItem(item->entryId(), item->storeId());
    EXPECT_EQ(again->messageClass(), "IPM.Contact.Custom");
    EXPECT_EQ(again->itemType(), ContactItem);
    EXPECT_EQ(again->property("Email1Address").text(), "a@b.c");
}

TEST_F(Store, AttachmentsKeepTheirBytes) {
    auto item = folder("Contacts")->items()->add();
    auto attachments = item->attachments();
    const QByteArray pdf(5000, '\x7f');
    attachments->add("a.txt", "hello");
    attachments->add("b.pdf", pdf);
    EXPECT_EQ(attachments->count(), 2);
    item->save();
    // 5000 + 5 bytes of attachment data, so the size counts the attachments.
    EXPECT_GT(item->size(), 5005);

    auto again = session->openItem(item->entryId(), item->storeId());
    Value v = again->property("Attachments");
    ASSERT_EQ(v.kind(), Value::Kind::Attachments);
    EXPECT_EQ(v.attachments().count(), 2);
    EXPECT_EQ(v.attachments().fileName(1), "a.txt");
    EXPECT_EQ(v.attachments().fileName(2), "b.pdf");
    EXPECT_EQ(v.attachments().data(1), "hello");
    EXPECT_EQ(v.attachments().data(2), pdf);
    // Attachment positions are 1-based, like the other collections.
    EXPECT_THROW(v.attachments().fileName(3), Error);

    // Adding one more later keeps the first two.
    again->attachments()->add("c.png", "png");
    again->save();
    auto third = session->openItem(item->entryId(), {});
    EXPECT_EQ(third->attachments()->count(), 3);
    EXPECT_EQ(third->attachments()->data(3), "png");
}

TEST_F(Store, FoldersCanBeAddedWalkedAndReopened) {
    auto root = personal()->rootFolder();
    auto added = root->folders()->add("Friends", ContactItem);
    EXPECT_EQ(added->folderPath(), "\\\\Personal Folders\\Friends");
    auto nested = added->folders()->add("Old", ContactItem);
    EXPECT_EQ(nested->folderPath(), "\\\\Personal Folders\\Friends\\Old");
    // Names clash without regard to letter case, and the error names the folder that is already
    // there.
    EXPECT_THAT(what([&] { root->folders()->add("friends", MailItem); }), HasSubstr("Friends"));

    auto reopened = session->openFolder(nested->entryId(), nested->storeId());
    EXPECT_EQ(reopened->name(), "Old");
    EXPECT_EQ(reopened->defaultItemType(), ContactItem);

    auto folders = root->folders();
    int seen = 0;
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        ++seen;
    // The 8 standard folders plus "Friends"; "Old" lies one level down and is not walked.
    EXPECT_EQ(seen, 9);
    // Past the end, getNext keeps returning null.
    EXPECT_EQ(folders->getNext(), nullptr);

    EXPECT_THROW(session->openFolder("0123", {}), Error);
    EXPECT_THROW(session->openFolder(nested->entryId(), "00000000000000000000000000000000"), Error);
    // An item's entry ID does not open a folder.
    auto item = newContact("Ann", "Smith");
    // Entry IDs tell items from folders.
    EXPECT_THROW(session->openFolder(item->entryId(), {}), Error);
}

TEST_F(Store, ItemsByPositionFollowTheFolder) {
    for (int i = 0; i < 5; ++i)
        newContact(QString("N%1").arg(i), "X");
    auto items = folder("Contacts")->items();
    ASSERT_EQ(items->count(), 5);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(items->item(i)->property("FirstName").text(), QString("N%1").arg(i - 1));
    EXPECT_THROW(items->item(0), Error);
    EXPECT_THROW(items->item(6), Error);
    // A collection sees items saved after it was made.
    auto extra = items->add();
    extra->save();
    EXPECT_EQ(items->count(), 6);
}

// Walking by position, the items after the first few are read with the properties asked of
// those before them; every other value, the extra data and a save still come out whole,
// and a change made meanwhile shows in a value read later.
TEST_F(Store, ItemsByPositionReadLaterValuesOnDemand) {
    const int total = 100;
    {
        auto items = folder("Contacts")->items();
        // The 100 items are added in one transaction so that setting up is quick.
        auto tx = personal()->beginTransaction();
        for (int i = 0; i < total; ++i) {
            auto item = items->add();
            item->setProperty("FirstName", QString("F%1").arg(i));
            item->setProperty("CompanyName", QString("C%1").arg(i));
            item->setProperty("Body", QString("B%1").arg(i));
            item->setExtraData(QString("X-N:%1\n").arg(i));
            item->save();
        }
        tx->commit();
    }
    auto items = folder("Contacts")->items();
    for (int p = 1; p <= total; ++p) {
        const auto item = items->item(p);
        const QString n = QString::number(p - 1);
        EXPECT_EQ(item->property("FirstName").text(), "F" + n) << p;
        EXPECT_EQ(item->messageClass(), "IPM.Contact") << p;
        // Every tenth item reads CompanyName and the extra data, which were not asked of the items
        // before it.
        if (p % 10 == 0) {
            EXPECT_EQ(item->property("CompanyName").text(), "C" + n) << p;
            EXPECT_EQ(item->extraData(), "X-N:" + n + "\n") << p;
        }
        // Position 71 is past the first few items, so its values beyond FirstName are read only
        // when needed.
        if (p == 71) {
            // Changed through another object after this one was read: its unread values
            // come from the store as it is now, its saved value stays.
            auto other = session->openItem(item->entryId(), {});
            other->setProperty("Body", "changed");
            other->save();
            EXPECT_EQ(item->property("Body").text(), "changed");
            // Saving after the change made elsewhere must not undo it.
            item->setProperty("LastName", "L");
            item->save();
            const auto again = session->openItem(item->entryId(), {});
            EXPECT_EQ(again->property("FirstName").text(), "F" + n);
            EXPECT_EQ(again->property("CompanyName").text(), "C" + n);
            EXPECT_EQ(again->property("LastName").text(), "L");
            EXPECT_EQ(again->extraData(), "X-N:" + n + "\n");
        }
    }
}

// A folder of tens of thousands of items is not read whole before its first item:
// positions stay right across the slices in which they are read, walked forwards or
// backwards, and follow a change of the folder.
TEST_F(Store, ItemsByPositionInALargeFolder) {
    // 40000 items make the folder large enough to be read in several slices.
    const int total = 40000;
    {
        auto items = folder("Contacts")->items();
        auto tx = personal()->beginTransaction();
        for (int i = 0; i < total; ++i) {
            auto item = items->add();
            item->setProperty("FirstName", QString("N%1").arg(i));
            item->save();
        }
        tx->commit();
    }
    auto items = folder("Contacts")->items();
    EXPECT_EQ(items->count(), total);
    // The order reads the first item, items on both sides of position 16384, the last item, the
    // middle and then 2, so slices are not read in order.
    for (const int position : {1, 16384, 16385, total, 20000, 2})
        EXPECT_EQ(items->item(position)->property("FirstName").text(),
                  QString("N%1").arg(position - 1))
            << position;
    EXPECT_EQ(items->count(), total);
    // The error names the folder's count.
    EXPECT_THAT(what([&] { items->item(total + 1); }), HasSubstr("(it has 40000)"));
    // Position 3 held "N2". After its removal position 3 holds "N3", and the last position, 39999,
    // holds "N39999".
    items->item(3)->remove(outlook::RemovePermanently);
    EXPECT_EQ(items->count(), total - 1);
    EXPECT_EQ(items->item(3)->property("FirstName").text(), "N3");
    EXPECT_EQ(items->item(total - 1)->property("FirstName").text(), QString("N%1").arg(total - 1));
}

TEST_F(Store, SavingAStaleCopyKeepsMovesAndAttachmentsMadeMeanwhile) {
    auto item = newContact("Ann", "Smith");
    auto stale = session->openItem(item->entryId(), {});
    auto friends = personal()->rootFolder()->folders()->add("Friends", ContactItem);
    item->attachments()->add("a.txt", "a");
    item->save();
    // The move happens after `stale` was opened, so the stale copy still knows the old folder and
    // one fewer attachment.
    item->move(*friends);

    stale->setProperty("CompanyName", "Smith Ltd");
    stale->attachments()->add("b.txt", "b");
    // The save writes the stale copy's own changes but keeps the folder and the attachment it did
    // not know about.
    stale->save();
    auto now = session->openItem(item->entryId(), {});
    EXPECT_EQ(now->parent()->name(), "Friends");
    EXPECT_EQ(now->property("CompanyName").text(), "Smith Ltd");
    ASSERT_EQ(now->attachments()->count(), 2);
    EXPECT_EQ(now->attachments()->fileName(1), "a.txt");
    EXPECT_EQ(now->attachments()->data(2), "b");
}

TEST_F(Store, AddedStoresJoinTheProfile) {
    // A relative file name; the checks below show that a new store holds only "Deleted Items".
    auto archive = session->addStore("Archive", 3, "archive.sqlite");
    EXPECT_EQ(archive->kind(), 3);
    EXPECT_EQ(archive->rootFolder()->folders()->count(), 1); // "Deleted Items"
    const QString id = archive->entryId();
    // Store names clash without regard to letter case, and a file already in the profile is
    // refused.
    EXPECT_THAT(what([&] { session->addStore("archive", 2, "other.sqlite"); }),
                HasSubstr("Archive"));
    EXPECT_THAT(what([&] { session->addStore("Second", 2, "archive.sqlite"); }),
                HasSubstr("already"));
    reopen();
    ASSERT_EQ(session->stores()->count(), 2);
    EXPECT_EQ(session->stores()->item(2)->name(), "Archive");
    // openStore finds the added store by its entry ID after a fresh logon.
    EXPECT_EQ(session->openStore(id)->kind(), 3);
}

TEST_F(Store, NonStoreAndDamagedFilesAreRefused) {
    {
        QFile text(dir.path() + "/notes.sqlite");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        // About 7.6 KB of text, long enough to be read as a file and refused.
        text.write(QByteArray("just some text, not a database at all\n").repeated(200));
    }
    EXPECT_THAT(what([&] { session->addStore("Notes", 2, dir.path() + "/notes.sqlite"); }),
                HasSubstr("not a message store"));
    // A refused file is not added to the profile.
    EXPECT_EQ(session->stores()->count(), 1);

    // Fill a store, close it, then damage it in the middle.
    const QString path = dir.path() + "/big.sqlite";
    {
        auto big = session->addStore("Big", 2, path);
        storetest::addBigContactsFolder(*big);
    }
    // The session is dropped so that the store file is closed before it is overwritten.
    session.reset();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 200000);
        f.seek(f.size() / 2);
        // 40000 bytes overwritten in the middle of a file of more than 200000 bytes.
        f.write(QByteArray(40000, '\xA5'));
    }
    session = corre::createSession(profile());
    session->logon();
    ASSERT_EQ(session->stores()->count(), 2);
    // Closed cleanly before the damage, the file is not read whole on opening (see
    // StoreOpeningTest): the damage shows where the items are read.
    EXPECT_THAT(what([&] {
                    auto contacts =
                        subfolder(*session->stores()->item(2)->rootFolder(), "Contacts");
                    auto rows =
                        contacts->items()->executeQuery("SELECT FirstName, Body from Folder");
                    while (rows->next()) {
                    }
                }),
                HasSubstr("damaged"));
    // The intact store is unaffected.
    EXPECT_NO_THROW(session->stores()->item(1)->rootFolder());
}

TEST(StoreProfile, DamagedProfileFailsTheLogon) {
    // Each case fails in its own way: bad syntax, no "stores" key, or a store entry without its
    // file.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "{ stores: oops"},
        {"no store list", "{\"format\": 1}"},
        {"store without a file", "{\"stores\": [{\"name\": \"A\", \"kind\": 1}]}"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        QFile f(dir.path() + "/profile.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto session = corre::createSession(dir.path());
        EXPECT_THAT(what([&] { session->logon(); }), HasSubstr("profile"));
        // A failed logon leaves the session logged off.
        EXPECT_FALSE(session->loggedOn());
    }
}

TEST_F(Store, FilesFromBeforeAPropertyWasKnownGainIt) {
    auto item = newContact("Ann", "Smith");
    const QString entryId = item->entryId();
    // Both are dropped so that the session has no open connection while the file is changed
    // directly.
    item.reset();
    session.reset();
    {
        // A store written when "Mileage" had no column yet.
        sqlite3* db = nullptr;
        const QByteArray path = (profile() + "/Personal Folders.sqlite").toUtf8();
        ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, "ALTER TABLE items DROP COLUMN p_Mileage", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    reopen();
    auto again = session->openItem(entryId, {});
    // The missing column reads as empty text; the save below gives the file the column.
    EXPECT_EQ(again->property("Mileage").text(), "");
    again->setProperty("Mileage", "120 km");
    again->save();
    EXPECT_EQ(session->openItem(entryId, {})->property("Mileage").text(), "120 km");
    // The item's other values are still there after the save that added the column.
    EXPECT_EQ(again->property("FirstName").text(), "Ann");
}

TEST_F(Store, ContentsTableQuery) {
    auto item = newContact("Ann", "Smith");
    item->setProperty("CompanyName", QString(300, 'c'));
    item->setProperty("Body", QString(255, 'b'));
    item->setProperty("UnRead", true);
    item->attachments()->add("a.txt", "1");
    item->attachments()->add("b.pdf", "2");
    item->save();
    // Bob has no subject, and neither has Ann, so column 7 reads as empty text.
    newContact("Bob", "Jones");

    auto rows =
        folder("Contacts")
            ->items()
            ->executeQuery(
                "SELECT "
                "CreationTime,Email1Address,EntryID,FirstName,LastModificationTime,LastName,Size,"
                "Subject,CompanyName,Body,UnRead,Attachments,"
                "\"http://schemas.microsoft.com/mapi/proptag/0x66700102\" from Folder");
    const QStringList names = rows->columnNames();
    ASSERT_EQ(names.size(), 13);
    EXPECT_EQ(names[0], "CreationTime");
    EXPECT_EQ(names[12], "\"http://schemas.microsoft.com/mapi/proptag/0x66700102\"");
    EXPECT_EQ(rows->rowCount(), 2);
    // value() needs a current row: next() must be called first.
    EXPECT_THROW(rows->value(0), Error); // before the first next()

    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).dateTime(), item->creationTime());
    EXPECT_EQ(rows->value(1).text(), "ann@example.org");
    EXPECT_EQ(rows->value(2).text(), item->entryId());
    EXPECT_EQ(rows->value(3).text(), "Ann");
    EXPECT_EQ(rows->value(4).dateTime(), item->lastModificationTime());
    EXPECT_EQ(rows->value(6).integer(), item->size());
    EXPECT_EQ(rows->value(7).text(), "");
    // Text columns of the table are cut to 255 characters: 300 become 255, and exactly 255 stay
    // whole.
    EXPECT_EQ(rows->value(8).text(), QString(255, 'c')); // cut at 255
    EXPECT_EQ(rows->value(9).text(), QString(255, 'b')); // exactly 255 stays
    EXPECT_TRUE(rows->value(10).boolean());
    // The Attachments column joins the attachments' file names with nothing between them.
    EXPECT_EQ(rows->value(11).text(), "a.txtb.pdf");
    // The quoted property name in column 12 yields the item's entry ID, the same as column 2.
    EXPECT_EQ(rows->value(12).text(), item->entryId());
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(3).text(), "Bob");
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->next());

    // Malformed queries and unknown columns fail; nothing from the text reaches SQL.
    auto items = folder("Contacts")->items();
    // Each query is refused: unknown or mail-only columns, a wrong source, an empty or unclosed
    // column list, extra SQL after a name, a statement other than SELECT, a property name of a
    // foreign schema, and a WHERE clause.
    for (const char* bad :
         {"SELECT Nope from Folder", "SELECT FirstName, To from Folder",
          "SELECT FirstName from Items", "SELECT from Folder",
          "SELECT FirstName; DROP TABLE items from Folder", "SELECT \"FirstName from Folder",
          "DELETE FirstName from Folder", "SELECT \"http://example.org/0x66700102\" from Folder",
          "SELECT FirstName from Folder where 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(items->executeQuery(bad), Error);
    }
    EXPECT_THAT(what([&] { items->executeQuery("SELECT FirstName,Nope from Folder"); }),
                HasSubstr("Nope"));
    // The item count is unchanged after the query that tried to drop the table.
    EXPECT_EQ(items->count(), 2);
    // Spacing and letter case of the keywords do not matter.
    auto loose = items->executeQuery("  select  FirstName , \"LastName\"  FROM  folder ");
    EXPECT_EQ(loose->columnNames(), QStringList({"FirstName", "\"LastName\""}));
    ASSERT_TRUE(loose->next());
    EXPECT_EQ(loose->value(1).text(), "Smith");
}

TEST_F(Store, ObjectsOutliveTheirSession) {
    newContact("Ann", "Smith");
    auto items = folder("Contacts")->items();
    auto rows = items->executeQuery("SELECT FirstName,EntryID from Folder");
    auto item = items->item(1);
    // The query result, the collection and the item were made before logoff and keep working after
    // the session is gone.
    session->logoff();
    session.reset();
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).text(), "Ann");
    EXPECT_EQ(rows->value(1).text(), item->entryId());
    item->setProperty("LastName", "Jones");
    item->save();
    EXPECT_EQ(items->item(1)->property("LastName").text(), "Jones");
}

TEST_F(Store, TransactionsCommitOrRollBackAsAWhole) {
    auto store = personal();
    auto items = folder("Contacts")->items();
    {
        auto tx = store->beginTransaction();
        for (int i = 0; i < 10; ++i)
            items->add()->save();
        // A second transaction of the same store cannot start while the first one is open.
        EXPECT_THROW(store->beginTransaction(), Error);
        tx->commit();
    }
    EXPECT_EQ(items->count(), 10);
    {
        auto tx = store->beginTransaction();
        for (int i = 0; i < 10; ++i)
            items->add()->save();
        EXPECT_EQ(items->count(), 20);
    } // not committed
    EXPECT_EQ(items->count(), 10);
    reopen();
    EXPECT_EQ(folder("Contacts")->items()->count(), 10);
}

// A session's batch: the changes join one transaction per store until `commit`; what
// was not committed goes whole; a transaction of the store inside it is a savepoint; a
// change of another store commits the first store's part, so the changes become lasting
// in the order they were made.
TEST_F(Store, ABatchCommitsItsChangesInOrderOrLosesTheUncommittedPartWhole) {
    auto archive = session->addStore("Archive", 1, "archive.sqlite");
    auto archived = archive->rootFolder()->folders()->add("Old", ContactItem)->items();
    auto items = folder("Contacts")->items();
    // Opens the file read-only with a connection of its own, so it sees only committed changes; it
    // gives -1 if the file cannot be opened or queried.
    const auto countFromOutside = [&](const QString& file) {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2((profile() + "/" + file).toUtf8().constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &s, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                count = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return count;
    };
    const int personalBefore = countFromOutside("Personal Folders.sqlite");
    {
        // A batch is begun on the session; the checks below show which of its changes are
        // committed.
        auto batch = session->beginBatch();
        ASSERT_TRUE(batch);
        items->add()->save();
        items->add()->save();
        EXPECT_EQ(items->count(), 2);
        // The session's own count already shows the 2 items, but the file does not.
        EXPECT_EQ(countFromOutside("Personal Folders.sqlite"), personalBefore)
            << "nothing is lasting before the commit";
        batch->commit();
        EXPECT_EQ(countFromOutside("Personal Folders.sqlite"), personalBefore + 2);

        // A transaction of the store inside the batch: rolled back alone, or joining it.
        {
            // Destroyed without commit, this inner transaction rolls back only its own save.
            auto tx = personal()->beginTransaction();
            items->add()->save();
        }
        {
            // Committed, it joins the batch; the count becomes 2 + 1 = 3 without anything being
            // committed to the file.
            auto tx = personal()->beginTransaction();
            items->add()->save();
            tx->commit();
        }
        EXPECT_EQ(items->count(), 3);
        // A nested batch joins this one and commits nothing by itself.
        session->beginBatch()->commit();
        EXPECT_EQ(countFromOutside("Personal Folders.sqlite"), personalBefore + 2);

        // The other store's change commits this store's part first.
        archived->add()->save();
        EXPECT_EQ(countFromOutside("Personal Folders.sqlite"), personalBefore + 3);
        EXPECT_EQ(countFromOutside("archive.sqlite"), 0);
        // A change back in the personal store commits the archive's part, so the archive's file
        // shows 1.
        items->item(1)->remove(RemovePermanently);
        EXPECT_EQ(countFromOutside("archive.sqlite"), 1);
    } // the delete was not committed
    // The batch ended without commit, so the deletion is gone and all 3 items remain.
    EXPECT_EQ(items->count(), 3);
    reopen();
    EXPECT_EQ(folder("Contacts")->items()->count(), 3);
    EXPECT_EQ(countFromOutside("archive.sqlite"), 1);
}

TEST_F(Store, SaveAsWritesEscapedSelfContainedHtml) {
    auto item = folder("Contacts")->items()->add();
    // Values full of markup and quotes, to show that every one is escaped in the output.
    item->setProperty("FirstName", "<script>alert('x')</script>");
    item->setProperty("LastName", "O'Brien & \"Sons\"");
    item->setProperty("Body", "first\nsecond");
    item->setSubject("Ann <b>Smith</b>");
    item->attachments()->add("photo.jpg", "jpg");
    item->save();
    const QString path = dir.path() + "/item.html";
    item->saveAs(path, SaveAsHtml);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("O&#39;Brien &amp; &quot;Sons&quot;"));
    // Line breaks in text become "<br>" followed by a newline.
    EXPECT_TRUE(html.contains("first<br>\nsecond"));
    EXPECT_TRUE(html.contains("First Name"));
    EXPECT_TRUE(html.contains("photo.jpg"));
    // No "src=" and no "http:": the page loads nothing from outside, and attachments appear by
    // name only.
    EXPECT_FALSE(html.contains("src=", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("http:", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("Email 1 Address")); // empty fields are left out
    // Format 0 is refused; only SaveAsHtml is checked as accepted.
    EXPECT_THROW(item->saveAs(dir.path() + "/item.txt", 0), Error);
}

// The child half of the crash tests: writes until it is killed, either one large
// transaction ("large") or one change after another ("each"). It runs only when a
// parent test starts it.
TEST(StoreCrashChild, WritesUntilKilled) {
    const QString profile = qEnvironmentVariable("CORRE_CRASH_CHILD_PROFILE");
    // Skipped unless runAndKillWriter has set the environment variable.
    if (profile.isEmpty())
        GTEST_SKIP() << "runs only as the child of the StoreCrash tests";
    const bool large = qEnvironmentVariable("CORRE_CRASH_CHILD_MODE") == "large";
    auto session = corre::createSession(profile);
    session->logon();
    auto store = session->stores()->item(1);
    auto contacts = subfolder(*store->rootFolder(), "Contacts");
    auto items = contacts->items();
    // In "large" mode one transaction holds every save; otherwise each save stands alone.
    auto tx = large ? store->beginTransaction() : nullptr;
    for (int i = 0; i < 400000; ++i) {
        auto item = items->add();
        item->setProperty("FirstName", QString("Name %1").arg(i));
        item->setProperty("Body", QString(100, 'x'));
        if (i % 7 == 0)
            item->attachments()->add("a.bin", QByteArray(3000, 'a'));
        item->save();
        // "writing" is printed after save number 3001 or 201, so the parent kills the child only
        // after that many saves.
        if (i == (large ? 3000 : 200)) {
            printf("writing\n");
            fflush(stdout);
        }
    }
    // The 400000 saves are far more than the child finishes before it is killed; "committed" is
    // never expected.
    if (tx)
        tx->commit();
    printf("committed\n");
    fflush(stdout);
}

// Starts the child writer on `profile` and kills it (SIGKILL) once it is writing.
void runAndKillWriter(const QString& profile, const char* mode) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORRE_CRASH_CHILD_PROFILE", profile);
    env.insert("CORRE_CRASH_CHILD_MODE", mode);
    child.setProcessEnvironment(env);
    // The child is this test program itself, limited to the child test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=StoreCrashChild.WritesUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    // Reads output until the child reports "writing" or stops running.
    while (!out.contains("writing") && child.state() == QProcess::Running) {
        child.waitForReadyRead(20000);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("writing")) << out.toStdString();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished());
    out += child.readAllStandardOutput();
    // A child that finished on its own would leave nothing to check about a crash.
    ASSERT_FALSE(out.contains("committed")) << "the child finished before it was killed";
}

TEST(StoreCrash, KilledWriterKeepsEveryCommittedChangeWhole) {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/profile";
    corre::createSession(profile)->logon();
    ASSERT_NO_FATAL_FAILURE(runAndKillWriter(profile, "each"));

    auto session = corre::createSession(profile);
    session->logon();
    auto contacts = subfolder(*session->stores()->item(1)->rootFolder(), "Contacts");
    auto items = contacts->items();
    const int count = items->count();
    // At least 201 saves came before "writing" was printed.
    EXPECT_GT(count, 200); // every save reported before the kill is there
    auto rows = items->executeQuery("SELECT FirstName,Attachments from Folder");
    int n = 0;
    while (rows->next()) {
        // Each item is whole: its name, and its attachment when it has one.
        EXPECT_EQ(rows->value(0).text(), QString("Name %1").arg(n));
        EXPECT_EQ(rows->value(1).text(), n % 7 == 0 ? "a.bin" : "");
        ++n;
    }
    EXPECT_EQ(n, count);
    // The first item (n = 0) has the full 3000-byte attachment.
    EXPECT_EQ(items->item(1)->attachments()->data(1), QByteArray(3000, 'a'));
}

TEST(StoreCrash, KilledLargeTransactionLeavesTheStoreAsBefore) {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/profile";
    int before = 0;
    {
        auto session = corre::createSession(profile);
        session->logon();
        auto contacts = subfolder(*session->stores()->item(1)->rootFolder(), "Contacts");
        for (int i = 0; i < 3; ++i)
            contacts->items()->add()->save();
        before = contacts->items()->count();
    }
    ASSERT_NO_FATAL_FAILURE(runAndKillWriter(profile, "large"));

    auto session = corre::createSession(profile);
    session->logon();
    auto contacts = subfolder(*session->stores()->item(1)->rootFolder(), "Contacts");
    // Nothing of the killed transaction remains: the count is the 3 items saved before it.
    EXPECT_EQ(contacts->items()->count(), before);
    auto rows = contacts->items()->executeQuery("SELECT FirstName from Folder");
    int n = 0;
    while (rows->next())
        ++n;
    EXPECT_EQ(n, before);
    // The store takes new changes after the crash.
    contacts->items()->add()->save();
    EXPECT_EQ(contacts->items()->count(), before + 1);
}

} // namespace

namespace {
qint64 rowIdOf(const QString& entryId) {
    // The numeric row ID inside an entry ID, which the carddav_cards rows below use.
    return corre::parseEntryId(entryId)->id;
}

// A card of an address book is kept apart by its UID: a reload that gives the card a new
// item (the cache rebuilt, the card fetched anew) keeps the pair; the table comes with the
// first pair, in the change that records it.
TEST_F(Store, CardsKeptApartByTheirUidSurviveANewItem) {
    const QString file = profile() + "/Personal Folders.sqlite";
    const QString ann = newContact("Ann", "Lee")->entryId();
    const QString card = newContact("Ann", "Lee")->entryId();
    const QString local = newContact("Ann", "Lee")->entryId();
    // The table is made by hand to put the items in an address book's cache.
    storetest::runSql(file, "CREATE TABLE carddav_cards(item INTEGER PRIMARY KEY, book INTEGER "
                            "NOT NULL, href TEXT NOT NULL, etag TEXT, card TEXT NOT NULL)");
    const auto addCard = [&](const QString& entryId, const QString& text) {
        const QByteArray sql = QString("INSERT INTO carddav_cards VALUES(%1, 1, 'x.vcf', 'e', '%2')")
                                   .arg(rowIdOf(entryId))
                                   .arg(text)
                                   .toUtf8();
        storetest::runSql(file, sql.constData());
    };
    // "ann" has a card without a UID. "card" has a UID line with a group prefix and a parameter,
    // folded across two lines: "urn:uuid:12" followed by " 34" makes "urn:uuid:1234".
    addCard(ann, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n"); // no UID
    addCard(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.UID;VALUE=text:urn:uuid:12\r\n 34\r\n"
                  "FN:Ann\r\nEND:VCARD\r\n");

    // Each pair that holds "card" is kept under the card's UID instead of its item; "ann" and
    // "local" have no UID and are kept by item.
    personal()->keepApart({{ann, card}, {card, local}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT first || ' ' || second FROM kept_apart ORDER BY 1",
                                 -1, &s, nullptr),
              SQLITE_OK);
    QStringList rows;
    while (sqlite3_step(s) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    // The rows sort by their text: ann's item, then local's, each paired with the card's UID.
    EXPECT_EQ(rows, QStringList({QString("item:%1 uid:urn:uuid:1234").arg(rowIdOf(ann)),
                                 QString("item:%1 uid:urn:uuid:1234").arg(rowIdOf(local))}));

    // The card comes back as a new item.
    session->openItem(card, {})->remove(RemovePermanently);
    storetest::runSql(file, "DELETE FROM carddav_cards WHERE card LIKE '%uuid:12%'");
    const QString again = newContact("Ann", "Lee")->entryId();
    addCard(again, "BEGIN:VCARD\r\nUID:urn:uuid:1234\r\nEND:VCARD\r\n");
    reopen();
    std::vector<std::pair<QString, QString>> pairs;
    for (const ItemPair& p : personal()->keptApart())
        pairs.emplace_back(std::min(p.first, p.second), std::max(p.first, p.second));
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<QString, QString>> expected = {
        {std::min(ann, again), std::max(ann, again)}, {std::min(local, again), std::max(local, again)}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pairs, expected);

    // Forgetting the card's item forgets its UID's pairs.
    EXPECT_EQ(personal()->forgetKeptApart({again}), 2);
    EXPECT_TRUE(personal()->keptApart().empty());
}

TEST(KeptApart, CardUidReadsTheUidLineOfAnyForm) {
    // A UID may have a group prefix and a parameter, any letter case, trailing spaces and folding
    // with a tab. A line that begins with a space continues the line before it and is no UID line,
    // "X-UID" is another property, and an empty card gives an empty UID.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"BEGIN:VCARD\nUID:abc\nEND:VCARD", "abc"},
        {"BEGIN:VCARD\r\nuid:abc \r\nEND:VCARD\r\n", "abc"},
        {"BEGIN:VCARD\r\nA.UID;VALUE=uri:urn:uuid:a\r\n\tb\r\nEND:VCARD\r\n", "urn:uuid:ab"},
        {"BEGIN:VCARD\r\nNOTE:x\r\n UID:not-this\r\nX-UID:nor-this\r\nEND:VCARD", ""},
        {"", ""},
    };
    for (const auto& [card, uid] : cases)
        EXPECT_EQ(corre::cardUid(QString::fromUtf8(card)), QString::fromUtf8(uid)) << card;
}

} // namespace
