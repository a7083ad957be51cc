/*
 * Gives a QTreeView a screen-reader interface that presents the tree as a table: its children are
 * one header cell per model column, then one cell per column of every shown row, with expanded
 * rows flattened in the order the view draws them. TreeAccessible builds that flat list of rows on
 * demand and forgets it whenever the model or the view's expansion changes. Cell and header
 * interfaces are made only when asked for, registered with QAccessible and cached by id; the cell
 * cache is keyed by internal pointer and column, and cells whose persistent index has gone invalid
 * are dropped. useTreeViewAccessibility marks a view with a property and installs, once, the
 * factory that builds TreeAccessible for marked views. Tick and text changes from the model become
 * accessibility events, and cell actions go to the model's setData or to the view's expand,
 * collapse and focus.
 */
#include "foldertree/TreeViewAccessible.h"

#include "foldertree/TreeModel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QWindow>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace foldertree {

namespace {

// Gives null for a null widget, or when its top-level window has no window handle yet.
QWindow* windowOf(const QWidget* widget) {
    if (!widget)
        return nullptr;
    const QWidget* top = widget->window();
    return top ? top->windowHandle() : nullptr;
}

// A part of the view without children of its own: a header cell or a cell of a row.
class ViewPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The view is held by a QPointer, so once the view is destroyed view_ reads as null and each
    // method returns an empty result instead of reaching a dead widget.
    explicit ViewPartAccessible(QTreeView* view) : view_(view) {}

    // These parts are not QObjects; Qt knows them only by the id they are registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(view_); }
    // For a marked view this is the TreeAccessible built by the factory; CellAccessible's rowIndex
    // and columnHeaderCells rely on that through dynamic_cast.
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

protected:
    QPointer<QTreeView> view_;
};

// One header cell; the header's cells come first among the tree's children even while
// the header is hidden, as with Qt's own interface.
class HeaderCellAccessible final : public ViewPartAccessible {
public:
    HeaderCellAccessible(QTreeView* view, int column) : ViewPartAccessible(view), column_(column) {}

    // A header cell made for a column stays registered when the model later has fewer columns; it
    // then reports itself invalid.
    bool isValid() const override {
        return view_ && view_->model() && column_ < view_->model()->columnCount();
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return view_->model()->headerData(column_, Qt::Horizontal).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // The section's position in the header viewport is mapped to global coordinates. Example: a
    // section at viewport x 120, 80 wide, in a header 24 high, gives an 80×24 rect at the global
    // point of (120, 0).
    QRect rect() const override {
        if (!isValid() || !view_->header()->isVisible())
            return {};
        const QHeaderView* header = view_->header();
        const QPoint topLeft =
            header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(column_), 0));
        return QRect(topLeft, QSize(header->sectionSize(column_), header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    // Hidden or invalid header cells report invisible, which also removes their press action.
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid() || !view_->header()->isVisible() ||
            view_->header()->isSectionHidden(column_))
            st.invisible = true;
        return st;
    }
    int column() const { return column_; }
    const QTreeView* view() const { return view_; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    // "Press": what a click on the header does (the results tree sorts by the column).
    QStringList actionNames() const override {
        // The press action is offered only while the section is shown and clickable.
        if (!isValid() || state().invisible || !view_->header()->sectionsClickable())
            return {};
        return {pressAction()};
    }
    void doAction(const QString& action) override {
        // Only slots connected to sectionClicked respond, just as they would to a real click.
        if (actionNames().contains(action))
            emit view_->header()->sectionClicked(column_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int column_;
};

// One cell of a shown row; as a table's cell, its row is its place among the shown rows.
class CellAccessible final : public ViewPartAccessible, public QAccessibleTableCellInterface {
public:
    // The persistent index follows the row when rows move and turns invalid when the row is
    // removed.
    CellAccessible(QTreeView* view, const QModelIndex& index) : ViewPartAccessible(view), index_(index) {}

    const QPersistentModelIndex& index() const { return index_; }
    const QTreeView* view() const { return view_; }

    bool isValid() const override {
        // Comparing models makes a cell from a previous model invalid after the view switches
        // models.
        return view_ && index_.isValid() && index_.model() == view_->model();
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // An explicit accessible text wins; when it is empty, the display text is used.
            const QString text = index_.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? index_.data(Qt::DisplayRole).toString() : text;
        }
        case QAccessible::Description:
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect is null for rows that are not laid out, for example those under a collapsed
        // parent. Such cells get an empty rect; the others are moved from viewport to global
        // coordinates.
        const QRect r = view_->visualRect(index_);
        if (r.isNull())
            return {};
        return r.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        // A row scrolled out of the viewport is still a child, but it is marked invisible.
        if (!view_->viewport()->rect().intersects(view_->visualRect(index_)))
            st.invisible = true;
        const QItemSelectionModel* selection = view_->selectionModel();
        if (selection && selection->isSelected(index_))
            st.selected = true;
        // Focused needs both: the cell is the current index and the view has keyboard focus.
        if (selection && selection->currentIndex() == QModelIndex(index_) && view_->hasFocus())
            st.focused = true;
        const Qt::ItemFlags flags = index_.flags();
        if (flags & Qt::ItemIsSelectable) {
            st.selectable = true;
            // Selectable cells are also focusable, and that is what offers the set-focus action.
            st.focusable = true;
        }
        const QVariant check = index_.data(Qt::CheckStateRole);
        if ((flags & Qt::ItemIsUserCheckable) && check.isValid()) {
            st.checkable = true;
            switch (Qt::CheckState(check.toInt())) {
            case Qt::Checked:
                st.checked = true;
                break;
            case Qt::PartiallyChecked:
                st.checkStateMixed = true;
                break;
            case Qt::Unchecked:
                break;
            }
        }
        // Expansion belongs to the row, so every cell reads it from column 0. That way all cells
        // of a row report the same expandable, expanded or collapsed state.
        const QModelIndex row = firstCellOfRow();
        if (view_->model()->hasChildren(row)) {
            st.expandable = true;
            if (view_->isExpanded(row))
                st.expanded = true;
            else
                st.collapsed = true;
        }
        // A disabled view disables every cell, whatever the item's flags say.
        if (!(flags & Qt::ItemIsEnabled) || !view_->isEnabled())
            st.disabled = true;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // The table cell: its column's header cell (there even while the header is
    // hidden, as the header's cells are among the tree's children), no row header.
    bool isSelected() const override {
        const QItemSelectionModel* selection = isValid() ? view_->selectionModel() : nullptr;
        return selection && selection->isSelected(index_);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isValid() ? index_.column() : -1; }
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Actions follow the current state, so a reader never sees one that would be refused. A
    // disabled view offers none.
    QStringList actionNames() const override {
        QStringList names;
        if (!isValid() || !view_->isEnabled())
            return names;
        const QAccessible::State st = state();
        if (st.checkable)
            names << toggleAction();
        if (st.expandable)
            names << (st.expanded ? CollapseAction : ExpandAction);
        if (st.focusable)
            names << setFocusAction();
        return names;
    }

    void doAction(const QString& action) override {
        // The check is repeated here because a request can arrive after the row stopped offering
        // that action, for example after it was collapsed.
        if (!actionNames().contains(action))
            return;
        if (action == toggleAction()) {
            // What a click on the check box does: the model's setData, which is the
            // user's tick (it cascades and raises the checked event).
            const bool ticked =
                Qt::CheckState(index_.data(Qt::CheckStateRole).toInt()) == Qt::Checked;
            view_->model()->setData(index_, ticked ? Qt::Unchecked : Qt::Checked,
                                    Qt::CheckStateRole);
        } else if (action == ExpandAction) {
            // Column 0's index is used, the same one that state() reads the expansion from.
            view_->expand(firstCellOfRow());
        } else if (action == CollapseAction) {
            view_->collapse(firstCellOfRow());
        } else if (action == setFocusAction()) {
            // Both steps are needed: the focused state requires view focus as well as the current
            // index.
            view_->setFocus(Qt::OtherFocusReason);
            view_->setCurrentIndex(index_);
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        // These are the keys QTreeView handles for these actions; set-focus has none.
        if (action == toggleAction())
            return {QStringLiteral("Space")};
        if (action == ExpandAction)
            return {QStringLiteral("Right")};
        if (action == CollapseAction)
            return {QStringLiteral("Left")};
        return {};
    }

private:
    QModelIndex firstCellOfRow() const { return QModelIndex(index_).siblingAtColumn(0); }
    QPersistentModelIndex index_;
};

// The tree view itself: its children are the header's cells, then the cells of the
// shown rows. As a table (as Qt's own interface for trees has it), its rows are the
// shown rows in the order they are shown and its columns the model's.
class TreeAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // Every connection uses watcher_ as its context, so the lambdas capturing this stop being
    // called once this interface is destroyed.
    explicit TreeAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Tree) {
        connect(view->model());
        QObject::connect(view, &QTreeView::expanded, &watcher_,
                         [this](const QModelIndex& index) { expansionChanged(index); });
        QObject::connect(view, &QTreeView::collapsed, &watcher_,
                         [this](const QModelIndex& index) { expansionChanged(index); });
    }

    ~TreeAccessible() override {
        // Deletes every registered cell and header interface this object made.
        for (const auto& [key, id] : cells_)
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : headerCells_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel* model = currentModel();
        if (!model)
            return 0;
        // Columns times (the header row plus the shown rows). Example: 3 columns and 5 shown rows
        // give 18 children.
        return model->columnCount() * (1 + int(rows().size()));
    }

    QAccessibleInterface* child(int index) const override {
        const QAbstractItemModel* model = currentModel();
        if (!model || index < 0)
            return nullptr;
        const int columns = model->columnCount();
        if (columns <= 0)
            return nullptr;
        if (index < columns)
            return headerCell(index);
        // After the header cells, children run row by row. Example with 3 columns: index 10 gives
        // row (10−3)/3 = 2 and column (10−3)%3 = 1.
        const size_t row = size_t((index - columns) / columns);
        if (row >= rows().size())
            return nullptr;
        return cellFor(rows()[row].siblingAtColumn((index - columns) % columns));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAbstractItemModel* model = currentModel();
        if (!model || !child)
            return -1;
        const int columns = model->columnCount();
        // A header cell's child index is its column, because the header cells come first.
        if (const auto* header = dynamic_cast<const HeaderCellAccessible*>(child))
            return header->view() == view() ? header->column() : -1;
        const auto* cell = dynamic_cast<const CellAccessible*>(child);
        if (!cell || cell->view() != view() || !cell->isValid())
            return -1;
        // Called only to rebuild rows_ and rowOf_ when they are stale.
        rows();
        // The lookup uses the index's internal pointer, so each shown row needs a pointer of its
        // own. The column does not enter into it.
        const auto found = rowOf_.find(cell->index().internalPointer());
        if (found == rowOf_.end())
            return -1;
        // The inverse of child(). Example with 3 columns: row 2, column 1 gives 3×3+1 = 10.
        return columns * (1 + found->second) + cell->index().column();
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    int rowCount() const override { return currentModel() ? int(rows().size()) : 0; }
    int columnCount() const override {
        const QAbstractItemModel* model = currentModel();
        return model ? model->columnCount() : 0;
    }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cellFor(rows()[size_t(row)].siblingAtColumn(column));
    }
    QString columnDescription(int column) const override {
        if (column < 0 || column >= columnCount())
            return {};
        // A column's description is its horizontal header text.
        return model_->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int) const override { return {}; }

    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        // Walks every shown row and every column, making cell interfaces for the selected ones as
        // it goes.
        QList<QAccessibleInterface*> cells;
        const QItemSelectionModel* selection = view()->selectionModel();
        if (!selection || !currentModel())
            return cells;
        for (const QModelIndex& row : rows())
            for (int column = 0; column < model_->columnCount(); ++column) {
                const QModelIndex index = row.siblingAtColumn(column);
                if (selection->isSelected(index))
                    cells << cellFor(index);
            }
        return cells;
    }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedRows() const override {
        // Row numbers here are places among the shown rows, not model rows.
        QList<int> selected;
        const int count = rowCount();
        for (int row = 0; row < count; ++row)
            if (isRowSelected(row))
                selected << row;
        return selected;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    QList<int> selectedColumns() const override {
        QList<int> selected;
        for (int column = 0; column < columnCount(); ++column)
            if (isColumnSelected(column))
                selected << column;
        return selected;
    }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = view()->selectionModel();
        if (!selection || row < 0 || row >= rowCount())
            return false;
        const QModelIndex index = rows()[size_t(row)];
        // The shown row is translated back to its model row and parent.
        // QItemSelectionModel::isRowSelected counts the row only when all its columns are
        // selected.
        return selection->isRowSelected(index.row(), index.parent());
    }
    // A column counts as selected when every shown row is.
    bool isColumnSelected(int column) const override {
        const QItemSelectionModel* selection = view()->selectionModel();
        // An empty tree has no selected column.
        if (!selection || column < 0 || column >= columnCount() || rows().empty())
            return false;
        for (const QModelIndex& row : rows())
            if (!selection->isSelected(row.siblingAtColumn(column)))
                return false;
        return true;
    }
    // Selects as the view lets a user: nothing where it selects nothing, one row where
    // it selects one.
    bool selectRow(int row) override {
        QItemSelectionModel* selection = view()->selectionModel();
        if (!selection || row < 0 || row >= rowCount())
            return false;
        const QModelIndex index = rows()[size_t(row)];
        // NoSelection refuses. SingleSelection refuses when only single items can be selected in a
        // multi-column tree; otherwise it clears first. ContiguousSelection keeps the selection
        // only when the new row touches a selected neighbour. Example: rows 3–4 selected,
        // selectRow(5) adds to them, while selectRow(7) clears first. Other modes add the row.
        switch (view()->selectionMode()) {
        case QAbstractItemView::NoSelection:
            return false;
        case QAbstractItemView::SingleSelection:
            if (view()->selectionBehavior() != QAbstractItemView::SelectRows && columnCount() > 1)
                return false;
            view()->clearSelection();
            break;
        case QAbstractItemView::ContiguousSelection:
            // For the last row, row + 1 is out of range, and isRowSelected answers false.
            if ((row == 0 || !isRowSelected(row - 1)) && !isRowSelected(row + 1))
                view()->clearSelection();
            break;
        default:
            break;
        }
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectRow(int row) override {
        QItemSelectionModel* selection = view()->selectionModel();
        if (!selection || row < 0 || row >= rowCount() ||
            view()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        selection->select(rows()[size_t(row)],
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    // The trees select whole rows, never a column.
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Qt's table change events only mark the shown rows stale; they are rebuilt when next read.
    void modelChange(QAccessibleTableModelChangeEvent*) override { rowsKnown_ = false; }

    // The place of `index`'s row among the shown rows, -1 if it is not shown.
    int shownRow(const QModelIndex& index) const {
        // An index from another model is never a shown row.
        if (!currentModel() || index.model() != model_)
            return -1;
        rows();
        const auto found = rowOf_.find(index.internalPointer());
        return found == rowOf_.end() ? -1 : found->second;
    }
    QAccessibleInterface* headerCellOf(int column) const {
        return column >= 0 && column < columnCount() ? headerCell(column) : nullptr;
    }

    // Answers with the current cell only while the view itself has focus.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        return cellFor(current);
    }

    // "ShowMenu" opens the view's pop-up menu at its current row, as a right click
    // or the Menu key does.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The menu action is offered only when the view hands context menus to
        // customContextMenuRequested.
        if (view()->isEnabled() && view()->contextMenuPolicy() == Qt::CustomContextMenu)
            names << showMenuAction();
        return names;
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!actionNames().contains(action))
            return;
        // visualRect is in viewport coordinates, as the signal's point is. Without a visible
        // current row the point is (0, 0).
        const QRect current = view()->visualRect(view()->currentIndex());
        emit view()->customContextMenuRequested(current.isValid() ? current.center() : QPoint());
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // Rows are tried first, and only for points inside the viewport's rect. Then the visible
        // header is tried. Anything else, such as a scroll bar, gives null.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        if (index.isValid() && view()->viewport()->rect().contains(at))
            return cellFor(index);
        const QHeaderView* header = view()->header();
        const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
        if (header->isVisible() && header->viewport()->rect().contains(inHeader)) {
            const int column = header->logicalIndexAt(inHeader);
            if (column >= 0)
                return headerCell(column);
        }
        return nullptr;
    }

private:
    // The widget is the QTreeView the constructor was given.
    QTreeView* view() const { return static_cast<QTreeView*>(widget()); }

    // The view's model; follows a change of model.
    const QAbstractItemModel* currentModel() const {
        // A change of model is noticed here when it happens. const_cast is needed because the
        // getters that call this are const.
        QAbstractItemModel* model = view()->model();
        if (model != model_)
            const_cast<TreeAccessible*>(this)->connect(model);
        return model;
    }

    void connect(QAbstractItemModel* model) {
        // Old connections are dropped before the cached rows and cells are reset. purge() then
        // removes cells from the old model, because they fail isValid once model_ differs.
        for (QMetaObject::Connection& c : modelConnections_)
            QObject::disconnect(c);
        modelConnections_.clear();
        model_ = model;
        rowsKnown_ = false;
        purge();
        if (!model)
            return;
        // The shown rows are read again when next asked for. They are forgotten as
        // soon as a change begins: the view tells of the change before this does, and
        // a screen reader asking then must not reach rows that are gone.
        auto changing = [this] { rowsKnown_ = false; };
        // Purging waits for rowsRemoved and modelReset, because only then have the removed rows'
        // persistent indexes turned invalid.
        auto removed = [this] {
            rowsKnown_ = false;
            purge();
        };
        using Model = QAbstractItemModel;
        modelConnections_ = {
            QObject::connect(model, &Model::rowsAboutToBeInserted, &watcher_, changing),
            QObject::connect(model, &Model::rowsInserted, &watcher_, changing),
            QObject::connect(model, &Model::rowsAboutToBeMoved, &watcher_, changing),
            QObject::connect(model, &Model::rowsMoved, &watcher_, changing),
            QObject::connect(model, &Model::layoutAboutToBeChanged, &watcher_, changing),
            QObject::connect(model, &Model::layoutChanged, &watcher_, changing),
            QObject::connect(model, &Model::rowsAboutToBeRemoved, &watcher_, changing),
            QObject::connect(model, &Model::rowsRemoved, &watcher_, removed),
            QObject::connect(model, &Model::modelAboutToBeReset, &watcher_, changing),
            QObject::connect(model, &Model::modelReset, &watcher_, removed),
            QObject::connect(model, &Model::dataChanged, &watcher_,
                             [this](const QModelIndex& first, const QModelIndex& last,
                                    const QList<int>& roles) { dataChanged(first, last, roles); }),
        };
        // A view that follows many expansions at once does so without a signal per row.
        if (auto* tree = qobject_cast<TreeModel*>(model))
            modelConnections_.push_back(
                QObject::connect(tree, &TreeModel::expansionsChanged, &watcher_, changing));
    }

    // The shown rows in the order the view shows them (column 0).
    const std::vector<QModelIndex>& rows() const {
        // Rebuilt lazily: any structural signal only clears rowsKnown_.
        if (!rowsKnown_) {
            rows_.clear();
            rowOf_.clear();
            if (model_)
                addShownRows(QModelIndex());
            rowsKnown_ = true;
        }
        return rows_;
    }

    // Depth-first, with each expanded row's children right after it, as the view draws them.
    // Example: A expanded with A1 and A2, then B, gives A, A1, A2, B at places 0–3. Children of
    // collapsed rows are skipped.
    void addShownRows(const QModelIndex& parent) const {
        const int count = model_->rowCount(parent);
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            rowOf_[index.internalPointer()] = int(rows_.size());
            rows_.push_back(index);
            if (view()->isExpanded(index))
                addShownRows(index);
        }
    }

    using CellKey = std::pair<quintptr, int>;

    CellAccessible* cellFor(const QModelIndex& index) const {
        // A cached cell is reused only while it is valid and still points at this exact index. If
        // its pointer now belongs to another row, the old interface is deleted and a new one is
        // registered.
        const CellKey key{quintptr(index.internalPointer()), index.column()};
        const auto found = cells_.find(key);
        if (found != cells_.end()) {
            auto* cell =
                static_cast<CellAccessible*>(QAccessible::accessibleInterface(found->second));
            if (cell && cell->isValid() && QModelIndex(cell->index()) == index)
                return cell;
            QAccessible::deleteAccessibleInterface(found->second);
            cells_.erase(found);
        }
        auto* cell = new CellAccessible(view(), index);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    HeaderCellAccessible* headerCell(int column) const {
        // The vector grows with 0 marking columns not made yet. Each header cell is made once and
        // kept for the life of this interface.
        if (column >= int(headerCells_.size()))
            headerCells_.resize(size_t(column) + 1, 0);
        if (!headerCells_[size_t(column)])
            headerCells_[size_t(column)] =
                QAccessible::registerAccessibleInterface(new HeaderCellAccessible(view(), column));
        return static_cast<HeaderCellAccessible*>(
            QAccessible::accessibleInterface(headerCells_[size_t(column)]));
    }

    // Forgets the cells whose rows are gone.
    void purge() {
        // Erases, while iterating, each cached cell that is gone from the registry or invalid, and
        // deletes its interface.
        for (auto it = cells_.begin(); it != cells_.end();) {
            auto* cell = static_cast<CellAccessible*>(QAccessible::accessibleInterface(it->second));
            if (cell && cell->isValid()) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it->second);
            it = cells_.erase(it);
        }
    }

    void dataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
        // An empty role list means that all roles changed.
        const bool tick = roles.isEmpty() || roles.contains(Qt::CheckStateRole);
        const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole);
        if (!tick && !text)
            return;
        // The events are sent once the cells are found: a screen reader told of one
        // may ask for more cells at once.
        std::vector<std::pair<QAccessibleInterface*, QAccessible::Event>> events;
        // Only cells a reader has already asked for get events; no cells are made here.
        for (const auto& [key, id] : cells_) {
            auto* cell = static_cast<CellAccessible*>(QAccessible::accessibleInterface(id));
            if (!cell || !cell->isValid())
                continue;
            const QModelIndex index = cell->index();
            // A cell qualifies when it has the same parent and its row lies in [first, last].
            // Columns are checked only for the name event.
            if (index.parent() != first.parent() || index.row() < first.row() ||
                index.row() > last.row())
                continue;
            // A tick changes the row's description too, in every column.
            if (tick && index.column() == 0)
                events.emplace_back(cell, QAccessible::StateChanged);
            if (tick)
                events.emplace_back(cell, QAccessible::DescriptionChanged);
            if (text && index.column() >= first.column() && index.column() <= last.column())
                events.emplace_back(cell, QAccessible::NameChanged);
        }
        for (const auto& [cell, type] : events) {
            if (type == QAccessible::StateChanged) {
                // Both checked and mixed are flagged as changed, because a tick can move between
                // any of the three states.
                QAccessible::State changed;
                changed.checked = true;
                changed.checkStateMixed = true;
                QAccessibleStateChangeEvent event(cell, changed);
                QAccessible::updateAccessibility(&event);
            } else {
                QAccessibleEvent event(cell, type);
                QAccessible::updateAccessibility(&event);
            }
        }
    }

    void expansionChanged(const QModelIndex& index) {
        // Any expansion changes which rows are shown, so the list is rebuilt even when no cell
        // event follows.
        rowsKnown_ = false;
        const auto found = cells_.find(CellKey{quintptr(index.internalPointer()), 0});
        if (found == cells_.end())
            return;
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second)) {
            QAccessible::State changed;
            // Both flags are marked changed, so a reader reads the new state whichever way the row
            // went.
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(cell, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    // The context object for every connection; destroying it along with this interface ends them
    // all.
    QObject watcher_;
    // Becomes null if the model is deleted; currentModel then sees the view's model as a new one.
    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> modelConnections_;
    mutable std::vector<QModelIndex> rows_;
    // Shown place by internal pointer of the row's column-0 index.
    mutable std::unordered_map<const void*, int> rowOf_;
    mutable bool rowsKnown_ = false;
    // Registered interface id by (internal pointer, column); the interfaces are reached through
    // QAccessible by id.
    mutable std::map<CellKey, QAccessible::Id> cells_;
    mutable std::vector<QAccessible::Id> headerCells_;
};

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
    // The parent is the view's interface, a TreeAccessible for marked views; for any other parent,
    // no header is given.
    const auto* tree = dynamic_cast<const TreeAccessible*>(parent());
    QAccessibleInterface* header = tree && isValid() ? tree->headerCellOf(index_.column()) : nullptr;
    if (!header)
        return {};
    return {header};
}

int CellAccessible::rowIndex() const {
    // -1 when the row is not shown, for example under a collapsed parent.
    const auto* tree = dynamic_cast<const TreeAccessible*>(parent());
    return tree && isValid() ? tree->shownRow(index_) : -1;
}

// Marks the views that use TreeAccessible.
constexpr char kUsesTreeAccessible[] = "foldertree_TreeAccessible";

// Unmarked views get null, so Qt's other factories and its own tree interface serve them.
QAccessibleInterface* treeViewFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QTreeView*>(object);
    if (!view || !view->property(kUsesTreeAccessible).toBool())
        return nullptr;
    return new TreeAccessible(view);
}

} // namespace

void useTreeViewAccessibility(QTreeView& view) {
    // The static initializer installs the factory once per process, however many views call this.
    static const bool installed = [] {
        QAccessible::installFactory(treeViewFactory);
        return true;
    }();
    (void)installed;
    // The property is set before the query, so a view with no cached interface gets a
    // TreeAccessible from the factory.
    view.setProperty(kUsesTreeAccessible, true);
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
    // An interface Qt made earlier for the view is deleted, so the next query goes through the
    // factory.
    if (made && !dynamic_cast<TreeAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace foldertree
