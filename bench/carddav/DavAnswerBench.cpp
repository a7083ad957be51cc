// Peak memory of reading one big multistatus answer: a card listing (PROPFIND,
// depth 1: many small responses) and a multiget of 250 big cards, each of about the
// size asked, served whole from 127.0.0.1 by a scripted server. Each case runs in a
// process of its own; the figures are the process's peak resident size and how far
// it rose during the call (the answer received and read), beside the answer's size.
// The process holds the answer once already before the call (the server's copy). Prints figures; not a test.
#include "ScriptedServer.h"
#include "bench/BenchHelp.h"
#include "bench/Stopwatch.h"
#include "corre/carddav/Dav.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* kUsage =
    "bench_dav_answers [MB]\n"
    "Reads a generated multistatus answer of MB megabytes (default 30) twice, as a card\n"
    "listing and as a multiget of 250 cards, and prints how far the peak resident size\n"
    "rose while the answer was received and read.\n";

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}

QByteArray listing(qsizetype bytes, int& count) {
    QByteArray body;
    body.reserve(bytes + 4096);
    body += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<multistatus xmlns=\"DAV:\">";
    count = 0;
    while (body.size() < bytes) {
        const QByteArray id = QByteArray::number(0x10000000 + count, 16);
        body += "<response><href>/alice/contacts/card-" + id + "-4f1c-9a7e-3b2d6e8f0a1c.vcf"
                "</href><propstat><prop><resourcetype/><getetag>\"" + id + "a9c3b2e1f0d8\""
                "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>\n";
        ++count;
    }
    body += "</multistatus>";
    return body;
}

QByteArray multiget(qsizetype bytes, int cards, QStringList& hrefs) {
    QByteArray body;
    body.reserve(bytes + 4096);
    body += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<multistatus xmlns=\"DAV:\" "
            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\">";
    const qsizetype photo = bytes / cards - 400;
    QByteArray line;
    for (qsizetype i = 0; i < photo; i += 75)
        line += QByteArray(74, 'A') + "\r\n ";
    for (int i = 0; i < cards; ++i) {
        const QString href = QStringLiteral("/alice/contacts/card-%1.vcf").arg(i);
        hrefs << href;
        body += "<response><href>" + href.toUtf8() + "</href><propstat><prop><getetag>\"e" +
                QByteArray::number(i) + "\"</getetag><C:address-data>BEGIN:VCARD\r\nVERSION:3.0"
                "\r\nUID:" + QByteArray::number(i) + "\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
                "PHOTO;ENCODING=b;TYPE=JPEG:" + line + "\r\nEND:VCARD\r\n</C:address-data>"
                "</prop><status>HTTP/1.1 200 OK</status></propstat></response>\n";
    }
    body += "</multistatus>";
    return body;
}

// Runs `run` in a child process and waits for it.
template <class F> void inChild(F run) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        run();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (the run failed: status %d)\n", status);
}

void report(const char* what, qsizetype bytes, double before, double after, double seconds,
            qsizetype results) {
    const double mb = double(bytes) / (1024.0 * 1024.0);
    std::printf("| %s | %.1f | %lld | %.0f | %.0f | %.1fx | %.2f |\n", what, mb,
                static_cast<long long>(results), after, after - before, (after - before) / mb,
                seconds);
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv, kUsage))
        return 0;
    const double mb = argc > 1 ? std::atof(argv[1]) : 30.0;
    const auto bytes = qsizetype(mb * 1024 * 1024);
    std::printf("| answer | MB | results | process peak MB | peak rise MB | rise / answer | "
                "wall s |\n|---|---|---|---|---|---|---|\n");

    // Serves `body` and measures one read of it by the client, in a process of its own.
    const auto measure = [](const char* label, const QByteArray& body, const auto& read) {
        inChild([&] {
            scripted::ScriptedServer server(
                [&](const scripted::Request&) { return scripted::Reply::multistatus(body); });
            corre::carddav::DavClient client({QUrl(server.url()), {}, {}, {}});
            corre::carddav::AddressBook book;
            book.url = QUrl(server.url("/alice/contacts/"));
            const double before = peakMb();
            Stopwatch watch;
            const auto cards = read(client, book);
            report(label, body.size(), before, peakMb(), watch.elapsed().wall,
                   qsizetype(cards.size()));
        });
    };
    int count = 0;
    measure("listing (PROPFIND)", listing(bytes, count),
            [](auto& client, const auto& book) { return client.listCards(book); });
    QStringList hrefs;
    measure("multiget (REPORT)", multiget(bytes, corre::carddav::kMultigetBatch, hrefs),
            [&](auto& client, const auto& book) { return client.fetchCards(book, hrefs); });
    return 0;
}
