// Times the duplicate search as the window runs it (an event pump once per item) on
// generated stores of contacts with 10% duplicates, in both modes with the three
// default fields, against a bare SQLite scan of the same columns from the same file.
//
//   bench_search [--sizes 10000,100000,1000000] [--cache DIR] [--repeat N]
//
// --repeat runs the "indexed" and "every-row" measurements N times each (in
// turns, so that a passing load on a shared machine spreads over all of them) and keeps
// the fastest run of each, with that run's own bare scan: other work on the machine
// only ever adds time.
//
// Variants: "indexed" is the search as the application runs it (the event loop offered
// a pass once per item and taking it at most every few milliseconds); "every-row" runs
// the event loop after every item; "plain" (10k and 100k
// only) keeps the index and the tree the plain way (LiteralSearch.h).
//
// Stores are generated once and kept in DIR (default: bench-stores beside the build's
// bin folder). Each measurement runs in a child process of its own so that its peak
// memory is its own.
#include "bench/BenchHelp.h"
#include "bench/Stopwatch.h"
#include "ContactItems.h"
#include "LiteralSearch.h"
#include "SampleContacts.h"
#include "StoreAccess.h"
#include "corre/EntryIds.h"
#include "corre/Session.h"
#include "results/ResultsTree.h"
#include "search/PacedBreathing.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace twsp;

namespace {

const QString storeName = QStringLiteral("Bench Contacts");
const QString storeFile = QStringLiteral("bench-contacts.sqlite");
const QString folderPath = QStringLiteral("Contacts");

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

double peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QString profileFor(const QString& cache, qint64 contacts) {
    return QDir(cache).filePath(QStringLiteral("contacts-%1").arg(contacts));
}

// Makes the store of `contacts` generated contacts unless the cache has it complete.
void ensureStore(const QString& cache, qint64 contacts) {
    const QString profile = profileFor(cache, contacts);
    // Named after the generator's version: a store made by an older generator (one whose
    // originals could agree by chance) is made again.
    const QString marker = QDir(profile).filePath("complete-2");
    if (QFile::exists(marker))
        return;
    QDir(profile).removeRecursively();
    QDir().mkpath(profile);
    out() << "generating " << contacts << " contacts in " << profile << " ..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    auto session = corre::createSession(profile);
    session->logon();
    auto store = session->addStore(storeName, 2, storeFile);
    auto folder = storetool::findFolder(*store, folderPath);
    if (!folder)
        folder = storetool::createFolder(*store, folderPath, storetool::FolderCreation{});
    storetool::SampleOptions options;
    options.contacts = contacts;
    options.duplicateShare = 0.1;
    options.seed = 1;
    storetool::SampleContacts generator(options);
    storetool::writeContacts(
        *store, *folder, [&](contacts::ContactRecord& record) { return generator.next(record); });
    QFile file(marker);
    file.open(QIODevice::WriteOnly);
    out() << "  generated in " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s"
          << Qt::endl;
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

enum class Variant { Indexed, Plain, EveryRow };

const char* variantName(Variant v) {
    switch (v) {
    case Variant::Indexed:
        return "indexed";
    case Variant::Plain:
        return "plain";
    case Variant::EveryRow:
        return "every-row";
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

    const Stopwatch watch;
    SearchRun run(
        {*session, walk, rows, originals, lists.tableFields, settings, view, breathe, cancel});
    run.run();
    const Timing taken = watch.elapsed();

    out() << "RESULT " << scannedRows << ' ' << mode << ' ' << variantName(variant) << ' '
          << taken.wall << ' ' << taken.cpu << ' ' << bare.wall << ' ' << bare.cpu << ' '
          << rows.groupCount() << ' ' << rows.tickedRowCount() << ' ' << peakMemoryMB() << Qt::endl;
    return 0;
}

struct Figures {
    qint64 items = 0;
    QString mode, variant;
    Timing search, bare;
    double memory = 0;
    int groups = 0, duplicates = 0;
};

Figures runChild(const QString& cache, qint64 contacts, const QString& mode, Variant variant) {
    QStringList arguments{"--measure", profileFor(cache, contacts), mode, variantName(variant)};
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    Figures f;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 11 && p[0] == u"RESULT") {
            f.items = p[1].toLongLong();
            f.mode = p[2];
            f.variant = p[3];
            f.search = {p[4].toDouble(), p[5].toDouble()};
            f.bare = {p[6].toDouble(), p[7].toDouble()};
            f.groups = p[8].toInt();
            f.duplicates = p[9].toInt();
            f.memory = p[10].toDouble();
        }
    }
    if (f.items == 0)
        throw std::runtime_error("a measurement failed");
    return f;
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

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_search [--sizes 10000,100000,1000000] [--cache DIR] [--repeat N]: times the\n"
        "duplicate search as the window runs it on generated stores of contacts with 10%\n"
        "duplicates, in both modes, against a bare SQLite scan of the same columns. --repeat\n"
        "keeps the fastest of N runs taken in turns; --cache names where the generated stores\n"
        "are kept. Prints figures and the targets.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 5 && args[1] == u"--measure") {
            const Variant variant = args[4] == u"plain"       ? Variant::Plain
                                    : args[4] == u"every-row" ? Variant::EveryRow
                                                              : Variant::Indexed;
            return measure(args[2], args[3], variant);
        }

        QList<qint64> sizes{10'000, 100'000, 1'000'000};
        QString cache = QDir(app.applicationDirPath()).filePath("../bench-stores");
        int repeat = 1;
        for (int i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == u"--sizes") {
                sizes.clear();
                for (const QString& s : args[++i].split(u','))
                    sizes << s.toLongLong();
            } else if (args[i] == u"--cache") {
                cache = args[++i];
            } else if (args[i] == u"--repeat") {
                repeat = std::max(1, args[++i].toInt());
            }
        }
        cache = QDir(cache).absolutePath();
        for (qint64 size : sizes)
            ensureStore(cache, size);

        QMap<QPair<qint64, QString>, Timing> times;
        QStringList notes;
        printHeading();
        for (qint64 size : sizes) {
            for (const QString mode : {"fast", "detailed"}) {
                const std::vector<Figures> best =
                    fastestOf(cache, size, mode, {Variant::Indexed, Variant::EveryRow}, repeat);
                const Figures& f = best[0];
                print(f);
                times[{size, mode}] = f.search;
                print(best[1]);
                if (size <= 100'000) {
                    const Figures plain = runChild(cache, size, mode, Variant::Plain);
                    print(plain);
                    notes << QString("%1 %2: the plain index and tree take %3x the cpu time "
                                     "(%4x the wall time)")
                                 .arg(size)
                                 .arg(mode)
                                 .arg(plain.search.cpu / f.search.cpu, 0, 'f', 1)
                                 .arg(plain.search.wall / f.search.wall, 0, 'f', 1);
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
        for (const QString& note : notes)
            out() << note << Qt::endl;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}
