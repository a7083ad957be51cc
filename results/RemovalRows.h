#pragma once
// The results tree as the removal run walks it: the ticked item rows in tree order
// (groups in display order, each group's item rows in display order), the other rows
// of a row's group, and the deletion of handled rows. Implemented by the results
// tree; the removal run uses it so that it runs without a window.

#include "results/ResultRows.h"

#include <vector>

namespace twsp {

class RemovalRows {
public:
    virtual ~RemovalRows() = default;

    // Item rows whose check state is exactly ticked.
    virtual int tickedRowCount() const = 0;
    // The first ticked item row in tree order, or a null RowRef.
    virtual RowRef firstTickedItemRow() const = 0;
    // The first ticked item row after `row` in tree order, or a null RowRef.
    virtual RowRef nextTickedItemRow(RowRef row) const = 0;

    // Exactly ticked, or exactly unticked: a mixed state is neither.
    virtual bool isTicked(RowRef row) const = 0;
    virtual bool isUnticked(RowRef row) const = 0;
    virtual const TTreeData& rowRecord(RowRef row) const = 0;

    // The first item row of the group that `row` belongs to, and the row after a row
    // among its group's item rows (null at the end).
    virtual RowRef firstRowOfGroup(RowRef row) const = 0;
    virtual RowRef nextRowInGroup(RowRef row) const = 0;

    // The removal could not take the row's item: the row stays and tells why (its
    // tooltip) until it leaves the tree or a later run takes the item.
    virtual void noteNotRemoved(RowRef /*row*/, const QString& /*reason*/) {}

    // Removes item rows as one change (the view lays itself out once); their group rows
    // stay, even without children.
    virtual void deleteRows(const std::vector<RowRef>& rows) = 0;
};

} // namespace twsp
