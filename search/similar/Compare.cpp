/*
 * Turns field values into comparable forms and grades how alike two of them are, for the similar
 * search. prepare reduces a raw value by field kind to a canon (the main form), a code (phonetic
 * code, digits, house number or reordered date) and an extra (the exact lower-cased or raw text,
 * or further street numbers). compare then chooses, by kind, between equality, nickname groups,
 * Jaro-Winkler, edit distance and code matches to give an Outcome level and whether the values are
 * exactly equal. fold, phoneticCode, jaroWinkler and editDistance are the shared pieces; the
 * nickname table is built once per process on first use, the transliterator once per thread.
 * compareHouseNumber and compareStreetName grade a street's number and name separately.
 */
#include "search/similar/Compare.h"

#include <QLocale>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace twsp::similar::detail {

extern const char* const nicknameLines[];
extern const std::size_t nicknameLineCount;

namespace {

// Selects fold's fast path, which needs no transliteration; an empty view counts as ASCII.
bool asciiOnly(QStringView s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Letters and digits lower-cased; ' and . removed; anything else one space.
std::string asciiFold(std::string_view in) {
    // For example " O'Brien--Smith. " gives "obrien smith": the apostrophe and dot vanish without
    // splitting, the dashes become one space, and leading or trailing separators add nothing
    // because a space is only written before a letter or digit when output exists. Bytes of 0x80
    // and above are dropped without setting a space.
    std::string out;
    out.reserve(in.size());
    bool space = false;
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            continue;
        if (std::isalnum(c)) {
            if (space && !out.empty())
                out += ' ';
            space = false;
            out += char(std::tolower(c));
        } else if (c != '\'' && c != '.') {
            space = true;
        }
    }
    return out;
}

// One transliterator per thread, so no instance is used by two threads at once. If ICU cannot
// create it, this gives null and fold skips transliteration, leaving asciiFold to drop the
// non-ASCII bytes.
icu::Transliterator* toLatin() {
    thread_local std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return t.get();
}

} // namespace

// Only the first MaxComparedLength characters count. Non-ASCII text is transliterated to Latin and
// then to ASCII, converted to UTF-8, and folded like ASCII text, so anything the transliteration
// left non-ASCII is dropped.
std::string fold(QStringView text) {
    text = text.left(MaxComparedLength);
    if (asciiOnly(text)) {
        const QByteArray bytes = text.toLatin1();
        return asciiFold(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (auto* t = toLatin())
        t->transliterate(u);
    std::string utf8;
    u.toUTF8String(utf8);
    std::string out = asciiFold(utf8);
    if (out.empty()) {
        // Nothing Latin is left (emoji, symbols): the value equals only itself.
        const QByteArray raw = text.trimmed().toUtf8();
        out.assign(raw.constData(), std::size_t(raw.size()));
    }
    return out;
}

// ---- Phonetic code ---------------------------------------------------------------------

namespace {
bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
} // namespace

// Works only on the letters a to z, so the input is expected to be folded already. put never
// writes the same code letter twice in a row, and no more letters are read once the code has six
// characters. '0' stands for "th". For example "knight": "kn" skips the k, n gives N, i gives
// nothing, "gh" before t in the middle gives nothing and consumes the h, t gives T, so the code is
// "NT".
std::string phoneticCode(std::string_view in) {
    std::string w;
    for (char c : in)
        if (c >= 'a' && c <= 'z')
            w += c;
    std::string out;
    const int n = int(w.size());
    auto at = [&](int i) { return i >= 0 && i < n ? w[std::size_t(i)] : '\0'; };
    auto starts = [&](int i, std::string_view s) {
        return i >= 0 && std::size_t(i) + s.size() <= w.size() &&
               std::string_view(w).substr(std::size_t(i), s.size()) == s;
    };
    auto put = [&](char c) {
        if (out.empty() || out.back() != c)
            out += c;
    };
    int i = 0;
    if (starts(0, "kn") || starts(0, "gn") || starts(0, "pn") || starts(0, "wr") ||
        starts(0, "ps"))
        i = 1;
    if (starts(0, "x")) {
        put('S');
        i = 1;
    }
    if (starts(0, "wh")) {
        put('A');
        i = 2;
    }
    for (; i < n && out.size() < 6; ++i) {
        const char c = w[std::size_t(i)];
        // A repeated letter adds nothing, so "tt" gives one T; c is left out because its own case
        // decides whether to consume a following c.
        if (i > 0 && c == at(i - 1) && c != 'c')
            continue; // double letters
        switch (c) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
            if (i == 0)
                put('A');
            else if (c == 'y' && i + 1 < n && vowel(at(i + 1)))
                put('Y');
            break;
        case 'b':
            if (!(i == n - 1 && at(i - 1) == 'm'))
                put('P');
            break;
        case 'c':
            if (starts(i, "cia") || starts(i, "ch")) {
                if (starts(i, "chr") || starts(i, "chl") || (i > 0 && at(i - 1) == 's'))
                    put('K');
                else
                    put('X');
                // Consumes the h of "ch" so it is not read again as its own letter.
                if (at(i + 1) == 'h')
                    ++i;
            } else if (at(i + 1) == 'i' || at(i + 1) == 'e' || at(i + 1) == 'y') {
                put('S');
            } else {
                put('K');
                if (at(i + 1) == 'k' || at(i + 1) == 'q' || at(i + 1) == 'c')
                    ++i;
            }
            break;
        case 'd':
            if (at(i + 1) == 'g' && (at(i + 2) == 'e' || at(i + 2) == 'i' || at(i + 2) == 'y')) {
                put('J');
                i += 2;
            } else {
                put('T');
                if (at(i + 1) == 't')
                    ++i;
            }
            break;
        case 'g':
            if (at(i + 1) == 'h') {
                // For example "laugh": l gives L, the vowels after the first letter give nothing,
                // and "gh" at the end after u gives F, so the code is "LF".
                if (i == 0 || vowel(at(i + 2)) || i + 2 >= n) {
                    if (i == 0)
                        put('K');
                    else if (i + 2 >= n && (at(i - 1) == 'u' || at(i - 1) == 'o'))
                        put('F'); // laugh, tough
                }
                ++i;
            } else if (at(i + 1) == 'n') {
                // silent in "gn" at the end or before a consonant
                if (!(i + 2 >= n || !vowel(at(i + 2))))
                    put('K');
            } else if (at(i + 1) == 'e' || at(i + 1) == 'i' || at(i + 1) == 'y') {
                put(i == 0 ? 'K' : 'J');
            } else {
                put('K');
            }
            break;
        case 'h':
            // h is sounded only before a vowel, and then only at the start or after another vowel.
            if (vowel(at(i + 1)) && (i == 0 || vowel(at(i - 1))))
                put('H');
            break;
        case 'j': put('J'); break;
        case 'k': put('K'); break;
        case 'l': put('L'); break;
        case 'm': put('M'); break;
        case 'n': put('N'); break;
        case 'p':
            if (at(i + 1) == 'h') {
                put('F');
                ++i;
            } else {
                put('P');
            }
            break;
        case 'q': put('K'); break;
        case 'r': put('R'); break;
        case 's':
            if (starts(i, "sch")) {
                put('X');
                i += 2;
            } else if (at(i + 1) == 'h' || starts(i, "sio") || starts(i, "sia")) {
                put('X');
                if (at(i + 1) == 'h')
                    ++i;
            } else {
                put('S');
            }
            break;
        case 't':
            if (starts(i, "tia") || starts(i, "tio") || starts(i, "tch")) {
                put('X');
                if (at(i + 1) == 'c')
                    i += 2;
            } else if (at(i + 1) == 'h') {
                put('0');
                ++i;
            } else {
                put('T');
            }
            break;
        case 'v': put('F'); break;
        case 'w':
            if (i == 0)
                put('A');
            break;
        case 'x':
            put('K');
            put('S');
            break;
        case 'z': put('S'); break;
        default: break;
        }
    }
    return out;
}

// ---- String similarity -----------------------------------------------------------------

double jaroWinkler(std::string_view a, std::string_view b) {
    // Both sides are cut to 64 characters so the match flags fit the fixed arrays below.
    a = a.substr(0, 64);
    b = b.substr(0, 64);
    const int la = int(a.size()), lb = int(b.size());
    // Two empty values are equal (1.0); one empty and one not share nothing (0.0).
    if (la == 0 || lb == 0)
        return la == lb ? 1.0 : 0.0;
    if (a == b)
        return 1.0;
    // The match window: for lengths 6 and 8 it is 8 / 2 - 1 = 3 positions either way.
    const int range = std::max(0, std::max(la, lb) / 2 - 1);
    std::array<bool, 64> ma{}, mb{};
    int m = 0;
    // Each character of a takes the first not yet matched equal character of b within the window.
    for (int i = 0; i < la; ++i) {
        const int lo = std::max(0, i - range), hi = std::min(lb - 1, i + range);
        for (int j = lo; j <= hi; ++j) {
            if (!mb[std::size_t(j)] && a[std::size_t(i)] == b[std::size_t(j)]) {
                ma[std::size_t(i)] = mb[std::size_t(j)] = true;
                ++m;
                break;
            }
        }
    }
    if (m == 0)
        return 0.0;
    // t counts matched characters that differ when both sides' matches are read in order; half of
    // it is the transposition count. For example "martha" and "marhta": 6 matches, t = 2, jaro =
    // (1 + 1 + 5/6) / 3 = 0.944; the shared prefix of 3 gives 0.944 + 0.3 * 0.056 = 0.961.
    int t = 0, k = 0;
    for (int i = 0; i < la; ++i) {
        if (!ma[std::size_t(i)])
            continue;
        while (!mb[std::size_t(k)])
            ++k;
        if (a[std::size_t(i)] != b[std::size_t(k)])
            ++t;
        ++k;
    }
    const double md = m;
    const double jaro = (md / la + md / lb + (md - t / 2.0) / md) / 3.0;
    int prefix = 0;
    // The prefix bonus counts at most 4 characters at 0.1 each, so the result never exceeds 1.
    while (prefix < 4 && prefix < la && prefix < lb && a[std::size_t(prefix)] == b[std::size_t(prefix)])
        ++prefix;
    return jaro + prefix * 0.1 * (1.0 - jaro);
}

// Returns the distance when it is at most limit and limit + 1 otherwise, so callers test `<=
// limit`. Both sides are cut to 256 characters, and a length difference above the limit answers at
// once.
int editDistance(std::string_view a, std::string_view b, int limit) {
    a = a.substr(0, 256);
    b = b.substr(0, 256);
    const int la = int(a.size()), lb = int(b.size());
    if (std::abs(la - lb) > limit)
        return limit + 1;
    // Damerau (optimal string alignment): a transposition counts one. Three rows, on the
    // stack for the short values that nearly all are.
    constexpr int Short = 64;
    std::array<int, 3 * (Short + 1)> onStack;
    std::vector<int> onHeap;
    int* rows = onStack.data();
    // Values longer than 64 characters take their three rows from the heap instead.
    if (lb > Short) {
        onHeap.resize(3 * std::size_t(lb + 1));
        rows = onHeap.data();
    }
    int* prev2 = rows;
    int* prev = rows + (lb + 1);
    int* cur = rows + 2 * (lb + 1);
    for (int j = 0; j <= lb; ++j)
        prev[j] = j;
    for (int i = 1; i <= la; ++i) {
        cur[0] = i;
        int best = cur[0];
        for (int j = 1; j <= lb; ++j) {
            const bool same = a[std::size_t(i - 1)] == b[std::size_t(j - 1)];
            int v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
            // An adjacent swap costs one: "ab" against "ba" gives 1 instead of 2.
            if (i > 1 && j > 1 && a[std::size_t(i - 1)] == b[std::size_t(j - 2)] &&
                a[std::size_t(i - 2)] == b[std::size_t(j - 1)])
                v = std::min(v, prev2[j - 2] + 1);
            cur[j] = v;
            best = std::min(best, v);
        }
        // Gives up with limit + 1 once every entry of a row exceeds the limit.
        if (best > limit)
            return limit + 1;
        // Rotates the three rows so the row just filled becomes prev and the oldest is reused.
        int* oldest = prev2;
        prev2 = prev;
        prev = cur;
        cur = oldest;
    }
    return std::min(prev[lb], limit + 1);
}

// ---- Nicknames -------------------------------------------------------------------------

namespace {
// With is_transparent and std::equal_to<>, the maps can be searched with a string_view without
// building a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NicknameTable {
    std::unordered_map<std::string, std::vector<std::uint16_t>, TextHash, std::equal_to<>> groups;
    // The first line is skipped as a header. On the other lines only the text before the first
    // comma and after the last comma is used, both folded; lines with fewer than two commas or an
    // empty folded name are skipped. Each distinct first-column name gets a 16-bit id in order of
    // first appearance, and both names list that id, so a line "x,…,z" puts x and z in the same
    // group. The lists are sorted for the binary search in nicknames.
    NicknameTable() {
        std::unordered_map<std::string, std::uint16_t> formal;
        bool header = true;
        for (std::size_t i = 0; i < nicknameLineCount; ++i) {
            const std::string_view line(nicknameLines[i]);
            if (header) {
                header = false;
                continue;
            }
            const auto c1 = line.find(',');
            const auto c2 = line.rfind(',');
            if (c1 == std::string_view::npos || c2 == c1)
                continue;
            const std::string a = asciiFold(line.substr(0, c1));
            const std::string b = asciiFold(line.substr(c2 + 1));
            if (a.empty() || b.empty())
                continue;
            auto [it, added] = formal.emplace(a, std::uint16_t(formal.size()));
            const std::uint16_t id = it->second;
            for (const std::string* name : {&a, &b}) {
                auto& list = groups[*name];
                if (std::find(list.begin(), list.end(), id) == list.end())
                    list.push_back(id);
            }
        }
        for (auto& [name, list] : groups)
            std::sort(list.begin(), list.end());
    }
};
// Built on first use; the language makes this static's construction happen once even with several
// threads.
const NicknameTable& nicknameTable() {
    static const NicknameTable table;
    return table;
}
} // namespace

// A name absent from the table gives an empty list, so it is nobody's nickname.
const std::vector<std::uint16_t>& nicknameGroups(std::string_view folded) {
    static const std::vector<std::uint16_t> none;
    const auto& t = nicknameTable().groups;
    const auto it = t.find(folded);
    return it == t.end() ? none : it->second;
}

// True when the two names share at least one group id.
bool nicknames(std::string_view a, std::string_view b) {
    const auto& ga = nicknameGroups(a);
    const auto& gb = nicknameGroups(b);
    for (auto x : ga)
        if (std::binary_search(gb.begin(), gb.end(), x))
            return true;
    return false;
}

// ---- Preparing values ------------------------------------------------------------------

bool isNameKind(FieldKind kind) {
    // True for the six name kinds, false for every other kind.
    switch (kind) {
    case FieldKind::GivenName: case FieldKind::MiddleName: case FieldKind::FamilyName:
    case FieldKind::FullName: case FieldKind::Nickname: case FieldKind::FileAs:
        return true;
    default:
        return false;
    }
}

// A given region is upper-cased; otherwise the country part of the system locale is used ("de_DE"
// gives "DE"), and a locale name without an underscore falls back to "US".
QString phoneRegionOr(const QString& region) {
    if (!region.isEmpty())
        return region.toUpper();
    const QString name = QLocale::system().name(); // "de_DE"
    const auto underscore = name.indexOf(QLatin1Char('_'));
    if (underscore > 0)
        return name.mid(underscore + 1, 2).toUpper();
    return QStringLiteral("US");
}

namespace {

// Splits on single spaces and drops empty pieces, so runs of spaces give no empty tokens.
std::vector<std::string> tokens(const std::string& folded) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < folded.size()) {
        const auto sp = folded.find(' ', i);
        const auto end = sp == std::string::npos ? folded.size() : sp;
        if (end > i)
            out.emplace_back(folded.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Empty parts are skipped, so no double or leading spaces appear.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

// Short forms map to long forms; some long forms map to themselves so that they also count as
// street type words in TypeWords.
const std::unordered_map<std::string, std::string>& streetWords() {
    static const std::unordered_map<std::string, std::string> words{
        {"st", "street"}, {"str", "strasse"}, {"strasse", "strasse"}, {"rd", "road"},
        {"ave", "avenue"}, {"av", "avenue"}, {"blvd", "boulevard"}, {"dr", "drive"},
        {"ln", "lane"}, {"ct", "court"}, {"crt", "court"}, {"pl", "place"}, {"sq", "square"},
        {"hwy", "highway"}, {"pde", "parade"}, {"cres", "crescent"}, {"cr", "crescent"},
        {"tce", "terrace"}, {"terr", "terrace"}, {"cl", "close"}, {"pkwy", "parkway"},
        {"cir", "circle"}, {"wy", "way"}, {"gr", "grove"}, {"gv", "grove"}, {"mt", "mount"},
        {"n", "north"}, {"s", "south"}, {"e", "east"}, {"w", "west"}, {"apt", "apartment"},
        {"ste", "suite"}, {"fl", "floor"}, {"esp", "esplanade"}, {"cct", "circuit"},
        {"pl", "place"}, {"pw", "parkway"}, {"bvd", "boulevard"}, {"rue", "rue"},
        {"wg", "weg"}, {"pl", "platz"}, {"chaussee", "chaussee"}, {"allee", "allee"}};
    return words;
}

// For example "hauptstr" becomes "hauptstrasse"; a word must be longer than four characters to get
// the ending, and known short forms are taken from the table first.
std::string expandStreetWord(const std::string& t) {
    const auto& words = streetWords();
    const auto it = words.find(t);
    if (it != words.end())
        return it->second;
    // German compounds: "hauptstr" -> "hauptstrasse"
    if (t.size() > 4 && t.compare(t.size() - 3, 3, "str") == 0)
        return t + "asse";
    return t;
}

// Words dropped from company names before comparing.
bool legalForm(const std::string& t) {
    static const std::unordered_map<std::string, int> forms{
        {"inc", 1}, {"incorporated", 1}, {"ltd", 1}, {"limited", 1}, {"llc", 1}, {"llp", 1},
        {"lp", 1}, {"gmbh", 1}, {"mbh", 1}, {"ag", 1}, {"kg", 1}, {"ohg", 1}, {"ug", 1},
        {"gbr", 1}, {"ev", 1}, {"sa", 1}, {"sas", 1}, {"sarl", 1}, {"srl", 1}, {"spa", 1},
        {"sl", 1}, {"bv", 1}, {"nv", 1}, {"plc", 1}, {"corp", 1}, {"corporation", 1},
        {"co", 1}, {"company", 1}, {"pty", 1}, {"oy", 1}, {"ab", 1}, {"as", 1}, {"aps", 1},
        {"kk", 1}, {"sro", 1}, {"kft", 1}, {"se", 1}, {"pvt", 1}, {"the", 1}, {"und", 1},
        {"and", 1}, {"cie", 1}, {"sp", 1}, {"zoo", 1}, {"oyj", 1}};
    return forms.count(t) > 0;
}

// digitValue turns other scripts' decimal digits into 0 to 9 as well; only the first 64 characters
// are read.
std::string digitsOf(const QString& s) {
    std::string d;
    for (QChar c : s.left(64))
        if (c.isDigit() && c.digitValue() >= 0)
            d += char('0' + c.digitValue());
    return d;
}

} // namespace

// An empty or all-blank value gives an empty Prepared, which compare answers with a default
// Outcome.
Prepared prepare(FieldKind kind, const QString& rawIn, const QString& phoneRegion) {
    Prepared p;
    const QString raw = rawIn.trimmed();
    if (raw.isEmpty())
        return p;
    switch (kind) {
    case FieldKind::GivenName: case FieldKind::MiddleName: case FieldKind::FamilyName:
    case FieldKind::Nickname:
        p.canon = fold(raw);
        p.code = phoneticCode(p.canon);
        break;
    case FieldKind::FullName: case FieldKind::FileAs: {
        // Sorting the words makes "Smith John" and "John Smith" give the same canon; the code
        // holds the first four characters of each word's phonetic code, each followed by a space.
        auto t = tokens(fold(raw));
        std::sort(t.begin(), t.end());
        p.canon = join(t);
        std::string code;
        for (const auto& w : t)
            code += phoneticCode(w).substr(0, 4) + ' ';
        p.code = code;
        break;
    }
    case FieldKind::Email: {
        const std::string lower = raw.left(MaxComparedLength).toLower().toStdString();
        p.extra = lower;
        const auto at = lower.rfind('@');
        if (at == std::string::npos) {
            p.canon = lower;
            break;
        }
        std::string local = lower.substr(0, at), domain = lower.substr(at + 1);
        if (domain == "googlemail.com")
            domain = "gmail.com";
        if (domain == "gmail.com") {
            local = local.substr(0, local.find('+'));
            local.erase(std::remove(local.begin(), local.end(), '.'), local.end());
        }
        p.canon = local + '@' + domain;
        p.code = local;
        break;
    }
    case FieldKind::Phone: {
        using i18n::phonenumbers::PhoneNumber;
        using i18n::phonenumbers::PhoneNumberUtil;
        PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
        PhoneNumber number;
        const std::string text = raw.left(64).toStdString();
        const std::string region = phoneRegionOr(phoneRegion).toStdString();
        p.code = digitsOf(raw);
        p.extra = text;
        // A parsed, possible number gets its E.164 form as canon and its national significant
        // number as code; otherwise the canon is "#" and the digits, which cannot equal an E.164
        // form since those start with '+'.
        if (util->Parse(text, region, &number) == PhoneNumberUtil::NO_PARSING_ERROR &&
            util->IsPossibleNumber(number)) {
            util->Format(number, PhoneNumberUtil::E164, &p.canon);
            std::string national;
            util->GetNationalSignificantNumber(number, &national);
            p.code = national;
        } else {
            p.canon = "#" + p.code; // not parsable: its digits
            if (p.code.empty())
                p.canon = fold(raw);
        }
        break;
    }
    // For example "12 Main St Apt 4" gives code "12", canon "main street apartment" and extra "4".
    // A token of digits followed by three or more letters is split into number and name first.
    case FieldKind::Street: {
        std::vector<std::string> t;
        for (auto& w : tokens(fold(raw))) {
            // "46vailard" typed without its space: the number and the name
            std::size_t digits = 0;
            while (digits < w.size() && std::isdigit(static_cast<unsigned char>(w[digits])))
                ++digits;
            if (digits > 0 && w.size() - digits >= 3 &&
                std::all_of(w.begin() + std::ptrdiff_t(digits), w.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
                t.push_back(w.substr(0, digits));
                t.push_back(w.substr(digits));
            } else {
                t.push_back(w);
            }
        }
        std::vector<std::string> words;
        for (auto& w : t) {
            // Tokens are never empty, so w[0] exists; the first token starting with a digit is the
            // house number and any later ones are added to extra.
            if (std::isdigit(static_cast<unsigned char>(w[0]))) {
                if (p.code.empty())
                    p.code = w; // the street number
                else
                    p.extra += w; // unit, flat
            } else {
                words.push_back(expandStreetWord(w));
            }
        }
        p.canon = join(words);
        break;
    }
    // "st" and "mt" are expanded before the phonetic code is taken, so "St Albans" and "Saint
    // Albans" share both.
    case FieldKind::City: case FieldKind::Region: case FieldKind::Country: {
        auto t = tokens(fold(raw));
        for (auto& w : t)
            if (w == "st")
                w = "saint";
            else if (w == "mt")
                w = "mount";
        p.canon = join(t);
        p.code = phoneticCode(p.canon);
        break;
    }
    // For example "SW1A 1AA" gives "sw1a1aa".
    case FieldKind::Postcode: {
        const std::string f = fold(raw);
        for (char c : f)
            if (c != ' ')
                p.canon += c;
        break;
    }
    // "Acme GmbH" gives "acme"; a name made only of legal-form words keeps them all rather than
    // becoming empty.
    case FieldKind::Company: {
        auto t = tokens(fold(raw));
        std::vector<std::string> kept;
        for (auto& w : t)
            if (!legalForm(w))
                kept.push_back(w);
        p.canon = kept.empty() ? join(t) : join(kept);
        break;
    }
    // Each number is capped at 99999. "2024-03-05" and "05.03.2024" both give canon "2024-5-3" and
    // code "2024-3-5"; "3/5/2024" gives canon "2024-3-5" and code "2024-5-3". A two-digit year
    // becomes 20xx below 50 and 19xx from 50 ("75" gives 1975). Anything but three numbers is
    // folded as text.
    case FieldKind::Date: {
        // Up to three numbers; "2024-03-05", "05.03.2024" and "3/5/2024" all give them.
        std::vector<int> nums;
        int cur = -1;
        for (QChar c : raw.left(40)) {
            if (c.isDigit() && c.digitValue() >= 0) {
                cur = (cur < 0 ? 0 : cur * 10) + c.digitValue();
                if (cur > 99999)
                    cur = 99999;
            } else if (cur >= 0) {
                nums.push_back(cur);
                cur = -1;
            }
        }
        if (cur >= 0)
            nums.push_back(cur);
        if (nums.size() == 3) {
            // year, then the other two in written order
            int y, a, b;
            if (nums[0] > 31) {
                y = nums[0]; a = nums[1]; b = nums[2];
                std::swap(a, b); // ISO: y-m-d -> d m
            } else {
                a = nums[0]; b = nums[1]; y = nums[2];
            }
            if (y < 100)
                y += y < 50 ? 2000 : 1900;
            p.canon = std::to_string(y) + '-' + std::to_string(a) + '-' + std::to_string(b);
            p.code = std::to_string(y) + '-' + std::to_string(b) + '-' + std::to_string(a);
        } else {
            p.canon = fold(raw);
        }
        break;
    }
    case FieldKind::Text:
        p.canon = fold(raw);
        break;
    }
    return p;
}

namespace {

// Tests run from strongest to weakest: equal canons, nicknames (given names only), Jaro-Winkler of
// at least 0.92 or equal phonetic codes of two or more characters, an initial against a name with
// the same first letter, Jaro-Winkler of at least 0.85, and finally the words of the shorter name
// all found in the longer one. Only equal canons are exact.
Outcome nameOutcome(const Prepared& a, const Prepared& b, bool given) {
    const std::string& x = a.canon;
    const std::string& y = b.canon;
    if (x == y)
        return {Same, true};
    if (given && nicknames(x, y))
        return {Close, false};
    const double jw = jaroWinkler(x, y);
    if (jw >= 0.92 || (a.code.size() >= 2 && a.code == b.code))
        return {Close, false};
    // "J." against "John"; "J R" against "John Robert"
    if (!x.empty() && !y.empty() && (x.size() == 1 || y.size() == 1) && x[0] == y[0])
        return {Weak, false};
    if (jw >= 0.85)
        return {Weak, false};
    // a name with two parts against one of them ("Mary Ann" / "Mary")
    const auto tx = tokens(x), ty = tokens(y);
    if (tx.size() != ty.size()) {
        const auto& shorter = tx.size() < ty.size() ? tx : ty;
        const auto& longer = tx.size() < ty.size() ? ty : tx;
        bool all = true;
        for (const auto& s : shorter)
            all = all && std::find(longer.begin(), longer.end(), s) != longer.end();
        if (all)
            return {Weak, false};
    }
    return {Differ, false};
}

// Equal texts are Same and exact; otherwise the Jaro-Winkler score against the two thresholds
// decides Close, Weak or Differ.
Outcome textOutcome(const std::string& x, const std::string& y, double close, double weak) {
    if (x == y)
        return {Same, true};
    const double jw = jaroWinkler(x, y);
    if (jw >= close)
        return {Close, false};
    if (jw >= weak)
        return {Weak, false};
    return {Differ, false};
}

} // namespace

Outcome compare(FieldKind kind, const Prepared& a, const Prepared& b) {
    // An empty canon on either side gives the default Outcome whatever the kind.
    if (a.canon.empty() || b.canon.empty())
        return {};
    switch (kind) {
    case FieldKind::GivenName: case FieldKind::Nickname:
        return nameOutcome(a, b, true);
    case FieldKind::MiddleName: case FieldKind::FamilyName:
        return nameOutcome(a, b, false);
    case FieldKind::FullName: case FieldKind::FileAs: {
        if (a.canon == b.canon)
            return {Same, true};
        // Equal codes mean every word has the same phonetic start in the same sorted order.
        if (a.code == b.code)
            return {Close, false};
        return textOutcome(a.canon, b.canon, 0.93, 0.87);
    }
    case FieldKind::Email: {
        if (a.canon == b.canon)
            return {Same, a.extra == b.extra};
        const auto da = a.canon.substr(a.canon.rfind('@') + 1);
        const auto db = b.canon.substr(b.canon.rfind('@') + 1);
        if (da == db && !a.code.empty() && editDistance(a.code, b.code, 1) <= 1)
            return {Weak, false};
        return {Differ, false};
    }
    case FieldKind::Phone: {
        if (a.canon == b.canon)
            return {Same, a.extra == b.extra};
        // A number with a country code that was not recognised against its national
        // form: the longer digits end with the shorter ones.
        const std::string& x = a.code.size() <= b.code.size() ? a.code : b.code;
        const std::string& y = a.code.size() <= b.code.size() ? b.code : a.code;
        if (x.size() >= 7 && y.compare(y.size() - x.size(), x.size(), x) == 0)
            return {Close, false};
        if (x.size() >= 7 && x.size() == y.size() && editDistance(x, y, 1) <= 1)
            return {Weak, false};
        return {Differ, false};
    }
    case FieldKind::Street: {
        // Two different house numbers mean another house, unless the street is the same and the
        // numbers are one edit apart, which is only Weak.
        if (!a.code.empty() && !b.code.empty() && a.code != b.code) {
            // Another house: unless the street is the same and the numbers are one slip
            // of the keyboard apart ("384"/"34", "8"/"8g").
            if (a.canon == b.canon && !a.canon.empty() && editDistance(a.code, b.code, 1) <= 1)
                return {Weak, false};
            return {Differ, false};
        }
        // The same street is Same when the numbers are equal too (exact only if the units also
        // match), and Close when one side has no number.
        if (a.canon == b.canon)
            return {a.code == b.code ? Same : Close, a.code == b.code && a.extra == b.extra};
        if (a.canon.empty() || b.canon.empty())
            return {a.code == b.code ? Weak : Differ, false};
        const Outcome o = textOutcome(a.canon, b.canon, 0.9, 0.8);
        // With one house number missing, a text result of Close becomes Weak; equal numbers keep
        // the text result.
        return {a.code == b.code || o.level < Close ? o.level : Weak, false};
    }
    case FieldKind::City: case FieldKind::Region: case FieldKind::Country:
        // Different spellings with the same phonetic code of three or more characters count as
        // Close.
        if (a.canon != b.canon && a.code.size() >= 3 && a.code == b.code)
            return {Close, false};
        return textOutcome(a.canon, b.canon, 0.92, 0.85);
    case FieldKind::Postcode:
        if (a.canon == b.canon)
            return {Same, true};
        // Equal length with one edit means a single changed or swapped character.
        if (a.canon.size() == b.canon.size() && editDistance(a.canon, b.canon, 1) <= 1)
            return {Close, false};
        return {Differ, false};
    case FieldKind::Company:
        return textOutcome(a.canon, b.canon, 0.92, 0.85);
    case FieldKind::Date:
        if (a.canon == b.canon)
            return {Same, true};
        // The code is the date with day and month swapped, so "5/3" against "3/5" of the same year
        // is Close.
        if (!a.code.empty() && a.code == b.canon)
            return {Close, false};
        return {Differ, false};
    case FieldKind::Text: {
        if (a.canon == b.canon)
            return {Same, true};
        // The limit is a fifth of the longer text, at least 1. For example 20 characters with 2
        // edits give 1 - 2/20 = 0.9, Close; more than 4 edits return 5, giving 0.75, Differ.
        const int longest = int(std::max(a.canon.size(), b.canon.size()));
        const int limit = std::max(1, longest / 5);
        const double ratio = 1.0 - double(editDistance(a.canon, b.canon, limit)) / longest;
        if (ratio >= 0.9)
            return {Close, false};
        if (ratio >= 0.8)
            return {Weak, false};
        return {Differ, false};
    }
    }
    // Reached only for a kind the switch does not list.
    return {};
}

namespace {
// Every long form of streetWords plus the listed words, so nameWords can drop them.
struct TypeWords {
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> words;
    TypeWords() {
        for (const auto& [shortForm, longForm] : streetWords())
            words.emplace(longForm, 1);
        for (const char* w : {"circuit", "way", "close", "view", "row", "walk", "track", "rise",
                              "loop", "glen", "green", "mews", "ridge", "vale", "grove",
                              "terrace", "street", "road", "avenue", "lane", "drive"})
            words.emplace(w, 1);
    }
};
bool typeWord(std::string_view w) {
    static const TypeWords types;
    return types.words.find(w) != types.words.end();
}

// Words shorter than three characters must be equal; longer ones may differ by a Jaro-Winkler of
// at least 0.88 or one edit.
bool similarWord(std::string_view x, std::string_view y) {
    if (x == y)
        return true;
    if (x.size() < 3 || y.size() < 3)
        return false;
    return jaroWinkler(x, y) >= 0.88 || editDistance(x, y, 1) <= 1;
}

// The words of a street name that name it (not its type), at most `Max`.
constexpr std::size_t MaxStreetWords = 8;
// Words past the eighth are not read.
std::size_t nameWords(std::string_view canon, std::array<std::string_view, MaxStreetWords>& out) {
    std::size_t n = 0, i = 0;
    while (i < canon.size() && n < MaxStreetWords) {
        auto end = canon.find(' ', i);
        if (end == std::string_view::npos)
            end = canon.size();
        const std::string_view w = canon.substr(i, end - i);
        if (!w.empty() && !typeWord(w))
            out[n++] = w;
        i = end + 1;
    }
    return n;
}

// Compares ignoring every space, so "bahnhof strasse" equals "bahnhofstrasse".
bool equalWithoutSpaces(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (true) {
        while (i < a.size() && a[i] == ' ')
            ++i;
        while (j < b.size() && b[j] == ' ')
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}
} // namespace

bool isStreetTypeWord(const std::string& word) { return typeWord(word); }

// A missing number on either side gives the default Outcome; equal numbers are exact only if the
// units in extra also match; one edit apart is Close.
Outcome compareHouseNumber(const Prepared& a, const Prepared& b) {
    if (a.code.empty() || b.code.empty())
        return {};
    if (a.code == b.code)
        return {Same, a.extra == b.extra};
    if (editDistance(a.code, b.code, 1) <= 1)
        return {Close, false};
    return {Differ, false};
}

Outcome compareStreetName(const Prepared& a, const Prepared& b) {
    if (a.canon.empty() || b.canon.empty())
        return {};
    // Exactness here also requires the house number and the units to match.
    if (a.canon == b.canon)
        return {Same, a.code == b.code && a.extra == b.extra};
    if (equalWithoutSpaces(a.canon, b.canon))
        return {Close, false}; // words run together
    // The words that name the street, matched one to one, each at most once.
    std::array<std::string_view, MaxStreetWords> wa, wb;
    const std::size_t na = nameWords(a.canon, wa), nb = nameWords(b.canon, wb);
    // With no naming words on one side only a strict text comparison is made, and even its best
    // result counts only as Weak.
    if (na == 0 || nb == 0)
        return textOutcome(a.canon, b.canon, 0.95, 0.9).level >= Close ? Outcome{Weak, false}
                                                                          : Outcome{Differ, false};
    const bool aShorter = na <= nb;
    const auto& shorter = aShorter ? wa : wb;
    // A copy, so a matched word can be blanked and never matched twice.
    auto longer = aShorter ? wb : wa;
    const std::size_t ns = aShorter ? na : nb, nl = aShorter ? nb : na;
    std::size_t matched = 0, exact = 0;
    // Greedy matching: each word of the shorter name takes the first unused similar word of the
    // longer one. For example "king george street" against "king georg road" matches both naming
    // words, one exactly, giving Close.
    for (std::size_t x = 0; x < ns; ++x) {
        for (std::size_t y = 0; y < nl; ++y) {
            if (!longer[y].empty() && similarWord(shorter[x], longer[y])) {
                ++matched;
                exact += shorter[x] == longer[y];
                longer[y] = {};
                break;
            }
        }
    }
    if (matched == ns) {
        // Every word of one in the other: a second line missing, or a typo in a word.
        return {exact > 0 || ns == nl ? Close : Weak, false};
    }
    // At least half of the shorter name's words matched gives Weak.
    if (matched > 0 && 2 * matched >= ns)
        return {Weak, false};
    return {Differ, false};
}

Outcome compareValues(FieldKind kind, const QString& a, const QString& b,
                      const QString& phoneRegion) {
    // Both values are prepared afresh on each call with the same region.
    return compare(kind, prepare(kind, a, phoneRegion), prepare(kind, b, phoneRegion));
}

} // namespace twsp::similar::detail
