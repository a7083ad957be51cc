#include "results/ResultsTree.h"

#include "foldertree/CorTree.h"
#include "results/Marking.h"

#include <algorithm>
#include <utility>

namespace twsp {

using foldertree::CheckState;
using foldertree::CheckType;
using foldertree::SortDirection;
using foldertree::TreeNode;

namespace {

// About 10 ms of a step of expandAllInSteps on a middling machine.
constexpr int groupsPerExpansionStep = 16384;
// About 10 ms of a step of releaseClearedRows.
constexpr int rowsPerReleaseStep = 16384;

// The views learn of the expansions made meanwhile when the object goes; `state` tells
// them what those left, while they learn of it.
class HeldExpansionNotices {
public:
    using EveryGroup = ResultsTree::EveryGroup;
    HeldExpansionNotices(foldertree::VirtualTree& tree, EveryGroup& state, EveryGroup outcome)
        : tree_(tree), state_(state), outcome_(outcome) {
        tree_.holdExpansionNotices();
    }
    ~HeldExpansionNotices() {
        state_ = outcome_;
        tree_.releaseExpansionNotices();
        state_ = EveryGroup::Unknown;
    }
    HeldExpansionNotices(const HeldExpansionNotices&) = delete;
    HeldExpansionNotices& operator=(const HeldExpansionNotices&) = delete;

private:
    foldertree::VirtualTree& tree_;
    EveryGroup& state_;
    const EveryGroup outcome_;
};

foldertree::VirtualTree::Comparison byColumn(int column) {
    return [column](const TreeNode& a, const TreeNode& b) {
        return foldertree::CompareTreeNodes(a, b, column);
    };
}

bool isGroupRow(const TreeNode& node) {
    return node.level() == 0;
}

} // namespace

// The tree sorts on its own terms: only the parents whose rows changed are sorted at the
// end of a batch, so that adding one row costs no walk over all groups.
ResultsTree::ResultsTree() : tree_(foldertree::VirtualTree::Options{.autoSort = false}) {
    tree_.setComparison(byColumn(NoColumn), [](const TreeNode& node) {
        return foldertree::TextSortPrefix(node.data.Subject);
    });
    tree_.initNode = [this](TreeNode& node) { ItemsVSTInitNode(node); };
    tree_.expanding = [this](TreeNode& node) {
        if (!bulkExpanding_)
            tree_.sortChildren(&node);
        return true;
    };
    tree_.addListener(this);
}

ResultsTree::~ResultsTree() {
    tree_.removeListener(this);
}

// --- ResultRows -------------------------------------------------------------------

void ResultsTree::beginUpdate() {
    tree_.beginUpdate();
}

void ResultsTree::endUpdate() {
    // Sorted before the tree's outermost batch closes, so that the views are told of
    // the rows in their final places.
    if (tree_.updateDepth() == 1)
        sortChangedRows();
    tree_.endUpdate();
}

void ResultsTree::sortChangedRows() {
    if (tree_.totalCount() >= 2) {
        for (TreeNode* parent : changedParents_)
            if (isShownExpanded(parent))
                tree_.sortChildren(parent);
    }
    // A collapsed parent is sorted when it is expanded.
    changedParents_.clear();
}

bool ResultsTree::isShownExpanded(const TreeNode* node) const {
    for (; node && node != tree_.root(); node = node->parent())
        if (!node->isExpanded())
            return false;
    return true;
}

RowRef ResultsTree::findGroup(const QString& originalEntryId) const {
    refreshGroupIndex();
    const auto it = groupsByEntryId_.constFind(originalEntryId);
    if (it == groupsByEntryId_.cend() || it->empty())
        return {};
    // Several group rows can carry one entry ID; the first in row order counts.
    TreeNode* first = it->front();
    if (it->size() > 1) {
        int firstRow = first->row();
        for (TreeNode* group : *it) {
            const int row = group->row();
            if (row < firstRow) {
                first = group;
                firstRow = row;
            }
        }
    }
    return ref(first);
}

RowRef ResultsTree::addRow(TreeNode* parent) {
    const bool placedNow = !tree_.isUpdating();
    TreeNode* added = tree_.addChild(parent);
    if (placedNow) {
        // Outside a batch the parent's rows are sorted at once, the new row with its
        // record still empty.
        placedBeforeFilled_.insert(added);
        changedParents_.erase(added->parent());
        tree_.sortChildren(parent);
    }
    return ref(added);
}

RowRef ResultsTree::addGroupRow() {
    return addRow(nullptr);
}

RowRef ResultsTree::addItemRow(RowRef group) {
    if (!node(group))
        return {};
    return addRow(node(group));
}

TTreeData& ResultsTree::record(RowRef row) {
    TreeNode* n = node(row);
    // A row added in a batch waits at the end of its siblings until the batch ends, so
    // filling it needs no notice; a row already placed has to be placed again.
    if (n->isInitialized() || placedBeforeFilled_.contains(n))
        tree_.nodeChanged(n);
    else
        tree_.forgetSortPrefix(n);
    if (n->parent() == tree_.root())
        staleGroups_.insert(n);
    return n->data;
}

void ResultsTree::initialiseRow(RowRef row) {
    placedBeforeFilled_.erase(node(row));
    tree_.initializeNode(node(row));
}

void ResultsTree::clear() {
    tree_.clear();
}

void ResultsTree::expandAll() {
    expandGroups(0, tree_.root()->childCount());
}

// Only group rows have children.
void ResultsTree::expandGroups(int first, int end) {
    beginUpdate();
    // One sort of everything newly shown instead of one per group.
    bulkExpanding_ = true;
    TreeNode* root = tree_.root();
    for (int g = first; g < end; ++g) {
        TreeNode* group = root->child(g);
        if (!group->isExpanded() && group->hasChildren())
            tree_.setExpanded(group, true);
    }
    bulkExpanding_ = false;
    tree_.sortTree();
    changedParents_.clear();
    endUpdate();
}

void ResultsTree::clearInSteps(const std::function<void()>& betweenSteps) {
    clear();
    releaseClearedRows(betweenSteps);
}

void ResultsTree::releaseClearedRows(const std::function<void()>& betweenSteps) {
    const auto pause = [&betweenSteps] {
        if (betweenSteps)
            betweenSteps();
    };
    // The cleared rows' indexes a slice at a time, then the rows themselves.
    const auto releaseInSlices = [&](auto& index) {
        while (!index.empty()) {
            auto it = index.begin();
            for (int n = 0; n < rowsPerReleaseStep && it != index.end(); ++n)
                it = index.erase(it);
            pause();
        }
        index = {};
    };
    releaseInSlices(clearedGroupsByEntryId_);
    releaseInSlices(clearedIndexedEntryId_);
    while (tree_.releaseClearedNodes(rowsPerReleaseStep))
        pause();
}

void ResultsTree::expandAllInSteps(const std::function<void()>& betweenSteps) {
    TreeNode* root = tree_.root();
    if (!betweenSteps || root->childCount() <= groupsPerExpansionStep) {
        expandAll();
        return;
    }
    {
        const HeldExpansionNotices held(tree_, everyGroup_, EveryGroup::Expanded);
        // The rows the search changed last are sorted first, on their own.
        tree_.sortTree();
        changedParents_.clear();
        betweenSteps();
        // By position, so that a sort or a deletion between the steps does no harm; the
        // last expandAll takes whatever a step missed.
        for (int first = 0; first < root->childCount(); first += groupsPerExpansionStep) {
            const int end = std::min(root->childCount(), first + groupsPerExpansionStep);
            expandGroups(first, end);
            if (expansionStepListener_)
                expansionStepListener_(first, end);
            betweenSteps();
        }
        expandAll();
    }
    // The views have caught up: the window shows them before anything else.
    betweenSteps();
}

int ResultsTree::tickedRowCount() const {
    int count = 0;
    const TreeNode* root = tree_.root();
    for (int g = 0; g < root->childCount(); ++g) {
        const TreeNode* group = root->child(g);
        for (int i = 0; i < group->childCount(); ++i)
            count += group->child(i)->isChecked() ? 1 : 0;
    }
    return count;
}

int ResultsTree::groupCount() const {
    return tree_.root()->childCount();
}

// --- Reading and removal ------------------------------------------------------------

std::vector<RowRef> ResultsTree::tickedItemRows() const {
    std::vector<RowRef> rows;
    const TreeNode* root = tree_.root();
    for (int g = 0; g < root->childCount(); ++g) {
        const TreeNode* group = root->child(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->isChecked())
                rows.push_back(ref(group->child(i)));
    }
    return rows;
}

RowRef ResultsTree::firstTickedItemRow() const {
    return nextTickedItemRow({});
}

RowRef ResultsTree::nextTickedItemRow(RowRef row) const {
    const TreeNode* root = tree_.root();
    const TreeNode* at = node(row);
    // Item rows are the children of the top-level group rows.
    TreeNode* item = at ? at->nextSibling() : nullptr;
    const TreeNode* group = at ? at->parent() : nullptr;
    for (;;) {
        for (; item; item = item->nextSibling())
            if (item->isChecked())
                return ref(item);
        group = group ? group->nextSibling() : (root->hasChildren() ? root->firstChild() : nullptr);
        if (!group)
            return {};
        item = group->hasChildren() ? group->firstChild() : nullptr;
    }
}

bool ResultsTree::isTicked(RowRef row) const {
    return node(row) && node(row)->isChecked();
}

bool ResultsTree::isUnticked(RowRef row) const {
    return node(row) && node(row)->checkState() == CheckState::Unchecked;
}

RowRef ResultsTree::firstRowOfGroup(RowRef row) const {
    const TreeNode* group = node(row) ? node(row)->parent() : nullptr;
    return group && group->hasChildren() ? ref(group->firstChild()) : RowRef{};
}

RowRef ResultsTree::nextRowInGroup(RowRef row) const {
    return node(row) ? ref(node(row)->nextSibling()) : RowRef{};
}

void ResultsTree::setTicked(RowRef row, bool ticked) {
    tree_.setCheckState(node(row), ticked ? CheckState::Checked : CheckState::Unchecked);
}

void ResultsTree::deleteRow(RowRef row) {
    tree_.deleteNode(node(row));
}

void ResultsTree::deleteRows(const std::vector<RowRef>& rows) {
    std::vector<TreeNode*> nodes;
    nodes.reserve(rows.size());
    for (RowRef row : rows)
        nodes.push_back(node(row));
    tree_.deleteNodes(nodes);
}

// --- Sorting --------------------------------------------------------------------------

void ResultsTree::SortByHeaderClick(int column) {
    // A stable sort by the column in the current direction followed by a stable sort by
    // subject in the flipped direction orders the rows by subject (flipped direction),
    // then by the column (current direction), then as they stood: one stable sort by
    // that combined order gives the same rows in half the time.
    const SortDirection clicked = tree_.sortDirection();
    const SortDirection flipped =
        clicked == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
    const auto directed = [](int c, SortDirection d) {
        return d == SortDirection::Ascending ? c : -c;
    };
    tree_.sortTree(
        [&](const TreeNode& a, const TreeNode& b) {
            if (const int bySubject = foldertree::CompareTexts(a.data.Subject, b.data.Subject))
                return directed(bySubject, flipped);
            return directed(foldertree::CompareTreeNodes(a, b, column), clicked);
        },
        SortDirection::Ascending);
    tree_.setSortDirection(flipped);
    changedParents_.clear();
}

// --- Pop-up menu ----------------------------------------------------------------------

void ResultsTree::CollapseAll1Click() {
    if (tree_.isEmpty())
        return;
    const HeldExpansionNotices held(tree_, everyGroup_, EveryGroup::Collapsed);
    beginUpdate();
    // Only group rows have rows below them: the item rows need no visit.
    TreeNode* root = tree_.root();
    for (int g = 0; g < root->childCount(); ++g)
        tree_.setExpanded(root->child(g), false);
    endUpdate();
}

void ResultsTree::ExpandAll1Click() {
    if (tree_.isEmpty())
        return;
    const HeldExpansionNotices held(tree_, everyGroup_, EveryGroup::Expanded);
    expandAll();
}

void ResultsTree::UncheckAll2Click() {
    beginUpdate();
    for (TreeNode* n : tree_.checkedNodes())
        tree_.setCheckState(n, CheckState::Unchecked);
    endUpdate();
}

// --- "Not Duplicates" -------------------------------------------------------------------

std::vector<outlook::ItemPair> ResultsTree::notDuplicatePairs(RowRef row) const {
    const TreeNode* n = node(row);
    std::vector<outlook::ItemPair> pairs;
    if (!n || n == tree_.root())
        return pairs;
    const TreeNode* group = isGroupRow(*n) ? n : n->parent();
    for (const TreeNode* a = group->hasChildren() ? group->firstChild() : nullptr; a;
         a = a->nextSibling()) {
        for (const TreeNode* b = a->nextSibling(); b; b = b->nextSibling()) {
            if (isGroupRow(*n) || a == n || b == n)
                pairs.push_back({a->data.EntryID, b->data.EntryID});
        }
    }
    return pairs;
}

QString ResultsTree::storeOfRow(RowRef row) const {
    const TreeNode* n = node(row);
    if (!n || n == tree_.root())
        return {};
    if (!isGroupRow(*n))
        return n->data.StoreID;
    return n->hasChildren() ? n->firstChild()->data.StoreID : QString();
}

void ResultsTree::NotDuplicates1Click(RowRef row, outlook::Session& session) {
    const std::vector<outlook::ItemPair> pairs = notDuplicatePairs(row);
    if (!pairs.empty())
        session.openStore(storeOfRow(row))->keepApart(pairs);
    removeNotDuplicates(row);
}

void ResultsTree::removeNotDuplicates(RowRef row) {
    TreeNode* n = node(row);
    if (!n || n == tree_.root())
        return;
    beginUpdate();
    if (isGroupRow(*n)) {
        tree_.deleteNode(n);
    } else {
        TreeNode* group = n->parent();
        tree_.deleteNode(n);
        if (group->childCount() < 2) {
            tree_.deleteNode(group);
        } else {
            // The group row stands for the first of its items.
            TTreeData& g = record(ref(group));
            g.Subject = group->firstChild()->data.Subject;
            g.EntryID = group->firstChild()->data.EntryID;
            bool anyUnticked = false;
            for (TreeNode* i = group->firstChild(); i; i = i->nextSibling())
                anyUnticked = anyUnticked || i->checkState() == CheckState::Unchecked;
            if (!anyUnticked) {
                const MarkRule rule = markRule_ ? markRule_() : MarkRule::OldestByLastModification;
                TreeNode* keeper = group->firstChild();
                for (TreeNode* i = keeper->nextSibling(); i; i = i->nextSibling())
                    if (markComparison(rule, i->data, keeper->data) == 1)
                        keeper = i;
                tree_.setCheckState(keeper, CheckState::Unchecked);
            }
        }
    }
    endUpdate();
}

// --- Marking --------------------------------------------------------------------------

void ResultsTree::ItemsVSTInitNode(TreeNode& node) {
    if (isGroupRow(node)) {
        // A group row may have been indexed with an empty record; index its entry ID now.
        staleGroups_.insert(&node);
        return;
    }
    tree_.setCheckType(&node, CheckType::CheckBox);
    const MarkRule rule = markRule_ ? markRule_() : MarkRule::OldestByLastModification;
    for (TreeNode* earlier = node.previousSibling(); earlier;
         earlier = earlier->previousSibling()) {
        TreeNode* duplicate = markComparison(rule, node.data, earlier->data) == 1 ? earlier : &node;
        tree_.setCheckState(duplicate, CheckState::Checked);
    }
}

// --- Entry-ID index of the group rows ---------------------------------------------------

void ResultsTree::indexGroup(TreeNode* group) const {
    const QString& key = group->data.EntryID;
    groupsByEntryId_[key].push_back(group);
    indexedEntryId_[group] = key;
}

void ResultsTree::unindexGroup(TreeNode* group) const {
    const auto at = indexedEntryId_.find(group);
    if (at == indexedEntryId_.end())
        return;
    const auto list = groupsByEntryId_.find(at->second);
    if (list != groupsByEntryId_.end()) {
        std::erase(*list, group);
        if (list->empty())
            groupsByEntryId_.erase(list);
    }
    indexedEntryId_.erase(at);
}

void ResultsTree::refreshGroupIndex() const {
    if (staleGroups_.empty())
        return;
    for (TreeNode* group : staleGroups_) {
        const auto at = indexedEntryId_.find(group);
        if (at != indexedEntryId_.end() && at->second == group->data.EntryID)
            continue;
        unindexGroup(group);
        indexGroup(group);
    }
    staleGroups_.clear();
}

void ResultsTree::nodesAdded(TreeNode* parent, int first, int last) {
    changedParents_.insert(parent);
    if (parent != tree_.root())
        return;
    // Indexed before the next lookup, by then with the entry ID its record was given.
    for (int r = first; r <= last; ++r)
        staleGroups_.insert(parent->child(r));
}

void ResultsTree::nodesAboutToBeRemoved(TreeNode* parent, int first, int last) {
    for (int r = first; r <= last; ++r)
        forgetRow(parent->child(r));
}

void ResultsTree::scatteredNodesAboutToBeRemoved(const std::vector<TreeNode*>& nodes) {
    for (TreeNode* gone : nodes)
        forgetRow(gone);
}

void ResultsTree::noteNotRemoved(RowRef row, const QString& reason) {
    if (row)
        notRemoved_[node(row)] = reason;
}

QString ResultsTree::notRemovedReason(const TreeNode* row) const {
    const auto found = notRemoved_.find(row);
    return found == notRemoved_.end() ? QString() : found->second;
}

void ResultsTree::forgetRow(TreeNode* gone) {
    notRemoved_.erase(gone);
    placedBeforeFilled_.erase(gone);
    changedParents_.erase(gone);
    for (int c = 0; c < gone->childCount(); ++c) {
        placedBeforeFilled_.erase(gone->child(c));
        notRemoved_.erase(gone->child(c));
    }
    if (gone->parent() == tree_.root()) {
        unindexGroup(gone);
        staleGroups_.erase(gone);
    }
}

void ResultsTree::treeAboutToBeCleared() {
    // Freed later, with the cleared rows (releaseClearedRows).
    clearedGroupsByEntryId_ = std::exchange(groupsByEntryId_, {});
    clearedIndexedEntryId_ = std::exchange(indexedEntryId_, {});
    staleGroups_.clear();
    placedBeforeFilled_.clear();
    changedParents_.clear();
    notRemoved_.clear();
}

void ResultsTree::nodeDataChanged(TreeNode* node) {
    changedParents_.insert(node->parent());
    if (node->parent() == tree_.root())
        staleGroups_.insert(node);
}

} // namespace twsp
