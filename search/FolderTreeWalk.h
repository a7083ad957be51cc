#pragma once
// The search's walk over the folder tree: the nodes whose check state is exactly
// ticked, in tree order, found one at a time.

#include "search/SearchRun.h"

namespace foldertree {
class TreeNode;
class VirtualTree;
} // namespace foldertree

namespace twsp {

class FolderTreeWalk final : public TickedFolderWalk {
public:
    explicit FolderTreeWalk(const foldertree::VirtualTree& tree) : tree_(tree) {}

    bool first() override;
    bool next() override;
    QString entryId() const override;
    QString storeId() const override;

private:
    bool moveFrom(foldertree::TreeNode* node);

    const foldertree::VirtualTree& tree_;
    foldertree::TreeNode* current_ = nullptr;
};

} // namespace twsp
