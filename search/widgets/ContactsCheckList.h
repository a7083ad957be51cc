#pragma once
// The field list as a check list in three columns: one check box per row of a
// checkable list model (the FieldListModel), filled column by column.

#include <QAbstractItemModel>
#include <QPointer>
#include <QWidget>
#include <vector>

class QCheckBox;
class QGridLayout;

namespace twsp {

class ContactsCheckList : public QWidget {
    Q_OBJECT
public:
    static constexpr int Columns = 3;

    explicit ContactsCheckList(QWidget* parent = nullptr);

    // Shows the model's rows (display text and check state); ticking a box sets the
    // row's check state in the model.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return model_; }

    // The check box of a row, for layout and tests.
    QCheckBox* checkBox(int row) const;

private:
    void rebuild();
    void refreshRows(int first, int last);

    QPointer<QAbstractItemModel> model_;
    QGridLayout* grid_ = nullptr;
    std::vector<QCheckBox*> boxes_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace twsp
