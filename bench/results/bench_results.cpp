// Times the results tree as a search fills it and as the user sorts it: 200,000 item
// rows added one by one in 100,000 groups, the way the duplicate index adds them
// (a batch per duplicate, the group and its original made with the first duplicate),
// then header clicks on the expanded tree. Two more variants time what the user waits
// for in the shown view: its final layout when a search expands every group at its end,
// and the pop-up menu's "Collapse All" and "Expand All". Prints the figures; checks
// nothing.

#include "bench/BenchHelp.h"
#include "bench/Stopwatch.h"
#include "results/ResultsModel.h"
#include "results/ResultsTree.h"
#include "results/widgets/ItemsVST.h"

#include <QApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// The groups of the view variants: the results of a million contacts (90,000 groups,
// 280,000 rows), and 140,000 groups of two (420,000 rows) for collapsing and expanding.
int layoutGroups = 90'000;
int toggleGroups = 140'000;

// Fills the tree with `groups` groups, collapsed: two item rows each, or with `triples`
// three in every ninth group (as the generated million contacts give).
void fillCollapsed(ResultsTree& tree, int groups, bool triples) {
    std::mt19937 rng(11);
    for (int g = 0; g < groups; ++g) {
        const TTreeData original = member(rng, randomSubject(rng), g);
        addDuplicate(tree, original, member(rng, original.Subject, 2000000 + g));
        if (triples && g % 9 == 0)
            addDuplicate(tree, original, member(rng, original.Subject, 4000000 + g));
    }
}

// A shown view over the tree, laid out and painted once.
std::unique_ptr<ItemsVST> shownView(ResultsTree& tree) {
    auto view = std::make_unique<ItemsVST>(tree);
    view->resize(800, 600);
    view->show();
    QApplication::processEvents();
    return view;
}

// Runs `action` and the event pass that lays out and paints what it changed. Not
// inlined, so that a profiler can be told to look at it alone.
[[gnu::noinline]] Timing timeUntilPainted(const std::function<void()>& action) {
    const Stopwatch watch;
    action();
    QApplication::processEvents();
    return watch.elapsed();
}

void printTiming(const char* label, int rows, const Timing& t) {
    std::printf("%-48s %d rows: %7.1f ms wall, %7.1f ms cpu\n", label, rows, t.wall * 1e3,
                t.cpu * 1e3);
}

// The end of a search: the groups are expanded some thousands at a time with an event
// pass after each step, and the view lays out every shown row once, after the last
// step. Times each stretch between two event passes (the window answers nothing
// meanwhile): the last one is the view's final layout until it has sized its header and
// scroll bars and painted.
void runFinalLayout() {
    ++variant;
    if (onlyVariant != 0 && variant != onlyVariant)
        return;
    pumpEvery = 0;
    ResultsTree tree;
    fillCollapsed(tree, layoutGroups, true);
    const auto view = shownView(tree);
    const Stopwatch whole;
    Stopwatch stretch;
    Timing last, longest;
    int steps = 0;
    tree.expandAllInSteps([&] {
        QApplication::processEvents();
        last = stretch.elapsed();
        if (last.cpu > longest.cpu)
            longest = last;
        ++steps;
        stretch = Stopwatch();
    });
    const Timing total = whole.elapsed();
    const int rows = tree.tree().totalCount();
    printTiming("view: final layout after a search", rows, last);
    printTiming("view: longest stretch of the expansion", rows, longest);
    std::printf("%-48s %d rows: %7.1f ms wall, %7.1f ms cpu (%d event passes)\n",
                "view: expansion at the end of a search", rows, total.wall * 1e3, total.cpu * 1e3,
                steps);
}

// "Collapse All" and "Expand All" from the view's pop-up menu, each timed until the view
// has laid out and painted, three times.
void runCollapseExpand() {
    ++variant;
    if (onlyVariant != 0 && variant != onlyVariant)
        return;
    pumpEvery = 0;
    ResultsTree tree;
    fillCollapsed(tree, toggleGroups, false);
    tree.expandAll();
    const auto view = shownView(tree);
    QAction* collapseAll = view->PopupMenu1()->findChild<QAction*>(QStringLiteral("CollapseAll1"));
    QAction* expandAll = view->PopupMenu1()->findChild<QAction*>(QStringLiteral("ExpandAll1"));
    const int rows = tree.tree().totalCount();
    for (int round = 0; round < 3; ++round) {
        printTiming("view: \"Collapse All\"", rows,
                    timeUntilPainted([collapseAll] { collapseAll->trigger(); }));
        printTiming("view: \"Expand All\"", rows,
                    timeUntilPainted([expandAll] { expandAll->trigger(); }));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_results [GROUPS] [VARIANT]: fills the results tree with GROUPS groups (default\n"
        "100000) of two item rows one by one, as a search does, then times header clicks on the\n"
        "expanded tree; VARIANT runs one variant only (its number). Variant 9 times the shown\n"
        "view's expansion and final layout at the end of a search of 90,000 groups (280,000\n"
        "rows), variant 10 its \"Collapse All\" and \"Expand All\" at 140,000 groups (420,000\n"
        "rows); with GROUPS given (0: the defaults), both use GROUPS groups. Prints figures.\n"))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        groupCount = std::atoi(argv[1]);
        layoutGroups = toggleGroups = groupCount;
    }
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
    runFinalLayout();
    runCollapseExpand();
    return 0;
}
