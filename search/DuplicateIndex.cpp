/*
 * Adds items to duplicate groups and converts fast-mode table cells. AddToDuplicateIndex asks an
 * OriginalsIndex whether the key has an original. If it has, the function makes the group row and
 * the original's row on the first duplicate, then adds the duplicate's row. The data for these
 * rows comes either from a TableRow (fast mode) or from opening the item. UpdateBatch keeps the
 * results tree's beginUpdate and endUpdate paired even when one of these calls throws.
 */
#include "search/DuplicateIndex.h"

#include "outlook/Outlook.h"
#include "search/EmptyFieldCount.h"

#include <QDateTime>
#include <limits>

namespace twsp {
namespace {

// Keeps the results tree's batch balanced on every path out of a call.
class UpdateBatch {
public:
    explicit UpdateBatch(ResultRows& rows) : rows_(rows) { rows_.beginUpdate(); }
    ~UpdateBatch() { rows_.endUpdate(); }
    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;

private:
    ResultRows& rows_;
};

// Built once, on the first call. tableDateTime counts days from this moment.
const QDateTime& dateTimeEpoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch;
}

// The two date-time columns are the only reads whose failure the item survives.
double tableDateTimeColumn(const TableRow& row, const QString& name) {
    try {
        // A missing column or an unreadable value that throws a std::exception becomes 0.0 rather
        // than ending the item.
        return tableDateTime(row.value(name));
    } catch (const std::exception&) {
        return 0.0;
    }
}

} // namespace

std::optional<QString> HashedOriginalsIndex::findOrAdd(const QString& key, const QString& entryId) {
    // The sort key is written into a buffer kept by the index, so no new array is made per item.
    collator_.sortKey(key, sortKey_);
    std::optional<QString> original = originals_.findOrInsert(sortKey_, entryId);
    // Without kept-apart pairs, the table's answer stands. Otherwise place may send the item to
    // another group or start a new one.
    if (keptApart_.empty())
        return original;
    return keptApart_.place(original, entryId);
}

TableRow::TableRow(const outlook::TableRows& rows) : rows_(rows) {
    const QStringList names = rows.columnNames();
    // A name that appears twice keeps its last position, since insert replaces the earlier entry.
    for (int i = 0; i < names.size(); ++i)
        columns_.insert(names.at(i), i);
}

int TableRow::column(const QString& name) const {
    return columns_.value(name, -1);
}

outlook::Value TableRow::value(const QString& name) const {
    const int at = column(name);
    if (at < 0)
        throw outlook::Error(QStringLiteral("the table has no column %1").arg(name));
    return rows_.value(at);
}

outlook::Value TableRow::value(int column) const {
    return rows_.value(column);
}

double tableDateTime(const outlook::Value& value) {
    try {
        switch (value.kind()) {
        case outlook::Value::Kind::DateTime:
            return value.dateTime().days;
        case outlook::Value::Kind::Text: {
            const QDateTime when = QDateTime::fromString(value.text(), Qt::ISODateWithMs);
            if (!when.isValid())
                return 0.0;
            // The difference is turned from milliseconds into days: a time 36 hours after the
            // epoch gives 1.5.
            return double(dateTimeEpoch().msecsTo(when)) / 86400000.0;
        }
        default:
            return 0.0;
        }
    } catch (const std::exception&) {
        return 0.0;
    }
}

qint32 tableInteger(const outlook::Value& value) {
    qint64 number = 0;
    switch (value.kind()) {
    case outlook::Value::Kind::Empty:
        return 0;
    case outlook::Value::Kind::Integer:
        number = value.integer();
        break;
    case outlook::Value::Kind::Text: {
        bool ok = false;
        // Blanks around the number are allowed, so " 42 " gives 42, while "4x" throws.
        number = value.text().trimmed().toLongLong(&ok);
        if (!ok)
            throw outlook::Error(QStringLiteral("\"%1\" is not an integer").arg(value.text()));
        break;
    }
    default:
        throw outlook::Error(QStringLiteral("the value is not an integer"));
    }
    // Read as 64 bits first so that a value such as 3000000000 is caught here and not wrapped by
    // the cast.
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw outlook::Error(QStringLiteral("%1 is out of range").arg(number));
    return qint32(number);
}

void AddToDuplicateIndex(OriginalsIndex& index, const QString& key, const QString& entryId,
                         outlook::Folder& folder, const DuplicateIndexTarget& target) {
    const std::optional<QString> originalId = index.findOrAdd(key, entryId);
    // Only the second item with a key makes rows.
    if (!originalId)
        return; // the item is the original of a new key; nothing to show yet

    ResultRows& results = target.results;
    RowRef group = results.findGroup(*originalId);
    // Begun after the lookup and ended by the destructor on every return or throw.
    UpdateBatch batch(results);
    const bool countEmpty = countsEmptyFields(target.markingRule);

    // The first duplicate of this original: the group row and the original's row are made now.
    if (!group) {
        // Opened before any row is added, so a failure here adds nothing and the next
        // duplicate tries again.
        const std::unique_ptr<outlook::Item> original =
            target.session.openItem(*originalId, folder.storeId());
        group = results.addGroupRow();
        {
            TTreeData& record = results.record(group);
            record.DefaultItemType = quint8(folder.defaultItemType());
            record.Subject = original->subject();
            record.EntryID = original->entryId();
        }
        // Called only after the record's fields are set.
        results.initialiseRow(group);

        const RowRef originalRow = results.addItemRow(group);
        TTreeData& record = results.record(originalRow);
        record.DefaultItemType = quint8(folder.defaultItemType());
        record.Subject = original->subject();
        // The library computes a folder's path anew on every call; the searched folder
        // has it at hand.
        const std::unique_ptr<outlook::Folder> parent = original->parent();
        record.Folder =
            parent->entryId() == folder.entryId() ? folder.folderPath() : parent->folderPath();
        record.EntryID = original->entryId();
        record.StoreID = folder.storeId();
        record.CreationTime = original->creationTime().days;
        record.LastModificationTime = original->lastModificationTime().days;
        record.Size = original->size();
        if (countEmpty)
            record.EmptyFields = CountEmptyFields(*original);
        results.initialiseRow(originalRow);
    }

    const RowRef row = results.addItemRow(group);
    TTreeData& record = results.record(row);
    record.DefaultItemType = quint8(folder.defaultItemType());
    record.Folder = folder.folderPath();
    record.StoreID = folder.storeId();
    // Fast mode reads the row's columns. A missing Subject or Size column, or a size that is not a
    // 32-bit integer, throws after the row was added.
    if (const TableRow* table = target.fastRow) {
        record.Subject = table->value(QStringLiteral("Subject")).toDisplayText();
        record.CreationTime = tableDateTimeColumn(*table, QStringLiteral("CreationTime"));
        record.LastModificationTime =
            tableDateTimeColumn(*table, QStringLiteral("LastModificationTime"));
        record.Size = tableInteger(table->value(QStringLiteral("Size")));
        record.EntryID = entryId;
        // The empty-field count needs the item itself, so fast mode opens it only when the marking
        // rule uses the count.
        if (countEmpty) {
            const std::unique_ptr<outlook::Item> item =
                target.session.openItem(entryId, record.StoreID);
            record.EmptyFields = CountEmptyFields(*item);
        }
    } else {
        const std::unique_ptr<outlook::Item> item =
            target.session.openItem(entryId, record.StoreID);
        record.Subject = item->subject();
        record.CreationTime = item->creationTime().days;
        record.LastModificationTime = item->lastModificationTime().days;
        record.Size = item->size();
        record.EntryID = entryId;
        if (countEmpty)
            record.EmptyFields = CountEmptyFields(*item);
    }
    results.initialiseRow(row);
}

} // namespace twsp
