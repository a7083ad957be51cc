// Importing vCards: 100,000 generated cards written to a file, then read and
// imported into a new contact folder of a temporary profile the way
// `twsp-store import` does it (parse everything, then one transaction).
#include "bench/BenchHelp.h"
#include "ContactFile.h"
#include "ContactItems.h"
#include "SampleContacts.h"
#include "StoreAccess.h"
#include "VCard.h"
#include "corre/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

using namespace twsp;

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_import [CARDS]: writes CARDS generated vCards (default 100000) to a file, then\n"
        "reads and imports them into a new contact folder of a temporary profile the way\n"
        "`twsp-store import` does. Prints figures; checks nothing.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    // The count comes from the first argument; QByteArray::toLongLong gives 0 for text that is not
    // a number.
    const qint64 cards = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100'000;
    QTemporaryDir dir;
    const QString file = dir.filePath("contacts.vcf");

    {
        storetool::SampleContacts generator({cards, 0.1, 7});
        QByteArray data;
        contacts::ContactRecord record;
        // The whole file is built in memory and written once before any clock starts, so
        // generating the cards is never part of the figures.
        while (generator.next(record))
            data += contacts::writeVCard(record);
        QFile out(file);
        // A short write fails the run just as a failed open does, so the import is never timed on
        // a cut-off file.
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            return 1;
        std::printf("vCard file: %lld cards, %.1f MB\n", static_cast<long long>(cards),
                    double(data.size()) / 1e6);
    }

    // Wall time and this process's CPU time: the machine may be shared, and the CPU
    // time shows what the import itself costs.
    const auto cpu = [] { return double(std::clock()) / CLOCKS_PER_SEC; };
    // std::clock counts this process's CPU time, so parseCpu and totalCpu share this origin and
    // the store phase's CPU is their difference.
    const double cpuStart = cpu();
    QElapsedTimer total;
    total.start();
    QElapsedTimer phase;
    phase.start();
    // Every record is parsed into parsed.records before the store is opened.
    contacts::ParseResult parsed = contacts::readContactFile(file);
    const double parseSeconds = double(phase.nsecsElapsed()) / 1e9;
    const double parseCpu = cpu() - cpuStart;
    // The generated file must parse without a single problem.
    if (!parsed.fileError.isEmpty() || !parsed.problems.isEmpty()) {
        std::fprintf(stderr, "unexpected problems in the generated file\n");
        return 1;
    }

    // storeSeconds also covers creating the session, the store and the folder, not just the
    // writes.
    phase.restart();
    auto session = corre::createSession(dir.filePath("profile"));
    session->logon();
    auto store = storetool::createStore(*session, "Import Bench", 2);
    auto folder = storetool::createFolder(*store, "Contacts", storetool::FolderCreation{});
    qsizetype next = 0;
    // writeContacts pulls records through the callback until it returns false; each one is moved
    // out of parsed.records, and next counts those handed over.
    const qint64 written =
        storetool::writeContacts(*store, *folder, [&](contacts::ContactRecord& record) {
            if (next == parsed.records.size())
                return false;
            record = std::move(parsed.records[next++]);
            return true;
        });
    const double storeSeconds = double(phase.nsecsElapsed()) / 1e9;
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    const double totalCpu = cpu() - cpuStart;
    // Both the returned count and the folder's own item count must equal cards, so a dropped card
    // cannot pass as a faster import.
    if (written != cards || folder->items()->count() != cards) {
        std::fprintf(stderr, "imported %lld of %lld cards\n", static_cast<long long>(written),
                     static_cast<long long>(cards));
        return 1;
    }
    std::printf("read and parse: %.2f s (CPU %.2f s)\n", parseSeconds, parseCpu);
    // For example, 3.1 s total CPU and 1.2 s parse CPU print 1.9 s here.
    std::printf("write to store: %.2f s (CPU %.2f s)\n", storeSeconds, totalCpu - parseCpu);
    // Throughput is cards over seconds: 100000 cards in 4.0 s print 25000 cards/s.
    std::printf("import of %lld vCards: %.2f s, %.0f cards/s (CPU %.2f s, %.0f cards/s)\n",
                static_cast<long long>(cards), seconds, double(cards) / seconds, totalCpu,
                double(cards) / totalCpu);
    return 0;
}
