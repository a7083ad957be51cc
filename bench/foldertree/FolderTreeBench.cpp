// Times the folder tree on a large store and the tree base at the size of a large
// search result. Usage: bench_foldertree [folders] [groups]
#include "bench/BenchHelp.h"
#include "foldertree/FolderTreeView.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#ifdef TWSP_BENCH_REAL_STORE
#include "corre/Session.h"

#include <QTemporaryDir>
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRandomGenerator>
#include <QTreeView>
#include <cstdio>
#include <ctime>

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

// Wall-clock and processor time: on a shared machine the second is the steadier figure.
class Timer {
public:
    void start() {
        wall_.start();
        cpu_ = std::clock();
    }
    void report(const char* what) const {
        const double wall = double(wall_.nsecsElapsed()) / 1e6;
        const double cpu = double(std::clock() - cpu_) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-58s %8.1f ms wall %8.1f ms cpu\n", what, wall, cpu);
    }

private:
    QElapsedTimer wall_;
    std::clock_t cpu_ = 0;
};

int countNodes(const VirtualTree& tree) {
    int n = 0;
    tree.forEach([&](TreeNode&) { ++n; });
    return n;
}

void folderTreeFigures(outlook::Session* session);

void fakeStoreFigures(int folderCount) {
    QRandomGenerator random(1);
    auto profile = std::make_shared<fakeoutlook::Profile>();
    fillStore(profile->addStore("Personal Folders", 1), folderCount, random);
    fillStore(profile->addStore("Mailbox", 0), folderCount, random);
    auto session = fakeoutlook::createSession(profile);
    std::printf("Folder tree, two stores of %d folders each (in-memory store)\n", folderCount);
    folderTreeFigures(session.get());
}

#ifdef TWSP_BENCH_REAL_STORE
// The same shape in the message store the application ships.
void realStoreFigures(int folderCount) {
    QTemporaryDir dir;
    {
        auto session = corre::createSession(dir.path());
        session->logon();
        for (auto [name, kind] :
             {std::pair{"Big Personal Folders", 1}, std::pair{"Big Mailbox", 0}}) {
            auto store = session->addStore(QString::fromLatin1(name), kind,
                                           QString::fromLatin1(name).remove(' ') + ".db");
            auto transaction = store->beginTransaction();
            QRandomGenerator random(1);
            std::vector<std::unique_ptr<outlook::Folder>> made;
            auto top = store->rootFolder();
            for (int i = 0; i < folderCount; ++i) {
                outlook::Folder& parent = made.empty() || random.bounded(10) == 0
                                              ? *top
                                              : *made[size_t(random.bounded(int(made.size())))];
                const int type = &parent == top.get() ? outlook::ContactItem : random.bounded(8);
                made.push_back(parent.folders()->add(randomName(random), type));
            }
            transaction->commit();
        }
        session->logoff();
    }
    auto session = corre::createSession(dir.path());
    session->logon();
    std::printf("\nFolder tree, two stores of %d folders each (message store on disk)\n",
                folderCount);
    folderTreeFigures(session.get());
}
#endif

void folderTreeFigures(outlook::Session* session) {
    Timer t;
    {
        FolderTree folders({.session = session});
        t.start();
        folders.addStores();
        t.report("load personal store at start-up (model, no view)");
        std::printf("  nodes: %d\n", countNodes(folders.tree()));
    }

    FolderTree folders({.session = session});
    FolderTreeView view(folders);
    view.resize(300, 600);
    view.show();
    QApplication::processEvents();
    t.start();
    folders.addStores();
    QApplication::processEvents();
    t.report("load personal store at start-up (shown view)");

    t.start();
    view.popupMenu()->actions()[1]->trigger(); // "Expand All"
    QApplication::processEvents();
    t.report("\"Expand All\" (loads the mailbox, expands every folder)");
    std::printf("  nodes: %d\n", countNodes(folders.tree()));

    // Everything sorted again from scratch, as after a change of comparison.
    folders.tree().setComparison(
        [](const TreeNode& a, const TreeNode& b) { return CompareTreeNodes(a, b, NoColumn); });
    t.start();
    folders.tree().sortTree();
    QApplication::processEvents();
    t.report("sort the whole expanded tree (shown view)");

    t.start();
    view.popupMenu()->actions()[0]->trigger(); // "Collapse All"
    QApplication::processEvents();
    t.report("\"Collapse All\" (shown view)");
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
    Timer t;
    t.start();
    for (int i = 0; i < groups; ++i) {
        // One batch per duplicate found, as the search adds them: the end of each batch
        // places the new rows among the sorted ones.
        VirtualTree::Batch batch(tree);
        TreeNode* group = tree.addChild(nullptr);
        group->data.Subject = subjects[size_t(i)];
        for (int k = 0; k < 2; ++k) {
            TreeNode* row = tree.addChild(group);
            row->data.Subject = subjects[size_t(i)];
            // As in a search result: an entry ID of its own, the folder and store shared.
            row->data.EntryID = QStringLiteral("00000000B5A2C0F1%1").arg(i * 2 + k, 32, 16, QChar(u'0'));
            row->data.Folder = subjects.front();
            row->data.StoreID = subjects.back();
            row->data.Size = qint32(random.bounded(100000));
            tree.setCheckType(row, CheckType::CheckBox);
        }
        tree.setExpanded(group, true);
    }
    t.report("add rows one by one, each batch placing them (model)");
    std::printf("  rows: %d\n", tree.totalCount());

    t.start();
    {
        VirtualTree::Batch batch(tree);
        for (TreeNode* g = tree.root()->firstChild(); g; g = g->nextSibling())
            tree.setExpanded(g, false);
    }
    {
        VirtualTree::Batch batch(tree);
        for (TreeNode* g = tree.root()->firstChild(); g; g = g->nextSibling())
            tree.setExpanded(g, true);
    }
    t.report("collapse all groups, then expand all groups (two batches)");

    t.start();
    model.sort(4, Qt::AscendingOrder);
    t.report("header click: full stable re-sort by Size");
    t.start();
    model.sort(0, Qt::DescendingOrder);
    t.report("header click: full stable re-sort by Subject (text)");

    {
        // What a shown view pays for one more duplicate: Qt's tree view lays out every
        // expanded row again after a change under an expanded parent.
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.expandAll();
        view.resize(600, 400);
        view.show();
        QApplication::processEvents();
        t.start();
        for (int i = 0; i < 10; ++i) {
            VirtualTree::Batch batch(tree);
            TreeNode* group = tree.addChild(nullptr);
            group->data.Subject = randomName(random);
            tree.addChild(group)->data.Subject = group->data.Subject;
            QApplication::processEvents();
        }
        t.report("10 more groups, shown view repainted after each");
    }

    // The index of a row in its parent, as parent() asks for it, right after a sort.
    t.start();
    qint64 sum = 0;
    for (TreeNode* n = tree.next(nullptr); n; n = tree.next(n))
        sum += model.parent(model.index(0, 0, model.indexOf(n))).row();
    t.report("walk every row asking its parent's index");
    if (sum < 0)
        std::printf("?\n");

    // What a new search pays first: the model is reset and the rows retired; they are
    // freed later, in slices between event passes (the slices' total here).
    t.start();
    tree.clear();
    t.report("clear the tree (model reset, rows retired)");
    t.start();
    while (tree.releaseClearedNodes(16384)) {
    }
    t.report("free the cleared rows (in slices of 16384)");
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_foldertree [FOLDERS] [GROUPS]: times the folder tree on a store of FOLDERS contact\n"
        "folders (default 10000) and the tree base at the size of a search result of GROUPS\n"
        "groups (default 100000). Prints figures; checks nothing.\n"))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 100000;
    fakeStoreFigures(folders);
#ifdef TWSP_BENCH_REAL_STORE
    realStoreFigures(folders);
#endif
    resultsSizeFigures(groups);
    return 0;
}
