#pragma once
// Field comparison by kind for the "Similar" search: folding, the phonetic code,
// Jaro-Winkler, nicknames, and the agreement level of two prepared values.

#include "search/similar/SimilarSearch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace twsp::similar::detail {

// Longest value (in UTF-16 units) that is folded and compared; the rest is ignored.
inline constexpr int MaxComparedLength = 200;

// Lower-case ASCII Latin: other scripts transliterated, accents dropped, apostrophes and
// full stops removed, other punctuation and spaces collapsed to one space. Text that
// leaves nothing (emoji only) is kept as its own UTF-8 so that it still equals itself.
std::string fold(QStringView text);

// A phonetic code of a folded name in the manner of Double Metaphone's primary code:
// spellings that sound alike ("smith"/"smyth", "catherine"/"kathryn") share it.
std::string phoneticCode(std::string_view folded);

double jaroWinkler(std::string_view a, std::string_view b);
// Levenshtein distance, cut off above `limit` (returns limit + 1 then).
int editDistance(std::string_view a, std::string_view b, int limit);

// The formal names a folded given name belongs to (itself included when it is one),
// as ids of the built-in nickname table; empty when the name is not in it.
const std::vector<std::uint16_t>& nicknameGroups(std::string_view folded);
bool nicknames(std::string_view a, std::string_view b);

// Agreement levels of two values of one field.
enum Level : int { Missing = -1, Differ = 0, Weak = 1, Close = 2, Same = 3 };
inline constexpr int LevelCount = 4;

// A value prepared once for comparing: `canon` is what "equal" means for its kind (folded
// name, canonical e-mail, E.164 number, street without its number ...), `code` what
// blocking and close comparison use (phonetic code, national digits, street number ...).
struct Prepared {
    std::string canon;
    std::string code;
    std::string extra;
};

struct Outcome {
    int level = Missing;
    bool sameText = false; // equal after folding (shown as "=")
};

Prepared prepare(FieldKind kind, const QString& raw, const QString& phoneRegion);
Outcome compare(FieldKind kind, const Prepared& a, const Prepared& b);
// The two parts of a prepared street, compared on their own: the house number (same, one
// slip apart, or different; missing when either has none), and the street's name with the
// rest of its lines, as sets of words (a missing second line, swapped or run-together words
// and a typo in a word still agree closely).
// A word of a prepared street name that says what kind of street it is ("street", "road",
// "close" ...), not which one.
bool isStreetTypeWord(const std::string& word);
Outcome compareHouseNumber(const Prepared& a, const Prepared& b);
Outcome compareStreetName(const Prepared& a, const Prepared& b);
// Both steps at once, for callers that compare a single pair.
Outcome compareValues(FieldKind kind, const QString& a, const QString& b,
                      const QString& phoneRegion = QStringLiteral("US"));

// The region for phone numbers without a country code: `region` when given, else the
// system locale's country.
QString phoneRegionOr(const QString& region);

bool isNameKind(FieldKind kind);

} // namespace twsp::similar::detail
