#pragma once
// The removal journal of a store: what each removal run changed in the store's items,
// with what it takes to change it back. Written in the same change as the change it
// records (StoreFile calls the record functions from inside its changes), so the file
// never holds a change without its record or a record without its change.
//
// Tables, made by the first record of a store file (older files get them then; older
// versions of the library pass them over), versioned by the meta key "journal_version":
// - journal_runs(id, started, method): one row per run that changed the store; a run
//   that changed several stores has a row in each, under the same ID.
// - journal_entries: one row per change of an item, in the order made: its kind
//   ("move": folder_before -> folder_after; "save": values in journal_values; "delete":
//   deleted for good, the whole item in journal_values and journal_attachments;
//   "create": a new item, the copy that a move from another store wrote, `origin`
//   naming the original by its entry ID), the item's LastModificationTime after the
//   change, and `undone` (0 pending, 1 taken back, 2 left because of a later change).
// - journal_values(entry, property, before, after): a property's value before and
//   after the change; "(extra data)" stands for the item's extra data.
// - journal_attachments(entry, position, file_name, data): a deleted item's attachments.

#include "corre/StoreFile.h"

#include <QStringList>
#include <vector>

namespace corre::journal {

// Record functions: only from inside a change of the store, with a run set.
void recordSave(StoreFile& file, const ItemRecord& before, const ItemRecord& after);
void recordCreate(StoreFile& file, const ItemRecord& created);
void setOrigin(StoreFile& file, qint64 item, const QString& originalEntryId);
// `head`: the item as loadItemHead read it before the move, in its folder then.
void recordMove(StoreFile& file, const ItemRecord& head, qint64 to);
void recordDelete(StoreFile& file, const ItemRecord& item,
                  const std::vector<AttachmentRow>& attachments);

// Drops the records of runs started more than `keepDays` days before `now` (seconds
// since 1970); one change.
void dropOlderRuns(StoreFile& file, qint64 now, int keepDays);

struct RunRow {
    QString id;
    qint64 started = 0;
    QString method;
    int items = 0;
    int pending = 0;
};
// The runs the store records, the latest first.
std::vector<RunRow> runs(StoreFile& file);

struct Entry {
    qint64 seq = 0;
    QString kind;
    qint64 item = 0;
    qint64 folderBefore = 0;
    qint64 folderAfter = 0;
    double stampAfter = 0;
    QString origin;
};
// Whether the store records the run at all.
bool hasRun(StoreFile& file, const QString& runId);
// The run's changes not yet handled by an undo, the latest first.
std::vector<Entry> pendingEntries(StoreFile& file, const QString& runId);

struct EntryOutcome {
    bool reversed = false;
    QString what;    // the change taken back, for a report
    QStringList left; // the later changes that were kept, each with what they touch
};
// Takes the change back unless a later change is in the way, and marks the entry, in
// one change; a rehearsal only checks. A "save" takes back every property that still
// holds what the run wrote and leaves the others.
EntryOutcome undoEntry(StoreFile& file, const Entry& entry, bool dryRun);
// Why the item that a "create" entry made cannot simply go (it was moved, edited or
// deleted since); empty when it is as the run left it.
QString changedSince(StoreFile& file, const Entry& entry);
// Marks the entry as left because of a later change.
void markLeft(StoreFile& file, const Entry& entry);
// Whether the store holds the item now.
bool itemExists(StoreFile& file, qint64 item);

} // namespace corre::journal
