#pragma once
// An in-memory profile behind the messaging interfaces, for tests and benchmarks:
// stores with kinds, folders with default item types and subfolders, items with
// properties. Any operation can be made to fail, and every operation is counted.
//
//   auto profile = std::make_shared<fakeoutlook::Profile>();
//   auto& store = profile->addStore("Personal Folders", 1);
//   auto& contacts = store.root->addFolder("Contacts", outlook::ContactItem);
//   contacts.addItem("IPM.Contact", {{"FullName", "Ann"}, {"Subject", "Ann"}});
//   profile->fail("Session::openStore", store.entryId, 1); // the next open throws
//   std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
//
// Operation names are "<Interface>::<method>" as in outlook/Outlook.h, for example
// "Stores::item", "Store::rootFolder", "Folder::folders", "Folders::getNext",
// "Item::save". The object id is the entry ID of the store, folder or item that the
// operation works on (empty for the session and the stores collection).

#include "outlook/Outlook.h"

#include <QHash>
#include <QMap>
#include <deque>
#include <memory>
#include <vector>

namespace fakeoutlook {

class Profile;
struct FolderData;

struct AttachmentData {
    QString fileName;
    QByteArray data;
};

struct ItemData {
    QString entryId;
    QString messageClass;
    int itemType = outlook::MailItem;
    // Every property the item knows; reading any other name throws. "Subject",
    // "CreationTime", "LastModificationTime" and "Size" are always known.
    QMap<QString, outlook::Value> properties;
    std::vector<AttachmentData> attachments;
    QString extraData;
    FolderData* folder = nullptr;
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
    // An item of the folder's kind; the properties given are the ones it knows
    // (besides the four that every item knows).
    ItemData& addItem(const QString& messageClass,
                      const QMap<QString, outlook::Value>& properties = {});
    // "\\Store\\Folder\\Subfolder"
    QString path() const;
};

struct StoreData {
    QString name;
    QString entryId;
    int kind = 1;
    std::unique_ptr<FolderData> root;
    Profile* profile = nullptr;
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
    ItemData* findItem(const QString& entryId) const;

    // Makes `operation` throw outlook::Error, on the object with this entry ID (empty:
    // on any object), the next `times` times (negative: always).
    void fail(const QString& operation, const QString& objectId = {}, int times = -1);
    void clearFailures();
    // How often the operation was called (failed calls included).
    int calls(const QString& operation) const { return calls_.value(operation); }

    // What Session::pickFolder answers: a folder's entry ID, or empty for "cancelled".
    QString pickedFolder;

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
