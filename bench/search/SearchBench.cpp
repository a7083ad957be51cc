// Times the duplicate search as the window runs it (an event pump once per item) on
// generated stores of contacts with 10% duplicates, in both modes with the three
// default fields, against a bare SQLite scan of the same columns from the same file.
//
//   bench_search [--sizes 10000,100000,1000000] [--cache DIR]
//
// Stores are generated once and kept in DIR (default: bench-stores beside the build's
// bin folder). Each measurement runs in a child process of its own so that its peak
// memory is its own.
#include "LiteralSearch.h"
#include "SampleContacts.h"
#include "ContactItems.h"
#include "StoreAccess.h"
#include "corre/EntryIds.h"
#include "corre/Session.h"
#include "results/ResultsTree.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTextStream>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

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
    const QString marker = QDir(profile).filePath("complete");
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
    storetool::writeContacts(*store, *folder, [&](contacts::ContactRecord& record) {
        return generator.next(record);
    });
    QFile file(marker);
    file.open(QIODevice::WriteOnly);
    out() << "  generated in " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s"
          << Qt::endl;
}

// The fast-mode columns of the default fields, read row by row straight from the
// store file: what any search of this folder has to read at least.
double bareScanSeconds(const QString& profile, qint64 folderId, qint64& rows) {
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(profile).filePath(storeFile));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the store file");
    const char* sql = "SELECT p_CreationTime,p_Email1Address,id,p_FirstName,p_LastModificationTime,"
                      "p_LastName,p_Size,p_Subject,id FROM items WHERE folder=?1 ORDER BY id";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    QElapsedTimer timer;
    timer.start();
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
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Keeps the reads from being optimised away.
    static volatile qint64 sink = 0;
    sink = sink + bytes;
    return seconds;
}

// One measurement, in this process: prints one RESULT line.
int measure(const QString& profile, const QString& mode, bool literal) {
    auto session = corre::createSession(profile);
    session->logon();
    auto store = storetool::findStore(*session, storeName);
    auto folder = storetool::findFolder(*store, folderPath);
    const QString folderEntryId = folder->entryId();
    const QString storeId = folder->storeId();
    const qint64 folderId = corre::parseEntryId(folderEntryId)->id;

    qint64 scannedRows = 0;
    // The first scan warms the file cache for both.
    bareScanSeconds(profile, folderId, scannedRows);
    const double bare = bareScanSeconds(profile, folderId, scannedRows);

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
    settings.mode = mode == u"fast" ? 1 : 0;
    SearchLists lists;
    bench::SortedListOriginals literalOriginals(lists.collator);
    ResultsTree tree;
    tree.setMarkRuleSource([] { return 0; });
    bench::PlainResultRows plainRows(0);
    ResultRows& rows = literal ? static_cast<ResultRows&>(plainRows) : tree;
    OriginalsIndex& originals =
        literal ? static_cast<OriginalsIndex&>(literalOriginals) : lists.originals;
    NoSearchView view;
    bool cancel = false;

    QElapsedTimer timer;
    timer.start();
    SearchRun run({*session, walk, rows, originals, lists.tableFields, settings, view,
                   [] { QCoreApplication::processEvents(); }, cancel});
    run.run();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    out() << "RESULT " << scannedRows << ' ' << mode << ' ' << (literal ? "literal" : "indexed")
          << ' ' << seconds << ' ' << bare << ' ' << rows.groupCount() << ' '
          << rows.tickedRowCount() << ' ' << peakMemoryMB() << Qt::endl;
    return 0;
}

struct Figures {
    qint64 items = 0;
    QString mode, variant;
    double seconds = 0, bare = 0, memory = 0;
    int groups = 0, duplicates = 0;
};

Figures runChild(const QString& cache, qint64 contacts, const QString& mode, bool literal) {
    QStringList arguments{"--measure", profileFor(cache, contacts), mode};
    if (literal)
        arguments << "--literal";
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    Figures f;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList p = line.split(u' ');
        if (p.size() == 9 && p[0] == u"RESULT") {
            f.items = p[1].toLongLong();
            f.mode = p[2];
            f.variant = p[3];
            f.seconds = p[4].toDouble();
            f.bare = p[5].toDouble();
            f.groups = p[6].toInt();
            f.duplicates = p[7].toInt();
            f.memory = p[8].toDouble();
        }
    }
    if (f.items == 0)
        throw std::runtime_error("a measurement failed");
    return f;
}

void print(const Figures& f) {
    out() << QString("%1  %2  %3  %4 s  %5 items/s  bare scan %6 s  ratio %7x  groups %8  "
                     "duplicates %9  peak %10 MB")
                 .arg(f.items, 8)
                 .arg(f.mode, -8)
                 .arg(f.variant, -8)
                 .arg(f.seconds, 8, 'f', 3)
                 .arg(f.items / f.seconds, 10, 'f', 0)
                 .arg(f.bare, 0, 'f', 3)
                 .arg(f.seconds / f.bare, 0, 'f', 1)
                 .arg(f.groups)
                 .arg(f.duplicates)
                 .arg(f.memory, 0, 'f', 0)
          << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 4 && args[1] == u"--measure")
            return measure(args[2], args[3], args.contains(QStringLiteral("--literal")));

        QList<qint64> sizes{10'000, 100'000, 1'000'000};
        QString cache = QDir(app.applicationDirPath()).filePath("../bench-stores");
        for (int i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == u"--sizes") {
                sizes.clear();
                for (const QString& s : args[++i].split(u','))
                    sizes << s.toLongLong();
            } else if (args[i] == u"--cache") {
                cache = args[++i];
            }
        }
        cache = QDir(cache).absolutePath();
        for (qint64 size : sizes)
            ensureStore(cache, size);

        QMap<QPair<qint64, QString>, double> times;
        for (qint64 size : sizes) {
            for (const QString mode : {"fast", "detailed"}) {
                const Figures f = runChild(cache, size, mode, false);
                print(f);
                times[{size, mode}] = f.seconds;
                if (size <= 100'000) {
                    const Figures plain = runChild(cache, size, mode, true);
                    print(plain);
                    out() << QString("%1  %2  the plain index and tree take %3x the time")
                                 .arg(size, 8)
                                 .arg(mode, -8)
                                 .arg(plain.seconds / f.seconds, 0, 'f', 1)
                          << Qt::endl;
                }
            }
        }
        for (const QString mode : {"fast", "detailed"}) {
            if (times.contains({1'000'000, mode}) && times.contains({100'000, mode}))
                out() << QString("%1: 1M takes %2x the time of 100k")
                             .arg(mode)
                             .arg(times[{1'000'000, mode}] / times[{100'000, mode}], 0, 'f', 1)
                      << Qt::endl;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}
