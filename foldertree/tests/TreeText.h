#pragma once
// Trees written as indented text, two blanks per level, for building test trees and
// comparing them with what a model shows. A check box is written before the text:
// "[ ]" unticked, "[x]" ticked, "[~]" mixed; a row without one has no mark.

#include "foldertree/VirtualTree.h"

#include <QAbstractItemModel>
#include <QString>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace foldertree::testing {

// Adds the rows of `text` below `parent` (nullptr: the top level) inside one batch;
// each row's text becomes the node's Subject and its mark its three-state check box.
void addRows(VirtualTree& tree, const QString& text, TreeNode* parent = nullptr);

// Every row of the model, expanded or not, column 0's text.
QString modelText(const QAbstractItemModel& model);

// Every node of the tree, with its Subject.
QString treeText(const VirtualTree& tree);

// The node with this Subject, first in tree order; nullptr when there is none.
TreeNode* findNode(const VirtualTree& tree, const QString& subject);

} // namespace foldertree::testing
