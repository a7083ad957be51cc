/*
 * Builds a standalone read-only table with one row per field that describeItem returns for an
 * item, caption on the left and text on the right, titled with itemTitle.
 */
#include "corre/ui/ItemWindow.h"

#include "corre/ItemView.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corre {

ItemWindow::ItemWindow(outlook::Item& item, QWidget* parent)
    : QWidget(parent, Qt::Window), table_(new QTableWidget(this)) {
    // The window deletes itself when closed, so a caller can create it with new and keep no
    // pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(itemTitle(item));
    const std::vector<ItemField> fields = describeItem(item);
    table_->setColumnCount(2);
    // Rows are sized before the loop because setItem places cells only into rows that already
    // exist.
    table_->setRowCount(int(fields.size()));
    table_->setHorizontalHeaderLabels({tr("Field"), tr("Value")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(true);
    table_->setAccessibleName(tr("Item fields"));
    for (int row = 0; row < int(fields.size()); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(fields[size_t(row)].caption));
        table_->setItem(row, 1, new QTableWidgetItem(fields[size_t(row)].text));
    }
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->resizeRowsToContents();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(560, 480);
}

} // namespace corre
