#pragma once
// The results tree control (ItemsVST): a tree view with a header over a ResultsTree,
// six columns (the sixth, "Matched On", only after a "Similar" search), check boxes on item rows, full-row selection, sorting by a header
// click and the pop-up menu "Collapse All", "Expand All", "Uncheck All" and "Not
// Duplicates" (PopupMenu1), opened by a right click, the menu key or Shift+F10.

#include "foldertree/TreeModel.h"
#include "results/ResultsTree.h"

#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QLocale>
#include <QTreeView>
#include <vector>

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
    QAction* NotDuplicates1() const { return notDuplicates_; }
    // "Not Duplicates" can be chosen (not while a search or removal runs).
    void setNotDuplicatesAllowed(bool allowed) { notDuplicatesAllowed_ = allowed; }
    // The row the pop-up menu was last opened on; null when there was none or it left.
    RowRef menuRow() const;
    // The focused row; null when there is none.
    RowRef focusedRow() const;

    // The "Matched On" column, shown after a "Similar" search and hidden after the
    // others. Hidden, it keeps its width for when it is shown again.
    void setMatchedOnShown(bool shown);
    bool matchedOnShown() const;
    // A column's width, also that of the hidden "Matched On" column (what the settings
    // remember); setting it on the hidden column takes effect when it is shown.
    int keptColumnWidth(int column) const;
    void setKeptColumnWidth(int column, int width);

    // Lays out every shown row; also sets how long the model holds row changes back.
    void doItemsLayout() override;

signals:
    // The focused row changed (null: no row is focused).
    void focusChanged(twsp::RowRef row);
    // A row was double-clicked; a row with children also toggles its expansion.
    void rowDoubleClicked(twsp::RowRef row);
    // "Not Duplicates" was chosen on this row (a group row or an item row).
    void notDuplicatesRequested(twsp::RowRef row);

protected:
    // The menu key and Shift+F10 open the pop-up menu on the focused row (as does a
    // context-menu request that the platform makes of a key), a right click on the row
    // under the mouse.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Deleting the focused row leaves no row focused (the preview is blanked), rather
    // than moving the focus to a neighbour.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    // The style's expand buttons, and dotted tree lines joining the rows of every level,
    // the top level included.
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    // A change in a collapsed group repaints nothing: the tree view would look for the
    // row among all the rows it shows (twice) to find that it shows none of them.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void ItemsVSTHeaderClick(int column);
    void CollapseAll1Click();
    void ExpandAll1Click();
    void UncheckAll2Click();
    // Opens the pop-up menu at `at` (viewport coordinates) for `row`.
    void openPopupMenu(const QModelIndex& row, const QPoint& at);
    void openPopupMenuOnFocusedRow();
    bool isKeyboardMenuRequest(QEvent* event) const;
    // Makes the view's expanded rows those that the tree has expanded.
    void syncExpansion();
    // A step of the search's expansion of every group: keeps an index of each group it
    // expanded, so that the one layout at the end finds them made.
    void prepareExpansion(int firstGroup, int endGroup);

    ResultsTree& results_;
    std::unique_ptr<foldertree::TreeModel> model_;
    // The row last announced as focused: rows that leave the tree together (a layout
    // change) take the focus with them without a change of the current index.
    RowRef announcedFocus_;
    QMenu* popupMenu_ = nullptr;
    QAction* notDuplicates_ = nullptr;
    bool notDuplicatesAllowed_ = true;
    QPersistentModelIndex menuRow_;
    // The groups that the tree expanded and the view will: made while the tree expands
    // them in steps, dropped after the layout that shows them expanded.
    std::vector<QPersistentModelIndex> preparedExpansions_;
    // A pop-up menu command is changing every group.
    bool menuExpansion_ = false;
    // Layouts wait for the next event pass.
    bool layoutDeferred_ = false;
    // The width of "Matched On" while it is hidden.
    int hiddenMatchedOnWidth_ = resultsColumns[size_t(MatchedOnColumn)].initialWidth;
};

} // namespace twsp
