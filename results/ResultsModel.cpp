/*
 * Adapts the results columns to the TreeColumns interface that a TreeModel reads. Level-0 nodes
 * count as group rows and all deeper nodes as item rows. Cell texts come from resultsCellText with
 * the stored locale, and images and sorting come from the shared tree routines. Tooltips come from
 * the ResultsTree's record of rows a removal left.
 */
#include "results/ResultsModel.h"

#include "foldertree/CorTree.h"
#include "results/ResultsTree.h"

namespace twsp {

namespace {

ResultsRowKind kindOf(const foldertree::TreeNode& node) {
    return node.level() == 0 ? ResultsRowKind::Group : ResultsRowKind::Item;
}

} // namespace

QVariant ResultsTreeColumns::headerData(int column, int role) const {
    // Also keeps the resultsColumns index in bounds.
    if (column < 0 || column >= resultsColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(resultsColumns[size_t(column)].caption);
    return {};
}

QString ResultsTreeColumns::text(const foldertree::TreeNode& node, int column) const {
    return resultsCellText(node.data, kindOf(node), column, locale_);
}

int ResultsTreeColumns::imageIndex(const foldertree::TreeNode& node, int column) const {
    return foldertree::GetTreeImageIndex(node, column);
}

int ResultsTreeColumns::compare(const foldertree::TreeNode& a, const foldertree::TreeNode& b,
                                int column) const {
    return foldertree::CompareTreeNodes(a, b, column);
}

bool ResultsTreeColumns::neverHasChildren(const foldertree::TreeNode& node) const {
    return kindOf(node) == ResultsRowKind::Item;
}

QString ResultsTreeColumns::toolTip(const foldertree::TreeNode& node, int) const {
    // Without a ResultsTree, or when no reason was noted, the row has no tooltip.
    const QString reason = results_ ? results_->notRemovedReason(&node) : QString();
    return reason.isEmpty() ? QString() : QStringLiteral("Not removed: ") + reason;
}

QString ResultsTreeColumns::description(const foldertree::TreeNode& node, int) const {
    // The spoken levels are one-based while node levels are zero-based; one child gives "Group of
    // 1 item".
    if (kindOf(node) == ResultsRowKind::Group)
        return (node.childCount() == 1
                    ? QStringLiteral("Group of 1 item")
                    : QStringLiteral("Group of %1 items").arg(node.childCount())) +
               QStringLiteral(", level 1");
    const QString kind =
        node.isChecked() ? QStringLiteral("Duplicate") : QStringLiteral("Kept item");
    // A parent-less item row names an empty group subject.
    const foldertree::TreeNode* group = node.parent();
    return kind + QStringLiteral(", level 2, group ") + (group ? group->data.Subject : QString());
}

} // namespace twsp
