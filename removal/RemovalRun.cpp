#include "removal/RemovalRun.h"

#include "outlook/Outlook.h"

#include <algorithm>

namespace twsp {

namespace {

// A list of contacts holds members, not a person's fields: nothing is merged into or
// out of one, so its duplicates and the contacts grouped with it stay as they are.
void refuseDistributionLists(const outlook::Item& kept, const outlook::Item& duplicate) {
    for (const outlook::Item* item : {&kept, &duplicate})
        if (item->messageClass() == QLatin1String("IPM.DistList"))
            throw outlook::Error(QStringLiteral("a distribution list is never merged"));
}

QString failureText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// What the row that stays tells of its failure: the step's, and each kept item's that
// did not take the merged values.
QString notRemovedReason(const RemovalStep& step) {
    QString reason = step.failure;
    for (const RemovalStep::Merge& merge : step.merges)
        if (!merge.saveFailure.isEmpty())
            reason += QStringLiteral("\n%1 (%2): %3")
                          .arg(merge.kept.Subject, merge.kept.Folder, merge.saveFailure);
    return reason;
}

// Handled rows leave the tree every tenth of a second, so that the window shows the
// progress in its rows too; less often, up to every two seconds, while letting the
// window breathe (where the view lays out its rows again after rows left) takes more
// than a quarter of the run, so that a large tree's layouts stay a small share of it.
constexpr qint64 minDeleteIntervalNs = 100'000'000;
constexpr qint64 maxDeleteIntervalNs = 2'000'000'000;

// The changes of a run become lasting in batches, each one flush to disk: as many items
// as take about 50 ms, at most a few hundred.
constexpr qint64 batchNs = 50'000'000;
constexpr size_t batchItems = 256;

} // namespace

QString RemovalRun::progressText(int removed, int total) {
    return QStringLiteral("%1 duplicates out of %2 were removed successfully")
        .arg(removed)
        .arg(total);
}

QString RemovalRun::methodName(RemovalMethod method) {
    switch (method) {
    case RemovalMethod::Delete:
        return QStringLiteral("delete");
    case RemovalMethod::MoveToFolder:
        return QStringLiteral("move");
    case RemovalMethod::AddSubjectPrefix:
        return QStringLiteral("prefix");
    case RemovalMethod::MergeAndDelete:
        return QStringLiteral("merge");
    }
    return {};
}

void RemovalRun::run() {
    RunView& view = p_.view;
    const RunFrame frame(view);
    // Every change of the run is recorded in the journal of the store it changes, so
    // that the run can be undone.
    runId_.clear();
    struct JournalFrame {
        outlook::Session* session = nullptr;
        ~JournalFrame() {
            try {
                if (session)
                    session->endRemovalRun();
            } catch (const std::exception&) {
            }
        }
    } journal;
    if (!p_.dryRun) {
        try {
            runId_ = p_.session.beginRemovalRun(methodName(p_.settings.method()),
                                                p_.settings.journalDays());
            journal.session = &p_.session;
        } catch (const std::exception&) {
            // A library that cannot record runs still removes.
        }
    }
    handled_.clear();
    handledSet_.clear();
    pending_.clear();
    folderPaths_.clear();
    deleteIntervalNs_ = minDeleteIntervalNs;
    breathingNs_ = 0;
    sinceDeleted_.start();
    try {
        view.showPage(TMainPage::SearchResults);
        p_.cancel = false;
        removed_ = 0;
        total_ = p_.rows.tickedRowCount();
        view.setProgressPosition(0);
        view.setProgressMaximum(total_);
        if (!p_.dryRun)
            batch_ = p_.session.beginBatch();
        batchSince_.start();

        RowRef current = p_.rows.firstTickedItemRow();
        while (current && !p_.cancel) {
            if (pending_.size() >= batchItems || batchSince_.nsecsElapsed() >= batchNs)
                commitBatch();
            breathe();
            // The user may untick rows while the window breathes: a row that is no
            // longer ticked is not removed.
            if (!p_.rows.isTicked(current)) {
                current = nextRowToHandle(current);
                continue;
            }
            RemovalStep step;
            step.row = p_.rows.rowRecord(current);
            bool handled = false;
            try {
                step.method = p_.settings.method();
                handled = removeItem(current, step);
            } catch (const std::exception& e) {
                // The item is skipped: its row stays ticked and is not counted.
                step.failure = failureText(e);
            }
            const RowRef next = nextRowToHandle(current);
            // Passed over by the walk and by merges (they stay ticked) until they go.
            if (handled)
                handledSet_.insert(current.node);
            pending_.push_back({current, std::move(step), handled});
            if (!batch_)
                commitBatch();
            current = next;
        }
    } catch (const std::exception&) {
        // Ends the run; the frame still puts the window back.
    }
    try {
        commitBatch();
    } catch (const std::exception&) {
    }
    batch_.reset();
    try {
        deleteHandledRows();
    } catch (const std::exception&) {
    }
}

void RemovalRun::commitBatch() {
    batchSince_.start();
    if (pending_.empty())
        return;
    std::vector<Pending> done;
    done.swap(pending_);
    QString lost;
    if (batch_) {
        try {
            batch_->commit();
        } catch (const std::exception& e) {
            // The batch's changes are rolled back whole: its items are where they were.
            lost = failureText(e);
        }
    }
    bool counted = false;
    for (Pending& item : done) {
        if (item.handled && lost.isEmpty()) {
            handled_.push_back(item.row);
            item.step.removed = true;
            ++removed_;
            counted = true;
            p_.view.stepProgress();
        } else if (item.handled) {
            handledSet_.erase(item.row.node);
            item.step.failure = lost;
        }
        if (!item.step.removed)
            p_.rows.noteNotRemoved(item.row, notRemovedReason(item.step));
        if (p_.stepDone)
            p_.stepDone(item.step);
    }
    if (counted)
        p_.view.setStatusText(progressText(removed_, total_));
}

void RemovalRun::breathe() {
    const qint64 period = sinceDeleted_.nsecsElapsed();
    if (!handled_.empty() && period >= deleteIntervalNs_) {
        // Only rows whose changes are lasting leave the tree.
        commitBatch();
        if (breathingNs_ * 4 > period)
            deleteIntervalNs_ = std::min(maxDeleteIntervalNs, deleteIntervalNs_ * 2);
        else if (breathingNs_ * 10 < period)
            deleteIntervalNs_ = std::max(minDeleteIntervalNs, deleteIntervalNs_ / 2);
        breathingNs_ = 0;
        deleteHandledRows();
        sinceDeleted_.start();
    }
    if (!p_.breathe)
        return;
    QElapsedTimer breathing;
    breathing.start();
    p_.breathe();
    breathingNs_ += breathing.nsecsElapsed();
}

void RemovalRun::deleteHandledRows() {
    if (handled_.empty())
        return;
    std::vector<RowRef> rows;
    rows.swap(handled_);
    for (RowRef row : rows)
        handledSet_.erase(row.node);
    p_.rows.deleteRows(rows);
}

RowRef RemovalRun::nextRowToHandle(RowRef row) const {
    RowRef next = p_.rows.nextTickedItemRow(row);
    while (next && isHandled(next))
        next = p_.rows.nextTickedItemRow(next);
    return next;
}

void RemovalRun::requireWhereFound(const TTreeData& record, outlook::Item& item) {
    const std::unique_ptr<outlook::Folder> folder = item.parent();
    const QString folderId = folder->entryId();
    auto known = folderPaths_.constFind(folderId);
    if (known == folderPaths_.cend()) {
        // A folder whose index lost items is damaged: nothing in it is removed.
        const auto damaged = damagedFolders_.constFind(folderId);
        if (damaged != damagedFolders_.cend())
            throw outlook::Error(*damaged);
        try {
            folder->checkItemsWhole();
        } catch (const std::exception& e) {
            damagedFolders_.insert(folderId, QString::fromUtf8(e.what()));
            throw;
        }
        known = folderPaths_.insert(folderId, folder->folderPath());
    }
    if (*known != record.Folder)
        throw outlook::Error(QStringLiteral("the item is no longer in %1 but in %2: it was "
                                            "moved or deleted since the search")
                                 .arg(record.Folder, *known));
}

bool RemovalRun::removeItem(RowRef row, RemovalStep& step) {
    const TTreeData& record = p_.rows.rowRecord(row);
    const std::unique_ptr<outlook::Item> item =
        p_.session.openItem(record.EntryID, record.StoreID);
    // Another run may have moved it meanwhile (to "Deleted Items", where a delete would
    // be for good): only an item still where the search found it is removed.
    requireWhereFound(record, *item);
    switch (step.method) {
    case RemovalMethod::Delete:
        if (!p_.dryRun)
            item->remove(outlook::RemoveToDeletedItems);
        return true;
    case RemovalMethod::MoveToFolder: {
        const MoveFolder target = p_.settings.moveFolder();
        if (target.entryId.isEmpty() && target.storeId.isEmpty())
            throw outlook::Error(QStringLiteral("no folder to move it to has been chosen "
                                                "(\"Browse\" on \"Removal Settings\")"));
        const std::unique_ptr<outlook::Folder> folder =
            p_.session.openFolder(target.entryId, target.storeId);
        step.movedTo = folder->folderPath();
        if (!p_.dryRun)
            item->move(*folder);
        return true;
    }
    case RemovalMethod::AddSubjectPrefix:
        step.newSubject = p_.settings.subjectPrefix() + item->subject();
        if (!p_.dryRun) {
            item->setSubject(step.newSubject);
            item->save();
        }
        return true;
    case RemovalMethod::MergeAndDelete: {
        // Deleting it without a complete merge would lose the values that the kept
        // items still lack.
        switch (mergeIntoKeptRows(row, *item, step)) {
        case MergeWalk::Done:
            break;
        case MergeWalk::Cancelled:
            step.failure = QStringLiteral("the run was cancelled before the merge was complete");
            return false;
        case MergeWalk::NotSaved:
            step.failure = QStringLiteral("the merged values could not be saved into every "
                                          "kept item, so the duplicate was not deleted");
            return false;
        }
        if (!p_.dryRun)
            item->remove(outlook::RemoveToDeletedItems);
        return true;
    }
    }
    return false;
}

RemovalRun::MergeWalk RemovalRun::mergeIntoKeptRows(RowRef duplicate, const outlook::Item& item,
                                                    RemovalStep& step) {
    MergeWalk result = MergeWalk::Done;
    for (RowRef sibling = p_.rows.firstRowOfGroup(duplicate); sibling;
         sibling = p_.rows.nextRowInGroup(sibling)) {
        if (p_.cancel)
            return MergeWalk::Cancelled;
        // The duplicate itself, every other ticked row and every row already handled
        // (ticked or not by now) are passed over.
        if (sibling == duplicate || isHandled(sibling) || !p_.rows.isUnticked(sibling))
            continue;
        RemovalStep::Merge merge;
        merge.kept = p_.rows.rowRecord(sibling);
        try {
            const std::unique_ptr<outlook::Item> kept =
                p_.session.openItem(merge.kept.EntryID, merge.kept.StoreID);
            requireWhereFound(merge.kept, *kept);
            refuseDistributionLists(*kept, item);
            merge.outcome = MergeItems(*kept, item,
                                       p_.settings.mergeAllValues() ? MergeMode::AllValues
                                                                    : MergeMode::Standard);
            if (!p_.dryRun)
                kept->save();
        } catch (const std::exception& e) {
            // This kept item goes without; the walk goes on with the next one, and the
            // duplicate stays for a later run.
            merge.saveFailure = failureText(e);
            result = MergeWalk::NotSaved;
        }
        step.merges.push_back(std::move(merge));
    }
    return result;
}

} // namespace twsp
