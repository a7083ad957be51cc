/*
 * Builds ResultsTree content through its public row calls and writes trees and models as indented
 * text for the tests' string comparisons. addMember wraps each insertion in beginUpdate and
 * endUpdate, and it fills the record before initialiseRow, the call that marks the row. treeText
 * walks the tree's nodes, while modelText walks any QAbstractItemModel through its indexes. The
 * model text therefore also carries every column's cell.
 */
#include "ResultsTestSupport.h"

namespace twsp::testing {

using foldertree::CheckType;
using foldertree::TreeNode;

RowRef addMember(ResultsTree& tree, const QString& originalEntryId, const Member& member) {
    tree.beginUpdate();
    RowRef group = tree.findGroup(originalEntryId);
    // The first member of a new group gives the group its subject, and the group's EntryID is the
    // original's id, so later calls with the same id find and reuse it.
    if (!group) {
        group = tree.addGroupRow();
        TTreeData& g = tree.record(group);
        g.Subject = member.subject;
        g.EntryID = originalEntryId;
        tree.initialiseRow(group);
    }
    const RowRef row = tree.addItemRow(group);
    TTreeData& d = tree.record(row);
    d.Subject = member.subject;
    d.EntryID = member.entryId;
    d.LastModificationTime = member.lastModification;
    d.CreationTime = member.creation;
    d.Size = member.size;
    d.EmptyFields = member.emptyFields;
    // initialiseRow comes only after every field is set, since marking reads those fields when the
    // row is initialised.
    tree.initialiseRow(row);
    tree.endUpdate();
    return row;
}

namespace {

QString mark(const TreeNode& node) {
    if (node.checkType() == CheckType::None)
        return {};
    return node.isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
}

void writeNode(const TreeNode& node, int depth, QString& out) {
    out += QString(depth * 2, u' ') + mark(node) + node.data.Subject + u'\n';
    for (int i = 0; i < node.childCount(); ++i)
        writeNode(*node.child(i), depth + 1, out);
}

void writeModel(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                QString& out) {
    // Recurses into every row whatever its expansion, asking columnCount for each parent. A mark
    // appears only where CheckStateRole gives a valid value, so group rows get none.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex first = model.index(r, 0, parent);
        const QVariant check = model.data(first, Qt::CheckStateRole);
        QString line = QString(depth * 2, u' ');
        if (check.isValid())
            line += check.toInt() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
        QStringList cells;
        for (int c = 0; c < model.columnCount(parent); ++c)
            cells << model.data(model.index(r, c, parent)).toString();
        out += line + cells.join(QStringLiteral(" | ")) + u'\n';
        writeModel(model, first, depth + 1, out);
    }
}

} // namespace

QString treeText(const ResultsTree& tree) {
    QString out;
    const TreeNode* root = tree.tree().root();
    // The root node is not written; its children start at depth 0.
    for (int i = 0; i < root->childCount(); ++i)
        writeNode(*root->child(i), 0, out);
    return out;
}

QString modelText(const QAbstractItemModel& model) {
    QString out;
    writeModel(model, {}, 0, out);
    return out;
}

} // namespace twsp::testing
