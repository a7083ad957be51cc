#include "foldertree/TreeViewExpansion.h"

#include <QTreeView>

namespace foldertree {

TreeViewExpansion::TreeViewExpansion(QTreeView& view, TreeModel& model)
    : QObject(&view), view_(view), model_(model) {
    connect(&view_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!bulk_)
            model_.setExpanded(index, true);
    });
    connect(&view_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!bulk_)
            model_.setExpanded(index, false);
    });
    connect(&model_, &TreeModel::expandedChanged, this,
            [this](const QModelIndex& index, bool expanded) {
                if (!bulk_ && view_.isExpanded(index) != expanded)
                    view_.setExpanded(index, expanded);
            });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { sync(); });
    connect(&model_, &TreeModel::expansionsChanged, this, [this] { sync(); });
}

void TreeViewExpansion::sync() {
    const bool wasBulk = bulk_;
    bulk_ = true;
    collapseLikeTheTree(model_.tree().root());
    expandLikeTheTree(model_.tree().root());
    bulk_ = wasBulk;
}

void TreeViewExpansion::collapseLikeTheTree(TreeNode* node) {
    // Parents first: once a row is collapsed, its descendants are hidden and
    // collapsing them costs nothing.
    for (TreeNode* c = node->firstChild(); c; c = c->nextSibling()) {
        const QModelIndex index = model_.indexOf(c);
        if (!c->isExpanded() && view_.isExpanded(index))
            view_.collapse(index);
        collapseLikeTheTree(c);
    }
}

void TreeViewExpansion::expandLikeTheTree(TreeNode* node) {
    // Children first: expanding a row whose parent is still collapsed costs nothing,
    // so each top-level row is laid out once.
    for (TreeNode* c = node->firstChild(); c; c = c->nextSibling()) {
        expandLikeTheTree(c);
        const QModelIndex index = model_.indexOf(c);
        if (c->isExpanded() && !view_.isExpanded(index))
            view_.expand(index);
    }
}

} // namespace foldertree
