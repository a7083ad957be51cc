#include "foldertree/FolderTreeView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace foldertree {

namespace {
const QColor kFocusedSelection(96, 141, 187);
}

FolderTreeView::FolderTreeView(FolderTree& folders, QWidget* parent)
    : QTreeView(parent), folders_(folders) {
    setObjectName(QStringLiteral("FoldersVST"));
    setAccessibleName(QStringLiteral("Folders"));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setUniformRowHeights(true);

    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Highlight, kFocusedSelection);
    p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    setPalette(p);

    setModel(&folders_.model());

    folders_.loading().busy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    // The view's expansion (button, double click, keys) goes to the tree, which loads
    // stores; the tree's own expansion comes back to the view.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!bulkExpansion_)
            folders_.model().setExpanded(index, true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!bulkExpansion_)
            folders_.model().setExpanded(index, false);
    });
    connect(&folders_.model(), &TreeModel::expandedChanged, this,
            [this](const QModelIndex& index, bool expanded) {
                if (!bulkExpansion_ && isExpanded(index) != expanded)
                    setExpanded(index, expanded);
            });
    connect(&folders_.model(), &QAbstractItemModel::modelReset, this, [this] { syncExpansion(); });

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    QAction* collapseAll = popupMenu_->addAction(QStringLiteral("Collapse All"));
    collapseAll->setObjectName(QStringLiteral("MenuItem1"));
    QAction* expandAll = popupMenu_->addAction(QStringLiteral("Expand All"));
    expandAll->setObjectName(QStringLiteral("MenuItem2"));
    popupMenu_->addSeparator();
    QAction* uncheckAll = popupMenu_->addAction(QStringLiteral("Uncheck All"));
    uncheckAll->setObjectName(QStringLiteral("UncheckAll1"));
    connect(collapseAll, &QAction::triggered, this,
            [this] { changeExpansionInBulk([this] { folders_.collapseAll(); }); });
    connect(expandAll, &QAction::triggered, this,
            [this] { changeExpansionInBulk([this] { folders_.expandAll(); }); });
    connect(uncheckAll, &QAction::triggered, this, [this] { folders_.uncheckAll(); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_->popup(viewport()->mapToGlobal(at)); });

    syncExpansion();
}

FolderTreeView::~FolderTreeView() {
    folders_.loading().busy = nullptr;
}

void FolderTreeView::setImages(const QList<QIcon>& images) {
    folders_.model().setDecorationProvider([images](int index) -> QVariant {
        if (index < 0 || index >= images.size())
            return {};
        return images[index];
    });
}

TreeNode* FolderTreeView::focusedNode() const {
    return folders_.model().nodeFromIndex(currentIndex());
}

void FolderTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete)
        HandleFolderTreeKey(folders_.tree(), focusedNode(), event->key());
    QTreeView::keyPressEvent(event);
}

template <typename Change> void FolderTreeView::changeExpansionInBulk(Change change) {
    bulkExpansion_ = true;
    try {
        change();
    } catch (...) {
        bulkExpansion_ = false;
        syncExpansion();
        throw;
    }
    bulkExpansion_ = false;
    syncExpansion();
}

void FolderTreeView::syncExpansion() {
    const bool wasBulk = bulkExpansion_;
    bulkExpansion_ = true;
    collapseLikeTheTree(folders_.tree().root());
    expandLikeTheTree(folders_.tree().root());
    bulkExpansion_ = wasBulk;
}

void FolderTreeView::collapseLikeTheTree(TreeNode* node) {
    // Parents first: once a row is collapsed, its descendants are hidden and
    // collapsing them costs nothing.
    for (TreeNode* c = node->firstChild(); c; c = c->nextSibling()) {
        const QModelIndex index = folders_.model().indexOf(c);
        if (!c->isExpanded() && isExpanded(index))
            collapse(index);
        collapseLikeTheTree(c);
    }
}

void FolderTreeView::expandLikeTheTree(TreeNode* node) {
    // Children first: expanding a row whose parent is still collapsed costs nothing,
    // so each top-level row is laid out once.
    for (TreeNode* c = node->firstChild(); c; c = c->nextSibling()) {
        expandLikeTheTree(c);
        const QModelIndex index = folders_.model().indexOf(c);
        if (c->isExpanded() && !isExpanded(index))
            expand(index);
    }
}

} // namespace foldertree
