#pragma once
// One store: one SQLite file holding its folders, items and attachments. Every
// change runs in a transaction of its own, or inside the caller's open transaction
// as a savepoint, so a crash leaves the file as it was before or after the change.

#include "corre/Database.h"
#include "corre/OpenSessions.h"
#include "outlook/Value.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corre {

struct PropertyDef;
class StoreFile;

// Binds a property's value to the statement's parameter `index` as its column holds it
// (an empty value, and the attachments, as NULL).
void bindPropertyValue(Statement& s, int index, const PropertyDef& def, const outlook::Value& v);

// The batch of changes of one session (Session::beginBatch). While it is active, the
// changes made through the session's local store files join one open transaction instead
// of each committing its own, so that many changes cost one flush to disk. At most one
// file has the batch's transaction open at a time: a change of another file (or of an
// address book, which goes to its server) first commits it, so changes become lasting in
// the order they were made, as when each committed by itself, and a crash loses only the
// part not yet committed, whole.
class ChangeBatch {
public:
    bool active() const { return active_; }
    void begin() { active_ = true; }
    // Commits the open transaction, if any; the batch stays active. Throws when some
    // changes of the batch since the last commit were lost (SQLite gave the transaction
    // up by itself, after a full disk or an I/O error).
    void commit();
    // Rolls back what was not committed and ends the batch.
    void end() noexcept;

private:
    friend class StoreFile;
    bool active_ = false;
    StoreFile* open_ = nullptr;
    QString lost_; // why changes since the last commit were lost
};

struct FolderRow {
    qint64 id = 0;
    qint64 parent = 0; // 0 for the root
    QString name;
    int itemType = 0;
    QString role; // "root", "deleted" or empty
};

// An item as the store keeps it. `values` is indexed by stored column
// (Catalog::columns()); an Empty value is an unset property.
struct ItemRecord {
    qint64 id = 0; // 0 until first saved
    qint64 folder = 0;
    int itemType = 0;
    std::vector<outlook::Value> values;
    QString extra;
    int attachCount = 0;
    QString attachNames; // file names joined, as a contents-table cell shows them
    qint64 attachBytes = 0;
};

struct AttachmentRow {
    QString fileName;
    QByteArray data;
};

// The standard folders of a personal store: name and default item type.
struct StandardFolder {
    const char* name;
    int itemType;
};

// The removal run whose changes a store records in its journal (Journal.h).
struct JournalRun {
    QString id;
    QString method;
    qint64 started = 0; // seconds since 1970, UTC
    int keepDays = 30;
};

class StoreFile {
public:
    // The value of a property's column `column` of the row (left as it is when NULL).
    static void readValue(Statement& s, int column, const PropertyDef& def, outlook::Value& value);
    ~StoreFile();
    struct CreateOptions {
        bool standardFolders = false; // the full set of a personal profile's store
    };
    // Opens an existing store file; refuses a file that is not a store or is damaged.
    // Only a file that some program did not close cleanly is read whole for damage
    // (OpenSessions); other damage shows when the damaged part is read.
    static std::shared_ptr<StoreFile> open(const QString& path);
    // Creates a new store file (which must not exist yet).
    static std::shared_ptr<StoreFile> create(const QString& path, const CreateOptions& options);
    // Opens the store file at `path`, or creates it as `create` does when there is none.
    // A file that an interrupted creation left behind (empty, or a database with
    // nothing in it yet) is finished as a new store; any other file must be a store.
    static std::shared_ptr<StoreFile> openOrCreate(const QString& path,
                                                   const CreateOptions& options);

    const QString& path() const { return db_->path(); }
    // The check the file got when this session opened it.
    OpenSessions::Check openingCheck() const { return sessions_->checked(); }
    const QString& storeId() const { return storeId_; }
    Database& db() { return *db_; }

    // Folders.
    FolderRow folder(qint64 id);
    std::optional<FolderRow> findFolder(qint64 id);
    std::vector<FolderRow> children(qint64 parent);
    FolderRow root();
    FolderRow deletedItems();
    FolderRow addFolder(qint64 parent, const QString& name, int itemType);
    // Removes a folder that holds no items and no folders; the top folder and "Deleted
    // Items" stay.
    void removeEmptyFolder(qint64 id);

    // Items.
    std::vector<qint64> itemIds(qint64 folder);
    // Up to `limit` IDs of the folder's items after `afterId`, in order.
    std::vector<qint64> itemIdsAfter(qint64 folder, qint64 afterId, int limit);
    int itemCount(qint64 folder);
    // Counts the folder's items twice in one snapshot, through the folder index that
    // walks and queries read and row by row through the items themselves, and throws
    // "damaged" when the two differ (an index that lost or gained entries while no
    // program had the file open, which the opening does not look for) or when a page
    // that the counts read is damaged. Reads every item row of the store once.
    void checkFolderItems(qint64 folder);
    bool loadItem(qint64 id, ItemRecord& record);
    // The item's place and the values read first when an item is opened by entry ID
    // (message class, subject, the two times and the size); no other value and no
    // extra data. A random read of the whole row costs twice as much as this one.
    bool loadItemHead(qint64 id, ItemRecord& record);
    // Whether loadItemHead reads this property.
    static bool isHeadProperty(const PropertyDef& def);
    // Up to `limit` items of `folder` from `firstId` on, in ID order: one read for
    // many items when a folder is walked by position.
    std::vector<ItemRecord> loadItemsFrom(qint64 folder, qint64 firstId, int limit);
    // The same reading, of the item's place and attachment count, only the property
    // columns that `columns` marks (by stored column, as ItemRecord::values); the other
    // values, the extra data and the attachment names are left empty. Reading a few
    // columns of many items costs a fraction of reading the whole rows.
    std::vector<ItemRecord> loadItemsFrom(qint64 folder, qint64 firstId, int limit,
                                          const std::vector<bool>& columns);
    // The values a save of an item writes: those set through the item's object.
    struct ItemChanges {
        std::vector<bool> columns; // by stored column, as ItemRecord::values
        bool extra = false;
    };
    // Inserts a new item (id 0) whole, or writes the values `changes` names into the
    // stored item, leaving every other value as it is in the store; appends
    // `newAttachments`; computes the Size. One change. `record` then holds the item as
    // it is stored.
    void saveItem(ItemRecord& record, const ItemChanges& changes,
                  const std::vector<AttachmentRow>& newAttachments);
    // What the item takes in the store, its Size.
    static qint64 contentSize(const ItemRecord& record,
                              const std::vector<AttachmentRow>& newAttachments);
    // Writes the item's row as `record` holds it, its Size included, and appends
    // `newAttachments` to its attachments: a new row when `insert` (under `record.id`
    // unless that is 0), else the stored row's values and extra data. No change of its
    // own and no record in the journal: for the inside of a change (a save, an undo).
    void writeItemRow(ItemRecord& record, bool insert,
                      const std::vector<AttachmentRow>& newAttachments);
    void moveItem(qint64 id, qint64 folder);
    void deleteItem(qint64 id);
    // A move from another store writes the copy here, as a new item, together with a
    // mark that names the original by its entry ID, in one change; the mark goes when
    // the original is gone. A move cut off in between leaves the mark, so the next move
    // of that original finds its copy instead of writing a second one. The mark is a
    // row of the meta table, which older versions of the library pass over.
    void saveMovedCopy(ItemRecord& copy, const std::vector<AttachmentRow>& attachments,
                       const QString& originalEntryId);
    // The ID of the item marked as the copy of that original, if any.
    std::optional<qint64> movedCopyOf(const QString& originalEntryId);
    void forgetMovedCopy(const QString& originalEntryId);
    std::vector<AttachmentRow> attachments(qint64 item, bool withData);

    // SQL for a contents-table scan of one folder reading the given column expressions
    // (each one of this library's constants).
    Statement folderScan(const std::vector<QByteArray>& columns, qint64 folder);

    // The caller's transaction (Store::beginTransaction). Inside a batch it is a
    // savepoint of the batch's transaction; otherwise it cannot nest.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return batchOpen_ || userDepth_ > 0; }

    // The session's batch; `joins`: this file's changes join it (a local store), rather
    // than only committing it before they are made (the cache of an address book, whose
    // changes go to the server and cannot wait for the batch).
    void setBatch(std::shared_ptr<ChangeBatch> batch, bool joins) {
        batch_ = std::move(batch);
        joinsBatch_ = joins;
    }
    // Before a change of this file: opens the batch's transaction here when a batch is
    // active (committing another file's first), or commits it when this file does not join.
    void joinBatch();

    // Runs `change` as one atomic change. A change that is one SQL statement is
    // atomic by itself inside the caller's transaction and needs no savepoint.
    struct ChangeOptions {
        bool singleStatement = false;
    };
    template <class F> void change(F&& change) { this->change(std::forward<F>(change), ChangeOptions{}); }
    template <class F> void change(F&& change, const ChangeOptions& options) {
        joinBatch();
        if (options.singleStatement && inTransaction()) {
            ++changeCount_;
            change();
            return;
        }
        beginChange();
        try {
            change();
        } catch (...) {
            abortChange();
            throw;
        }
        endChange();
    }

    // Gives back the values of a released item record, whose storage the next reads
    // reuse: a search opens and releases an item per group, and fresh memory for each
    // costs more than reading the item.
    void recycle(std::vector<outlook::Value>&& values);

    // Keeps every other session, of this program or another, from taking it while it
    // lives: a store whose file caches a server holds it for each load and each change
    // that goes to the server, so that they never interleave. Taken again through the
    // same store object, it nests. Once it is taken, reads see everything that other
    // sessions committed before. Hold it only while work is being done, never while
    // waiting for the user.
    class UseLock {
    public:
        explicit UseLock(StoreFile& file);
        ~UseLock();
        UseLock(const UseLock&) = delete;
        UseLock& operator=(const UseLock&) = delete;

    private:
        StoreFile& file_;
    };

    // Changes whenever the set of items in some folder may have changed.
    quint64 generation() const { return generation_; }
    // Changes with every change made through this store object.
    quint64 changeCount() const { return changeCount_; }

    static const std::vector<StandardFolder>& standardFolders();

    // The run whose item changes this store records in its journal, in the same
    // change as each of them; none: nothing is recorded.
    void setJournal(std::shared_ptr<const JournalRun> run) { journal_ = std::move(run); }
    const JournalRun* journal() const { return journal_.get(); }
    // The run whose record this store's open transaction (or the file) holds already.
    QString& journalReady() { return journalReady_; }
    // Tells the store's readers that items were added, removed or moved.
    void itemsChanged() { ++generation_; }

private:
    friend class ChangeBatch;
    explicit StoreFile(std::unique_ptr<Database> db);
    // Opens the store that the file holds: checks it, tunes the connection, joins the
    // file's sessions and adds the columns of properties newer than the file.
    void openStore();
    // Before every read: keeps one read transaction for the reads of the next few
    // milliseconds. Each read on its own would take and give back the file's read
    // lock, which costs more than finding a row; a search reads hundreds of thousands
    // of rows one at a time. The snapshot is given back before any change, after
    // kReadHoldMs, and when the event loop finds it idle for that long, so that other
    // processes' changes show and their log can be checkpointed.
    void reading();
    void releaseRead() noexcept;
    void tune();
    // Throws "not a message store" unless the file has our application ID.
    void requireStore();
    // Joins the file's open sessions, checking the file as they require.
    void join();
    // Checks the file to `level` and reads its store ID and format version.
    void check(OpenSessions::Check level);
    // An empty file, or a database with nothing in it yet and no other program's mark:
    // what a creation stopped before its schema was committed leaves.
    bool unfinished();
    void createSchema(const CreateOptions& options);
    // Throws "damaged" unless the folders form one tree below one top folder. Checked
    // again only when another connection has changed the file since the last check.
    void requireFolderTree();
    void ensureColumns();
    void prepareSql();
    void beginChange();
    void endChange();
    void abortChange();
    FolderRow folderFromRow(Statement& s);
    void readRecord(Statement& s, ItemRecord& record);
    // One empty value per property, in recycled storage when there is some.
    void emptyValues(ItemRecord& record);

    std::unique_ptr<Database> db_;
    std::unique_ptr<OpenSessions> sessions_;
    QString storeId_;
    std::shared_ptr<ChangeBatch> batch_;
    bool joinsBatch_ = false;
    // The connection's transaction is the batch's.
    bool batchOpen_ = false;
    // Callers' transactions open (Store::beginTransaction); more than one only as
    // savepoints inside the batch's transaction.
    int userDepth_ = 0;
    void commitBatch();
    void rollbackBatch() noexcept;
    // Throws when SQLite gave up the batch's transaction by itself (a full disk, an I/O
    // error): the changes made in it since its last commit are gone.
    void requireBatchAlive();
    bool readHeld_ = false;
    std::optional<qint64> treeCheckedAt_; // the file's data version at the last check
    QElapsedTimer readSince_;
    std::unique_ptr<QTimer> readRelease_;
    quint64 generation_ = 0;
    quint64 changeCount_ = 0;
    int useDepth_ = 0; // UseLock objects alive
    QByteArray selectItemSql_, selectHeadSql_, readAheadSql_, insertItemSql_, updateItemSql_;
    // The item statements, prepared when first used.
    sqlite3_stmt* selectItem_ = nullptr;
    sqlite3_stmt* selectHead_ = nullptr;
    sqlite3_stmt* readAhead_ = nullptr;
    sqlite3_stmt* insertItem_ = nullptr;
    sqlite3_stmt* updateItem_ = nullptr;
    Statement itemStatement(sqlite3_stmt*& kept, const QByteArray& sql);
    // The item's row from a kept statement that takes the ID as ?1, or nothing.
    std::optional<Statement> itemRow(sqlite3_stmt*& kept, const QByteArray& sql, qint64 id);
    std::vector<std::vector<outlook::Value>> spareValues_;
    // The statements of loadItemsFrom's column choices, by the columns they read.
    std::vector<std::pair<std::vector<bool>, sqlite3_stmt*>> readSome_;
    std::shared_ptr<const JournalRun> journal_;
    QString journalReady_;
};

} // namespace corre
