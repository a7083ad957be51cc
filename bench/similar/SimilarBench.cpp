// The "Similar" search on generated person records with known duplicates (PersonGenerator.h):
// pairwise precision, recall and F1 of the groups against the truth, the time and the peak
// memory, each case in a child process of its own.
//
//   bench_similar [--sizes 10000,100000] [--million] [--all-fields] [--threshold P]
//                 [--no-same-name | --only-same-name] [--no-linkage | --only-linkage]
//
// Cases: names and home addresses at each size; the same with e-mail, phones and company
// (--all-fields adds them to every case); 100,000 contacts that all share one name against
// 100,000 with distinct names; --million adds 1,000,000 contacts. The linkage cases: names
// and home addresses only, with the errors of the public record-linkage benchmarks
// (LinkageGenerator), searched with the built-in field list.
#include "bench/BenchHelp.h"
#include "bench/similar/PersonGenerator.h"
#include "search/similar/SimilarSearch.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace twsp::similar;
using twsp::bench::LinkageGenerator;
using twsp::bench::LinkageOptions;
using twsp::bench::PersonGenerator;
using twsp::bench::PersonOptions;

namespace {

// Help text handed to answeredBenchHelp in main. Its defaults match main's: sizes 10000 and
// 100000, and a threshold of 0, which means the built-in one.
const char* usage =
    "bench_similar: the Similar search on generated person records with known duplicates.\n"
    "Prints pairwise precision, recall and F1 of the groups, time and peak memory.\n"
    "  --sizes N,N,...   record counts (default 10000,100000)\n"
    "  --million         also 1,000,000 records (names and home addresses)\n"
    "  --all-fields      compare e-mail, phones and company too\n"
    "  --threshold P     the match probability threshold (default: the built-in one)\n"
    "  --no-same-name    leave out the two cases of 100,000 records\n"
    "  --only-same-name  only the case of 100,000 records sharing one name and its twin\n"
    "  --no-linkage      leave out the cases of names and home addresses only in the manner\n"
    "                    of the public linkage benchmarks (5,000 and 10,000 records; one\n"
    "                    duplicate per original, or up to 9)\n"
    "  --only-linkage    only those cases\n";

// Sums user and system CPU time of this process. The microsecond parts are added before dividing,
// so no carry is needed: 1 s 600000 µs user plus 0 s 500000 µs system gives 1 + 1.1 = 2.1 s.
// measure takes the difference around run() only.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is the process-wide high-water mark of resident memory, read here as kilobytes, so
// 204800 gives 200 MB. It includes generating and adding the records, which is why each case runs
// in a child of its own.
double peakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The six name and home-address columns, plus four more when all is true. runCase cuts each
// generated row to this length, so values line up with these fields by position.
std::vector<FieldSpec> benchFields(bool all) {
    std::vector<FieldSpec> f{
        {"First Name", "FirstName", FieldKind::GivenName},
        {"Last Name", "LastName", FieldKind::FamilyName},
        {"Home Street", "HomeAddressStreet", FieldKind::Street},
        {"Home City", "HomeAddressCity", FieldKind::City},
        {"Home Postcode", "HomeAddressPostalCode", FieldKind::Postcode},
        {"Home State", "HomeAddressState", FieldKind::Region}};
    if (all) {
        f.push_back({"Email 1 Address", "Email1Address", FieldKind::Email});
        f.push_back({"Mobile Phone", "MobileTelephoneNumber", FieldKind::Phone});
        f.push_back({"Home Phone", "HomeTelephoneNumber", FieldKind::Phone});
        f.push_back({"Company", "CompanyName", FieldKind::Company});
    }
    return f;
}

// Unordered pairs among n items, e.g. 4 gives 6. For 0, n - 1 wraps around but is multiplied by 0,
// so the result is still 0; 1 also gives 0.
std::uint64_t pairsOf(std::uint64_t n) { return n * (n - 1) / 2; }

// Runs the search on the records and prints its figures against the truth (`person`).
void measure(const char* name, const std::vector<FieldSpec>& fields,
             const std::vector<QStringList>& rows, const std::vector<int>& person,
             double threshold) {
    Options options;
    // A threshold of 0 or below leaves the built-in one in options.
    if (threshold > 0)
        options.threshold = threshold;
    SimilarSearch search(fields, options);
    const int records = int(rows.size());
    // Records are added before the clocks start, so wall and CPU time cover run() alone.
    for (const QStringList& values : rows)
        search.add(values);
    // Any value of the variable, even an empty one, turns on the detail lines below.
    const bool show = std::getenv("BENCH_SIMILAR_SHOW") != nullptr;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const std::vector<Group> groups = search.run();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;

    // Counts the records of each person id. A person with 3 records contributes 3 true pairs.
    std::map<int, std::uint64_t> truthSizes;
    for (int p : person)
        ++truthSizes[p];
    std::uint64_t truePairs = 0;
    for (const auto& [p, n] : truthSizes)
        truePairs += pairsOf(n);
    // found counts every pair inside a group; right counts only pairs whose records share a
    // person. A group {a, a, b} gives found 3 and right 1.
    std::uint64_t found = 0, right = 0;
    for (const Group& g : groups) {
        found += pairsOf(g.members.size());
        std::map<int, std::uint64_t> inGroup;
        for (int m : g.members)
            ++inGroup[person[std::size_t(m)]];
        for (const auto& [p, n] : inGroup)
            right += pairsOf(n);
    }
    // With no pairs found, precision counts as 1; with no true pairs, recall counts as 1.
    const double precision = found ? double(right) / double(found) : 1.0;
    const double recall = truePairs ? double(right) / double(truePairs) : 1.0;
    // Harmonic mean: precision 0.9 and recall 0.6 give 1.08 / 1.5 = 0.72. It is 0 only when both
    // are 0.
    const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    // One row under the column header printed by main.
    std::printf("%-34s %9d %8llu %8llu  %6.4f  %6.4f  %6.4f  %8.2f  %8.2f  %8.0f\n", name, records,
                static_cast<unsigned long long>(truePairs),
                static_cast<unsigned long long>(found), precision, recall, f1, seconds, cpu,
                peakMB());
    if (show) {
        auto shown = [&](int i) {
            // Embedded newlines become " / " and trailing empty values are dropped, so each record
            // prints on one line.
            QStringList v = rows[std::size_t(i)];
            v.replaceInStrings(QStringLiteral("\n"), QStringLiteral(" / "));
            while (!v.isEmpty() && v.last().isEmpty())
                v.removeLast();
            return v.join(QStringLiteral(" | "));
        };
        // Group index per record, or -1 when the record is in no group. If a record appears in
        // several groups, the last one wins.
        std::vector<int> groupOf(person.size(), -1);
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (int m : groups[g].members)
                groupOf[std::size_t(m)] = int(g);
        // True pairs lost: scored below the threshold, or above it but not grouped (not a
        // candidate, or kept out by the clustering).
        std::map<int, std::vector<int>> members;
        for (int i = 0; i < records; ++i)
            members[person[std::size_t(i)]].push_back(i);
        // Scores every same-person pair left outside a shared group against the threshold in use,
        // either explicit or built-in. The work is quadratic in each person's record count.
        std::uint64_t low = 0, high = 0;
        for (const auto& [p, m] : members)
            for (std::size_t x = 0; x < m.size(); ++x)
                for (std::size_t y = x + 1; y < m.size(); ++y) {
                    const int a = m[x], b = m[y];
                    // The >= 0 test keeps two ungrouped records, both -1, from counting as grouped
                    // together.
                    if (groupOf[std::size_t(a)] >= 0 && groupOf[std::size_t(a)] == groupOf[std::size_t(b)])
                        continue;
                    (search.pairScore(a, b) >= (threshold > 0 ? threshold : defaultThreshold()) ? high : low) += 1;
                }
        std::printf("  lost true pairs: %llu scored below the threshold, %llu above it\n",
                    static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
        // Compares each later record of a person with that person's first record. At most 25 pairs
        // are printed, first record above, later one below, with their score.
        std::map<int, int> firstOf;
        int missed = 0;
        for (int i = 0; i < records && missed < 25; ++i) {
            auto [it, added] = firstOf.emplace(person[std::size_t(i)], i);
            if (added)
                continue;
            const int j = it->second;
            if (groupOf[std::size_t(i)] < 0 || groupOf[std::size_t(i)] != groupOf[std::size_t(j)]) {
                ++missed;
                std::printf("  missed %.3f: %s\n          %s\n", search.pairScore(i, j),
                            qPrintable(shown(j)), qPrintable(shown(i)));
            }
        }
        int wrong = 0;
        for (const Group& g : groups) {
            std::map<int, int> inGroup;
            for (int m : g.members)
                ++inGroup[person[std::size_t(m)]];
            // The short-circuit increments wrong only for groups that mix persons. Only the first
            // 10 such groups are printed.
            if (inGroup.size() > 1 && wrong++ < 10) {
                std::printf("  wrong: %s\n", qPrintable(matchedOnText(g)));
                for (int m : g.members)
                    std::printf("         %d %s\n", person[std::size_t(m)], qPrintable(shown(m)));
            }
        }
    }
    // Output goes out before the child calls _exit.
    std::fflush(stdout);
}

void runCase(const char* name, int records, PersonOptions po, double threshold) {
    // gen.next is handed person[i]; the value left there is the truth id that measure scores
    // against.
    PersonGenerator gen(po);
    const auto fields = benchFields(po.allFields);
    std::vector<QStringList> rows;
    std::vector<int> person(static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) {
        QStringList values = gen.next(person[std::size_t(i)]);
        // Drops trailing values past the field count. Without allFields, the e-mail, phone and
        // company columns are cut off.
        while (values.size() > qsizetype(fields.size()))
            values.removeLast();
        rows.push_back(std::move(values));
    }
    measure(name, fields, rows, person, threshold);
}

// Names and home addresses only, in the manner of the public linkage benchmarks, searched
// with the built-in field list (e-mail, phones, company and business address all empty).
void runLinkageCase(const char* name, LinkageOptions lo, double threshold) {
    LinkageGenerator gen(lo);
    // The built-in field list is searched as is. Only the six properties below are filled; every
    // other column stays an empty string.
    const auto& fields = defaultSimilarFields();
    // The order of this list is the order of the generator's values: values[k] goes into column
    // at[k].
    const char* properties[] = {"FirstName", "LastName", "HomeAddressStreet",
                                "HomeAddressCity", "HomeAddressPostalCode", "HomeAddressState"};
    std::vector<int> at;
    for (const char* p : properties)
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f].property == QLatin1String(p))
                at.push_back(int(f));
    std::vector<QStringList> rows;
    std::vector<int> person(std::size_t(gen.size()));
    for (int i = 0; i < gen.size(); ++i) {
        const QStringList values = gen.record(i, person[std::size_t(i)]);
        QStringList row;
        for (std::size_t f = 0; f < fields.size(); ++f)
            row << QString();
        for (std::size_t k = 0; k < at.size(); ++k)
            row[at[k]] = values[qsizetype(k)];
        rows.push_back(std::move(row));
    }
    measure(name, fields, rows, person, threshold);
}

// Each case in a child process, so that its peak memory is its own.
template <typename Run> void inChild(Run&& run) {
    // Flushing before fork keeps buffered output from being copied into the child and printed
    // twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        run();
        std::fflush(stdout);
        // _exit ends the child without running the parent's exit handlers or flushing inherited
        // buffers a second time.
        _exit(0);
    }
    int status = 0;
    // Waiting makes the cases run one after another. Their rows stay in order and no two cases
    // share the machine; the exit status is not inspected.
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv, usage))
        return 0;
    std::vector<int> sizes{10000, 100000};
    bool million = false, allFields = false, onlySameName = false, noSameName = false;
    bool noLinkage = false, onlyLinkage = false;
    double threshold = 0;
    for (int i = 1; i < argc; ++i) {
        // Without a following argument, the flag is ignored and the default sizes stay.
        if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            // Each comma-separated part becomes one size; a part that is not a number becomes 0.
            for (const QString& s : QString::fromUtf8(argv[++i]).split(QLatin1Char(',')))
                sizes.push_back(s.toInt());
        } else if (!std::strcmp(argv[i], "--million")) {
            million = true;
        } else if (!std::strcmp(argv[i], "--all-fields")) {
            allFields = true;
        } else if (!std::strcmp(argv[i], "--no-same-name")) {
            noSameName = true;
        } else if (!std::strcmp(argv[i], "--only-same-name")) {
            onlySameName = true;
        } else if (!std::strcmp(argv[i], "--no-linkage")) {
            noLinkage = true;
        } else if (!std::strcmp(argv[i], "--only-linkage")) {
            onlyLinkage = true;
        } else if (!std::strcmp(argv[i], "--threshold") && i + 1 < argc) {
            // atof gives 0 for text that is not a number, which falls back to the built-in
            // threshold.
            threshold = std::atof(argv[++i]);
        }
    }
    // Shows the threshold actually used by every case.
    std::printf("threshold %.4f\n", threshold > 0 ? threshold : defaultThreshold());
    std::printf("%-34s %9s %8s %8s  %6s  %6s  %6s  %8s  %8s  %8s\n", "case", "records",
                "true", "found", "prec", "recall", "F1", "wall s", "cpu s", "peak MB");
    // Four linkage cases: 5,000 and 10,000 records, each with one duplicate per original or up to
    // nine. The seeds n + 1 and n + 2 make every case reproducible and different from the others.
    if (!noLinkage && !onlySameName) {
        for (const int n : {5000, 10000}) {
            for (const bool one : {true, false}) {
                LinkageOptions lo;
                lo.records = n;
                lo.oneDuplicate = one;
                lo.seed = std::uint64_t(n) + (one ? 1 : 2);
                const std::string name = std::string("linkage, ") +
                                         (one ? "1 dup each" : "up to 9 dups");
                // The lambda captures by reference; this holds because inChild calls it and waits
                // before the loop moves on.
                inChild([&] { runLinkageCase(name.c_str(), lo, threshold); });
            }
        }
    }
    // --only-linkage stops after the linkage cases.
    if (onlyLinkage)
        return 0;
    PersonOptions po;
    po.allFields = allFields;
    if (!onlySameName) {
        for (int n : sizes) {
            // Without --all-fields, each size runs twice, names and home address and then with all
            // fields. With the flag, each size runs only once.
            inChild([&] { runCase(allFields ? "all fields" : "names + home address", n, po, threshold); });
            if (!allFields) {
                PersonOptions all = po;
                all.allFields = true;
                inChild([&] { runCase("names, address, e-mail, phones", n, all, threshold); });
            }
        }
    }
    if (!noSameName) {
        PersonOptions same = po;
        same.sameName = true;
        // Every record gets the same name, so grouping rests on the other fields. The next case
        // has the same size with distinct names, for comparison.
        inChild([&] { runCase("100,000 all \"John Smith\"", 100000, same, threshold); });
        inChild([&] { runCase("100,000 distinct names", 100000, po, threshold); });
    }
    if (million)
        inChild([&] { runCase("1,000,000 names + home address", 1000000, po, threshold); });
    return 0;
}
