#pragma once
// The "Similar" search: finds items that stand for the same person or company although
// their fields are not spelled alike, scores each candidate pair with weights learned from
// the searched items, groups the pairs without chaining and says why each group matched.
// QtCore and ICU only.

#include "search/FieldList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace twsp::similar {

// What a compared field holds; decides how two values are compared.
enum class FieldKind { GivenName, MiddleName, FamilyName, FullName, Nickname, FileAs,
                       Email, Phone, Street, City, Postcode, Region, Country,
                       Company, Date, Text };

struct FieldSpec {
    QString caption;   // as explanations name it, e.g. "Last Name"
    QString property;  // the store's property / contents-table column name, e.g. "LastName"
    FieldKind kind;
};

// The fields compared when the user has not changed the built-in ticks (names, e-mail
// addresses 1-3, phones, company, home and business addresses; may include properties that
// are not among the 40 entries of the field list).
const std::vector<FieldSpec>& defaultSimilarFields();
// The fields compared for these ticks of the 40-entry field list (each ticked entry with a kind
// chosen from its property; unticked ones left out). When `ticks == defaultFieldTicks()` this is
// defaultSimilarFields().
std::vector<FieldSpec> similarFieldsFor(const FieldTicks& ticks);

double defaultThreshold(); // a probability in (0,1), chosen for precision

struct Options {
    double threshold = defaultThreshold();
    QString phoneRegion;                 // "US", "DE", ...; empty: from QLocale::system()
    std::function<void()> breathe;       // called at least every few ms of work; may be empty
    const bool* cancel = nullptr;        // checked between steps; run() then returns {}
};

struct Evidence {
    QString field;       // the FieldSpec caption
    QString how;         // "=" equal after folding, "≈" similar (initial, nickname, phonetic,
                         // typo, swapped, other number format ...)
    QStringList values;  // the differing values shown, e.g. {"Bob","Robert"}; empty for "="
};

struct Group {
    std::vector<int> members;        // record indices (from add()), ascending, at least 2
    double score = 0;                // the group's match probability (0..1)
    std::vector<Evidence> matchedOn; // fields in FieldSpec order
};

// "Last Name = · First Name ≈ (Bob/Robert) · Mobile Phone = · score 0.998"
QString matchedOnText(const Group& group);

class SimilarSearch {
public:
    explicit SimilarSearch(std::vector<FieldSpec> fields, Options options = {});
    ~SimilarSearch();
    SimilarSearch(const SimilarSearch&) = delete;
    SimilarSearch& operator=(const SimilarSearch&) = delete;
    // One item's values in the order of the fields (empty string: no value). Returns its index,
    // 0, 1, 2 ... in call order.
    int add(const QStringList& values);
    // The two items (indices) must never be in one group, not even through a third item.
    void keepApart(int a, int b);
    // Blocking, weight fitting and clustering. Groups ordered by their first member.
    std::vector<Group> run();
    // After run(): the match probability of two items under the fitted weights.
    double pairScore(int a, int b) const;
    // After run(): the weight (log-likelihood ratio) of two items agreeing exactly on this
    // field, before the adjustment for the value's frequency.
    double agreementWeight(int field) const;
    // After run(): whether the weights were learned from the items; false when they were
    // too few to learn from, or the fit did not describe the same person, and the built-in
    // weights stood.
    bool weightsFitted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace twsp::similar
