#pragma once
// The application's view of the messaging library: session, stores, folders,
// items, contents table and item properties by name. Everything the application
// does with the user's data goes through these interfaces; the library behind them
// is loaded at run time (see Loader.h).
//
// Objects are opened when needed and released at once: every call that gives an
// object gives a new one that the caller owns. The application keeps only entry
// IDs and store IDs. Every operation may throw outlook::Error.

#include "outlook/Value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace outlook {

// The failure of any messaging operation; its message says what failed and on what
// (property, item, folder, store or file).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Outlook's item types; a folder's default item type is one of these codes.
enum ItemType : int {
    MailItem = 0,
    AppointmentItem = 1,
    ContactItem = 2,
    TaskItem = 3,
    JournalItem = 4,
    NoteItem = 5,
    PostItem = 6,
    DistListItem = 7,
};

// Flags of Item::remove.
enum RemoveFlags : int {
    RemovePermanently = 0,  // gone for good
    RemoveToDeletedItems = 1, // moved to the store's "Deleted Items" folder
};

// Formats of Item::saveAs.
enum SaveAsFormat : int {
    SaveAsHtml = 5,
};

// Two items of one store, by entry ID.
struct ItemPair {
    QString first;
    QString second;
    friend bool operator==(const ItemPair&, const ItemPair&) = default;
};

// A removal run as the journals of the stores it changed record it.
struct RemovalRunRecord {
    QString id;
    QDateTime started; // UTC
    QString method;    // "delete", "move", "prefix" or "merge"
    int items = 0;     // the items it changed (moved, deleted or saved)
    int pending = 0;   // recorded changes not yet undone (nor found changed since)
    QStringList stores; // the names of the stores it changed
};

// What an undo did, or (a rehearsal) would do.
struct UndoOutcome {
    QString runId;
    int reversed = 0;       // changes taken back
    QStringList changes;    // each change taken back: what, the item, where
    QStringList items;      // the entry IDs of the items a change taken back touched
    QStringList left;       // each change left as it is, with why: a later change is kept
    bool alreadyUndone = false; // nothing was left to undo
    bool cancelled = false;
};

class Folder;
class Folders;
class Item;
class Items;
class Store;
class Stores;
class TableRows;

class Attachments {
public:
    virtual ~Attachments() = default;
    virtual int count() const = 0;
    // 1-based position.
    virtual QString fileName(int position) const = 0;
    virtual QByteArray data(int position) const = 0;
    // Takes effect when the owning item is saved.
    virtual void add(const QString& fileName, const QByteArray& data) = 0;
};

class Session {
public:
    virtual ~Session() = default;

    // Logs on to the default profile (creating it when there is none).
    virtual void logon() = 0;
    virtual bool loggedOn() const = 0;
    virtual void logoff() = 0;
    // The closing call used when the session reports that it is not logged on.
    virtual void cleanup() = 0;
    virtual QString outlookVersion() const = 0;

    virtual std::unique_ptr<Stores> stores() = 0;
    virtual std::unique_ptr<Store> openStore(const QString& storeId) = 0;
    virtual std::unique_ptr<Folder> openFolder(const QString& entryId, const QString& storeId) = 0;
    virtual std::unique_ptr<Item> openItem(const QString& entryId, const QString& storeId) = 0;

    // The folder-selection dialog; nullptr when the user cancels.
    virtual std::unique_ptr<Folder> pickFolder() = 0;

    // Adds a local store to the profile: a new store file `fileName` (relative names
    // are taken inside the profile's folder) shown as `displayName`, of store kind
    // `kind` (1 and 2 are personal-folders stores, others load on demand).
    virtual std::unique_ptr<Store> addStore(const QString& displayName, int kind,
                                            const QString& fileName) = 0;
    // The folder that holds the profile file and its store files.
    virtual QString profileFolder() const = 0;

    // The removal journal. From beginRemovalRun to endRemovalRun every change the
    // session makes to an item of a local store is recorded in that store, in the same
    // transaction as the change, under the run ID that beginRemovalRun gives: enough to
    // take the change back. Records older than `keepDays` days are dropped as the run
    // first writes to a store. A library without a journal records nothing.
    virtual QString beginRemovalRun(const QString& method, int keepDays) {
        (void)method;
        (void)keepDays;
        return {};
    }
    virtual void endRemovalRun() {}
    // The recorded runs of every store of the profile, the latest first.
    virtual std::vector<RemovalRunRecord> removalRuns() { return {}; }
    // Takes the run's changes back (empty ID: the latest run), latest change first. A
    // change made since the run is never overwritten: what it touches is left and
    // named in `left`. `progress` is told (done, total) before each change; false stops.
    virtual UndoOutcome undoRemovalRun(const QString& runId, bool dryRun,
                                       const std::function<bool(int, int)>& progress) {
        (void)runId;
        (void)dryRun;
        (void)progress;
        throw Error(QStringLiteral("this messaging library keeps no removal journal"));
    }
    // Groups the changes made through the session into few transactions, so that many
    // changes cost one flush to disk. While the batch lives, the changes of a local store
    // join one open transaction of that store (a change of another store, or one that
    // goes to a server, first commits it, so changes still become lasting in the order
    // they were made); `commit` makes them lasting and the batch goes on. A batch
    // destroyed, or a program ended, before `commit` loses the changes since the last
    // commit, whole. A batch begun inside another joins it and commits nothing itself.
    // nullptr: the library commits every change by itself.
    class Batch {
    public:
        virtual ~Batch() = default;
        virtual void commit() = 0;
    };
    virtual std::unique_ptr<Batch> beginBatch() { return nullptr; }
};

class Stores {
public:
    virtual ~Stores() = default;
    virtual int count() const = 0;
    // 1-based index.
    virtual std::unique_ptr<Store> item(int index) = 0;
};

class Store {
public:
    virtual ~Store() = default;
    virtual QString name() const = 0;
    virtual QString entryId() const = 0;
    // 1 and 2: personal-folders stores, loaded at start-up; others load when expanded.
    virtual int kind() const = 0;
    // The top folder of the visible hierarchy.
    virtual std::unique_ptr<Folder> rootFolder() = 0;
    // The store's "Deleted Items" folder.
    virtual std::unique_ptr<Folder> deletedItemsFolder() = 0;
    // Groups many changes into one transaction: nothing is written until `commit`,
    // and a transaction destroyed without commit rolls everything back.
    class Transaction {
    public:
        virtual ~Transaction() = default;
        virtual void commit() = 0;
    };
    virtual std::unique_ptr<Transaction> beginTransaction() = 0;

    // Items the user said are not duplicates of each other ("Not Duplicates"): a
    // duplicate search never puts the two items of such a pair into one group. The
    // store keeps the pairs by the items' lasting identities (a card of an address book
    // by its UID), so they outlive restarts, moves within the store and reloads.
    //
    // The pairs as they stand now, by the items' current entry IDs.
    virtual std::vector<ItemPair> keptApart() = 0;
    // Records these pairs of the store's items, in one change; a pair already recorded
    // stays once. Throws when an item is not in the store.
    virtual void keepApart(const std::vector<ItemPair>& pairs) = 0;
    // Forgets every pair that names one of these items; gives how many went.
    virtual int forgetKeptApart(const QStringList& entryIds) = 0;
};

class Folder {
public:
    virtual ~Folder() = default;
    virtual QString name() const = 0;
    virtual QString entryId() const = 0;
    virtual QString storeId() const = 0;
    virtual int defaultItemType() const = 0;
    // "\\Store name\\Folder\\Subfolder"
    virtual QString folderPath() const = 0;
    virtual std::unique_ptr<Folders> folders() = 0;
    virtual std::unique_ptr<Items> items() = 0;
    // Fails when what a walk of the folder's items reads is not all the folder holds (a
    // damaged store file); a store that cannot tell does nothing.
    virtual void checkItemsWhole() {}
};

class Folders {
public:
    virtual ~Folders() = default;
    virtual int count() const = 0;
    // 1-based index.
    virtual std::unique_ptr<Folder> item(int index) = 0;
    // First and next subfolder; nullptr at the end.
    virtual std::unique_ptr<Folder> getFirst() = 0;
    virtual std::unique_ptr<Folder> getNext() = 0;
    // Creates a subfolder of the given default item type.
    virtual std::unique_ptr<Folder> add(const QString& name, int defaultItemType) = 0;
};

class Items {
public:
    virtual ~Items() = default;
    virtual int count() const = 0;
    // 1-based position; O(1) once the collection exists.
    virtual std::unique_ptr<Item> item(int position) = 0;
    // A new, unsaved item of the folder's default kind with the given message class
    // (empty: the kind's standard class). It exists in the store once saved.
    virtual std::unique_ptr<Item> add(const QString& messageClass = {}) = 0;
    // Runs "SELECT <columns> from Folder" on the folder's contents table. Columns
    // are known property names, "EntryID", or the quoted long-term entry-ID column;
    // an unknown column throws. Text cells hold at most the first 255 characters.
    virtual std::unique_ptr<TableRows> executeQuery(const QString& query) = 0;
};

// Rows of a contents-table query, streamed one at a time.
class TableRows {
public:
    virtual ~TableRows() = default;
    virtual QStringList columnNames() const = 0;
    // Moves to the next row; false at the end. Call before reading the first row.
    virtual bool next() = 0;
    virtual Value value(int column) const = 0;
    virtual int rowCount() const = 0;
};

class Item {
public:
    virtual ~Item() = default;
    virtual QString entryId() const = 0;
    virtual QString storeId() const = 0;
    virtual QString messageClass() const = 0;
    virtual int itemType() const = 0;
    virtual QString subject() const = 0;
    virtual void setSubject(const QString& subject) = 0;
    virtual DateTime creationTime() const = 0;
    virtual DateTime lastModificationTime() const = 0;
    virtual qint32 size() const = 0;
    virtual std::unique_ptr<Folder> parent() = 0;

    // Properties by their Outlook names. A name that the item's kind does not know
    // throws; an unset known text property reads as "".
    virtual Value property(const QString& name) const = 0;
    virtual void setProperty(const QString& name, const Value& value) = 0;
    virtual std::shared_ptr<Attachments> attachments() = 0;

    // Data kept with the item that no property names (for example vCard lines that
    // have no contact property), so that an import and export round trip loses
    // nothing. The application never reads it.
    virtual QString extraData() const = 0;
    virtual void setExtraData(const QString& data) = 0;

    virtual void save() = 0;
    // flags: RemoveFlags.
    virtual void remove(int flags) = 0;
    virtual std::unique_ptr<Item> move(Folder& target) = 0;
    virtual void saveAs(const QString& path, int format) = 0;
    // Shows the item in a non-modal window of the library's own.
    virtual void display() = 0;
};

} // namespace outlook
