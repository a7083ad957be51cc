/*
 * Keeps a message store in one SQLite file. It opens or creates the file, refuses files that are
 * damaged or are not stores, and reads and writes folders, items and attachments. Item rows have
 * fixed columns followed by one column per Catalog property, and prepareSql turns the catalog
 * order into the SQL that readRecord and saveItem address by position. Reads go through reading(),
 * which holds a short read transaction, while writes run inside change(), where beginChange,
 * endChange and abortChange open, finish or undo a write transaction or a nested savepoint. The
 * factories must run requireStore, tune, join, ensureColumns and prepareSql in that order before
 * anything else.
 */
#include "corre/StoreFile.h"

#include "corre/Catalog.h"
#include "corre/EntryIds.h"
#include "corre/Journal.h"
#include "outlook/Outlook.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace corre {

namespace {
// "Core" in ASCII: marks a SQLite file as one of our stores.
constexpr qint64 kApplicationId = 0x436F7265;
// Written both to user_version and to the meta table at creation; check() refuses a file whose
// meta version is greater than this.
constexpr qint64 kFormatVersion = 1;

// Fixed leading columns of an item row, before the property columns.
enum ItemColumn {
    // The order must match the column list built in prepareSql: an insert binds column c at
    // placeholder 1 + c, so ColFolder is ?1, ColAttachBytes is ?6 and the first property is ?7.
    ColFolder,
    ColItemType,
    ColExtra,
    ColAttachCount,
    ColAttachNames,
    ColAttachBytes,
    ColFirstProperty
};
// Item reads select the row ID first, then the columns above.
constexpr int kReadOffset = 1;

// Declared SQLite type of a property column. DateTime values are stored as their day count, so
// they need REAL; Bool, Integer and every other type get INTEGER.
const char* sqlType(PropertyType type) {
    switch (type) {
    case PropertyType::Text:
        return "TEXT";
    case PropertyType::DateTime:
        return "REAL";
    default:
        return "INTEGER";
    }
}

// Reads four bytes at the given offset as one unsigned big-endian number; for example, bytes 00 00
// 10 00 give 4096. The caller must make sure that at + 3 is inside the array.
quint32 bigEndian32(const QByteArray& bytes, int at) {
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16 |
           quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
}

// What the first bytes of a file say about it as a SQLite database.
struct DatabaseHeader {
    bool isDatabase = false; // it begins as every SQLite database does
    QString cutShort;        // why it is shorter than its header says; empty when it is not
};

// Looks only at the raw bytes, without SQLite. A file that cannot be opened comes back as not a
// database, with no reason to call it cut short.
DatabaseHeader readDatabaseHeader(const QString& path) {
    DatabaseHeader header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    // The SQLite file header is 100 bytes long; a shorter file yields fewer bytes.
    const QByteArray head = file.read(100);
    // The 16-byte magic string includes its trailing NUL, so the length is given explicitly rather
    // than taken from the literal.
    header.isDatabase = head.startsWith(QByteArray("SQLite format 3\0", 16));
    if (!header.isDatabase)
        return header;
    const qint64 size = file.size();
    if (head.size() < 100) {
        header.cutShort = QStringLiteral("it is cut short within its header");
        return header;
    }
    // The page size is a two-byte big-endian field at offset 16; the value 1 stands for 65536,
    // which does not fit in 16 bits.
    const quint32 pageSizeField = quint32(uchar(head[16])) << 8 | uchar(head[17]);
    const quint32 pageSize = pageSizeField == 1 ? 65536 : pageSizeField;
    // The page count in the header holds when the change counter matches the counter
    // it was written with. With a write-ahead log beside it the pages may still be there.
    const quint32 pages = bigEndian32(head, 28);
    // Offset 24 holds the file change counter and offset 92 holds the counter at which the page
    // count at offset 28 was last valid. A page count of 0 is treated as unknown, just like a
    // count that no longer holds.
    const bool countHolds = pages != 0 && bigEndian32(head, 24) == bigEndian32(head, 92);
    // When the count holds, for example 10 pages of 4096 bytes, the file must have at least 40960
    // bytes. Otherwise only one page is required.
    const qint64 expected = countHolds ? qint64(pages) * pageSize : qint64(pageSize);
    // A file of 20000 bytes against 40960 expected would be reported as having 20000 of its 40960
    // bytes. Nothing is reported when a -wal file exists, because the missing pages may still be
    // in that log.
    if (size < expected && !QFile::exists(path + QStringLiteral("-wal")))
        header.cutShort =
            QStringLiteral("it is cut short: it has %1 of its %2 bytes").arg(size).arg(expected);
    return header;
}

} // namespace

// The write-side counterpart of readValue. An empty value becomes NULL whatever its type, and
// readValue leaves NULL columns empty, so emptiness survives a round trip. DateTime is stored as
// its day count, Bool as 1 or 0, and an Attachments property always as NULL, since attachments
// live in their own table.
void bindPropertyValue(Statement& s, int index, const PropertyDef& def, const outlook::Value& v) {
    if (v.isEmpty()) {
        s.bindNull(index);
        return;
    }
    switch (def.type) {
    case PropertyType::Text:
        s.bind(index, v.text());
        break;
    case PropertyType::Integer:
        s.bind(index, v.integer());
        break;
    case PropertyType::DateTime:
        s.bind(index, v.dateTime().days);
        break;
    case PropertyType::Bool:
        s.bind(index, qint64(v.boolean() ? 1 : 0));
        break;
    case PropertyType::Attachments:
        s.bindNull(index);
        break;
    }
}

// Built once on the first call. Its order is the order in which createSchema adds the folders, and
// so the order of their ids. "Deleted Items" is created even when the other standard folders are
// not requested.
const std::vector<StandardFolder>& StoreFile::standardFolders() {
    static const std::vector<StandardFolder> folders = {
        {"Contacts", outlook::ContactItem},     {"Deleted Items", outlook::MailItem},
        {"Inbox", outlook::MailItem},           {"Sent Items", outlook::MailItem},
        {"Calendar", outlook::AppointmentItem}, {"Tasks", outlook::TaskItem},
        {"Notes", outlook::NoteItem},           {"Journal", outlook::JournalItem},
    };
    return folders;
}

// Takes ownership of the connection and does nothing else; the factories run the checks and the
// setup steps.
StoreFile::StoreFile(std::unique_ptr<Database> db) : db_(std::move(db)) {}

// Clearing batch_->open_ keeps the batch from calling back into this object after it is gone.
StoreFile::~StoreFile() {
    // Closing the connection discards a transaction still open.
    if (batch_ && batch_->open_ == this)
        batch_->open_ = nullptr;
    // Commits any held read transaction before the timer goes away. Destroying the timer also ends
    // its connection, so the lambda that captures this cannot fire afterwards.
    releaseRead();
    readRelease_.reset();
    // The connection closes before this session leaves the file's open sessions: until
    // SQLite has written back and closed, the session has not ended cleanly.
    db_.reset();
    sessions_.reset();
}

// Holds one deferred read transaction for up to 50 ms, so a burst of reads shares one snapshot
// instead of each statement starting its own. After the window, the next call commits the old
// snapshot and starts a fresh one, so commits by other connections become visible.
void StoreFile::reading() {
    constexpr qint64 kReadHoldMs = 50;
    if (readHeld_) {
        if (readSince_.elapsed() < kReadHoldMs)
            return;
        releaseRead();
    }
    // Inside a change or the caller's transaction the reads are that transaction's.
    if (db_->inTransaction())
        return;
    // A plain BEGIN is deferred, so the snapshot is taken at the first read after it.
    db_->cached("BEGIN").exec();
    readHeld_ = true;
    readSince_.start();
    // Without an application object there is no event loop to run the timer. The hold then ends
    // only at the next reading() after 50 ms, or when a write, a lock or the destructor calls
    // releaseRead().
    if (QCoreApplication::instance()) {
        if (!readRelease_) {
            readRelease_ = std::make_unique<QTimer>();
            readRelease_->setSingleShot(true);
            // The single-shot timer is created once and restarted on each new hold, so it fires 50
            // ms after the latest BEGIN.
            QObject::connect(readRelease_.get(), &QTimer::timeout, [this] { releaseRead(); });
        }
        readRelease_->start(int(kReadHoldMs));
    }
}

// Declared noexcept because destructors and the write paths call it; a failed COMMIT is swallowed
// instead of thrown.
void StoreFile::releaseRead() noexcept {
    if (!readHeld_)
        return;
    // The flag is cleared before the COMMIT, so a failing COMMIT is not tried again on the next
    // call.
    readHeld_ = false;
    try {
        db_->cached("COMMIT").exec();
    } catch (const std::exception&) {
        // A read transaction has nothing to lose; the connection stays usable.
    }
}

std::shared_ptr<StoreFile> StoreFile::open(const QString& path) {
    std::shared_ptr<StoreFile> store(
        new StoreFile(std::make_unique<Database>(path, Database::OpenOptions{})));
    store->requireStore();
    store->tune();
    store->join();
    store->ensureColumns();
    store->prepareSql();
    return store;
}

// Refuses an existing path, so it never overwrites a file. tune runs first, so the schema is
// written in WAL mode. requireStore is not needed because createSchema has just written the
// application ID, and ensureColumns is not needed because createSchema wrote every catalog column.
std::shared_ptr<StoreFile> StoreFile::create(const QString& path, const CreateOptions& options) {
    if (QFile::exists(path))
        throw outlook::Error(
            QStringLiteral("cannot create the store file \"%1\": it exists").arg(path));
    std::shared_ptr<StoreFile> store(
        new StoreFile(std::make_unique<Database>(path, Database::OpenOptions{.create = true})));
    store->tune();
    store->createSchema(options);
    store->join();
    store->prepareSql();
    return store;
}

// Opens the file, creating it if needed. An empty database, whether new or left by a creation that
// never committed, gets the schema first; then the same steps as open() follow. In that case tune
// runs twice, and the second run sets the same values again.
std::shared_ptr<StoreFile> StoreFile::openOrCreate(const QString& path,
                                                   const CreateOptions& options) {
    std::shared_ptr<StoreFile> store(
        new StoreFile(std::make_unique<Database>(path, Database::OpenOptions{.create = true})));
    if (store->unfinished()) {
        store->tune();
        store->createSchema(options);
    }
    store->requireStore();
    store->tune();
    store->join();
    store->ensureColumns();
    store->prepareSql();
    return store;
}

// True only for a database with no schema objects whose application ID is 0 or ours. A new
// zero-byte file gives a count of 0 and an ID of 0, so it is true; a database of another program
// that has tables is false.
bool StoreFile::unfinished() {
    try {
        auto id = db_->prepare("PRAGMA application_id");
        const qint64 appId = id.step() ? id.integer(0) : 0;
        auto objects = db_->prepare("SELECT count(*) FROM sqlite_schema");
        const qint64 count = objects.step() ? objects.integer(0) : 0;
        return count == 0 && (appId == 0 || appId == kApplicationId);
    } catch (const outlook::Error&) {
        // A read error means the file cannot be set up as a store; requireStore later reports why.
        return false; // not a database: requireStore() says so
    }
}

void StoreFile::tune() {
    // WAL: readers and the writer do not block each other, and a crash leaves the
    // last committed state. A larger page cache and mapping the whole file (up to
    // SQLite's 2 GB limit) keep folder scans and item reads off the read() system call.
    db_->exec("PRAGMA journal_mode=WAL");
    // In WAL mode, FULL syncs the log at every commit, so a committed change survives a power loss
    // and not just a program crash.
    db_->exec("PRAGMA synchronous=FULL");
    // A negative cache_size is in KiB, so this asks for 65536 KiB, which is 64 MiB.
    db_->exec("PRAGMA cache_size=-65536");
    db_->exec("PRAGMA mmap_size=2147418112");
}

// Accepts the file only when its application ID is ours. Otherwise it looks at the raw header to
// choose the message: damaged when the file is shorter than its header says, SQLite's own error
// when the file is a database that cannot be read, and "not a message store" for anything else.
void StoreFile::requireStore() {
    const QString notAStore =
        QStringLiteral("the file \"%1\" is not a message store").arg(db_->path());
    qint64 appId = 0;
    // The error is kept instead of thrown, so the header can decide which failure to report.
    std::optional<outlook::Error> unreadable;
    try {
        auto s = db_->prepare("PRAGMA application_id");
        if (s.step())
            appId = s.integer(0);
    } catch (const outlook::Error& e) {
        unreadable = e;
    }
    if (!unreadable && appId == kApplicationId)
        return;
    // A database that cannot be read, or one cut short before its application ID, is a
    // damaged file (a store cut short, most often), not some other kind of file.
    const DatabaseHeader header = readDatabaseHeader(db_->path());
    if (!header.cutShort.isEmpty())
        throw outlook::Error(QStringLiteral("the store file \"%1\" is damaged (%2)")
                                 .arg(db_->path(), header.cutShort));
    // A file that begins as SQLite but cannot be read keeps SQLite's error. A file that does not
    // begin as SQLite falls through to "not a message store".
    if (unreadable && header.isDatabase)
        throw *unreadable;
    throw outlook::Error(notAStore);
}

// OpenSessions receives the path and a callback; it decides the check level and calls check()
// through the callback. sessions_ is released in the destructor only after the connection has
// closed.
void StoreFile::join() {
    sessions_ = std::make_unique<OpenSessions>(db_->path(),
                                               [this](OpenSessions::Check level) { check(level); });
}

// Runs the integrity check the level asks for, if any, then always reads the store ID and the
// format version from meta. It is also where storeId_ gets its value on open().
void StoreFile::check(OpenSessions::Check level) {
    // A damaged file is refused before anything reads or writes it. A file that every
    // session closed cleanly is not read whole: at a million items that alone took
    // longer than the rest of the start-up; its header and schema are read below.
    const char* pragma = level == OpenSessions::Check::Full    ? "PRAGMA integrity_check(5)"
                         : level == OpenSessions::Check::Quick ? "PRAGMA quick_check(5)"
                                                               : nullptr;
    if (pragma) {
        auto s = db_->prepare(pragma);
        QStringList problems;
        while (s.step())
            problems << s.text(0);
        if (problems != QStringList{QStringLiteral("ok")})
            throw outlook::Error(QStringLiteral("the store file \"%1\" is damaged (%2)")
                                     .arg(db_->path(), problems.join(QStringLiteral("; "))));
    }
    auto s = db_->prepare("SELECT value FROM meta WHERE key='store_id'");
    // The meta row must exist and hold a well-formed ID; a missing or malformed one counts as
    // damage.
    if (!s.step() || !isStoreId(s.text(0)))
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is damaged (no store ID)").arg(db_->path()));
    storeId_ = s.text(0);
    auto v = db_->prepare("SELECT value FROM meta WHERE key='format_version'");
    // A missing version row is refused just like a newer one. Equal or older versions are
    // accepted.
    if (!v.step() || v.integer(0) > kFormatVersion)
        throw outlook::Error(QStringLiteral("the store file \"%1\" was written by a newer version")
                                 .arg(db_->path()));
}

// Builds the items table from the catalog's columns, then creates every table, index, meta row and
// folder inside one BEGIN IMMEDIATE. Two programs that create the same file at the same time are
// serialised by the write lock, and the second one sees a finished schema.
void StoreFile::createSchema(const CreateOptions& options) {
    QByteArray items = "CREATE TABLE items("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "folder INTEGER NOT NULL REFERENCES folders(id),"
                       "item_type INTEGER NOT NULL,"
                       "extra TEXT,"
                       "attach_count INTEGER NOT NULL DEFAULT 0,"
                       "attach_names TEXT,"
                       "attach_bytes INTEGER NOT NULL DEFAULT 0";
    // Each catalog property adds one column with its SQL type, in catalog order.
    for (const PropertyDef* p : Catalog::get().columns())
        items += "," + p->sqlColumn + " " + sqlType(p->type);
    items += ")";

    // Generated before the lock. If another program finished first, this ID is dropped, and
    // check() later reads the stored ID instead.
    storeId_ = newStoreId();
    db_->exec("BEGIN IMMEDIATE");
    try {
        // Another program finishing the same interrupted creation may have been first.
        if (!unfinished()) {
            db_->exec("COMMIT");
            return;
        }
        db_->exec(
            QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId).toLatin1().constData());
        db_->exec(
            QStringLiteral("PRAGMA user_version=%1").arg(kFormatVersion).toLatin1().constData());
        // meta holds store_id, format_version and the moved-from: marks. The value column has no
        // declared type, so it stores both text and integers.
        db_->exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value NOT NULL)");
        db_->exec("CREATE TABLE folders("
                  "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                  "parent INTEGER REFERENCES folders(id),"
                  "name TEXT NOT NULL,"
                  "item_type INTEGER NOT NULL,"
                  "role TEXT)");
        db_->exec("CREATE INDEX folders_parent ON folders(parent)");
        db_->exec(items.constData());
        // Serves per-folder listings ordered by id, the id-based paging in itemIdsAfter and
        // loadItemsFrom, and the index check in checkFolderItems.
        db_->exec("CREATE INDEX items_folder ON items(folder, id)");
        // Attachments are keyed by item and position. saveItem numbers positions from 1,
        // continuing after those already stored.
        db_->exec("CREATE TABLE attachments("
                  "item INTEGER NOT NULL REFERENCES items(id),"
                  "position INTEGER NOT NULL,"
                  "file_name TEXT NOT NULL,"
                  "data BLOB NOT NULL,"
                  "PRIMARY KEY(item, position))");
        db_->prepare("INSERT INTO meta(key, value) VALUES('store_id', ?1)")
            .bind(1, storeId_)
            .exec();
        db_->prepare("INSERT INTO meta(key, value) VALUES('format_version', ?1)")
            .bind(1, kFormatVersion)
            .exec();
        // A parent of 0 means no parent and is stored as NULL; a null role is stored as NULL too.
        auto addFolder = [this](qint64 parent, const QString& name, int type, const char* role) {
            auto s = db_->prepare(
                "INSERT INTO folders(parent, name, item_type, role) VALUES(?1, ?2, ?3, ?4)");
            if (parent)
                s.bind(1, parent);
            else
                s.bindNull(1);
            s.bind(2, name).bind(3, qint64(type));
            if (role)
                s.bind(4, QString::fromLatin1(role));
            else
                s.bindNull(4);
            s.exec();
            return db_->lastInsertId();
        };
        // The single folder with role "root" and no parent; requireFolderTree treats anything else
        // as damage.
        const qint64 root =
            addFolder(0, QStringLiteral("Top of Personal Folders"), outlook::MailItem, "root");
        for (const StandardFolder& f : standardFolders()) {
            // "Deleted Items" is always created and gets the role "deleted", which deletedItems()
            // looks up. The other standard folders are created only when the options ask for them.
            const bool deleted = QLatin1String(f.name) == QLatin1String("Deleted Items");
            if (options.standardFolders || deleted)
                addFolder(root, QString::fromLatin1(f.name), f.itemType,
                          deleted ? "deleted" : nullptr);
        }
        db_->exec("COMMIT");
    } catch (...) {
        // Undoes everything, so the file stays empty, and unfinished() lets the next openOrCreate
        // try again.
        db_->exec("ROLLBACK");
        throw;
    }
}

// Reads the existing column names, which are column 1 of table_info, and adds any catalog column
// that is missing, all in one change. Rows written earlier read NULL in a new column, which
// readValue leaves empty.
void StoreFile::ensureColumns() {
    // Files written before a property was known get its column on first open.
    QSet<QByteArray> have;
    {
        auto s = db_->prepare("PRAGMA table_info(items)");
        while (s.step())
            have.insert(s.text(1).toLatin1());
    }
    std::vector<const PropertyDef*> missing;
    for (const PropertyDef* p : Catalog::get().columns())
        if (!have.contains(p->sqlColumn))
            missing.push_back(p);
    if (missing.empty())
        return;
    change([&] {
        for (const PropertyDef* p : missing)
            db_->exec(("ALTER TABLE items ADD COLUMN " + p->sqlColumn + " " + sqlType(p->type))
                          .constData());
    });
}

// Builds the item SQL from the catalog. Properties take placeholders ?7 onwards in the insert and
// ?2 onwards in the update, and the row ID comes last. With three properties a, b and c, the
// insert runs ?1 to ?9 and the update is "extra=?1,a=?2,b=?3,c=?4 WHERE id=?5".
void StoreFile::prepareSql() {
    QByteArray columns = "folder,item_type,extra,attach_count,attach_names,attach_bytes";
    QByteArray placeholders = "?1,?2,?3,?4,?5,?6";
    // A save changes the item's values only: its folder changes by a move and its
    // attachments by adding them, so a stale object cannot undo either.
    QByteArray assignments = "extra=?1";
    int n = ColFirstProperty + 1;
    int u = 2;
    for (const PropertyDef* p : Catalog::get().columns()) {
        columns += "," + p->sqlColumn;
        placeholders += ",?" + QByteArray::number(n++);
        assignments += "," + p->sqlColumn + "=?" + QByteArray::number(u++);
    }
    // The id comes first so that readRecord can read every other column at kReadOffset + its
    // ItemColumn.
    selectItemSql_ = "SELECT id," + columns + " FROM items WHERE id=?1";
    const Catalog& c = Catalog::get();
    // Returns the id, folder, item type and attachment count, then the five head properties at
    // columns 4 to 8, as loadItemHead reads them.
    selectHeadSql_ = "SELECT id,folder,item_type,attach_count," + c.messageClass().sqlColumn + "," +
                     c.subject().sqlColumn + "," + c.creationTime().sqlColumn + "," +
                     c.lastModificationTime().sqlColumn + "," + c.size().sqlColumn +
                     " FROM items WHERE id=?1";
    // Starts at firstId inclusive and pages by id, through the (folder, id) index.
    readAheadSql_ =
        "SELECT id," + columns + " FROM items WHERE folder=?1 AND id>=?2 ORDER BY id LIMIT ?3";
    insertItemSql_ = "INSERT INTO items(" + columns + ") VALUES(" + placeholders + ")";
    // After the loop, u equals 2 + the number of properties, which is the row ID's placeholder.
    updateItemSql_ = "UPDATE items SET " + assignments + " WHERE id=?" + QByteArray::number(u);
}

// Prepares the SQL once into the member pointer passed as kept, on first use, and reuses it on
// later calls. The pointer starts out null.
Statement StoreFile::itemStatement(sqlite3_stmt*& kept, const QByteArray& sql) {
    if (!kept)
        kept = db_->keep(sql);
    return db_->use(kept);
}

// Expects the columns id, parent, name, item_type and role in that order. A NULL parent becomes 0,
// the same no-parent value createSchema uses.
FolderRow StoreFile::folderFromRow(Statement& s) {
    FolderRow f;
    f.id = s.integer(0);
    f.parent = s.isNull(1) ? 0 : s.integer(1);
    f.name = s.text(2);
    f.itemType = int(s.integer(3));
    f.role = s.text(4);
    return f;
}

void StoreFile::requireFolderTree() {
    reading();
    qint64 version = 0;
    {
        auto v = db_->cached("PRAGMA data_version");
        if (v.step())
            version = v.integer(0);
    }
    if (treeCheckedAt_ == version)
        return;
    // Walks down from the top folder; whatever cannot be reached from it (a cycle, a
    // missing parent) is counted out.
    auto s = db_->cached("WITH RECURSIVE reached(id) AS ("
                         "SELECT id FROM folders WHERE parent IS NULL AND role='root' "
                         "UNION SELECT f.id FROM folders f JOIN reached r ON f.parent=r.id) "
                         "SELECT (SELECT count(*) FROM folders), (SELECT count(*) FROM reached), "
                         "(SELECT count(*) FROM folders WHERE role='root'), "
                         "(SELECT count(*) FROM folders WHERE parent IS NULL), "
                         "(SELECT count(*) FROM folders WHERE item_type NOT BETWEEN ?1 AND ?2)");
    // The allowed folder item types run from MailItem to DistListItem, the same range addFolder
    // accepts.
    s.bind(1, qint64(outlook::MailItem)).bind(2, qint64(outlook::DistListItem));
    // With no result row nothing is recorded, so the next call checks again.
    if (!s.step())
        return;
    const qint64 folders = s.integer(0), reached = s.integer(1), tops = s.integer(2),
                 parentless = s.integer(3), badTypes = s.integer(4);
    QString why;
    // Exactly one folder may have the root role and exactly one may lack a parent. With tops = 1
    // and parentless = 2, the message says "it has 2 top folders".
    if (tops != 1 || parentless != 1)
        why = QStringLiteral("it has %1 top folders").arg(std::max(tops, parentless));
    else if (reached != folders)
        why = QStringLiteral("%1 of its %2 folders cannot be reached from the top folder")
                  .arg(folders - reached)
                  .arg(folders);
    else if (badTypes != 0)
        why = QStringLiteral("%1 folders have an unknown item type").arg(badTypes);
    if (!why.isEmpty())
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is damaged (%2)").arg(path(), why));
    treeCheckedAt_ = version;
}

// Returns nullopt for an id with no row; it still throws if the tree is damaged.
std::optional<FolderRow> StoreFile::findFolder(qint64 id) {
    requireFolderTree();
    auto s = db_->cached("SELECT id, parent, name, item_type, role FROM folders WHERE id=?1");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return folderFromRow(s);
}

// Like findFolder, but a missing folder is an error that names its entry ID.
FolderRow StoreFile::folder(qint64 id) {
    auto f = findFolder(id);
    if (!f)
        throw outlook::Error(
            QStringLiteral("the folder %1 no longer exists in the store file \"%2\"")
                .arg(makeEntryId(storeId_, ObjectTag::Folder, id), path()));
    return *f;
}

// Children come in id order, which is the order of creation.
std::vector<FolderRow> StoreFile::children(qint64 parent) {
    requireFolderTree();
    auto s = db_->cached(
        "SELECT id, parent, name, item_type, role FROM folders WHERE parent=?1 ORDER BY id");
    s.bind(1, parent);
    std::vector<FolderRow> out;
    while (s.step())
        out.push_back(folderFromRow(s));
    return out;
}

// If several folders had the root role, the lowest id would win, but requireFolderTree has already
// refused that case.
FolderRow StoreFile::root() {
    requireFolderTree();
    auto s = db_->cached("SELECT id, parent, name, item_type, role FROM folders "
                         "WHERE role='root' ORDER BY id LIMIT 1");
    if (!s.step())
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is damaged (no top folder)").arg(path()));
    return folderFromRow(s);
}

// Returns the lowest-id folder with the role "deleted". The lookup sits in its own block, so that
// statement's use ends before the change writes a new folder.
FolderRow StoreFile::deletedItems() {
    requireFolderTree();
    {
        auto s = db_->cached("SELECT id, parent, name, item_type, role FROM folders "
                             "WHERE role='deleted' ORDER BY id LIMIT 1");
        if (s.step())
            return folderFromRow(s);
    }
    // A store that lost its "Deleted Items" folder gets a new one.
    const FolderRow top = root();
    qint64 id = 0;
    change([&] {
        db_->cached("INSERT INTO folders(parent, name, item_type, role) "
                    "VALUES(?1, 'Deleted Items', 0, 'deleted')")
            .bind(1, top.id)
            .exec();
        id = db_->lastInsertId();
    });
    return folder(id);
}

// The name is trimmed, then must be non-empty and free of backslashes; the item type must be in
// range, and the parent must exist. A sibling with the same name in any letter case is refused:
// "inbox" is rejected next to "Inbox".
FolderRow StoreFile::addFolder(qint64 parent, const QString& name, int itemType) {
    const QString clean = name.trimmed();
    if (clean.isEmpty())
        throw outlook::Error(QStringLiteral("a folder needs a name"));
    if (clean.contains(QLatin1Char('\\')))
        throw outlook::Error(
            QStringLiteral("a folder name cannot contain \"\\\": \"%1\"").arg(clean));
    if (itemType < outlook::MailItem || itemType > outlook::DistListItem)
        throw outlook::Error(QStringLiteral("%1 is not an item type").arg(itemType));
    folder(parent); // the parent must exist
    for (const FolderRow& sibling : children(parent))
        if (sibling.name.compare(clean, Qt::CaseInsensitive) == 0)
            throw outlook::Error(
                QStringLiteral("there is already a folder \"%1\" there").arg(sibling.name));
    qint64 id = 0;
    change([&] {
        db_->cached("INSERT INTO folders(parent, name, item_type) VALUES(?1, ?2, ?3)")
            .bind(1, parent)
            .bind(2, clean)
            .bind(3, qint64(itemType))
            .exec();
        id = db_->lastInsertId();
    });
    return folder(id);
}

void StoreFile::removeEmptyFolder(qint64 id) {
    const FolderRow row = folder(id);
    // Folders with any role, the root and the deleted-items folder, can never be removed.
    if (!row.role.isEmpty())
        throw outlook::Error(QStringLiteral("the folder \"%1\" cannot be removed").arg(row.name));
    // Refused while it has subfolders or items, so no item or child is ever left pointing at a
    // removed folder.
    if (!children(id).empty() || itemCount(id) > 0)
        throw outlook::Error(QStringLiteral("the folder \"%1\" is not empty").arg(row.name));
    change([&] {
        db_->cached("DELETE FROM folders WHERE id=?1").bind(1, id).exec();
        ++generation_;
    });
}

std::vector<qint64> StoreFile::itemIds(qint64 folder) {
    reading();
    auto s = db_->cached("SELECT id FROM items WHERE folder=?1 ORDER BY id");
    s.bind(1, folder);
    std::vector<qint64> ids;
    while (s.step())
        ids.push_back(s.integer(0));
    return ids;
}

// Keyset paging: returns up to limit ids strictly greater than afterId. Pass 0 for the first page,
// then the last id of each page to get the next one.
std::vector<qint64> StoreFile::itemIdsAfter(qint64 folder, qint64 afterId, int limit) {
    reading();
    auto s = db_->cached("SELECT id FROM items WHERE folder=?1 AND id>?2 ORDER BY id LIMIT ?3");
    s.bind(1, folder);
    s.bind(2, afterId);
    s.bind(3, qint64(limit));
    std::vector<qint64> ids;
    ids.reserve(size_t(limit));
    while (s.step())
        ids.push_back(s.integer(0));
    return ids;
}

// The count is narrowed to int.
int StoreFile::itemCount(qint64 folder) {
    reading();
    auto s = db_->cached("SELECT count(*) FROM items WHERE folder=?1");
    s.bind(1, folder);
    return s.step() ? int(s.integer(0)) : 0;
}

// Counts the folder's items twice, once through the items_folder index and once by scanning the
// table. Different counts mean the index no longer matches the table.
void StoreFile::checkFolderItems(qint64 folder) {
    reading();
    auto s =
        db_->cached("SELECT (SELECT count(*) FROM items INDEXED BY items_folder WHERE folder=?1), "
                    "(SELECT count(*) FROM items NOT INDEXED WHERE folder=?1), "
                    "(SELECT name FROM folders WHERE id=?1)");
    s.bind(1, folder);
    // The scalar subqueries always give one row; the check guards anyway.
    if (!s.step())
        return;
    const qint64 indexed = s.integer(0), stored = s.integer(1);
    if (indexed != stored)
        throw outlook::Error(
            QStringLiteral("the store file \"%1\" is damaged (its folder index lists %2 of "
                           "the %3 items of the folder \"%4\")")
                .arg(path())
                .arg(indexed)
                .arg(stored)
                .arg(s.text(2)));
}

// Expects a row in the shape of selectItemSql_ or readAheadSql_: the id, then the fixed columns,
// then one column per catalog property. A NULL extra or NULL attachment names become null
// QStrings, matching the way saveItem stores empty text as NULL.
void StoreFile::readRecord(Statement& s, ItemRecord& r) {
    const auto& columns = Catalog::get().columns();
    const int o = kReadOffset;
    r.id = s.integer(0);
    r.folder = s.integer(o + ColFolder);
    r.itemType = int(s.integer(o + ColItemType));
    r.extra = s.isNull(o + ColExtra) ? QString() : s.text(o + ColExtra);
    r.attachCount = int(s.integer(o + ColAttachCount));
    r.attachNames = s.isNull(o + ColAttachNames) ? QString() : s.text(o + ColAttachNames);
    r.attachBytes = s.integer(o + ColAttachBytes);
    // Values start out empty because readValue skips NULL columns and would otherwise leave
    // earlier values in the record.
    emptyValues(r);
    for (size_t i = 0; i < columns.size(); ++i)
        readValue(s, o + ColFirstProperty + int(i), *columns[i], r.values[i]);
}

// Checks the column type directly, so NULL can be told apart from 0 or empty text. On NULL the
// value is left as it is, so callers must empty it first. DateTime is rebuilt from the REAL day
// count that bindPropertyValue stored.
void StoreFile::readValue(Statement& s, int c, const PropertyDef& def, outlook::Value& value) {
    if (sqlite3_column_type(s.handle(), c) == SQLITE_NULL)
        return;
    switch (def.type) {
    case PropertyType::Text:
        value = s.text(c);
        break;
    case PropertyType::Integer:
        value = s.integer(c);
        break;
    case PropertyType::DateTime:
        value = outlook::DateTime{s.real(c)};
        break;
    case PropertyType::Bool:
        value = s.integer(c) != 0;
        break;
    case PropertyType::Attachments:
        break;
    }
}

// Compares addresses, not names: the catalog's definitions are single objects. It is true for
// exactly the five properties that loadItemHead fills.
bool StoreFile::isHeadProperty(const PropertyDef& def) {
    const Catalog& c = Catalog::get();
    return &def == &c.messageClass() || &def == &c.subject() || &def == &c.creationTime() ||
           &def == &c.lastModificationTime() || &def == &c.size();
}

// Returns the statement positioned on the item's row, or nullopt when no row has that id.
std::optional<Statement> StoreFile::itemRow(sqlite3_stmt*& kept, const QByteArray& sql, qint64 id) {
    reading();
    auto s = itemStatement(kept, sql);
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return std::optional<Statement>(std::move(s));
}

// Fills only the head: the folder, the type, the attachment count and five properties. Every other
// value is left empty, and extra, the attachment names and attachBytes are cleared, so the result
// must not be saved back as if it were a full record.
bool StoreFile::loadItemHead(qint64 id, ItemRecord& r) {
    auto row = itemRow(selectHead_, selectHeadSql_, id);
    if (!row)
        return false;
    Statement& s = *row;
    const Catalog& c = Catalog::get();
    r.id = s.integer(0);
    r.folder = s.integer(1);
    r.itemType = int(s.integer(2));
    r.attachCount = int(s.integer(3));
    r.extra.clear();
    r.attachNames.clear();
    r.attachBytes = 0;
    emptyValues(r);
    const PropertyDef* head[] = {&c.messageClass(), &c.subject(), &c.creationTime(),
                                 &c.lastModificationTime(), &c.size()};
    for (int i = 0; i < int(std::size(head)); ++i)
        readValue(s, 4 + i, *head[i], r.values[size_t(head[i]->column)]);
    return true;
}

// When the record's vector is too small, a recycled one is taken instead, so reading many records
// reuses storage. assign then gives exactly one empty value per catalog column.
void StoreFile::emptyValues(ItemRecord& r) {
    const size_t count = Catalog::get().columns().size();
    if (r.values.capacity() < count && !spareValues_.empty()) {
        r.values = std::move(spareValues_.back());
        spareValues_.pop_back();
    }
    r.values.assign(count, outlook::Value());
}

// Keeps at most 64 spare vectors and ignores those with no capacity, since they would save no
// allocation.
void StoreFile::recycle(std::vector<outlook::Value>&& values) {
    constexpr size_t kMaxSpare = 64;
    if (spareValues_.size() >= kMaxSpare || values.capacity() == 0)
        return;
    values.clear();
    spareValues_.push_back(std::move(values));
}

bool StoreFile::loadItem(qint64 id, ItemRecord& r) {
    auto row = itemRow(selectItem_, selectItemSql_, id);
    if (!row)
        return false;
    readRecord(*row, r);
    return true;
}

// Reads up to limit full records of the folder, starting at firstId inclusive and in id order.
std::vector<ItemRecord> StoreFile::loadItemsFrom(qint64 folder, qint64 firstId, int limit) {
    reading();
    auto s = itemStatement(readAhead_, readAheadSql_);
    s.bind(1, folder).bind(2, firstId).bind(3, qint64(limit));
    std::vector<ItemRecord> out;
    out.reserve(size_t(limit));
    while (s.step()) {
        out.emplace_back();
        readRecord(s, out.back());
    }
    return out;
}

// An estimate, not a measured size. Text counts two bytes per UTF-16 unit. A record with empty
// extra, no attachments, one text value "abc" and one integer gives 256 + (16 + 6) + 16 = 294. The
// result is capped at the largest 32-bit signed value.
qint64 StoreFile::contentSize(const ItemRecord& r, const std::vector<AttachmentRow>& pending) {
    // A fixed header, every value, the kept extra data and the attachments' bytes.
    qint64 size = 256 + 2 * qint64(r.extra.size()) + r.attachBytes;
    for (const outlook::Value& v : r.values) {
        if (v.kind() == outlook::Value::Kind::Text)
            size += 16 + 2 * qint64(v.text().size());
        else if (!v.isEmpty())
            size += 16;
    }
    for (const AttachmentRow& a : pending)
        size += 64 + 2 * qint64(a.fileName.size()) + a.data.size();
    return std::min<qint64>(size, std::numeric_limits<qint32>::max());
}

// Inserts when r.id is 0, otherwise updates. An update reloads the stored row under the write lock
// and overlays only the columns marked in changes, so values set elsewhere survive. New
// attachments are appended and the item's attachment summary columns are updated. If anything
// throws, r is left unchanged.
void StoreFile::saveItem(ItemRecord& r, const ItemChanges& changes,
                         const std::vector<AttachmentRow>& newAttachments) {
    const auto& columns = Catalog::get().columns();
    const size_t sizeColumn = size_t(Catalog::get().size().column);
    const bool insert = r.id == 0;
    // Empty text is stored as NULL, which readRecord turns back into a null QString.
    auto bindText = [](Statement& s, int index, const QString& text) {
        if (text.isEmpty())
            s.bindNull(index);
        else
            s.bind(index, text);
    };
    std::optional<ItemRecord> before;
    change(
        [&] {
            ItemRecord stored;
            if (insert) {
                stored = r;
                // A new item starts with no attachments; its attachment fields come only from
                // newAttachments.
                stored.attachCount = 0;
                stored.attachNames.clear();
                stored.attachBytes = 0;
            } else {
                // The item as it is now, with this save's values over it: a value set
                // by another program meanwhile is kept unless this save sets it too.
                // The write lock is held from here on, so nothing comes in between.
                if (!loadItem(r.id, stored))
                    throw outlook::Error(
                        QStringLiteral("the item %1 no longer exists in the store file \"%2\"")
                            .arg(makeEntryId(storeId_, ObjectTag::Item, r.id), path()));
                if (journal_)
                    before = stored;
                // changes.columns may be shorter than the catalog, and columns past its end count
                // as unchanged.
                for (size_t i = 0; i < columns.size(); ++i)
                    if (i < changes.columns.size() && changes.columns[i])
                        stored.values[i] = r.values[i];
                if (changes.extra)
                    stored.extra = r.extra;
            }
            // Computed before attachBytes grows below, so pending attachments are counted once,
            // through the pending list.
            stored.values[sizeColumn] = outlook::Value(contentSize(stored, newAttachments));
            // New attachments follow those already stored.
            for (const AttachmentRow& a : newAttachments) {
                stored.attachNames += a.fileName;
                stored.attachBytes += a.data.size();
            }
            // Positions continue after the stored ones: with 2 stored and 3 new, the new ones get
            // positions 3, 4 and 5, and the count becomes 5.
            const int firstPosition = stored.attachCount;
            stored.attachCount += int(newAttachments.size());
            if (insert) {
                auto s = itemStatement(insertItem_, insertItemSql_);
                s.bind(1 + ColFolder, stored.folder);
                s.bind(1 + ColItemType, qint64(stored.itemType));
                bindText(s, 1 + ColExtra, stored.extra);
                s.bind(1 + ColAttachCount, qint64(stored.attachCount));
                bindText(s, 1 + ColAttachNames, stored.attachNames);
                s.bind(1 + ColAttachBytes, stored.attachBytes);
                for (size_t i = 0; i < columns.size(); ++i)
                    bindPropertyValue(s, 1 + ColFirstProperty + int(i), *columns[i], stored.values[i]);
                s.exec();
                stored.id = db_->lastInsertId();
            } else {
                // The update statement has no folder or attachment columns, so it binds extra at
                // ?1, the properties from ?2, and the id last.
                auto s = itemStatement(updateItem_, updateItemSql_);
                bindText(s, 1, stored.extra);
                for (size_t i = 0; i < columns.size(); ++i)
                    bindPropertyValue(s, 2 + int(i), *columns[i], stored.values[i]);
                s.bind(2 + int(columns.size()), stored.id);
                s.exec();
            }
            int position = firstPosition;
            for (const AttachmentRow& a : newAttachments) {
                db_->cached("INSERT INTO attachments(item, position, file_name, data) "
                            "VALUES(?1, ?2, ?3, ?4)")
                    .bind(1, stored.id)
                    .bind(2, qint64(++position))
                    .bind(3, a.fileName)
                    .bindBlob(4, a.data)
                    .exec();
            }
            // For existing items the attachment summary is written separately, because the update
            // statement leaves those columns alone.
            if (!insert && !newAttachments.empty()) {
                auto u = db_->cached("UPDATE items SET attach_count=?1, attach_names=?2, "
                                     "attach_bytes=?3 WHERE id=?4");
                u.bind(1, qint64(stored.attachCount));
                bindText(u, 2, stored.attachNames);
                u.bind(3, stored.attachBytes).bind(4, stored.id);
                u.exec();
            }
            // The journal is written inside the same change, so it commits or rolls back together
            // with the item.
            if (journal_) {
                if (insert)
                    journal::recordCreate(*this, stored);
                else
                    journal::recordSave(*this, *before, stored);
            }
            // Only now that everything is written does the record take the new state.
            recycle(std::move(r.values));
            // The old values vector goes to the spare pool before r takes the stored state.
            r = std::move(stored);
            if (insert)
                ++generation_;
        },
        ChangeOptions{.singleStatement = newAttachments.empty() && !journal_});
}

// Loads the head before the update, so the journal sees the folder the item leaves. A missing item
// throws, which aborts the change. A move into the same folder writes no journal entry but still
// raises generation_.
void StoreFile::moveItem(qint64 id, qint64 folder) {
    change([&] {
        // The journal's record of the move, read in one go with the folder it leaves.
        std::optional<ItemRecord> head;
        if (journal_) {
            head.emplace();
            if (!loadItemHead(id, *head))
                head.reset();
        }
        db_->cached("UPDATE items SET folder=?1 WHERE id=?2").bind(1, folder).bind(2, id).exec();
        // No changed row means the id is gone.
        if (db_->changes() == 0)
            throw outlook::Error(
                QStringLiteral("the item %1 no longer exists in the store file \"%2\"")
                    .arg(makeEntryId(storeId_, ObjectTag::Item, id), path()));
        if (head && head->folder != folder)
            journal::recordMove(*this, *head, folder);
        ++generation_;
    });
}

// The journal receives the whole item and its attachments, with their data, before they are
// deleted. Attachments go first because they reference the item row. Deleting an id that does not
// exist is not an error.
void StoreFile::deleteItem(qint64 id) {
    change([&] {
        if (journal_) {
            ItemRecord gone;
            if (loadItem(id, gone))
                journal::recordDelete(*this, gone, attachments(id, true));
        }
        db_->cached("DELETE FROM attachments WHERE item=?1").bind(1, id).exec();
        db_->cached("DELETE FROM items WHERE id=?1").bind(1, id).exec();
        ++generation_;
    });
}

namespace {
// Trims and upper-cases the entry ID, so " ab12 " and "AB12" map to the same meta key,
// "moved-from:AB12".
QString movedCopyKey(const QString& originalEntryId) {
    return QStringLiteral("moved-from:") + originalEntryId.trimmed().toUpper();
}
} // namespace

// Saves the copy with no changed columns marked and records which original it came from. It uses
// the caller's transaction when one is open, and otherwise opens its own, so the copy and the mark
// are never written apart.
void StoreFile::saveMovedCopy(ItemRecord& copy, const std::vector<AttachmentRow>& attachments,
                              const QString& originalEntryId) {
    // The copy and its mark in one transaction: the caller's, or one of their own (a
    // savepoint inside the batch's).
    const bool own = userDepth_ == 0;
    if (own)
        beginTransaction();
    try {
        saveItem(copy, {}, attachments);
        if (journal_)
            journal::setOrigin(*this, copy.id, originalEntryId);
        // INSERT OR REPLACE: a later copy of the same original replaces the earlier mark.
        db_->cached("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
            .bind(1, movedCopyKey(originalEntryId))
            .bind(2, copy.id)
            .exec();
        if (own)
            commitTransaction();
    } catch (...) {
        if (own)
            rollbackTransaction();
        throw;
    }
}

// Returns the id stored by saveMovedCopy for this original, or nullopt when there is no mark.
std::optional<qint64> StoreFile::movedCopyOf(const QString& originalEntryId) {
    reading();
    auto s = db_->cached("SELECT value FROM meta WHERE key=?1");
    s.bind(1, movedCopyKey(originalEntryId));
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

// Removing a mark that does not exist is not an error.
void StoreFile::forgetMovedCopy(const QString& originalEntryId) {
    change(
        [&] {
            db_->cached("DELETE FROM meta WHERE key=?1").bind(1, movedCopyKey(originalEntryId)).exec();
        },
        ChangeOptions{.singleStatement = true});
}

// Returns attachments in position order. Without data, each row has an empty QByteArray in place
// of its bytes.
std::vector<AttachmentRow> StoreFile::attachments(qint64 item, bool withData) {
    reading();
    auto s = withData ? db_->cached("SELECT file_name, data FROM attachments WHERE item=?1 "
                                    "ORDER BY position")
                      : db_->cached("SELECT file_name FROM attachments WHERE item=?1 "
                                    "ORDER BY position");
    s.bind(1, item);
    std::vector<AttachmentRow> out;
    while (s.step())
        out.push_back({s.text(0), withData ? s.blob(1) : QByteArray()});
    return out;
}

// The given column expressions form the select list in order, or "id" when the list is empty. The
// statement is prepared anew on each call, because the list varies, and is returned unstepped with
// the folder bound.
Statement StoreFile::folderScan(const std::vector<QByteArray>& columns, qint64 folder) {
    reading();
    QByteArray sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? "," : "") + columns[i];
    if (columns.empty())
        sql += "id";
    sql += " FROM items WHERE folder=?1 ORDER BY id";
    auto s = db_->prepare(sql);
    s.bind(1, folder);
    return s;
}

// Commits the file that currently holds the batch's transaction, then reports a loss recorded
// earlier. std::exchange clears lost_, so the loss is reported once.
void ChangeBatch::commit() {
    if (open_)
        open_->commitBatch();
    if (!lost_.isEmpty()) {
        const QString why = std::exchange(lost_, QString());
        throw outlook::Error(why);
    }
}

// Rolls back whatever the batch still has open and deactivates it. noexcept, so it can run during
// cleanup.
void ChangeBatch::end() noexcept {
    if (open_)
        open_->rollbackBatch();
    active_ = false;
    lost_.clear();
}

// Joins only an active batch, and only when this file has no batch transaction or user transaction
// open. At most one file holds the batch's transaction at a time, so another file's open batch is
// committed first. A file that does not join batches still causes that commit.
void StoreFile::joinBatch() {
    if (!batch_ || !batch_->active_ || batchOpen_ || userDepth_ > 0)
        return;
    if (batch_->open_ && batch_->open_ != this)
        batch_->open_->commitBatch();
    if (!joinsBatch_)
        return;
    // Starting a new transaction while the read transaction is still open would fail, so the read
    // is committed first.
    releaseRead();
    db_->cached("BEGIN IMMEDIATE").exec();
    batchOpen_ = true;
    batch_->open_ = this;
}

// SQLite can end a transaction by itself; then batchOpen_ is still true while the connection has
// no transaction. rollbackBatch records the loss message, and it is thrown here.
void StoreFile::requireBatchAlive() {
    if (batchOpen_ && !db_->inTransaction()) {
        rollbackBatch();
        throw outlook::Error(batch_->lost_);
    }
}

// Refused while a user transaction is still open inside the batch. A failed COMMIT rolls the batch
// back before the error is rethrown.
void StoreFile::commitBatch() {
    if (!batchOpen_)
        return;
    if (userDepth_ > 0)
        throw outlook::Error(
            QStringLiteral("a transaction is still open on the store file \"%1\"").arg(path()));
    requireBatchAlive();
    try {
        db_->cached("COMMIT").exec();
    } catch (...) {
        rollbackBatch();
        throw;
    }
    batchOpen_ = false;
    batch_->open_ = nullptr;
}

// Resets every piece of batch state, including the depth of user transactions nested in it. The
// loss message is set only when SQLite had already given up the transaction and no earlier message
// exists, so the first cause is kept.
void StoreFile::rollbackBatch() noexcept {
    if (!batchOpen_)
        return;
    if (!db_->inTransaction() && batch_->lost_.isEmpty())
        batch_->lost_ =
            QStringLiteral("the store file \"%1\" gave up the changes not yet committed")
                .arg(path());
    batchOpen_ = false;
    userDepth_ = 0;
    journalReady_.clear();
    if (batch_->open_ == this)
        batch_->open_ = nullptr;
    // Both counters rise, as they do on every rollback path.
    ++generation_;
    ++changeCount_;
    try {
        if (db_->inTransaction())
            db_->cached("ROLLBACK").exec();
    } catch (const std::exception&) {
        // Nothing more can be done; SQLite discards the open transaction anyway.
    }
}

// Inside a batch, each call adds a savepoint named tx and one level of depth. Outside a batch,
// only one level is allowed, and it is a BEGIN IMMEDIATE.
void StoreFile::beginTransaction() {
    releaseRead();
    joinBatch();
    if (batchOpen_) {
        requireBatchAlive();
        db_->cached("SAVEPOINT tx").exec();
        ++userDepth_;
        return;
    }
    if (userDepth_ > 0)
        throw outlook::Error(
            QStringLiteral("a transaction is already open on the store file \"%1\"").arg(path()));
    db_->cached("BEGIN IMMEDIATE").exec();
    userDepth_ = 1;
}

void StoreFile::commitTransaction() {
    if (userDepth_ == 0)
        throw outlook::Error(
            QStringLiteral("no transaction is open on the store file \"%1\"").arg(path()));
    if (batchOpen_) {
        requireBatchAlive();
        // RELEASE releases the most recent savepoint named tx, so nested levels unwind in order.
        db_->cached("RELEASE tx").exec();
    } else {
        db_->cached("COMMIT").exec();
    }
    --userDepth_;
}

// Does nothing when no transaction is open. The depth drops before the SQL runs, so a failing
// rollback does not leave a level that can never be closed.
void StoreFile::rollbackTransaction() {
    if (userDepth_ == 0)
        return;
    --userDepth_;
    ++generation_;
    ++changeCount_;
    journalReady_.clear();
    if (batchOpen_) {
        requireBatchAlive();
        // ROLLBACK TO undoes the work but leaves the savepoint in place; the RELEASE that follows
        // removes it.
        db_->cached("ROLLBACK TO tx").exec();
        db_->cached("RELEASE tx").exec();
    } else {
        db_->cached("ROLLBACK").exec();
    }
}

// Counts nesting, so only the outermost lock takes and releases the sessions' lock.
StoreFile::UseLock::UseLock(StoreFile& file) : file_(file) {
    if (file_.useDepth_ == 0) {
        file_.sessions_->lockUse();
        // A snapshot taken before the lock would hide what the last holder wrote.
        file_.releaseRead();
    }
    ++file_.useDepth_;
}

StoreFile::UseLock::~UseLock() {
    if (--file_.useDepth_ == 0)
        file_.sessions_->unlockUse();
}

// Inside any transaction, the change becomes a savepoint named change, so its failure undoes only
// its own work. Otherwise the change takes the write lock with its own BEGIN IMMEDIATE.
void StoreFile::beginChange() {
    releaseRead();
    joinBatch();
    requireBatchAlive();
    ++changeCount_;
    if (inTransaction())
        db_->cached("SAVEPOINT change").exec();
    else
        db_->cached("BEGIN IMMEDIATE").exec();
}

// Mirrors beginChange: it releases the savepoint or commits the change's own transaction.
void StoreFile::endChange() {
    if (inTransaction())
        db_->cached("RELEASE change").exec();
    else
        db_->cached("COMMIT").exec();
}

// There are three cases: a batch that SQLite already dropped is cleaned up and its loss is kept
// for the next change; a savepoint is rolled back and released; a transaction of the change's own
// is rolled back. Errors from this cleanup are swallowed.
void StoreFile::abortChange() {
    journalReady_.clear();
    ++generation_;
    ++changeCount_;
    try {
        if (batchOpen_ && !db_->inTransaction()) {
            rollbackBatch(); // SQLite gave it up: the next change says so
        } else if (inTransaction()) {
            db_->cached("ROLLBACK TO change").exec();
            db_->cached("RELEASE change").exec();
        } else {
            db_->cached("ROLLBACK").exec();
        }
    } catch (const outlook::Error&) {
        // The change failed already; that failure is the one to report.
    }
}

} // namespace corre
