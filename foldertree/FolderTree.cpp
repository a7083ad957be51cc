/*
 * Column callbacks for the folder tree that hand every column to the shared tree routines.
 * Whatever column is passed, a node shows its Subject and item-type image and compares as column
 * none. FolderTree installs the sorting and the store-loading handler on its tree when it is
 * built, and addStores then fills the top level from the session's stores.
 */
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

QString FolderTreeColumns::description(const TreeNode& node, int) const {
    // Nodes at level 0 are stores. A store that still holds the marker has not loaded its folders.
    QString text = node.level() > 0 ? QStringLiteral("Folder")
                   : node.data.StoreID == kUnloadedStoreMarker
                       ? QStringLiteral("Message store, not loaded")
                       : QStringLiteral("Message store");
    // The level is spoken counting from 1, so a store is level 1.
    text += QStringLiteral(", level %1").arg(node.level() + 1);
    // The tick in words as well: some screen readers say nothing of an unticked box.
    if (node.checkType() != CheckType::None) {
        switch (node.checkState()) {
        case CheckState::Checked:
            return text + QStringLiteral(", ticked");
        case CheckState::Mixed:
            return text + QStringLiteral(", partly ticked");
        case CheckState::Unchecked:
            return text + QStringLiteral(", not ticked");
        }
    }
    return text;
}

FolderTree::FolderTree(StoreLoading loading)
    : loading_(std::move(loading)), model_(tree_, std::make_unique<FolderTreeColumns>()) {
    SetUpFolderTree(tree_, loading_);
}

void FolderTree::addStores() {
    // Without a session there are no stores to list, so the tree stays empty.
    if (!loading_.session)
        return;
    auto stores = loading_.session->stores();
    AddStores(tree_, *stores);
}

} // namespace foldertree
