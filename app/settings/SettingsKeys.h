#pragma once
// The keys the application keeps under the main window's section besides the stored
// component properties: the ticks of the field list, the results tree's column
// widths and the target folder of the move method.

#include <QList>
#include <QString>

namespace settings {

class TFormStorage;

// The field list has this many entries; key i belongs to the entry at position i.
inline constexpr int kFieldListEntries = 40;

// "CLB\" + list name + "\Item" + index.
QString fieldListKey(const QString& listName, int index);

// Each entry's stored tick, or its current tick when none is stored or it cannot be
// read. The result has as many entries as `current`.
QList<bool> readFieldTicks(const TFormStorage& storage, const QString& listName,
                           const QList<bool>& current);
void writeFieldTicks(TFormStorage& storage, const QString& listName, const QList<bool>& ticks);

// tree name + "\Column" + index + "Width".
QString columnWidthKey(const QString& treeName, int column);

// LoadColumnWidths/SaveColumnWidths work on the widths of the tree's columns in
// index order (not display order), so they need no widget: the window reads the
// widths from its header and sets the ones returned.
QList<int> LoadColumnWidths(const QList<int>& currentWidths, const QString& treeName,
                            const TFormStorage& storage);
void SaveColumnWidths(const QList<int>& widths, const QString& treeName, TFormStorage& storage);

// The folder that the move method moves duplicates into; both are empty until the
// user has picked one.
struct TMoveTarget {
    QString entryID;
    QString storeID;

    bool operator==(const TMoveTarget&) const = default;
};

TMoveTarget readMoveTarget(const TFormStorage& storage);
void writeMoveTarget(TFormStorage& storage, const TMoveTarget& target);

// How many days the stores keep the record of a removal run for its undo, under
// "RemovalHistoryDays" (30 when it is missing or not a number; never below 0).
int readRemovalHistoryDays(const TFormStorage& storage);
void writeRemovalHistoryDays(TFormStorage& storage, int days);

} // namespace settings
