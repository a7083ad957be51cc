// The CardDAV store against Radicale on 127.0.0.1: the first load of an address book
// of N cards, a reload when nothing changed, and the removal of 1,000 duplicates
// (delete into "Deleted Items"), each beside the same number of bare requests made
// with libcurl in the same run.
#include "CardDavServers.h"
#include "SampleContacts.h"
#include "VCard.h"
#include "bench/BenchHelp.h"
#include "bench/Stopwatch.h"
#include "corre/Session.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <curl/curl.h>

using namespace twsp;

namespace {

// Bare requests: one libcurl handle, the same credentials, the answer read and dropped.
class Bare {
public:
    // Both credentials are kept as UTF-8 byte arrays for the handle's lifetime, because the user
    // name and password options are handed their constData() on every request.
    Bare(QString user, QString password) : user_(user.toUtf8()), password_(password.toUtf8()) {
        curl_ = curl_easy_init();
    }
    ~Bare() { curl_easy_cleanup(curl_); }
    // Sends one request on the shared handle and returns the answer body; it adds one to
    // `requests`, and adds one to `failures` when the status is 300 or above.
    QByteArray request(const char* method, const QString& url, const QByteArray& body,
                       const char* depth, const QByteArray& ifMatch = {}) {
        QByteArray out;
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(curl_, CURLOPT_URL, u.constData());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
        // The body must outlive curl_easy_perform below; it does, being the caller's argument.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, long(body.size()));
        // With no body, the handle is switched to GET mode and the custom method is set again, so
        // a DELETE goes out with the method the caller named.
        if (body.isEmpty())
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L), curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.constData());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, password_.constData());
        curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        // A capture-less lambda, so that the unary plus can turn it into a plain function pointer
        // for libcurl; it appends every chunk to `out` and reports all bytes as taken.
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* o) {
            static_cast<QByteArray*>(o)->append(d, qsizetype(s * n));
            return s * n;
        });
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &out);
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
        // Every request sends the caller's Depth; a listing at depth 0 and a multiget at depth 1
        // differ only in body and this header.
        headers = curl_slist_append(headers, (QByteArray("Depth: ") + depth).constData());
        if (!ifMatch.isEmpty())
            headers = curl_slist_append(headers, ("If-Match: " + ifMatch).constData());
        // An empty "Expect:" header stops libcurl from waiting for a 100-continue answer before
        // sending a large body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_perform(curl_);
        // The header list is freed only after the transfer, since libcurl reads it during perform.
        curl_slist_free_all(headers);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300)
            ++failures;
        ++requests;
        return out;
    }
    int requests = 0;
    int failures = 0; // answers other than 2xx

private:
    CURL* curl_;
    QByteArray user_, password_;
};

// Collects the card paths (hrefs ending in .vcf) of a multistatus answer in the order they appear,
// skipping the collection's own entry.
QStringList hrefsIn(const QByteArray& xml) {
    static const QRegularExpression href(QStringLiteral("<href>([^<]*\\.vcf)</href>"));
    QStringList out;
    for (auto it = href.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// Returns an empty array when the answer has no sync-token.
QByteArray tokenIn(const QByteArray& xml) {
    static const QRegularExpression token(QStringLiteral("<sync-token>([^<]*)</sync-token>"));
    return token.match(QString::fromUtf8(xml)).captured(1).toUtf8();
}

// A sync-collection report asking only for what changed since `token`; this is the bare side of a
// reload.
QByteArray syncSince(const QByteArray& token) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection xmlns:D=\"DAV:\">"
           "<D:sync-token>" + token + "</D:sync-token><D:sync-level>1</D:sync-level>"
           "<D:prop><D:getetag/></D:prop></D:sync-collection>";
}

QByteArray multiget(const QStringList& hrefs) {
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><C:addressbook-multiget "
                      "xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop>"
                      "<D:getetag/><C:address-data/></D:prop>";
    for (const QString& h : hrefs)
        body += "<D:href>" + h.toUtf8() + "</D:href>";
    return body + "</C:addressbook-multiget>";
}

// An empty sync-token asks for the full listing of the book.
const QByteArray kSyncAll = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection "
                            "xmlns:D=\"DAV:\"><D:sync-token/><D:sync-level>1</D:sync-level>"
                            "<D:prop><D:getetag/></D:prop></D:sync-collection>";
const QByteArray kPropfind = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind "
                             "xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getetag/>"
                             "</D:prop></D:propfind>";

// The address book as one upload: Radicale takes a whole collection in one PUT.
QString upload(carddavtest::DavServer& server, int cards, int duplicates) {
    // Writes each generated record once with a fresh UID, then writes the first `duplicates` of
    // them again under new UIDs. If the generator yields cards - duplicates records,
    // upload(server, 2000, 1000) writes bench-0 to bench-999 and then repeats those same people as
    // bench-1000 to bench-1999.
    storetool::SampleContacts generator({cards - duplicates, 0.0, 11});
    QByteArray text;
    QList<contacts::ContactRecord> firsts;
    contacts::ContactRecord r;
    int n = 0;
    while (generator.next(r)) {
        contacts::ContactRecord c = r;
        c.extraLines = QStringList{QStringLiteral("UID:bench-%1").arg(n++)};
        text += contacts::writeVCard(c);
        if (firsts.size() < duplicates)
            firsts << r;
    }
    for (const contacts::ContactRecord& d : firsts) {
        contacts::ContactRecord c = d;
        c.extraLines = QStringList{QStringLiteral("UID:bench-%1").arg(n++)};
        text += contacts::writeVCard(c);
    }
    const QString url =
        server.root() + QStringLiteral("alice/bench-%1-%2/").arg(cards).arg(duplicates);
    server.curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", "@-", url},
                text, 3600 * 1000);
    return url;
}

// The whole book as the store first reads it: the listing, then the cards in batches
// of 250. Returns the listing.
QByteArray readWholeBook(Bare& bare, const QString& book) {
    const QByteArray listing = bare.request("REPORT", book, kSyncAll, "0");
    const QStringList hrefs = hrefsIn(listing);
    // 1,000 hrefs take four multigets of 250, and with the listing that is five requests.
    for (qsizetype from = 0; from < hrefs.size(); from += 250)
        bare.request("REPORT", book, multiget(hrefs.mid(from, 250)), "1");
    return listing;
}

// A CardDAV store of the book in the session's profile, its password read from the
// server's password file.
std::unique_ptr<outlook::Store> addBenchStore(outlook::Session& session,
                                              carddavtest::Radicale& server,
                                              const QString& book) {
    // The password is given as a command that prints the server's password file.
    corre::CardDavAccount account{book, server.user(), "cat '" + server.passwordFile() + "'",
                                  {}, false};
    return corre::addCardDavStore(session, "Bench", account, "bench.sqlite");
}

// Prints one markdown table row; the ratio is store wall time over bare wall time, or 0 when the
// bare side took no measurable time.
void row(const char* what, int cards, Timing t, qint64 requests, Timing bare, int bareRequests) {
    std::printf("| %s | %d | %.2f | %.2f | %lld | %.2f | %d | %.2fx |\n", what, cards, t.wall,
                t.cpu, static_cast<long long>(requests), bare.wall, bareRequests,
                bare.wall > 0 ? t.wall / bare.wall : 0.0);
    std::fflush(stdout);
}

} // namespace

namespace {
// Declared here so that main can precede it and wrap it in its try block.
int run(int argc, char** argv);
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const outlook::Error& e) {
        // The server is stopped on the way out.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

namespace {
int run(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_carddav [--sizes N,M,...] [--duplicates D]: starts Radicale on 127.0.0.1 with a\n"
        "password, uploads address books of N cards (default 1000,10000), and measures the\n"
        "CardDAV store's first load, a reload with no change, and the removal (delete into\n"
        "\"Deleted Items\") of D duplicates (default 1000) in a book of N+D... cards, each beside\n"
        "the same requests made with bare libcurl in the same run. Prints wall and CPU\n"
        "seconds of the store and wall seconds of the bare requests. Needs radicale.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    QList<int> sizes{1000, 10000};
    int duplicates = 1000;
    // A flag needs a value after it, so a flag given last is ignored; values that toInt cannot
    // read become 0.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--sizes") {
            sizes.clear();
            for (const QByteArray& s : QByteArray(argv[i + 1]).split(','))
                sizes << s.toInt();
        } else if (QByteArray(argv[i]) == "--duplicates") {
            duplicates = QByteArray(argv[i + 1]).toInt();
        }
    }
    carddavtest::Radicale server;
    if (!server.available()) {
        std::fprintf(stderr, "radicale is not installed\n");
        return 1;
    }
    server.start();
    Bare bare(server.user(), server.password());

    std::printf("| step | cards | store wall s | store cpu s | requests | bare wall s | bare "
                "requests | ratio wall |\n|---|---|---|---|---|---|---|---|\n");
    for (int cards : sizes) {
        // Sizes of 0 or below, including unreadable ones, are skipped.
        if (cards <= 0)
            continue;
        const QString book = upload(server, cards, 0);
        // Radicale parses an uploaded book's cards on their first read and keeps them in
        // its cache: one untimed full read first, so that both sides meet a warm server.
        {
            Stopwatch cold;
            readWholeBook(bare, book);
            std::printf("| (server's first read, untimed warm-up) | %d | | | | %.2f | | |\n", cards,
                        cold.elapsed().wall);
        }
        QTemporaryDir dir;
        {
            auto s = corre::createSession(dir.path());
            s->logon();
            auto store = addBenchStore(*s, server, book);
            Stopwatch first;
            const auto f = corre::syncCardDavStore(*s, store->entryId());
            const Timing t = first.elapsed();
            // A short load is reported but still timed and printed.
            if (f.fetched != cards)
                std::fprintf(stderr, "loaded %d cards of %d\n", f.fetched, cards);
            // The counter is reset so that the row shows only this step's bare requests.
            bare.requests = 0;
            Stopwatch b;
            // The same requests: discovery, the listing, the batches of cards.
            bare.request("PROPFIND", book, kPropfind, "0");
            // The listing's sync-token is kept so the bare reload below can ask for changes since
            // it.
            const QByteArray token = tokenIn(readWholeBook(bare, book));
            row("first load", cards, t, f.requests, b.elapsed(), bare.requests);

            Stopwatch again;
            const auto g = corre::syncCardDavStore(*s, store->entryId());
            const Timing t2 = again.elapsed();
            bare.requests = 0;
            Stopwatch b2;
            bare.request("PROPFIND", book, kPropfind, "0");
            // A reload with nothing changed costs the bare side two requests: discovery and one
            // sync since the token.
            bare.request("REPORT", book, syncSince(token), "0");
            row("reload, no change", cards, t2, g.requests, b2.elapsed(), bare.requests);
        }
    }

    if (duplicates > 0) {
        // Half of the book repeats the other half: with 1,000 duplicates the book has 2,000 cards.
        const int cards = 2 * duplicates;
        const QString book = upload(server, cards, duplicates);
        QTemporaryDir dir;
        auto s = corre::createSession(dir.path());
        s->logon();
        auto store = addBenchStore(*s, server, book);
        // Of the store's top-level folders, the last one whose default item type is contacts is
        // kept.
        auto folders = s->openStore(store->entryId())->rootFolder()->folders();
        std::unique_ptr<outlook::Folder> folder;
        for (auto f = folders->getFirst(); f; f = folders->getNext())
            if (f->defaultItemType() == outlook::ContactItem)
                folder = std::move(f);
        // The later of each pair of equal cards is the duplicate.
        QHash<QString, int> seen;
        QStringList ids;
        {
            auto items = folder->items();
            auto rows = items->executeQuery("SELECT FullName, Email1Address, EntryID from Folder");
            while (rows->next()) {
                // Cards are matched on full name and e-mail address together.
                const QString key = rows->value(0).text() + '|' + rows->value(1).text();
                // The first time a key is seen its count goes from 0 to 1 and the card is kept;
                // the second time the count is already 1, so that card's entry id is collected for
                // removal.
                if (seen[key]++ > 0)
                    ids << rows->value(2).text();
            }
        }
        // Bare: the same number of DELETEs with If-Match, on a copy of the book (first, so
        // that neither side meets a server that the other one warmed).
        const QString copy = upload(server, cards, duplicates + 1);
        // Read whole once, as the store's load read its book: Radicale keeps the state of
        // a book that a client synchronised with, and a delete there costs more.
        for (const QString& h : {copy})
            hrefsIn(bare.request("REPORT", h, kSyncAll, "0"));
        // A depth-1 PROPFIND lists every card with its etag, which the bare deletes send as
        // If-Match.
        const QByteArray listing = bare.request("PROPFIND", copy, kPropfind, "1");
        static const QRegularExpression entry(
            QStringLiteral("<href>([^<]*\\.vcf)</href><propstat><prop><resourcetype ?/><getetag>([^<]*)</getetag>"));
        QList<std::pair<QString, QByteArray>> targets;
        for (auto it = entry.globalMatch(QString::fromUtf8(listing)); it.hasNext();) {
            const auto m = it.next();
            targets.append({m.captured(1), m.captured(2).toUtf8()});
        }
        bare.requests = 0;
        Stopwatch b;
        // The number of bare deletes is capped by the number of store removals, so both sides make
        // the same count of requests.
        for (qsizetype i = 0; i < targets.size() && i < ids.size(); ++i)
            bare.request("DELETE", server.root() + targets[i].first.mid(1), {}, "0",
                         targets[i].second);
        const Timing bareTiming = b.elapsed();
        Stopwatch removal;
        int removed = 0;
        for (const QString& id : ids) {
            try {
                // Each removal opens the item by entry id and moves it into Deleted Items; a
                // failing one is printed and not counted, so `removed` can be less than the number
                // of ids.
                s->openItem(id, store->entryId())->remove(outlook::RemoveToDeletedItems);
                ++removed;
            } catch (const outlook::Error& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
        const Timing t = removal.elapsed();
        // `removed` stands for both the card count and the request count of the store's side.
        row("remove duplicates (delete)", removed, t, removed, bareTiming, bare.requests);
        // `failures` is never reset, so this counts every failed bare answer of the whole run.
        if (bare.failures)
            std::fprintf(stderr, "%d bare requests failed\n", bare.failures);
    }
    return 0;
}
} // namespace
