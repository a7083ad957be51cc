/*
 * Implements a tree of record-carrying nodes with sorting, expansion and check boxes, and tells
 * each registered TreeListener of every change before and after it happens. A node's children sit
 * in a ChildList of chunks with running start rows, so a row lookup is a binary search, and a node
 * finds its own row through its chunk. Nodes live in a NodePool; clear() retires them all at once,
 * and they are destroyed a few at a time by later creations. Sorting is incremental: each parent
 * records how many leading children are known to be in order and under which sort generation, and
 * changed parents wait in a queue until the next sortTree(). Cached sort prefixes let most
 * comparisons skip the record comparison.
 */
#include "foldertree/VirtualTree.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace foldertree {

namespace {

// Below this many children out of place, each is moved to its place by binary search;
// above, the out-of-place tail is sorted and merged. Both give the stable-sort order.
constexpr int kPlaceOneByOne = 16;

} // namespace

// --- ChildList ------------------------------------------------------------------

namespace detail {

namespace {
// A chunk is split in halves above this size; sorting refills chunks to kChunkFill.
constexpr size_t kMaxChunk = 128;
constexpr size_t kChunkFill = 64;
} // namespace

// Returns the chunk that holds `row`, which must be in range. For example, with starts_ {0, 64,
// 128}, row 70 is not in a cached chunk, so upper_bound gives index 2 and the result is chunk 1.
int ChildList::chunkAt(int row) const {
    // Views walk children in order: try the chunk found last time and the next one.
    for (size_t ci = size_t(lastChunk_); ci < chunks_.size() && ci <= size_t(lastChunk_) + 1;
         ++ci) {
        const Chunk& c = *chunks_[ci];
        if (row >= starts_[ci] && row < starts_[ci] + int(c.nodes.size())) {
            lastChunk_ = int(ci);
            return int(ci);
        }
    }
    // The last chunk that starts at or before `row`.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
    lastChunk_ = int(it - starts_.begin()) - 1;
    return lastChunk_;
}

// Issues memory prefetches for rows ahead of `row`, which must not change what any lookup returns,
// which is why `ahead` reads chunks directly instead of calling chunkAt.
void ChildList::prefetchAhead(int row) const {
    if (row < 0 || row >= size_)
        return;
    const int ci = chunkAt(row);
    const Chunk& c = *chunks_[size_t(ci)];
    const int pos = row - starts_[size_t(ci)];
    // The node `distance` rows on, read from this chunk or the next without moving the
    // chunk the next lookup starts from.
    const auto ahead = [&](int distance) -> const TreeNode* {
        // Looks only into this chunk and the next one, so a row beyond both gives nullptr and is
        // not prefetched.
        int p = pos + distance;
        if (p < int(c.nodes.size()))
            return c.nodes[size_t(p)];
        p -= int(c.nodes.size());
        if (size_t(ci) + 1 < chunks_.size() && p < int(chunks_[size_t(ci) + 1]->nodes.size()))
            return chunks_[size_t(ci) + 1]->nodes[size_t(p)];
        return nullptr;
    };
    // Each stage reads what an earlier call's stage asked for, four rows before.
    if (const TreeNode* n = ahead(20))
        n->prefetchViewState();
    // Distances 16, 12, 8 and 4 give stages 0 to 3, so as calls advance one row at a time, a
    // node's children are warmed in four steps before the view reaches it.
    for (int stage = 0; stage < 4; ++stage)
        if (const TreeNode* n = ahead(16 - 4 * stage))
            n->children_.prefetchStage(stage);
}

// Stages follow the chain of pointers a later read will take: the chunk array and starts, then the
// first chunk, then its node array, then the first four children themselves.
void ChildList::prefetchStage(int stage) const {
    if (chunks_.empty())
        return;
    switch (stage) {
    case 0:
        __builtin_prefetch(chunks_.data());
        __builtin_prefetch(starts_.data());
        break;
    case 1:
        __builtin_prefetch(chunks_.front().get());
        break;
    case 2:
        __builtin_prefetch(chunks_.front()->nodes.data());
        break;
    default: {
        const std::vector<TreeNode*>& nodes = chunks_.front()->nodes;
        for (size_t i = 0; i < nodes.size() && i < 4; ++i)
            nodes[i]->prefetchViewState();
        break;
    }
    }
}

// The row must be in range; an empty list has no chunk for chunkAt to return.
TreeNode* ChildList::at(int row) const {
    assert(row >= 0 && row < size_);
    const int ci = chunkAt(row);
    return chunks_[size_t(ci)]->nodes[size_t(row - starts_[size_t(ci)])];
}

// Returns the node's index inside its own chunk, not its row among all children.
int ChildList::positionOf(const TreeNode* node) {
    // Inserting and taking nodes leaves the later nodes' positions as they were: a
    // node keeps its position until it is asked for, when the chunk is numbered again.
    const Chunk* c = node->chunk_;
    const int pos = node->posInChunk_;
    // Identity check: a cached position is trusted only if that slot still holds this very node.
    if (size_t(pos) < c->nodes.size() && c->nodes[size_t(pos)] == node)
        return pos;
    // Renumbers the whole chunk at once, so later queries on the same chunk hit the fast path.
    for (size_t k = 0; k < c->nodes.size(); ++k)
        c->nodes[k]->posInChunk_ = int(k);
    return node->posInChunk_;
}

// A node's row is its chunk's start plus its place in the chunk; the chunk reaches its list
// through `owner`, so no parent lookup is needed.
int ChildList::rowOf(const TreeNode* node) {
    const Chunk* c = node->chunk_;
    return c->owner->starts_[size_t(c->index)] + positionOf(node);
}

// Chunks are never left empty (take() erases an emptied chunk), so the next chunk's front() always
// exists.
TreeNode* ChildList::nextOf(const TreeNode* node) {
    const Chunk* c = node->chunk_;
    const int pos = positionOf(node);
    if (size_t(pos + 1) < c->nodes.size())
        return c->nodes[size_t(pos + 1)];
    const auto& chunks = c->owner->chunks_;
    return size_t(c->index + 1) < chunks.size() ? chunks[size_t(c->index + 1)]->nodes.front()
                                                : nullptr;
}

TreeNode* ChildList::previousOf(const TreeNode* node) {
    const Chunk* c = node->chunk_;
    const int pos = positionOf(node);
    if (pos > 0)
        return c->nodes[size_t(pos - 1)];
    return c->index > 0 ? c->owner->chunks_[size_t(c->index - 1)]->nodes.back() : nullptr;
}

// `row` may equal size_, meaning append; inserting shifts every later chunk's start by one.
void ChildList::insert(int row, TreeNode* node) {
    assert(row >= 0 && row <= size_);
    // The first chunk gets no prefix record: keeping prefixes starts only when a second chunk
    // appears.
    if (chunks_.empty()) {
        chunks_.push_back(std::make_unique<Chunk>());
        chunks_.back()->owner = this;
        starts_.push_back(0);
    }
    // An append goes to the last chunk because chunkAt cannot find a row one past the end.
    const int ci = row == size_ ? int(chunks_.size()) - 1 : chunkAt(row);
    Chunk& c = *chunks_[size_t(ci)];
    const int pos = row - starts_[size_t(ci)];
    c.nodes.insert(c.nodes.begin() + pos, node);
    // A new node's prefix is marked unknown; if it became the chunk's first node, the list's copy
    // of the chunk front must follow.
    if (kept_) {
        c.kept->prefixes.insert(c.kept->prefixes.begin() + pos, 0);
        c.kept->known.insert(c.kept->known.begin() + pos, 0);
        if (pos == 0)
            syncFront(ci);
    }
    node->chunk_ = &c;
    node->posInChunk_ = pos;
    // Only starts after the chunk change; positions of later nodes in the same chunk are fixed
    // lazily by positionOf.
    for (size_t j = size_t(ci) + 1; j < starts_.size(); ++j)
        ++starts_[j];
    ++size_;
    // A chunk of 129 nodes is split into 64 and 65.
    if (c.nodes.size() > kMaxChunk)
        split(ci);
}

// Moves the upper half of chunk `ci` into a new chunk right after it, carrying the nodes' kept
// prefixes and known flags along.
void ChildList::split(int ci) {
    // From its second chunk on, the list keeps its children's prefixes.
    startKeepingPrefixes();
    Chunk& c = *chunks_[size_t(ci)];
    auto second = std::make_unique<Chunk>();
    second->owner = this;
    // For 129 nodes, half is 64: the first chunk keeps rows 0 to 63 and the new one starts 64 rows
    // later.
    const size_t half = c.nodes.size() / 2;
    const int secondStart = starts_[size_t(ci)] + int(half);
    second->nodes.assign(c.nodes.begin() + long(half), c.nodes.end());
    second->kept = std::make_unique<Chunk::Kept>();
    second->kept->prefixes.assign(c.kept->prefixes.begin() + long(half), c.kept->prefixes.end());
    second->kept->known.assign(c.kept->known.begin() + long(half), c.kept->known.end());
    c.nodes.resize(half);
    c.kept->prefixes.resize(half);
    c.kept->known.resize(half);
    // Nodes that moved get their new chunk and position at once; the first chunk's nodes keep
    // theirs.
    for (size_t k = 0; k < second->nodes.size(); ++k) {
        second->nodes[k]->chunk_ = second.get();
        second->nodes[k]->posInChunk_ = int(k);
    }
    chunks_.insert(chunks_.begin() + ci + 1, std::move(second));
    starts_.insert(starts_.begin() + ci + 1, secondStart);
    kept_->fronts.insert(kept_->fronts.begin() + ci + 1, 0);
    kept_->known.insert(kept_->known.begin() + ci + 1, 0);
    // Chunk indexes after the insertion point shift by one, which rowOf, nextOf and previousOf
    // rely on.
    for (size_t j = size_t(ci) + 1; j < chunks_.size(); ++j)
        chunks_[j]->index = int(j);
    // The new chunk's front copy is filled from its first node; the first chunk's front did not
    // change.
    syncFront(ci + 1);
}

// Creates a zeroed prefix record, all unknown, for each chunk and its front; once created it stays
// until the list empties.
void ChildList::startKeepingPrefixes() {
    if (kept_)
        return;
    kept_ = std::make_unique<KeptFronts>();
    for (const auto& c : chunks_) {
        c->kept = std::make_unique<Chunk::Kept>();
        c->kept->prefixes.assign(c->nodes.size(), 0);
        c->kept->known.assign(c->nodes.size(), 0);
    }
    kept_->fronts.assign(chunks_.size(), 0);
    kept_->known.assign(chunks_.size(), 0);
}

void ChildList::stopKeepingPrefixes() {
    kept_.reset();
    for (const auto& c : chunks_)
        c->kept.reset();
}

// Copies chunk `ci`'s first prefix and known flag into the list-level arrays that placeAmongSorted
// searches by chunk.
void ChildList::syncFront(int ci) {
    const Chunk& c = *chunks_[size_t(ci)];
    kept_->fronts[size_t(ci)] = c.kept->prefixes.front();
    kept_->known[size_t(ci)] = c.kept->known.front();
}

// A new generation clears every known flag instead of recomputing, so stale prefixes are
// recomputed only when read.
void ChildList::usePrefixGeneration(quint64 generation) {
    if (!kept_ || generation == kept_->generation)
        return;
    kept_->generation = generation;
    for (const auto& c : chunks_)
        std::fill(c->kept->known.begin(), c->kept->known.end(), quint8(0));
    std::fill(kept_->known.begin(), kept_->known.end(), quint8(0));
}

// Marks a node's kept prefix unknown; a node in no list (chunk_ null after take) or in a list not
// keeping prefixes is skipped.
void ChildList::forgetPrefix(const TreeNode* node) {
    Chunk* c = node->chunk_;
    if (!c || !c->kept)
        return;
    const int pos = positionOf(node);
    c->kept->known[size_t(pos)] = 0;
    if (pos == 0)
        c->owner->kept_->known[size_t(c->index)] = 0;
}

// Removes and returns the node at `row` without destroying it; the caller owns it afterwards.
TreeNode* ChildList::take(int row) {
    assert(row >= 0 && row < size_);
    const int ci = chunkAt(row);
    Chunk& c = *chunks_[size_t(ci)];
    const int pos = row - starts_[size_t(ci)];
    TreeNode* node = c.nodes[size_t(pos)];
    c.nodes.erase(c.nodes.begin() + pos);
    if (kept_) {
        c.kept->prefixes.erase(c.kept->prefixes.begin() + pos);
        c.kept->known.erase(c.kept->known.begin() + pos);
    }
    for (size_t j = size_t(ci) + 1; j < starts_.size(); ++j)
        --starts_[j];
    --size_;
    // An emptied chunk is erased so no chunk is ever empty, and the following chunks are
    // renumbered.
    if (c.nodes.empty()) {
        chunks_.erase(chunks_.begin() + ci);
        starts_.erase(starts_.begin() + ci);
        if (kept_) {
            kept_->fronts.erase(kept_->fronts.begin() + ci);
            kept_->known.erase(kept_->known.begin() + ci);
        }
        for (size_t j = size_t(ci); j < chunks_.size(); ++j)
            chunks_[j]->index = int(j);
        // With no chunks left, prefix keeping ends, so a refilled list starts again from a single
        // chunk without records.
        if (chunks_.empty())
            stopKeepingPrefixes();
    } else if (pos == 0 && kept_) {
        syncFront(ci);
    }
    // A taken node belongs to no chunk, which forgetPrefix checks.
    node->chunk_ = nullptr;
    return node;
}

// Forgets the children without destroying them; their storage belongs to the pool.
void ChildList::dropAll() {
    chunks_.clear();
    starts_.clear();
    stopKeepingPrefixes();
    size_ = 0;
}

// Returns all children in row order and leaves the list empty; sorting uses this with assign().
std::vector<TreeNode*> ChildList::takeAll() {
    std::vector<TreeNode*> nodes;
    nodes.reserve(size_t(size_));
    for (const auto& c : chunks_)
        nodes.insert(nodes.end(), c->nodes.begin(), c->nodes.end());
    chunks_.clear();
    starts_.clear();
    stopKeepingPrefixes();
    size_ = 0;
    return nodes;
}

// Requires an empty list; refills in chunks of kChunkFill, so 130 nodes become chunks of 64, 64
// and 2 starting at rows 0, 64 and 128.
void ChildList::assign(const std::vector<TreeNode*>& nodes) {
    assert(chunks_.empty());
    for (size_t i = 0; i < nodes.size(); i += kChunkFill) {
        auto c = std::make_unique<Chunk>();
        c->owner = this;
        c->index = int(chunks_.size());
        starts_.push_back(int(i));
        c->nodes.assign(nodes.begin() + long(i),
                        nodes.begin() + long(std::min(nodes.size(), i + kChunkFill)));
        for (size_t k = 0; k < c->nodes.size(); ++k) {
            c->nodes[k]->chunk_ = c.get();
            c->nodes[k]->posInChunk_ = int(k);
        }
        chunks_.push_back(std::move(c));
    }
    size_ = int(nodes.size());
    // Prefix records are needed only when there is more than one chunk to search.
    if (chunks_.size() > 1)
        startKeepingPrefixes();
}

// --- NodePool -------------------------------------------------------------------

NodePool::~NodePool() {
    destroyAll();
}

// The node was built with placement new in the slot's bytes, so it is reached through std::launder
// and destroyed by hand.
void NodePool::destroyIn(Slot& slot) {
    std::launder(reinterpret_cast<TreeNode*>(slot.bytes))->~TreeNode();
    slot.occupied = false;
}

// Takes a slot from the free list if any, or else the next unused slot, growing by whole blocks.
TreeNode* NodePool::create(TreeNode* parent) {
    Slot* slot = free_;
    if (slot) {
        free_ = slot->nextFree;
    } else {
        // used_ counts slots handed out in this generation; a new block is allocated only when
        // used_ reaches the end of the last one.
        const size_t block = used_ / kBlockSlots;
        if (block == blocks_.size())
            blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(kBlockSlots));
        slot = &slotAt(used_);
        // Slots at or past extent_ were never constructed, and their flags are uninitialised
        // memory, so `occupied` is read only below extent_; there a set flag means a node retired
        // by retireAll that is still alive.
        if (used_ < extent_ && slot->occupied) {
            destroyIn(*slot); // retired
            --retired_;
        }
        ++used_;
        extent_ = std::max(extent_, used_);
    }
    auto* node = new (slot->bytes) TreeNode(parent);
    slot->occupied = true;
    slot->generation = generation_;
    ++live_;
    // Each creation also destroys one retired node, spreading the cost of a clear over later
    // insertions.
    destroyRetired(1);
    return node;
}

// Destroys the node now and pushes its slot on the free list, taking the node's address as its
// slot's address.
void NodePool::destroy(TreeNode* node) {
    auto* slot = reinterpret_cast<Slot*>(node);
    node->~TreeNode();
    slot->occupied = false;
    slot->nextFree = free_;
    free_ = slot;
    --live_;
}

// Makes every live node retired without running any destructor: slots are handed out again from
// zero, and retired nodes are destroyed by create() and destroyRetired() as their slots are needed
// or reached.
void NodePool::retireAll() {
    ++generation_;
    retired_ += live_;
    live_ = 0;
    // Retired nodes can lie anywhere below extent_, so the downward sweep starts there.
    retiredTop_ = extent_;
    used_ = 0;
    free_ = nullptr;
}

// Walks down from retiredTop_ to used_, destroying at most `count` retired nodes; slots at or
// below used_ are handled by create() as it reaches them. Returns whether any retired nodes
// remain.
bool NodePool::destroyRetired(int count) {
    for (; retired_ > 0 && count > 0 && retiredTop_ > used_; --retiredTop_) {
        Slot& slot = slotAt(retiredTop_ - 1);
        if (slot.occupied) {
            destroyIn(slot);
            --retired_;
            --count;
        }
    }
    return retired_ > 0;
}

// Destroys every constructed node, current or retired, telling them apart by generation, and stops
// early once both counts reach zero.
void NodePool::destroyAll() {
    for (size_t i = 0; i < extent_ && live_ + retired_ > 0; ++i) {
        Slot& slot = slotAt(i);
        if (slot.occupied) {
            (slot.generation == generation_ ? live_ : retired_) -= 1;
            destroyIn(slot);
        }
    }
    used_ = extent_ = retiredTop_ = 0;
    free_ = nullptr;
}

} // namespace detail

// --- TreeNode -------------------------------------------------------------------

TreeNode::~TreeNode() = default;

// Counts ancestors minus one: the root gives -1, a top-level node 0, its child 1.
int TreeNode::level() const {
    int level = -1;
    for (const TreeNode* p = parent_; p; p = p->parent_)
        ++level;
    return level;
}

// --- VirtualTree ----------------------------------------------------------------

VirtualTree::VirtualTree() : VirtualTree(Options{}) {}

// The root is not drawn from the pool and is always expanded, which isInSortScope relies on when
// its upward walk reaches the root.
VirtualTree::VirtualTree(Options options) : options_(options), root_(new TreeNode(nullptr)) {
    root_->expanded_ = true;
}

VirtualTree::~VirtualTree() = default;

void VirtualTree::addListener(TreeListener* listener) {
    listeners_.push_back(listener);
}

void VirtualTree::removeListener(TreeListener* listener) {
    std::erase(listeners_, listener);
}

// Appends as the last child; with autoSort the new child may then move.
TreeNode* VirtualTree::addChild(TreeNode* parent, TTreeData data) {
    parent = resolve(parent);
    return insertChild(parent, parent->childCount(), std::move(data));
}

// Announces the insertion, creates the node in the pool and inserts it, then may sort the parent
// at once unless a batch is open.
TreeNode* VirtualTree::insertChild(TreeNode* parent, int row, TTreeData data) {
    const ChangeScope scope(*this);
    parent = resolve(parent);
    // An out-of-range row is clamped: with 5 children, row 99 becomes 5 and row -3 becomes 0.
    row = std::clamp(row, 0, parent->childCount());
    for (auto* l : listeners_)
        l->nodesAboutToBeAdded(parent, row, row);
    auto* node = pool_.create(parent);
    node->data = std::move(data);
    parent->children_.insert(row, node);
    // Children from `row` on are no longer known to be in order: with sortedBefore_ 10, inserting
    // at row 4 leaves 4.
    parent->sortedBefore_ = std::min(parent->sortedBefore_, row);
    ++count_;
    // Queued so the next sortTree() looks at this parent.
    queueUnsorted(parent);
    for (auto* l : listeners_)
        l->nodesAdded(parent, row, row);
    if (options_.autoSort && !isUpdating())
        sortChildren(parent);
    return node;
}

// Decrements the count for the whole subtree and takes its nodes out of the sort queue so the
// queue holds no destroyed nodes; it must run before destroySubtree while the children are still
// reachable.
void VirtualTree::countRemoved(const TreeNode* node) {
    --count_;
    if (node->queued_)
        unsorted_.erase(const_cast<TreeNode*>(node));
    node->children_.forEach([this](const TreeNode* c) { countRemoved(c); });
}

// Destroys children before their parent, then empties the parent's list so it holds no pointers to
// freed nodes.
void VirtualTree::destroySubtree(TreeNode* node) {
    node->children_.forEach([this](TreeNode* c) { destroySubtree(c); });
    node->children_.dropAll();
    pool_.destroy(node);
}

// The root and null are ignored; other nodes are removed with their whole subtree between the two
// notices.
void VirtualTree::deleteNode(TreeNode* node) {
    if (!node || node == root_.get())
        return;
    const ChangeScope scope(*this);
    TreeNode* parent = node->parent_;
    const int row = node->row();
    for (auto* l : listeners_)
        l->nodesAboutToBeRemoved(parent, row, row);
    countRemoved(node);
    destroySubtree(parent->children_.take(row));
    // The sorted prefix shrinks only if the removed row was inside it: with sortedBefore_ 5,
    // removing row 2 leaves 4 and removing row 7 leaves 5.
    if (row < parent->sortedBefore_)
        --parent->sortedBefore_;
    for (auto* l : listeners_)
        l->nodesRemoved(parent, row, row);
}

// Removes many nodes under one pair of scattered notices; null and the root are skipped first.
void VirtualTree::deleteNodes(const std::vector<TreeNode*>& nodes) {
    std::vector<TreeNode*> doomed;
    doomed.reserve(nodes.size());
    for (TreeNode* node : nodes)
        if (node && node != root_.get())
            doomed.push_back(node);
    if (doomed.empty())
        return;
    // A single node takes the ranged notices of deleteNode.
    if (doomed.size() == 1) {
        deleteNode(doomed.front());
        return;
    }
    const ChangeScope scope(*this);
    for (auto* l : listeners_)
        l->scatteredNodesAboutToBeRemoved(doomed);
    // Each row is read at its own turn, after earlier removals have shifted the rows.
    for (TreeNode* node : doomed) {
        TreeNode* parent = node->parent_;
        const int row = node->row();
        countRemoved(node);
        destroySubtree(parent->children_.take(row));
        if (row < parent->sortedBefore_)
            --parent->sortedBefore_;
    }
    for (auto* l : listeners_)
        l->scatteredNodesRemoved();
}

// Removes all of a node's children as one range, 0 to n-1; an empty node announces nothing.
void VirtualTree::deleteChildren(TreeNode* node) {
    node = resolve(node);
    const int n = node->childCount();
    if (n == 0)
        return;
    const ChangeScope scope(*this);
    for (auto* l : listeners_)
        l->nodesAboutToBeRemoved(node, 0, n - 1);
    node->children_.forEach([this](const TreeNode* c) { countRemoved(c); });
    node->children_.forEach([this](TreeNode* c) { destroySubtree(c); });
    node->children_.dropAll();
    // With no children, no prefix of them is left to be known sorted.
    node->sortedBefore_ = 0;
    for (auto* l : listeners_)
        l->nodesRemoved(node, 0, n - 1);
}

// Empties the whole tree without walking it: the pool retires every node in one step and their
// destructors run later.
void VirtualTree::clear() {
    const ChangeScope scope(*this);
    for (auto* l : listeners_)
        l->treeAboutToBeCleared();
    // Every node but the root is below it: the pool retires them all at once.
    root_->children_.dropAll();
    pool_.retireAll();
    root_->sortedBefore_ = 0;
    // The root is the only queued node that survives the clear, so its flag is reset while the
    // queue is emptied.
    root_->queued_ = false;
    unsorted_.clear();
    count_ = 0;
    for (auto* l : listeners_)
        l->treeCleared();
}

// Runs initNode at most once per node; the flag is set first, so a nested call for the same node
// from initNode returns at once.
void VirtualTree::initializeNode(TreeNode* node) {
    if (!node || node->initialized_)
        return;
    node->initialized_ = true;
    if (initNode)
        initNode(*node);
}

// Invalidates the node's cached sort prefix, marks its row as possibly out of order and queues its
// parent.
void VirtualTree::nodeChanged(TreeNode* node) {
    if (!node || node == root_.get())
        return;
    forgetSortPrefix(node);
    TreeNode* parent = node->parent_;
    // With sortedBefore_ 10, a change at row 3 leaves 3, so the next sort checks from row 3 on.
    parent->sortedBefore_ = std::min(parent->sortedBefore_, node->row());
    queueUnsorted(parent);
    for (auto* l : listeners_)
        l->nodeDataChanged(node);
}

// --- Batches --------------------------------------------------------------------

void VirtualTree::beginUpdate() {
    // Also opens a change, so changesEnded is delivered only after the outermost update has ended.
    ++updateCount_;
    ++changeDepth_;
}

// An unbalanced call with no update open is ignored. The outermost one sorts the tree when
// autoSort is on and there are at least two nodes.
void VirtualTree::endUpdate() {
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0 && options_.autoSort && count_ >= 2)
        sortTree();
    leaveChange();
}

// Listeners hear changesEnded once, when the last open change closes.
void VirtualTree::leaveChange() const {
    if (--changeDepth_ == 0)
        for (auto* l : listeners_)
            l->changesEnded();
}

// --- Sorting --------------------------------------------------------------------

void VirtualTree::setComparison(Comparison comparison, SortPrefix prefix) {
    comparison_ = std::move(comparison);
    prefix_ = std::move(prefix);
    // Every cached prefix and every recorded sorted prefix become stale, and the next sortTree()
    // walks the whole tree.
    ++prefixGeneration_;
    ++sortGeneration_;
    sortEverything_ = true;
}

// Direction does not affect prefixes, so only the sort generation moves.
void VirtualTree::setSortDirection(SortDirection direction) {
    if (direction_ == direction)
        return;
    direction_ = direction;
    ++sortGeneration_;
    sortEverything_ = true;
}

// The queued_ flag keeps each node in the queue once, however often it changes.
void VirtualTree::queueUnsorted(TreeNode* node) {
    if (!node->queued_) {
        node->queued_ = true;
        unsorted_.insert(node);
    }
}

// Queues each expanded descendant with children, descending only through expanded nodes, since
// only those come into the sorted part.
void VirtualTree::queueUnsortedBelow(TreeNode* node) {
    node->children_.forEach([this](TreeNode* c) {
        if (c->expanded_ && c->hasChildren()) {
            queueUnsorted(c);
            queueUnsortedBelow(c);
        }
    });
}

// True only if the node and all its ancestors are expanded.
bool VirtualTree::isInSortScope(const TreeNode* node) const {
    for (const TreeNode* n = node; n; n = n->parent_)
        if (!n->expanded_)
            return false;
    return true;
}

// A generation of 0 makes prefixOf recompute; the chunk's kept copy is marked unknown too.
void VirtualTree::forgetSortPrefix(TreeNode* node) {
    node->prefixGeneration_ = 0;
    detail::ChildList::forgetPrefix(node);
}

// Computes a node's prefix at most once per prefix generation.
quint64 VirtualTree::prefixOf(TreeNode* node) const {
    if (node->prefixGeneration_ != prefixGeneration_) {
        node->sortPrefix_ = prefix_(*node);
        node->prefixGeneration_ = prefixGeneration_;
    }
    return node->sortPrefix_;
}

// Orders by prefix alone when they differ, so prefixes 3 and 7 give -1 without calling the record
// comparison; equal prefixes fall back to it.
int VirtualTree::compareByPrefix(TreeNode* a, TreeNode* b) const {
    if (prefix_) {
        const quint64 pa = prefixOf(a);
        const quint64 pb = prefixOf(b);
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    return comparison_(*a, *b);
}

// Returns the row among the first `end` sorted children where `node` belongs, searching chunk
// fronts first and then one chunk, using the list's kept prefixes to avoid recomputing them.
int VirtualTree::placeAmongSorted(TreeNode* parent, TreeNode* node, int end, bool descending) {
    if (end == 0)
        return 0;
    auto& kids = parent->children_;
    // Clears the list's known flags if prefixes changed since it last searched.
    kids.usePrefixGeneration(prefixGeneration_);
    const quint64 p = prefixOf(node);
    const auto compute = [this](TreeNode* n) { return prefixOf(n); };
    // Whether the node sorts before one whose prefix is `q`; the record decides a tie.
    const auto before = [&](quint64 q, int chunk, int pos) {
        // On a tie the node is not before the other, so it lands after equal children as a stable
        // sort would.
        const int c = p != q ? (p < q ? -1 : 1) : comparison_(*node, *kids.nodeIn(chunk, pos));
        return descending ? c > 0 : c < 0;
    };
    // The first chunk whose first node the node sorts before, by the fronts alone...
    const int lastChunk = kids.chunkAt(end - 1);
    // Searches chunks 0 to lastChunk; with end 100 and chunks of 64, lastChunk is 1.
    int lo = 0, hi = lastChunk + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (before(kids.frontPrefix(mid, compute), mid, 0))
            hi = mid;
        else
            lo = mid + 1;
    }
    // The node sorts before the very first child, so it goes at row 0.
    if (lo == 0)
        return 0;
    // ...then the place within the chunk before it.
    const int chunk = lo - 1;
    const int start = kids.chunkStart(chunk);
    // In the last chunk only the rows below `end` are sorted and may be searched.
    const int limit = chunk == lastChunk ? end - start : kids.chunkSize(chunk);
    // Position 0 of this chunk is already known not to follow the node, so the search starts at 1.
    int first = 1, last = limit;
    while (first < last) {
        const int mid = (first + last) / 2;
        if (before(kids.prefixIn(chunk, mid, compute), chunk, mid))
            last = mid;
        else
            first = mid + 1;
    }
    return start + first;
}

// Puts a node's children in order without notices and returns whether it ran a reordering.
// `incremental` trusts and then records sortedBefore_ for the current generation; `prefixed`
// compares by prefix first.
bool VirtualTree::sortChildrenQuietly(TreeNode* node, const Comparison& comparison,
                                      SortDirection direction, bool incremental, bool prefixed) {
    auto& kids = node->children_;
    const int n = kids.size();
    const bool descending = direction == SortDirection::Descending;
    auto less = [&](TreeNode* a, TreeNode* b) {
        const int c = prefixed ? compareByPrefix(a, b) : comparison(*a, *b);
        return descending ? c > 0 : c < 0;
    };
    bool moved = false;
    // The sorted prefix is only trusted if it was recorded under the current comparison and
    // direction.
    if (incremental && node->sortGeneration_ == sortGeneration_) {
        const int sorted = std::min(node->sortedBefore_, n);
        // For example, 20 children with 18 sorted place 2 one by one; 100 with 50 sorted take the
        // merge.
        if (sorted < n && n - sorted <= kPlaceOneByOne) {
            // Each out-of-place child goes after the last sorted child that is not
            // greater: where a stable sort would put it.
            for (int i = sorted; i < n; ++i) {
                // After each move, rows 0 to i are in order, so row i is always the next child to
                // place.
                TreeNode* node_i = kids.at(i);
                int lo = 0;
                // The chunked search is used only when the list keeps prefixes, that is when it
                // has more than one chunk.
                if (prefixed && prefix_ && kids.keepsPrefixes()) {
                    lo = placeAmongSorted(node, node_i, i, descending);
                } else {
                    for (int hi = i; lo < hi;) {
                        const int mid = (lo + hi) / 2;
                        if (less(node_i, kids.at(mid)))
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                }
                if (lo != i) {
                    kids.insert(lo, kids.take(i));
                    moved = true;
                }
            }
        } else if (sorted < n) {
            std::vector<TreeNode*> all = kids.takeAll();
            std::stable_sort(all.begin() + sorted, all.end(), less);
            // inplace_merge keeps the sorted part ahead of equal elements from the tail, matching
            // a stable sort of the whole list.
            std::inplace_merge(all.begin(), all.begin() + sorted, all.end(), less);
            kids.assign(all);
            moved = true;
        }
    } else if (n > 1) {
        std::vector<TreeNode*> all = kids.takeAll();
        std::stable_sort(all.begin(), all.end(), less);
        kids.assign(all);
        moved = true;
    }
    // All children are now in order; a non-incremental sort records generation 0, so an automatic
    // sort never trusts it.
    node->sortedBefore_ = n;
    node->sortGeneration_ = incremental ? sortGeneration_ : 0;
    return moved;
}

// Extends the node's known sorted prefix as far as the children already are in order and returns
// whether all are, without moving any child.
bool VirtualTree::settleInOrder(TreeNode* node) {
    auto& kids = node->children_;
    const int n = kids.size();
    const bool descending = direction_ == SortDirection::Descending;
    // With sortedBefore_ 5 and children 5 to 7 in order but child 8 sorting before 7, the result
    // is 8 and false.
    int sorted = std::min(node->sortedBefore_, n);
    if (node->sortGeneration_ != sortGeneration_) {
        // Sorted by another comparison or direction: the children may be in order all
        // the same (the order a header click leaves, say); find how far they are.
        node->sortGeneration_ = sortGeneration_;
        sorted = 0;
    }
    if (sorted < n) {
        // The scan compares against the last child already known sorted, if any.
        TreeNode* previous = sorted > 0 ? kids.at(sorted - 1) : nullptr;
        for (TreeNode* c = kids.at(sorted); c; c = c->nextSibling()) {
            if (previous) {
                const int r = compareByPrefix(c, previous);
                if (descending ? r > 0 : r < 0)
                    break;
            }
            previous = c;
            ++sorted;
        }
    }
    node->sortedBefore_ = sorted;
    return sorted == n;
}

// Walks expanded nodes with children parent first, collecting each whose children are not in
// order.
void VirtualTree::collectUnsorted(TreeNode* node, std::vector<TreeNode*>& parents) {
    if (!settleInOrder(node))
        parents.push_back(node);
    node->children_.forEach([&](TreeNode* c) {
        if (c->expanded_ && c->hasChildren())
            collectUnsorted(c, parents);
    });
}

// Sorts a node's children, then recursively each expanded child with children, and returns whether
// any list was reordered.
bool VirtualTree::sortTreeQuietly(TreeNode* node, const Comparison& comparison,
                                  SortDirection direction, bool incremental) {
    bool moved = sortChildrenQuietly(node, comparison, direction, incremental);
    // The recursive call comes first in the `||` so it always runs.
    node->children_.forEach([&](TreeNode* c) {
        if (c->expanded_ && c->hasChildren())
            moved = sortTreeQuietly(c, comparison, direction, incremental) || moved;
    });
    return moved;
}

// Null means the root; a count from another sort generation is not trusted and gives 0.
int VirtualTree::sortedChildCount(const TreeNode* node) const {
    node = node ? node : root_.get();
    return node->sortGeneration_ == sortGeneration_
               ? std::min(node->sortedBefore_, node->childCount())
               : 0;
}

// Sorts one node's children with the automatic comparison, announcing it to listeners only if any
// child is out of order.
void VirtualTree::sortChildren(TreeNode* node) {
    node = resolve(node);
    if (!comparison_ || node->childCount() == 0)
        return;
    const ChangeScope scope(*this);
    // A child appended in order needs no reordering to announce.
    if (settleInOrder(node))
        return;
    // Listeners get the one parent whose children are reordered.
    const std::vector<TreeNode*> parents{node};
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(parents);
    sortChildrenQuietly(node, comparison_, direction_, true, true);
    for (auto* l : listeners_)
        l->nodesSorted(parents);
}

// Sorts every part of the expanded tree that may be out of order, under one pair of notices
// listing the parents to reorder.
void VirtualTree::sortTree() {
    if (!comparison_)
        return;
    const ChangeScope scope(*this);
    std::vector<TreeNode*> parents;
    if (sortEverything_) {
        // Parents before children, as the walk meets them.
        collectUnsorted(root_.get(), parents);
        sortEverything_ = false;
    } else {
        // Only the nodes that received children or changed records since the last
        // sort can be out of order. Those outside the sorted part of the tree (below
        // a collapsed node) are sorted when they are expanded.
        for (TreeNode* n : unsorted_)
            if (isInSortScope(n) && !settleInOrder(n))
                parents.push_back(n);
        // Parents before children, so that a parent's row is final before its
        // children are announced.
        std::sort(parents.begin(), parents.end(),
                  [](const TreeNode* a, const TreeNode* b) { return a->level() < b->level(); });
    }
    // The queue is emptied in both modes; queued nodes outside the scope are queued again by
    // setExpanded when they are expanded.
    for (TreeNode* n : unsorted_)
        n->queued_ = false;
    unsorted_.clear();
    // Nothing out of order means no notices.
    if (parents.empty())
        return;
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(parents);
    for (TreeNode* n : parents)
        sortChildrenQuietly(n, comparison_, direction_, true, true);
    for (auto* l : listeners_)
        l->nodesSorted(parents);
}

// Sorts the whole expanded tree once by a given comparison, not the automatic one; an empty parent
// list in the notices stands for the whole tree.
void VirtualTree::sortTree(const Comparison& comparison, SortDirection direction) {
    if (!comparison)
        return;
    const ChangeScope scope(*this);
    const std::vector<TreeNode*> everywhere;
    for (auto* l : listeners_)
        l->nodesAboutToBeSorted(everywhere);
    // Nodes below collapsed ones are not reordered by this sort.
    sortTreeQuietly(root_.get(), comparison, direction, false);
    // The automatic comparison finds everything out of order now.
    sortEverything_ = true;
    for (auto* l : listeners_)
        l->nodesSorted(everywhere);
}

// --- Expansion ------------------------------------------------------------------

void VirtualTree::setExpanded(TreeNode* node, bool expanded) {
    // Expands or collapses one node; null, the root and an unchanged state are ignored.
    if (!node || node == root_.get() || node->expanded_ == expanded)
        return;
    const ChangeScope scope(*this);
    // While notices are held, a change is only noted, and listeners get one heldExpansionsReleased
    // later.
    const auto notify = [this, node](bool state) {
        if (expansionHolds_ > 0) {
            expansionChangedWhileHeld_ = true;
            return;
        }
        for (auto* l : listeners_)
            l->nodeExpandedChanged(node, state);
    };
    // If `expanding` refuses, listeners are told the node is collapsed, so one that had already
    // shown it expanded can follow.
    if (expanded && expanding && !expanding(*node)) {
        notify(false);
        return;
    }
    node->expanded_ = expanded;
    notify(expanded);
    if (expanded) {
        // Expanded nodes further down come into the sorted part of the tree.
        queueUnsortedBelow(node);
        // With autoSort, only the node's own children are sorted now; the descendants just queued
        // wait for the next sortTree().
        if (options_.autoSort && node->hasChildren())
            sortChildren(node);
    }
}

// Walks every node, including those below collapsed nodes, and expands each with children inside
// one Batch.
void VirtualTree::fullExpand() {
    Batch batch(*this);
    for (TreeNode* n = next(nullptr); n; n = next(n))
        if (n->hasChildren())
            setExpanded(n, true);
}

void VirtualTree::holdExpansionNotices() {
    ++expansionHolds_;
}

// Only the release that brings the count to zero delivers a notice, and only if an expansion
// changed meanwhile; a release with no hold is ignored.
void VirtualTree::releaseExpansionNotices() {
    if (expansionHolds_ == 0 || --expansionHolds_ > 0 || !expansionChangedWhileHeld_)
        return;
    expansionChangedWhileHeld_ = false;
    for (auto* l : listeners_)
        l->heldExpansionsReleased();
}

void VirtualTree::fullCollapse() {
    Batch batch(*this);
    // Leaves are visited too; setExpanded ignores those already collapsed.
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

// Assigning the current state sends no notice.
void VirtualTree::changeCheckState(TreeNode* node, CheckState state) {
    if (node->checkState_ == state)
        return;
    node->checkState_ = state;
    for (auto* l : listeners_)
        l->nodeCheckChanged(node);
}

// Sets one node's state with no cascade and no `checked` callback.
void VirtualTree::setCheckState(TreeNode* node, CheckState state) {
    if (!node || node == root_.get())
        return;
    changeCheckState(node, state);
}

// Gives every descendant with a check box the state, recursing also through children without one.
void VirtualTree::propagateDown(TreeNode* node, CheckState state) {
    node->children_.forEach([&](TreeNode* c) {
        if (c->checkType_ != CheckType::None)
            changeCheckState(c, state);
        propagateDown(c, state);
    });
}

// Recomputes each tri-state ancestor from its children's states, stopping at the root or the first
// ancestor that is not tri-state.
void VirtualTree::propagateUp(TreeNode* node) {
    for (TreeNode* p = node->parent_; p && p != root_.get(); p = p->parent_) {
        if (p->checkType_ != CheckType::TriState)
            return;
        bool anyChecked = false, anyUnchecked = false, anyMixed = false;
        p->children_.forEach([&](const TreeNode* c) {
            if (c->checkType_ == CheckType::None)
                return;
            switch (c->checkState_) {
            case CheckState::Checked:
                anyChecked = true;
                break;
            case CheckState::Unchecked:
                anyUnchecked = true;
                break;
            case CheckState::Mixed:
                anyMixed = true;
                break;
            }
        });
        // An ancestor with no checkable children keeps its state, and so do those above it.
        if (!anyChecked && !anyUnchecked && !anyMixed)
            return;
        // Checked and Unchecked children, or any Mixed child, give Mixed; only Checked gives
        // Checked; only Unchecked gives Unchecked.
        const CheckState state = anyMixed || (anyChecked && anyUnchecked) ? CheckState::Mixed
                                 : anyChecked                             ? CheckState::Checked
                                                                          : CheckState::Unchecked;
        // An unchanged ancestor stops the walk, since higher ones derive only from it and their
        // other children.
        if (p->checkState_ == state)
            return;
        changeCheckState(p, state);
    }
}

// Applies a state the way a click does: the node, then its descendants if tri-state and not Mixed,
// then its ancestors, then the `checked` callback; nodes without a check box are ignored.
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
    // Pre-order over every node below the root, expanded or not; null starts at the first
    // top-level node.
    if (!node)
        return root_->firstChild();
    if (node->hasChildren())
        return node->firstChild();
    return nextSkippingChildren(node);
}

// Climbs to the first ancestor with a next sibling; from the last node of the tree it returns
// null.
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

// Collects checked nodes in pre-order, collapsed branches included.
std::vector<TreeNode*> VirtualTree::checkedNodes() const {
    std::vector<TreeNode*> result;
    for (TreeNode* n = next(nullptr); n; n = next(n))
        if (n->isChecked())
            result.push_back(n);
    return result;
}

} // namespace foldertree
