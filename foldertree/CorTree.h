#pragma once
// The tree routines: filling the folder tree from the message stores, loading a store
// when it is expanded, the Insert and Delete keys, and the text, image and comparison
// of a node shared by the folder tree and the results tree. Plain functions that take
// the tree they work on.

#include "foldertree/VirtualTree.h"
#include "outlook/Outlook.h"

#include <functional>

namespace foldertree {

// The column that a tree asks for when it names none (a tree without columns, or
// the main text of a row).
constexpr int NoColumn = -1;

// The marker in a store node's StoreID while its folders are not loaded.
inline const QString kUnloadedStoreMarker = QStringLiteral("EX");

enum class ImageKind { Normal, Selected, State, Overlay };

// What loading a store needs besides the tree.
struct StoreLoading {
    // Opens stores by entry ID; nullptr leaves every store unloaded.
    outlook::Session* session = nullptr;
    // Runs at the end of loading a store, before the store counts as loaded (restoring
    // the remembered ticks of its folders).
    std::function<void(VirtualTree& tree, TreeNode& storeNode)> afterStoreLoaded{};
    // true while a store loads (the busy cursor), false afterwards, however it ends.
    std::function<void(bool busy)> busy{};
};

// One node per store at the end of the top level. Personal-folders stores (kinds 1
// and 2) are expanded, which loads them through the tree's expanding handler; other
// stores get a placeholder child so that they show an expand button. A failing store
// is skipped.
void AddStores(VirtualTree& tree, outlook::Stores& stores);
// Adds, as AddStores does, the stores that the first level does not show yet (by entry
// ID), and loads each of them at once (they are stores the user just opened).
void AddNewStores(VirtualTree& tree, outlook::Stores& stores);

// The contact folders of the collection with all of their subfolders, below the store
// node; folders of other types are skipped with everything below them.
void AddContactFolders(VirtualTree& tree, TreeNode* storeNode, outlook::Folders& folders);

// Every folder of the collection with all of its subfolders, below `parent`.
void AddSubFolders(VirtualTree& tree, TreeNode* parent, outlook::Folders& folders);

// The expanding handler of the folder tree: loads a store node that is not loaded yet
// and does nothing for any other node. Returns false when the store could not be
// loaded: the node then keeps its marker and its placeholder and stays collapsed, so
// that expanding it again tries again.
bool FoldersVSTExpanding(VirtualTree& tree, TreeNode& node, const StoreLoading& loading);

// Installs the folder tree's sorting (CompareTreeNodes on the column none) and its
// expanding handler (FoldersVSTExpanding with `loading`, which must outlive the tree
// or be replaced).
void SetUpFolderTree(VirtualTree& tree, const StoreLoading& loading);

// The Insert and Delete keys (Qt::Key_Insert, Qt::Key_Delete) on the folder tree. Insert
// flips the focused node between ticked and unticked (mixed counts as ticked) on that
// node alone; Delete unticks every ticked node. Neither propagates nor raises the
// checked event. Other keys, and Insert without a focused node, do nothing. The caller
// passes the key on to the view's own handling in every case.
void HandleFolderTreeKey(VirtualTree& tree, TreeNode* focused, int key);

// Unticks every ticked node, in one batch, as the Delete key does.
void UncheckAll(VirtualTree& tree);

// The image of a node in a column: the item-type picture for the normal and selected
// image of column 0 or none, no image (-1) for other columns; the state and overlay
// images keep the index passed in. Never ghosted.
void GetTreeImageIndex(const TreeNode& node, ImageKind kind, int column, bool& ghosted, int& index);
int GetTreeImageIndex(const TreeNode& node, int column);

// UTF-16 code unit by code unit after mapping a-z to A-Z (and nothing else); a text
// that is the beginning of another sorts first. Negative, zero or positive.
int CompareTexts(const QString& a, const QString& b);
// Equal when both round to the same millisecond.
int CompareDateTimes(double a, double b);
// -1, 0 or 1.
int CompareIntegers(qint32 a, qint32 b);

// Rows compared by a column: none and 0 by Subject, 1 by Folder, 2 by CreationTime,
// 3 by LastModificationTime, 4 by Size, 5 by MatchedOn; any other column compares equal.
int CompareTreeNodes(const TreeNode& a, const TreeNode& b, int column);
// The leading part of CompareTexts as a number (VirtualTree::SortPrefix): the
// beginning of the text as CompareTexts maps it (up to eight units). Texts whose
// numbers differ compare as the numbers do.
quint64 TextSortPrefix(const QString& text);

} // namespace foldertree
