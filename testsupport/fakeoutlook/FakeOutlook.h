#pragma once
// An in-memory profile behind the messaging interfaces, for tests and benchmarks:
// stores with kinds, folders with default item types and subfolders, items with
// properties. Any operation can be made to fail, and every operation is counted.
//
//   auto profile = std::make_shared<fakeoutlook::Profile>();
//   auto& store = profile->addStore("Personal Folders", 1);
//   auto& contacts = store.root->addFolder("Contacts", outlook::ContactItem);
//   contacts.addContact({{"FullName", "Ann"}, {"Subject", "Ann"}});
//   profile->fail("Session::openStore", store.entryId, 1); // the next open throws
//   std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
//
// Operation names are "<Interface>::<method>" as in outlook/Outlook.h, for example
// "Stores::item", "Store::rootFolder", "Folder::folders", "Folders::getNext",
// "Item::entryId", "Item::save", "Items::executeQuery". The object id is the entry ID
// of the store, folder or item that the operation works on (empty for the session and
// the stores collection).
//
// Where the application relies on it, the objects behave as the message store
// (corre) does: removing moves to the store's "Deleted Items" folder, moves keep the
// entry ID within a store, a save stamps the modification time, unknown property
// names throw, unset properties read as their empty values. The shared messaging
// contract tests (testsupport/contract) hold both to that.

#include "outlook/Outlook.h"

#include <QHash>
#include <QMap>
#include <deque>
#include <memory>
#include <vector>

namespace fakeoutlook {

class Profile;
struct FolderData;

using Properties = QMap<QString, outlook::Value>;

// Every property an item of this kind knows, each with the value it reads as while
// unset ("" for text). "EntryID", "MessageClass" and "Attachments" are known to
// every item besides these.
const Properties& unsetProperties(int itemType);

// The message class an item of this kind gets when none is given.
QString standardMessageClass(int itemType);

struct AttachmentData {
    QString fileName;
    QByteArray data;
};

struct ItemData {
    QString entryId; // empty until an item made by Items::add is first saved
    QString messageClass;
    int itemType = outlook::MailItem;
    // Every property the item knows; reading any other name throws.
    Properties properties;
    std::vector<AttachmentData> attachments;
    QString extraData;
    FolderData* folder = nullptr;
    bool removed = false;
    int saveCount = 0;
    int displayCount = 0;
};

struct FolderData {
    QString name;
    QString entryId;
    int defaultItemType = outlook::MailItem;
    FolderData* parent = nullptr;
    struct StoreData* store = nullptr;
    std::vector<std::unique_ptr<FolderData>> subfolders;
    std::vector<std::unique_ptr<ItemData>> items;

    FolderData& addFolder(const QString& name, int defaultItemType);
    // An item of the folder's kind, created and modified now, that knows the
    // properties common to every kind and the ones given. Taking a name out of `properties`
    // afterwards makes reading it throw.
    ItemData& addItem(const QString& messageClass, const Properties& properties = {});
    // An "IPM.Contact" that knows every contact property; the ones not given read as
    // unset.
    ItemData& addContact(const Properties& properties = {});
    // "\\Store\\Folder\\Subfolder"
    QString path() const;
};

struct StoreData {
    QString name;
    QString entryId;
    int kind = 1;
    std::unique_ptr<FolderData> root;
    Profile* profile = nullptr;
    // Store::keepApart's pairs, each with the smaller entry ID first, each once.
    std::vector<outlook::ItemPair> keptApart;

    // The "Deleted Items" folder under the top folder, made when the store has none
    // (as the message store does for a store that lost it).
    FolderData& deletedItems();
};

class Profile {
public:
    Profile();
    ~Profile();

    // A store with its (empty) top folder.
    StoreData& addStore(const QString& name, int kind);
    std::deque<std::unique_ptr<StoreData>>& stores() { return stores_; }

    StoreData* findStore(const QString& entryId) const;
    FolderData* findFolder(const QString& entryId) const;
    // Items in folders only: removed items and unsaved new ones are not found.
    ItemData* findItem(const QString& entryId) const;

    // Makes `operation` throw outlook::Error, on the object with this entry ID (empty:
    // on any object), the next `times` times (negative: always).
    void fail(const QString& operation, const QString& objectId = {}, int times = -1);
    void clearFailures();
    // How often the operation was called (failed calls included).
    int calls(const QString& operation) const { return calls_.value(operation); }

    // What Session::pickFolder answers: a folder's entry ID, or empty for "cancelled".
    QString pickedFolder;
    // The text of every Items::executeQuery call, in order (failed calls included).
    QStringList queries;

    // Counts the call and throws when a failure is armed for it. Used by the fakes.
    void enter(const QString& operation, const QString& objectId = {});
    QString newEntryId(QChar prefix);
    // Deleted items stay alive for the objects that still refer to them.
    void keepRemoved(std::unique_ptr<ItemData> item) { removed_.push_back(std::move(item)); }

private:
    struct Failure {
        QString operation;
        QString objectId;
        int times;
    };
    std::deque<std::unique_ptr<StoreData>> stores_;
    std::vector<Failure> failures_;
    std::vector<std::unique_ptr<ItemData>> removed_;
    QHash<QString, int> calls_;
    int nextId_ = 1;
};

std::unique_ptr<outlook::Session> createSession(std::shared_ptr<Profile> profile);

} // namespace fakeoutlook
