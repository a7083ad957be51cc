// The "Similar" search on generated person records with known duplicates (PersonGenerator.h):
// pairwise precision, recall and F1 of the groups against the truth, the time and the peak
// memory, each case in a child process of its own.
//
//   bench_similar [--sizes 10000,100000] [--million] [--all-fields] [--threshold P]
//
// Cases: names and home addresses at each size; the same with e-mail, phones and company
// (--all-fields adds them to every case); 100,000 contacts that all share one name against
// 100,000 with distinct names; --million adds 1,000,000 contacts.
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
using twsp::bench::PersonGenerator;
using twsp::bench::PersonOptions;

namespace {

const char* usage =
    "bench_similar: the Similar search on generated person records with known duplicates.\n"
    "Prints pairwise precision, recall and F1 of the groups, time and peak memory.\n"
    "  --sizes N,N,...   record counts (default 10000,100000)\n"
    "  --million         also 1,000,000 records (names and home addresses)\n"
    "  --all-fields      compare e-mail, phones and company too\n"
    "  --threshold P     the match probability threshold (default: the built-in one)\n"
    "  --no-same-name    leave out the two cases of 100,000 records\n"
    "  --only-same-name  only the case of 100,000 records sharing one name and its twin\n";

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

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

std::uint64_t pairsOf(std::uint64_t n) { return n * (n - 1) / 2; }

void runCase(const char* name, int records, PersonOptions po, double threshold) {
    PersonGenerator gen(po);
    Options options;
    if (threshold > 0)
        options.threshold = threshold;
    const auto fields = benchFields(po.allFields);
    SimilarSearch search(fields, options);
    std::vector<int> person(static_cast<std::size_t>(records));
    const bool show = std::getenv("BENCH_SIMILAR_SHOW") != nullptr;
    std::vector<QStringList> kept;
    for (int i = 0; i < records; ++i) {
        QStringList values = gen.next(person[std::size_t(i)]);
        while (values.size() > qsizetype(fields.size()))
            values.removeLast();
        search.add(values);
        if (show)
            kept.push_back(values);
    }
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const std::vector<Group> groups = search.run();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;

    std::map<int, std::uint64_t> truthSizes;
    for (int p : person)
        ++truthSizes[p];
    std::uint64_t truePairs = 0;
    for (const auto& [p, n] : truthSizes)
        truePairs += pairsOf(n);
    std::uint64_t found = 0, right = 0;
    for (const Group& g : groups) {
        found += pairsOf(g.members.size());
        std::map<int, std::uint64_t> inGroup;
        for (int m : g.members)
            ++inGroup[person[std::size_t(m)]];
        for (const auto& [p, n] : inGroup)
            right += pairsOf(n);
    }
    const double precision = found ? double(right) / double(found) : 1.0;
    const double recall = truePairs ? double(right) / double(truePairs) : 1.0;
    const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    std::printf("%-34s %9d %8llu %8llu  %6.4f  %6.4f  %6.4f  %8.2f  %8.2f  %8.0f\n", name, records,
                static_cast<unsigned long long>(truePairs),
                static_cast<unsigned long long>(found), precision, recall, f1, seconds, cpu,
                peakMB());
    if (show) {
        std::vector<int> groupOf(person.size(), -1);
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (int m : groups[g].members)
                groupOf[std::size_t(m)] = int(g);
        std::map<int, int> firstOf;
        int missed = 0;
        for (int i = 0; i < records && missed < 25; ++i) {
            auto [it, added] = firstOf.emplace(person[std::size_t(i)], i);
            if (added)
                continue;
            const int j = it->second;
            if (groupOf[std::size_t(i)] < 0 || groupOf[std::size_t(i)] != groupOf[std::size_t(j)]) {
                ++missed;
                std::printf("  missed %.3f: %s\n          %s\n", search.pairScore(i, j), qPrintable(kept[std::size_t(j)].join(" | ")),
                            qPrintable(kept[std::size_t(i)].join(" | ")));
            }
        }
        int shown = 0;
        for (const Group& g : groups) {
            std::map<int, int> inGroup;
            for (int m : g.members)
                ++inGroup[person[std::size_t(m)]];
            if (inGroup.size() > 1 && shown++ < 10)
                std::printf("  wrong: %s\n", qPrintable(matchedOnText(g)));
        }
    }
    std::fflush(stdout);
}

// Each case in a child process, so that its peak memory is its own.
void inChild(const char* name, int records, PersonOptions po, double threshold) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        runCase(name, records, po, threshold);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv, usage))
        return 0;
    std::vector<int> sizes{10000, 100000};
    bool million = false, allFields = false, onlySameName = false, noSameName = false;
    double threshold = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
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
        } else if (!std::strcmp(argv[i], "--threshold") && i + 1 < argc) {
            threshold = std::atof(argv[++i]);
        }
    }
    std::printf("threshold %.4f\n", threshold > 0 ? threshold : defaultThreshold());
    std::printf("%-34s %9s %8s %8s  %6s  %6s  %6s  %8s  %8s  %8s\n", "case", "records",
                "true", "found", "prec", "recall", "F1", "wall s", "cpu s", "peak MB");
    PersonOptions po;
    po.allFields = allFields;
    if (!onlySameName) {
        for (int n : sizes) {
            inChild(allFields ? "all fields" : "names + home address", n, po, threshold);
            if (!allFields) {
                PersonOptions all = po;
                all.allFields = true;
                inChild("names, address, e-mail, phones", n, all, threshold);
            }
        }
    }
    if (!noSameName) {
        PersonOptions same = po;
        same.sameName = true;
        inChild("100,000 all \"John Smith\"", 100000, same, threshold);
        inChild("100,000 distinct names", 100000, po, threshold);
    }
    if (million)
        inChild("1,000,000 names + home address", 1000000, po, threshold);
    return 0;
}
