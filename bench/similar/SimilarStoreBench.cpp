// The "Similar" search as the user meets it, on the generated stores that bench_search
// uses (contacts with 10% duplicates): `twsp-store find --mode similar` against
// `twsp-store find --mode fast` on the same store in the same run (process cpu time and
// peak memory of each), and the main window's similar search against the tool's.
//
//   bench_similar_store [--sizes 100000,1000000] [--window 100000] [--cache DIR]
//                       [--repeat N]
//
// Each tool run and each window is a child process of its own, so that its cpu time and
// peak memory are its own; the tool's output goes to /dev/null. --repeat keeps the run of
// least cpu time of N runs of each, taken in turns.
#include "bench/BenchHelp.h"
#include "bench/GeneratedContacts.h"
#include "bench/Stopwatch.h"
#ifdef TWSP_BENCH_WINDOW
#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "bench/WindowBench.h"
#include "search/SearchRun.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace twsp;

namespace {

// Printed by answeredBenchHelp when help is asked for; main then returns 0 before any store is
// generated or any child process is started.
const char* usage =
    "bench_similar_store [--sizes 100000,1000000] [--window 100000] [--cache DIR] [--repeat N]\n"
    "The Similar search as the user meets it, on the generated stores of bench_search\n"
    "(contacts with 10% duplicates, the default fields):\n"
    "  twsp-store find --mode similar against find --mode fast on the same store, in the\n"
    "  same run: process cpu time (user + system), wall time and peak resident memory of\n"
    "  each (targets: similar at most 2x the cpu of fast at 1,000,000, at most 1.5 GB);\n"
    "  the main window (offscreen platform unless QT_QPA_PLATFORM says otherwise) with the\n"
    "  store's folder ticked and \"Similar\" chosen, \"Search\" clicked: its process cpu\n"
    "  time against the tool's similar search of the same store (target 1.3x), and the\n"
    "  longest gaps between event passes and between paints (target 100 ms).\n"
    "  --sizes   the stores measured with the tool (default 100000,1000000)\n"
    "  --window  the stores measured in the window as well (default 100000; 0: none)\n"
    "  --cache   where the generated stores are kept (default: bench-stores beside the\n"
    "            build's bin folder, shared with bench_search)\n"
    "  --repeat  keeps the fastest of N runs of each, taken in turns\n";

// One tool run: cpu is user plus system seconds of that child alone, wall is seconds from just
// before the fork until the child is reaped, and peakMB is the child's peak resident memory.
struct Run {
    double cpu = 0, wall = 0, peakMB = 0;
};

// `twsp-store find` in a child process, its output to /dev/null.
Run runTool(const QString& profile, const QString& mode) {
    // The tool is looked for beside this benchmark's own executable, not on the search path.
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath("twsp-store");
    const QStringList args{tool,       "--profile", profile, "find",      "--store",
                           bench::generatedStoreName, "--folder", bench::generatedFolderPath,
                           "--mode",   mode};
    // The byte arrays own the argument strings and argv points into them, so bytes is filled
    // completely before any pointer is taken and both must stay alive until execv.
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // Flushed before the fork so that nothing written so far sits in a stdio buffer that the child
    // would copy.
    std::fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    // The wall clock starts before the fork, so wall time includes creating the process and the
    // tool's own start-up.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output is replaced in the child, so the tool's error messages still reach
        // the terminal; if execv returns, exit status 127 makes the parent's check below throw.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills usage with that child's resources only; a failed fork, a
    // wait error, death by a signal or any nonzero exit ends the benchmark with an exception
    // naming the mode.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("twsp-store find --mode " + mode.toStdString() + " failed");
    Run r;
    r.wall = double(wall.nsecsElapsed()) / 1e9;
    // Seconds and microseconds are summed separately and then combined: user 1 s 500000 us plus
    // system 0 s 250000 us gives 1 + 0.75 = 1.75 s.
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kilobytes, so 1048576 gives 1024 MB.
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    return r;
}

#ifdef TWSP_BENCH_WINDOW
// CPU time of the whole window process, every thread included, so work that the search hands to
// other threads is counted too.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The longest stretches without an event pass (a 10 ms timer that notes how late it
// fires) and without a paint of the window's widgets.
class GapWatch final : public QObject {
public:
    // The clock and the timer start together and lastTick_ and lastPaint_ start at 0, so the first
    // gap of each kind is measured from construction.
    explicit GapWatch(QWidget* window) : window_(window) {
        timer_.setInterval(10);
        // A busy event loop delays the timeout, so its gap grows past 10 ms: a loop held for 250
        // ms notes about 250 ms.
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(lastTick_, tickGap_); });
        // Installed on the application, so paints of every widget pass through eventFilter; the
        // destructor removes it, so the watch must not outlive qApp.
        qApp->installEventFilter(this);
        clock_.start();
        timer_.start();
    }
    ~GapWatch() override { qApp->removeEventFilter(this); }
    // Closes both stretches at the current time, so a last stretch without tick or paint still
    // counts; if no paint came at all, paintGap covers the whole watch.
    void stop() {
        note(lastTick_, tickGap_);
        note(lastPaint_, paintGap_);
        timer_.stop();
    }
    double eventGapMs() const { return double(tickGap_) / 1e6; }
    double paintGapMs() const { return double(paintGap_) / 1e6; }

protected:
    // Counts only paints of widgets whose top-level window is the watched one; returning false
    // lets every event go on to its target unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            note(lastPaint_, paintGap_);
        return false;
    }

private:
    // Keeps the longest interval between successive calls on the same pair, in nanoseconds;
    // eventGapMs and paintGapMs divide by 1e6 to give milliseconds.
    void note(qint64& last, qint64& longest) {
        const qint64 now = clock_.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    QWidget* window_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0, lastPaint_ = 0, tickGap_ = 0, paintGap_ = 0;
};

// The window on the store's profile, its folder ticked, "Similar" chosen, "Search"
// clicked once. Prints "WINDOW cpu wall eventGap paintGap groups duplicates peakMB".
int measureWindow(const QString& profile) {
    // The window's own settings and data folders for this run live in temp and are removed with
    // it.
    QTemporaryDir temp;
    const TStartupPaths paths = bench::windowPaths(temp, profile); // the search only reads the store
    bench::BenchShell shell(true);
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    TMainForm form({paths, QStringLiteral("twinsweep")}, {shell, settingsStore, logFile});
    if (form.failed())
        throw std::runtime_error("the window could not start");
    form.show();
    // Polled in 5 ms slices until the platform reports the window exposed, so the search starts on
    // a window that is actually shown.
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Finds the top node named generatedStoreName and expands it so that its folders are present,
    // then picks its child whose Subject is generatedFolderPath; the outer loop stops at the first
    // match.
    foldertree::VirtualTree& folders = form.Folders.tree();
    foldertree::TreeNode* folder = nullptr;
    for (int s = 0; s < folders.root()->childCount() && !folder; ++s) {
        foldertree::TreeNode* store = folders.root()->child(s);
        if (store->data.Subject != bench::generatedStoreName)
            continue;
        folders.setExpanded(store, true);
        for (int c = 0; c < store->childCount(); ++c)
            if (store->child(c)->data.Subject == bench::generatedFolderPath)
                folder = store->child(c);
    }
    if (!folder)
        throw std::runtime_error("the folder tree has no Bench Contacts/Contacts");
    // Ticks the folder through the model, the same way a click on its check box would.
    form.Folders.model().setData(form.Folders.model().indexOf(folder), Qt::Checked,
                                 Qt::CheckStateRole);
    // The combo index is taken from the SearchMode enumerator's value, so the entries and the enum
    // must stay in the same order.
    form.SearchMode->setItemIndex(int(SearchMode::Similar));
    // The tick and the mode change are settled before cpu0 is read, so their work is not measured.
    QApplication::processEvents();

    const double cpu0 = processCpuSeconds();
    GapWatch watch(&form);
    QElapsedTimer wall;
    wall.start();
    // Wall time runs from the click through one further event pass; the status check below fails
    // the run if the search had not reached its closing text by then.
    form.SearchButtonClick();
    QApplication::processEvents(); // what the search left, laid out and painted
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    watch.stop();
    const double cpu = processCpuSeconds() - cpu0;
    // Compares the status line with the closing text built from the results' own counts and throws
    // with the actual text if they differ.
    if (form.statusText() !=
        SearchRun::closingText(form.Results.tickedRowCount(), form.Results.groupCount()))
        throw std::runtime_error("the window's status reads " + form.statusText().toStdString());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Eight space-separated fields, which runWindow reads back by position.
    std::printf("WINDOW %f %f %f %f %d %d %f\n", cpu, wallSeconds, watch.eventGapMs(),
                watch.paintGapMs(), form.Results.groupCount(), form.Results.tickedRowCount(),
                double(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
    form.close();
    return 0;
}
#endif

// Figures parsed from the child's WINDOW line; groups is the result group count and duplicates the
// ticked row count.
struct WindowRun {
    double cpu = 0, wall = 0, eventGap = 0, paintGap = 0, peakMB = 0;
    int groups = 0, duplicates = 0;
};

WindowRun runWindow(const QString& profile) {
    QProcess child;
    // The child's errors go straight to this process's stderr; only its standard output is read
    // back.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same executable with --window-child, which main routes to measureWindow.
    child.start(QCoreApplication::applicationFilePath(), {"--window-child", profile});
    child.waitForFinished(-1);
    // Takes the first output line with exactly eight fields that starts with WINDOW; p[7] fills
    // peakMB and p[5], p[6] the counts, following WindowRun's member order. If no line matches,
    // for example because the child threw, the measurement fails.
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 8 && p[0] == u"WINDOW")
            return {p[1].toDouble(), p[2].toDouble(), p[3].toDouble(), p[4].toDouble(),
                    p[7].toDouble(), p[5].toInt(), p[6].toInt()};
    }
    throw std::runtime_error("a window measurement failed");
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv, usage))
        return 0;
    // Needs both the flag and a following profile argument; argv[2] is the profile folder.
    const bool windowChild = argc >= 3 && std::strcmp(argv[1], "--window-child") == 0;
#ifdef TWSP_BENCH_WINDOW
    if (windowChild) {
        // Offscreen is chosen only when the environment names no platform, and it has to be set
        // before QApplication reads it.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        try {
            return measureWindow(QString::fromLocal8Bit(argv[2]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_similar_store: %s\n", e.what());
            return 1;
        }
    }
#endif
    QCoreApplication app(argc, argv);
    try {
        // A window child started from a build without window support fails here instead of running
        // the tool measurements.
        if (windowChild)
            throw std::runtime_error("this build has no window to measure");
        QList<qint64> sizes{100'000, 1'000'000};
        QList<qint64> windowSizes{100'000};
        QString cache = QDir(app.applicationDirPath()).filePath("../bench-stores");
        int repeat = 1;
        const QStringList args = app.arguments();
        // Options are read as pairs, so an option in the last position without a value is ignored,
        // and unknown arguments are skipped.
        for (int i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == u"--sizes") {
                sizes.clear();
                for (const QString& s : args[++i].split(u','))
                    sizes << s.toLongLong();
            } else if (args[i] == u"--window") {
                windowSizes.clear();
                // Zero, negative and non-numeric sizes are dropped, so --window 0 leaves the list
                // empty and no window is measured.
                for (const QString& s : args[++i].split(u','))
                    if (s.toLongLong() > 0)
                        windowSizes << s.toLongLong();
            } else if (args[i] == u"--cache") {
                cache = args[++i];
            } else if (args[i] == u"--repeat") {
                // A repeat count of zero, a negative one or a non-number becomes 1.
                repeat = std::max(1, args[++i].toInt());
            }
        }
        cache = QDir(cache).absolutePath();
        // Every size from either list in first-seen order: the tool sizes first, then the window
        // sizes not already present.
        QList<qint64> all = sizes;
        for (qint64 w : windowSizes)
            if (!all.contains(w))
                all << w;
        // All stores are generated or reused from the cache before any timing, so generation never
        // falls inside a measurement.
        for (qint64 size : all)
            bench::ensureGeneratedContacts(cache, size);
        std::printf("%9s  %-22s %8s %8s %8s\n", "contacts", "run", "cpu s", "wall s", "peak MB");
        for (qint64 size : all) {
            const QString profile = bench::generatedContactsProfile(cache, size);
            // A size that appears only in the window list still runs the similar tool, which the
            // window's figures are compared with, but not the fast one.
            const bool withTool = sizes.contains(size);
            const bool withWindow = windowSizes.contains(size);
            Run fast, similar;
            WindowRun window;
            // Each round runs fast, similar and window in turn, so a change in machine load
            // touches each kind alike; round 0 is always kept, because the zero defaults would
            // otherwise always win the comparison.
            for (int round = 0; round < repeat; ++round) {
                if (withTool) {
                    const Run f = runTool(profile, "fast");
                    if (round == 0 || f.cpu < fast.cpu)
                        fast = f;
                }
                const Run s = runTool(profile, "similar");
                if (round == 0 || s.cpu < similar.cpu)
                    similar = s;
                if (withWindow) {
                    const WindowRun w = runWindow(profile);
                    if (round == 0 || w.cpu < window.cpu)
                        window = w;
                }
            }
            auto line = [&](const char* name, double cpu, double wall, double peak) {
                std::printf("%9lld  %-22s %8.2f %8.2f %8.0f\n", static_cast<long long>(size),
                            name, cpu, wall, peak);
            };
            if (withTool)
                line("find --mode fast", fast.cpu, fast.wall, fast.peakMB);
            line("find --mode similar", similar.cpu, similar.wall, similar.peakMB);
            // With fast at 4.0 s and similar at 6.0 s the line reads 1.50x.
            if (withTool)
                std::printf("%9lld  similar / fast: %.2fx cpu (target at most 2x at 1,000,000), "
                            "peak %.0f MB (target at most 1536 MB)\n",
                            static_cast<long long>(size), similar.cpu / fast.cpu,
                            similar.peakMB);
            if (withWindow) {
                line("window, similar", window.cpu, window.wall, window.peakMB);
                // window.cpu counts only from just before the click, while similar.cpu is the
                // whole tool process.
                std::printf("%9lld  window / tool: %.2fx cpu (target at most 1.3x); longest "
                            "event gap %.0f ms, paint gap %.0f ms (target 100 ms); %d groups, "
                            "%d duplicates\n",
                            static_cast<long long>(size), window.cpu / similar.cpu,
                            window.eventGap, window.paintGap, window.groups, window.duplicates);
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_similar_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
