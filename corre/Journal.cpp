/*
 * Keeps an undo journal inside each store file and plays it backwards. The record functions add
 * one journal_entries row for each save, create, move or delete of a run, with before and after
 * values in journal_values and, for a delete, its attachments. ensureRun creates the tables and
 * the run's row on the first change a run makes to the file. pendingEntries lists a run's entries
 * newest first, and undoEntry reverses one only where the item is still as the run left it, then
 * marks the entry reversed (1) or left (2). Readers return nothing for a file that was never
 * journaled.
 */
#include "corre/Journal.h"

#include "corre/Catalog.h"
#include "corre/EntryIds.h"
#include "outlook/Outlook.h"

#include <QDateTime>
#include <vector>

namespace corre::journal {

using outlook::Error;
using outlook::Value;

namespace {

// Written with INSERT OR IGNORE, so a file that already has a journal version keeps it.
constexpr qint64 kJournalVersion = 1;
// Property name of the row that records the item's extra text. undoSave matches it before looking
// the name up in the Catalog.
const QString kExtraData = QStringLiteral("(extra data)");

// Lets readers return empty results for a file that was never journaled, without creating tables
// in it.
bool hasTables(StoreFile& file) {
    auto s = file.db().cached(
        "SELECT 1 FROM sqlite_schema WHERE type='table' AND name='journal_entries'");
    return s.step();
}

// Every statement is IF NOT EXISTS, so running it again is harmless. The values table leaves
// before and after untyped, so each keeps the storage class its value was bound with, and its key
// allows one row per property per entry.
void createTables(Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS journal_runs("
            "id TEXT PRIMARY KEY, started INTEGER NOT NULL, method TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS journal_entries("
            "seq INTEGER PRIMARY KEY AUTOINCREMENT,"
            "run TEXT NOT NULL,"
            "kind TEXT NOT NULL,"
            "item INTEGER NOT NULL,"
            "folder_before INTEGER,"
            "folder_after INTEGER,"
            "stamp_after REAL,"
            "origin TEXT,"
            "item_type INTEGER,"
            "extra TEXT,"
            "undone INTEGER NOT NULL DEFAULT 0)");
    db.exec("CREATE INDEX IF NOT EXISTS journal_entries_run ON journal_entries(run, seq)");
    db.exec("CREATE TABLE IF NOT EXISTS journal_values("
            "entry INTEGER NOT NULL, property TEXT NOT NULL, before, after,"
            "PRIMARY KEY(entry, property)) WITHOUT ROWID");
    db.exec("CREATE TABLE IF NOT EXISTS journal_attachments("
            "entry INTEGER NOT NULL, position INTEGER NOT NULL, file_name TEXT NOT NULL,"
            "data BLOB NOT NULL, PRIMARY KEY(entry, position))");
    db.cached("INSERT OR IGNORE INTO meta(key, value) VALUES('journal_version', ?1)")
        .bind(1, kJournalVersion)
        .exec();
}

// Children are deleted first, because values and attachments find their entries, and entries find
// their runs, through rows deleted after them. The cut-off is in seconds: 30 kept days move it
// 2,592,000 seconds back.
void dropOlder(Database& db, qint64 before) {
    const char* statements[] = {
        "DELETE FROM journal_values WHERE entry IN (SELECT seq FROM journal_entries WHERE run IN "
        "(SELECT id FROM journal_runs WHERE started<?1))",
        "DELETE FROM journal_attachments WHERE entry IN (SELECT seq FROM journal_entries WHERE "
        "run IN (SELECT id FROM journal_runs WHERE started<?1))",
        "DELETE FROM journal_entries WHERE run IN (SELECT id FROM journal_runs WHERE started<?1)",
        "DELETE FROM journal_runs WHERE started<?1",
    };
    for (const char* sql : statements)
        db.cached(sql).bind(1, before).exec();
}

// The run's record in this store, with the tables when the file has none yet: written
// in the change that records the run's first change of the store.
void ensureRun(StoreFile& file) {
    const JournalRun& run = *file.journal();
    // journalReady holds the run already set up in this file, so each later change of the same run
    // skips the table checks and the clean-up.
    if (file.journalReady() == run.id)
        return;
    Database& db = file.db();
    createTables(db);
    dropOlder(db, run.started - qint64(run.keepDays) * 86400);
    // OR IGNORE leaves an existing row with this run's id as it is.
    db.cached("INSERT OR IGNORE INTO journal_runs(id, started, method) VALUES(?1, ?2, ?3)")
        .bind(1, run.id)
        .bind(2, run.started)
        .bind(3, run.method)
        .exec();
    file.journalReady() = run.id;
}

// Last modification time in days, or 0.0 when it is not a date. changedSince compares it exactly
// with the value recorded here.
double stampOf(const ItemRecord& record) {
    const Value& v = record.values[size_t(Catalog::get().lastModificationTime().column)];
    return v.kind() == Value::Kind::DateTime ? v.dateTime().days : 0.0;
}

// Folder 0 stands for none: a create has no folder before it, and a delete has none after it.
// Returns the new seq from lastInsertId, which is why that value is read straight after the
// insert.
qint64 addEntry(StoreFile& file, const char* kind, const ItemRecord& item, qint64 folderBefore,
                qint64 folderAfter) {
    ensureRun(file);
    auto s = file.db().cached(
        "INSERT INTO journal_entries(run, kind, item, folder_before, folder_after, stamp_after, "
        "item_type, extra) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, file.journal()->id)
        .bind(2, QString::fromLatin1(kind))
        .bind(3, item.id)
        .bind(4, folderBefore)
        .bind(5, folderAfter)
        .bind(6, stampOf(item))
        .bind(7, qint64(item.itemType));
    // Empty extra text is stored as NULL; undoDelete reads NULL back as empty.
    if (item.extra.isEmpty())
        s.bindNull(8);
    else
        s.bind(8, item.extra);
    s.exec();
    return file.db().lastInsertId();
}

Value readValue(Statement& s, int column, const PropertyDef& def) {
    Value value;
    StoreFile::readValue(s, column, def, value);
    return value;
}

// The recorded values of one entry, written with as few statements as fit: running a
// statement costs more than the row it adds, and a merge's save records a few dozen.
class ValueRows {
public:
    ValueRows(StoreFile& file, qint64 entry) : file_(file), entry_(entry) {}
    // Only pointers are kept, so the definition and both values must outlive the next flush.
    void add(const PropertyDef& def, const Value& before, const Value& after) {
        rows_.push_back({&def, &before, &after, {}, {}, {}});
        // Sixteen rows use 64 parameters, which fills one statement.
        if (rows_.size() == kMaxRows)
            flush();
    }
    void addText(const QString& property, const QString& before, const QString& after) {
        rows_.push_back({nullptr, nullptr, nullptr, property, before, after});
        if (rows_.size() == kMaxRows)
            flush();
    }
    // Writes the rows not yet written; call it before the entry is complete.
    void flush() {
        if (rows_.empty())
            return;
        auto s = file_.db().cached(insertSql(rows_.size()));
        // Row k, counted from 0, fills parameters 4k+1 to 4k+4, so the third row binds 9 to 12.
        int index = 1;
        for (const Row& row : rows_) {
            s.bind(index, entry_);
            if (row.def) {
                s.bind(index + 1, row.def->name);
                bindPropertyValue(s, index + 2, *row.def, *row.before);
                bindPropertyValue(s, index + 3, *row.def, *row.after);
            } else {
                s.bind(index + 1, row.property).bind(index + 2, row.beforeText).bind(index + 3, row.afterText);
            }
            index += 4;
        }
        s.exec();
        rows_.clear();
    }

private:
    static constexpr size_t kMaxRows = 16;
    // Built once. Entry n holds n value groups, so n = 3 gives
    // VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?), and entry 0 stays empty. The static vector keeps the
    // returned text alive for the statement cache.
    static const char* insertSql(size_t rows) {
        static const std::vector<QByteArray> sql = [] {
            std::vector<QByteArray> all(kMaxRows + 1);
            for (size_t n = 1; n <= kMaxRows; ++n) {
                all[n] = "INSERT INTO journal_values(entry, property, before, after) VALUES(?,?,?,?)";
                for (size_t i = 1; i < n; ++i)
                    all[n] += ",(?,?,?,?)";
            }
            return all;
        }();
        return sql[rows].constData();
    }
    struct Row {
        const PropertyDef* def; // null: a text row
        const Value* before;
        const Value* after;
        QString property, beforeText, afterText;
    };
    StoreFile& file_;
    qint64 entry_;
    std::vector<Row> rows_;
};

// The size follows the values; an undo works it out afresh.
bool isSize(const PropertyDef& def) {
    return &def == &Catalog::get().size();
}

QString entryIdOf(StoreFile& file, qint64 item) {
    return makeEntryId(file.storeId(), ObjectTag::Item, item);
}

// "Subject" (ENTRYID), from the item as the store holds it, else from what the entry
// recorded of it.
QString describe(StoreFile& file, qint64 item, const QString& subject = {}) {
    return QStringLiteral("\"%1\" (%2)").arg(subject, entryIdOf(file, item));
}

QString subjectOf(const ItemRecord& record) {
    return record.values[size_t(Catalog::get().subject().column)].toDisplayText();
}

// The folder's path below the top folder, "Contacts" or "Contacts/Friends".
QString folderName(StoreFile& file, qint64 id) {
    // Walks up the parent links and stops before the folder whose parent is 0, or at a folder that
    // cannot be found. Friends inside Contacts gives "Contacts/Friends"; the top folder itself
    // gives no names.
    QStringList names;
    for (std::optional<FolderRow> row = file.findFolder(id); row && row->parent != 0;
         row = file.findFolder(row->parent))
        names.prepend(row->name);
    return names.isEmpty() ? QStringLiteral("the top folder") : names.join(u'/');
}

// State 0 means pending (the column default), 1 reversed and 2 left. pendingEntries picks only
// state 0.
void mark(StoreFile& file, qint64 seq, int state) {
    file.db().cached("UPDATE journal_entries SET undone=?1 WHERE seq=?2").bind(1, qint64(state)).bind(2, seq).exec();
}

// A "save": every recorded property whose value is still the one the run wrote.
void undoSave(StoreFile& file, const Entry& e, bool dryRun, EntryOutcome& out) {
    // The whole item is loaded, because restored values are written back as a full row.
    ItemRecord current;
    if (!file.loadItem(e.item, current)) {
        out.left << QStringLiteral("%1 no longer exists").arg(describe(file, e.item));
        return;
    }
    const QString name = describe(file, e.item, subjectOf(current));
    const Catalog& c = Catalog::get();
    QStringList restoredNames;
    bool stampRestored = false;
    Value stamp;
    auto s = file.db().cached("SELECT property, before, after FROM journal_values WHERE entry=?1");
    s.bind(1, e.seq);
    while (s.step()) {
        const QString property = s.text(0);
        // The extra text goes back only while it still equals what the save wrote.
        if (property == kExtraData) {
            if (current.extra == s.text(2)) {
                current.extra = s.text(1);
                restoredNames << property;
            } else {
                out.left << QStringLiteral("%1: its %2 was changed since the run").arg(name, property);
            }
            continue;
        }
        const PropertyDef* def = c.find(property);
        // Unknown names, and properties not held in a column, are passed over without a message.
        if (!def || def->storage != PropertyStorage::Column)
            continue;
        Value& now = current.values[size_t(def->column)];
        if (def == &c.lastModificationTime()) {
            // The time of the run's save goes back with its values when nothing changed
            // the item since; otherwise the undo is the item's latest change.
            if (now == readValue(s, 2, *def)) {
                stamp = readValue(s, 1, *def);
                stampRestored = true;
            }
            continue;
        }
        // A property is restored only while it still holds the run's value. Others stay as they
        // are and are reported, so an undo can be partial.
        if (now == readValue(s, 2, *def)) {
            now = readValue(s, 1, *def);
            restoredNames << def->name;
        } else {
            out.left << QStringLiteral("%1: its %2 was changed since the run").arg(name, def->name);
        }
    }
    // Only a save taken back whole takes its time back.
    stampRestored = stampRestored && out.left.isEmpty();
    if (restoredNames.isEmpty() && !stampRestored)
        return;
    // When only the time could go back, the time property is the name the message shows.
    if (restoredNames.isEmpty())
        restoredNames << c.lastModificationTime().name;
    out.reversed = true;
    out.what = QStringLiteral("restored\t%1\t%2").arg(name, restoredNames.join(QStringLiteral(", ")));
    if (dryRun)
        return;
    // With a new size, and the time of this change unless the run's goes back.
    current.values[size_t(c.lastModificationTime().column)] =
        stampRestored ? stamp : Value(nowStamp());
    // Size is never journaled for a save, so it is worked out again from the restored content.
    current.values[size_t(c.size().column)] = Value(StoreFile::contentSize(current, {}));
    file.writeItemRow(current, false, {});
}

// A "delete": the item written again whole, under its own entry ID, where it was.
void undoDelete(StoreFile& file, const Entry& e, bool dryRun, EntryOutcome& out) {
    const Catalog& c = Catalog::get();
    ItemRecord record;
    record.id = e.item;
    record.folder = e.folderBefore;
    // The record starts with every column empty and takes only the before-values that the delete
    // recorded.
    record.values.assign(c.columns().size(), Value());
    {
        auto s = file.db().cached(
            "SELECT property, before FROM journal_values WHERE entry=?1");
        s.bind(1, e.seq);
        while (s.step()) {
            const PropertyDef* def = c.find(s.text(0));
            if (def && def->storage == PropertyStorage::Column)
                record.values[size_t(def->column)] = readValue(s, 1, *def);
        }
        auto h = file.db().cached("SELECT item_type, extra FROM journal_entries WHERE seq=?1");
        h.bind(1, e.seq);
        if (h.step()) {
            record.itemType = int(h.integer(0));
            record.extra = h.isNull(1) ? QString() : h.text(1);
        }
    }
    const QString name = describe(file, e.item, subjectOf(record));
    // The item goes back under its old id, so nothing is written when an item with that id exists
    // again.
    if (itemExists(file, e.item)) {
        out.left << QStringLiteral("%1 is in the store again").arg(name);
        return;
    }
    if (!file.findFolder(e.folderBefore)) {
        out.left << QStringLiteral("%1 was deleted for good from a folder that is gone since the run")
                        .arg(name);
        return;
    }
    out.reversed = true;
    out.what = QStringLiteral("restored\t%1\tin %2").arg(name, folderName(file, e.folderBefore));
    if (dryRun)
        return;
    // Attachments are read only for a real undo, in the order they were recorded.
    std::vector<AttachmentRow> attachments;
    {
        auto a = file.db().cached("SELECT file_name, data FROM journal_attachments WHERE entry=?1 "
                                  "ORDER BY position");
        a.bind(1, e.seq);
        while (a.step())
            attachments.push_back({a.text(0), a.blob(1)});
    }
    file.writeItemRow(record, true, attachments);
    file.itemsChanged();
}

} // namespace

// Every column except size is compared, and nothing is written when no value and no extra text
// differ. For example, a save that changed the subject, and with it the size, records one row:
// Subject.
void recordSave(StoreFile& file, const ItemRecord& before, const ItemRecord& after) {
    const auto& columns = Catalog::get().columns();
    std::vector<size_t> changed;
    for (size_t i = 0; i < columns.size(); ++i)
        if (!isSize(*columns[i]) && !(before.values[i] == after.values[i]))
            changed.push_back(i);
    const bool extra = before.extra != after.extra;
    if (changed.empty() && !extra)
        return;
    const qint64 entry = addEntry(file, "save", after, after.folder, after.folder);
    ValueRows rows(file, entry);
    for (const size_t i : changed)
        rows.add(*columns[i], before.values[i], after.values[i]);
    if (extra)
        rows.addText(kExtraData, before.extra, after.extra);
    rows.flush();
}

void recordCreate(StoreFile& file, const ItemRecord& created) {
    addEntry(file, "create", created, 0, created.folder);
}

// Targets the latest create entry of this item in the current run, so it must follow recordCreate.
// With no such entry the subquery is NULL and no row changes. The ID is trimmed and upper-cased
// the same way parseEntryId does.
void setOrigin(StoreFile& file, qint64 item, const QString& originalEntryId) {
    file.db()
        .cached("UPDATE journal_entries SET origin=?1 WHERE seq=(SELECT max(seq) FROM "
                "journal_entries WHERE item=?2 AND kind='create' AND run=?3)")
        .bind(1, originalEntryId.trimmed().toUpper())
        .bind(2, item)
        .bind(3, file.journal()->id)
        .exec();
}

void recordMove(StoreFile& file, const ItemRecord& head, qint64 to) {
    addEntry(file, "move", head, head.folder, to);
}

// Every non-empty column, size included, is kept as a before-value with an empty after.
// Attachments are numbered from 1 in the order given.
void recordDelete(StoreFile& file, const ItemRecord& item,
                  const std::vector<AttachmentRow>& attachments) {
    const auto& columns = Catalog::get().columns();
    const qint64 entry = addEntry(file, "delete", item, item.folder, 0);
    const Value none;
    ValueRows rows(file, entry);
    for (size_t i = 0; i < columns.size(); ++i)
        if (!item.values[i].isEmpty())
            rows.add(*columns[i], item.values[i], none);
    rows.flush();
    int position = 0;
    for (const AttachmentRow& a : attachments)
        file.db()
            .cached("INSERT INTO journal_attachments(entry, position, file_name, data) "
                    "VALUES(?1, ?2, ?3, ?4)")
            .bind(1, entry)
            .bind(2, qint64(++position))
            .bind(3, a.fileName)
            .bindBlob(4, a.data)
            .exec();
}

void dropOlderRuns(StoreFile& file, qint64 now, int keepDays) {
    // Returns early, so no tables are created in a file that has no journal.
    if (!hasTables(file))
        return;
    file.change([&] { dropOlder(file.db(), now - qint64(keepDays) * 86400); });
}

std::vector<RunRow> runs(StoreFile& file) {
    std::vector<RunRow> rows;
    if (!hasTables(file))
        return rows;
    // Newest run first, and among equal start times the later-inserted run first. The last count
    // is of entries still pending.
    auto s = file.db().cached(
        "SELECT r.id, r.started, r.method,"
        // Every item the run changed; a copy that a move wrote into this store is the
        // original's, counted in the store it came from.
        " (SELECT count(DISTINCT item) FROM journal_entries e WHERE e.run=r.id AND"
        "  e.kind IN ('move', 'delete', 'save')),"
        " (SELECT count(*) FROM journal_entries e WHERE e.run=r.id AND e.undone=0)"
        " FROM journal_runs r ORDER BY r.started DESC, r.rowid DESC");
    while (s.step())
        rows.push_back({s.text(0), s.integer(1), s.text(2), int(s.integer(3)), int(s.integer(4))});
    return rows;
}

bool hasRun(StoreFile& file, const QString& runId) {
    if (!hasTables(file))
        return false;
    auto s = file.db().cached("SELECT 1 FROM journal_runs WHERE id=?1");
    s.bind(1, runId);
    return s.step();
}

std::vector<Entry> pendingEntries(StoreFile& file, const QString& runId) {
    std::vector<Entry> entries;
    if (!hasTables(file))
        return entries;
    // Newest first, so a run's later changes are undone before its earlier ones. A save made after
    // a move is taken back before the move checks the folder.
    auto s = file.db().cached(
        "SELECT seq, kind, item, folder_before, folder_after, stamp_after, origin "
        "FROM journal_entries WHERE run=?1 AND undone=0 ORDER BY seq DESC");
    s.bind(1, runId);
    while (s.step())
        entries.push_back({s.integer(0), s.text(1), s.integer(2), s.integer(3), s.integer(4),
                           s.real(5), s.isNull(6) ? QString() : s.text(6)});
    return entries;
}

bool itemExists(StoreFile& file, qint64 item) {
    ItemRecord head;
    return file.loadItemHead(item, head);
}

// Empty when the item is still where and as the run left it: the same folder, and the same
// modification time compared exactly.
QString changedSince(StoreFile& file, const Entry& e) {
    ItemRecord current;
    if (!file.loadItemHead(e.item, current))
        return QStringLiteral("%1 no longer exists").arg(describe(file, e.item));
    const QString name = describe(file, e.item, subjectOf(current));
    if (current.folder != e.folderAfter)
        return QStringLiteral("%1 was moved to %2 since the run")
            .arg(name, folderName(file, current.folder));
    if (stampOf(current) != e.stampAfter)
        return QStringLiteral("%1 was edited since the run").arg(name);
    return {};
}

void markLeft(StoreFile& file, const Entry& entry) {
    // Marks state 2 in a change of its own, apart from any undo.
    file.change([&] { mark(file, entry.seq, 2); }, StoreFile::ChangeOptions{.singleStatement = true});
}

EntryOutcome undoEntry(StoreFile& file, const Entry& e, bool dryRun) {
    EntryOutcome out;
    // One routine serves both modes: a dry run makes the same checks but writes nothing, not even
    // the mark.
    const auto work = [&] {
        if (e.kind == QLatin1String("move")) {
            ItemRecord current;
            if (!file.loadItemHead(e.item, current)) {
                out.left << QStringLiteral("%1 no longer exists").arg(describe(file, e.item));
            } else {
                const QString name = describe(file, e.item, subjectOf(current));
                // A move goes back only from the folder it went to, and only into a folder that
                // still exists.
                if (current.folder != e.folderAfter)
                    out.left << QStringLiteral("%1 was moved to %2 since the run")
                                    .arg(name, folderName(file, current.folder));
                else if (!file.findFolder(e.folderBefore))
                    out.left << QStringLiteral("%1 came from a folder that is gone since the run: "
                                               "it stays in %2")
                                    .arg(name, folderName(file, current.folder));
                else {
                    out.reversed = true;
                    out.what = QStringLiteral("moved back\t%1\tto %2")
                                   .arg(name, folderName(file, e.folderBefore));
                    if (!dryRun) {
                        file.db()
                            .cached("UPDATE items SET folder=?1 WHERE id=?2")
                            .bind(1, e.folderBefore)
                            .bind(2, e.item)
                            .exec();
                        file.itemsChanged();
                    }
                }
            }
        } else if (e.kind == QLatin1String("save")) {
            undoSave(file, e, dryRun, out);
        } else if (e.kind == QLatin1String("delete")) {
            undoDelete(file, e, dryRun, out);
        } else if (e.kind == QLatin1String("create")) {
            const QString changed = changedSince(file, e);
            if (!changed.isEmpty()) {
                out.left << changed;
            } else {
                ItemRecord current;
                // changedSince has just found the item, so the result is not checked again.
                file.loadItemHead(e.item, current);
                out.reversed = true;
                out.what = QStringLiteral("removed the copy\t%1\tfrom %2")
                               .arg(describe(file, e.item, subjectOf(current)),
                                    folderName(file, e.folderAfter));
                if (!dryRun) {
                    // Attachment rows go before the item row they belong to.
                    file.db().cached("DELETE FROM attachments WHERE item=?1").bind(1, e.item).exec();
                    file.db().cached("DELETE FROM items WHERE id=?1").bind(1, e.item).exec();
                    file.itemsChanged();
                }
            }
        } else {
            out.left << QStringLiteral("a change of a kind this version does not know (%1)")
                            .arg(e.kind);
        }
        // Every entry undone for real is marked, so an unknown kind or a refused entry is not
        // offered again: pendingEntries lists only state 0.
        if (!dryRun)
            mark(file, e.seq, out.reversed ? 1 : 2);
    };
    // A dry run calls the work directly; a real one runs it inside file.change, so its writes and
    // its mark go in one change.
    if (dryRun)
        work();
    else
        file.change(work);
    return out;
}

} // namespace corre::journal
