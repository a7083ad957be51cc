/*
 * Generates contact records with known duplicate clusters for benchmarks, from two seeded
 * generators that report, with every record, the id of the person it stands for. PersonGenerator
 * streams records: each call of next either makes a new original, queuing it with the number of
 * duplicates it is owed, or emits a corrupted copy of a queued original, so duplicates trail their
 * originals at random distances. LinkageGenerator makes its whole set in its constructor, each
 * field drawn on its own, adds duplicates through field-level modifications and shuffles the
 * result; record then only reads. Both take every random choice from one mt19937_64 seeded from
 * their options, so on one standard library equal options give equal records.
 */
#pragma once
// Person-like contacts with true duplicate clusters, in the manner of the record-linkage
// data generators: an original per person, and duplicates of it with typing errors
// (insert, delete, substitute, transpose), phonetic respellings, OCR-like confusions,
// first and last name swapped, nicknames, missing values, abbreviated street types,
// phone numbers in other formats and e-mail addresses in other case. Names follow a
// skewed distribution, so that many different people share the common ones.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace twsp::bench {

// One keystroke error at `at`, of kind 0 (a letter put in), 1 (one left out), 2 (one
// typed wrong) or 3 (two swapped); `letter` gives the letter typed, asked only when one is.
template <class Letter>
void typeWrong(std::string& s, std::size_t at, unsigned kind, Letter letter) {
    // Every kind but insertion needs `at` inside the string, and a swap at the last letter takes
    // the letter before it instead, so the string needs at least two letters; both typo callers
    // return early on shorter strings. Example: "smith" at 4 with kind 3 becomes "smiht".
    switch (kind) {
    case 0: s.insert(at, 1, letter()); break;
    case 1: s.erase(at, 1); break;
    case 2: s[at] = letter(); break;
    default:
        if (at + 1 < s.size())
            std::swap(s[at], s[at + 1]);
        else
            std::swap(s[at - 1], s[at]);
    }
}

// Applies the first of `rules`, from the one at `start` on, whose text occurs in `s` at or
// after `from`; false when none does.
inline bool replaceFirstRule(std::string& s,
                             const std::vector<std::pair<std::string, std::string>>& rules,
                             std::size_t start, std::size_t from) {
    // The rules are tried in rotation, so with 15 rules and start 13 the order is 13, 14, 0, 1,
    // and so on; a random start spreads the changes over all rules rather than always taking the
    // first that matches. Only the first occurrence of the chosen text is replaced.
    for (std::size_t k = 0; k < rules.size(); ++k) {
        const auto& rule = rules[(start + k) % rules.size()];
        const auto at = s.find(rule.first, from);
        if (at != std::string::npos) {
            s.replace(at, rule.first.size(), rule.second);
            return true;
        }
    }
    return false;
}

// maxDuplicates and errorsPerDuplicate are used as divisors of random draws, so both have to be at
// least 1 whenever duplicates are made.
struct PersonOptions {
    // The same seed and options give the same name tables and the same sequence of records.
    std::uint64_t seed = 1;
    double duplicateShare = 0.3; // share of the records that are duplicates of another
    int maxDuplicates = 4;       // duplicates of one original at most
    int errorsPerDuplicate = 2;  // modifications per duplicate at most (at least 1)
    bool sameName = false;       // every original "John Smith"
    bool allFields = false;      // also e-mail, phones and company (else names and home address)
};

// The fields the generator fills, in the order of its values.
enum PersonField { First, Last, Street, City, Postcode, State, Email, Mobile, Home, Company,
                   // PersonFieldCount is the number of fields and sizes every record, so a new
                   // field goes before it.
                   PersonFieldCount };

// Corruption is applied to the stored original each time, so two duplicates of one person each
// differ from the original on their own rather than one from the other.
class PersonGenerator {
public:
    // The name tables are drawn from rng_ before any record, so changing a table's size changes
    // every record of a given seed.
    explicit PersonGenerator(PersonOptions options) : o_(options), rng_(options.seed) {
        // Each made name has two or three syllables (2 + rng_() % 2).
        for (int i = 0; i < 3000; ++i)
            lastNames_.push_back(madeName(2 + int(rng_() % 2)));
        for (int i = 0; i < 1200; ++i)
            streets_.push_back(madeName(2 + int(rng_() % 2)));
        // Every seventh city, 58 of the 400, ends in " Heights", so some city names have two
        // words.
        for (int i = 0; i < 400; ++i)
            cities_.push_back(madeName(2 + int(rng_() % 2)) + (i % 7 == 0 ? " Heights" : ""));
    }

    // The next record's values (PersonField order) and the id of the person it stands for.
    QStringList next(int& person) {
        // A queued original yields a duplicate with probability 0.3 per call, or at once when more
        // than 64 wait, which keeps the queue small and puts each duplicate a random number of
        // records after its original.
        if (!pending_.empty() && (uniform() < 0.3 || pending_.size() > 64)) {
            const std::size_t pick = rng_() % pending_.size();
            // The tuple is copied, so the queued original stays unchanged for its later
            // duplicates.
            auto [original, id, left] = pending_[pick];
            person = id;
            QStringList values = corrupt(original);
            // A finished entry is replaced by the last one; order in the queue does not matter
            // since picks are random.
            if (--left == 0) {
                pending_[pick] = pending_.back();
                pending_.pop_back();
            } else {
                std::get<2>(pending_[pick]) = left;
            }
            return values;
        }
        // Originals take ids 0, 1, 2 in order; duplicates reuse their original's id.
        person = people_++;
        std::vector<std::string> original = makePerson();
        // The chance that an original gets duplicates: a share d of duplicates needs d/(1-d) of
        // them per original, and each chosen original gets (1+max)/2 on average. With the defaults
        // 0.3 and 4 this is 0.4286/2.5 ≈ 0.171, giving 0.171 × 2.5 ≈ 0.43 duplicates per original
        // and 0.43/1.43 ≈ 0.3. Where it exceeds 1, as with d 0.8 and max 4 (1.6), every original
        // gets duplicates and the share comes out lower, here 2.5/3.5 ≈ 0.71.
        const double perOriginal = o_.duplicateShare / (1 - o_.duplicateShare) /
                                   ((1 + o_.maxDuplicates) / 2.0);
        // The count is 1 to maxDuplicates with equal chances.
        const int dups = o_.duplicateShare > 0 && uniform() < perOriginal
                             ? 1 + int(rng_() % unsigned(o_.maxDuplicates))
                             : 0;
        if (dups > 0)
            pending_.emplace_back(original, person, dups);
        return toList(original);
    }

private:
    using Record = std::vector<std::string>;

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    // A Zipf-like pick: index 0 most often.
    std::size_t skewed(std::size_t n) {
        // The cube of a uniform draw bunches near 0: with n = 1000 an index below 125 needs only u
        // < 0.5, so half of all picks fall in the first eighth. n must be at least 1.
        const double u = uniform();
        return std::min(n - 1, std::size_t(double(n) * u * u * u));
    }

    // A syllable is onset plus nucleus; the last syllable always takes a coda, possibly empty, the
    // others one time in three. b, m and r are listed twice among the onsets, so they start
    // syllables more often.
    std::string madeName(int syllables) {
        static const char* onsets[] = {"b", "br", "c", "ch", "d", "f", "g", "gr", "h", "j", "k",
                                       "l", "m", "n", "p", "r", "s", "sh", "st", "t", "th",
                                       "v", "w", "z", "kl", "tr", "sm", "b", "m", "r"};
        static const char* nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y", "ie"};
        static const char* codas[] = {"", "n", "r", "s", "l", "ck", "tt", "ng", "m", "rd", "x"};
        std::string s;
        for (int i = 0; i < syllables; ++i) {
            s += onsets[rng_() % std::size(onsets)];
            s += nuclei[rng_() % std::size(nuclei)];
            if (i == syllables - 1 || rng_() % 3 == 0)
                s += codas[rng_() % std::size(codas)];
        }
        // Onsets are never empty, so s[0] exists; only the first letter is upper case.
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }

    Record makePerson() {
        static const char* firsts[] = {
            "John", "Michael", "David", "James", "Robert", "William", "Richard", "Thomas",
            "Mary", "Patricia", "Jennifer", "Linda", "Elizabeth", "Barbara", "Susan", "Jessica",
            "Sarah", "Karen", "Nancy", "Margaret", "Daniel", "Matthew", "Anthony", "Mark",
            "Donald", "Steven", "Paul", "Andrew", "Joshua", "Kenneth", "Kevin", "Brian", "George",
            "Edward", "Ronald", "Timothy", "Jason", "Jeffrey", "Ryan", "Jacob", "Gary", "Nicholas",
            "Eric", "Jonathan", "Stephen", "Larry", "Justin", "Scott", "Brandon", "Benjamin",
            "Samuel", "Gregory", "Frank", "Alexander", "Raymond", "Patrick", "Jack", "Dennis",
            "Jerry", "Tyler", "Aaron", "Jose", "Adam", "Henry", "Nathan", "Douglas", "Zachary",
            "Peter", "Kyle", "Walter", "Ethan", "Jeremy", "Harold", "Keith", "Christian", "Roger",
            "Noah", "Gerald", "Carl", "Terry", "Sean", "Austin", "Arthur", "Lawrence", "Jesse",
            "Dylan", "Bryan", "Joe", "Jordan", "Billy", "Bruce", "Albert", "Willie", "Gabriel",
            "Logan", "Alan", "Juan", "Wayne", "Roy", "Ralph", "Randy", "Eugene", "Vincent",
            "Russell", "Elijah", "Louis", "Bobby", "Philip", "Johnny", "Lisa", "Betty", "Helen",
            "Sandra", "Donna", "Carol", "Ruth", "Sharon", "Michelle", "Laura", "Kimberly",
            "Deborah", "Dorothy", "Amy", "Angela", "Ashley", "Brenda", "Emma", "Olivia",
            "Cynthia", "Marie", "Janet", "Catherine", "Frances", "Christine", "Samantha",
            "Debra", "Rachel", "Carolyn", "Virginia", "Maria", "Heather", "Diane", "Julie",
            "Joyce", "Victoria", "Kelly", "Christina", "Lauren", "Joan", "Evelyn", "Judith",
            "Megan", "Cheryl", "Andrea", "Hannah", "Martha", "Jacqueline", "Gloria", "Teresa",
            "Ann", "Sara", "Madison", "Kathryn", "Janice", "Jean", "Abigail", "Alice", "Julia",
            "Judy", "Sophia", "Grace", "Denise", "Amber", "Doris", "Marilyn", "Danielle",
            "Beverly", "Isabella", "Theresa", "Diana", "Natalie", "Brittany", "Charlotte",
            "Marie", "Kayla", "Alexis", "Lori"};
        static const char* commonLast[] = {"Smith", "Johnson", "Williams", "Brown", "Jones",
                                           "Miller", "Davis", "Wilson", "Anderson", "Taylor",
                                           "Thomas", "Moore", "Martin", "Jackson", "Thompson",
                                           "White", "Harris", "Clark", "Lewis", "Robinson"};
        static const char* states[] = {"NSW", "VIC", "QLD", "WA", "SA", "TAS", "ACT", "NT"};
        // Fields not set below, all the contact fields when allFields is off, stay empty strings.
        Record r(PersonFieldCount);
        if (o_.sameName) {
            r[First] = "John";
            r[Last] = "Smith";
        } else {
            // The skewed pick makes the early entries of firsts, "John" first, the most common.
            r[First] = firsts[skewed(std::size(firsts))];
            // 35% of last names come from the 20 common ones, again skewed, the rest from the 3000
            // made ones.
            r[Last] = uniform() < 0.35 ? std::string(commonLast[skewed(std::size(commonLast))])
                                       : lastNames_[skewed(lastNames_.size())];
        }
        static const char* types[] = {"Street", "Road", "Avenue", "Lane", "Drive", "Court",
                                      "Place", "Crescent", "Parade", "Close"};
        // The number is 1 to 300, the product of two uniform draws making small numbers more
        // frequent.
        r[Street] = std::to_string(1 + int(300 * uniform() * uniform())) + " " + streets_[rng_() % streets_.size()] +
                    " " + types[rng_() % std::size(types)];
        // The one city index also sets postcode and state, so they agree with the city: city 10
        // gets postcode 2170 to 2172 and states[10 % 8], "QLD". With at most 400 cities, city * 17
        // stays below 8000, so the % 8000 never wraps.
        const std::size_t city = skewed(cities_.size());
        r[City] = cities_[city];
        r[Postcode] = std::to_string(2000 + city * 17 % 8000 + rng_() % 3);
        r[State] = states[city % std::size(states)];
        if (o_.allFields) {
            // The e-mail is the lower-cased "first.last", a number 0 to 99 and one of four
            // domains.
            std::string local = r[First] + "." + r[Last];
            for (char& c : local)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            static const char* domains[] = {"gmail.com", "example.org", "mail.example.net",
                                            "web.example.de"};
            r[Email] = local + std::to_string(rng_() % 100) + "@" + domains[rng_() % 4];
            // A mobile is present 80% of the time, a home number 50%; both are ten digits put
            // through formatPhone.
            r[Mobile] = uniform() < 0.8 ? formatPhone(digits(3) + digits(3) + digits(4))
                                        : std::string();
            r[Home] = uniform() < 0.5 ? formatPhone(digits(3) + digits(3) + digits(4)) : std::string();
            static const char* forms[] = {"Inc", "Ltd", "LLC", "GmbH", "Corp", ""};
            // A company name is present 40% of the time; the empty legal form leaves a trailing
            // space that the loop below removes.
            r[Company] = uniform() < 0.4 ? madeName(3) + " " + forms[rng_() % 6] : std::string();
            while (!r[Company].empty() && r[Company].back() == ' ')
                r[Company].pop_back();
        }
        return r;
    }

    // The first digit is 2 to 9, never 0 or 1.
    std::string digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char('0' + (i == 0 ? 2 + rng_() % 8 : rng_() % 10));
        return s;
    }

    // Expects ten digits, split 3-3-4, and writes them in one of six formats at random; digitsOnly
    // of any of these gives the ten digits back.
    std::string formatPhone(const std::string& d) {
        const std::string a = d.substr(0, 3), b = d.substr(3, 3), c = d.substr(6);
        switch (rng_() % 6) {
        case 0: return "+1 (" + a + ") " + b + "-" + c;
        case 1: return a + "-" + b + "-" + c;
        case 2: return "(" + a + ") " + b + " " + c;
        case 3: return d;
        case 4: return "+1" + d;
        default: return a + "." + b + "." + c;
        }
    }

    static std::string digitsOnly(const std::string& s) {
        std::string d;
        for (char c : s)
            if (c >= '0' && c <= '9')
                d += c;
        // The "+1" formats carry 11 digits; keeping the last 10 drops the leading 1, so "+1 (234)
        // 567-8901" gives "2345678901".
        return d.size() > 10 ? d.substr(d.size() - 10) : d;
    }

    // Never touches index 0 (at runs from 1), so a name keeps its first letter; strings under two
    // characters are left alone. The letter is a random lower-case one, drawn whatever the kind,
    // so every typo takes the same three draws.
    void typo(std::string& s) {
        if (s.size() < 2)
            return;
        const std::size_t at = 1 + rng_() % (s.size() - 1);
        const char letter = char('a' + rng_() % 26);
        typeWrong(s, at, unsigned(rng_() % 4), [letter] { return letter; });
    }

    // Searches from index 1, so like typo it leaves the first letter as it is.
    bool replaceOnce(std::string& s, const std::vector<std::pair<std::string, std::string>>& rules) {
        return replaceFirstRule(s, rules, rng_() % rules.size(), 1);
    }

    // Respells one sound, such as "ph" to "f" or back; a name with none of the texts gets a typo
    // instead.
    void phonetic(std::string& s) {
        static const std::vector<std::pair<std::string, std::string>> rules{
            {"ph", "f"}, {"f", "ph"}, {"ck", "k"}, {"c", "k"}, {"k", "c"}, {"y", "i"}, {"i", "y"},
            {"ie", "y"}, {"ou", "ow"}, {"ai", "ay"}, {"tt", "t"}, {"s", "z"}, {"ea", "ee"},
            {"th", "t"}, {"er", "ar"}};
        if (!replaceOnce(s, rules))
            typo(s);
    }

    // The confusions go both ways, letters to look-alike digits and back (l and 1, o and 0, s and
    // 5); a name with none of them gets a typo.
    void ocr(std::string& s) {
        static const std::vector<std::pair<std::string, std::string>> rules{
            {"m", "rn"}, {"rn", "m"}, {"l", "1"}, {"o", "0"}, {"s", "5"}, {"e", "c"}, {"i", "l"},
            {"cl", "d"}, {"h", "b"}, {"u", "v"}, {"1", "l"}, {"0", "o"}, {"5", "s"}, {"8", "B"}};
        if (!replaceOnce(s, rules))
            typo(s);
    }

    // Gathers every nickname listed for the name and picks one, so "Robert" becomes "Bob" or "Rob"
    // evenly; names not listed come back unchanged. "Samuel" and "Samantha" both give "Sam".
    std::string nickname(const std::string& first) {
        static const std::vector<std::pair<std::string, std::string>> nick{
            {"Robert", "Bob"}, {"Robert", "Rob"}, {"William", "Bill"}, {"William", "Will"},
            {"Richard", "Dick"}, {"Richard", "Rick"}, {"Margaret", "Peggy"}, {"Margaret", "Maggie"},
            {"Elizabeth", "Liz"}, {"Elizabeth", "Beth"}, {"James", "Jim"}, {"Michael", "Mike"},
            {"Thomas", "Tom"}, {"Jennifer", "Jenny"}, {"Patricia", "Pat"}, {"Daniel", "Dan"},
            {"Matthew", "Matt"}, {"Anthony", "Tony"}, {"Steven", "Steve"}, {"Andrew", "Andy"},
            {"Joshua", "Josh"}, {"Kenneth", "Ken"}, {"Edward", "Ted"}, {"Timothy", "Tim"},
            {"Nicholas", "Nick"}, {"Samuel", "Sam"}, {"Alexander", "Alex"}, {"Catherine", "Kate"},
            {"Christine", "Chris"}, {"Victoria", "Vicky"}, {"Susan", "Sue"}, {"Deborah", "Debbie"},
            {"Barbara", "Barb"}, {"Jacqueline", "Jackie"}, {"Kathryn", "Kathy"}, {"Dorothy", "Dot"},
            {"David", "Dave"}, {"John", "Jack"}, {"Benjamin", "Ben"}, {"Gregory", "Greg"},
            {"Lawrence", "Larry"}, {"Donald", "Don"}, {"Ronald", "Ron"}, {"Gerald", "Jerry"},
            {"Abigail", "Abby"}, {"Samantha", "Sam"}, {"Judith", "Judy"}, {"Frances", "Fran"}};
        std::vector<std::string> options;
        for (const auto& [full, nick2] : nick)
            if (full == first)
                options.push_back(nick2);
        if (options.empty())
            return first;
        return options[rng_() % options.size()];
    }

    // Applies 1 to errorsPerDuplicate changes, each chosen from a cumulative table on rng_() %
    // 100: 30 typo, 12 phonetic, 8 OCR, 6 name swap, 10 nickname, 12 blank field, 10 street
    // abbreviation, 6 postcode typo, 6 name case. The changes are independent, so one field can
    // take several, and a nickname after a swap works on whatever First now holds.
    QStringList corrupt(Record r) {
        const int errors = 1 + int(rng_() % unsigned(o_.errorsPerDuplicate));
        // Only these four fields take typos and OCR errors; r is a copy, so the queued original
        // stays as it was.
        std::vector<int> textFields{First, Last, Street, City};
        for (int e = 0; e < errors; ++e) {
            const unsigned what = rng_() % 100;
            if (what < 30) {
                typo(r[std::size_t(textFields[rng_() % textFields.size()])]);
            } else if (what < 42) {
                // Phonetic changes go only to the first or last name.
                phonetic(r[std::size_t(rng_() % 2 ? Last : First)]);
            } else if (what < 50) {
                ocr(r[std::size_t(textFields[rng_() % textFields.size()])]);
            } else if (what < 56) {
                std::swap(r[First], r[Last]);
            } else if (what < 66) {
                r[First] = nickname(r[First]);
            } else if (what < 78) {
                // Last is not in the list, so this step never blanks the last name (a swap can
                // still move it); without allFields the last four are empty already and clearing
                // them changes nothing.
                static const int blankable[] = {First, Street, City, Postcode, State, Email,
                                                Mobile, Home, Company};
                r[std::size_t(blankable[rng_() % std::size(blankable)])].clear();
            } else if (what < 88) {
                static const std::vector<std::pair<std::string, std::string>> abbrev{
                    {" Street", " St"}, {" Road", " Rd"}, {" Avenue", " Ave"}, {" Lane", " Ln"},
                    {" Drive", " Dr"}, {" Court", " Ct"}, {" Place", " Pl"},
                    {" Crescent", " Cres"}, {" Parade", " Pde"}, {" Close", " Cl"}};
                // Each abbreviation includes the leading space, so only a whole street type after
                // the name matches, "Street" to "St"; a street already shortened or cleared gets a
                // typo instead, which leaves an empty one empty.
                if (!replaceOnce(r[Street], abbrev))
                    typo(r[Street]);
            } else if (what < 94) {
                // The typo's letter is lower case, so an inserted or substituted one puts a letter
                // into the postcode.
                typo(r[Postcode]);
            } else {
                // Lower or upper case for the name, as typed in a hurry.
                for (char& c : r[rng_() % 2 ? First : Last])
                    c = char(rng_() % 2 ? std::tolower(static_cast<unsigned char>(c))
                                        : std::toupper(static_cast<unsigned char>(c)));
            }
        }
        // Changes made to duplicates only: the mobile is always re-formatted (one time in six in
        // the same format), the home number half the time, the e-mail upper-cased a third of the
        // time and the company stripped of its last word a quarter of the time, "Klaid Ltd" to
        // "Klaid"; a one-word company has no space and stays as it is.
        if (o_.allFields) {
            if (!r[Mobile].empty())
                r[Mobile] = formatPhone(digitsOnly(r[Mobile]));
            if (!r[Home].empty() && rng_() % 2)
                r[Home] = formatPhone(digitsOnly(r[Home]));
            if (!r[Email].empty() && rng_() % 3 == 0)
                for (char& c : r[Email])
                    c = char(std::toupper(static_cast<unsigned char>(c)));
            if (!r[Company].empty() && rng_() % 4 == 0)
                r[Company] = r[Company].substr(0, r[Company].rfind(' '));
        }
        return toList(r);
    }

    static QStringList toList(const Record& r) {
        QStringList out;
        for (const std::string& s : r)
            out << QString::fromStdString(s);
        return out;
    }

    PersonOptions o_;
    std::mt19937_64 rng_;
    std::vector<std::string> lastNames_, streets_, cities_;
    // Originals still owed duplicates: the record, its person id and how many duplicates are left.
    std::vector<std::tuple<Record, int, int>> pending_;
    // Count of originals made so far, and so the next person id.
    int people_ = 0;
};

// Records in the manner of the FEBRL generator's person data sets, names and home addresses
// only (given name, surname, street number, address line 1 and 2, suburb, postcode, state):
// each field drawn on its own from a skewed table (so a postcode does not go with its
// suburb), all in lower case, some fields missing already in the originals, and each
// duplicate made from its original by up to `maxModifications` changes, at most two per
// field: typing errors, OCR confusions, phonetic respellings, words swapped or run
// together, a value missing or replaced by another one, given name and surname swapped,
// a nickname.
struct LinkageOptions {
    // The whole set depends on the seed, through the name tables as well as the records.
    std::uint64_t seed = 11;
    // With oneDuplicate the records come in pairs, so an odd count gives one fewer: 10001 makes
    // 10000.
    int records = 10000;
    bool oneDuplicate = true;  // each original one duplicate (half the records duplicates)
    int maxDuplicates = 9;     // else: 40% duplicates, 1..9 per original (Zipf-like)
    // Used as a divisor of a draw, so it must be at least 1.
    int maxModifications = 5;  // per duplicate, at least 1
    double missing = 0.07;     // share of missing values per field in the originals
};

// The values as a contact would hold them after import: first name, last name, home street
// (number, address line 1, then address line 2 on its own line), city, postcode, state.
enum LinkageField { LFirst, LLast, LStreet, LCity, LPostcode, LState, LinkageFieldCount };

// Makes all its records at construction and keeps them shuffled; record reads them by index and
// draws nothing more, so it can be called in any order and any number of times.
class LinkageGenerator {
public:
    // The tables are filled in this order from rng_ before makeRecords, so their sizes and order
    // fix every record of a seed.
    explicit LinkageGenerator(LinkageOptions options) : o_(options), rng_(options.seed) {
        static const char* givens[] = {
            "john", "michael", "david", "james", "robert", "william", "richard", "thomas",
            "mary", "patricia", "jennifer", "linda", "elizabeth", "barbara", "susan", "jessica",
            "sarah", "karen", "emily", "margaret", "daniel", "matthew", "anthony", "mark",
            "joshua", "jack", "lachlan", "benjamin", "samuel", "isabella", "chloe", "olivia",
            "ella", "mia", "charlotte", "grace", "emma", "sophie", "hannah", "zoe", "jayden",
            "ethan", "cooper", "liam", "riley", "mitchell", "bailey", "jordan", "tayla",
            "courtney", "kate", "alexandra", "caitlin", "georgia", "amelia", "lily", "lucy",
            "ruby", "madison", "jessica", "jade", "brooke", "nicholas", "alexander", "thomas",
            "nathan", "dylan", "luke", "kyle", "callum", "harrison", "declan", "connor",
            "blake", "tahlia", "ashley", "stephanie", "rebecca", "jasmine", "kayla", "abbey",
            "isabelle", "hayley", "lauren", "steven", "peter", "andrew", "christopher",
            "catherine", "kathryn", "victoria", "deborah", "dorothy", "gregory", "timothy",
            "edward", "kenneth", "donald", "ronald", "lawrence", "jacqueline", "samantha"};
        for (const char* g : givens)
            givens_.emplace_back(g);
        // 700 made given names follow the real ones; shuffleTail then keeps the first 40 real
        // names at the front, where skewed picks fall most often, and mixes the rest with the made
        // ones.
        for (int i = 0; i < 700; ++i)
            givens_.push_back(lower(madeName(2 + int(rng_() % 2))));
        shuffleTail(givens_, 40);
        for (int i = 0; i < 6000; ++i)
            surnames_.push_back(lower(madeName(2 + int(rng_() % 2))));
        for (int i = 0; i < 2500; ++i)
            streets_.push_back(lower(madeName(2 + int(rng_() % 2))));
        // Every sixth suburb takes a second word of one or two syllables, so some suburbs have
        // words that modify can swap or run together.
        for (int i = 0; i < 3000; ++i)
            suburbs_.push_back(lower(madeName(2 + int(rng_() % 2))) +
                               (i % 6 == 0 ? " " + lower(madeName(1 + int(rng_() % 2))) : ""));
        // Every fourth place name ends in one of the six placeWords.
        for (int i = 0; i < 1200; ++i)
            places_.push_back(lower(madeName(2 + int(rng_() % 2))) +
                              (i % 4 == 0 ? std::string(" ") + placeWords()[rng_() % 6] : ""));
        makeRecords();
    }

    int size() const { return int(records_.size()); }
    // Record i's values (LinkageField order) and the id of the person it stands for.
    QStringList record(int i, int& person) const {
        // i must lie in 0 to size()-1; person is the same for an original and all its duplicates.
        person = std::get<1>(records_[std::size_t(i)]);
        return std::get<0>(records_[std::size_t(i)]);
    }

private:
    // given, surname, number, address 1, address 2, suburb, postcode, state
    using Raw = std::array<std::string, 8>;
    // Indices into Raw, in its order; pick and modify take a field as one of these.
    enum { G, S, No, A1, A2, Sub, Pc, St };

    static const char* const* placeWords() {
        static const char* words[] = {"village", "park", "estate", "gardens", "homestead", "farm"};
        return words;
    }

    static std::string lower(std::string s) {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    void shuffleTail(std::vector<std::string>& v, std::size_t keep) {
        std::shuffle(v.begin() + std::ptrdiff_t(keep), v.end(), rng_);
    }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    // Squares rather than cubes the uniform draw, so the skew is milder than PersonGenerator's:
    // with n = 1000 an index below 250 needs u < 0.5.
    std::size_t skewed(std::size_t n) {
        const double u = uniform();
        return std::min(n - 1, std::size_t(double(n) * u * u));
    }

    // Like PersonGenerator's madeName but with more sounds and no capital letter.
    std::string madeName(int syllables) {
        static const char* onsets[] = {"b", "br", "c", "ch", "d", "f", "g", "gr", "h", "j", "k",
                                       "l", "m", "n", "p", "r", "s", "sh", "st", "t", "th",
                                       "v", "w", "z", "kl", "tr", "sm", "b", "m", "r", "qu",
                                       "sp", "dr", "fl", "pl", "wh"};
        static const char* nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y", "ie",
                                       "oo", "au"};
        static const char* codas[] = {"", "n", "r", "s", "l", "ck", "tt", "ng", "m", "rd", "x",
                                      "ll", "nd", "st", "rt"};
        std::string s;
        for (int i = 0; i < syllables; ++i) {
            s += onsets[rng_() % std::size(onsets)];
            s += nuclei[rng_() % std::size(nuclei)];
            if (i == syllables - 1 || rng_() % 3 == 0)
                s += codas[rng_() % std::size(codas)];
        }
        return s;
    }

    // Each field is drawn on its own, so postcode, suburb and state of one record need not match
    // each other.
    std::string pick(int field) {
        static const char* types[] = {"street", "road", "avenue", "place", "circuit", "crescent",
                                      "close", "court", "drive", "parade", "lane", "way"};
        // nsw appears three times and vic and qld twice, so those states are drawn more often.
        static const char* states[] = {"nsw", "nsw", "nsw", "vic", "vic", "qld", "qld", "wa",
                                       "sa", "tas", "act", "nt"};
        switch (field) {
        case G: return givens_[skewed(givens_.size())];
        case S: return surnames_[skewed(surnames_.size())];
        // Street numbers run 1 to 400, u to the power 2.5 making low numbers much more frequent.
        case No: return std::to_string(1 + int(400 * std::pow(uniform(), 2.5)));
        case A1: return streets_[skewed(streets_.size())] + " " + types[skewed(std::size(types))];
        case A2: return uniform() < 0.45 ? places_[skewed(places_.size())] : std::string();
        case Sub: return suburbs_[skewed(suburbs_.size())];
        // A skewed index 0 to 2499, times 3 and wrapped at 7000: index 100 gives 2300, index 2499
        // gives 7497 % 7000 = 497, so 2497.
        case Pc: return std::to_string(2000 + skewed(2500) * 3 % 7000);
        default: return states[rng_() % std::size(states)];
        }
    }

    Raw original() {
        Raw r;
        // The missing draw is skipped for A2, so each other field is cleared with probability
        // o_.missing.
        for (int f = 0; f < 8; ++f) {
            r[std::size_t(f)] = pick(f);
            if (f != A2 && uniform() < o_.missing)
                r[std::size_t(f)].clear();
        }
        return r;
    }

    // Returns the keys beside c on its keyboard row, "wr" for 'e' and "46" for '5'; a character on
    // no row, such as a space, gets "e". The result lives in one static string that the next call
    // overwrites, so a caller must use it before calling again.
    static const std::string& keys(char c) {
        // neighbours on the keyboard, for substitutions as typed
        static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
        static std::string out;
        out.clear();
        for (int r = 0; r < 4; ++r) {
            const auto at = rows[r].find(c);
            if (at == std::string::npos)
                continue;
            if (at > 0)
                out += rows[r][at - 1];
            if (at + 1 < rows[r].size())
                out += rows[r][at + 1];
        }
        if (out.empty())
            out = "e";
        return out;
    }

    // Unlike PersonGenerator's typo this can hit the first letter, and an inserted or substituted
    // letter is a keyboard neighbour of the one at `at`.
    void typo(std::string& s) {
        if (s.size() < 2)
            return;
        const std::size_t at = rng_() % s.size();
        const std::string& near = keys(s[at]);
        typeWrong(s, at, unsigned(rng_() % 4), [&] { return near[rng_() % near.size()]; });
    }

    // Searches from index 0, so the first letter can change too.
    bool replaceOnce(std::string& s, const std::vector<std::pair<std::string, std::string>>& rules) {
        return replaceFirstRule(s, rules, rng_() % rules.size(), 0);
    }

    // Picks one change from a cumulative table on rng_() % 100: 36 typo, 10 OCR, 10 phonetic, 14
    // cleared, 6 words swapped, 8 run together or split, 6 another value, 10 typo again, so 46 in
    // 100 are typos. OCR, phonetic and word-swap changes with nothing to act on fall back to a
    // typo.
    void modify(Raw& r, int field) {
        std::string& s = r[std::size_t(field)];
        const unsigned what = rng_() % 100;
        if (what < 36) {
            typo(s);
        } else if (what < 46) {
            static const std::vector<std::pair<std::string, std::string>> ocr{
                {"m", "rn"}, {"rn", "m"}, {"l", "1"}, {"o", "0"}, {"s", "5"}, {"e", "c"},
                {"i", "l"}, {"cl", "d"}, {"h", "b"}, {"u", "v"}, {"g", "q"}, {"1", "7"},
                {"0", "8"}, {"5", "6"}, {"3", "8"}};
            if (!replaceOnce(s, ocr))
                typo(s);
        } else if (what < 56) {
            static const std::vector<std::pair<std::string, std::string>> sounds{
                {"ph", "f"}, {"f", "ph"}, {"ck", "k"}, {"c", "k"}, {"k", "c"}, {"y", "i"},
                {"i", "y"}, {"ie", "y"}, {"ou", "ow"}, {"ai", "ay"}, {"tt", "t"}, {"s", "z"},
                {"ea", "ee"}, {"th", "t"}, {"er", "ar"}, {"oo", "u"}, {"qu", "kw"}, {"x", "ks"}};
            if (!replaceOnce(s, sounds))
                typo(s);
        } else if (what < 70) {
            s.clear();
        } else if (what < 76) {
            // Swaps at the first space: "smith park" becomes "park smith".
            const auto sp = s.find(' ');
            if (sp != std::string::npos)
                s = s.substr(sp + 1) + " " + s.substr(0, sp); // words swapped
            else
                typo(s);
        } else if (what < 84) {
            // With a space, the first one is removed, "green park" to "greenpark"; without one, a
            // word of over three letters is split at 1 to size-2, never at either end, so "abcd"
            // becomes "a bcd" or "ab cd".
            const auto sp = s.find(' ');
            if (sp != std::string::npos)
                s.erase(sp, 1); // run together
            else if (s.size() > 3)
                s.insert(1 + rng_() % (s.size() - 2), 1, ' ');
        } else if (what < 90) {
            s = pick(field); // another value altogether
        } else {
            typo(s);
        }
    }

    QStringList contact(const Raw& r) const {
        std::string street = r[No];
        if (!r[A1].empty())
            street += (street.empty() ? "" : " ") + r[A1];
        if (!r[A2].empty())
            street += (street.empty() ? "" : "\n") + r[A2];
        return {QString::fromStdString(r[G]), QString::fromStdString(r[S]),
                QString::fromStdString(street), QString::fromStdString(r[Sub]),
                QString::fromStdString(r[Pc]), QString::fromStdString(r[St])};
    }

    // Makes 1 to maxModifications changes to a copy of the original: 5 in 100 swap given name and
    // surname, 4 in 100 replace a listed given name by the first matching nickname, and the rest,
    // along with nickname draws for unlisted names, change one field through modify.
    Raw duplicate(Raw r) {
        static const std::vector<std::pair<std::string, std::string>> nick{
            {"robert", "bob"}, {"william", "bill"}, {"richard", "rick"}, {"margaret", "peggy"},
            {"elizabeth", "liz"}, {"james", "jim"}, {"michael", "mike"}, {"thomas", "tom"},
            {"jennifer", "jenny"}, {"patricia", "pat"}, {"daniel", "dan"}, {"matthew", "matt"},
            {"anthony", "tony"}, {"andrew", "andy"}, {"joshua", "josh"}, {"samuel", "sam"},
            {"alexander", "alex"}, {"catherine", "kate"}, {"victoria", "vicky"},
            {"benjamin", "ben"}, {"nicholas", "nick"}, {"christopher", "chris"},
            {"alexandra", "alex"}, {"kathryn", "kathy"}, {"samantha", "sam"}, {"steven", "steve"}};
        const int changes = 1 + int(rng_() % unsigned(o_.maxModifications));
        std::array<int, 8> perField{};
        for (int c = 0; c < changes; ++c) {
            const unsigned what = rng_() % 100;
            if (what < 5) {
                std::swap(r[G], r[S]);
                continue;
            }
            if (what < 9) {
                bool done = false;
                for (const auto& [full, short_] : nick)
                    if (!done && r[G] == full) {
                        r[G] = short_;
                        done = true;
                    }
                if (done)
                    continue;
            }
            // A field already changed twice or empty is redrawn, up to eight times; a field still
            // empty after that is skipped and the change is lost, so a record with many empty
            // fields can come out with fewer changes.
            int field = int(rng_() % 8);
            for (int tries = 0; tries < 8 && (perField[std::size_t(field)] >= 2 ||
                                              r[std::size_t(field)].empty());
                 ++tries)
                field = int(rng_() % 8);
            if (r[std::size_t(field)].empty())
                continue;
            // Counted before modify, which may clear the field so that later changes pass it by.
            ++perField[std::size_t(field)];
            modify(r, field);
        }
        return r;
    }

    // With oneDuplicate each original is followed by one duplicate. Otherwise 2/5 of the records
    // are duplicates, 4000 of 10000, and each original draws 1 to 9 of them with weight 1/k, so
    // one duplicate has probability 1/2.83 ≈ 0.35 and nine about 0.04; once that budget is spent,
    // the remaining records are originals without duplicates.
    void makeRecords() {
        std::vector<std::tuple<QStringList, int>> out;
        int person = 0;
        if (o_.oneDuplicate) {
            while (int(out.size()) + 2 <= o_.records) {
                const Raw r = original();
                out.emplace_back(contact(r), person);
                out.emplace_back(contact(duplicate(r)), person);
                ++person;
            }
        } else {
            const int duplicates = o_.records * 2 / 5;
            std::vector<double> weights;
            for (int k = 1; k <= o_.maxDuplicates; ++k)
                weights.push_back(1.0 / k);
            std::discrete_distribution<int> dups(weights.begin(), weights.end());
            int made = 0;
            while (int(out.size()) < o_.records) {
                const Raw r = original();
                out.emplace_back(contact(r), person);
                if (made < duplicates) {
                    // Capped by the duplicates still to make, and the inner loop also stops at the
                    // record count, so the total comes out at exactly o_.records.
                    const int n = std::min(1 + dups(rng_), duplicates - made);
                    for (int k = 0; k < n && int(out.size()) < o_.records; ++k, ++made)
                        out.emplace_back(contact(duplicate(r)), person);
                }
                ++person;
            }
        }
        // Shuffled so that duplicates do not sit next to their originals; the person id still ties
        // them together.
        std::shuffle(out.begin(), out.end(), rng_);
        records_ = std::move(out);
    }

    LinkageOptions o_;
    std::mt19937_64 rng_;
    std::vector<std::string> givens_, surnames_, streets_, suburbs_, places_;
    // Each record's six contact values and its person id, in shuffled order.
    std::vector<std::tuple<QStringList, int>> records_;
};

} // namespace twsp::bench
