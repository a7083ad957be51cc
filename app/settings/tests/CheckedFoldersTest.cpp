// Remembered folder ticks over restarts, on a folder tree loaded the way the window
// loads it: personal stores at once, others on first expansion, each store's ticks
// restored at the end of loading it.
#include "app/settings/CheckedFolders.h"

#include "SettingsFixture.h"
#include "foldertree/VirtualTree.h"

#include <functional>
#include <vector>

namespace settings::testing {
namespace {

using foldertree::CheckState;
using foldertree::CheckType;
using foldertree::TreeNode;
using foldertree::VirtualTree;

// A folder to build under a store, with its subfolders nested to any depth. node() keeps the last
// node whose Subject matches, so names within one run should be distinct.
struct FolderSpec {
    QString name; // the entry ID is "ID-" + name
    std::vector<FolderSpec> children;
};

// A personal store is expanded and loaded while the tree is built. Any other store gets one empty
// child and is loaded only when the test expands it, as with "Mailbox" below.
struct StoreSpec {
    QString name; // the entry ID is "STORE-" + name
    bool personal = true;
    std::vector<FolderSpec> folders;
};

// The tree name given to SaveCheckedFolders and RestoreCheckedFolders. The tests find each store's
// value under "MainForm\" plus checkedFoldersKey(kTree, store entry ID), and a hand-written file
// nests it as <FoldersVST><CheckedFolders-digest>.
const QString kTree = QStringLiteral("FoldersVST");

QString folderEntryID(const QString& name) {
    return "ID-" + name;
}
QString storeEntryID(const QString& name) {
    return "STORE-" + name;
}

// The folder tree of one run over the settings file.
class FolderTreeRun {
public:
    // The file is read before any store is built, so stored ticks are in memory when loadStore
    // restores them. The expanding handler is set before the stores are added, because the tests
    // expect a personal store, expanded here, to come back with its ticks without any further
    // call.
    FolderTreeRun(const QString& fileName, std::vector<StoreSpec> stores)
        : m_stores(std::move(stores)) {
        m_xml.setFileName(fileName);
        m_tree.setComparison([](const TreeNode& a, const TreeNode& b) {
            return QString::compare(a.data.Subject, b.data.Subject);
        });
        // Returning true lets every expansion go ahead, once the store's folders have been built.
        m_tree.expanding = [this](TreeNode& node) {
            loadStore(node);
            return true;
        };
        VirtualTree::Batch batch(m_tree);
        for (const StoreSpec& spec : m_stores) {
            TreeNode* store = m_tree.addChild(nullptr);
            store->data.Subject = spec.name;
            store->data.EntryID = storeEntryID(spec.name);
            // "EX" marks a store whose folders are not built yet. loadStore acts only on this mark
            // and clears it, so a second expansion neither rebuilds the folders nor restores the
            // ticks again.
            store->data.StoreID = "EX";
            if (spec.personal) {
                m_tree.setExpanded(store, true);
                m_tree.setCheckType(store, CheckType::TriState);
            } else {
                // The empty child stands in for the folders; loadStore deletes it before adding
                // the real ones.
                m_tree.addChild(store);
            }
        }
    }

    // Walks the whole tree rather than stopping at the first match. A missing subject fails the
    // test with its name and returns nullptr.
    TreeNode* node(const QString& subject) const {
        TreeNode* found = nullptr;
        m_tree.forEach([&](TreeNode& n) {
            if (n.data.Subject == subject)
                found = &n;
        });
        EXPECT_TRUE(found) << subject.toStdString();
        return found;
    }

    // A click on the check box: applies to the subfolders.
    void tickByMouse(const QString& subject) {
        m_tree.setCheckStateByUser(node(subject), CheckState::Checked);
    }
    // The Insert key: this folder alone.
    void tickByInsert(const QString& subject) {
        m_tree.setCheckState(node(subject), CheckState::Checked);
    }
    void expand(const QString& subject) { m_tree.setExpanded(node(subject), true); }

    // The order is whatever checkedNodes() yields. With the sorting comparison this gives parents
    // before children and siblings by name, e.g. Contacts, Family, Cousins, Work.
    std::vector<QString> ticked() const {
        std::vector<QString> names;
        for (TreeNode* n : m_tree.checkedNodes())
            names.push_back(n->data.Subject);
        return names;
    }

    void closeAndDestroy() {
        SaveCheckedFolders(m_tree, m_form, kTree);
        ASSERT_TRUE(m_xml.flush());
    }

    TFormStorage& form() { return m_form; }
    VirtualTree& tree() { return m_tree; }

private:
    // Folders are added before RestoreCheckedFolders runs, since ticks can only land on nodes that
    // exist. The store's own check type is set only after the restore, and test 512 expects its
    // mark to stay Unchecked.
    void loadStore(TreeNode& store) {
        if (store.data.StoreID != "EX")
            return;
        const StoreSpec* spec = nullptr;
        for (const StoreSpec& s : m_stores) {
            if (storeEntryID(s.name) == store.data.EntryID)
                spec = &s;
        }
        m_tree.deleteChildren(&store);
        for (const FolderSpec& folder : spec->folders)
            addFolder(&store, folder, store.data.EntryID);
        RestoreCheckedFolders(m_tree, &store, m_form, kTree);
        store.data.StoreID.clear();
        m_tree.setCheckType(&store, CheckType::TriState);
    }

    // Every folder carries its store's entry ID as StoreID, never "EX", so expanding a folder
    // leaves loadStore with nothing to do.
    void addFolder(TreeNode* parent, const FolderSpec& spec, const QString& storeID) {
        TreeNode* node = m_tree.addChild(parent);
        m_tree.setCheckType(node, CheckType::TriState);
        node->data.DefaultItemType = 2;
        node->data.Subject = spec.name;
        node->data.EntryID = folderEntryID(spec.name);
        node->data.StoreID = storeID;
        for (const FolderSpec& child : spec.children)
            addFolder(node, child, storeID);
    }

    std::vector<StoreSpec> m_stores;
    TXmlStorage m_xml;
    TFormStorage m_form{m_xml, "MainForm"};
    VirtualTree m_tree;
};

// The file value the tests expect: one HashEntryID per folder entry ID, sorted and joined by
// commas. Sorting makes the result independent of tree order, e.g. {"Work", "Contacts"} gives the
// two digests of "ID-Contacts" and "ID-Work" in sorted order.
QString digests(std::vector<QString> folderNames) {
    QStringList list;
    for (const QString& name : folderNames)
        list << HashEntryID(folderEntryID(name));
    list.sort();
    return list.join(',');
}

// Pins HashEntryID to fixed results for three inputs, including the empty string. The message says
// each character is fed in as one byte.
TEST(HashEntryID, DigestsEachCharacterAsOneByte) {
    EXPECT_EQ(HashEntryID("0001"), "25BBDCD06C32D477F7FA1C3E4A91B032")
        << "four bytes 0x30 0x30 0x30 0x31, not 0x00 0x01";
    EXPECT_EQ(HashEntryID(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(HashEntryID("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

using RememberedTicks = SettingsDir;

// Personal holds Contacts (Family with Cousins, and Work) and Suppliers; Suppliers is never
// ticked.
const std::vector<StoreSpec> kPersonalStore{
    {"Personal",
     true,
     {{"Contacts", {{"Family", {{"Cousins", {}}}}, {"Work", {}}}}, {"Suppliers", {}}}}};

// A mouse tick on Contacts also ticks its three subfolders. All four digests are written, and all
// four come back with Contacts expanded, since it holds ticked children.
TEST_F(RememberedTicks, AFolderTickedByMouseComesBackWithItsSubfolders) {
    {
        FolderTreeRun run(configFile(), kPersonalStore);
        EXPECT_TRUE(run.ticked().empty());
        run.tickByMouse("Contacts");
        run.closeAndDestroy();
    }
    EXPECT_EQ(valuesInFile(configFile())
                  .value("MainForm\\" + checkedFoldersKey(kTree, storeEntryID("Personal"))),
              digests({"Contacts", "Family", "Cousins", "Work"}));

    FolderTreeRun run(configFile(), kPersonalStore);
    EXPECT_EQ(run.ticked(), (std::vector<QString>{"Contacts", "Family", "Cousins", "Work"}));
    EXPECT_TRUE(run.node("Personal")->isExpanded());
    EXPECT_TRUE(run.node("Contacts")->isExpanded());
    EXPECT_EQ(run.node("Personal")->checkState(), CheckState::Unchecked)
        << "the store's mark is not recomputed";
}

// The Insert key ticks Zeta 2 alone. On restart its parent Zeta 1 is expanded, but the grandparent
// Zeta is not.
TEST_F(RememberedTicks, ASubfolderTickedWithInsertComesBackAndItsParentIsExpanded) {
    const std::vector<StoreSpec> stores{
        {"Personal", true, {{"Alpha", {}}, {"Zeta", {{"Zeta 1", {{"Zeta 2", {}}}}}}}}};
    {
        FolderTreeRun run(configFile(), stores);
        run.tickByInsert("Zeta 2");
        run.closeAndDestroy();
    }
    FolderTreeRun run(configFile(), stores);
    EXPECT_EQ(run.ticked(), std::vector<QString>{"Zeta 2"});
    EXPECT_TRUE(run.node("Zeta 1")->isExpanded());
    EXPECT_FALSE(run.node("Zeta")->isExpanded());
}

// Ticking Work leaves Contacts Mixed, and the test expects a Mixed folder not to be written. After
// restart only Work is ticked, and Contacts reads Unchecked.
TEST_F(RememberedTicks, AMixedFolderIsNotRememberedButItsTickedSubfoldersAre) {
    {
        FolderTreeRun run(configFile(), kPersonalStore);
        run.tickByMouse("Work");
        ASSERT_EQ(run.node("Contacts")->checkState(), CheckState::Mixed);
        run.closeAndDestroy();
    }
    FolderTreeRun run(configFile(), kPersonalStore);
    EXPECT_EQ(run.ticked(), std::vector<QString>{"Work"});
    EXPECT_EQ(run.node("Contacts")->checkState(), CheckState::Unchecked);
}

// The second run never expands Mailbox, so its value from the first run must survive that run's
// save unchanged. Personal, loaded with nothing ticked, is written as an empty value; the
// "missing" default tells an absent key from an empty one.
TEST_F(RememberedTicks, AStoreNotExpandedKeepsItsKeyAndAStoreWithNoTicksGetsAnEmptyOne) {
    const std::vector<StoreSpec> stores{
        {"Personal", true, {{"Contacts", {}}}},
        {"Mailbox", false, {{"Team", {{"Sales", {}}}}, {"Partners", {}}}}};
    {
        FolderTreeRun run(configFile(), stores);
        run.expand("Mailbox");
        run.tickByMouse("Team");
        run.closeAndDestroy();
    }
    {
        FolderTreeRun run(configFile(), stores);
        EXPECT_TRUE(run.ticked().empty()) << "the mailbox is not loaded yet";
        run.closeAndDestroy();
    }
    const QMap<QString, QString> values = valuesInFile(configFile());
    EXPECT_EQ(values.value("MainForm\\" + checkedFoldersKey(kTree, storeEntryID("Mailbox"))),
              digests({"Team", "Sales"}));
    EXPECT_EQ(
        values.value("MainForm\\" + checkedFoldersKey(kTree, storeEntryID("Personal")), "missing"),
        "");

    FolderTreeRun run(configFile(), stores);
    run.expand("Mailbox");
    EXPECT_EQ(run.ticked(), (std::vector<QString>{"Team", "Sales"}))
        << "loading the mailbox restores its ticks";
    EXPECT_TRUE(run.node("Team")->isExpanded());
}

// A hand-made file gives the second store a key that lists a digest of "Only first", which belongs
// to the first store, and of "Other", both in lower case. Only "Other" comes back, so digests
// match regardless of case and only within their own store. The first store has no key at all.
TEST_F(RememberedTicks, EachStoreHasItsOwnKey) {
    const std::vector<StoreSpec> stores{{"First", true, {{"Shared name", {}}, {"Only first", {}}}},
                                        {"Second", true, {{"Other", {}}}}};
    // The second store's key names a folder of the first; digests are written in
    // lower case as a hand-edited file might hold them.
    writeFile(configFile(),
              settingsXml("<FoldersVST><CheckedFolders-" +
                          HashEntryID(storeEntryID("Second")).toLatin1() + ">" +
                          digests({"Only first", "Other"}).toLower().toLatin1() +
                          "</CheckedFolders-" + HashEntryID(storeEntryID("Second")).toLatin1() +
                          "></FoldersVST>"));
    FolderTreeRun run(configFile(), stores);
    EXPECT_EQ(run.ticked(), std::vector<QString>{"Other"});
}

} // namespace
} // namespace settings::testing
