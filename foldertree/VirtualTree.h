#pragma once
// The data side of a tree control: nodes with a TTreeData record, check boxes with
// three-state tracking, expansion flags, update batches and automatic sorting with a
// comparison callback. Both the folder tree and the results tree are built on it; a
// TreeModel shows one in a Qt item view.

#include "foldertree/TreeData.h"

#include <QList>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace foldertree {

enum class CheckType : quint8 {
    None,     // no check box
    CheckBox, // two states; a tick applies to this node alone
    TriState, // a tick applies to all descendants; shows mixed when they disagree
};

enum class CheckState : quint8 { Unchecked, Checked, Mixed };

enum class SortDirection : quint8 { Ascending, Descending };

class VirtualTree;
class TreeNode;

namespace detail {

class NodePool;

// The children of a node, in chunks of a few hundred, so that inserting a child
// anywhere and asking a child for its row stay cheap with a hundred thousand
// siblings.
class ChildList {
public:
    struct Chunk {
        ChildList* owner = nullptr;
        int index = 0; // position in owner->chunks_ and owner->starts_
        std::vector<TreeNode*> nodes;
        // In a list that keeps prefixes, beside each node: a copy of its sort prefix
        // and whether the copy is known.
        struct Kept {
            std::vector<quint64> prefixes;
            std::vector<quint8> known;
        };
        std::unique_ptr<Kept> kept;
    };

    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() = default;

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TreeNode* at(int row) const;
    TreeNode* front() const { return empty() ? nullptr : chunks_.front()->nodes.front(); }
    TreeNode* back() const { return empty() ? nullptr : chunks_.back()->nodes.back(); }
    // The list holds nodes without owning them: the tree's node pool does.
    void insert(int row, TreeNode* node);
    TreeNode* take(int row);
    // Empties the list; the nodes are left to the caller.
    void dropAll();
    // Every node in order; the list is left empty.
    std::vector<TreeNode*> takeAll();
    // Puts `nodes`, in this order, into an empty list.
    void assign(const std::vector<TreeNode*>& nodes);
    template <typename Visit> void forEach(Visit visit) const {
        for (const auto& c : chunks_)
            for (TreeNode* n : c->nodes)
                visit(n);
    }

    // See TreeNode::prefetchRowsAfter.
    void prefetchAhead(int row) const;

    static int positionOf(const TreeNode* node);
    static int rowOf(const TreeNode* node);
    static TreeNode* nextOf(const TreeNode* node);
    static TreeNode* previousOf(const TreeNode* node);

    // --- Kept sort prefixes ----------------------------------------------------------
    // A list of more than one chunk keeps copies of its children's sort prefixes
    // (VirtualTree::SortPrefix) beside the child pointers, and those of each chunk's
    // first child side by side for the whole list, so that a binary search among many
    // siblings reads a few neighbouring words instead of every sibling it probes. The
    // copies count for one generation of the prefix function; the first use with
    // another drops them all.
    bool keepsPrefixes() const { return kept_ != nullptr; }
    void usePrefixGeneration(quint64 generation);
    // Drops the copy of one child's prefix (its record changed).
    static void forgetPrefix(const TreeNode* node);
    // The chunk that holds `row`.
    int chunkAt(int row) const;
    int chunkStart(int chunk) const { return starts_[size_t(chunk)]; }
    int chunkSize(int chunk) const { return int(chunks_[size_t(chunk)]->nodes.size()); }
    TreeNode* nodeIn(int chunk, int pos) const {
        return chunks_[size_t(chunk)]->nodes[size_t(pos)];
    }
    // The prefix of the node at `pos` in `chunk`, computed by `compute` unless known.
    template <typename Compute> quint64 prefixIn(int chunk, int pos, Compute compute) {
        Chunk& c = *chunks_[size_t(chunk)];
        Chunk::Kept& k = *c.kept;
        if (!k.known[size_t(pos)]) {
            k.prefixes[size_t(pos)] = compute(c.nodes[size_t(pos)]);
            k.known[size_t(pos)] = 1;
            if (pos == 0)
                syncFront(chunk);
        }
        return k.prefixes[size_t(pos)];
    }
    // The prefix of the chunk's first node, read without touching the chunk when known.
    template <typename Compute> quint64 frontPrefix(int chunk, Compute compute) {
        if (kept_->known[size_t(chunk)])
            return kept_->fronts[size_t(chunk)];
        return prefixIn(chunk, 0, compute);
    }

private:
    // One stage of fetching what reading this list's first children needs: 0 the
    // list's buffers, 1 its first chunk, 2 that chunk's node pointers, 3 the nodes.
    void prefetchStage(int stage) const;
    void split(int chunk);
    void syncFront(int chunk);
    void startKeepingPrefixes();
    void stopKeepingPrefixes();
    std::vector<std::unique_ptr<Chunk>> chunks_;
    // The row of each chunk's first node, side by side: an insert shifts the rows of
    // every later chunk, which stays cheap with hundreds of chunks.
    std::vector<int> starts_;
    // In a list that keeps prefixes: the kept prefix of each chunk's first node,
    // whether it is known, and the prefix function's generation they count for.
    struct KeptFronts {
        std::vector<quint64> fronts;
        std::vector<quint8> known;
        quint64 generation = 0;
    };
    std::unique_ptr<KeptFronts> kept_;
    int size_ = 0;
    mutable int lastChunk_ = 0;
};

} // namespace detail

class TreeNode {
public:
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    ~TreeNode();

    // The record; after changing the fields that the comparison reads, call
    // VirtualTree::nodeChanged so that the next sort places the node again.
    TTreeData data;

    // nullptr for the tree's invisible root; top-level nodes have the root as parent.
    TreeNode* parent() const { return parent_; }
    int childCount() const { return children_.size(); }
    bool hasChildren() const { return !children_.empty(); }
    TreeNode* child(int row) const { return children_.at(row); }
    TreeNode* firstChild() const { return children_.front(); }
    TreeNode* lastChild() const { return children_.back(); }
    TreeNode* nextSibling() const { return parent_ ? detail::ChildList::nextOf(this) : nullptr; }
    TreeNode* previousSibling() const {
        return parent_ ? detail::ChildList::previousOf(this) : nullptr;
    }
    // Position among the parent's children; 0 for the root.
    int row() const { return parent_ ? detail::ChildList::rowOf(this) : 0; }
    // 0 for top-level nodes, -1 for the root.
    int level() const;

    CheckType checkType() const { return checkType_; }
    CheckState checkState() const { return checkState_; }
    bool isChecked() const { return checkState_ == CheckState::Checked; }
    bool isExpanded() const { return expanded_; }
    bool isInitialized() const { return initialized_; }
    // Asks the processor to start fetching what a view reads of every row it lays out
    // (the check type, the child count), so that a walk over many rows does not wait
    // for each node in turn.
    void prefetchViewState() const {
        __builtin_prefetch(&children_);
        __builtin_prefetch(&checkType_);
    }
    // The same for the children a few rows after `row` and for their own children, in
    // stages: a view that lays out this node's rows in order, each with its children,
    // finds what it reads already on its way.
    void prefetchRowsAfter(int row) const { children_.prefetchAhead(row); }

private:
    friend class VirtualTree;
    friend class detail::ChildList;
    friend class detail::NodePool;
    explicit TreeNode(TreeNode* parent) : parent_(parent) {}

    TreeNode* parent_ = nullptr;
    detail::ChildList children_;
    detail::ChildList::Chunk* chunk_ = nullptr;
    // Where the node stood in its chunk when last numbered (ChildList::positionOf).
    mutable int posInChunk_ = 0;
    // Children before this position are in order for the sort generation below.
    int sortedBefore_ = 0;
    quint64 sortGeneration_ = 0;
    CheckType checkType_ = CheckType::None;
    CheckState checkState_ = CheckState::Unchecked;
    // The comparison's leading part for this node (VirtualTree::SortPrefix), valid
    // while prefixGeneration_ matches the tree's.
    quint64 sortPrefix_ = 0;
    quint64 prefixGeneration_ = 0;
    // In VirtualTree::unsorted_.
    bool queued_ = false;
    bool expanded_ = false;
    bool initialized_ = false;
};

namespace detail {

// The storage of a tree's nodes: blocks of slots, handed out in turn and reused once
// freed. Emptying the tree retires every node at once, without destroying it: the
// slots are handed out again from the first, each retired node is destroyed when its
// slot is reused, and one more from the top with each new node, so that emptying a
// tree of a few hundred thousand nodes costs nothing up front and no node goes back
// to the allocator on its own.
class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    // Destroys the nodes still alive or retired.
    ~NodePool();

    TreeNode* create(TreeNode* parent);
    // Destroys the node alone (not its children) and frees its slot.
    void destroy(TreeNode* node);
    // Takes every live node out of use; the nodes are destroyed later (see above).
    void retireAll();
    // Destroys up to `count` retired nodes now; false when none is left.
    bool destroyRetired(int count);
    // Destroys every node, live or retired; the blocks are kept.
    void destroyAll();

private:
    struct Slot {
        alignas(TreeNode) unsigned char bytes[sizeof(TreeNode)];
        // Holds a node: a live one when `generation` is the pool's, else a retired one.
        bool occupied;
        quint32 generation;
        Slot* nextFree;
    };
    Slot& slotAt(size_t i) { return blocks_[i / kBlockSlots][i % kBlockSlots]; }
    static void destroyIn(Slot& slot);
    // About 40 KB a block: below the allocator's threshold for blocks of their own
    // (mapped apart, which made walking the nodes slower), so blocks come from the heap.
    static constexpr int kBlockSlots = 128;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    // Slots handed out in order since the last retirement (those freed since are on the
    // free list): every live node is below used_, every retired one at or above it.
    size_t used_ = 0;
    // Slots handed out since the last destroyAll; only these were ever written.
    size_t extent_ = 0;
    // No retired node at or above this slot.
    size_t retiredTop_ = 0;
    Slot* free_ = nullptr;
    quint32 generation_ = 0;
    int live_ = 0;
    int retired_ = 0;
};

} // namespace detail

// Told of every change, so that a model can keep its views up to date. Rows are
// positions among the parent's children; `parent` is the root for top-level nodes.
class TreeListener {
public:
    virtual ~TreeListener() = default;
    virtual void nodesAboutToBeAdded(TreeNode* parent, int first, int last) = 0;
    virtual void nodesAdded(TreeNode* parent, int first, int last) = 0;
    virtual void nodesAboutToBeRemoved(TreeNode* parent, int first, int last) = 0;
    virtual void nodesRemoved(TreeNode* parent, int first, int last) = 0;
    virtual void treeAboutToBeCleared() = 0;
    virtual void treeCleared() = 0;
    // Children of these parents are about to be reordered (empty: anywhere in the tree).
    virtual void nodesAboutToBeSorted(const std::vector<TreeNode*>& parents) = 0;
    virtual void nodesSorted(const std::vector<TreeNode*>& parents) = 0;
    // Check type or check state.
    virtual void nodeCheckChanged(TreeNode* node) = 0;
    virtual void nodeExpandedChanged(TreeNode* node, bool expanded) = 0;
    // The record (nodeChanged).
    virtual void nodeDataChanged(TreeNode* node) = 0;
    // Many nodes, anywhere in the tree and none below another, are about to be
    // deleted together (deleteNodes), and have been.
    virtual void scatteredNodesAboutToBeRemoved(const std::vector<TreeNode*>& nodes) = 0;
    virtual void scatteredNodesRemoved() = 0;
    // Nodes were expanded or collapsed while expansion notices were held
    // (holdExpansionNotices), and the hold is over: any node's expansion may have changed.
    virtual void heldExpansionsReleased() {}
    // The outermost change or batch of changes is over: the tree is in its final shape
    // for now (sorted where it sorts), so that changes held back can be announced.
    virtual void changesEnded() {}
};

class VirtualTree {
public:
    // Negative, zero or positive as a sorts before, with or after b (ascending).
    using Comparison = std::function<int(const TreeNode& a, const TreeNode& b)>;
    // A number that orders nodes as the comparison does as far as it goes: when the
    // prefixes of a and b differ, the comparison orders a and b as their prefixes do;
    // when they are equal, it has the last word. Each node's prefix is kept, so that
    // placing a row among many siblings mostly compares numbers held in the nodes
    // instead of reading the records' texts.
    using SortPrefix = std::function<quint64(const TreeNode& node)>;
    using NodeHandler = std::function<void(TreeNode& node)>;

    struct Options {
        // Sorting at the end of the outermost batch, on expansion and on adding outside
        // a batch.
        bool autoSort = true;
    };

    VirtualTree();
    explicit VirtualTree(Options options);
    ~VirtualTree();
    VirtualTree(const VirtualTree&) = delete;
    VirtualTree& operator=(const VirtualTree&) = delete;

    // The invisible root; its children are the top-level nodes.
    TreeNode* root() const { return root_.get(); }
    // Number of nodes, root excluded.
    int totalCount() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

    void addListener(TreeListener* listener);
    void removeListener(TreeListener* listener);

    // --- Events ---------------------------------------------------------------
    // Before a node is expanded (a store is loaded here). Returning false keeps the
    // node collapsed; views that already show it expanded are told to collapse it.
    std::function<bool(TreeNode& node)> expanding;
    // A node's check state was set by the user (setCheckStateByUser).
    NodeHandler checked;
    // initNode, once per node.
    NodeHandler initNode;

    // --- Structure ------------------------------------------------------------
    // parent nullptr means the root. Pass the record here rather than filling it
    // afterwards when adding outside a batch: the node is placed by it at once.
    TreeNode* addChild(TreeNode* parent, TTreeData data = {});
    TreeNode* insertChild(TreeNode* parent, int row, TTreeData data = {});
    void deleteNode(TreeNode* node);
    // Deletes many nodes, with their children, as one change: listeners hear of them
    // together, so that a view lays itself out once rather than once per node. None
    // may be below another.
    void deleteNodes(const std::vector<TreeNode*>& nodes);
    void deleteChildren(TreeNode* node);
    // Empties the tree at once; the nodes' records are freed a few at a time as new
    // nodes come, or by releaseClearedNodes.
    void clear();
    // Frees up to `count` nodes of earlier clears; false when none is left.
    bool releaseClearedNodes(int count) { return pool_.destroyRetired(count); }
    // Runs the initNode event for the node unless it already ran.
    void initializeNode(TreeNode* node);
    // The record of the node changed: views repaint it, and its place is checked again
    // by the next sort.
    void nodeChanged(TreeNode* node);
    // The record of a node that is not placed yet changed: only its kept sort prefix
    // is dropped.
    void forgetSortPrefix(TreeNode* node);

    // --- Batches --------------------------------------------------------------
    void beginUpdate();
    // The end of the outermost batch sorts the tree (automatic sorting, two nodes or more).
    void endUpdate();
    bool isUpdating() const { return updateCount_ > 0; }
    // How many batches are open.
    int updateDepth() const { return updateCount_; }

    // Opens beginUpdate for the lifetime of the object.
    class Batch {
    public:
        explicit Batch(VirtualTree& tree) : tree_(tree) { tree_.beginUpdate(); }
        ~Batch() { tree_.endUpdate(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        VirtualTree& tree_;
    };

    // --- Sorting --------------------------------------------------------------
    // The comparison used by automatic sorting; changing it marks everything unsorted.
    void setComparison(Comparison comparison, SortPrefix prefix = {});
    void setSortDirection(SortDirection direction);
    SortDirection sortDirection() const { return direction_; }
    // Stable merge sort of the node's children (nullptr: the top level) with the
    // current comparison and direction. Children added at the end since the last sort
    // are merged in by binary search; the others keep their places.
    void sortChildren(TreeNode* node);
    // How many of the node's first children are known to be in order; a sort of the
    // node's children moves only those after them among these.
    int sortedChildCount(const TreeNode* node) const;
    // Sorts the top level and, recursively, the children of every expanded node.
    void sortTree();
    // A one-off stable sort of the whole tree (top level and expanded nodes) with
    // another comparison; the automatic comparison sorts everything again next time.
    void sortTree(const Comparison& comparison, SortDirection direction);

    // --- Expansion ------------------------------------------------------------
    // Expanding runs the expanding event first, then sorts the node's children.
    void setExpanded(TreeNode* node, bool expanded);
    // Every node with children, in tree order (expanding may add children), in one batch.
    void fullExpand();
    void fullCollapse();
    // While held (the holds nest), expanding and collapsing tell the listeners nothing
    // node by node; the last release tells them once (heldExpansionsReleased), so that a
    // view catches up with many expansions in one pass.
    void holdExpansionNotices();
    void releaseExpansionNotices();

    // --- Check boxes ----------------------------------------------------------
    void setCheckType(TreeNode* node, CheckType type);
    // The application's own change: this node only, no checked event.
    void setCheckState(TreeNode* node, CheckState state);
    // The user's change: a tick on a three-state node applies to all its descendants
    // that have a check box, three-state ancestors follow their children, and the
    // checked event runs.
    void setCheckStateByUser(TreeNode* node, CheckState state);

    // --- Walking --------------------------------------------------------------
    // The node after `node` in tree order (depth first, parents before children);
    // nullptr starts at the first top-level node; returns nullptr at the end.
    TreeNode* next(TreeNode* node) const;
    // Like next() but does not enter the children of `node`.
    TreeNode* nextSkippingChildren(TreeNode* node) const;
    // Every node in tree order. The callback must not add or delete nodes.
    void forEach(const std::function<void(TreeNode&)>& visit) const;
    // The nodes whose state is exactly ticked, in tree order.
    std::vector<TreeNode*> checkedNodes() const;

private:
    // Brackets a structural change; the end of the outermost one tells the listeners.
    class ChangeScope {
    public:
        explicit ChangeScope(const VirtualTree& tree) : tree_(tree) { ++tree_.changeDepth_; }
        ~ChangeScope() { tree_.leaveChange(); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        const VirtualTree& tree_;
    };
    void leaveChange() const;

    TreeNode* resolve(TreeNode* node) const { return node ? node : root_.get(); }
    void afterAdd(TreeNode* parent);
    // Sorts without telling listeners; true when anything moved.
    // `prefixed`: sorts by the automatic comparison (compareByPrefix); `comparison`
    // is then that comparison.
    bool sortChildrenQuietly(TreeNode* node, const Comparison& comparison, SortDirection direction,
                             bool incremental, bool prefixed = false);
    quint64 prefixOf(TreeNode* node) const;
    // The first of the node's first `end` children that the node sorts before (by the
    // automatic comparison), or `end`: where a stable sort puts the node among them.
    int placeAmongSorted(TreeNode* parent, TreeNode* node, int end, bool descending);
    // The automatic comparison, deciding by the kept prefixes where they differ.
    int compareByPrefix(TreeNode* a, TreeNode* b) const;
    bool sortTreeQuietly(TreeNode* node, const Comparison& comparison, SortDirection direction,
                         bool incremental);
    // Extends the node's sorted part over children that are already in order; true when
    // all are, so that an unchanged tree is not announced as reordered.
    bool settleInOrder(TreeNode* node);
    // The node and the expanded nodes below it whose children are out of order.
    void collectUnsorted(TreeNode* node, std::vector<TreeNode*>& parents);
    // Remembers a node whose children may be out of order for the next sortTree.
    void queueUnsorted(TreeNode* node);
    void queueUnsortedBelow(TreeNode* node);
    bool isInSortScope(const TreeNode* node) const;
    void changeCheckState(TreeNode* node, CheckState state);
    void propagateDown(TreeNode* node, CheckState state);
    void propagateUp(TreeNode* node);
    void countRemoved(const TreeNode* node);
    // Destroys the node and everything below it (already taken out of its parent's list).
    void destroySubtree(TreeNode* node);

    Options options_;
    // Declared before the root, so that the root's lists go before the nodes they name.
    detail::NodePool pool_;
    std::unique_ptr<TreeNode> root_;
    int count_ = 0;
    int updateCount_ = 0;
    int expansionHolds_ = 0;
    bool expansionChangedWhileHeld_ = false;
    mutable int changeDepth_ = 0;
    Comparison comparison_;
    SortPrefix prefix_;
    // Bumped with every new prefix function; nodes stamped with an older one compute
    // theirs again. Starts above a new node's 0.
    quint64 prefixGeneration_ = 1;
    SortDirection direction_ = SortDirection::Ascending;
    quint64 sortGeneration_ = 1;
    // Set when the comparison or direction changed: the next sortTree walks everything.
    bool sortEverything_ = true;
    std::unordered_set<TreeNode*> unsorted_;
    std::vector<TreeListener*> listeners_;
};

} // namespace foldertree
