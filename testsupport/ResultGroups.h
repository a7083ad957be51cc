#pragma once
// Groups of duplicates put straight into a results tree, for tests of what happens
// after a search: each item row carries the item's entry ID, store ID, subject and
// folder, and the ticks are set as given ("_" unticked, "x" ticked), whatever the
// marking rule would have chosen.

#include "results/ResultsTree.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <vector>

namespace twsp {

inline std::vector<RowRef> addResultGroup(ResultsTree& tree,
                                          const std::vector<fakeoutlook::ItemData*>& items,
                                          const char* ticks) {
    std::vector<RowRef> rows;
    tree.beginUpdate();
    const RowRef group = tree.addGroupRow();
    TTreeData& head = tree.record(group);
    head.Subject = items.front()->properties.value(QStringLiteral("Subject")).toDisplayText();
    head.EntryID = items.front()->entryId;
    tree.initialiseRow(group);
    for (fakeoutlook::ItemData* item : items) {
        const RowRef row = tree.addItemRow(group);
        TTreeData& record = tree.record(row);
        record.Subject = item->properties.value(QStringLiteral("Subject")).toDisplayText();
        record.EntryID = item->entryId;
        record.StoreID = item->folder->store->entryId;
        record.Folder = item->folder->path();
        tree.initialiseRow(row);
        rows.push_back(row);
    }
    tree.endUpdate();
    for (size_t i = 0; i < rows.size(); ++i)
        tree.setTicked(rows[i], ticks[i] == 'x');
    tree.expandAll();
    return rows;
}

} // namespace twsp
