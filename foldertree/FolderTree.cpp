#include "foldertree/FolderTree.h"

namespace foldertree {

QString FolderTreeColumns::text(const TreeNode& node, int) const {
    return node.data.Subject;
}

int FolderTreeColumns::imageIndex(const TreeNode& node, int) const {
    return GetTreeImageIndex(node, NoColumn);
}

int FolderTreeColumns::compare(const TreeNode& a, const TreeNode& b, int) const {
    return CompareTreeNodes(a, b, NoColumn);
}

FolderTree::FolderTree(StoreLoading loading)
    : loading_(std::move(loading)), model_(tree_, std::make_unique<FolderTreeColumns>()) {
    SetUpFolderTree(tree_, loading_);
}

void FolderTree::addStores() {
    if (!loading_.session)
        return;
    auto stores = loading_.session->stores();
    AddStores(tree_, *stores);
}

} // namespace foldertree
