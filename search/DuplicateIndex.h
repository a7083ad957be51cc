#pragma once
// The duplicate index: for the folders searched since it was last cleared, the first
// item met with each comparison key (the original). A later item with an equal key
// is a duplicate and joins the original's group in the results tree; the group row
// and the original's row are made when the first duplicate turns up.

#include "outlook/Outlook.h"
#include "results/Marking.h"
#include "results/ResultRows.h"
#include "search/KeptApartGroups.h"
#include "search/KeyCollator.h"
#include "search/SortKeyTable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace outlook {
class Folder;
class Session;
class TableRows;
class Value;
} // namespace outlook

namespace twsp {

// The keys seen and the entry ID of each key's original, always cleared together.
class OriginalsIndex {
public:
    virtual ~OriginalsIndex() = default;
    virtual void clear() = 0;
    // The original's entry ID when a key equal to `key` is known; otherwise records
    // `entryId` as the original of `key` and gives nothing.
    virtual std::optional<QString> findOrAdd(const QString& key, const QString& entryId) = 0;
    virtual qsizetype size() const = 0;
    // Room for this many keys in all, so that a folder's keys go in without regrowing.
    virtual void reserve(qsizetype) {}
    // The pairs of items (of the store being searched) never to be put into one group,
    // even through a third item; they outlast clear(). Without pairs a key has one group.
    virtual void setKeptApart(const std::vector<outlook::ItemPair>&) {}
};

// Keys are equal when the collator finds them equal (the user locale, letter case
// ignored); equal texts have equal sort keys, so the sort key is the hash key.
class HashedOriginalsIndex final : public OriginalsIndex {
public:
    explicit HashedOriginalsIndex(const KeyCollator& collator) : collator_(collator) {}

    void clear() override {
        originals_.clear();
        keptApart_.clearGroups();
    }
    std::optional<QString> findOrAdd(const QString& key, const QString& entryId) override;
    qsizetype size() const override { return originals_.size(); }
    void reserve(qsizetype keys) override { originals_.reserve(keys); }
    void setKeptApart(const std::vector<outlook::ItemPair>& pairs) override {
        keptApart_.setPairs(pairs);
    }

private:
    const KeyCollator& collator_;
    // Each key with the original of its first group.
    SortKeyTable originals_;
    KeptApartGroups keptApart_;
    QByteArray sortKey_; // reused from call to call
};

// The current row of a fast-mode contents table, with its columns by name.
class TableRow {
public:
    explicit TableRow(const outlook::TableRows& rows);

    // The column's position, or -1 when the table has no such column.
    int column(const QString& name) const;
    // Throws outlook::Error when the table has no such column.
    outlook::Value value(const QString& name) const;
    outlook::Value value(int column) const;

private:
    const outlook::TableRows& rows_;
    QHash<QString, int> columns_;
};

// Where AddToDuplicateIndex puts what it finds, and how.
struct DuplicateIndexTarget {
    outlook::Session& session;
    ResultRows& results;
    // The marking rule at the time of the call; only the rules that rank by empty
    // fields take the empty-field count.
    MarkRule markingRule = MarkRule::OldestByLastModification;
    // Fast mode: the table row the item comes from. Detailed mode: none, and the item
    // is opened for its data.
    const TableRow* fastRow = nullptr;
};

// Records the item as its key's original, or adds it to the original's group. Throws
// when a messaging call or a column read fails; the results tree's batch is ended
// first and what was added before the failure stays.
void AddToDuplicateIndex(OriginalsIndex& index, const QString& key, const QString& entryId,
                         outlook::Folder& folder, const DuplicateIndexTarget& target);

// Fast-mode conversions of table cells: a date-time that cannot be read is zero; a
// size that cannot be read throws.
double tableDateTime(const outlook::Value& value);
qint32 tableInteger(const outlook::Value& value);

} // namespace twsp
