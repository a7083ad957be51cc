/*
 * Builds the folder tree control over a FolderTree's model and ties the view to that tree. The
 * constructor sets up single, row-wide selection and the focused-selection colours, and installs
 * the busy-cursor hook in the tree's loading settings. It creates a TreeViewExpansion that carries
 * the view's expand and collapse through the model, and builds the pop-up menu, whose collapse and
 * expand actions run inside that helper's inBulk. Insert and Delete go to HandleFolderTreeKey with
 * the focused node before the view's own handling. The destructor clears the busy hook because the
 * folder tree outlives the view.
 */
#include "foldertree/FolderTreeView.h"

#include "foldertree/TreeViewAccessible.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace foldertree {

namespace {
// Selection colour used only while the view is active; inactive rows keep the palette's own
// highlight.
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

    // Only the Active colour group is changed, so an unfocused view shows the style's default
    // selection.
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Highlight, kFocusedSelection);
    p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    setPalette(p);

    setModel(&folders_.model());

    // Qt stacks override cursors, so each busy(true) must be matched by one busy(false) or the
    // wait cursor stays.
    folders_.loading().busy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    // The view's expansion goes to the tree, which loads stores.
    expansion_ = new TreeViewExpansion(*this, folders_.model());

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    QAction* collapseAll = popupMenu_->addAction(QStringLiteral("Collapse All"));
    collapseAll->setObjectName(QStringLiteral("MenuItem1"));
    QAction* expandAll = popupMenu_->addAction(QStringLiteral("Expand All"));
    expandAll->setObjectName(QStringLiteral("MenuItem2"));
    popupMenu_->addSeparator();
    QAction* uncheckAll = popupMenu_->addAction(QStringLiteral("Uncheck All"));
    uncheckAll->setObjectName(QStringLiteral("UncheckAll1"));
    // Collapse All and Expand All run inside inBulk so the expansion helper sees the whole change
    // as one step.
    connect(collapseAll, &QAction::triggered, this,
            [this] { expansion_->inBulk([this] { folders_.collapseAll(); }); });
    connect(expandAll, &QAction::triggered, this,
            [this] { expansion_->inBulk([this] { folders_.expandAll(); }); });
    connect(uncheckAll, &QAction::triggered, this, [this] { folders_.uncheckAll(); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    // customContextMenuRequested gives the point in viewport coordinates, so it is mapped from the
    // viewport, not the view.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_->popup(viewport()->mapToGlobal(at)); });

    // Run after the model is set so the view starts with the rows the tree already has expanded.
    expansion_->sync();
    useTreeViewAccessibility(*this);
}

FolderTreeView::~FolderTreeView() {
    // Cleared so that store loading after the view is gone no longer touches the application
    // cursor.
    folders_.loading().busy = nullptr;
}

void FolderTreeView::setImages(const QList<QIcon>& images) {
    // The list is captured by value; an index outside it, such as 8 with eight icons, gives an
    // empty QVariant and so no icon.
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
    // The key still goes on to QTreeView afterwards, so the view's own handling of these keys is
    // kept.
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete)
        HandleFolderTreeKey(folders_.tree(), focusedNode(), event->key());
    QTreeView::keyPressEvent(event);
}

void FolderTreeView::syncExpansion() {
    expansion_->sync();
}

} // namespace foldertree
