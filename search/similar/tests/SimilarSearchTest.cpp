// The search as a whole: groups without chaining, items kept apart, the explanation,
// the weights fitted on labelled data, bad input, cancelling.
#include "search/similar/SimilarSearch.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace twsp::similar;

namespace {

// Each item's QStringList follows this order, and the agreementWeight indices used below refer to
// it: 0 First Name, 1 Last Name, 2 Email 1 Address, 4 Mobile Phone, 5 Company.
const std::vector<FieldSpec> personFields{
    {"First Name", "FirstName", FieldKind::GivenName},
    {"Last Name", "LastName", FieldKind::FamilyName},
    {"Email 1 Address", "Email1Address", FieldKind::Email},
    {"Email 2 Address", "Email2Address", FieldKind::Email},
    {"Mobile Phone", "MobileTelephoneNumber", FieldKind::Phone},
    {"Company", "CompanyName", FieldKind::Company},
    {"Home Street", "HomeAddressStreet", FieldKind::Street},
    {"Home City", "HomeAddressCity", FieldKind::City},
};

// Fixing the phone region to US lets national numbers such as 555-010-2000 equal their +1 forms on
// any machine; left empty, the region would come from QLocale::system().
Options usOptions() {
    Options o;
    o.phoneRegion = QStringLiteral("US");
    return o;
}

// Distinct people that no one should group, so that the fitted weights have data.
void addStrangers(SimilarSearch& search, int n) {
    for (int i = 0; i < n; ++i) {
        const QString k = QString::number(i);
        search.add({"Given" + QString(QChar('a' + i % 26)) + QString(QChar('a' + i / 26 % 26)),
                    "Family" + QString(QChar('a' + i / 7 % 26)) + QString(QChar('a' + i % 26)),
                    "p" + k + "@example.org", "", "+1 555 3" + k.rightJustified(6, '0'),
                    i % 3 ? "" : "Firm " + k, k + " Elm Street", "Town" + QString(QChar('a' + i % 26))});
    }
}

// Returns the members of the first group that contains item, or an empty vector when no group
// does; the tests read empty as "not grouped".
std::vector<int> groupOf(const std::vector<Group>& groups, int item) {
    for (const Group& g : groups)
        for (int m : g.members)
            if (m == item)
                return g.members;
    return {};
}

} // namespace

// The 60 strangers come first, so bob is index 60 and robert is 61. The pair differs only by a
// nickname and agrees on family name and phone, and the explanation lists the fields in
// personFields order.
TEST(SimilarSearch, FindsDuplicatesSpelledDifferentlyAndExplainsThem) {
    SimilarSearch search(personFields, usOptions());
    addStrangers(search, 60);
    const int bob = search.add({"Bob", "Smith", "", "", "+1 (555) 010-2000", "", "", ""});
    const int robert = search.add({"Robert", "Smith", "", "", "+1 (555) 010-2000", "", "", ""});
    const auto groups = search.run();
    // ASSERT stops the test here, so the loop below only runs when the pair was found together.
    ASSERT_EQ(groupOf(groups, bob), (std::vector<int>{bob, robert}));
    for (const Group& g : groups) {
        if (g.members.front() != bob)
            continue;
        const QString text = matchedOnText(g);
        // The fitted probability varies with the data, so the regex accepts any three decimals
        // after "score 0.".
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
                        "^First Name ≈ \\(Bob/Robert\\) · Last Name = · Mobile Phone = · "
                        "score 0\\.\\d{3}$"))
                        .match(text)
                        .hasMatch())
            << qPrintable(text);
        EXPECT_GE(g.score, defaultThreshold());
    }
}

// matchedOnText keeps the order of matchedOn as given (Last Name first here) and joins the entries
// with " · ". It shows a "≈" entry's values as "(Bob/Robert)" and prints the score 0.9981 with
// three decimals.
TEST(SimilarSearch, ExplanationText) {
    Group g;
    g.score = 0.9981;
    g.matchedOn = {{"Last Name", "=", {}},
                   {"First Name", "≈", {"Bob", "Robert"}},
                   {"Mobile Phone", "=", {}}};
    EXPECT_EQ(matchedOnText(g),
              QStringLiteral("Last Name = · First Name ≈ (Bob/Robert) · Mobile Phone = · score 0.998"));
}

// a, b and c are indices 60, 61 and 62. A grouping that joined every pair above the threshold
// would put all three together.
TEST(SimilarSearch, GroupsDoNotChain) {
    // A and B share name and e-mail; B and C share a second e-mail address and the phone;
    // A and C have nothing in common.
    SimilarSearch search(personFields, usOptions());
    addStrangers(search, 60);
    const int a = search.add({"John", "Smith", "js@example.com", "", "555-777-1000", "", "", ""});
    const int b = search.add({"John", "Smith", "js@example.com", "boss@acme.example",
                              "555-010-2000", "", "", ""});
    const int c = search.add({"Peter", "Miller", "boss@acme.example", "", "555-010-2000", "", "", ""});
    const auto groups = search.run();
    // These asserts guard the premise: unless a–b and b–c clear the threshold while a–c stays near
    // zero, the chaining check below would prove nothing.
    ASSERT_GE(search.pairScore(a, b), defaultThreshold());
    ASSERT_GE(search.pairScore(b, c), defaultThreshold());
    ASSERT_LT(search.pairScore(a, c), 0.01);
    const auto withA = groupOf(groups, a);
    // c must not share a's group, yet b must still belong to some group, with a or with c.
    EXPECT_EQ(std::count(withA.begin(), withA.end(), c), 0);
    EXPECT_FALSE(groupOf(groups, b).empty());
}

// Three identical items, so each pair matches. Because a and c are kept apart, b can join only one
// of them.
TEST(SimilarSearch, KeptApartItemsNeverMeetThroughAThird) {
    SimilarSearch search(personFields, usOptions());
    addStrangers(search, 30);
    const QStringList same{"Mary", "Jones", "mary@example.com", "", "555-010-4000", "", "", ""};
    const int a = search.add(same);
    const int b = search.add(same);
    const int c = search.add(same);
    search.keepApart(a, c);
    const auto groups = search.run();
    const auto withA = groupOf(groups, a);
    EXPECT_EQ(std::count(withA.begin(), withA.end(), c), 0);
    // b still goes with one of them
    EXPECT_EQ(groupOf(groups, b).size(), 2u);
}

// A fixed seed (7) makes the random clearing of first names the same on every run, so the expected
// counts hold.
TEST(SimilarSearch, FittedWeightsOrderTheFields) {
    // A labelled fixture: 150 people, a third of them entered twice with slips in the
    // names; e-mail and phone nearly unique per person, a company shared by many.
    std::mt19937 rng(7);
    SimilarSearch search(personFields, usOptions());
    // person[i] is the person behind item i, because it is pushed in the same order as add() hands
    // out indices.
    std::vector<int> person;
    const char* companies[] = {"Acme Inc", "Globex", "Initech"};
    const char* firsts[] = {"John", "Mary", "Peter", "Anna", "Paul", "Laura"};
    for (int p = 0; p < 150; ++p) {
        const QString k = QString::number(p);
        const QStringList original{firsts[p % 6], "Name" + k, "user" + k + "@example.com", "",
                                   "555-020-" + k.rightJustified(4, '0'), companies[p % 3],
                                   k + " Oak Road", "Springfield"};
        search.add(original);
        person.push_back(p);
        // Every third person (p = 0, 3, ... 147) gets a copy, 50 in all. The copy has a letter
        // swap in the last name, the e-mail in upper case (equal after folding), "Rd" for "Road"
        // and sometimes no first name.
        if (p % 3 == 0) {
            QStringList copy = original;
            copy[1] = "Nmae" + k;
            copy[2] = copy[2].toUpper();
            copy[6] = k + " Oak Rd";
            if (rng() % 2)
                copy[0].clear();
            search.add(copy);
            person.push_back(p);
        }
    }
    const auto groups = search.run();
    EXPECT_TRUE(search.weightsFitted());
    // A company shared by a third of all items says little about identity, so its agreement weight
    // should fall below those of e-mail and phone.
    EXPECT_GT(search.agreementWeight(2), search.agreementWeight(5)); // e-mail above company
    EXPECT_GT(search.agreementWeight(4), search.agreementWeight(5)); // phone above company
    EXPECT_GT(search.agreementWeight(4), 0.0);
    // and the groups are the labelled pairs
    int right = 0;
    for (const Group& g : groups) {
        // Every group must be exactly the two entries of one person; with right == 50, none of the
        // 50 copies is missed.
        ASSERT_EQ(g.members.size(), 2u);
        EXPECT_EQ(person[std::size_t(g.members[0])], person[std::size_t(g.members[1])]);
        ++right;
    }
    EXPECT_EQ(right, 50);
}

TEST(SimilarSearch, NamesAndAddressesWhereHalfAreDuplicatesAreLearnedFrom) {
    // Every person entered twice, with slips; names and home addresses only. As many
    // matches as non-matches among the candidate pairs is no reason to distrust the fit.
    const std::vector<FieldSpec> fields{
        {"First Name", "FirstName", FieldKind::GivenName},
        {"Last Name", "LastName", FieldKind::FamilyName},
        {"Home Street", "HomeAddressStreet", FieldKind::Street},
        {"Home City", "HomeAddressCity", FieldKind::City},
        {"Home Postcode", "HomeAddressPostalCode", FieldKind::Postcode},
        {"Home State", "HomeAddressState", FieldKind::Region},
    };
    // made() builds a name from three syllables; for example made(17, 0) gives "kel" + "kel" +
    // "gus". The salt lets first names, streets and towns come out of the same table yet differ.
    const char* syllables[] = {"bar", "kel", "mon", "dra", "vis", "tor", "len", "gus",
                               "pha", "rim", "zo", "quin", "hol", "wes", "jad", "fen"};
    auto made = [&](int i, int salt) {
        return QString(syllables[i % 16]) + syllables[(i / 16 + salt) % 16] +
               syllables[(i * 7 + salt) % 16];
    };
    std::mt19937 rng(3);
    SimilarSearch search(fields, usOptions());
    std::vector<int> person;
    for (int p = 0; p < 200; ++p) {
        // City and postcode both come from town (postcode 3000 + town * 7), so items in the same
        // town agree on both fields. The state follows the parity of p.
        const int town = int(rng() % 60);
        QStringList v{made(int(rng() % 200), 5), made(p, 0),
                      QString::number(1 + rng() % 200) + " " + made(int(rng() % 200), 9) +
                          (p % 2 ? " road" : " street"),
                      made(town, 3), QString::number(3000 + town * 7), p % 2 ? "vic" : "nsw"};
        search.add(v);
        person.push_back(p);
        // Each copy gets one slip, chosen by p % 4: an 'r' inserted into the last name, no first
        // name, abbreviated street type, or no postcode.
        switch (p % 4) { // one slip per copy
        case 0: v[1].insert(3, QLatin1Char('r')); break;
        case 1: v[0].clear(); break;
        case 2: v[2].replace(QLatin1String("road"), QLatin1String("rd")).replace(QLatin1String("street"), QLatin1String("st")); break;
        default: v[4].clear(); break;
        }
        search.add(v);
        person.push_back(p);
    }
    const auto groups = search.run();
    EXPECT_TRUE(search.weightsFitted());
    EXPECT_GT(search.agreementWeight(1), search.agreementWeight(0)); // last name above first
    EXPECT_GT(search.agreementWeight(2), search.agreementWeight(3)); // street above town
    EXPECT_GT(search.agreementWeight(3), 0.0);
    int right = 0;
    for (const Group& g : groups) {
        ASSERT_EQ(g.members.size(), 2u);
        EXPECT_EQ(person[std::size_t(g.members[0])], person[std::size_t(g.members[1])]);
        ++right;
    }
    // Up to 10 of the 200 true pairs may be missed, but any group that is formed must pair two
    // entries of one person.
    EXPECT_GE(right, 190);
}

// Six items yield too few candidate pairs to fit from. Under the built-in weights, a (index 4) and
// b (index 5) must still form the only group, and agreement on e-mail still counts positively.
TEST(SimilarSearch, TooFewItemsKeepTheBuiltInWeights) {
    // Too few pairs to learn from: the built-in weights stand, and they still find the
    // plain duplicate and leave the others alone.
    SimilarSearch search(personFields, usOptions());
    addStrangers(search, 4);
    const int a = search.add({"Robert", "Smith", "rs@example.com", "", "555-010-2000", "",
                              "12 Main Street", "Springfield"});
    const int b = search.add({"Bob", "Smith", "RS@example.com", "", "(555) 010-2000", "",
                              "12 Main St", "Springfield"});
    const auto groups = search.run();
    EXPECT_FALSE(search.weightsFitted());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<int>{a, b}));
    EXPECT_GT(search.agreementWeight(2), 0.0);
}

// Each case gets a fresh search. The checks also hold on degenerate input: every group has at
// least two members and lists them in ascending order.
TEST(SimilarSearch, BadInputGivesAClearResult) {
    const QString huge(100000, QLatin1Char('x'));
    struct Case {
        const char* what;
        std::vector<QStringList> items;
        int groups; // expected number of groups
    };
    const std::vector<Case> cases{
        {"one item alone", {{"John", "Smith", "", "", "", "", "", ""}}, 0},
        {"no items", {}, 0},
        {"empty fields everywhere", std::vector<QStringList>(50, QStringList(8)), 0},
        {"a 100,000-character name",
         {{huge, huge, "", "", "", "", "", ""}, {huge, huge, "", "", "", "", "", ""},
          {"John", "Smith", "", "", "", "", "", ""}},
         1},
        {"Cyrillic against Latin",
         {{"Иван", "Петров", "", "", "+7 495 123-45-67", "", "", ""},
          {"Ivan", "Petrov", "", "", "+7 (495) 1234567", "", "", ""}},
         1},
        {"CJK, Arabic, Greek and emoji, each once",
         {{"小明", "王", "", "", "", "", "", ""},
          {"محمد", "علي", "", "", "", "", "", ""},
          {"Γιώργος", "Παπαδόπουλος", "", "", "", "", "", ""},
          {"😀", "🎉", "", "", "", "", "", ""}},
         0},
        {"unparsable phones compared as digits",
         {{"", "", "", "", "tel 0000 12", "", "", ""},
          {"", "", "", "", "tel 0000 12", "", "", ""},
          {"", "", "", "", "###", "", "", ""}},
         1},
        {"all items identical",
         std::vector<QStringList>(500, QStringList{"Ann", "Lee", "ann@example.com", "", "", "",
                                                   "1 Elm Street", "Springfield"}),
         1},
    };
    for (const Case& c : cases) {
        SimilarSearch search(personFields, usOptions());
        for (const QStringList& item : c.items)
            search.add(item);
        const auto groups = search.run();
        EXPECT_EQ(int(groups.size()), c.groups) << c.what;
        for (const Group& g : groups) {
            EXPECT_GE(g.members.size(), 2u) << c.what;
            EXPECT_TRUE(std::is_sorted(g.members.begin(), g.members.end())) << c.what;
        }
        // The case is found by its label. Its 500 identical items must form a single group of all
        // 500.
        if (std::string(c.what) == "all items identical" && !groups.empty()) {
            EXPECT_EQ(groups[0].members.size(), 500u);
        }
    }
}

// breathe sets the cancel flag on its second call. 3000 strangers give run() enough work to call
// it at least twice, and the cancelled run must return no groups.
TEST(SimilarSearch, BreathesAndCancels) {
    int breaths = 0;
    bool cancel = false;
    Options o = usOptions();
    o.breathe = [&] {
        if (++breaths == 2)
            cancel = true;
    };
    o.cancel = &cancel;
    SimilarSearch search(personFields, o);
    addStrangers(search, 3000);
    const auto groups = search.run();
    EXPECT_GE(breaths, 2);
    EXPECT_TRUE(groups.empty());
}

// With the built-in ticks, similarFieldsFor gives exactly as many fields as
// defaultSimilarFields().
TEST(SimilarSearch, DefaultFieldsAreTheBuiltInTicks) {
    const auto fields = similarFieldsFor(twsp::defaultFieldTicks());
    ASSERT_EQ(fields.size(), defaultSimilarFields().size());
    twsp::FieldTicks ticks;
    // Ticks 0 and 2 yield two fields in tick order. Each field's kind follows from its property:
    // Email for entry 0, FamilyName for entry 2.
    ticks.set(0); // Email 1 Address
    ticks.set(2); // Last Name
    const auto chosen = similarFieldsFor(ticks);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].kind, FieldKind::Email);
    EXPECT_EQ(chosen[0].caption, QStringLiteral("Email 1 Address"));
    EXPECT_EQ(chosen[1].kind, FieldKind::FamilyName);
}
