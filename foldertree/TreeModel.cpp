/*
 * Presents a VirtualTree to Qt views as a QAbstractItemModel, with a TreeColumns object supplying
 * each column's text, image, ordering, description and tool tip. The model listens to the tree.
 * Removals, clears and whole-tree sorts are passed on at once. Added rows, and per-parent sorts
 * that move known rows, are held in held_ per parent. Each Announced record lets row, count and
 * child lookups answer as the views last knew them while the tree already has the new rows.
 * announcePending turns what is held into inserts, a single move or a narrow layout change, then
 * replays the expansion and check changes of those rows. changesEnded decides whether that happens
 * now or after the interval.
 */
#include "foldertree/TreeModel.h"

#include <algorithm>

namespace foldertree {

namespace {
// New rows that land in more separate places than this are announced after the known
// rows and put in place by one layout change: each insert in the middle makes the
// model walk every persistent index, a layout change walks them once.
constexpr int kMaxPlacedInserts = 4;
// Parents with more children than this have their rows fetched ahead (index()).
constexpr int kPrefetchFrom = 16;
} // namespace

// Defaults for a column set: no header, no image (-1 makes data() give no decoration), every pair
// compared equal, no description or tool tip, and children allowed.
QVariant TreeColumns::headerData(int, int) const {
    return {};
}

int TreeColumns::imageIndex(const TreeNode&, int) const {
    return -1;
}

int TreeColumns::compare(const TreeNode&, const TreeNode&, int) const {
    return 0;
}

QString TreeColumns::description(const TreeNode&, int) const {
    return {};
}

QString TreeColumns::toolTip(const TreeNode&, int) const {
    return {};
}

bool TreeColumns::neverHasChildren(const TreeNode&) const {
    return false;
}

TreeModel::TreeModel(VirtualTree& tree, std::unique_ptr<TreeColumns> columns, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), columns_(std::move(columns)) {
    // The model hears every tree change from here on; the destructor removes it again so the tree
    // never calls a dead listener.
    tree_.addListener(this);
    // Single-shot because changesEnded starts it only when nothing is pending on it, and
    // announcePending stops it.
    announceTimer_.setSingleShot(true);
    connect(&announceTimer_, &QTimer::timeout, this, [this] { announcePending(); });
}

TreeModel::~TreeModel() {
    tree_.removeListener(this);
}

void TreeModel::setDecorationProvider(DecorationProvider provider) {
    decoration_ = std::move(provider);
    // Only the top-level rows, all columns, are reported; with no rows there is nothing to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::DecorationRole});
}

TreeNode* TreeModel::nodeFromIndex(const QModelIndex& index) const {
    if (!index.isValid())
        return nullptr;
    Q_ASSERT(index.model() == this);
    return static_cast<TreeNode*>(index.internalPointer());
}

QModelIndex TreeModel::indexOf(const TreeNode* node, int column) const {
    // Anything held is announced first, so the returned index carries the node's live row and
    // stays valid; the const_cast is needed because announcing changes model state.
    if (!held_.empty())
        const_cast<TreeModel*>(this)->announcePending();
    return announcedIndex(node, column);
}

// --- The tree as the views know it ----------------------------------------------

int TreeModel::Announced::row(const TreeNode* node) const {
    // Not reordered: the new nodes already sit at their live rows. lower_bound counts the
    // unannounced ones before this node. Example: new nodes at live rows {1,4} and none announced;
    // a known node at live row 3 has one new row before it and so is view row 2. After
    // announceAppended the new ones are at the end: the node at live row 4 is rows[1], giving 6 -
    // 2 + 1 = 5.
    if (!reordered) {
        // The known children stand in the tree's order, the new ones among them.
        const int live = node->row();
        const std::vector<int>& rows = rowsOfAdded();
        const auto from = rows.begin() + long(announcedFront);
        const auto at = std::lower_bound(from, rows.end(), live);
        if (appended && at != rows.end() && *at == live)
            return node->parent()->childCount() - int(rows.size()) + int(at - rows.begin());
        return live - int(at - from);
    }
    // Reordered: rows holds the children in the order the views know. The node-to-row map is built
    // on first use and gives -1 for a node the views have not been told of.
    if (rowOf.empty()) {
        rowOf.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            rowOf.emplace(rows[r], int(r));
    }
    const auto it = rowOf.find(node);
    return it == rowOf.end() ? -1 : it->second;
}

int TreeModel::Announced::liveRow(int row) const {
    // With u the unannounced rows ascending, u[t] - t (the known children before u[t])
    // does not decrease; the known child `row` comes after every u[t] with
    // u[t] - t <= row.
    const std::vector<int>& rows = rowsOfAdded();
    // Only entries from announcedFront on are still unannounced; the ones before it were inserted
    // in place already. Example: unannounced at {1,4}, known row 2: 1 - 0 <= 2 moves low to 1, 4 -
    // 1 <= 2 fails, so the live row is 3.
    size_t low = announcedFront, high = rows.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (rows[mid] - int(mid - announcedFront) <= row)
            low = mid + 1;
        else
            high = mid;
    }
    return row + int(low - announcedFront);
}

const std::vector<int>& TreeModel::Announced::rowsOfAdded() const {
    // Recomputed only while addedRowsKnown is false. The rows are read from the nodes at that
    // moment and sorted, so that row() and liveRow() can binary-search them.
    if (!addedRowsKnown) {
        addedRows.clear();
        addedRows.reserve(added.size());
        for (const TreeNode* n : added)
            addedRows.push_back(n->row());
        std::sort(addedRows.begin(), addedRows.end());
        addedRowsKnown = true;
    }
    return addedRows;
}

int TreeModel::announcedRow(const TreeNode* node) const {
    // Only children of a parent with a held entry can differ from their live rows; every other
    // node's live row is the one the views know.
    if (!held_.empty()) {
        const auto it = held_.find(node->parent());
        if (it != held_.end())
            return it->second.row(node);
    }
    return node->row();
}

int TreeModel::announcedCount(const TreeNode* parent) const {
    if (!held_.empty()) {
        const auto it = held_.find(parent);
        if (it != held_.end()) {
            const Announced& announced = it->second;
            // Reordered: the known children are exactly those in rows. Appended: the views were
            // told of every child. Otherwise: the live count without the rows not yet announced.
            if (announced.reordered)
                return int(announced.rows.size());
            return parent->childCount() - (announced.appended ? 0 : announced.unannouncedCount());
        }
    }
    return parent->childCount();
}

TreeNode* TreeModel::announcedChild(const TreeNode* parent, int row) const {
    if (!held_.empty()) {
        const auto it = held_.find(parent);
        if (it != held_.end()) {
            const Announced& announced = it->second;
            if (announced.reordered)
                return announced.rows[size_t(row)];
            if (announced.appended) {
                // After announceAppended the views see the known children first and the new ones
                // after them in live order. Example: 6 children with new ones at live {1,4}; known
                // is 4, so view row 4 is child 1 and view row 5 is child 4.
                const std::vector<int>& added = announced.rowsOfAdded();
                const int known = parent->childCount() - int(added.size());
                if (row >= known)
                    return parent->child(added[size_t(row - known)]);
            }
            // The row-th child that is not new.
            return parent->child(announced.liveRow(row));
        }
    }
    return parent->child(row);
}

bool TreeModel::isAnnounced(const TreeNode* node) const {
    // A node is unknown to the views when it or any ancestor below the root is unannounced; the
    // empty set makes the common case free.
    if (unannounced_.empty())
        return true;
    for (const TreeNode* n = node; n && n != tree_.root(); n = n->parent())
        if (unannounced_.count(n))
            return false;
    return true;
}

QModelIndex TreeModel::announcedIndex(const TreeNode* node, int column) const {
    // The root is the invisible parent of the top-level rows, so it maps to the invalid index just
    // as null does.
    if (!node || node == tree_.root())
        return {};
    return createIndex(announcedRow(node), column, const_cast<TreeNode*>(node));
}

// --- QAbstractItemModel -----------------------------------------------------------

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks the row against rowCount, that is, against the announced count, so views
    // cannot reach rows they were not told of.
    if (!hasIndex(row, column, parent))
        return {};
    const TreeNode* p = parent.isValid() ? nodeFromIndex(parent) : tree_.root();
    // Views lay out their rows in order, reading each row's node and the rows below
    // it: those of rows a little further down are fetched meanwhile.
    if (p->childCount() > kPrefetchFrom)
        p->prefetchRowsAfter(row);
    // The index always points at the node; only its row is the announced one.
    return createIndex(row, column, announcedChild(p, row));
}

QModelIndex TreeModel::sibling(int row, int column, const QModelIndex& index) const {
    // Views ask for the other cells of a row they paint; the row's node is at hand.
    if (index.isValid() && row == index.row() && column >= 0 && column < columnCount())
        return createIndex(row, column, index.internalPointer());
    // For other rows the base class goes through parent() and index(), which is the slower path.
    return QAbstractItemModel::sibling(row, column, index);
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    const TreeNode* node = nodeFromIndex(child);
    if (!node)
        return {};
    // A top-level node's parent is the root, so its parent index is invalid, as Qt expects.
    return announcedIndex(node->parent());
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return announcedCount(tree_.root());
    // Only column 0 carries children, as Qt tree views expect.
    if (parent.column() != 0)
        return 0;
    return announcedCount(nodeFromIndex(parent));
}

int TreeModel::columnCount(const QModelIndex&) const {
    return columns_->columnCount();
}

bool TreeModel::hasChildren(const QModelIndex& parent) const {
    // An expander is shown only for a node with announced children.
    return rowCount(parent) > 0;
}

static Qt::CheckState toQt(CheckState state) {
    switch (state) {
    case CheckState::Checked:
        return Qt::Checked;
    case CheckState::Mixed:
        return Qt::PartiallyChecked;
    case CheckState::Unchecked:
        break;
    }
    // Unchecked and any value outside the switch end here.
    return Qt::Unchecked;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    const TreeNode* node = nodeFromIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return columns_->text(*node, index.column());
    case Qt::DecorationRole:
        if (decoration_) {
            const int image = columns_->imageIndex(*node, index.column());
            if (image >= 0)
                return decoration_(image);
        }
        return {};
    case ImageIndexRole:
        return columns_->imageIndex(*node, index.column());
    case Qt::CheckStateRole:
        // The check state is given as an int, the form Qt views read for CheckStateRole;
        // uncheckable nodes give none, so no box is drawn.
        if (index.column() == 0 && node->checkType() != CheckType::None)
            return int(toQt(node->checkState()));
        return {};
    case Qt::AccessibleDescriptionRole:
        return columns_->description(*node, index.column());
    case Qt::ToolTipRole: {
        const QString tip = columns_->toolTip(*node, index.column());
        // An empty tip is returned as an invalid QVariant so that the view shows no tool tip at
        // all.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case TreeDataRole:
        // A pointer into the node's own record, valid only as long as the node lives.
        return QVariant::fromValue(&node->data);
    case NodeRole:
        return QVariant::fromValue(const_cast<TreeNode*>(node));
    default:
        return {};
    }
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TreeNode* node = nodeFromIndex(index);
    // Only a tick on column 0 of a checkable node can be set from a view.
    if (!node || role != Qt::CheckStateRole || index.column() != 0 ||
        node->checkType() == CheckType::None)
        return false;
    switch (Qt::CheckState(value.toInt())) {
    case Qt::Checked:
        tree_.setCheckStateByUser(node, CheckState::Checked);
        return true;
    case Qt::Unchecked:
        tree_.setCheckStateByUser(node, CheckState::Unchecked);
        return true;
    case Qt::PartiallyChecked:
        // A partly ticked box cannot be chosen by the user; it is refused like any unknown value.
        break;
    }
    return false;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    const TreeNode* node = nodeFromIndex(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0 && node->checkType() != CheckType::None)
        f |= Qt::ItemIsUserCheckable;
    if (columns_->neverHasChildren(*node))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    return columns_->headerData(section, role);
}

void TreeModel::sort(int column, Qt::SortOrder order) {
    // An out-of-range column, such as -1 from a header with no sort column, is ignored.
    if (column < 0 || column >= columnCount())
        return;
    const TreeColumns& columns = *columns_;
    // The tree sorts, and reports the sort through nodesAboutToBeSorted and nodesSorted, which
    // announce it to the views.
    tree_.sortTree([&columns, column](const TreeNode& a,
                                      const TreeNode& b) { return columns.compare(a, b, column); },
                   order == Qt::AscendingOrder ? SortDirection::Ascending
                                               : SortDirection::Descending);
}

void TreeModel::setExpanded(const QModelIndex& index, bool expanded) {
    // The view's expand or collapse is passed to the tree, which reports it back through
    // nodeExpandedChanged.
    if (TreeNode* node = nodeFromIndex(index))
        tree_.setExpanded(node, expanded);
}

// --- Announcing what was held back ------------------------------------------------

void TreeModel::setAnnouncementInterval(int milliseconds) {
    // Negative values count as 0. An interval of 0 announces everything now, and changesEnded then
    // announces at every end of changes.
    intervalMs_ = std::max(0, milliseconds);
    if (intervalMs_ == 0)
        announcePending();
}

void TreeModel::announcePending() {
    // The timer is stopped first so that a pending timeout cannot announce a second time.
    announceTimer_.stop();
    if (held_.empty())
        return;
    announceHeld();
    // Restarted on each announcement; changesEnded measures the interval from here.
    sinceAnnounced_.start();
    // The views learn the expansion of rows that were expanded before they were told
    // of them.
    std::vector<TreeNode*> announced;
    // Swapped out before any signal is sent, so a slot that causes new announcements fills a fresh
    // list.
    announced.swap(newlyAnnounced_);
    for (const TreeNode* node : announced)
        announceExpansion(node);
    std::vector<TreeNode*> checks;
    // Check changes were held while rows were held; now every index is announced, so each node
    // gets one dataChanged.
    checks.swap(heldChecks_);
    heldCheckSet_.clear();
    for (TreeNode* node : checks) {
        const QModelIndex i = announcedIndex(node);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
}

void TreeModel::announceExpansion(const TreeNode* node) {
    // The whole subtree is walked because rows below a newly announced node are new to the views
    // too.
    if (node->isExpanded())
        emit expandedChanged(announcedIndex(node), true);
    for (const TreeNode* c = node->firstChild(); c; c = c->nextSibling())
        announceExpansion(c);
}

TreeModel::Announced* TreeModel::holdChildren(TreeNode* parent) {
    // An existing entry is reused, so several additions before an announcement pile up in one
    // record.
    const auto it = held_.find(parent);
    if (it != held_.end())
        return &it->second;
    // Below an unannounced parent nothing is held: the views learn that whole subtree when the
    // parent itself is announced.
    if (!isAnnounced(parent))
        return nullptr;
    return &held_[parent];
}

void TreeModel::holdOrder(TreeNode* parent) {
    // The snapshot must be taken before the sort moves children, since afterwards the old order is
    // gone.
    Announced* announced = holdChildren(parent);
    if (!announced || announced->reordered)
        return;
    // Not reordered yet: the known children stand in the order the views know.
    announced->rows.reserve(size_t(parent->childCount()));
    for (TreeNode* c = parent->firstChild(); c; c = c->nextSibling())
        if (!unannounced_.count(c))
            announced->rows.push_back(c);
    announced->reordered = true;
    // Once reordered, rows lists the known children and unannounced_ marks the new ones, so the
    // added list is no longer needed.
    announced->added.clear();
    announced->changed();
}

bool TreeModel::announcePlaced(TreeNode* parent, Announced& announced) {
    const std::vector<int>& rows = announced.rowsOfAdded();
    int places = 0;
    // Counts runs of consecutive new rows. Example: {1,2,5,9} makes three runs, within
    // kMaxPlacedInserts, so it becomes three inserts.
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1)
            ++places;
    if (places > kMaxPlacedInserts)
        return false;
    // First to last, each run of new rows is an insert at its place: the new rows
    // before it are announced already.
    const QModelIndex parentIndex = announcedIndex(parent);
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        // Valid because every new row before this run has been announced and the ones after it lie
        // further down, so the live rows equal the rows the views will have after this insert.
        beginInsertRows(parentIndex, rows[i], rows[j]);
        for (size_t k = i; k <= j; ++k) {
            TreeNode* added = parent->child(rows[k]);
            unannounced_.erase(added);
            newlyAnnounced_.push_back(added);
        }
        // Set before endInsertRows so that views reading rows during the insert already count this
        // run as known.
        announced.announcedFront = j + 1;
        endInsertRows();
        i = j + 1;
    }
    announced.added.clear();
    announced.changed();
    return true;
}

void TreeModel::announceAppended(TreeNode* parent, Announced& announced) {
    const std::vector<int>& rows = announced.rowsOfAdded();
    // Every new row is claimed at the end. Example: 6 children with 2 new is an insert of rows 4
    // to 5; the entry stays held, marked appended, until reorderAnnounced puts the rows in place.
    const int known = parent->childCount() - int(rows.size());
    beginInsertRows(announcedIndex(parent), known, known + int(rows.size()) - 1);
    for (int row : rows) {
        TreeNode* added = parent->child(row);
        unannounced_.erase(added);
        newlyAnnounced_.push_back(added);
    }
    announced.appended = true;
    endInsertRows();
}

void TreeModel::announceHeld() {
    std::vector<TreeNode*> parents;
    // Parents go top level first and then by row, so a deeper parent's index is built after its
    // ancestors' rows are settled.
    parents.reserve(held_.size());
    for (const auto& [parent, announced] : held_)
        parents.push_back(const_cast<TreeNode*>(parent));
    std::sort(parents.begin(), parents.end(), [](const TreeNode* a, const TreeNode* b) {
        const int la = a->level(), lb = b->level();
        return la != lb ? la < lb : a->row() < b->row();
    });

    std::vector<TreeNode*> reordered;
    std::vector<TreeNode*> appended;
    std::vector<TreeNode*> now;
    for (TreeNode* parent : parents) {
        Announced& announced = held_.at(parent);
        if (!announced.reordered) {
            // An entry that holdChildren created but that received no rows is simply dropped.
            if (announced.added.empty()) {
                held_.erase(parent);
                continue;
            }
            if (announcePlaced(parent, announced)) {
                held_.erase(parent);
                continue;
            }
            announceAppended(parent, announced);
            appended.push_back(parent);
            continue;
        }
        now.clear();
        now.reserve(size_t(parent->childCount()));
        int added = 0, places = 0;
        bool inPlace = true;
        size_t known = 0;
        bool previousAdded = false;
        // Walks the live children, counting new rows and their runs, and checking that the known
        // ones are still in rows' order.
        for (TreeNode* c = parent->firstChild(); c; c = c->nextSibling()) {
            now.push_back(c);
            const bool isNew = unannounced_.count(c) != 0;
            if (isNew) {
                ++added;
                if (!previousAdded)
                    ++places;
            } else {
                if (known >= announced.rows.size() || announced.rows[known] != c)
                    inPlace = false;
                ++known;
            }
            previousAdded = isNew;
        }
        const QModelIndex parentIndex = announcedIndex(parent);
        // Example: rows [A,B,C] and live [A,x,B,C,y] are in place with two runs, giving an insert
        // at 1 and another at 4. Each insert also puts the new nodes into rows at the same index,
        // so rows matches the live order up to j.
        if (inPlace && places <= kMaxPlacedInserts) {
            // The known rows kept their order: each run of new rows is an insert at its
            // place, first to last.
            for (size_t i = 0; i < now.size();) {
                if (!unannounced_.count(now[i])) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < now.size() && unannounced_.count(now[j]))
                    ++j;
                beginInsertRows(parentIndex, int(i), int(j) - 1);
                announced.rows.insert(announced.rows.begin() + long(i), now.begin() + long(i),
                                      now.begin() + long(j));
                announced.changed();
                for (size_t k = i; k < j; ++k) {
                    unannounced_.erase(now[k]);
                    newlyAnnounced_.push_back(now[k]);
                }
                endInsertRows();
                i = j;
            }
            held_.erase(parent);
            continue;
        }
        // New rows are first announced at the end of rows, so the layout change below only has to
        // move rows the views already know.
        if (added > 0) {
            // New rows at the end first; the reordering below puts them in place.
            const int first = int(announced.rows.size());
            beginInsertRows(parentIndex, first, first + added - 1);
            for (TreeNode* c : now) {
                if (unannounced_.erase(c)) {
                    announced.rows.push_back(c);
                    newlyAnnounced_.push_back(c);
                }
            }
            announced.changed();
            endInsertRows();
        }
        // When the new order matches the live one after the appends, nothing remains to move.
        if (announced.rows == now)
            held_.erase(parent);
        else
            reordered.push_back(parent);
    }
    // With a single reordered parent and no appended ones, a row that alone changed its place is
    // sent as one move. The first and last differing positions bound the span.
    if (reordered.size() == 1 && appended.empty()) {
        // One row that changed its place is a move.
        TreeNode* parent = reordered.front();
        const std::vector<TreeNode*>& was = held_.at(parent).rows;
        now.clear();
        for (TreeNode* c = parent->firstChild(); c; c = c->nextSibling())
            now.push_back(c);
        size_t first = 0, last = now.size() - 1;
        while (first < now.size() && was[first] == now[first])
            ++first;
        while (last > first && was[last] == now[last])
            --last;
        const auto same = [&](size_t wasFrom, size_t nowFrom, size_t count) {
            return std::equal(was.begin() + long(wasFrom), was.begin() + long(wasFrom + count),
                              now.begin() + long(nowFrom));
        };
        const size_t span = last - first;
        int from = -1, to = -1;
        // Example: was [A,B,C,D], now [A,C,D,B]; first 1, last 3, B moved down. Qt's destination
        // is the row before which it goes in the old order, hence last + 1 = 4.
        if (now[last] == was[first] && same(first + 1, first, span)) {
            from = int(first); // moved down to `last`
            to = int(last) + 1;
        } else if (now[first] == was[last] && same(first, first + 1, span)) {
            from = int(last); // moved up to `first`
            to = int(first);
        }
        if (from >= 0) {
            const QModelIndex parentIndex = announcedIndex(parent);
            beginMoveRows(parentIndex, from, from, parentIndex, to);
            // Dropped between begin and end so that, once the move ends, the views read live rows;
            // Qt itself updates the persistent indexes of a move.
            held_.erase(parent);
            endMoveRows();
            return;
        }
    }
    // Every other case, appended parents included, becomes one layout change limited to these
    // parents.
    reordered.insert(reordered.end(), appended.begin(), appended.end());
    if (!reordered.empty())
        reorderAnnounced(reordered);
}

void TreeModel::reorderAnnounced(const std::vector<TreeNode*>& parents) {
    QList<QPersistentModelIndex> parentIndexes;
    parentIndexes.reserve(qsizetype(parents.size()));
    for (TreeNode* p : parents)
        parentIndexes.append(QPersistentModelIndex(announcedIndex(p)));
    emit layoutAboutToBeChanged(parentIndexes, QAbstractItemModel::VerticalSortHint);
    // Only the indexes below these parents move.
    const std::unordered_set<const TreeNode*> moving(parents.begin(), parents.end());
    QModelIndexList from;
    // Only the direct children of moving parents are remapped; deeper rows keep their row within
    // an unchanged parent.
    for (const QModelIndex& index : persistentIndexList()) {
        const TreeNode* node = nodeFromIndex(index);
        if (node && moving.count(node->parent()))
            from.append(index);
    }
    // Once the entries are gone, announcedIndex gives the live rows that the persistent indexes
    // are moved to.
    for (TreeNode* p : parents)
        held_.erase(p);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : std::as_const(from))
        to.append(announcedIndex(nodeFromIndex(index), index.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged(parentIndexes, QAbstractItemModel::VerticalSortHint);
}

// --- Tree changes -------------------------------------------------------------

void TreeModel::nodesAboutToBeAdded(TreeNode* parent, int, int) {
    // The entry is created before the tree adds rows, so row lookups by views keep giving the old
    // rows during the change.
    holdChildren(parent);
}

void TreeModel::nodesAdded(TreeNode* parent, int first, int last) {
    const auto it = held_.find(parent);
    if (it == held_.end())
        return; // below a row the views do not know yet
    Announced& announced = it->second;
    for (int r = first; r <= last; ++r) {
        TreeNode* added = parent->child(r);
        unannounced_.insert(added);
        // In reordered mode, unannounced_ alone marks the new nodes.
        if (!announced.reordered)
            announced.added.push_back(added);
    }
    announced.changed();
}

void TreeModel::nodesAboutToBeRemoved(TreeNode* parent, int first, int last) {
    // Anything held is announced first, so the removed rows' live positions are the ones the views
    // know.
    announcePending();
    beginRemoveRows(announcedIndex(parent), first, last);
}

void TreeModel::nodesRemoved(TreeNode*, int, int) {
    endRemoveRows();
}

// Rows deleted all over the tree are announced as one layout change: the views lay
// themselves out once, and the persistent indexes are walked once, instead of once
// per row as separate removals would.
void TreeModel::scatteredNodesAboutToBeRemoved(const std::vector<TreeNode*>& nodes) {
    announcePending();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    // A persistent index whose node or any ancestor is doomed is kept as null and ends up invalid.
    const std::unordered_set<const TreeNode*> doomed(nodes.begin(), nodes.end());
    // Kept from here until scatteredNodesRemoved, so the two calls must come in pairs.
    removalPersistent_ = persistentIndexList();
    removalKept_.clear();
    removalKept_.reserve(size_t(removalPersistent_.size()));
    for (const QModelIndex& index : std::as_const(removalPersistent_)) {
        TreeNode* node = nodeFromIndex(index);
        for (const TreeNode* n = node; n && n != tree_.root(); n = n->parent()) {
            if (doomed.count(n)) {
                node = nullptr;
                break;
            }
        }
        removalKept_.push_back(node);
    }
}

void TreeModel::scatteredNodesRemoved() {
    QModelIndexList to;
    to.reserve(removalPersistent_.size());
    for (qsizetype i = 0; i < removalPersistent_.size(); ++i) {
        TreeNode* node = removalKept_[size_t(i)];
        // Rows are read after the removal, so each surviving node gets its new live row.
        to << (node ? createIndex(node->row(), removalPersistent_[i].column(), node)
                    : QModelIndex());
    }
    changePersistentIndexList(removalPersistent_, to);
    removalPersistent_.clear();
    removalKept_.clear();
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void TreeModel::treeAboutToBeCleared() {
    // All held state is dropped inside the reset because the views read the whole model again
    // afterwards.
    beginResetModel();
    held_.clear();
    unannounced_.clear();
    newlyAnnounced_.clear();
    heldChecks_.clear();
    heldCheckSet_.clear();
    announceTimer_.stop();
}

void TreeModel::treeCleared() {
    endResetModel();
}

void TreeModel::nodesAboutToBeSorted(const std::vector<TreeNode*>& parents) {
    if (!parents.empty()) {
        // Announced when the change is over: as inserts at their places when the sort
        // only places new rows, else as a move or a narrow layout change.
        for (TreeNode* p : parents) {
            if (!isAnnounced(p))
                continue;
            // Children from sortedChildCount(p) on are the ones the sort may place. If all of them
            // are new, the added-rows path places them; one known child among them means a known
            // row may move, so the order is snapshotted.
            const int sorted = tree_.sortedChildCount(p);
            for (TreeNode* c = sorted < p->childCount() ? p->child(sorted) : nullptr; c;
                 c = c->nextSibling()) {
                if (!unannounced_.count(c)) {
                    holdOrder(p); // a known row may move
                    break;
                }
            }
        }
        return;
    }
    // Everywhere: one layout change over every persistent index.
    announcePending();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortPersistent_ = persistentIndexList();
}

void TreeModel::nodesSorted(const std::vector<TreeNode*>& parents) {
    if (!parents.empty()) {
        for (TreeNode* p : parents) {
            const auto it = held_.find(p);
            // The live rows moved, so the entry's cached rows must be refreshed.
            if (it != held_.end())
                it->second.changed();
        }
        return;
    }
    QModelIndexList moved;
    moved.reserve(sortPersistent_.size());
    for (const QModelIndex& old : std::as_const(sortPersistent_))
        moved.append(announcedIndex(nodeFromIndex(old), old.column()));
    changePersistentIndexList(sortPersistent_, moved);
    sortPersistent_.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TreeModel::nodeCheckChanged(TreeNode* node) {
    if (!isAnnounced(node))
        return; // the views read it when the row is announced
    if (!held_.empty()) {
        // Every removal announces what is held first, so the node is still there then.
        if (heldCheckSet_.insert(node).second)
            heldChecks_.push_back(node);
        return;
    }
    const QModelIndex i = announcedIndex(node);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TreeModel::nodeExpandedChanged(TreeNode* node, bool expanded) {
    // What the expansion sorts or loads is announced as soon as it is over.
    announceAtEnd_ = true;
    if (!isAnnounced(node))
        return; // told when the row is announced
    emit expandedChanged(announcedIndex(node), expanded);
}

void TreeModel::heldExpansionsReleased() {
    // Held rows are announced before expansionsChanged so the views expand rows they already know.
    announcePending();
    emit expansionsChanged();
}

void TreeModel::nodeDataChanged(TreeNode* node) {
    if (!isAnnounced(node))
        return;
    // Covers every column of the row.
    emit dataChanged(announcedIndex(node), announcedIndex(node, columnCount() - 1));
}

void TreeModel::changesEnded() {
    const bool now = announceAtEnd_;
    announceAtEnd_ = false;
    if (held_.empty())
        return;
    // Announces now when the interval is 0, an expansion asked for it, nothing was announced
    // before, or the interval has passed.
    if (intervalMs_ == 0 || now || !sinceAnnounced_.isValid() ||
        sinceAnnounced_.elapsed() >= intervalMs_) {
        announcePending();
        return;
    }
    if (!announceTimer_.isActive())
        announceTimer_.start(int(std::max<qint64>(1, intervalMs_ - sinceAnnounced_.elapsed())));
}

} // namespace foldertree
