#pragma once
// A Qt item model over a VirtualTree. The tree stays the owner of the nodes and of
// their order, check states and expansion flags; the model only translates: node
// changes into model signals, and the view's requests (texts, images, the user's
// ticks, expansion) into tree calls. What each column shows and how it compares comes
// from a TreeColumns object.
//
// Signals: the model tells its views what changed when the tree's outermost change or
// batch ends, in the cheapest terms that are exact: a row that appears at its sorted
// place is an insert there, a row that moves is a move, a sort that changes nothing
// sends nothing, and only a reordering of many rows is a layout change, naming only
// the parents whose children moved. New rows scattered over many places are one insert
// after the known rows and one layout change. Clearing the tree is a model reset.
// Batches send nothing of their own, so a view keeps its expanded rows across them.
//
// Views lay out all their shown rows after every structural change, so a tree that
// grows row by row while the window handles its events after each row would cost a
// full layout per row. With an announcement interval the model holds such changes
// back and announces what gathered at most once per interval: the views keep seeing
// the tree as it was last announced (their indexes stay exact) until then. Removals,
// expansion, full sorts and resets are announced at once, after what was held back.

#include "foldertree/VirtualTree.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QTimer>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace foldertree {

// What a tree shows in its columns. Columns are the model's columns (0-based); a tree
// without columns has a single column 0.
class TreeColumns {
public:
    virtual ~TreeColumns() = default;
    virtual int columnCount() const = 0;
    virtual QVariant headerData(int column, int role) const;
    virtual QString text(const TreeNode& node, int column) const = 0;
    // Index into the tree's image list; -1 for no image.
    virtual int imageIndex(const TreeNode& node, int column) const;
    // Negative, zero or positive as a sorts before, with or after b by this column.
    virtual int compare(const TreeNode& a, const TreeNode& b, int column) const;
    // What a screen reader says of the row besides its text: its kind and its level
    // (Qt::AccessibleDescriptionRole). Empty by default.
    virtual QString description(const TreeNode& node, int column) const;
    // The cell's tooltip (Qt::ToolTipRole); empty (none) by default.
    virtual QString toolTip(const TreeNode& node, int column) const;
    // True for rows that can never receive children (Qt::ItemNeverHasChildren): views
    // then skip their expansion bookkeeping for those rows. False by default.
    virtual bool neverHasChildren(const TreeNode& node) const;
};

class TreeModel : public QAbstractItemModel, private TreeListener {
    Q_OBJECT
public:
    enum Role {
        // const TTreeData* of the row
        TreeDataRole = Qt::UserRole + 1,
        // TreeNode* of the row
        NodeRole,
        // int: TreeColumns::imageIndex of the cell
        ImageIndexRole,
    };

    // Turns an image index into the Qt::DecorationRole value (an icon); the widgets
    // side supplies it so that this model needs no QtGui.
    using DecorationProvider = std::function<QVariant(int imageIndex)>;

    // The tree must outlive the model.
    TreeModel(VirtualTree& tree, std::unique_ptr<TreeColumns> columns, QObject* parent = nullptr);
    ~TreeModel() override;

    VirtualTree& tree() const { return tree_; }
    const TreeColumns& columns() const { return *columns_; }
    void setDecorationProvider(DecorationProvider provider);

    TreeNode* nodeFromIndex(const QModelIndex& index) const;
    // The root gives the invalid index. Announces what was held back first, so that the
    // index is one the views know.
    QModelIndex indexOf(const TreeNode* node, int column = 0) const;

    // Structural changes are announced at most once per `interval` (0: at the end of
    // every outermost change or batch of the tree). Changes held back are announced
    // when the interval is over, also when nothing else happens.
    void setAnnouncementInterval(int milliseconds);
    int announcementInterval() const { return intervalMs_; }
    // Announces what was held back now.
    void announcePending();
    bool hasPendingAnnouncements() const { return !held_.empty(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const final;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QModelIndex parent(const QModelIndex& child) const final;
    int rowCount(const QModelIndex& parent = {}) const final;
    int columnCount(const QModelIndex& parent = {}) const final;
    bool hasChildren(const QModelIndex& parent = {}) const final;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Qt::CheckStateRole is the user's tick: it propagates and raises the checked event.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // A one-off stable sort of the top level and the expanded rows by the column.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The view's expansion, passed to the tree (which loads and sorts as needed).
    void setExpanded(const QModelIndex& index, bool expanded);

signals:
    // The tree expanded or collapsed a node; views follow.
    void expandedChanged(const QModelIndex& index, bool expanded);
    // The tree expanded or collapsed many nodes at once (rows announced first); views
    // compare every row's expansion with the tree's.
    void expansionsChanged();

private:
    void nodesAboutToBeAdded(TreeNode* parent, int first, int last) override;
    void nodesAdded(TreeNode* parent, int first, int last) override;
    void nodesAboutToBeRemoved(TreeNode* parent, int first, int last) override;
    void nodesRemoved(TreeNode* parent, int first, int last) override;
    void treeAboutToBeCleared() override;
    void treeCleared() override;
    void nodesAboutToBeSorted(const std::vector<TreeNode*>& parents) override;
    void nodesSorted(const std::vector<TreeNode*>& parents) override;
    void nodeCheckChanged(TreeNode* node) override;
    void nodeExpandedChanged(TreeNode* node, bool expanded) override;
    void nodeDataChanged(TreeNode* node) override;
    void scatteredNodesAboutToBeRemoved(const std::vector<TreeNode*>& nodes) override;
    void scatteredNodesRemoved() override;
    void heldExpansionsReleased() override;
    void changesEnded() override;

    // The children of a parent as the views know them, while the tree's differ.
    // Mostly the tree only added children: the views know the others in the tree's
    // order, and the new ones are listed. Once known children are reordered, the
    // known order is kept in full.
    struct Announced {
        // Children not announced yet (while `reordered` is false).
        std::vector<const TreeNode*> added;
        bool reordered = false;
        // The announced children in their announced order (while `reordered`).
        std::vector<TreeNode*> rows;
        // Row by node, built when first asked for.
        mutable std::unordered_map<const TreeNode*, int> rowOf;
        // The tree rows of `added`, ascending, built when first asked for.
        mutable std::vector<int> addedRows;
        mutable bool addedRowsKnown = false;
        // While the added children are announced run by run, first to last: how many
        // of `addedRows` the views know already.
        size_t announcedFront = 0;
        // The added children are announced after the known ones, in tree order, and
        // are put in place by a layout change next.
        bool appended = false;
        int row(const TreeNode* node) const;
        const std::vector<int>& rowsOfAdded() const;
        // The added children that the views do not know yet.
        int unannouncedCount() const { return int(added.size() - announcedFront); }
        // The tree row of the `row`-th child that the views know.
        int liveRow(int row) const;
        void changed() {
            rowOf.clear();
            addedRowsKnown = false;
            announcedFront = 0;
            appended = false;
        }
    };
    // The index the views know for a node that they know.
    QModelIndex announcedIndex(const TreeNode* node, int column = 0) const;
    int announcedRow(const TreeNode* node) const;
    int announcedCount(const TreeNode* parent) const;
    TreeNode* announcedChild(const TreeNode* parent, int row) const;
    bool isAnnounced(const TreeNode* node) const;
    // Remembers the parent's children as announced before the tree changes them.
    Announced* holdChildren(TreeNode* parent);
    // Keeps the announced order in full before known children are reordered.
    void holdOrder(TreeNode* parent);
    void announceHeld();
    void announceExpansion(const TreeNode* node);
    // Announces the added children at their places; false when they are too scattered.
    bool announcePlaced(TreeNode* parent, Announced& announced);
    // Announces the added children after the known ones, for a layout change to put
    // in place: no walk over the known children.
    void announceAppended(TreeNode* parent, Announced& announced);
    // Moves the persistent indexes below `parents` to their nodes' rows in the tree
    // while the announced children become the tree's.
    void reorderAnnounced(const std::vector<TreeNode*>& parents);

    VirtualTree& tree_;
    std::unique_ptr<TreeColumns> columns_;
    DecorationProvider decoration_;
    QModelIndexList sortPersistent_;
    // While many nodes are deleted together: the persistent indexes, and for each the
    // node it stays with (null when its node goes).
    QModelIndexList removalPersistent_;
    std::vector<TreeNode*> removalKept_;

    std::unordered_map<const TreeNode*, Announced> held_;
    // Nodes added under announced parents that the views have not been told of yet;
    // everything below them is unknown to the views as well.
    std::unordered_set<const TreeNode*> unannounced_;
    // Announced by the announcement under way; their expansion is told after it.
    std::vector<TreeNode*> newlyAnnounced_;
    // Known rows whose tick changed while other changes were held back: told with
    // them, when finding a row's announced place is cheap again.
    std::vector<TreeNode*> heldChecks_;
    std::unordered_set<const TreeNode*> heldCheckSet_;
    int intervalMs_ = 0;
    // An expansion happened in this change: what it sorted is announced at its end.
    bool announceAtEnd_ = false;
    QElapsedTimer sinceAnnounced_;
    QTimer announceTimer_;
};

} // namespace foldertree

Q_DECLARE_METATYPE(const foldertree::TTreeData*)
Q_DECLARE_METATYPE(foldertree::TreeNode*)
