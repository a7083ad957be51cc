#pragma once
// Keeps a tree view's expanded rows and a VirtualTree's expansion flags in step: the
// view's expansion (button, double click, keys) goes to the tree, which may load or
// sort or refuse, and the tree's own expansion comes back to the view. Changes of many
// nodes at once (Expand All, Collapse All, a refill) are shown in one pass.

#include "foldertree/TreeModel.h"

#include <QObject>

class QTreeView;

namespace foldertree {

class TreeViewExpansion : public QObject {
    Q_OBJECT
public:
    // Lives as a child of the view; the model must be the view's model.
    TreeViewExpansion(QTreeView& view, TreeModel& model);

    // Makes the view's expanded rows those that the tree has expanded.
    void sync();

    // Runs `change` without following each node in the view, then syncs once.
    template <typename Change> void inBulk(Change change) {
        const bool wasBulk = bulk_;
        bulk_ = true;
        try {
            change();
        } catch (...) {
            bulk_ = wasBulk;
            sync();
            throw;
        }
        bulk_ = wasBulk;
        sync();
    }

private:
    void collapseLikeTheTree(TreeNode* node);
    void expandLikeTheTree(TreeNode* node);

    QTreeView& view_;
    TreeModel& model_;
    bool bulk_ = false;
};

} // namespace foldertree
