#pragma once
// The library's own window for one item: its non-empty fields, read-only.

#include "outlook/Outlook.h"

#include <QWidget>

class QTableWidget;

namespace corre {

class ItemWindow : public QWidget {
    Q_OBJECT
public:
    explicit ItemWindow(outlook::Item& item, QWidget* parent = nullptr);
    QTableWidget* fieldTable() const { return table_; }

private:
    QTableWidget* table_;
};

} // namespace corre
