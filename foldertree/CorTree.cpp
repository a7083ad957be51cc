#include "foldertree/CorTree.h"

#include <QSet>
#include <QtMath>

namespace foldertree {

namespace {

// Store kinds of personal-folders files, loaded at start-up.
bool isPersonalFolders(int kind) {
    return kind == 1 || kind == 2;
}

class BusyGuard {
public:
    explicit BusyGuard(const std::function<void(bool)>& busy) : busy_(busy) {
        if (busy_)
            busy_(true);
    }
    ~BusyGuard() {
        if (busy_)
            busy_(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    const std::function<void(bool)>& busy_;
};

// The record is read completely before the node is added, so that a node added
// outside a batch is placed by its name at once.
TreeNode* addFolderNode(VirtualTree& tree, TreeNode* parent, outlook::Folder& folder, int type) {
    TTreeData record;
    record.DefaultItemType = quint8(type);
    record.Subject = folder.name();
    record.EntryID = folder.entryId();
    record.StoreID = folder.storeId();
    TreeNode* node = tree.addChild(parent, std::move(record));
    tree.setCheckType(node, CheckType::TriState);
    tree.initializeNode(node);
    return node;
}

enum class Which { ContactFoldersOnly, AllFolders };

void addFolders(VirtualTree& tree, TreeNode* parent, outlook::Folders& folders, Which which) {
    std::unique_ptr<outlook::Folder> folder;
    try {
        folder = folders.getFirst();
    } catch (const std::exception&) {
        return;
    }
    while (folder) {
        try {
            const int type = folder->defaultItemType();
            if (which == Which::AllFolders || type == outlook::ContactItem) {
                TreeNode* node = addFolderNode(tree, parent, *folder, type);
                auto subfolders = folder->folders();
                addFolders(tree, node, *subfolders, Which::AllFolders);
            }
        } catch (const std::exception&) {
            // This folder is left as far as it got; the next one is tried.
        }
        try {
            folder = folders.getNext();
        } catch (const std::exception&) {
            break;
        }
    }
}

// A top-level node for the store, not loaded yet.
TreeNode* addStoreNode(VirtualTree& tree, const outlook::Store& store) {
    TTreeData record;
    record.Subject = store.name();
    record.EntryID = store.entryId();
    record.StoreID = kUnloadedStoreMarker;
    TreeNode* node = tree.addChild(nullptr, std::move(record));
    tree.initializeNode(node);
    return node;
}

} // namespace

void AddStores(VirtualTree& tree, outlook::Stores& stores) {
    VirtualTree::Batch batch(tree);
    const int n = stores.count();
    for (int i = 1; i <= n; ++i) {
        try {
            auto store = stores.item(i);
            TreeNode* node = addStoreNode(tree, *store);
            if (isPersonalFolders(store->kind())) {
                // Loading gives the node its check box.
                tree.setExpanded(node, true);
            } else {
                tree.initializeNode(tree.addChild(node));
            }
        } catch (const std::exception&) {
            // This store is left as far as it got; the next one is tried.
        }
    }
}

void AddNewStores(VirtualTree& tree, outlook::Stores& stores) {
    QSet<QString> shown;
    const TreeNode* root = tree.root();
    for (int i = 0; i < root->childCount(); ++i)
        shown.insert(root->child(i)->data.EntryID);
    VirtualTree::Batch batch(tree);
    const int n = stores.count();
    for (int i = 1; i <= n; ++i) {
        try {
            auto store = stores.item(i);
            if (shown.contains(store->entryId()))
                continue;
            TreeNode* node = addStoreNode(tree, *store);
            tree.setExpanded(node, true);
        } catch (const std::exception&) {
            // This store is left as far as it got; the next one is tried.
        }
    }
}

void AddContactFolders(VirtualTree& tree, TreeNode* storeNode, outlook::Folders& folders) {
    addFolders(tree, storeNode, folders, Which::ContactFoldersOnly);
}

void AddSubFolders(VirtualTree& tree, TreeNode* parent, outlook::Folders& folders) {
    addFolders(tree, parent, folders, Which::AllFolders);
}

bool FoldersVSTExpanding(VirtualTree& tree, TreeNode& node, const StoreLoading& loading) {
    if (node.data.StoreID != kUnloadedStoreMarker)
        return true;
    BusyGuard busy(loading.busy);
    try {
        if (!loading.session)
            throw outlook::Error(
                QStringLiteral("no session to load store %1").arg(node.data.EntryID));
        auto store = loading.session->openStore(node.data.EntryID);
        tree.deleteChildren(&node);
        auto top = store->rootFolder();
        auto folders = top->folders();
        AddContactFolders(tree, &node, *folders);
        if (loading.afterStoreLoaded)
            loading.afterStoreLoaded(tree, node);
        node.data.StoreID.clear();
        tree.nodeChanged(&node);
        tree.setCheckType(&node, CheckType::TriState);
        return true;
    } catch (const std::exception&) {
        // The store stays unloaded. Without a child it would lose its expand button
        // and the user could not try again.
        if (!node.hasChildren())
            tree.initializeNode(tree.addChild(&node));
        return false;
    }
}

void SetUpFolderTree(VirtualTree& tree, const StoreLoading& loading) {
    tree.setComparison(
        [](const TreeNode& a, const TreeNode& b) { return CompareTreeNodes(a, b, NoColumn); });
    tree.expanding = [&tree, &loading](TreeNode& node) {
        return FoldersVSTExpanding(tree, node, loading);
    };
}

void HandleFolderTreeKey(VirtualTree& tree, TreeNode* focused, int key) {
    if (key == Qt::Key_Insert) {
        // Only a node that shows a check box can be ticked.
        if (!focused || focused->checkType() == CheckType::None)
            return;
        tree.setCheckState(focused, focused->checkState() == CheckState::Unchecked
                                        ? CheckState::Checked
                                        : CheckState::Unchecked);
    } else if (key == Qt::Key_Delete) {
        for (TreeNode* n : tree.checkedNodes())
            tree.setCheckState(n, CheckState::Unchecked);
    }
}

void UncheckAll(VirtualTree& tree) {
    VirtualTree::Batch batch(tree);
    for (TreeNode* n : tree.checkedNodes())
        tree.setCheckState(n, CheckState::Unchecked);
}

void GetTreeImageIndex(const TreeNode& node, ImageKind kind, int column, bool& ghosted,
                       int& index) {
    ghosted = false;
    if (kind != ImageKind::Normal && kind != ImageKind::Selected)
        return;
    index = (column == 0 || column == NoColumn) ? int(node.data.DefaultItemType) : -1;
}

int GetTreeImageIndex(const TreeNode& node, int column) {
    bool ghosted = false;
    int index = -1;
    GetTreeImageIndex(node, ImageKind::Normal, column, ghosted, index);
    return index;
}

int CompareTexts(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = pa[i];
        char16_t y = pb[i];
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - (u'a' - u'A'));
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - (u'a' - u'A'));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareDateTimes(double a, double b) {
    constexpr double kMillisecondsPerDay = 86400000.0;
    const qint64 x = qRound64(a * kMillisecondsPerDay);
    const qint64 y = qRound64(b * kMillisecondsPerDay);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareIntegers(qint32 a, qint32 b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

namespace {

} // namespace

quint64 TextSortPrefix(const QString& text) {
    // The mapped code units in a byte code that keeps their order: a unit below 0x7F
    // is one byte (1 to 0x7F), any other three bytes starting at 0x80 or above. The
    // first eight bytes, padded with 0 (below every unit, as the end of a text sorts
    // before any further unit), order texts as CompareTexts does as far as they go.
    quint64 prefix = 0;
    int bytes = 0;
    const auto put = [&](unsigned byte) {
        if (bytes < 8) {
            prefix = (prefix << 8) | byte;
            ++bytes;
        }
    };
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size() && bytes < 8; ++i) {
        char16_t u = p[i];
        if (u >= u'a' && u <= u'z')
            u = char16_t(u - (u'a' - u'A'));
        if (u < 0x7F) {
            put(unsigned(u) + 1);
        } else {
            put(0x80u | (unsigned(u) >> 9));
            put((unsigned(u) >> 1) & 0xFFu);
            put(unsigned(u) & 1u);
        }
    }
    return bytes == 0 ? 0 : prefix << (8 * (8 - bytes));
}

int CompareTreeNodes(const TreeNode& a, const TreeNode& b, int column) {
    switch (column) {
    case NoColumn:
    case 0:
        return CompareTexts(a.data.Subject, b.data.Subject);
    case 1:
        return CompareTexts(a.data.Folder, b.data.Folder);
    case 2:
        return CompareDateTimes(a.data.CreationTime, b.data.CreationTime);
    case 3:
        return CompareDateTimes(a.data.LastModificationTime, b.data.LastModificationTime);
    case 4:
        return CompareIntegers(a.data.Size, b.data.Size);
    case 5:
        return CompareTexts(a.data.MatchedOn, b.data.MatchedOn);
    default:
        return 0;
    }
}

} // namespace foldertree
