// Times the folder tree on a large store and the tree base at the size of a large
// search result. Usage: bench_foldertree [folders] [groups]
#include "foldertree/FolderTreeView.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRandomGenerator>
#include <cstdio>

using namespace foldertree;

namespace {

QString randomName(QRandomGenerator& random) {
    static const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ";
    QString s;
    const int n = 4 + random.bounded(12);
    for (int i = 0; i < n; ++i)
        s += QChar(letters[random.bounded(int(std::size(letters)) - 1)]);
    return s;
}

// A store of `count` folders: contact folders at the top, each with a few levels of
// subfolders of mixed types.
void fillStore(fakeoutlook::StoreData& store, int count, QRandomGenerator& random) {
    std::vector<fakeoutlook::FolderData*> parents;
    int made = 0;
    while (made < count) {
        fakeoutlook::FolderData* parent =
            parents.empty() || random.bounded(10) == 0
                ? store.root.get()
                : parents[size_t(random.bounded(int(parents.size())))];
        const int type = parent == store.root.get() ? outlook::ContactItem : random.bounded(8);
        parents.push_back(&parent->addFolder(randomName(random), type));
        ++made;
    }
}

void report(const char* what, double ms) { std::printf("%-58s %9.1f ms\n", what, ms); }

int countNodes(const VirtualTree& tree) {
    int n = 0;
    tree.forEach([&](TreeNode&) { ++n; });
    return n;
}

void folderTreeFigures(int folderCount) {
    QRandomGenerator random(1);
    auto profile = std::make_shared<fakeoutlook::Profile>();
    fillStore(profile->addStore("Personal Folders", 1), folderCount, random);
    fillStore(profile->addStore("Mailbox", 0), folderCount, random);
    auto session = fakeoutlook::createSession(profile);

    std::printf("Folder tree, two stores of %d folders each (in-memory store)\n", folderCount);
    QElapsedTimer t;
    {
        FolderTree folders({.session = session.get()});
        t.start();
        folders.addStores();
        report("load personal store at start-up (model, no view)", double(t.nsecsElapsed()) / 1e6);
        std::printf("  nodes: %d\n", countNodes(folders.tree()));
    }

    FolderTree folders({.session = session.get()});
    FolderTreeView view(folders);
    view.resize(300, 600);
    view.show();
    QApplication::processEvents();
    t.start();
    folders.addStores();
    QApplication::processEvents();
    report("load personal store at start-up (shown view)", double(t.nsecsElapsed()) / 1e6);

    t.start();
    view.popupMenu()->actions()[1]->trigger(); // "Expand All"
    QApplication::processEvents();
    report("\"Expand All\" (loads the mailbox, expands every folder)",
           double(t.nsecsElapsed()) / 1e6);
    std::printf("  nodes: %d\n", countNodes(folders.tree()));

    // Everything sorted again from scratch, as after a change of comparison.
    folders.tree().setComparison(
        [](const TreeNode& a, const TreeNode& b) { return CompareTreeNodes(a, b, NoColumn); });
    t.start();
    folders.tree().sortTree();
    QApplication::processEvents();
    report("sort the whole expanded tree (shown view)", double(t.nsecsElapsed()) / 1e6);

    t.start();
    view.popupMenu()->actions()[0]->trigger(); // "Collapse All"
    QApplication::processEvents();
    report("\"Collapse All\" (shown view)", double(t.nsecsElapsed()) / 1e6);
}

class SubjectColumns : public TreeColumns {
public:
    int columnCount() const override { return 5; }
    QString text(const TreeNode& node, int) const override { return node.data.Subject; }
    int compare(const TreeNode& a, const TreeNode& b, int column) const override {
        return CompareTreeNodes(a, b, column);
    }
};

void resultsSizeFigures(int groups) {
    std::printf("\nTree base at the results tree's size: %d groups of 2 rows under the root\n",
                groups);
    QRandomGenerator random(2);
    std::vector<QString> subjects;
    for (int i = 0; i < groups; ++i)
        subjects.push_back(randomName(random));

    VirtualTree tree;
    tree.setComparison(
        [](const TreeNode& a, const TreeNode& b) { return CompareTreeNodes(a, b, NoColumn); });
    TreeModel model(tree, std::make_unique<SubjectColumns>());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < groups; ++i) {
        // One batch per duplicate found, as the search adds them: the end of each batch
        // places the new rows among the sorted ones.
        TreeNode* group;
        {
            VirtualTree::Batch batch(tree);
            group = tree.addChild(nullptr);
            group->data.Subject = subjects[size_t(i)];
            for (int k = 0; k < 2; ++k) {
                TreeNode* row = tree.addChild(group);
                row->data.Subject = subjects[size_t(i)];
                row->data.Size = qint32(random.bounded(100000));
                tree.setCheckType(row, CheckType::CheckBox);
            }
        }
        if (i % 1000 == 999) {
            // After each folder, the search expands all groups in one batch.
            VirtualTree::Batch batch(tree);
            for (TreeNode* g = tree.root()->firstChild(); g; g = g->nextSibling())
                tree.setExpanded(g, true);
        }
    }
    {
        VirtualTree::Batch batch(tree);
        for (TreeNode* g = tree.root()->firstChild(); g; g = g->nextSibling())
            tree.setExpanded(g, true);
    }
    report("add rows one by one, each batch placing them (model)", double(t.nsecsElapsed()) / 1e6);
    std::printf("  rows: %d\n", tree.totalCount());

    t.start();
    model.sort(4, Qt::AscendingOrder);
    report("header click: full stable re-sort by Size", double(t.nsecsElapsed()) / 1e6);
    t.start();
    model.sort(0, Qt::DescendingOrder);
    report("header click: full stable re-sort by Subject (text)", double(t.nsecsElapsed()) / 1e6);

    // The index of a row in its parent, as parent() asks for it, right after a sort.
    t.start();
    qint64 sum = 0;
    for (TreeNode* n = tree.next(nullptr); n; n = tree.next(n))
        sum += model.parent(model.index(0, 0, model.indexOf(n))).row();
    report("walk every row asking its parent's index", double(t.nsecsElapsed()) / 1e6);
    if (sum < 0)
        std::printf("?\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 100000;
    folderTreeFigures(folders);
    resultsSizeFigures(groups);
    return 0;
}
