#pragma once
// What a screen reader (AT-SPI) sees of a tree view over a TreeModel. Qt's own
// interface for tree views offers a cell's "Toggle" as a change of selection, has no
// way to expand a row, and tells a check box neither when it is unticked nor when it
// is partly ticked. This one keeps Qt's layout of the children (the header's cells,
// then one cell per shown row and column, rows in the order they are shown, so that
// the view's own focus and selection events name the right cell) and gives each cell:
//
// - its text and, as description, what the model says of the row (kind and level);
// - the states checkable, checked or partly checked (check state "mixed"),
//   expandable and expanded, selected and focused;
// - the actions "Toggle" (ticks or unticks the row as a click on its check box does:
//   through the model, with the same cascade to children and parents), "Expand" or
//   "Collapse" (as the expand button, so a store not loaded yet is loaded), and
//   "SetFocus" (makes it the view's current row).
//
// As a table, the tree has the shown rows (in the order they are shown) and the
// model's columns: a screen reader reads "row 3 of 12", a cell at a row and column
// with its column's header, and selects rows as the view lets a user (whole rows).
// Each cell tells its row, column and header cell.
//
// The tree offers "ShowMenu" (its pop-up menu, at the current row) and each visible
// header cell "Press" (as a click on the header). A change of a row's tick is
// announced as a change of its cells' states and descriptions.

#include <QString>

class QTreeView;

namespace foldertree {

// The names of the expand and collapse actions (Qt has none of its own).
inline const QString ExpandAction = QStringLiteral("Expand");
inline const QString CollapseAction = QStringLiteral("Collapse");

// Has screen readers see `view`, whose model is a TreeModel, through the interface
// above from now on (also when an interface was made for it while it was being built,
// for instance when its accessible name was set).
void useTreeViewAccessibility(QTreeView& view);

} // namespace foldertree
