/*
 * Converts between trees and indented text for tests. addRows parses text into VirtualTree nodes,
 * while modelText and treeText print a model or a tree in the same form, so both can be compared
 * with one string.
 */
#include "TreeText.h"

#include <QStringList>
#include <vector>

namespace foldertree::testing {

namespace {

// A row with CheckType::None gets no mark. Any other type prints its state's box, and Unchecked
// falls through to "[ ] ".
QString mark(CheckType type, CheckState state) {
    if (type == CheckType::None)
        return {};
    switch (state) {
    case CheckState::Checked:
        return QStringLiteral("[x] ");
    case CheckState::Mixed:
        return QStringLiteral("[~] ");
    case CheckState::Unchecked:
        break;
    }
    return QStringLiteral("[ ] ");
}

void appendModelRows(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                     QString& out) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        out += QString(depth * 2, QLatin1Char(' '));
        const QVariant check = i.data(Qt::CheckStateRole);
        // A row whose CheckStateRole holds no value gets no mark, just as mark() does for
        // CheckType::None.
        if (check.isValid()) {
            switch (Qt::CheckState(check.toInt())) {
            case Qt::Checked:
                out += QStringLiteral("[x] ");
                break;
            case Qt::PartiallyChecked:
                out += QStringLiteral("[~] ");
                break;
            case Qt::Unchecked:
                out += QStringLiteral("[ ] ");
                break;
            }
        }
        out += i.data().toString() + QLatin1Char('\n');
        // Recurses into every child whether or not it is expanded, printing each parent before its
        // children.
        appendModelRows(model, i, depth + 1, out);
    }
}

} // namespace

void addRows(VirtualTree& tree, const QString& text, TreeNode* parent) {
    // All rows are added inside one batch, so sorting waits for the batch to end instead of
    // running on each addChild.
    VirtualTree::Batch batch(tree);
    // parents[d] is the last row added at depth d.
    std::vector<TreeNode*> parents{parent};
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        int blanks = 0;
        while (blanks < line.size() && line[blanks] == QLatin1Char(' '))
            ++blanks;
        // Odd indents round down: three blanks give depth 1.
        const size_t depth = size_t(blanks / 2);
        QString rest = line.mid(blanks);
        CheckType type = CheckType::None;
        CheckState state = CheckState::Unchecked;
        // A mark needs all four characters "[x] ". Index 1 picks the state, and any letter other
        // than x or ~ reads as unchecked.
        if (rest.startsWith(QLatin1Char('[')) && rest.size() >= 4) {
            type = CheckType::TriState;
            state = rest[1] == QLatin1Char('x')   ? CheckState::Checked
                    : rest[1] == QLatin1Char('~') ? CheckState::Mixed
                                                  : CheckState::Unchecked;
            rest = rest.mid(4);
        }
        // Dropping deeper entries attaches the row to the last row at its own level. For "a\n
        // a1\nb", b resizes parents back to {parent} and lands beside a.
        parents.resize(depth + 1);
        TreeNode* node = tree.addChild(parents[depth]);
        node->data.Subject = rest;
        tree.setCheckType(node, type);
        tree.setCheckState(node, state);
        parents.push_back(node);
    }
}

QString modelText(const QAbstractItemModel& model) {
    QString out;
    appendModelRows(model, {}, 0, out);
    return out;
}

QString treeText(const VirtualTree& tree) {
    QString out;
    tree.forEach([&](TreeNode& n) {
        out += QString(n.level() * 2, QLatin1Char(' ')) + mark(n.checkType(), n.checkState()) +
               n.data.Subject + QLatin1Char('\n');
    });
    return out;
}

TreeNode* findNode(const VirtualTree& tree, const QString& subject) {
    // Returns the first match in walk order.
    for (TreeNode* n = tree.next(nullptr); n; n = tree.next(n))
        if (n->data.Subject == subject)
            return n;
    return nullptr;
}

} // namespace foldertree::testing
