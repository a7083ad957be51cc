/*
 * Keeps the field list's ticks in one bitset and presents them as a flat list model, one row per
 * entry, showing the caption and a check box. Every change passes through setTicks, whether it
 * comes from a view's setData or from the program's own calls. setTicks compares the old and new
 * ticks and signals only the rows whose check state flipped.
 */
#include "search/FieldListModel.h"

namespace twsp {

FieldListModel::FieldListModel(QObject* parent)
    : QAbstractListModel(parent), ticks_(defaultFieldTicks()) {}

int FieldListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so child indexes report none.
    return parent.isValid() ? 0 : ContactFieldCount;
}

QVariant FieldListModel::data(const QModelIndex& index, int role) const {
    // checkIndex turns away invalid indexes and indexes with a valid parent, so the row used below
    // is always within 0 to 39.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromLatin1(contactFields()[size_t(index.row())].caption);
    case Qt::CheckStateRole:
        return ticks_.test(size_t(index.row())) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool FieldListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Only Qt::Checked ticks the entry; any other value, Qt::PartiallyChecked included, unticks
    // it.
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags FieldListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

void FieldListModel::setTicks(const FieldTicks& ticks) {
    const FieldTicks before = ticks_;
    ticks_ = ticks;
    for (int p = 0; p < ContactFieldCount; ++p) {
        // For example, going from the defaults to "Uncheck All" signals rows 0, 1 and 2 only.
        if (before.test(size_t(p)) != ticks_.test(size_t(p)))
            emit dataChanged(index(p), index(p), {Qt::CheckStateRole});
    }
}

bool FieldListModel::isTicked(int position) const {
    // An out-of-range position reports unticked instead of reaching bitset::test, which would
    // throw.
    return position >= 0 && position < ContactFieldCount && ticks_.test(size_t(position));
}

void FieldListModel::setTicked(int position, bool ticked) {
    if (position < 0 || position >= ContactFieldCount)
        return;
    FieldTicks next = ticks_;
    next.set(size_t(position), ticked);
    setTicks(next);
}

void FieldListModel::checkDefaultFields() {
    // A default entry that was already ticked is signalled twice, once off and once on.
    uncheckAll();
    setTicks(defaultFieldTicks());
}

void FieldListModel::uncheckAll() {
    setTicks(FieldTicks());
}

} // namespace twsp
