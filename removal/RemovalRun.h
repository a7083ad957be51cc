#pragma once
// The removal run: walks the ticked item rows of the results tree in tree order and
// removes each row's item by the chosen method: deleting it (into its store's
// "Deleted Items"), moving it to the chosen folder, putting a prefix before its
// subject, or merging it into the unticked items of its group and then deleting it.
// Each handled row leaves the tree and the status text counts the removed items. It
// runs without a window: the window (or the store tool, or a test) passes in the rows,
// what the run reads and shows, a callback that lets the window handle its pending
// messages once per item, and the cancel flag.
//
// An item that cannot be handled is skipped: its row stays, keeps its tick and is not
// counted. So is an item that is no longer in the folder where the search found it
// (another run, or the user, moved or deleted it since), and a duplicate whose merged
// values did not reach every kept item. The changes are made in batches of the session
// (outlook::Session::beginBatch), each one transaction with one flush to disk: a merge
// saves the kept items before the duplicate is deleted, in the same batch, and a run
// broken off at any moment loses at most the batch in flight, whole, so nothing is lost;
// a run started again finds what is left. Rows are counted, reported and leave the tree
// once their batch is committed.

#include "shell/RunView.h"
#include "removal/MergeItems.h"
#include "results/RemovalRows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "outlook/Outlook.h"

namespace twsp {

// The "Remove Duplicates by" choice.
enum class RemovalMethod { Delete, MoveToFolder, AddSubjectPrefix, MergeAndDelete };

// The folder that the move method moves items into; both IDs are empty until one has
// been chosen.
struct MoveFolder {
    QString entryId;
    QString storeId;
};

// The settings the run reads, each afresh for every item, so that a change made while
// the run lets the window breathe counts from the next item on.
class RemovalSettingsSource {
public:
    virtual ~RemovalSettingsSource() = default;
    virtual RemovalMethod method() const = 0;
    virtual MoveFolder moveFolder() const = 0;
    virtual QString subjectPrefix() const = 0;
    // How many days the stores keep the record of a run for its undo.
    virtual int journalDays() const { return 30; }
    // "Merge all values": the merge takes every value of the duplicate (MergeMode).
    virtual bool mergeAllValues() const { return false; }
};

// Fixed settings, for runs that nobody changes meanwhile (the store tool, tests).
struct FixedRemovalSettings final : RemovalSettingsSource {
    RemovalMethod removal = RemovalMethod::Delete;
    MoveFolder folder;
    QString prefix = QStringLiteral("***DUPLICATE***");
    bool mergeAll = false;

    RemovalMethod method() const override { return removal; }
    bool mergeAllValues() const override { return mergeAll; }
    MoveFolder moveFolder() const override { return folder; }
    QString subjectPrefix() const override { return prefix; }
};

// What happened to one ticked row, for those who report it (the store tool).
struct RemovalStep {
    // The row's record as it was when the row was handled.
    TTreeData row;
    RemovalMethod method = RemovalMethod::Delete;
    // Counted as removed; otherwise `failure` says why not.
    bool removed = false;
    QString failure;
    // Moving: the folder's path. Prefixing: the new subject.
    QString movedTo;
    QString newSubject;
    // Merging: each kept item the duplicate was merged into.
    struct Merge {
        TTreeData kept;
        MergeOutcome outcome;
        // Saving the kept item failed (nothing of this merge reached the store).
        QString saveFailure;
    };
    std::vector<Merge> merges;
};

// Everything the run works on; none of it is owned by the run.
struct RemovalRunParts {
    outlook::Session& session;
    RemovalRows& rows;
    const RemovalSettingsSource& settings;
    RunView& view;
    // Lets the window process its pending messages; called once before every item.
    std::function<void()> breathe;
    // Set by the Cancel button; reset when a run starts.
    bool& cancel;
    // Told of every ticked row the run took up, in order; may be empty.
    std::function<void(const RemovalStep&)> stepDone = {};
    // A rehearsal: items are opened, merged in memory and reported, rows leave the
    // tree and are counted, but nothing is deleted, moved or saved.
    bool dryRun = false;
    // Every folder of the rows was found whole just before the run (the store tool's
    // search checks the folders it searched): the run does not read them whole again.
    bool foldersCheckedWhole = false;
};

class RemovalRun {
public:
    explicit RemovalRun(RemovalRunParts parts) : p_(std::move(parts)) {}

    // The whole run; the view is idle again however it ends.
    void run();

    // The items removed by the run, and the ticked rows it started with.
    int removedCount() const { return removed_; }
    int tickedAtStart() const { return total_; }

    // "N duplicates out of M were removed successfully"
    static QString progressText(int removed, int total);
    // The method's name in the stores' journal and the store tool: "delete", "move",
    // "prefix" or "merge".
    static QString methodName(RemovalMethod method);
    // The ID under which the stores record the run; empty for a rehearsal.
    const QString& runId() const { return runId_; }

private:
    // Handles the row's item; false when the row must stay (a failure, or a merge cut
    // short by Cancel or not saved).
    bool removeItem(RowRef row, RemovalStep& step);
    enum class MergeWalk { Done, Cancelled, NotSaved };
    // Merges the item into every unticked row of its group; says whether Cancel cut the
    // walk short or some kept item did not take the values.
    MergeWalk mergeIntoKeptRows(RowRef duplicate, const outlook::Item& item, RemovalStep& step);
    // Throws unless the item is still in the folder the row names.
    void requireWhereFound(const TTreeData& record, outlook::Item& item);
    // The next ticked row after `row` in tree order that the run has not handled yet.
    RowRef nextRowToHandle(RowRef row) const;
    bool isHandled(RowRef row) const { return handledSet_.contains(row.node); }
    // Lets the window breathe, first taking the handled rows out of the tree when
    // they have waited long enough.
    void breathe();
    void deleteHandledRows();
    // Commits the batch in flight, then counts and reports its rows; when the commit
    // fails, its rows stay, with the failure.
    void commitBatch();

    RemovalRunParts p_;
    // Rows whose items are removed, waiting to leave the tree together: a view lays
    // out all its rows after every change of rows, so rows leave in batches, at most
    // every few tenths of a second, rather than one by one.
    std::vector<RowRef> handled_;
    // The same rows, for the walks: a handled row is never taken up again, wherever a
    // sort moves it and whatever its tick, and no merge goes into its item.
    std::unordered_set<void*> handledSet_;
    // Rows taken up since the batch was last committed, in order, with what happened.
    struct Pending {
        RowRef row;
        RemovalStep step;
        bool handled = false;
    };
    std::vector<Pending> pending_;
    std::unique_ptr<outlook::Session::Batch> batch_;
    QElapsedTimer batchSince_;
    // Folder paths by folder entry ID, read once per run, after the folder is checked
    // whole; the failure of each folder that is not.
    QHash<QString, QString> folderPaths_;
    QHash<QString, QString> damagedFolders_;
    QElapsedTimer sinceDeleted_;
    qint64 deleteIntervalNs_ = 0;
    // Time spent letting the window breathe since the rows last left the tree: the
    // view's layout after rows leave is paid there.
    qint64 breathingNs_ = 0;
    int removed_ = 0;
    int total_ = 0;
    QString runId_;
};

} // namespace twsp
