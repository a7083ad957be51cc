// Times the results tree as a search fills it and as the user sorts it: 200,000 item
// rows added one by one in 100,000 groups, the way the duplicate index adds them
// (a batch per duplicate, the group and its original made with the first duplicate),
// then header clicks on the expanded tree. Prints the figures; checks nothing.

#include "bench/BenchHelp.h"
#include "bench/Stopwatch.h"
#include "results/ResultsModel.h"
#include "results/ResultsTree.h"
#include "results/widgets/ItemsVST.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <time.h>

using namespace twsp;

namespace {

// 100,000 groups of two unless the first argument says otherwise.
int groupCount = 100'000;

QString randomSubject(std::mt19937& rng) {
    static const char* first[] = {"John", "Anna", "Peter", "Maria", "Paul", "Eva", "Tom", "Lisa"};
    static const char* last[] = {"Smith", "Brown", "Miller", "Wilson", "Moore", "Taylor", "Clark"};
    return QStringLiteral("%1, %2 %3")
        .arg(QString::fromLatin1(last[rng() % 7]), QString::fromLatin1(first[rng() % 8]))
        .arg(rng() % 100000);
}

TTreeData member(std::mt19937& rng, const QString& subject, int id) {
    TTreeData d;
    d.DefaultItemType = 2;
    d.Subject = subject;
    d.Folder = QStringLiteral("\\\\Personal Folders\\Contacts");
    d.EntryID = QStringLiteral("00000000%1").arg(id, 8, 16, QLatin1Char('0'));
    d.StoreID = QStringLiteral("STORE");
    d.CreationTime = 40000 + double(rng() % 5000000) / 1000;
    d.LastModificationTime = d.CreationTime + 1;
    d.Size = qint32(rng() % 20000);
    return d;
}

// Lets the window paint now and then, as a search does between items.
int pumpEvery = 0;
int addedSincePump = 0;

void breathe() {
    if (pumpEvery > 0 && ++addedSincePump >= pumpEvery) {
        addedSincePump = 0;
        QApplication::processEvents();
    }
}

// What the duplicate index does for one duplicate of the original `originalId`.
void addDuplicate(ResultsTree& tree, const TTreeData& original, const TTreeData& duplicate) {
    tree.beginUpdate();
    RowRef group = tree.findGroup(original.EntryID);
    if (!group) {
        group = tree.addGroupRow();
        TTreeData& g = tree.record(group);
        g.DefaultItemType = original.DefaultItemType;
        g.Subject = original.Subject;
        g.EntryID = original.EntryID;
        tree.initialiseRow(group);
        const RowRef first = tree.addItemRow(group);
        tree.record(first) = original;
        tree.initialiseRow(first);
    }
    const RowRef row = tree.addItemRow(group);
    tree.record(row) = duplicate;
    tree.initialiseRow(row);
    tree.endUpdate();
    breathe();
}

Timing fill(ResultsTree& tree, bool expandedGroups) {
    std::mt19937 rng(7);
    std::vector<TTreeData> originals;
    originals.reserve(groupCount);
    for (int g = 0; g < groupCount; ++g)
        originals.push_back(member(rng, randomSubject(rng), g));
    const Stopwatch watch;
    if (expandedGroups) {
        // As in a search over a second folder: the groups of the first are expanded.
        for (int g = 0; g < groupCount / 2; ++g)
            addDuplicate(tree, originals[size_t(g)],
                         member(rng, originals[size_t(g)].Subject, 1000000 + g));
        tree.expandAll();
        for (int g = groupCount / 2; g < groupCount; ++g)
            addDuplicate(tree, originals[size_t(g)],
                         member(rng, originals[size_t(g)].Subject, 1000000 + g));
    } else {
        for (int g = 0; g < groupCount; ++g)
            addDuplicate(tree, originals[size_t(g)],
                         member(rng, originals[size_t(g)].Subject, 1000000 + g));
    }
    tree.expandAll();
    return watch.elapsed();
}

enum class Shown { TreeOnly, WithModel, WithView };

// The second argument, when given, runs only the variant of that number (1-8).
int onlyVariant = 0;
int variant = 0;

void run(const char* label, Shown shown, bool expandedGroups) {
    ++variant;
    if (onlyVariant != 0 && variant != onlyVariant)
        return;
    ResultsTree tree;
    std::unique_ptr<foldertree::TreeModel> model;
    std::unique_ptr<ItemsVST> view;
    if (shown == Shown::WithModel)
        model = std::make_unique<foldertree::TreeModel>(tree.tree(),
                                                        std::make_unique<ResultsTreeColumns>());
    if (shown == Shown::WithView) {
        view = std::make_unique<ItemsVST>(tree);
        view->resize(800, 600);
        view->show();
        QApplication::processEvents();
    }
    const Timing filled = fill(tree, expandedGroups);
    std::printf("%-48s add %d item rows in %d groups: %7.3f s wall, %7.3f s cpu (%.2f us cpu "
                "per row)\n",
                label, 2 * groupCount, groupCount, filled.wall, filled.cpu,
                filled.cpu * 1e6 / (2 * groupCount));
    for (int column : {SizeColumn, CreationTimeColumn, SubjectColumn}) {
        const Stopwatch watch;
        tree.SortByHeaderClick(column);
        QApplication::processEvents();
        const Timing sorted = watch.elapsed();
        std::printf("%-48s header click on column %d (%d rows): %7.3f s wall, %7.3f s cpu\n", label,
                    column, tree.tree().totalCount(), sorted.wall, sorted.cpu);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_results [GROUPS] [VARIANT]: fills the results tree with GROUPS groups (default\n"
        "100000) of two item rows one by one, as a search does, then times header clicks on the\n"
        "expanded tree; VARIANT runs one variant only (its number). Prints figures.\n"))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1)
        groupCount = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        onlyVariant = std::atoi(argv[2]);
    run("tree, groups collapsed while adding", Shown::TreeOnly, false);
    run("tree, half the groups expanded while adding", Shown::TreeOnly, true);
    run("tree + item model, groups collapsed", Shown::WithModel, false);
    run("tree + item model, half expanded", Shown::WithModel, true);
    // The window paints once per 100 added rows.
    pumpEvery = 100;
    run("tree + view (paint per 100 rows), collapsed", Shown::WithView, false);
    run("tree + view (paint per 100 rows), half expanded", Shown::WithView, true);
    // As a search runs it: the window handles its events after every row.
    pumpEvery = 1;
    run("tree + view (events per row), collapsed", Shown::WithView, false);
    run("tree + view (events per row), half expanded", Shown::WithView, true);
    return 0;
}
