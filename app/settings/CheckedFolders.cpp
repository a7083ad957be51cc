#include "app/settings/CheckedFolders.h"

#include "app/settings/FormStorage.h"
#include "foldertree/VirtualTree.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>
#include <vector>

namespace settings {

using foldertree::CheckState;
using foldertree::TreeNode;
using foldertree::VirtualTree;

namespace {

const QString kNotLoaded = QStringLiteral("EX");

// Every node below `top` (not `top` itself), in tree order.
template <typename Visit> void forEachBelow(const VirtualTree& tree, TreeNode* top, Visit visit) {
    if (!top->hasChildren())
        return;
    const TreeNode* end = tree.nextSkippingChildren(top);
    for (TreeNode* node = tree.next(top); node && node != end; node = tree.next(node))
        visit(*node);
}

} // namespace

QString HashEntryID(const QString& entryID) {
    return QString::fromLatin1(
        QCryptographicHash::hash(entryID.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

QString checkedFoldersKey(const QString& treeName, const QString& storeEntryID) {
    return treeName + QStringLiteral("\\CheckedFolders-") + HashEntryID(storeEntryID);
}

void SaveCheckedFolders(const VirtualTree& tree, TFormStorage& storage, const QString& treeName) {
    TreeNode* root = tree.root();
    for (int i = 0; i < root->childCount(); ++i) {
        TreeNode* store = root->child(i);
        if (store->data.StoreID == kNotLoaded)
            continue;
        QStringList digests;
        forEachBelow(tree, store, [&digests](const TreeNode& folder) {
            if (!folder.data.EntryID.isEmpty() && folder.checkState() == CheckState::Checked)
                digests.append(HashEntryID(folder.data.EntryID));
        });
        digests.sort();
        digests.removeDuplicates();
        storage.writeString(checkedFoldersKey(treeName, store->data.EntryID),
                            digests.join(QLatin1Char(',')));
    }
}

void RestoreCheckedFolders(VirtualTree& tree, TreeNode* storeNode, const TFormStorage& storage,
                           const QString& treeName) {
    if (!storeNode)
        return;
    const QString value =
        storage.readString(checkedFoldersKey(treeName, storeNode->data.EntryID), QString());
    QSet<QString> remembered;
    for (const QString& digest : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        remembered.insert(digest.toUpper());
    if (remembered.isEmpty())
        return;

    // Found first and changed afterwards: expanding a node re-sorts its children,
    // which would upset a walk still going through them.
    std::vector<TreeNode*> found;
    forEachBelow(tree, storeNode, [&](TreeNode& folder) {
        if (remembered.contains(HashEntryID(folder.data.EntryID)))
            found.push_back(&folder);
    });

    VirtualTree::Batch batch(tree);
    for (TreeNode* folder : found) {
        tree.setCheckState(folder, CheckState::Checked);
        TreeNode* parent = folder->parent();
        // A store still marked "EX" is the one being loaded by its own expansion, which
        // shows it anyway; expanding it here would start loading it a second time.
        if (parent == storeNode && storeNode->data.StoreID == kNotLoaded)
            continue;
        tree.setExpanded(parent, true);
    }
}

} // namespace settings
