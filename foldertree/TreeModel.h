#pragma once
// A Qt item model over a VirtualTree. The tree stays the owner of the nodes and of
// their order, check states and expansion flags; the model only translates: node
// changes into model signals, and the view's requests (texts, images, the user's
// ticks, expansion) into tree calls. What each column shows and how it compares comes
// from a TreeColumns object.
//
// Signals: inserts and removals are announced row by row as the tree makes them;
// sorting is a layout change with the persistent indexes moved to the nodes' new
// rows; clearing the tree is a model reset. Batches send nothing of their own, so a
// view keeps its expanded rows across them.

#include "foldertree/VirtualTree.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <functional>
#include <memory>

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
    // The root gives the invalid index.
    QModelIndex indexOf(const TreeNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const final;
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

    VirtualTree& tree_;
    std::unique_ptr<TreeColumns> columns_;
    DecorationProvider decoration_;
    QList<QPersistentModelIndex> sortParents_;
    QModelIndexList sortPersistent_;
};

} // namespace foldertree

Q_DECLARE_METATYPE(const foldertree::TTreeData*)
Q_DECLARE_METATYPE(foldertree::TreeNode*)
