#include "foldertree/VirtualTree.h"

#include <algorithm>
#include <cassert>

namespace foldertree {

namespace {

// Below this many children out of place, each is moved to its place by binary search;
// above, the out-of-place tail is sorted and merged. Both give the stable-sort order.
constexpr int kPlaceOneByOne = 16;

} // namespace

// --- TreeNode -------------------------------------------------------------------

TreeNode::~TreeNode() = default;

void TreeNode::renumberChildren() const {
    const int n = childCount();
    for (int i = validRowsBefore_; i < n; ++i)
        children_[size_t(i)]->row_ = i;
    validRowsBefore_ = n;
}

void TreeNode::noteInsertedAt(int row) {
    const int n = childCount();
    if (row == n - 1 && validRowsBefore_ == n - 1) {
        children_.back()->row_ = row;
        validRowsBefore_ = n;
    } else {
        validRowsBefore_ = std::min(validRowsBefore_, row);
    }
    sortedBefore_ = std::min(sortedBefore_, row);
}

void TreeNode::noteChangedFrom(int row) { validRowsBefore_ = std::min(validRowsBefore_, row); }

int TreeNode::row() const {
    if (!parent_)
        return 0;
    const TreeNode* p = parent_;
    if (row_ < p->validRowsBefore_ && p->children_[size_t(row_)].get() == this)
        return row_;
    p->renumberChildren();
    assert(p->children_[size_t(row_)].get() == this);
    return row_;
}

int TreeNode::level() const {
    int level = -1;
    for (const TreeNode* p = parent_; p; p = p->parent_)
        ++level;
    return level;
}

TreeNode* TreeNode::nextSibling() const {
    if (!parent_)
        return nullptr;
    const int r = row() + 1;
    return r < parent_->childCount() ? parent_->child(r) : nullptr;
}

TreeNode* TreeNode::previousSibling() const {
    if (!parent_)
        return nullptr;
    const int r = row();
    return r > 0 ? parent_->child(r - 1) : nullptr;
}

// --- VirtualTree ----------------------------------------------------------------

VirtualTree::VirtualTree() : VirtualTree(Options{}) {}

VirtualTree::VirtualTree(Options options)
    : options_(options), root_(new TreeNode(nullptr)) {
    root_->expanded_ = true;
}

VirtualTree::~VirtualTree() = default;

void VirtualTree::addListener(TreeListener* listener) { listeners_.push_back(listener); }

void VirtualTree::removeListener(TreeListener* listener) {
    std::erase(listeners_, listener);
}

TreeNode* VirtualTree::addChild(TreeNode* parent, TTreeData data) {
    parent = resolve(parent);
    return insertChild(parent, parent->childCount(), std::move(data));
}

TreeNode* VirtualTree::insertChild(TreeNode* parent, int row, TTreeData data) {
    parent = resolve(parent);
    row = std::clamp(row, 0, parent->childCount());
    for (auto* l : listeners_)
        l->nodesAboutToBeAdded(parent, row, row);
    auto node = std::unique_ptr<TreeNode>(new TreeNode(parent));
    TreeNode* added = node.get();
    added->data = std::move(data);
    parent->children_.insert(parent->children_.begin() + row, std::move(node));
    parent->noteInsertedAt(row);
    ++count_;
    for (auto* l : listeners_)
        l->nodesAdded(parent, row, row);
    afterAdd(parent);
    return added;
}

void VirtualTree::afterAdd(TreeNode* parent) {
    if (options_.autoSort && !isUpdating())
        sortChildren(parent);
}

void VirtualTree::countRemoved(const TreeNode* node) {
    --count_;
    for (const auto& c : node->children_)
        countRemoved(c.get());
}

void VirtualTree::deleteNode(TreeNode* node) {
    if (!node || node == root_.get())
        return;
    TreeNode* parent = node->parent_;
    const int row = node->row();
    for (auto* l : listeners_)
        l->nodesAboutToBeRemoved(parent, row, row);
    countRemoved(node);
    parent->children_.erase(parent->children_.begin() + row);
    parent->noteChangedFrom(row);
    if (row < parent->sortedBefore_)
        --parent->sortedBefore_;
    for (auto* l : listeners_)
        l->nodesRemoved(parent, row, row);
}

void VirtualTree::deleteChildren(TreeNode* node) {
    node = resolve(node);
    const int n = node->childCount();
    if (n == 0)
        return;
    for (auto* l : listeners_)
        l->nodesAboutToBeRemoved(node, 0, n - 1);
    for (const auto& c : node->children_)
        countRemoved(c.get());
    node->children_.clear();
    node->validRowsBefore_ = 0;
    node->sortedBefore_ = 0;
    for (auto* l : listeners_)
        l->nodesRemoved(node, 0, n - 1);
}

void VirtualTree::clear() {
    for (auto* l : listeners_)
        l->treeAboutToBeCleared();
    root_->children_.clear();
    root_->validRowsBefore_ = 0;
    root_->sortedBefore_ = 0;
    count_ = 0;
    for (auto* l : listeners_)
        l->treeCleared();
}

void VirtualTree::initializeNode(TreeNode* node) {
    if (!node || node->initialized_)
        return;
    node->initialized_ = true;
    if (initNode)
        initNode(*node);
}

void VirtualTree::nodeChanged(TreeNode* node) {
    if (!node || node == root_.get())
        return;
    TreeNode* parent = node->parent_;
    parent->sortedBefore_ = std::min(parent->sortedBefore_, node->row());
    for (auto* l : listeners_)
        l->nodeDataChanged(node);
}

// --- Batches --------------------------------------------------------------------

void VirtualTree::beginUpdate() { ++updateCount_; }

void VirtualTree::endUpdate() {
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0 && options_.autoSort && count_ >= 2)
        sortTree();
}

// --- Sorting --------------------------------------------------------------------

void VirtualTree::setComparison(Comparison comparison) {
    comparison_ = std::move(comparison);
    ++sortGeneration_;
}

void VirtualTree::setSortDirection(SortDirection direction) {
    if (direction_ == direction)
        return;
    direction_ = direction;
    ++sortGeneration_;
}

bool VirtualTree::sortChildrenQuietly(TreeNode* node, const Comparison& comparison,
                                      SortDirection direction, bool incremental) {
    auto& kids = node->children_;
    const int n = int(kids.size());
    const bool descending = direction == SortDirection::Descending;
    auto less = [&](const std::unique_ptr<TreeNode>& a, const std::unique_ptr<TreeNode>& b) {
        const int c = comparison(*a, *b);
        return descending ? c > 0 : c < 0;
    };
    bool moved = false;
    if (incremental && node->sortGeneration_ == sortGeneration_) {
        int sorted = std::min(node->sortedBefore_, n);
        // Children already in order at the end of the sorted part only extend it.
        while (sorted < n && (sorted == 0 || !less(kids[size_t(sorted)], kids[size_t(sorted - 1)])))
            ++sorted;
        if (sorted < n) {
            const auto first = kids.begin();
            if (n - sorted <= kPlaceOneByOne) {
                for (int i = sorted; i < n; ++i) {
                    auto at = std::upper_bound(first, first + i, kids[size_t(i)], less);
                    std::rotate(at, first + i, first + i + 1);
                }
            } else {
                std::stable_sort(first + sorted, kids.end(), less);
                std::inplace_merge(first, first + sorted, kids.end(), less);
            }
            node->noteChangedFrom(0);
            moved = true;
        }
    } else if (n > 1) {
        std::stable_sort(kids.begin(), kids.end(), less);
        node->noteChangedFrom(0);
        moved = true;
    }
    node->sortedBefore_ = n;
    node->sortGeneration_ = incremental ? sortGeneration_ : 0;
    return moved;
}

bool VirtualTree::settleInOrder(TreeNode* node) {
    auto& kids = node->children_;
    const int n = int(kids.size());
    if (node->sortGeneration_ != sortGeneration_) {
        if (n > 1)
            return false;
        node->sortGeneration_ = sortGeneration_;
        node->sortedBefore_ = n;
        return true;
    }
    const bool descending = direction_ == SortDirection::Descending;
    int sorted = std::min(node->sortedBefore_, n);
    while (sorted < n) {
        if (sorted > 0) {
            const int c = comparison_(*kids[size_t(sorted)], *kids[size_t(sorted - 1)]);
            if (descending ? c > 0 : c < 0)
                break;
        }
        ++sorted;
    }
    node->sortedBefore_ = sorted;
    return sorted == n;
}

bool VirtualTree::anyUnsorted(TreeNode* node) {
    bool unsorted = !settleInOrder(node);
    for (const auto& c : node->children_)
        if (c->expanded_ && c->hasChildren())
            unsorted = anyUnsorted(c.get()) || unsorted;
    return unsorted;
}

bool VirtualTree::sortTreeQuietly(TreeNode* node, const Comparison& comparison,
                                  SortDirection direction, bool incremental) {
    bool moved = sortChildrenQuietly(node, comparison, direction, incremental);
    for (const auto& c : node->children_)
        if (c->expanded_ && c->hasChildren())
            moved = sortTreeQuietly(c.get(), comparison, direction, incremental) || moved;
    return moved;
}

void VirtualTree::sortChildren(TreeNode* node) {
    node = resolve(node);
    if (!comparison_ || node->childCount() == 0)
        return;
    // A child appended in order needs no reordering to announce.
    if (settleInOrder(node))
        return;
    const std::vector<TreeNode*> parents{node};
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(parents);
    sortChildrenQuietly(node, comparison_, direction_, true);
    for (auto* l : listeners_)
        l->nodesSorted(parents);
}

void VirtualTree::sortTree() {
    if (!comparison_ || !anyUnsorted(root_.get()))
        return;
    const std::vector<TreeNode*> everywhere;
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(everywhere);
    sortTreeQuietly(root_.get(), comparison_, direction_, true);
    for (auto* l : listeners_)
        l->nodesSorted(everywhere);
}

void VirtualTree::sortTree(const Comparison& comparison, SortDirection direction) {
    if (!comparison)
        return;
    const std::vector<TreeNode*> everywhere;
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(everywhere);
    sortTreeQuietly(root_.get(), comparison, direction, false);
    for (auto* l : listeners_)
        l->nodesSorted(everywhere);
}

// --- Expansion ------------------------------------------------------------------

void VirtualTree::setExpanded(TreeNode* node, bool expanded) {
    if (!node || node == root_.get() || node->expanded_ == expanded)
        return;
    if (expanded && expanding && !expanding(*node)) {
        for (auto* l : listeners_)
            l->nodeExpandedChanged(node, false);
        return;
    }
    node->expanded_ = expanded;
    for (auto* l : listeners_)
        l->nodeExpandedChanged(node, expanded);
    if (expanded && options_.autoSort && node->hasChildren())
        sortChildren(node);
}

void VirtualTree::fullExpand() {
    Batch batch(*this);
    for (TreeNode* n = next(nullptr); n; n = next(n))
        if (n->hasChildren())
            setExpanded(n, true);
}

void VirtualTree::fullCollapse() {
    Batch batch(*this);
    for (TreeNode* n = next(nullptr); n; n = next(n))
        setExpanded(n, false);
}

// --- Check boxes ----------------------------------------------------------------

void VirtualTree::setCheckType(TreeNode* node, CheckType type) {
    if (!node || node == root_.get() || node->checkType_ == type)
        return;
    node->checkType_ = type;
    for (auto* l : listeners_)
        l->nodeCheckChanged(node);
}

void VirtualTree::changeCheckState(TreeNode* node, CheckState state) {
    if (node->checkState_ == state)
        return;
    node->checkState_ = state;
    for (auto* l : listeners_)
        l->nodeCheckChanged(node);
}

void VirtualTree::setCheckState(TreeNode* node, CheckState state) {
    if (!node || node == root_.get())
        return;
    changeCheckState(node, state);
}

void VirtualTree::propagateDown(TreeNode* node, CheckState state) {
    for (const auto& c : node->children_) {
        if (c->checkType_ != CheckType::None)
            changeCheckState(c.get(), state);
        propagateDown(c.get(), state);
    }
}

void VirtualTree::propagateUp(TreeNode* node) {
    for (TreeNode* p = node->parent_; p && p != root_.get(); p = p->parent_) {
        if (p->checkType_ != CheckType::TriState)
            return;
        bool anyChecked = false, anyUnchecked = false, anyMixed = false;
        for (const auto& c : p->children_) {
            if (c->checkType_ == CheckType::None)
                continue;
            switch (c->checkState_) {
            case CheckState::Checked: anyChecked = true; break;
            case CheckState::Unchecked: anyUnchecked = true; break;
            case CheckState::Mixed: anyMixed = true; break;
            }
        }
        if (!anyChecked && !anyUnchecked && !anyMixed)
            return;
        const CheckState state = anyMixed || (anyChecked && anyUnchecked) ? CheckState::Mixed
                                 : anyChecked                              ? CheckState::Checked
                                                                           : CheckState::Unchecked;
        if (p->checkState_ == state)
            return;
        changeCheckState(p, state);
    }
}

void VirtualTree::setCheckStateByUser(TreeNode* node, CheckState state) {
    if (!node || node == root_.get() || node->checkType_ == CheckType::None)
        return;
    changeCheckState(node, state);
    if (node->checkType_ == CheckType::TriState && state != CheckState::Mixed)
        propagateDown(node, state);
    propagateUp(node);
    if (checked)
        checked(*node);
}

// --- Walking --------------------------------------------------------------------

TreeNode* VirtualTree::next(TreeNode* node) const {
    if (!node)
        return root_->firstChild();
    if (node->hasChildren())
        return node->firstChild();
    return nextSkippingChildren(node);
}

TreeNode* VirtualTree::nextSkippingChildren(TreeNode* node) const {
    for (TreeNode* n = node; n && n != root_.get(); n = n->parent_)
        if (TreeNode* s = n->nextSibling())
            return s;
    return nullptr;
}

void VirtualTree::forEach(const std::function<void(TreeNode&)>& visit) const {
    for (TreeNode* n = next(nullptr); n; n = next(n))
        visit(*n);
}

std::vector<TreeNode*> VirtualTree::checkedNodes() const {
    std::vector<TreeNode*> result;
    for (TreeNode* n = next(nullptr); n; n = next(n))
        if (n->isChecked())
            result.push_back(n);
    return result;
}

} // namespace foldertree
