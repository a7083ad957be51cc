#include "results/widgets/ItemsVST.h"

#include "foldertree/TreeViewAccessible.h"
#include "results/ResultsModel.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <algorithm>

namespace twsp {

namespace {
const QColor focusedSelection(96, 141, 187);

// A search adds rows one by one and lets the window handle its events after each, and
// the view lays out all its shown rows after any change of rows: the model gathers
// the changes and announces them at most this often, or less often when a layout
// takes long, so that laying out stays a small share of the search.
constexpr int minAnnouncementInterval = 100;
constexpr int layoutShareDivisor = 20;
} // namespace

ItemsVST::ItemsVST(ResultsTree& results, QWidget* parent, const QLocale& locale)
    : QTreeView(parent), results_(results),
      model_(std::make_unique<foldertree::TreeModel>(
          results.tree(), std::make_unique<ResultsTreeColumns>(locale, &results))) {
    setObjectName(QStringLiteral("ItemsVST"));
    setAccessibleName(QStringLiteral("Found Duplicates"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSortingEnabled(false);

    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Highlight, focusedSelection);
    p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    setPalette(p);

    model_->setAnnouncementInterval(minAnnouncementInterval);
    setModel(model_.get());

    QHeaderView* h = header();
    h->setVisible(true);
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < resultsColumnCount; ++column)
        h->resizeSection(column, resultsColumns[size_t(column)].initialWidth);
    h->setSectionHidden(MatchedOnColumn, true);
    connect(h, &QHeaderView::sectionClicked, this,
            [this](int logicalIndex) { ItemsVSTHeaderClick(logicalIndex); });

    // The view's expansion (button, double click, keys) goes to the tree, which sorts
    // the rows it shows; the tree's own expansion comes back to the view.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { model_->setExpanded(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { model_->setExpanded(index, false); });
    connect(model_.get(), &foldertree::TreeModel::expandedChanged, this,
            [this](const QModelIndex& index, bool expanded) {
                if (isExpanded(index) == expanded)
                    return;
                // Expanding every group comes as one signal per group: with a full
                // layout pending, each one only records the row.
                scheduleDelayedItemsLayout();
                setExpanded(index, expanded);
            });
    connect(model_.get(), &foldertree::TreeModel::expansionsChanged, this,
            [this] { syncExpansion(); });
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
        preparedExpansions_.clear();
        syncExpansion();
        // Clearing the tree leaves no row focused; the preview follows.
        announcedFocus_ = {};
        emit focusChanged(RowRef{});
    });
    connect(model_.get(), &QAbstractItemModel::layoutChanged, this, [this] {
        if (announcedFocus_ && !currentIndex().isValid()) {
            announcedFocus_ = {};
            emit focusChanged(RowRef{});
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit rowDoubleClicked(ResultsTree::ref(model_->nodeFromIndex(index)));
    });

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* collapseAll = popupMenu_->addAction(QStringLiteral("Collapse All"));
    collapseAll->setObjectName(QStringLiteral("CollapseAll1"));
    QAction* expandAll = popupMenu_->addAction(QStringLiteral("Expand All"));
    expandAll->setObjectName(QStringLiteral("ExpandAll1"));
    popupMenu_->addSeparator();
    QAction* uncheckAll = popupMenu_->addAction(QStringLiteral("Uncheck All"));
    uncheckAll->setObjectName(QStringLiteral("UncheckAll2"));
    connect(collapseAll, &QAction::triggered, this, [this] { CollapseAll1Click(); });
    connect(expandAll, &QAction::triggered, this, [this] { ExpandAll1Click(); });
    connect(uncheckAll, &QAction::triggered, this, [this] { UncheckAll2Click(); });

    popupMenu_->addSeparator();
    notDuplicates_ = popupMenu_->addAction(QStringLiteral("Not Duplicates"));
    notDuplicates_->setObjectName(QStringLiteral("NotDuplicates1"));
    notDuplicates_->setToolTip(QStringLiteral(
        "The items of the row are not duplicates of each other: no later search groups them"));
    connect(notDuplicates_, &QAction::triggered, this, [this] {
        const RowRef row = menuRow();
        menuRow_ = QPersistentModelIndex();
        if (row && notDuplicatesAllowed_)
            emit notDuplicatesRequested(row);
    });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex under = indexAt(at);
        openPopupMenu(under.isValid() ? under : currentIndex(), at);
    });

    results_.setExpansionStepListener(
        [this](int firstGroup, int endGroup) { prepareExpansion(firstGroup, endGroup); });
    syncExpansion();
    foldertree::useTreeViewAccessibility(*this);
}

ItemsVST::~ItemsVST() {
    results_.setExpansionStepListener({});
    preparedExpansions_.clear();
    // The model goes before the view is torn down; detach it first.
    setModel(nullptr);
}

void ItemsVST::setImages(const QList<QIcon>& images) {
    model_->setDecorationProvider([images](int index) -> QVariant {
        if (index < 0 || index >= images.size())
            return {};
        return images[index];
    });
}

RowRef ItemsVST::focusedRow() const {
    return ResultsTree::ref(model_->nodeFromIndex(currentIndex()));
}

RowRef ItemsVST::menuRow() const {
    return menuRow_.isValid() ? ResultsTree::ref(model_->nodeFromIndex(menuRow_)) : RowRef{};
}

void ItemsVST::openPopupMenu(const QModelIndex& row, const QPoint& at) {
    menuRow_ = row.isValid() ? QPersistentModelIndex(row.siblingAtColumn(0))
                             : QPersistentModelIndex();
    notDuplicates_->setEnabled(notDuplicatesAllowed_ && menuRow());
    popupMenu_->popup(viewport()->mapToGlobal(at));
}

void ItemsVST::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) {
        QTreeView::keyPressEvent(event);
        return;
    }
    event->accept();
    openPopupMenuOnFocusedRow();
}

void ItemsVST::openPopupMenuOnFocusedRow() {
    const QModelIndex current = currentIndex();
    const QRect rect = current.isValid() ? visualRect(current) : QRect();
    const QPoint at = rect.isValid() && viewport()->rect().intersects(rect)
                          ? QPoint(viewport()->rect().left() + 8, rect.bottom())
                          : viewport()->rect().topLeft();
    openPopupMenu(current, at);
}

bool ItemsVST::isKeyboardMenuRequest(QEvent* event) const {
    return event->type() == QEvent::ContextMenu &&
           static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
}

bool ItemsVST::event(QEvent* event) {
    if (isKeyboardMenuRequest(event)) {
        event->accept();
        openPopupMenuOnFocusedRow();
        return true;
    }
    return QTreeView::event(event);
}

bool ItemsVST::viewportEvent(QEvent* event) {
    if (isKeyboardMenuRequest(event)) {
        event->accept();
        openPopupMenuOnFocusedRow();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void ItemsVST::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (current.row() != previous.row() || current.parent() != previous.parent() ||
        current.isValid() != previous.isValid()) {
        announcedFocus_ = ResultsTree::ref(model_->nodeFromIndex(current));
        emit focusChanged(announcedFocus_);
    }
}

void ItemsVST::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    for (QModelIndex at = currentIndex(); at.isValid(); at = at.parent()) {
        if (at.parent() == parent && at.row() >= start && at.row() <= end) {
            selectionModel()->clearCurrentIndex();
            break;
        }
    }
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void ItemsVST::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    QTreeView::drawBranches(painter, rect, index);
    const QAbstractItemModel* m = model();
    if (!m)
        return;
    const int indent = indentation();
    // The rightmost slot of the branch area belongs to the row itself, each slot to
    // the left of it to one of its ancestors.
    QRect slot(rect.right() + 1 - indent, rect.top(), indent, rect.height());
    const int middleY = slot.center().y();
    // A gap around the expand button, which the lines must not cross.
    const int gap = m->hasChildren(index) ? 5 : 0;

    painter->save();
    QPen pen(palette().color(QPalette::Mid));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    const int middleX = slot.center().x();
    const bool firstOfAll = !index.parent().isValid() && index.row() == 0;
    const bool hasNext = index.row() + 1 < m->rowCount(index.parent());
    if (!firstOfAll && middleY - gap > slot.top())
        painter->drawLine(middleX, slot.top(), middleX, middleY - gap);
    if (hasNext)
        painter->drawLine(middleX, middleY + gap, middleX, slot.bottom());
    painter->drawLine(middleX + std::max(gap, 1), middleY, slot.right(), middleY);
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
        slot.translate(-indent, 0);
        if (ancestor.row() + 1 < m->rowCount(ancestor.parent()))
            painter->drawLine(slot.center().x(), slot.top(), slot.center().x(), slot.bottom());
    }
    painter->restore();
}

void ItemsVST::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    bool shown = true;
    if (topLeft.parent() == bottomRight.parent()) {
        for (QModelIndex at = topLeft.parent(); shown && at.isValid(); at = at.parent())
            shown = isExpanded(at);
    }
    if (shown) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
#if QT_CONFIG(accessibility)
    // What the tree view would still have told: screen readers keep their own copy.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void ItemsVST::doItemsLayout() {
    if (layoutDeferred_) {
        scheduleDelayedItemsLayout();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QTreeView::doItemsLayout();
    model_->setAnnouncementInterval(
        std::max(minAnnouncementInterval, int(timer.elapsed()) * layoutShareDivisor));
}

void ItemsVST::setMatchedOnShown(bool shown) {
    if (shown == matchedOnShown())
        return;
    QHeaderView* h = header();
    if (shown) {
        h->setSectionHidden(MatchedOnColumn, false);
        h->resizeSection(MatchedOnColumn, hiddenMatchedOnWidth_);
    } else {
        hiddenMatchedOnWidth_ = h->sectionSize(MatchedOnColumn);
        h->setSectionHidden(MatchedOnColumn, true);
    }
}

bool ItemsVST::matchedOnShown() const {
    return !header()->isSectionHidden(MatchedOnColumn);
}

int ItemsVST::keptColumnWidth(int column) const {
    if (column == MatchedOnColumn && !matchedOnShown())
        return hiddenMatchedOnWidth_;
    return columnWidth(column);
}

void ItemsVST::setKeptColumnWidth(int column, int width) {
    if (column == MatchedOnColumn && !matchedOnShown())
        hiddenMatchedOnWidth_ = width;
    else
        setColumnWidth(column, width);
}

void ItemsVST::ItemsVSTHeaderClick(int column) {
    results_.SortByHeaderClick(column);
}

void ItemsVST::CollapseAll1Click() {
    const QScopedValueRollback menu(menuExpansion_, true);
    results_.CollapseAll1Click();
}

void ItemsVST::ExpandAll1Click() {
    const QScopedValueRollback menu(menuExpansion_, true);
    results_.ExpandAll1Click();
}

void ItemsVST::UncheckAll2Click() {
    results_.UncheckAll2Click();
}

void ItemsVST::syncExpansion() {
    const foldertree::TreeNode* root = results_.tree().root();
    const int groups = root->childCount();
    model_->announcePending();
    bool allExpanded = groups > 0;
    bool noneExpanded = groups > 0;
    switch (results_.everyGroup()) {
    case ResultsTree::EveryGroup::Expanded:
        noneExpanded = false;
        break;
    case ResultsTree::EveryGroup::Collapsed:
        allExpanded = false;
        break;
    case ResultsTree::EveryGroup::Unknown:
        for (int g = 0; g < groups && (allExpanded || noneExpanded); ++g) {
            // The walk reads one word of every group: those of the next ones are
            // fetched meanwhile.
            root->prefetchRowsAfter(g);
            const foldertree::TreeNode* group = root->child(g);
            allExpanded = allExpanded && (group->isExpanded() || !group->hasChildren());
            noneExpanded = noneExpanded && !group->isExpanded();
        }
        break;
    }
    // The view's signals, one per group, are not needed when every group changes: the
    // tree is like that already, and the accessibility side reads the rows again after
    // the model's notice. A pop-up menu command still tells a screen reader of each
    // group, as expanding one by one would.
    const bool quiet =
        (allExpanded || noneExpanded) && !(menuExpansion_ && QAccessible::isActive());
    const QSignalBlocker blocker(quiet ? this : nullptr);
    if (allExpanded) {
        // One layout that stores each group's expansion, instead of one expansion per
        // group.
        expandAll();
        preparedExpansions_.clear();
        return;
    }
    preparedExpansions_.clear();
    if (noneExpanded) {
        // The tree view's collapseAll keeps the groups' indexes until after its layout,
        // which then looks each group up among them: the layout waits for the next
        // event pass instead, when they are gone.
        const QScopedValueRollback defer(layoutDeferred_, true);
        collapseAll();
        return;
    }
    for (int g = 0; g < groups; ++g) {
        const foldertree::TreeNode* group = root->child(g);
        const QModelIndex index = model_->index(g, 0);
        if (isExpanded(index) != group->isExpanded()) {
            scheduleDelayedItemsLayout();
            setExpanded(index, group->isExpanded());
        }
    }
}

void ItemsVST::prepareExpansion(int firstGroup, int endGroup) {
    const foldertree::TreeNode* root = results_.tree().root();
    model_->announcePending();
    endGroup = std::min(endGroup, root->childCount());
    for (int g = firstGroup; g < endGroup; ++g) {
        const foldertree::TreeNode* group = root->child(g);
        if (!group->isExpanded() || !group->hasChildren())
            continue;
        const QModelIndex index = model_->index(g, 0);
        if (!isExpanded(index))
            preparedExpansions_.emplace_back(index);
    }
}

} // namespace twsp
