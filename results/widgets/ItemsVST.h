#pragma once
// The results tree control (ItemsVST): a tree view with a header over a ResultsTree,
// five columns, check boxes on item rows, full-row selection, sorting by a header
// click and the pop-up menu "Collapse All", "Expand All", "Uncheck All" (PopupMenu1).

#include "foldertree/TreeModel.h"
#include "results/ResultsTree.h"

#include <QIcon>
#include <QList>
#include <QLocale>
#include <QTreeView>

class QMenu;

namespace twsp {

class ItemsVST : public QTreeView {
    Q_OBJECT
public:
    // The results tree must outlive the view. Dates are shown in `locale`'s formats.
    explicit ItemsVST(ResultsTree& results, QWidget* parent = nullptr,
                      const QLocale& locale = QLocale());
    ~ItemsVST() override;

    // The item-type pictures, indexed by item-type code (OutlookImages).
    void setImages(const QList<QIcon>& images);

    ResultsTree& results() const { return results_; }
    foldertree::TreeModel& treeModel() const { return *model_; }
    QMenu* PopupMenu1() const { return popupMenu_; }
    // The focused row; null when there is none.
    RowRef focusedRow() const;

    // Lays out every shown row; also sets how long the model holds row changes back.
    void doItemsLayout() override;

signals:
    // The focused row changed (null: no row is focused).
    void focusChanged(twsp::RowRef row);
    // A row was double-clicked; a row with children also toggles its expansion.
    void rowDoubleClicked(twsp::RowRef row);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Deleting the focused row leaves no row focused (the preview is blanked), rather
    // than moving the focus to a neighbour.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    // The style's expand buttons, and dotted tree lines joining the rows of every level,
    // the top level included.
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    void ItemsVSTHeaderClick(int column);
    void CollapseAll1Click();
    void ExpandAll1Click();
    void UncheckAll2Click();
    // Makes the view's expanded rows those that the tree has expanded.
    void syncExpansion();

    ResultsTree& results_;
    std::unique_ptr<foldertree::TreeModel> model_;
    // The row last announced as focused: rows that leave the tree together (a layout
    // change) take the focus with them without a change of the current index.
    RowRef announcedFocus_;
    QMenu* popupMenu_ = nullptr;
};

} // namespace twsp
