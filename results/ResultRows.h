#pragma once
// The results tree as the duplicate index fills it: group rows at the top level,
// one item row per member below each, every row carrying a TTreeData record.
// Implemented by the results tree; the duplicate index and the search run use it
// through this interface so that they can be driven without a window.

#include "foldertree/TreeData.h"

#include <QString>

#include <functional>

namespace twsp {

using foldertree::TTreeData;

// An opaque reference to a row of the results tree; valid until the row is deleted.
struct RowRef {
    void* node = nullptr;
    explicit operator bool() const { return node != nullptr; }
    friend bool operator==(RowRef, RowRef) = default;
};

class ResultRows {
public:
    virtual ~ResultRows() = default;

    // Batches of changes nest; the end of the outermost batch re-sorts the rows.
    virtual void beginUpdate() = 0;
    virtual void endUpdate() = 0;

    // The first group row whose record's EntryID equals `originalEntryId` exactly
    // (letter case respected), or a null RowRef.
    virtual RowRef findGroup(const QString& originalEntryId) const = 0;

    // A new group row at the end of the top level, or a new item row as the last
    // child of `group`, with an empty record. Fill the record, then initialise the
    // row: initialising an item row applies the marking rule within its group.
    virtual RowRef addGroupRow() = 0;
    virtual RowRef addItemRow(RowRef group) = 0;
    virtual TTreeData& record(RowRef row) = 0;
    virtual void initialiseRow(RowRef row) = 0;

    virtual void clear() = 0;
    virtual void expandAll() = 0;
    // The same two, for a window that must stay responsive: `betweenSteps` runs between
    // steps of the work (it may let the window handle its events).
    virtual void clearInSteps(const std::function<void()>& /*betweenSteps*/) { clear(); }
    virtual void expandAllInSteps(const std::function<void()>& /*betweenSteps*/) {
        expandAll();
    }
    // Item rows whose check state is exactly ticked; group rows at the top level.
    virtual int tickedRowCount() const = 0;
    virtual int groupCount() const = 0;
};

} // namespace twsp
