#pragma once
// The folder tree's data side: the node tree with its sorting and store loading, and
// the model that a view shows. The main window owns one.

#include "foldertree/CorTree.h"
#include "foldertree/TreeModel.h"

namespace foldertree {

// A tree without columns: the single model column is the column none.
class FolderTreeColumns : public TreeColumns {
public:
    int columnCount() const override { return 1; }
    QString text(const TreeNode& node, int column) const override;
    int imageIndex(const TreeNode& node, int column) const override;
    int compare(const TreeNode& a, const TreeNode& b, int column) const override;
    // "Message store" (with "not loaded" until its folders are read) or "Folder",
    // the level counted from 1, and the tick in words ("ticked", "partly ticked",
    // "not ticked") when the node has a check box.
    QString description(const TreeNode& node, int column) const override;
};

class FolderTree {
public:
    explicit FolderTree(StoreLoading loading = {});
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    VirtualTree& tree() { return tree_; }
    TreeModel& model() { return model_; }
    // The session and hooks used when a store is loaded; may be changed at any time.
    StoreLoading& loading() { return loading_; }

    // AddStores with the session's stores (the first level of the tree).
    void addStores();
    // "Collapse All", "Expand All" (loads every store) and "Uncheck All".
    void collapseAll() { tree_.fullCollapse(); }
    void expandAll() { tree_.fullExpand(); }
    void uncheckAll() { UncheckAll(tree_); }

private:
    StoreLoading loading_;
    VirtualTree tree_;
    TreeModel model_;
};

} // namespace foldertree
