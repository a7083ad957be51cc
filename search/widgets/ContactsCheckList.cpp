/*
 * Mirrors a list model as a grid of check boxes. setModel subscribes to the model's change
 * signals, rebuild recreates one box per row, laid out column by column, and refreshRows copies
 * each row's display text and check state into its box. Ticking a box writes the check state back
 * through setData, while refreshRows blocks the box's signals so that copying the model's state
 * does not echo back as another write.
 */
#include "search/widgets/ContactsCheckList.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QGridLayout>
#include <algorithm>

namespace twsp {

ContactsCheckList::ContactsCheckList(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(4, 4, 4, 4);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(2);
    setAccessibleName(tr("Contacts"));
}

void ContactsCheckList::setModel(QAbstractItemModel* model) {
    // The old model's connections go first, so a replaced model no longer rebuilds this widget.
    for (const auto& connection : connections_)
        disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        connections_.push_back(connect(model_, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex& first, const QModelIndex& last) {
                                           refreshRows(first.row(), last.row());
                                       }));
        connections_.push_back(
            connect(model_, &QAbstractItemModel::modelReset, this, [this] { rebuild(); }));
        connections_.push_back(
            connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { rebuild(); }));
        connections_.push_back(
            connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { rebuild(); }));
        connections_.push_back(
            connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { rebuild(); }));
    }
    // Runs even for a null model, which deletes every box and leaves the list empty.
    rebuild();
}

QCheckBox* ContactsCheckList::checkBox(int row) const {
    return row >= 0 && row < int(boxes_.size()) ? boxes_[size_t(row)] : nullptr;
}

void ContactsCheckList::rebuild() {
    for (QCheckBox* box : boxes_)
        delete box;
    boxes_.clear();
    if (!model_)
        return;
    const int rows = model_->rowCount();
    // Ceiling division: 7 rows in 3 columns give 3 per column, so rows 0-2 fill column 0, rows 3-5
    // column 1, and row 6 sits alone in column 2.
    const int perColumn = (rows + Columns - 1) / Columns;
    for (int row = 0; row < rows; ++row) {
        auto* box = new QCheckBox(this);
        grid_->addWidget(box, row % perColumn, row / perColumn);
        // The row is captured by value, which holds because every insertion or removal rebuilds
        // all boxes.
        connect(box, &QCheckBox::toggled, this, [this, row](bool checked) {
            if (model_)
                model_->setData(model_->index(row, 0), checked ? Qt::Checked : Qt::Unchecked,
                                Qt::CheckStateRole);
        });
        boxes_.push_back(box);
    }
    for (int column = 0; column < Columns; ++column)
        grid_->setColumnStretch(column, 1);
    // The stretch goes to the row just below the longest column, so the extra height gathers
    // beneath the boxes.
    grid_->setRowStretch(perColumn, 1);
    refreshRows(0, rows - 1);
}

void ContactsCheckList::refreshRows(int first, int last) {
    if (!model_)
        return;
    // Both ends are clamped to the boxes that exist, so a range past the end, or rebuild's (0, -1)
    // for an empty model, changes nothing.
    for (int row = std::max(first, 0); row <= last && row < int(boxes_.size()); ++row) {
        QCheckBox* box = boxes_[size_t(row)];
        const QModelIndex index = model_->index(row, 0);
        const QSignalBlocker quiet(box);
        box->setText(index.data(Qt::DisplayRole).toString());
        box->setChecked(index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
    }
}

} // namespace twsp
