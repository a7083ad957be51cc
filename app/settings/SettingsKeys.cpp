/*
 * Builds the key names for the field-list ticks, the column widths, the move target and the
 * removal-history period, and reads or writes each through the window's TFormStorage. The list
 * readers work against the caller's current values, which supply both how many keys are read and
 * each key's default.
 */
#include "app/settings/SettingsKeys.h"

#include <algorithm>

#include "app/settings/FormStorage.h"

namespace settings {

namespace {
const QString kMoveFolderEntryID = QStringLiteral("MoveFolderEntryID");
const QString kMoveFolderStoreID = QStringLiteral("MoveFolderStoreID");
} // namespace

// E.g. list "Fields" and index 3 give "CLB\Fields\Item3".
QString fieldListKey(const QString& listName, int index) {
    return QStringLiteral("CLB\\") + listName + QStringLiteral("\\Item") + QString::number(index);
}

QList<bool> readFieldTicks(const TFormStorage& storage, const QString& listName,
                           const QList<bool>& current) {
    QList<bool> ticks;
    ticks.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        ticks.append(storage.readBoolean(fieldListKey(listName, int(i)), current[i]));
    return ticks;
}

void writeFieldTicks(TFormStorage& storage, const QString& listName, const QList<bool>& ticks) {
    // One key per tick, by position; keys beyond ticks.size() left by an earlier, longer list are
    // not removed.
    for (qsizetype i = 0; i < ticks.size(); ++i)
        storage.writeBoolean(fieldListKey(listName, int(i)), ticks[i]);
}

QString columnWidthKey(const QString& treeName, int column) {
    return treeName + QStringLiteral("\\Column") + QString::number(column) +
           QStringLiteral("Width");
}

// A missing or non-numeric key gives the current width through readInteger's default; a stored -5
// is replaced by the current width too, while a stored 0 is kept.
QList<int> LoadColumnWidths(const QList<int>& currentWidths, const QString& treeName,
                            const TFormStorage& storage) {
    QList<int> widths;
    widths.reserve(currentWidths.size());
    for (qsizetype i = 0; i < currentWidths.size(); ++i) {
        // The current width doubles as the default here, so a key that was never written leaves
        // the column unchanged.
        const int stored = storage.readInteger(columnWidthKey(treeName, int(i)), currentWidths[i]);
        // A negative width is no width a column can have.
        widths.append(stored < 0 ? currentWidths[i] : stored);
    }
    return widths;
}

void SaveColumnWidths(const QList<int>& widths, const QString& treeName, TFormStorage& storage) {
    for (qsizetype i = 0; i < widths.size(); ++i)
        storage.writeInteger(columnWidthKey(treeName, int(i)), widths[i]);
}

TMoveTarget readMoveTarget(const TFormStorage& storage) {
    // Both strings default to empty, so a store with neither key reads as no target picked.
    return {storage.readString(kMoveFolderEntryID, {}), storage.readString(kMoveFolderStoreID, {})};
}

void writeMoveTarget(TFormStorage& storage, const TMoveTarget& target) {
    storage.writeString(kMoveFolderEntryID, target.entryID);
    storage.writeString(kMoveFolderStoreID, target.storeID);
}

int readRemovalHistoryDays(const TFormStorage& storage) {
    // Clamped after reading, so a stored -3 reads as 0; a missing or non-numeric value reads as
    // 30.
    return std::max(0, storage.readInteger(QStringLiteral("RemovalHistoryDays"), 30));
}

// Clamped on write as well, so -3 is written as 0.
void writeRemovalHistoryDays(TFormStorage& storage, int days) {
    storage.writeInteger(QStringLiteral("RemovalHistoryDays"), std::max(0, days));
}

} // namespace settings
