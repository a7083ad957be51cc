/*
 * SortedListOriginals answers findOrAdd with a binary search over keys kept in collator order, and
 * keeps entryIds_ paired with keys_ by index. PlainResultRows owns its group rows, and each group
 * owns its item rows through unique_ptr; every item row points back to its group. initialiseRow
 * recomputes the ticks of a group's items up to the new row. beginUpdate and endUpdate nest
 * through a counter, and only the outermost endUpdate sorts.
 */
#pragma once
// The index and the results tree kept the plain way, for comparison: keys in a
// sorted list searched by halving with the original's entry ID inserted at the same
// position of a parallel list, groups found by walking the group rows, and the whole
// tree sorted again at the end of every batch (that is, for every added duplicate).

#include "results/Marking.h"
#include "results/ResultRows.h"
#include "search/DuplicateIndex.h"
#include "search/KeyCollator.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace twsp::bench {

class SortedListOriginals final : public OriginalsIndex {
public:
    explicit SortedListOriginals(const KeyCollator& collator) : collator_(collator) {}

    void clear() override {
        keys_.clear();
        entryIds_.clear();
    }
    std::optional<QString> findOrAdd(const QString& key, const QString& entryId) override {
        // On an empty list high starts at -1, so the loop is skipped and the key goes in at index
        // 0.
        qsizetype low = 0, high = keys_.size() - 1;
        while (low <= high) {
            const qsizetype middle = (low + high) / 2;
            const int c = collator_.compare(keys_.at(middle), key);
            if (c == 0)
                return entryIds_.at(middle);
            if (c < 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
        // When the loop ends, low is the index of the first key that compares greater than the new
        // key, so the insertion keeps keys_ sorted. Example: with keys A and C and the new key B,
        // middle 0 gives A<B and low becomes 1, then middle 1 gives C>B and high becomes 0, so B
        // goes in at 1. Inserting the entry ID at the same index keeps the two lists aligned.
        keys_.insert(low, key);
        entryIds_.insert(low, entryId);
        return std::nullopt;
    }
    qsizetype size() const override { return keys_.size(); }

private:
    const KeyCollator& collator_;
    QStringList keys_;
    QStringList entryIds_;
};

class PlainResultRows final : public ResultRows {
public:
    explicit PlainResultRows(MarkRule rule) : rule_(rule) {}

    void beginUpdate() override { ++depth_; }
    void endUpdate() override {
        // Sorting waits for the outermost endUpdate. rowCount_ counts group rows and item rows
        // together and only clear resets it, so once two rows exist every later batch sorts.
        if (--depth_ == 0 && rowCount_ >= 2)
            sortAll();
    }
    // A linear scan over all groups, so each lookup costs time in proportion to the number of
    // groups.
    RowRef findGroup(const QString& originalEntryId) const override {
        for (const auto& group : groups_) {
            if (group->record.EntryID == originalEntryId)
                return {group.get()};
        }
        return {};
    }
    RowRef addGroupRow() override {
        groups_.push_back(std::make_unique<Row>());
        groups_.back()->isGroup = true;
        ++rowCount_;
        return {groups_.back().get()};
    }
    RowRef addItemRow(RowRef group) override {
        // group must be a RowRef returned by addGroupRow, because its node is cast to Row without
        // a check.
        auto* g = static_cast<Row*>(group.node);
        g->items.push_back(std::make_unique<Row>());
        g->items.back()->parent = g;
        ++rowCount_;
        return {g->items.back().get()};
    }
    TTreeData& record(RowRef row) override { return static_cast<Row*>(row.node)->record; }
    void initialiseRow(RowRef ref) override {
        auto* row = static_cast<Row*>(ref.node);
        if (row->isGroup)
            return;
        Row* group = row->parent;
        // Collects the group's items in their current order up to and including the new row, for
        // markNewMember.
        std::vector<const TTreeData*> members;
        std::vector<bool> ticked;
        for (const auto& item : group->items) {
            members.push_back(&item->record);
            ticked.push_back(item->ticked);
            if (item.get() == row)
                break;
        }
        markNewMember(rule_, members, ticked);
        // Writes back only that prefix; items after the row keep their ticks.
        for (size_t i = 0; i < ticked.size(); ++i)
            group->items[i]->ticked = ticked[i];
    }
    void clear() override {
        groups_.clear();
        rowCount_ = 0;
    }
    // Only sorts, because these rows keep no expansion state.
    void expandAll() override { sortAll(); }
    int tickedRowCount() const override {
        int count = 0;
        for (const auto& group : groups_)
            for (const auto& item : group->items)
                count += item->ticked ? 1 : 0;
        return count;
    }
    int groupCount() const override { return int(groups_.size()); }

private:
    struct Row {
        TTreeData record;
        bool isGroup = false;
        bool ticked = false;
        Row* parent = nullptr;
        std::vector<std::unique_ptr<Row>> items;
    };

    // The rows' main text order: UTF-16 code units with only a-z mapped to A-Z.
    static bool subjectLess(const QString& a, const QString& b) {
        // Folds only ASCII a-z. Other letters compare by their UTF-16 code unit, so an accented
        // lowercase letter sorts after Z.
        const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = upper(a.at(i).unicode()), y = upper(b.at(i).unicode());
            if (x != y)
                return x < y;
        }
        // When one subject is a prefix of the other, the shorter one sorts first, so "Smith" comes
        // before "Smith, Tom".
        return a.size() < b.size();
    }

    void sortAll() {
        const auto less = [](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
            return subjectLess(a->record.Subject, b->record.Subject);
        };
        // stable_sort keeps rows with equal subjects in the order they were added. The groups are
        // sorted first, then the items within each group.
        std::stable_sort(groups_.begin(), groups_.end(), less);
        for (auto& group : groups_)
            std::stable_sort(group->items.begin(), group->items.end(), less);
    }

    MarkRule rule_;
    int depth_ = 0;
    int rowCount_ = 0;
    std::vector<std::unique_ptr<Row>> groups_;
};

} // namespace twsp::bench
