#pragma once
// The field list as a model: one row per entry with its caption and a check box.
// The window's check list shows it; the search reads its ticks when it builds keys,
// so a change made during a search counts from the next item (or folder).

#include "search/FieldList.h"

#include <QAbstractListModel>

namespace twsp {

class FieldListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FieldListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const FieldTicks& ticks() const { return ticks_; }
    void setTicks(const FieldTicks& ticks);
    bool isTicked(int position) const;
    void setTicked(int position, bool ticked);

    // "Check Default Fields *": untick everything, then tick entries 1 to 3.
    void checkDefaultFields();
    // "Uncheck All".
    void uncheckAll();

private:
    FieldTicks ticks_;
};

} // namespace twsp
