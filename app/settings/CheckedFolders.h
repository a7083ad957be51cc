#pragma once
// The ticked folders of each message store, kept between runs. Per store one key,
// tree name + "\CheckedFolders-" + digest of the store's entry ID, whose value lists the
// digests of the entry IDs of its ticked folders. No entry ID is kept in clear.

#include <QString>

namespace foldertree {
class TreeNode;
class VirtualTree;
} // namespace foldertree

namespace settings {

class TFormStorage;

// MD5 of the text, each character taken as one byte (entry IDs are hexadecimal
// text), as 32 upper-case hexadecimal digits.
QString HashEntryID(const QString& entryID);

// tree name + "\CheckedFolders-" + HashEntryID(store entry ID).
QString checkedFoldersKey(const QString& treeName, const QString& storeEntryID);

// Writes the key of every store of the tree whose folders were loaded in this run:
// the digests of its folders whose check state is exactly ticked, ascending, each
// once, joined by ",". Stores still marked "EX" keep the value of an earlier run.
void SaveCheckedFolders(const foldertree::VirtualTree& tree, TFormStorage& storage,
                        const QString& treeName);

// Ticks the remembered folders below one store, each alone (no propagation, no
// checked event), and expands the parent of each; nothing is unticked. Called at the
// end of loading the store's folders.
void RestoreCheckedFolders(foldertree::VirtualTree& tree, foldertree::TreeNode* storeNode,
                           const TFormStorage& storage, const QString& treeName);

} // namespace settings
