#pragma once
// Result rows that keep groups and item rows in the order they were added, with no
// sorting, and record the calls the search makes on them. An initialised item row
// other than the first of its group is ticked, as any marking rule leaves exactly
// one row of a group unticked.

#include "results/ResultRows.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace searchtest {

struct Row {
    twsp::TTreeData record;
    bool isGroup = false;
    bool initialised = false;
    bool ticked = false;
    std::vector<std::unique_ptr<Row>> items;
};

class RecordingRows final : public twsp::ResultRows {
public:
    void beginUpdate() override {
        ++depth;
        ++batches;
    }
    void endUpdate() override { --depth; }
    twsp::RowRef findGroup(const QString& originalEntryId) const override {
        for (const auto& group : groups) {
            if (group->record.EntryID == originalEntryId)
                return {group.get()};
        }
        return {};
    }
    twsp::RowRef addGroupRow() override {
        groups.push_back(std::make_unique<Row>());
        groups.back()->isGroup = true;
        return {groups.back().get()};
    }
    twsp::RowRef addItemRow(twsp::RowRef group) override {
        auto* g = static_cast<Row*>(group.node);
        g->items.push_back(std::make_unique<Row>());
        return {g->items.back().get()};
    }
    twsp::TTreeData& record(twsp::RowRef row) override {
        return static_cast<Row*>(row.node)->record;
    }
    void initialiseRow(twsp::RowRef ref) override {
        auto* row = static_cast<Row*>(ref.node);
        row->initialised = true;
        if (row->isGroup)
            return;
        for (const auto& group : groups) {
            if (!group->items.empty() && group->items.front().get() != row) {
                for (const auto& item : group->items) {
                    if (item.get() == row)
                        row->ticked = true;
                }
            }
        }
    }
    void clear() override {
        groups.clear();
        ++clears;
    }
    void expandAll() override { ++expands; }
    int tickedRowCount() const override {
        int count = 0;
        for (const auto& group : groups) {
            for (const auto& item : group->items)
                count += item->ticked ? 1 : 0;
        }
        return count;
    }
    int groupCount() const override { return int(groups.size()); }

    // Each group as "subject: entry ID, entry ID, ..." for compact comparisons.
    std::vector<QString> summary() const {
        std::vector<QString> lines;
        for (const auto& group : groups) {
            QStringList ids;
            for (const auto& item : group->items)
                ids << item->record.EntryID;
            lines.push_back(group->record.Subject + QStringLiteral(": ") + ids.join(u", "));
        }
        return lines;
    }

    std::vector<std::unique_ptr<Row>> groups;
    int depth = 0;
    int batches = 0;
    int clears = 0;
    int expands = 0;
};

} // namespace searchtest
