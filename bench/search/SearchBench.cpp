// Times the duplicate search as the window runs it (an event pump once per item) on
// generated stores of contacts with 10% duplicates, in both modes with the three
// default fields, against a bare SQLite scan of the same columns from the same file.
//
//   bench_search [--sizes 10000,100000,1000000] [--cache DIR] [--repeat N]
//                [--variants indexed,every-row,plain,window]
//
// --repeat runs the "indexed" and "every-row" measurements N times each (in
// turns, so that a passing load on a shared machine spreads over all of them) and keeps
// the fastest run of each, with that run's own bare scan: other work on the machine
// only ever adds time.
//
// Variants: "indexed" is the search as the application runs it (the event loop offered
// a pass once per item and taking it at most every few milliseconds); "every-row" runs
// the event loop after every item; "plain" (10k and 100k
// only) keeps the index and the tree the plain way (LiteralSearch.h); "window" is the
// real main window (TMainForm, shown on the offscreen platform unless another one is
// chosen) with the store's folder ticked, clicking "Search" twice: the second search
// clears the first one's rows. Its figures are the process's cpu time, set against the
// "indexed" search's, and the longest stretches the window went without handling its
// events and without repainting.
//
// Stores are generated once and kept in DIR (default: bench-stores beside the build's
// bin folder). Each measurement runs in a child process of its own so that its peak
// memory is its own.
#include "bench/BenchHelp.h"
#include "bench/GeneratedContacts.h"
#include "bench/Stopwatch.h"
#include "bench/WindowBench.h"
#include "LiteralSearch.h"
#include "StoreAccess.h"
#include "corre/EntryIds.h"
#include "corre/Session.h"
#include "results/ResultsTree.h"
#include "search/PacedBreathing.h"
#include "search/SearchRun.h"
#ifdef TWSP_BENCH_WINDOW
#include "app/MainForm.h"
#include "shell/ShellActions.h"
#include "app/RadioGroup.h"
#include "app/StatusBar.h"
#include "results/widgets/ItemsVST.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace twsp;

namespace {

const QString& storeName = bench::generatedStoreName;
const QString& storeFile = bench::generatedStoreFile;
const QString& folderPath = bench::generatedFolderPath;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The fast-mode columns of the default fields, read row by row straight from the
// store file: what any search of this folder has to read at least.
Timing bareScan(const QString& profile, qint64 folderId, qint64& rows) {
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(profile).filePath(storeFile));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the store file");
    const char* sql = "SELECT p_CreationTime,p_Email1Address,id,p_FirstName,p_LastModificationTime,"
                      "p_LastName,p_Size,p_Subject,id FROM items WHERE folder=?1 ORDER BY id";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const Stopwatch watch;
    sqlite3_bind_int64(statement, 1, folderId);
    qint64 bytes = 0;
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < 9; ++c) {
            sqlite3_column_text(statement, c);
            bytes += sqlite3_column_bytes(statement, c);
        }
        ++rows;
    }
    const Timing taken = watch.elapsed();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Keeps the reads from being optimised away.
    static volatile qint64 sink = 0;
    sink = sink + bytes;
    return taken;
}

enum class Variant { Indexed, Plain, EveryRow, Window };

const char* variantName(Variant v) {
    switch (v) {
    case Variant::Indexed:
        return "indexed";
    case Variant::Plain:
        return "plain";
    case Variant::EveryRow:
        return "every-row";
    case Variant::Window:
        return "window";
    }
    return "?";
}

// One measurement, in this process: prints one RESULT line.
int measure(const QString& profile, const QString& mode, Variant variant) {
    const bool literal = variant == Variant::Plain;
    auto session = corre::createSession(profile);
    session->logon();
    auto store = storetool::findStore(*session, storeName);
    auto folder = storetool::findFolder(*store, folderPath);
    const QString folderEntryId = folder->entryId();
    const QString storeId = folder->storeId();
    const qint64 folderId = corre::parseEntryId(folderEntryId)->id;

    qint64 scannedRows = 0;
    // The first scan warms the file cache for both.
    bareScan(profile, folderId, scannedRows);
    const Timing bare = bareScan(profile, folderId, scannedRows);

    struct OneFolder final : TickedFolderWalk {
        QString entry, store;
        bool first() override { return true; }
        bool next() override { return false; }
        QString entryId() const override { return entry; }
        QString storeId() const override { return store; }
    } walk;
    walk.entry = folderEntryId;
    walk.store = storeId;

    FixedSearchSettings settings;
    settings.mode = mode == u"fast" ? SearchMode::Fast : SearchMode::Detailed;
    SearchLists lists;
    bench::SortedListOriginals literalOriginals(lists.collator);
    ResultsTree tree;
    tree.setMarkRuleSource([] { return MarkRule::OldestByLastModification; });
    bench::PlainResultRows plainRows(MarkRule::OldestByLastModification);
    ResultRows& rows = literal ? static_cast<ResultRows&>(plainRows) : tree;
    OriginalsIndex& originals =
        literal ? static_cast<OriginalsIndex&>(literalOriginals) : lists.originals;
    NoRunView view;
    bool cancel = false;

    // The window offers its event loop a pass once per item and takes it at most every
    // few milliseconds; the "every-row" variant takes a pass after every item.
    std::function<void()> breathe = PacedBreathing([] { QCoreApplication::processEvents(); });
    if (variant == Variant::EveryRow)
        breathe = [] { QCoreApplication::processEvents(); };

    const double processCpu = processCpuSeconds();
    const Stopwatch watch;
    SearchRun run(
        {*session, walk, rows, originals, lists.tableFields, settings, view, breathe, cancel});
    run.run();
    const Timing taken = watch.elapsed();

    out() << "RESULT " << scannedRows << ' ' << mode << ' ' << variantName(variant) << ' '
          << taken.wall << ' ' << taken.cpu << ' ' << bare.wall << ' ' << bare.cpu << ' '
          << rows.groupCount() << ' ' << rows.tickedRowCount() << ' ' << peakMemoryMB() << ' '
          << processCpuSeconds() - processCpu << Qt::endl;
    return 0;
}

#ifdef TWSP_BENCH_WINDOW
// The longest stretch the window went without handling its events (a 10 ms timer that
// notes how late it fires) and without painting any of its widgets.
class ResponsivenessWatch final : public QObject {
public:
    explicit ResponsivenessWatch(QWidget* window) : window_(window) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(lastTick_, longestTick_); });
        qApp->installEventFilter(this);
    }
    ~ResponsivenessWatch() override { qApp->removeEventFilter(this); }
    void start() {
        clock_.start();
        lastTick_ = lastPaint_ = longestTick_ = longestPaint_ = 0;
        paints_ = 0;
        running_ = true;
        timer_.start();
    }
    void stop() {
        note(lastTick_, longestTick_);
        note(lastPaint_, longestPaint_);
        timer_.stop();
        running_ = false;
    }
    double longestEventGapMs() const { return double(longestTick_) / 1e6; }
    double longestPaintGapMs() const { return double(longestPaint_) / 1e6; }
    int paints() const { return paints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (running_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            ++paints_;
            note(lastPaint_, longestPaint_);
        }
        return false;
    }

private:
    void note(qint64& last, qint64& longest) {
        const qint64 now = clock_.nsecsElapsed();
        static const bool listGaps = !qEnvironmentVariableIsEmpty("TWSP_BENCH_GAPS");
        if (listGaps && now - last > 100'000'000)
            std::fprintf(stderr, "  %s gap of %.0f ms ending %.0f ms into the search\n",
                         &last == &lastTick_ ? "event" : "paint", double(now - last) / 1e6,
                         double(now) / 1e6);
        longest = std::max(longest, now - last);
        last = now;
    }

    QWidget* window_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0, lastPaint_ = 0, longestTick_ = 0, longestPaint_ = 0;
    int paints_ = 0;
    bool running_ = false;
};

// The main window on the store's profile, its folder ticked, "Search" clicked twice.
// Prints one WINDOW line: for each search its wall and process cpu time and its longest
// gaps between event passes and between paints.
int measureWindow(const QString& profile, const QString& mode) {
    QTemporaryDir temp;
    // The search only reads the store, so the window works on the cached profile.
    const TStartupPaths paths = bench::windowPaths(temp, profile);

    bench::BenchShell shell(true);
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    TMainForm form({paths, QStringLiteral("twinsweep")}, {shell, settingsStore, logFile});
    if (form.failed())
        throw std::runtime_error("the window could not start");
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();

    // Expands the store and ticks its contact folder, as the user does.
    foldertree::VirtualTree& folders = form.Folders.tree();
    foldertree::TreeNode* folder = nullptr;
    for (int s = 0; s < folders.root()->childCount() && !folder; ++s) {
        foldertree::TreeNode* store = folders.root()->child(s);
        if (store->data.Subject != storeName)
            continue;
        folders.setExpanded(store, true);
        for (int c = 0; c < store->childCount(); ++c)
            if (store->child(c)->data.Subject == folderPath)
                folder = store->child(c);
    }
    if (!folder)
        throw std::runtime_error("the folder tree has no Bench Contacts/Contacts");
    form.Folders.model().setData(form.Folders.model().indexOf(folder), Qt::Checked,
                                 Qt::CheckStateRole);
    form.SearchMode->setItemIndex(mode == u"fast" ? 1 : 0);
    QApplication::processEvents();

    ResponsivenessWatch watch(&form);
    out() << "WINDOW " << mode;
    QString firstStatus;
    for (int run = 0; run < 2; ++run) {
        QApplication::processEvents();
        const double processCpu = processCpuSeconds();
        watch.start();
        const Stopwatch stopwatch;
        form.SearchButtonClick();
        // The window lays out and paints what the search left, as the user sees it.
        QApplication::processEvents();
        const Timing taken = stopwatch.elapsed();
        watch.stop();
        const double cpu = processCpuSeconds() - processCpu;
        const QString status = form.statusText();
        if (status != SearchRun::closingText(form.Results.tickedRowCount(),
                                             form.Results.groupCount()) ||
            (run == 1 && status != firstStatus))
            throw std::runtime_error("the window's status reads " + status.toStdString());
        firstStatus = status;
        out() << ' ' << taken.wall << ' ' << cpu << ' ' << watch.longestEventGapMs() << ' '
              << watch.longestPaintGapMs() << ' ' << watch.paints();
    }
    out() << ' ' << form.Results.groupCount() << ' ' << form.Results.tickedRowCount() << ' '
          << peakMemoryMB() << Qt::endl;
    form.close();
    return 0;
}
#endif

struct Figures {
    qint64 items = 0;
    QString mode, variant;
    Timing search, bare;
    double processCpu = 0;
    double memory = 0;
    int groups = 0, duplicates = 0;
};

Figures runChild(const QString& cache, qint64 contacts, const QString& mode, Variant variant) {
    QStringList arguments{"--measure", bench::generatedContactsProfile(cache, contacts), mode, variantName(variant)};
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    Figures f;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 12 && p[0] == u"RESULT") {
            f.items = p[1].toLongLong();
            f.mode = p[2];
            f.variant = p[3];
            f.search = {p[4].toDouble(), p[5].toDouble()};
            f.bare = {p[6].toDouble(), p[7].toDouble()};
            f.groups = p[8].toInt();
            f.duplicates = p[9].toInt();
            f.memory = p[10].toDouble();
            f.processCpu = p[11].toDouble();
        }
    }
    if (f.items == 0)
        throw std::runtime_error("a measurement failed");
    return f;
}

// The window's two searches of one store.
struct WindowFigures {
    struct Search {
        Timing taken; // cpu: the whole process's
        double eventGapMs = 0, paintGapMs = 0;
        int paints = 0;
    };
    Search first, second;
    int groups = 0, duplicates = 0;
    double memory = 0;
};

WindowFigures runWindowChild(const QString& cache, qint64 contacts, const QString& mode) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--measure", bench::generatedContactsProfile(cache, contacts), mode, variantName(Variant::Window)});
    child.waitForFinished(-1);
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 15 && p[0] == u"WINDOW") {
            WindowFigures f;
            int at = 2;
            for (WindowFigures::Search* search : {&f.first, &f.second}) {
                search->taken.wall = p[at++].toDouble();
                search->taken.cpu = p[at++].toDouble();
                search->eventGapMs = p[at++].toDouble();
                search->paintGapMs = p[at++].toDouble();
                search->paints = p[at++].toInt();
            }
            f.groups = p[at++].toInt();
            f.duplicates = p[at++].toInt();
            f.memory = p[at++].toDouble();
            return f;
        }
    }
    throw std::runtime_error("a window measurement failed");
}

// The run of each measurement with the least search cpu time; the measurements of one
// store and mode take their turns.
std::vector<Figures> fastestOf(const QString& cache, qint64 contacts, const QString& mode,
                               const std::vector<Variant>& variants, int repeat) {
    std::vector<Figures> best(variants.size());
    for (int round = 0; round < repeat; ++round) {
        for (size_t v = 0; v < variants.size(); ++v) {
            const Figures f = runChild(cache, contacts, mode, variants[v]);
            if (round == 0 || f.search.cpu < best[v].search.cpu)
                best[v] = f;
        }
    }
    return best;
}

void printHeading() {
    out() << "   items  mode      variant    cpu s   wall s   items/s(cpu)  bare cpu s  bare wall s"
             "  ratio(cpu)  ratio(wall)  groups  duplicates  peak MB"
          << Qt::endl;
}

void print(const Figures& f) {
    out() << QString("%1  %2  %3 %4 %5  %6  %7  %8  %9x  %10x  %11  %12  %13")
                 .arg(f.items, 8)
                 .arg(f.mode, -8)
                 .arg(f.variant, -9)
                 .arg(f.search.cpu, 8, 'f', 3)
                 .arg(f.search.wall, 8, 'f', 3)
                 .arg(f.items / f.search.cpu, 13, 'f', 0)
                 .arg(f.bare.cpu, 10, 'f', 3)
                 .arg(f.bare.wall, 11, 'f', 3)
                 .arg(f.search.cpu / f.bare.cpu, 9, 'f', 1)
                 .arg(f.search.wall / f.bare.wall, 10, 'f', 1)
                 .arg(f.groups, 6)
                 .arg(f.duplicates, 10)
                 .arg(f.memory, 7, 'f', 0)
          << Qt::endl;
}

constexpr double windowTarget = 1.3;
constexpr double repaintTargetMs = 100;

// The window's searches against the indexed search of the same store (process cpu
// time of both).
void printWindow(qint64 items, const QString& mode, const WindowFigures& w,
                 const Figures& indexed) {
    for (const auto& [name, s] : {std::pair{"first", w.first}, std::pair{"second", w.second}}) {
        out() << QString("%1  %2  window %3 cpu %4 s  wall %5 s  indexed cpu %6 s  wall %7 s  "
                         "ratio(cpu) %8x  ratio(wall) %9x  event gap %10 ms  paint gap %11 ms  "
                         "paints %12  groups %13  duplicates %14  peak MB %15")
                     .arg(items, 8)
                     .arg(mode, -8)
                     .arg(QString::fromLatin1(name), -6)
                     .arg(s.taken.cpu, 0, 'f', 3)
                     .arg(s.taken.wall, 0, 'f', 3)
                     .arg(indexed.processCpu, 0, 'f', 3)
                     .arg(indexed.search.wall, 0, 'f', 3)
                     .arg(s.taken.cpu / indexed.processCpu, 0, 'f', 2)
                     .arg(s.taken.wall / indexed.search.wall, 0, 'f', 2)
                     .arg(s.eventGapMs, 0, 'f', 0)
                     .arg(s.paintGapMs, 0, 'f', 0)
                     .arg(s.paints)
                     .arg(w.groups)
                     .arg(w.duplicates)
                     .arg(w.memory, 0, 'f', 0)
              << Qt::endl;
    }
}

std::optional<Variant> variantNamed(const QString& name) {
    for (Variant v : {Variant::Indexed, Variant::Plain, Variant::EveryRow, Variant::Window})
        if (name == QLatin1String(variantName(v)))
            return v;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_search [--sizes 10000,100000,1000000] [--cache DIR] [--repeat N]\n"
        "             [--variants indexed,every-row,plain,window]\n"
        "Times the duplicate search as the window runs it on generated stores of contacts\n"
        "with 10% duplicates, in both modes, against a bare SQLite scan of the same columns.\n"
        "  --sizes     the stores' numbers of contacts\n"
        "  --cache     where the generated stores are kept (default: bench-stores beside\n"
        "              the build's bin folder)\n"
        "  --repeat    keeps the fastest of N runs of each variant, taken in turns\n"
        "  --variants  what to measure (default: all; plain at 100k and below only):\n"
        "              indexed    the search with the indexed tree, events every few ms\n"
        "              every-row  the same with the event loop run after every item\n"
        "              plain      a plain sorted list and tree\n"
        "              window     the real main window (offscreen platform unless\n"
        "                         QT_QPA_PLATFORM says otherwise), shown, its folder\n"
        "                         ticked, \"Search\" clicked twice (the second search\n"
        "                         clears the first one's rows); its process cpu time is\n"
        "                         set against the indexed search's (target 1.3x), with\n"
        "                         the longest gaps between event passes and between\n"
        "                         paints (target 100 ms)\n"
        "Prints figures and the targets. With TWSP_BENCH_GAPS set in the environment,\n"
        "the window variant also lists on stderr every gap of over 100 ms.\n"))
        return 0;
    const bool windowChild = argc >= 5 && std::strcmp(argv[1], "--measure") == 0 &&
                             std::strcmp(argv[4], "window") == 0;
    std::unique_ptr<QCoreApplication> application;
#ifdef TWSP_BENCH_WINDOW
    if (windowChild) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    }
#endif
    if (!application)
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 5 && args[1] == u"--measure") {
            const std::optional<Variant> variant = variantNamed(args[4]);
            if (!variant)
                throw std::runtime_error("unknown variant");
#ifdef TWSP_BENCH_WINDOW
            if (windowChild)
                return measureWindow(args[2], args[3]);
#endif
            if (*variant == Variant::Window)
                throw std::runtime_error("this build has no window to measure");
            return measure(args[2], args[3], *variant);
        }

        QList<qint64> sizes{10'000, 100'000, 1'000'000};
        QString cache = QDir(app.applicationDirPath()).filePath("../bench-stores");
        int repeat = 1;
        std::vector<Variant> variants{Variant::Indexed, Variant::EveryRow, Variant::Plain};
#ifdef TWSP_BENCH_WINDOW
        variants.push_back(Variant::Window);
#endif
        for (int i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == u"--sizes") {
                sizes.clear();
                for (const QString& s : args[++i].split(u','))
                    sizes << s.toLongLong();
            } else if (args[i] == u"--cache") {
                cache = args[++i];
            } else if (args[i] == u"--repeat") {
                repeat = std::max(1, args[++i].toInt());
            } else if (args[i] == u"--variants") {
                variants.clear();
                for (const QString& name : args[++i].split(u',')) {
                    const std::optional<Variant> v = variantNamed(name);
                    if (!v)
                        throw std::runtime_error("unknown variant " + name.toStdString());
                    variants.push_back(*v);
                }
            }
        }
        const auto wanted = [&](Variant v) {
            return std::find(variants.begin(), variants.end(), v) != variants.end();
        };
        cache = QDir(cache).absolutePath();
        for (qint64 size : sizes)
            bench::ensureGeneratedContacts(cache, size);

        QMap<QPair<qint64, QString>, Timing> times;
        QStringList notes;
        printHeading();
        for (qint64 size : sizes) {
            for (const QString mode : {"fast", "detailed"}) {
                // The indexed search is what the others are set against.
                std::vector<Variant> measured{Variant::Indexed};
                if (wanted(Variant::EveryRow))
                    measured.push_back(Variant::EveryRow);
                const std::vector<Figures> best = fastestOf(cache, size, mode, measured, repeat);
                const Figures& f = best[0];
                // With the window, the indexed figures printed are those it is set
                // against (the fastest of the rounds taken beside it).
                if (!wanted(Variant::Window))
                    print(f);
                times[{size, mode}] = f.search;
                if (best.size() > 1)
                    print(best[1]);
                if (size <= 100'000 && wanted(Variant::Plain)) {
                    const Figures plain = runChild(cache, size, mode, Variant::Plain);
                    print(plain);
                    notes << QString("%1 %2: the plain index and tree take %3x the cpu time "
                                     "(%4x the wall time)")
                                 .arg(size)
                                 .arg(mode)
                                 .arg(plain.search.cpu / f.search.cpu, 0, 'f', 1)
                                 .arg(plain.search.wall / f.search.wall, 0, 'f', 1);
                }
                if (wanted(Variant::Window)) {
                    // The fastest window by its first search's cpu time, with the
                    // indexed search measured just before it.
                    WindowFigures window;
                    Figures indexed = f;
                    for (int round = 0; round < repeat; ++round) {
                        const Figures i = round == 0 ? f : runChild(cache, size, mode,
                                                                     Variant::Indexed);
                        const WindowFigures w = runWindowChild(cache, size, mode);
                        if (round == 0 || w.first.taken.cpu < window.first.taken.cpu)
                            window = w;
                        if (i.processCpu < indexed.processCpu)
                            indexed = i;
                    }
                    print(indexed);
                    printWindow(size, mode, window, indexed);
                }
            }
        }
        for (const QString mode : {"fast", "detailed"}) {
            if (times.contains({1'000'000, mode}) && times.contains({100'000, mode}))
                notes << QString("%1: 1M takes %2x the cpu time of 100k (%3x the wall time)")
                             .arg(mode)
                             .arg(times[{1'000'000, mode}].cpu / times[{100'000, mode}].cpu, 0, 'f',
                                  1)
                             .arg(times[{1'000'000, mode}].wall / times[{100'000, mode}].wall, 0,
                                  'f', 1);
        }
        if (wanted(Variant::Window))
            notes << QString("window targets: ratio(cpu) at most %1x, gaps at most %2 ms")
                         .arg(windowTarget, 0, 'f', 1)
                         .arg(repaintTargetMs, 0, 'f', 0);
        for (const QString& note : notes)
            out() << note << Qt::endl;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}
