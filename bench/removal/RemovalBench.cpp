// Times the duplicate removal as the user waits for it: the main window, shown, with
// the folder of a generated store ticked and searched, removes the ticked duplicates
// (by deleting them, or by merging them into their groups' kept items and deleting
// them) while its event loop runs through the paced callback. Beside it, the bare cost
// of the same store deletes done in one loop through the messaging session on a fresh
// copy of the same store, each committing by itself, and the same deletes in one
// transaction (the baseline of the targets), and the longest time the window went
// without a repaint.
//
//   bench_removal [--sizes 10000,100000] [--methods delete,merge] [--repeat N]
//                 [--cache DIR] [--no-bare]
//
// Each size is a number of ticked duplicates: the store holds twice as many generated
// contacts, half of them duplicates, so that the search ticks exactly that many.
// Stores are generated once and kept in DIR (default: bench-stores beside the build's
// bin folder); every measured run works on a fresh copy, since removal changes the
// store. Each measurement runs in a child process of its own.
//
// Targets: deleting in the window within 3x one transaction of the same deletes, merging
// within 5x, 100k no more than 12x the time of 10k, a repaint at least every 100 ms, and
// the removal journal (the bare deletes again, recorded in the journal) at most 20% of
// the window's run.
#include "bench/Stopwatch.h"
#include "bench/WindowBench.h"
#include "ContactItems.h"
#include "SampleContacts.h"
#include "StoreAccess.h"
#include "app/MainForm.h"
#include "shell/ShellActions.h"
#include "app/StatusBar.h"
#include "corre/Session.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "results/widgets/ItemsVST.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <time.h>
#include <vector>

using namespace twsp;

namespace {

const QString storeName = QStringLiteral("Bench Contacts");
const QString storeFile = QStringLiteral("bench-contacts.sqlite");
const QString folderPath = QStringLiteral("Contacts");
// Half of the generated contacts are duplicates of an earlier one.
constexpr double duplicateShare = 0.5;
constexpr double repaintTargetMs = 100;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// The machine's load over the last minute, as the kernel reports it.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 0);
}

qint64 contactsFor(qint64 duplicates) {
    return qint64(double(duplicates) / duplicateShare);
}

QString profileFor(const QString& cache, qint64 duplicates) {
    return QDir(cache).filePath(
        QStringLiteral("removal-%1-of-%2").arg(duplicates).arg(contactsFor(duplicates)));
}

// Makes the store for `duplicates` ticked duplicates unless the cache has it complete.
void ensureStore(const QString& cache, qint64 duplicates) {
    const QString profile = profileFor(cache, duplicates);
    const QString marker = QDir(profile).filePath(QStringLiteral("complete-1"));
    if (QFile::exists(marker))
        return;
    QDir(profile).removeRecursively();
    QDir().mkpath(profile);
    storetool::SampleOptions options;
    options.contacts = contactsFor(duplicates);
    options.duplicateShare = duplicateShare;
    options.seed = 1;
    storetool::SampleContacts generator(options);
    if (generator.plannedDuplicates() != duplicates)
        fail(QStringLiteral("%1 contacts do not hold %2 duplicates")
                 .arg(options.contacts)
                 .arg(duplicates));
    out() << "generating " << options.contacts << " contacts in " << profile << " ..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    {
        auto session = corre::createSession(profile);
        session->logon();
        auto store = session->addStore(storeName, 1, storeFile);
        auto folder = storetool::createFolder(*store, folderPath, storetool::FolderCreation{});
        storetool::writeContacts(*store, *folder, [&](contacts::ContactRecord& record) {
            return generator.next(record);
        });
        session->logoff();
    }
    QFile file(marker);
    file.open(QIODevice::WriteOnly);
    out() << "  generated in " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s"
          << Qt::endl;
}

// A fresh copy of a cached profile (its list of stores and the store files).
void copyProfile(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        if (name.startsWith(QStringLiteral("complete-")))
            continue;
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            fail(QStringLiteral("cannot copy %1 to %2").arg(name, to));
    }
}

// Notes when the watched widgets paint, and the longest time between two paints (the
// start and the end of the watch count as paints).
class RepaintWatch final : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        paints_ = 0;
        running_ = true;
    }
    void stop() {
        note();
        running_ = false;
    }
    double longestGapMs() const { return double(longest_) / 1e6; }
    int paints() const { return paints_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (running_ && event->type() == QEvent::Paint) {
            ++paints_;
            note();
        }
        return false;
    }

private:
    void note() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
    int paints_ = 0;
    bool running_ = false;
};

struct Duplicate {
    QString entryId, storeId;
};

struct StoreCounts {
    int inFolder = 0, deleted = 0;
};

StoreCounts countItems(outlook::Session& session, const QString& folderEntryId,
                       const QString& storeId) {
    StoreCounts counts;
    counts.inFolder = session.openFolder(folderEntryId, storeId)->items()->count();
    counts.deleted = session.openStore(storeId)->deletedItemsFolder()->items()->count();
    return counts;
}

void checkCounts(const StoreCounts& counts, qint64 contacts, qint64 duplicates, const char* who) {
    if (counts.inFolder != contacts - duplicates || counts.deleted != duplicates)
        fail(QStringLiteral("%1: the store holds %2 contacts and %3 deleted items, not %4 and %5")
                 .arg(QString::fromLatin1(who))
                 .arg(counts.inFolder)
                 .arg(counts.deleted)
                 .arg(contacts - duplicates)
                 .arg(duplicates));
}

struct Figures {
    qint64 items = 0;
    QString method;
    Timing window, bare;
    // The same deletes in one transaction of the store.
    Timing oneTx;
    double searchWall = 0;
    double longestGapMs = 0;
    // The longest single delete of the bare loop: what the store alone can keep the
    // window waiting (a slow flush to disk).
    double longestBareMs = 0;
    int paints = 0;
    QString load;
    // The bare deletes again with the removal journal recording them: what the journal
    // adds to a run.
    Timing journaled;
};

// The window's run: search (not timed), then the timed removal with repaints watched.
// Fills the window's figures and the duplicates it ticked.
void windowRun(const QString& root, qint64 duplicates, const QString& method, Figures& f,
               std::vector<Duplicate>& ticked, QString& folderEntryId, QString& storeId) {
    TStartupPaths paths;
    paths.commonRoot = root + QStringLiteral("/common");
    paths.userRoot = root + QStringLiteral("/user");
    paths.dataFolder = DataFolderPath(paths.userRoot, QStringLiteral("Twinsweep"));
    paths.profileFolder = root + QStringLiteral("/window-profile");
    QDir().mkpath(paths.commonRoot + QStringLiteral("/Corvane"));
    if (!QFile::copy(bench::stagedLibrary(), paths.commonRoot + QStringLiteral("/Corvane/corre64.so")))
        fail(QStringLiteral("cannot copy %1").arg(bench::stagedLibrary()));

    bench::BenchShell shell(true);
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    TMainForm form({paths, QStringLiteral("twinsweep")}, {shell, settingsStore, logFile});
    if (form.failed())
        fail(QStringLiteral("the window could not start"));
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();

    // Ticks the store's contact folder.
    const foldertree::TreeNode* stores = form.Folders.tree().root();
    const foldertree::TreeNode* folder = nullptr;
    for (int s = 0; s < stores->childCount() && !folder; ++s) {
        const foldertree::TreeNode* store = stores->child(s);
        if (store->data.Subject != storeName)
            continue;
        for (int c = 0; c < store->childCount(); ++c)
            if (store->child(c)->data.Subject == folderPath)
                folder = store->child(c);
    }
    if (!folder)
        fail(QStringLiteral("the folder tree has no \"%1\" in \"%2\"").arg(folderPath, storeName));
    folderEntryId = folder->data.EntryID;
    storeId = folder->data.StoreID;
    form.Folders.model().setData(form.Folders.model().indexOf(folder), Qt::Checked,
                                 Qt::CheckStateRole);

    const Stopwatch searchWatch;
    form.SearchButtonClick();
    f.searchWall = searchWatch.elapsed().wall;
    if (form.Results.tickedRowCount() != duplicates)
        fail(QStringLiteral("the search ticked %1 duplicates, not %2")
                 .arg(form.Results.tickedRowCount())
                 .arg(duplicates));
    for (RowRef row : form.Results.tickedItemRows()) {
        const TTreeData& record = form.Results.rowRecord(row);
        ticked.push_back({record.EntryID, record.StoreID});
    }

    (method == u"merge" ? form.MergeRadio : form.DeleteRadio)->click();
    RepaintWatch repaints;
    repaints.watch(form.ItemsVST->viewport());
    repaints.watch(form.StatusBar);
    QApplication::processEvents();

    repaints.start();
    const Stopwatch watch;
    form.RemoveButtonClick();
    f.window = watch.elapsed();
    repaints.stop();
    f.longestGapMs = repaints.longestGapMs();
    f.paints = repaints.paints();

    // A broken run must not pass for a fast one.
    const QString expected =
        QStringLiteral("%1 duplicates out of %1 were removed successfully").arg(duplicates);
    if (form.statusText() != expected)
        fail(QStringLiteral("the window reads \"%1\"").arg(form.statusText()));
    if (form.Results.tickedRowCount() != 0)
        fail(QStringLiteral("%1 rows are still ticked").arg(form.Results.tickedRowCount()));
    checkCounts(countItems(*form.RSession, folderEntryId, storeId), contactsFor(duplicates),
                duplicates, "window");
    form.close();
}

// The same items deleted in one loop through a session on a fresh copy of the store:
// each delete commits by itself, or (`oneTransaction`) all in one transaction.
Timing bareDeletes(const QString& profile, const std::vector<Duplicate>& ticked,
                   const QString& folderEntryId, const QString& storeId, qint64 duplicates,
                   double& longestMs, bool oneTransaction, bool journal = false) {
    auto session = outlook::Loader::new_RDOSession(profile);
    session->logon();
    if (journal)
        session->beginRemovalRun(QStringLiteral("delete"), 30);
    QElapsedTimer each;
    qint64 longest = 0;
    const Stopwatch watch;
    std::unique_ptr<outlook::Store::Transaction> transaction;
    if (oneTransaction)
        transaction = session->openStore(storeId)->beginTransaction();
    for (const Duplicate& d : ticked) {
        each.start();
        session->openItem(d.entryId, d.storeId)->remove(outlook::RemoveToDeletedItems);
        longest = std::max(longest, each.nsecsElapsed());
    }
    if (transaction)
        transaction->commit();
    const Timing taken = watch.elapsed();
    longestMs = double(longest) / 1e6;
    checkCounts(countItems(*session, folderEntryId, storeId), contactsFor(duplicates), duplicates,
                "bare deletes");
    session->logoff();
    return taken;
}

// One measurement, in this process: prints one RESULT line.
int measure(const QString& cachedProfile, qint64 duplicates, const QString& method,
            bool withBare) {
    // The working copies sit beside the cache, on the same disk.
    QTemporaryDir temp(QDir(cachedProfile).filePath(QStringLiteral("../run-XXXXXX")));
    if (!temp.isValid())
        fail(QStringLiteral("cannot make a working folder beside %1").arg(cachedProfile));
    Figures f;
    f.items = duplicates;
    f.method = method;
    f.load = loadAverage();
    std::vector<Duplicate> ticked;
    QString folderEntryId, storeId;
    copyProfile(cachedProfile, temp.filePath(QStringLiteral("window-profile")));
    windowRun(temp.path(), duplicates, method, f, ticked, folderEntryId, storeId);

    if (withBare) {
        copyProfile(cachedProfile, temp.filePath(QStringLiteral("bare-profile")));
        f.bare = bareDeletes(temp.filePath(QStringLiteral("bare-profile")), ticked, folderEntryId,
                             storeId, duplicates, f.longestBareMs, false);
    }
    double longestInTx = 0;
    copyProfile(cachedProfile, temp.filePath(QStringLiteral("tx-profile")));
    f.oneTx = bareDeletes(temp.filePath(QStringLiteral("tx-profile")), ticked, folderEntryId,
                          storeId, duplicates, longestInTx, true);
    if (withBare) {
        copyProfile(cachedProfile, temp.filePath(QStringLiteral("journal-profile")));
        double longestJournaledMs = 0;
        f.journaled = bareDeletes(temp.filePath(QStringLiteral("journal-profile")), ticked,
                                  folderEntryId, storeId, duplicates, longestJournaledMs, false,
                                  true);
    }
    f.load += u'/' + loadAverage();

    out() << "RESULT " << f.items << ' ' << f.method << ' ' << f.window.wall << ' ' << f.window.cpu
          << ' ' << f.bare.wall << ' ' << f.bare.cpu << ' ' << f.longestGapMs << ' ' << f.paints
          << ' ' << f.searchWall << ' ' << f.longestBareMs << ' ' << f.load << ' '
          << f.oneTx.wall << ' ' << f.oneTx.cpu << ' ' << f.journaled.wall << ' '
          << f.journaled.cpu << Qt::endl;
    return 0;
}

Figures runChild(const QString& cache, qint64 duplicates, const QString& method, bool withBare) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList childArgs{"--measure", profileFor(cache, duplicates), QString::number(duplicates),
                          method};
    if (!withBare)
        childArgs << QStringLiteral("--no-bare");
    child.start(QCoreApplication::applicationFilePath(), childArgs);
    child.waitForFinished(-1);
    Figures f;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 16 && p[0] == u"RESULT") {
            f.journaled = {p[14].toDouble(), p[15].toDouble()};
            f.items = p[1].toLongLong();
            f.method = p[2];
            f.window = {p[3].toDouble(), p[4].toDouble()};
            f.bare = {p[5].toDouble(), p[6].toDouble()};
            f.longestGapMs = p[7].toDouble();
            f.paints = p[8].toInt();
            f.searchWall = p[9].toDouble();
            f.longestBareMs = p[10].toDouble();
            f.load = p[11];
            f.oneTx = {p[12].toDouble(), p[13].toDouble()};
        }
    }
    if (f.items == 0)
        fail(QStringLiteral("the measurement of %1 %2 failed").arg(duplicates).arg(method));
    return f;
}

void printHeading() {
    out() << "   items  method  wall s    cpu s  items/s(wall)  items/s(cpu)  bare wall s  "
             "bare cpu s  ratio(wall)  ratio(cpu)  1-tx wall s  1-tx cpu s  vs 1-tx(wall)  "
             "vs 1-tx(cpu)  gap ms  bare max ms  paints  load 1m"
          << Qt::endl;
}

void print(const Figures& f) {
    out() << QString("%1  %2 %3 %4  %5  %6  %7  %8  %9x  %10x  %11  %12  %13x  %14x  %15  "
                     "%16  %17  %18")
                 .arg(f.items, 8)
                 .arg(f.method, -6)
                 .arg(f.window.wall, 7, 'f', 2)
                 .arg(f.window.cpu, 8, 'f', 2)
                 .arg(f.items / f.window.wall, 13, 'f', 0)
                 .arg(f.items / f.window.cpu, 12, 'f', 0)
                 .arg(f.bare.wall, 11, 'f', 2)
                 .arg(f.bare.cpu, 10, 'f', 2)
                 .arg(f.window.wall / f.bare.wall, 10, 'f', 2)
                 .arg(f.window.cpu / f.bare.cpu, 9, 'f', 2)
                 .arg(f.oneTx.wall, 11, 'f', 2)
                 .arg(f.oneTx.cpu, 10, 'f', 2)
                 .arg(f.window.wall / f.oneTx.wall, 12, 'f', 2)
                 .arg(f.window.cpu / f.oneTx.cpu, 11, 'f', 2)
                 .arg(f.longestGapMs, 6, 'f', 1)
                 .arg(f.longestBareMs, 11, 'f', 1)
                 .arg(f.paints, 6)
                 .arg(f.load)
          << Qt::endl;
    // The journal's cost: the bare deletes with it against those without, as a share
    // of the window's run (target: at most 20%).
    if (f.bare.wall <= 0)
        return;
    const double journalWall = std::max(0.0, f.journaled.wall - f.bare.wall);
    const double journalCpu = std::max(0.0, f.journaled.cpu - f.bare.cpu);
    out() << QString("          journal: bare deletes %1 s wall / %2 s cpu with it, %3 s / %4 s "
                     "without; its share of the window run %5% wall, %6% cpu")
                 .arg(f.journaled.wall, 0, 'f', 2)
                 .arg(f.journaled.cpu, 0, 'f', 2)
                 .arg(f.bare.wall, 0, 'f', 2)
                 .arg(f.bare.cpu, 0, 'f', 2)
                 .arg(100 * journalWall / f.window.wall, 0, 'f', 1)
                 .arg(100 * journalCpu / f.window.cpu, 0, 'f', 1)
          << Qt::endl;
}

const char* usage =
    "bench_removal: the duplicate removal as the window runs it, against the bare store\n"
    "deletes of the same items, and the longest time without a repaint.\n"
    "\n"
    "  --sizes A,B,...     numbers of ticked duplicates (default 10000,100000); each\n"
    "                      store holds twice as many contacts, half of them duplicates\n"
    "  --methods M,...     removal methods: delete, merge (default both)\n"
    "  --repeat N          runs of each measurement, in turns; the fastest (least\n"
    "                      window cpu time) is reported (default 1)\n"
    "  --cache DIR         where generated stores are kept, and the working copies\n"
    "                      made (default: bench-stores beside the bin folder)\n"
    "  --no-bare           skips the deletes committed one by one (with and without\n"
    "                      the journal), which take minutes at 100k; the one-transaction\n"
    "                      baseline is still run\n"
    "  --help              prints this and runs nothing\n"
    "\n"
    "Baselines: the same deletes through a session, each committing by itself (bare),\n"
    "and all in one transaction (1-tx).\n"
    "Targets: deleting within 3x one transaction of the same deletes, merging within\n"
    "5x; 100k within 12x the time of 10k; a repaint at least every 100 ms; the removal journal at most 20% of the run.\n";

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 5 && args[1] == u"--measure")
            return measure(args[2], args[3].toLongLong(), args[4],
                           !args.contains(QStringLiteral("--no-bare")));

        QList<qint64> sizes{10'000, 100'000};
        QStringList methods{"delete", "merge"};
        QString cache = QDir(app.applicationDirPath()).filePath("../bench-stores");
        int repeat = 1;
        bool withBare = true;
        for (int i = 1; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == u"--help" || args[i] == u"-h") {
                std::fputs(usage, stdout);
                return 0;
            } else if (args[i] == u"--sizes" && hasValue) {
                sizes.clear();
                for (const QString& s : args[++i].split(u',', Qt::SkipEmptyParts))
                    sizes << s.toLongLong();
            } else if (args[i] == u"--methods" && hasValue) {
                methods = args[++i].split(u',', Qt::SkipEmptyParts);
            } else if (args[i] == u"--cache" && hasValue) {
                cache = args[++i];
            } else if (args[i] == u"--no-bare") {
                withBare = false;
            } else if (args[i] == u"--repeat" && hasValue) {
                repeat = std::max(1, args[++i].toInt());
            } else {
                std::fprintf(stderr, "bench_removal: unknown option %s\n\n%s", qPrintable(args[i]),
                             usage);
                return 2;
            }
        }
        for (const QString& m : methods)
            if (m != u"delete" && m != u"merge")
                fail(QStringLiteral("unknown method \"%1\"").arg(m));
        for (qint64 size : sizes)
            if (size <= 0)
                fail(QStringLiteral("sizes are positive numbers of duplicates"));
        cache = QDir(cache).absolutePath();
        for (qint64 size : sizes)
            ensureStore(cache, size);

        QMap<QPair<qint64, QString>, Figures> best;
        QMap<QPair<qint64, QString>, double> worstGap;
        printHeading();
        for (qint64 size : sizes) {
            // The methods take turns, so that a passing load spreads over both.
            for (int round = 0; round < repeat; ++round) {
                for (const QString& method : methods) {
                    const Figures f = runChild(cache, size, method, withBare);
                    print(f);
                    const auto key = qMakePair(size, method);
                    if (!best.contains(key) || f.window.cpu < best[key].window.cpu)
                        best[key] = f;
                    worstGap[key] = std::max(worstGap.value(key), f.longestGapMs);
                }
            }
        }
        if (repeat > 1) {
            out() << "\nfastest of " << repeat << ":" << Qt::endl;
            printHeading();
            for (const Figures& f : best)
                print(f);
        }
        out() << Qt::endl;
        for (const auto& [key, f] : best.asKeyValueRange()) {
            out() << QString("%1 %2: %3x one transaction of the same deletes (wall; target "
                             "%7x), %8x the deletes committed one by one; longest repaint "
                             "gap %4 ms (worst of all runs %5 ms; target %6 ms)")
                         .arg(key.first)
                         .arg(key.second)
                         .arg(f.window.wall / f.oneTx.wall, 0, 'f', 2)
                         .arg(f.longestGapMs, 0, 'f', 1)
                         .arg(worstGap[key], 0, 'f', 1)
                         .arg(repaintTargetMs, 0, 'f', 0)
                         .arg(key.second == u"merge" ? 5 : 3)
                         .arg(f.window.wall / f.bare.wall, 0, 'f', 2)
                  << Qt::endl;
        }
        for (const QString& method : methods) {
            const auto small = qMakePair(qint64(10'000), method);
            const auto large = qMakePair(qint64(100'000), method);
            if (best.contains(small) && best.contains(large))
                out() << QString("%1: 100k takes %2x the wall time of 10k (%3x the cpu time; "
                                 "target 12x)")
                             .arg(method)
                             .arg(best[large].window.wall / best[small].window.wall, 0, 'f', 1)
                             .arg(best[large].window.cpu / best[small].window.cpu, 0, 'f', 1)
                      << Qt::endl;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_removal: %s\n", e.what());
        return 1;
    }
    return 0;
}
