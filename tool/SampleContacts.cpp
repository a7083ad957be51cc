/*
 * Generates a reproducible series of synthetic contact records with a planned share of
 * near-duplicates. Each original is built from its own random stream, seeded from the run's seed
 * and the original's index, so original(i) gives the same record whatever else has been generated.
 * next() walks positions 0 to contacts - 1: at evenly spread duplicate positions it regenerates an
 * earlier original and alters it with vary(), and at the other positions it emits the next
 * original. Between calls, only position_, originals_ and lastWasDuplicate_ change, and the order
 * of random draws inside original() and vary() fixes the output for a given seed.
 */
#include "SampleContacts.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace twsp::storetool {

using contacts::ContactRecord;

// Uniform draw in [0, n) by rejection: values at or above limit, the largest multiple of n that
// fits, are drawn again, so every remainder is equally likely; e.g. for n = 10 the maximum leaves
// remainder 5, so the top six values are rejected. n must be non-zero.
quint64 SampleRandom::below(quint64 n) {
    const quint64 limit =
        std::numeric_limits<quint64>::max() - std::numeric_limits<quint64>::max() % n;
    quint64 x;
    do
        x = engine_();
    while (x >= limit);
    return x % n;
}

namespace {

// Scrambles the bits, so that neighbouring indices and seeds give unrelated seeds; every step can
// be undone, so distinct inputs give distinct outputs.
quint64 mix(quint64 x) { // splitmix64: independent seeds for each contact
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The name lists hold non-ASCII letters, apostrophes and names of several words, which slug()
// reduces when it builds e-mail addresses.
const QStringList kFirstNames{
    "James",   "Mary",      "John",     "Patricia", "Robert",  "Jennifer",  "Michael",  "Linda",
    "William", "Elizabeth", "David",    "Barbara",  "Richard", "Susan",     "Joseph",   "Jessica",
    "Thomas",  "Sarah",     "Charles",  "Karen",    "Daniel",  "Nancy",     "Matthew",  "Lisa",
    "Anthony", "Margaret",  "Mark",     "Sandra",   "Paul",    "Ashley",    "Steven",   "Emily",
    "Andrew",  "Donna",     "Joshua",   "Michelle", "Kevin",   "Carol",     "Brian",    "Amanda",
    "George",  "Melissa",   "Edward",   "Deborah",  "Ronald",  "Stephanie", "Timothy",  "Rebecca",
    "Jason",   "Laura",     "Jeffrey",  "Sharon",   "Ryan",    "Cynthia",   "Jacob",    "Kathleen",
    "Gary",    "Amy",       "Nicholas", "Shirley",  "Eric",    "Angela",    "Jonathan", "Helen",
    "Stephen", "Anna",      "Larry",    "Brenda",   "Justin",  "Pamela",    "Scott",    "Nicole",
    "Lukas",   "Sophie",    "Jonas",    "Marie",    "Felix",   "Hannah",    "Pierre",   "Camille",
    "Louis",   "Chloé",     "Mateo",    "Lucía",    "Hugo",    "Elena",     "Søren",    "Ingrid",
    "Jörg",    "Zoë",       "Renée",    "José",     "Mikael",  "Astrid",    "Aarav",    "Priya",
    "Wei",     "Mei",       "Hiroshi",  "Yuki"};
const QStringList kLastNames{
    "Smith",        "Johnson",   "Williams",  "Brown",      "Jones",         "Garcia",   "Miller",
    "Davis",        "Rodriguez", "Martinez",  "Hernandez",  "Lopez",         "Gonzalez", "Wilson",
    "Anderson",     "Thomas",    "Taylor",    "Moore",      "Jackson",       "Martin",   "Lee",
    "Perez",        "Thompson",  "White",     "Harris",     "Sanchez",       "Clark",    "Ramirez",
    "Lewis",        "Robinson",  "Walker",    "Young",      "Allen",         "King",     "Wright",
    "Scott",        "Torres",    "Nguyen",    "Hill",       "Flores",        "Green",    "Adams",
    "Nelson",       "Baker",     "Hall",      "Rivera",     "Campbell",      "Mitchell", "Carter",
    "Roberts",      "Müller",    "Schmidt",   "Schneider",  "Fischer",       "Weber",    "Meyer",
    "Wagner",       "Becker",    "Dubois",    "Lefèvre",    "Moreau",        "Laurent",  "Rossi",
    "Russo",        "Ferrari",   "Esposito",  "Jensen",     "Nielsen",       "Hansen",   "Larsson",
    "Johansson",    "O'Brien",   "O'Connor",  "Murphy",     "Kelly",         "Kowalski", "Nowak",
    "Novák",        "Horváth",   "Yilmaz",    "Kaya",       "Tanaka",        "Suzuki",   "Wang",
    "Li",           "Zhang",     "Chen",      "Patel",      "Sharma",        "Singh",    "da Silva",
    "van der Berg", "de Vries",  "MacDonald", "Fitzgerald", "Ó Súilleabháin"};
const QStringList kCompanies{"Northwind Traders",
                             "Contoso Ltd",
                             "Fabrikam Inc",
                             "Adventure Works",
                             "Tailspin Toys",
                             "Wide World Importers",
                             "Litware Inc",
                             "Proseware Inc",
                             "Woodgrove Bank",
                             "Coho Winery",
                             "Blue Yonder Airlines",
                             "Alpine Ski House",
                             "Fourth Coffee",
                             "Graphic Design Institute",
                             "Humongous Insurance",
                             "Lucerne Publishing",
                             "Margie's Travel",
                             "Trey Research",
                             "Wingtip Toys",
                             "Southridge Video",
                             "City Power & Light",
                             "Consolidated Messenger",
                             "Relecloud",
                             "VanArsdel Ltd",
                             "Bellows College",
                             "Datum Corporation",
                             "Nod Publishers",
                             "School of Fine Art",
                             "First Up Consultants",
                             "Lamna Healthcare",
                             "Munson's Pickles and Preserves",
                             "Hanseatic Shipping GmbH",
                             "Bäckerei Sonnenschein",
                             "Société Générale des Eaux",
                             "Nordlys Energi AS"};
const QStringList kJobTitles{"Sales Manager",
                             "Account Executive",
                             "Software Engineer",
                             "Product Manager",
                             "Accountant",
                             "Office Manager",
                             "Chief Executive Officer",
                             "Marketing Director",
                             "Consultant",
                             "Project Lead",
                             "Purchasing Agent",
                             "Support Specialist",
                             "Head of Finance",
                             "Designer",
                             "Buyer",
                             "Engineer",
                             "Operations Manager",
                             "Legal Counsel",
                             "HR Business Partner",
                             "Research Scientist"};
const QStringList kStreets{"Main",   "Oak",     "Pine",   "Maple",    "Cedar",      "Elm",
                           "Lake",   "Hill",    "Church", "Park",     "Washington", "Mill",
                           "River",  "Station", "Bridge", "King",     "Queen",      "High",
                           "Market", "Meadow",  "Sunset", "Highland", "Forest",     "Spring"};
const QStringList kStreetKinds{"Street", "Avenue", "Road", "Lane", "Drive", "Boulevard", "Way"};

// One city with everything that address() and phone() take from it; state may be empty, and the
// postal and phone prefixes are completed with random digits.
struct Place {
    const char* city;
    const char* state;
    const char* postalPrefix;
    const char* country;
    const char* phonePrefix;
};
const QList<Place> kPlaces{
    {"Seattle", "WA", "981", "United States", "+1 (206) "},
    {"Portland", "OR", "972", "United States", "+1 (503) "},
    {"Denver", "CO", "802", "United States", "+1 (303) "},
    {"Austin", "TX", "787", "United States", "+1 (512) "},
    {"Boston", "MA", "021", "United States", "+1 (617) "},
    {"Chicago", "IL", "606", "United States", "+1 (312) "},
    {"Toronto", "ON", "M5V", "Canada", "+1 (416) "},
    {"London", "", "EC1", "United Kingdom", "+44 20 "},
    {"Manchester", "", "M1", "United Kingdom", "+44 161 "},
    {"Berlin", "", "101", "Germany", "+49 30 "},
    {"München", "BY", "803", "Germany", "+49 89 "},
    {"Paris", "", "750", "France", "+33 1 "},
    {"Lyon", "", "690", "France", "+33 4 "},
    {"København", "", "10", "Denmark", "+45 "},
    {"Sydney", "NSW", "20", "Australia", "+61 2 "},
};
const QStringList kPersonalDomains{"example.com", "example.org", "example.net", "mail.example.com",
                                   "post.example.org"};
const QStringList kCategories{"Business", "Personal", "Customers",     "Suppliers",
                              "Family",   "Friends",  "Holiday Cards", "VIP"};
const QStringList kNotes{"Met at the trade fair.",
                         "Prefers e-mail over phone calls.",
                         "Call back after the quarterly review.\nAsk about the new catalogue.",
                         "Introduced by a colleague.",
                         "Birthday card every year.",
                         "Speaks German and French."};
const QStringList kTitles{"Dr.", "Mr.", "Ms.", "Mrs.", "Prof."};

// NFD splits an accented letter into its base letter and a combining mark, and the filter keeps
// only ASCII letters and digits, in lower case: "Müller" gives "muller", "O'Brien" "obrien",
// "Northwind Traders" "northwindtraders"; a letter with no decomposition is dropped, so "Søren"
// gives "sren".
QString slug(const QString& text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c.toLower();
    return out;
}

QString digits(SampleRandom& random, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar('0' + int(random.below(10)));
    return out;
}

// Seven random digits, split 3-4 after the place's prefix: "+1 (206) " with 5551234 gives "+1
// (206) 555-1234".
QString phone(SampleRandom& random, const Place& place) {
    const QString d = digits(random, 7);
    return QLatin1String(place.phonePrefix) + d.left(3) + '-' + d.mid(3);
}

// Fills the five fields of one address block named by its prefix, e.g. "HomeAddress" gives
// HomeAddressStreet, HomeAddressCity and so on; street numbers run from 1 to 9899, and a postal
// code is the place's prefix plus two digits, "981" and "04" giving "98104".
void address(ContactRecord& r, const QString& block, SampleRandom& random, const Place& place) {
    r.set(block + "Street", QString("%1 %2 %3")
                                .arg(1 + random.below(9899))
                                .arg(random.pick(kStreets), random.pick(kStreetKinds)));
    r.set(block + "City", QString::fromUtf8(place.city));
    r.set(block + "State", QString::fromUtf8(place.state));
    r.set(block + "PostalCode", QLatin1String(place.postalPrefix) + digits(random, 2));
    r.set(block + "Country", QString::fromUtf8(place.country));
}

} // namespace

SampleContacts::SampleContacts(const SampleOptions& options) : options_(options) {}

bool SampleContacts::isDuplicatePosition(qint64 position) const {
    // Evenly spread, so that every prefix holds its share and the total is exact.
    const double share = options_.duplicateShare;
    // With share 0.25, positions 3, 7, 11 and so on qualify: at position 3, floor(4 × 0.25) = 1 is
    // above floor(3 × 0.25) = 0. Over positions 0 to n - 1 the steps add up to floor(n × share),
    // the figure that plannedDuplicates() returns.
    return std::floor(double(position + 1) * share) > std::floor(double(position) * share);
}

qint64 SampleContacts::plannedDuplicates() const {
    return qint64(std::floor(double(options_.contacts) * options_.duplicateShare));
}

ContactRecord SampleContacts::original(qint64 index) const {
    // The stream depends only on the seed and the index, so a duplicate can regenerate its
    // original from the index alone; the draws below come in a fixed order, and adding or
    // reordering one changes the records generated for every seed.
    SampleRandom random(mix(options_.seed ^ mix(quint64(index))));
    ContactRecord r;
    const QString first = random.pick(kFirstNames);
    const QString last = random.pick(kLastNames);
    r.set("FirstName", first);
    r.set("LastName", last);
    if (random.chance(0.15))
        r.set("MiddleName", QString(QChar('A' + int(random.below(26)))) + '.');
    if (random.chance(0.08))
        r.set("Title", random.pick(kTitles));
    if (random.chance(0.03))
        r.set("Suffix", random.chance(0.5) ? "Jr." : "III");
    const Place& work = random.pick(kPlaces);
    const bool employed = random.chance(0.85);
    QString domain = random.pick(kPersonalDomains);
    // An employed contact gets a company, a job title, a work phone and a mail domain made from
    // the company's slug; otherwise the personal domain drawn above is kept.
    if (employed) {
        const QString company = random.pick(kCompanies);
        r.set("CompanyName", company);
        r.set("JobTitle", random.pick(kJobTitles));
        domain = slug(company) + ".example.com";
        r.set("BusinessTelephoneNumber", phone(random, work));
        if (random.chance(0.3))
            r.set("BusinessFaxNumber", phone(random, work));
        if (random.chance(0.7))
            address(r, "BusinessAddress", random, work);
        if (random.chance(0.25))
            r.set("WebPage", "https://www." + domain + "/");
    }
    const QString f = slug(first), l = slug(last);
    // Five forms of the local part; e.g. "José" and "da Silva" give f "jose" and l "dasilva", and
    // form 0 for index 41 yields "jose.dasilva42".
    const QString patterns[] = {f + '.' + l, f.left(1) + '.' + l, f + l.left(1), f + '_' + l,
                                l + '.' + f};
    // The contact's number keeps every original's address its own, so that the only
    // duplicates under the usual key fields are the planned ones, however many contacts
    // are generated.
    const QString local = patterns[random.below(5)] + QString::number(index + 1);
    r.set("Email1Address", local + '@' + domain);
    // The second address carries the index modulo 1000, so contacts 1000 apart with the same names
    // and the same personal domain share it.
    if (random.chance(0.3))
        r.set("Email2Address", slug(first) + '.' + slug(last) + QString::number(index % 1000) +
                                   '@' + random.pick(kPersonalDomains));
    if (random.chance(0.8))
        r.set("MobileTelephoneNumber", phone(random, random.pick(kPlaces)));
    if (random.chance(0.4)) {
        const Place& home = random.pick(kPlaces);
        r.set("HomeTelephoneNumber", phone(random, home));
        address(r, "HomeAddress", random, home);
    }
    if (random.chance(0.2))
        r.set("Categories", random.pick(kCategories));
    if (random.chance(0.1))
        r.set("Body", random.pick(kNotes));
    // Set after all random draws, as "Last, First".
    r.set("FileAs", last + ", " + first);
    contacts::completeDerivedFields(r);
    return r;
}

namespace {

// Changes one of `fields`, picked at random: `change` takes its value and gives the new one.
template <size_t N, class Change>
void changeOneOf(ContactRecord& r, SampleRandom& random, const char* const (&fields)[N],
                 Change&& change) {
    // Each field is equally likely, and its current value, possibly empty, is passed to change.
    const QString field = fields[random.below(N)];
    r.set(field, change(r.value(field)));
}

} // namespace

// Applies one to three random alterations, each of four kinds with equal odds; the same field can
// be hit more than once, and an alteration of an empty field leaves it empty.
void SampleContacts::vary(ContactRecord& r, SampleRandom& random) const {
    static const char* const caseFields[] = {"FirstName", "LastName", "Email1Address",
                                             "CompanyName"};
    static const char* const blankFields[] = {"FirstName", "LastName", "CompanyName", "JobTitle"};
    static const char* const phoneFields[] = {"BusinessTelephoneNumber", "MobileTelephoneNumber",
                                              "HomeTelephoneNumber"};
    static const char* const emptiedFields[] = {"JobTitle",      "MobileTelephoneNumber", "WebPage",
                                                "Email2Address", "HomeTelephoneNumber",   "Body",
                                                "Categories"};
    const int changes = 1 + int(random.below(3));
    for (int c = 0; c < changes; ++c) {
        switch (random.below(4)) {
        case 0: // letter case
            changeOneOf(r, random, caseFields, [&](const QString& v) {
                return random.chance(0.5) ? v.toUpper() : v.toLower();
            });
            break;
        case 1: // blanks
            changeOneOf(r, random, blankFields, [&](const QString& v) {
                return v.isEmpty() ? v : random.chance(0.5) ? v + ' ' : ' ' + v;
            });
            break;
        case 2: // punctuation in phone numbers
            // Either keeps only digits and '+', so "+1 (206) 555-1234" becomes "+12065551234", or
            // turns brackets and hyphens into blanks and each run of blanks into one dot, giving
            // "+1.206.555.1234".
            changeOneOf(r, random, phoneFields, [&](QString v) {
                // Static, so the expressions are built once rather than on every call.
                static const QRegularExpression notDigit("[^0-9+]"), punctuation("[()\\-]"),
                    blanks(" +");
                if (random.chance(0.5))
                    return v.remove(notDigit);
                return v.replace(punctuation, " ").replace(blanks, ".");
            });
            break;
        default: // a field left empty
            changeOneOf(r, random, emptiedFields, [](const QString&) { return QString(); });
            break;
        }
    }
    // What an address book derives from the changed parts.
    r.set("FullName", QString());
    r.set("Subject", QString());
    contacts::completeDerivedFields(r);
}

// Returns false once contacts records have been produced, leaving the caller's record as it was.
bool SampleContacts::next(ContactRecord& record) {
    if (position_ >= options_.contacts)
        return false;
    // With no original yet there is nothing to copy, so a duplicate position at the very start
    // yields an original instead.
    lastWasDuplicate_ = originals_ > 0 && isDuplicatePosition(position_);
    if (lastWasDuplicate_) {
        // A duplicate's stream is derived from the complemented seed rather than the way the
        // originals' streams are derived, and this one stream both chooses the original and drives
        // vary(), so each duplicate depends only on the seed and the position. The chosen index is
        // below originals_, so it names an original already emitted.
        SampleRandom random(mix(~options_.seed ^ mix(quint64(position_))));
        record = original(qint64(random.below(quint64(originals_))));
        vary(record, random);
    } else {
        // Originals take consecutive indices 0, 1, 2 and so on in order of emission, the range the
        // duplicate branch draws from.
        record = original(originals_++);
    }
    ++position_;
    return true;
}

} // namespace twsp::storetool
