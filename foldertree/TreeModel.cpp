#include "foldertree/TreeModel.h"

namespace foldertree {

QVariant TreeColumns::headerData(int, int) const {
    return {};
}

int TreeColumns::imageIndex(const TreeNode&, int) const {
    return -1;
}

int TreeColumns::compare(const TreeNode&, const TreeNode&, int) const {
    return 0;
}

TreeModel::TreeModel(VirtualTree& tree, std::unique_ptr<TreeColumns> columns, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), columns_(std::move(columns)) {
    tree_.addListener(this);
}

TreeModel::~TreeModel() {
    tree_.removeListener(this);
}

void TreeModel::setDecorationProvider(DecorationProvider provider) {
    decoration_ = std::move(provider);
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
    if (!node || node == tree_.root())
        return {};
    return createIndex(node->row(), column, const_cast<TreeNode*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    const TreeNode* p = parent.isValid() ? nodeFromIndex(parent) : tree_.root();
    return createIndex(row, column, p->child(row));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    const TreeNode* node = nodeFromIndex(child);
    if (!node)
        return {};
    return indexOf(node->parent());
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return tree_.root()->childCount();
    if (parent.column() != 0)
        return 0;
    return nodeFromIndex(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const {
    return columns_->columnCount();
}

bool TreeModel::hasChildren(const QModelIndex& parent) const {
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
        if (index.column() == 0 && node->checkType() != CheckType::None)
            return int(toQt(node->checkState()));
        return {};
    case TreeDataRole:
        return QVariant::fromValue(&node->data);
    case NodeRole:
        return QVariant::fromValue(const_cast<TreeNode*>(node));
    default:
        return {};
    }
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TreeNode* node = nodeFromIndex(index);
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
    return f;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    return columns_->headerData(section, role);
}

void TreeModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    const TreeColumns& columns = *columns_;
    tree_.sortTree([&columns, column](const TreeNode& a,
                                      const TreeNode& b) { return columns.compare(a, b, column); },
                   order == Qt::AscendingOrder ? SortDirection::Ascending
                                               : SortDirection::Descending);
}

void TreeModel::setExpanded(const QModelIndex& index, bool expanded) {
    if (TreeNode* node = nodeFromIndex(index))
        tree_.setExpanded(node, expanded);
}

// --- Tree changes -------------------------------------------------------------

void TreeModel::nodesAboutToBeAdded(TreeNode* parent, int first, int last) {
    beginInsertRows(indexOf(parent), first, last);
}

void TreeModel::nodesAdded(TreeNode*, int, int) {
    endInsertRows();
}

void TreeModel::nodesAboutToBeRemoved(TreeNode* parent, int first, int last) {
    beginRemoveRows(indexOf(parent), first, last);
}

void TreeModel::nodesRemoved(TreeNode*, int, int) {
    endRemoveRows();
}

void TreeModel::treeAboutToBeCleared() {
    beginResetModel();
}

void TreeModel::treeCleared() {
    endResetModel();
}

void TreeModel::nodesAboutToBeSorted(const std::vector<TreeNode*>& parents) {
    // An empty list means everywhere; the root stands for the top level.
    sortParents_.clear();
    for (TreeNode* p : parents)
        sortParents_.append(QPersistentModelIndex(indexOf(p)));
    emit layoutAboutToBeChanged(sortParents_, QAbstractItemModel::VerticalSortHint);
    sortPersistent_ = persistentIndexList();
}

void TreeModel::nodesSorted(const std::vector<TreeNode*>&) {
    QModelIndexList moved;
    moved.reserve(sortPersistent_.size());
    for (const QModelIndex& old : std::as_const(sortPersistent_))
        moved.append(indexOf(nodeFromIndex(old), old.column()));
    changePersistentIndexList(sortPersistent_, moved);
    sortPersistent_.clear();
    emit layoutChanged(sortParents_, QAbstractItemModel::VerticalSortHint);
    sortParents_.clear();
}

void TreeModel::nodeCheckChanged(TreeNode* node) {
    const QModelIndex i = indexOf(node);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TreeModel::nodeExpandedChanged(TreeNode* node, bool expanded) {
    emit expandedChanged(indexOf(node), expanded);
}

void TreeModel::nodeDataChanged(TreeNode* node) {
    emit dataChanged(indexOf(node), indexOf(node, columnCount() - 1));
}

} // namespace foldertree
