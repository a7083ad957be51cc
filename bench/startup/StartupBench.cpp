// Start-up figures: from creating the main window (loading the messaging library,
// logging on, listing the stores and loading every personal store's folders) to the
// window shown, on a profile of 10 stores with 1,000 contact folders in all (target:
// under 1 s), and on a profile whose store holds a million contacts, closed cleanly and
// after a program that had it open was killed (target: under 0.5 s when clean).
// Prints figures; not a test.
#include "bench/BenchHelp.h"
#include "bench/GeneratedContacts.h"
#include "bench/WindowBench.h"
#include "app/MainForm.h"
#include "shell/ShellActions.h"
#include "corre/Session.h"
#include "outlook/Outlook.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

// 10 stores of 100 contact folders each make the 1,000 folders that the start-up target is set on.
constexpr int Stores = 10;
constexpr int FoldersPerStore = 100;

// Each store: "Contacts" with 9 groups of 10 subfolders and 9 more folders beside the
// groups, 100 contact folders in all; plus a mail folder that the tree skips.
void makeProfile(const QString& profileFolder) {
    // The profile is built by its own session and logged off at the end, so every store is closed
    // cleanly before the first start-up.
    auto session = corre::createSession(profileFolder);
    session->logon();
    for (int s = 0; s < Stores; ++s) {
        // Stores are named in descending order with two digits: s = 0 gives "Store 10", s = 9
        // gives "Store 01".
        const QString name = QStringLiteral("Store %1").arg(Stores - s, 2, 10, QLatin1Char('0'));
        auto store = session->addStore(name, 1, name + QStringLiteral(".sqlite"));
        auto top = store->rootFolder()->folders();
        top->add(QStringLiteral("Inbox"), outlook::MailItem);
        auto contacts = top->add(QStringLiteral("Contacts"), outlook::ContactItem);
        auto below = contacts->folders();
        // made counts Contacts itself; 9 groups of one group folder plus 9 subfolders bring it to
        // 91, and the loop below adds 9 extras to reach 100.
        int made = 1;
        for (int g = 0; g < 9; ++g) {
            // Groups and their folders are added in descending name order, "Group 9" first.
            auto group = below->add(QStringLiteral("Group %1").arg(9 - g), outlook::ContactItem);
            ++made;
            auto inGroup = group->folders();
            for (int f = 0; f < 9; ++f, ++made)
                inGroup->add(QStringLiteral("Folder %1").arg(9 - f), outlook::ContactItem);
        }
        for (; made < FoldersPerStore; ++made)
            below->add(QStringLiteral("Extra %1").arg(made), outlook::ContactItem);
    }
    session->logoff();
}

// Process CPU time, user plus system, of every thread, in milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Child mode: opens every store of the profile, says so, and waits to be killed.
int holdProfileOpen(const QString& profile) {
    // Runs in the child process that killProgramHoldingProfile starts.
    auto session = corre::createSession(profile);
    session->logon();
    auto stores = session->stores();
    // Each store is kept in this vector and has its root folder fetched, so all of them stay open
    // until the process ends.
    std::vector<std::unique_ptr<outlook::Store>> open;
    for (int i = 1; i <= stores->count(); ++i) {
        open.push_back(stores->item(i));
        open.back()->rootFolder();
    }
    // The parent waits for exactly "open\n"; the flush makes it arrive through the pipe at once.
    std::puts("open");
    std::fflush(stdout);
    char line[64];
    // Reads standard input until end of file, which the parent never sends, so the process ends
    // only by being killed.
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return 0;
}

// Leaves the profile's stores as a crashed program leaves them: open, never closed.
bool killProgramHoldingProfile(const QString& profile) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-open"), profile});
    QByteArray said;
    // Each wait allows up to 60 s for more output; the loop ends once the line is seen or a wait
    // runs out.
    while (!said.contains("open\n") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    // Killed without any chance to close the stores; success needs both the "open" line and a
    // crash exit, otherwise the caller stops the benchmark.
    child.kill();
    child.waitForFinished(10000);
    return said.contains("open\n") && child.exitStatus() == QProcess::CrashExit;
}

// createdMs covers the window's constructor; shownMs runs until the window is exposed plus one
// more event pass; cpuMs is process CPU over the same span; nodes is the size of the folder tree.
struct Timing {
    double createdMs = 0;
    double shownMs = 0;
    double cpuMs = 0;
    int nodes = 0;
};

// One start-up of the window on the given paths, to the window shown and exposed.
std::optional<Timing> startUp(const twsp::TStartupPaths& paths, twsp::TShellActions& shell) {
    Timing t;
    // The CPU and wall clocks start before the settings storage and log file are created, so their
    // creation is counted too.
    const double cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    twsp::TMainForm form({paths, QStringLiteral("twinsweep")}, {shell, settingsStore, logFile});
    t.createdMs = clock.nsecsElapsed() / 1e6;
    // The caller treats nullopt as a failed start-up and exits with status 1.
    if (form.failed())
        return std::nullopt;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more pass after exposure, so that the first paint of the shown window falls inside the
    // timing.
    QApplication::processEvents();
    t.shownMs = clock.nsecsElapsed() / 1e6;
    t.cpuMs = cpuMs() - cpuBefore;
    t.nodes = form.Folders.tree().totalCount();
    form.close();
    return t;
}

// Sorts a copy and returns the upper middle element: the 4th smallest of 7 values, the 3rd of 4.
// It needs at least one value, which runs >= 1 guarantees.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_startup [--contacts N] [--cache DIR] [--runs N]: times start-up, from creating\n"
        "the main window to the window shown (wall and CPU time of the process), on two\n"
        "profiles: 10 stores with 1,000 contact folders in all (target: under 1 s), and one\n"
        "whose store holds N generated contacts (default 1000000; 0 leaves it out), first\n"
        "after every program closed it (target: under 0.5 s), then each time after a program\n"
        "that had it open was killed (its stores are then checked in full). The contacts\n"
        "profile is made once into the cache (default: bench-stores beside the build's bin\n"
        "folder, shared with bench_search). --runs: start-ups of each kind (default 7).\n"))
        return 0;
    // Checked before QApplication is built and before the platform is set, so the holding child
    // runs as a core application only.
    if (argc == 3 && std::strcmp(argv[1], "--hold-open") == 0) {
        QCoreApplication child(argc, argv);
        return holdProfileOpen(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 contacts = 1000000;
    int runs = 7;
    QString cache = QDir(QCoreApplication::applicationDirPath()).filePath("../bench-stores");
    const QStringList args = QCoreApplication::arguments();
    // Options are read as pairs, so a trailing option without a value is ignored; --runs below 1
    // becomes 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--contacts")
            contacts = args[++i].toLongLong();
        else if (args[i] == u"--cache")
            cache = args[++i];
        else if (args[i] == u"--runs")
            runs = std::max(1, args[++i].toInt());
    }

    // Every path of the first profile lives in temp, so that profile is made fresh on each run of
    // the benchmark and removed at exit.
    QTemporaryDir temp;
    twsp::TStartupPaths paths;
    paths.commonRoot = temp.filePath(QStringLiteral("common"));
    paths.userRoot = temp.filePath(QStringLiteral("user"));
    paths.dataFolder = twsp::DataFolderPath(paths.userRoot, QStringLiteral("Twinsweep"));
    paths.profileFolder = temp.filePath(QStringLiteral("profile"));
    QDir().mkpath(paths.commonRoot + QStringLiteral("/Corvane"));
    // The staged library is copied into the common folder that paths points at; a failed copy ends
    // the benchmark with status 1.
    if (!QFile::copy(twsp::bench::stagedLibrary(), paths.commonRoot + QStringLiteral("/Corvane/corre64.so"))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(twsp::bench::stagedLibrary()));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    makeProfile(paths.profileFolder);
    std::printf("profile: %d stores, %d contact folders (and the default \"Personal "
                "Folders\"), made in %lld ms\n",
                Stores, Stores * FoldersPerStore, static_cast<long long>(timer.elapsed()));

    twsp::bench::BenchShell shell(false);
    std::vector<double> created, shown;
    int nodes = 0;
    // The first run also pays for loading the library, as its printed line notes, and it is still
    // included in the median and the worst.
    for (int run = 0; run < runs; ++run) {
        const auto t = startUp(paths, shell);
        if (!t) {
            std::fprintf(stderr, "start-up failed\n");
            return 1;
        }
        nodes = t->nodes;
        created.push_back(t->createdMs);
        shown.push_back(t->shownMs);
        std::printf("run %d: window created %.1f ms, shown %.1f ms%s\n", run + 1, t->createdMs,
                    t->shownMs, run == 0 ? " (first run loads the library)" : "");
    }
    std::printf("tree nodes: %d\n", nodes);
    std::printf("start-up to window shown: median %.1f ms, worst %.1f ms (target < 1000 ms)\n",
                median(shown), *std::max_element(shown.begin(), shown.end()));
    std::printf("  of which window creation (session, stores, folders): median %.1f ms\n",
                median(created));
    // A contacts count of 0 or less skips the big-store profile entirely.
    if (contacts <= 0)
        return 0;

    // The profile with the big store, used in place: every run leaves it closed cleanly.
    paths.profileFolder = twsp::bench::ensureGeneratedContacts(QDir(cache).absolutePath(), contacts);
    std::printf("\nprofile: %s (a store of %lld contacts)\n", qPrintable(paths.profileFolder),
                static_cast<long long>(contacts));
    // Clean runs come first, so they find the store as the previous start-up left it; each unclean
    // run first kills a program holding the profile open.
    for (const bool unclean : {false, true}) {
        std::vector<double> wall, cpu;
        for (int run = 0; run < runs; ++run) {
            if (unclean && !killProgramHoldingProfile(paths.profileFolder)) {
                std::fprintf(stderr, "the program holding the profile open did not start\n");
                return 1;
            }
            const auto t = startUp(paths, shell);
            if (!t) {
                std::fprintf(stderr, "start-up failed\n");
                return 1;
            }
            wall.push_back(t->shownMs);
            cpu.push_back(t->cpuMs);
            std::printf("%s run %d: window created %.1f ms, shown %.1f ms, cpu %.1f ms\n",
                        unclean ? "after a killed program" : "clean", run + 1, t->createdMs,
                        t->shownMs, t->cpuMs);
            std::fflush(stdout);
        }
        // Only the closed-cleanly summary carries the 500 ms target.
        std::printf("%s: start-up to window shown: median %.1f ms wall, %.1f ms cpu%s\n",
                    unclean ? "after a killed program" : "closed cleanly", median(wall),
                    median(cpu), unclean ? "" : " (target < 500 ms)");
    }
    return 0;
}
