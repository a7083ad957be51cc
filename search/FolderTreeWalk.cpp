/*
 * Finds the ticked folder nodes one at a time, stepping through the tree in its own order;
 * current_ is the cursor that entryId and storeId read.
 */
#include "search/FolderTreeWalk.h"

#include "foldertree/VirtualTree.h"

namespace twsp {

bool FolderTreeWalk::first() {
    return moveFrom(nullptr);
}

bool FolderTreeWalk::next() {
    // Once the walk has ended, next stays false rather than starting over, as moveFrom(nullptr)
    // would.
    return current_ && moveFrom(current_);
}

bool FolderTreeWalk::moveFrom(foldertree::TreeNode* node) {
    for (node = tree_.next(node); node; node = tree_.next(node)) {
        if (node->isChecked()) {
            current_ = node;
            return true;
        }
    }
    current_ = nullptr;
    return false;
}

QString FolderTreeWalk::entryId() const {
    return current_ ? current_->data.EntryID : QString();
}

QString FolderTreeWalk::storeId() const {
    return current_ ? current_->data.StoreID : QString();
}

} // namespace twsp
