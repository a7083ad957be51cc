// bench_store [contacts]: builds a store of generated contacts in a temporary
// profile, then times the fast-mode contents-table query against a bare SQLite
// SELECT of the same values from the same file, and opening every item by position.
#include "bench/BenchHelp.h"
#include "corre/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

using namespace outlook;

namespace {

// 16 first names and 14 last names; the generator picks them with i % 16 and (i / 16) % 14.
const char* const kFirst[] = {"Ann",  "Bob",   "Carla", "David", "Eva", "Frank", "Grace", "Hugo",
                              "Ines", "Jonas", "Karin", "Leo",   "Mia", "Noah",  "Olga",  "Paul"};
const char* const kLast[] = {"Smith", "Jones",  "Miller", "Brown",  "Davis", "Garcia", "Wilson",
                             "Moore", "Taylor", "Thomas", "Martin", "White", "Clark",  "Lewis"};

// CPU time of this thread: the figures stay comparable when other work shares the
// machine (wall-clock time is printed for the whole run).
class CpuTimer {
public:
    // Uses the calling thread's CPU clock, so work done by other threads and by other processes is
    // not counted.
    void start() { start_ = now(); }
    qint64 nsecsElapsed() const { return now() - start_; }

private:
    static qint64 now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // 2 s and 500 ns give 2000000500.
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 start_ = 0;
};

double seconds(const CpuTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Smallest result of runs calls of f; 1e9 seconds is the starting minimum, so runs of 0 would
// return 1e9, and the callers here pass 2 or 3.
template <class F> double best(int runs, F&& f) {
    double b = 1e9;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, f());
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_store [CONTACTS]: builds a store of CONTACTS generated contacts (default 100000),\n"
        "then times the fast-mode contents-table query against a bare SQLite SELECT of the same\n"
        "values, and opening every item by position. Prints figures.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    QElapsedTimer wall;
    wall.start();
    std::printf("figures are CPU time of the benchmark thread\n");
    // Without an argument n is 100000; zero, a negative number or a non-number gives 1.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    // item() indexes are 1-based: the new profile's first store and the first folder under its
    // root are used as the contacts folder.
    auto session = corre::createSession(dir.path() + "/profile");
    session->logon();
    auto store = session->stores()->item(1);
    auto contacts = store->rootFolder()->folders()->item(1);

    CpuTimer timer;
    timer.start();
    {
        auto items = contacts->items();
        auto tx = store->beginTransaction();
        // For i = 17 the first name is "Bob" and the last name is "Jones17", so FullName is "Bob
        // Jones17" and FileAs is "Jones17, Bob"; the appended number makes every name unique.
        for (int i = 0; i < n; ++i) {
            const QString first = QString::fromLatin1(kFirst[i % 16]);
            const QString last = QString::fromLatin1(kLast[(i / 16) % 14]) + QString::number(i);
            auto item = items->add();
            item->setProperty("FirstName", first);
            item->setProperty("LastName", last);
            item->setProperty("FullName", first + " " + last);
            item->setProperty("FileAs", last + ", " + first);
            item->setProperty("Email1Address",
                              first.toLower() + "." + last.toLower() + "@example.org");
            // Companies cycle through 997 names, while both phone numbers are distinct for every
            // i.
            item->setProperty("CompanyName", "Company " + QString::number(i % 997));
            item->setProperty("BusinessTelephoneNumber", "+49 30 " + QString::number(1000000 + i));
            item->setProperty("MobileTelephoneNumber", "+49 170 " + QString::number(2000000 + i));
            item->setProperty("BusinessAddressCity", "Berlin");
            item->setSubject(first + " " + last);
            item->save();
        }
        // One commit for all n items; the timer covers both the generation and the commit.
        tx->commit();
    }
    const double generate = seconds(timer);
    std::printf("store: %d contacts generated in one transaction in %.2f s (%.1f us per contact)\n",
                n, generate, generate * 1e6 / n);

    {
        // The file is checked in full only after an unclean end; here it is open in a
        // session that ended well so far, so this reads its header and schema.
        CpuTimer t;
        t.start();
        // A second session on the same profile folder while the first one still has it open.
        auto other = corre::createSession(dir.path() + "/profile");
        other->logon();
        auto opened = other->stores()->item(1);
        std::printf("opening the store (no unclean end, so no full check): %.1f ms\n",
                    seconds(t) * 1e3);
    }

    {
        // What export, find and remove of the store tool add to reading a folder.
        const double check = best(3, [&] {
            CpuTimer t;
            t.start();
            corre::checkFolder(*contacts);
            return seconds(t);
        });
        std::printf("checking the folder's items against its index: %.1f ms (%.2f us per item)\n",
                    check * 1e3, check * 1e6 / n);
    }

    const QString query =
        "SELECT CreationTime,Email1Address,EntryID,FirstName,LastModificationTime,LastName,Size,"
        "Subject,\"http://schemas.microsoft.com/mapi/proptag/0x66700102\" from Folder";
    qint64 checksum = 0;
    // The checksum adds up the length of every text value, so each value is really read; it keeps
    // growing across all three runs.
    const double table = best(3, [&] {
        CpuTimer t;
        t.start();
        auto rows = contacts->items()->executeQuery(query);
        const int columns = int(rows->columnNames().size());
        int count = 0;
        while (rows->next()) {
            for (int c = 0; c < columns; ++c) {
                const Value v = rows->value(c);
                if (v.kind() == Value::Kind::Text)
                    checksum += v.text().size();
            }
            ++count;
        }
        // A wrong row count is reported, but its time still counts.
        if (count != n)
            std::printf("wrong row count %d\n", count);
        return seconds(t);
    });

    // The same values straight from the file.
    const QString path = dir.path() + "/profile/Personal Folders.sqlite";
    sqlite3* db = nullptr;
    // The file is opened read-only while the session still has it open.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    qint64 folderId = 0;
    {
        sqlite3_stmt* s = nullptr;
        // folderId stays 0 if no folder of that name exists.
        sqlite3_prepare_v2(db, "SELECT id FROM folders WHERE name='Contacts'", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            folderId = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    qint64 bareChecksum = 0;
    const double bare = best(3, [&] {
        CpuTimer t;
        t.start();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT p_CreationTime,p_Email1Address,id,p_FirstName,"
                           "p_LastModificationTime,p_LastName,p_Size,p_Subject,id "
                           "FROM items WHERE folder=?1 ORDER BY id",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, folderId);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Numeric columns are fetched and summed and text columns are measured, so every value
            // is touched, as in the table query.
            double d = sqlite3_column_double(s, 0) + sqlite3_column_double(s, 4);
            qint64 i = sqlite3_column_int64(s, 2) + sqlite3_column_int64(s, 6) +
                       sqlite3_column_int64(s, 8);
            for (int c : {1, 3, 5, 7}) {
                // sqlite3_column_text is called first so that sqlite3_column_bytes reports the
                // length of the UTF-8 text.
                sqlite3_column_text(s, c);
                bareChecksum += sqlite3_column_bytes(s, c);
            }
            bareChecksum += qint64(d) + i;
        }
        sqlite3_finalize(s);
        return seconds(t);
    });
    sqlite3_close(db);
    std::printf("contents-table query, 5 fixed + 3 default + long-term ID columns: %.1f ms "
                "(%.2f us per row)\n",
                table * 1e3, table * 1e6 / n);
    std::printf("bare sqlite3 SELECT of the same values:                          %.1f ms "
                "(%.2f us per row)\n",
                bare * 1e3, bare * 1e6 / n);
    // 300 ms against 150 ms prints 2.00x.
    std::printf("ratio: %.2fx (target <= 2x)\n", table / bare);

    // MessageClass, the three default fields and EntryID.
    const auto readFive = [&](outlook::Item& item) {
        for (const char* name :
             {"MessageClass", "Email1Address", "FirstName", "LastName", "EntryID"})
            checksum += item.property(name).text().size();
    };
    // Opens each item by its 1-based position and reads the five properties; best of two runs.
    const double open = best(2, [&] {
        CpuTimer t;
        t.start();
        auto items = contacts->items();
        const int count = items->count();
        for (int i = 1; i <= count; ++i)
            readFive(*items->item(i));
        return seconds(t);
    });
    std::printf("open every item by position, read MessageClass, 3 default fields, EntryID: "
                "%.2f s (%.2f us per item, target <= 15 us)\n",
                open, open * 1e6 / n);
    // The same opening, with only itemType read, so that the cost of opening can be told apart
    // from the cost of reading.
    const double openOnly = best(2, [&] {
        CpuTimer t;
        t.start();
        auto items = contacts->items();
        const int count = items->count();
        for (int i = 1; i <= count; ++i)
            checksum += items->item(i)->itemType();
        return seconds(t);
    });
    std::printf("  of which opening alone: %.2f us per item\n", openOnly * 1e6 / n);
    const double reads = best(2, [&] {
        // The item is opened before the timer starts and then read n times, so only the property
        // reads are timed.
        auto item = contacts->items()->item(1);
        CpuTimer t;
        t.start();
        for (int i = 1; i <= n; ++i)
            readFive(*item);
        return seconds(t);
    });
    std::printf("  and the five property reads alone: %.2f us per item\n", reads * 1e6 / n);
    // Wall time since just after the application object was created, generation included.
    std::printf("wall-clock time of the whole run: %.1f s\n", double(wall.elapsed()) / 1e3);
    // Printing the checksums gives the loops that build them a visible result.
    std::printf("(checksums %lld %lld)\n", static_cast<long long>(checksum),
                static_cast<long long>(bareChecksum));
    return 0;
}
