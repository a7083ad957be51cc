#include "search/similar/SimilarSearch.h"

#include "search/similar/Compare.h"

#include <QElapsedTimer>
#include <QHash>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>

namespace twsp::similar {

namespace {
QString plainCaption(const char* caption) {
    QString c = QString::fromUtf8(caption);
    if (c.endsWith(QLatin1String(" *")))
        c.chop(2);
    return c;
}

FieldKind kindOfProperty(const QString& p) {
    if (p == QLatin1String("FirstName"))
        return FieldKind::GivenName;
    if (p == QLatin1String("MiddleName"))
        return FieldKind::MiddleName;
    if (p == QLatin1String("LastName"))
        return FieldKind::FamilyName;
    if (p == QLatin1String("FullName") || p.endsWith(QLatin1String("DisplayName")))
        return FieldKind::FullName;
    if (p == QLatin1String("NickName"))
        return FieldKind::Nickname;
    if (p == QLatin1String("FileAs"))
        return FieldKind::FileAs;
    if (p.startsWith(QLatin1String("Email")) && p.endsWith(QLatin1String("Address")))
        return FieldKind::Email;
    if (p.endsWith(QLatin1String("Number")))
        return FieldKind::Phone;
    if (p.endsWith(QLatin1String("AddressStreet")))
        return FieldKind::Street;
    if (p.endsWith(QLatin1String("AddressCity")))
        return FieldKind::City;
    if (p.endsWith(QLatin1String("AddressPostalCode")))
        return FieldKind::Postcode;
    if (p.endsWith(QLatin1String("AddressState")))
        return FieldKind::Region;
    if (p.endsWith(QLatin1String("AddressCountry")))
        return FieldKind::Country;
    if (p == QLatin1String("CompanyName"))
        return FieldKind::Company;
    if (p.endsWith(QLatin1String("Time")) || p == QLatin1String("Birthday") ||
        p == QLatin1String("Anniversary"))
        return FieldKind::Date;
    return FieldKind::Text;
}
} // namespace

const std::vector<FieldSpec>& defaultSimilarFields() {
    static const std::vector<FieldSpec> fields{
        {QStringLiteral("First Name"), QStringLiteral("FirstName"), FieldKind::GivenName},
        {QStringLiteral("Middle Name"), QStringLiteral("MiddleName"), FieldKind::MiddleName},
        {QStringLiteral("Last Name"), QStringLiteral("LastName"), FieldKind::FamilyName},
        {QStringLiteral("Email 1 Address"), QStringLiteral("Email1Address"), FieldKind::Email},
        {QStringLiteral("Email 2 Address"), QStringLiteral("Email2Address"), FieldKind::Email},
        {QStringLiteral("Email 3 Address"), QStringLiteral("Email3Address"), FieldKind::Email},
        {QStringLiteral("Mobile Phone"), QStringLiteral("MobileTelephoneNumber"), FieldKind::Phone},
        {QStringLiteral("Home Phone"), QStringLiteral("HomeTelephoneNumber"), FieldKind::Phone},
        {QStringLiteral("Business Phone"), QStringLiteral("BusinessTelephoneNumber"),
         FieldKind::Phone},
        {QStringLiteral("Company"), QStringLiteral("CompanyName"), FieldKind::Company},
        {QStringLiteral("Home Street"), QStringLiteral("HomeAddressStreet"), FieldKind::Street},
        {QStringLiteral("Home City"), QStringLiteral("HomeAddressCity"), FieldKind::City},
        {QStringLiteral("Home Postcode"), QStringLiteral("HomeAddressPostalCode"),
         FieldKind::Postcode},
        {QStringLiteral("Home State"), QStringLiteral("HomeAddressState"), FieldKind::Region},
        {QStringLiteral("Business Street"), QStringLiteral("BusinessAddressStreet"),
         FieldKind::Street},
        {QStringLiteral("Business City"), QStringLiteral("BusinessAddressCity"), FieldKind::City},
        {QStringLiteral("Business Postcode"), QStringLiteral("BusinessAddressPostalCode"),
         FieldKind::Postcode},
    };
    return fields;
}

std::vector<FieldSpec> similarFieldsFor(const FieldTicks& ticks) {
    if (ticks == defaultFieldTicks())
        return defaultSimilarFields();
    std::vector<FieldSpec> fields;
    const auto& all = contactFields();
    for (int p = 0; p < ContactFieldCount; ++p) {
        if (!ticks.test(std::size_t(p)))
            continue;
        const QString property = QString::fromUtf8(all[std::size_t(p)].property);
        fields.push_back({plainCaption(all[std::size_t(p)].caption), property,
                          kindOfProperty(property)});
    }
    return fields;
}


double defaultThreshold() { return 0.5; }

QString matchedOnText(const Group& group) {
    QStringList parts;
    for (const Evidence& e : group.matchedOn) {
        QString part = e.field + QLatin1Char(' ') + e.how;
        if (!e.values.isEmpty())
            part += QStringLiteral(" (") + e.values.join(QLatin1Char('/')) + QLatin1Char(')');
        parts << part;
    }
    parts << QStringLiteral("score ") + QString::number(group.score, 'f', 3);
    return parts.join(QStringLiteral(" · "));
}

using namespace detail;

namespace {

struct Cancelled {};

// Calls `breathe` when 4 ms have passed since the last call, and stops the run when
// `cancel` is set; cheap enough to call per item.
class Pacer {
public:
    Pacer(const std::function<void()>& breathe, const bool* cancel)
        : breathe_(breathe), cancel_(cancel) {
        timer_.start();
    }
    void operator()() {
        if (++calls_ % 32 != 0)
            return;
        check();
    }
    void check() {
        if (timer_.nsecsElapsed() >= 4'000'000) {
            if (breathe_)
                breathe_();
            timer_.restart();
        }
        if (cancel_ && *cancel_)
            throw Cancelled{};
    }

private:
    const std::function<void()>& breathe_;
    const bool* cancel_;
    QElapsedTimer timer_;
    unsigned calls_ = 0;
};

struct Value {
    std::string raw; // as entered (UTF-8, at most MaxComparedLength units)
    Prepared prep;
    std::uint32_t uses = 0;
    float tfAdjust = 0; // added to the weight of "same" on this value (log units)
};

struct FieldStore {
    FieldKind kind;
    QHash<QString, std::uint32_t> ids; // trimmed value -> index in values; 0 is "empty"
    std::vector<Value> values{1};
};

// Fields compared together: each field alone, except all e-mail fields and all phone
// fields, which are compared each against each.
struct Slot {
    FieldKind kind;
    std::vector<int> fields;
    // City, postcode, region and country of one address, compared as one: they go
    // together, and counting each of them would count one piece of evidence several times.
    bool locality = false;
    // A street field is compared in two parts, each a slot of its own: its house number
    // (HouseNumber) and its name with the other lines (StreetName).
    enum Part { Whole, HouseNumber, StreetName } part = Whole;
};

struct SlotOutcome {
    int level = Missing;
    bool sameText = false;
    int fieldA = -1, fieldB = -1; // the fields that gave the outcome
    bool swapped = false;
};

constexpr int MaxSlotsForFit = 27; // 5^27 patterns fit in 64 bits
constexpr double MinPairsForFit = 20; // fewer candidate pairs: the built-in weights stand

struct Model {
    double prior = 0.1;
    std::vector<std::array<double, LevelCount>> m, u, w; // per slot and level; w = ln(m/u)
};

std::array<double, LevelCount> defaultM(FieldKind k) {
    switch (k) {
    case FieldKind::Email: return {0.35, 0.02, 0.03, 0.60};
    case FieldKind::Phone: return {0.30, 0.05, 0.05, 0.60};
    case FieldKind::Postcode: return {0.08, 0.02, 0.05, 0.85};
    case FieldKind::Street: return {0.08, 0.07, 0.15, 0.70};
    case FieldKind::Date: return {0.05, 0.01, 0.04, 0.90};
    default: return {0.05, 0.07, 0.13, 0.75};
    }
}

std::array<double, LevelCount> defaultU(FieldKind k) {
    switch (k) {
    case FieldKind::Email: case FieldKind::Phone: return {0.995, 0.002, 0.002, 0.001};
    case FieldKind::Postcode: return {0.95, 0.01, 0.02, 0.02};
    case FieldKind::Street: return {0.97, 0.01, 0.01, 0.01};
    case FieldKind::Region: case FieldKind::Country: return {0.4, 0.05, 0.05, 0.5};
    case FieldKind::GivenName: case FieldKind::MiddleName: case FieldKind::Nickname:
        return {0.80, 0.08, 0.07, 0.05};
    case FieldKind::FamilyName: return {0.80, 0.06, 0.06, 0.08};
    default: return {0.85, 0.06, 0.05, 0.04};
    }
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double logit(double p) { return std::log(p / (1.0 - p)); }

} // namespace

struct SimilarSearch::Impl {
    std::vector<FieldSpec> fields;
    Options options;
    QString region;
    std::vector<FieldStore> stores;
    std::vector<std::uint32_t> cells; // item * fields.size() + field -> value index
    int count = 0;
    std::vector<std::pair<int, int>> apart;

    std::vector<Slot> parts;
    int givenSlot = -1, familySlot = -1;
    Model model;
    bool fitted = false; // the weights were learned from the items
    std::vector<std::vector<int>> apartOf;

    std::uint32_t cell(int item, int field) const {
        return cells[std::size_t(item) * fields.size() + std::size_t(field)];
    }
    const Value& value(int item, int field) const {
        return stores[std::size_t(field)].values[cell(item, field)];
    }

    void makeSlots();
    void compareSlots(int a, int b, std::vector<SlotOutcome>& out) const;
    SlotOutcome compareLocality(const Slot& slot, int a, int b) const;
    std::uint64_t pattern(const std::vector<SlotOutcome>& o) const;
    double weightOf(int a, int b, const std::vector<SlotOutcome>& o) const;
    // What weightOf() needs of a compared pair, kept so that the pair is not compared again
    // once the weights are fitted: per slot its level (bit 7: the value's frequency
    // adjustment applies) and that adjustment; whether the two are copies.
    struct Kept {
        std::vector<std::uint8_t> levels;
        std::vector<float> adjust;
        std::vector<bool> copies;
    };
    void keep(int a, int b, const std::vector<SlotOutcome>& o, Kept& kept) const;
    double keptWeight(const Kept& kept, std::size_t at) const;
    bool sameFieldsFilled(int a, int b) const {
        for (std::size_t f = 0; f < fields.size(); ++f)
            if ((cell(a, int(f)) == 0) != (cell(b, int(f)) == 0))
                return false;
        return true;
    }
    double score(int a, int b) const;
    void computeTermFrequencies(Pacer& pace);
    void fit(const std::unordered_map<std::uint64_t, double>& patterns, Pacer& pace);
    void useDefaults();
    void estimateU(Pacer& pace);

    // Blocking
    std::vector<std::uint64_t> keys; // item * KeysPerItem + k; 0 = none; top bit: small block
    int keysPerItem = 0;
    void makeKeys(Pacer& pace);
    template <typename Visit> void forEachCandidate(Pacer& pace, Visit&& visit);

    std::vector<Group> cluster(std::vector<std::tuple<double, int, int>>& edges, Pacer& pace);
    std::vector<Evidence> evidence(const std::vector<std::pair<int, int>>& edges) const;
};

SimilarSearch::SimilarSearch(std::vector<FieldSpec> fields, Options options)
    : d(std::make_unique<Impl>()) {
    d->fields = std::move(fields);
    d->options = std::move(options);
    d->region = phoneRegionOr(d->options.phoneRegion);
    for (const FieldSpec& f : d->fields)
        d->stores.push_back(FieldStore{f.kind, {}, std::vector<Value>(1)});
}

SimilarSearch::~SimilarSearch() = default;

int SimilarSearch::add(const QStringList& values) {
    const std::size_t n = d->fields.size();
    for (std::size_t f = 0; f < n; ++f) {
        std::uint32_t id = 0;
        if (qsizetype(f) < values.size()) {
            const QString v = values[qsizetype(f)].trimmed().left(MaxComparedLength);
            if (!v.isEmpty()) {
                FieldStore& store = d->stores[f];
                auto it = store.ids.constFind(v);
                if (it == store.ids.constEnd()) {
                    Value value;
                    value.raw = v.toStdString();
                    value.prep = prepare(store.kind, v, d->region);
                    if (!value.prep.canon.empty()) {
                        id = std::uint32_t(store.values.size());
                        store.values.push_back(std::move(value));
                    }
                    store.ids.insert(v, id);
                } else {
                    id = *it;
                }
                store.values[id].uses += id != 0;
            }
        }
        d->cells.push_back(id);
    }
    return d->count++;
}

void SimilarSearch::keepApart(int a, int b) {
    if (a != b && a >= 0 && b >= 0)
        d->apart.emplace_back(a, b);
}

// ---- Comparing two items ---------------------------------------------------------------

void SimilarSearch::Impl::makeSlots() {
    parts.clear();
    int emailSlot = -1, phoneSlot = -1;
    std::map<QString, int> localityOf;
    for (int f = 0; f < int(fields.size()); ++f) {
        const FieldKind k = fields[std::size_t(f)].kind;
        int* shared = k == FieldKind::Email ? &emailSlot : k == FieldKind::Phone ? &phoneSlot : nullptr;
        if (shared && *shared >= 0) {
            parts[std::size_t(*shared)].fields.push_back(f);
            continue;
        }
        if (shared)
            *shared = int(parts.size());
        if (k == FieldKind::City || k == FieldKind::Postcode || k == FieldKind::Region ||
            k == FieldKind::Country) {
            const QString& p = fields[std::size_t(f)].property;
            const QString block = p.left(std::max<qsizetype>(0, p.indexOf(QLatin1String("Address"))));
            auto it = localityOf.find(block);
            if (it != localityOf.end()) {
                parts[std::size_t(it->second)].fields.push_back(f);
                continue;
            }
            localityOf.emplace(block, int(parts.size()));
            parts.push_back({FieldKind::Postcode, {f}, true});
            continue;
        }
        if (k == FieldKind::Street) {
            parts.push_back({k, {f}, false, Slot::HouseNumber});
            parts.push_back({k, {f}, false, Slot::StreetName});
            continue;
        }
        if (k == FieldKind::GivenName && givenSlot < 0)
            givenSlot = int(parts.size());
        if (k == FieldKind::FamilyName && familySlot < 0)
            familySlot = int(parts.size());
        parts.push_back({k, {f}});
    }
}

SlotOutcome SimilarSearch::Impl::compareLocality(const Slot& slot, int a, int b) const {
    // The postcode decides; the city stands in for a missing one, and a city that plainly
    // differs from an equal postcode (or the other way round) leaves a weak agreement.
    // Region and country alone say little; one that differs rules the address out.
    int postcode = Missing, city = Missing, region = Missing;
    bool sameText = true;
    int first = -1, firstB = -1;
    for (int f : slot.fields) {
        if (!cell(a, f) || !cell(b, f))
            continue;
        const FieldKind k = fields[std::size_t(f)].kind;
        const Outcome o = compare(k, value(a, f).prep, value(b, f).prep);
        int& into = k == FieldKind::Postcode ? postcode : k == FieldKind::City ? city : region;
        into = std::max(into, o.level);
        sameText = sameText && o.sameText;
        if (first < 0) {
            first = f;
            firstB = f;
        }
    }
    SlotOutcome out;
    out.fieldA = first;
    out.fieldB = firstB;
    if (first < 0)
        return out;
    if (postcode >= 0 && city >= 0) {
        // Both: the better one, one step down for each step the other falls short.
        const int best = std::max(postcode, city), worst = std::min(postcode, city);
        out.level = best == Same && worst >= Close ? worst
                    : best >= Close && worst >= Weak ? Weak
                    : best >= Close ? Weak
                    : worst == Differ ? Differ : Weak;
        if (best >= Close && worst == Differ)
            out.level = Weak; // one of them mistyped beyond recognition, or replaced
    } else if (postcode >= 0) {
        out.level = postcode;
    } else if (city >= 0) {
        out.level = city;
    } else {
        out.level = region >= Close ? Weak : Differ;
    }
    // A region that differs from an address that agrees otherwise: one step down (a slip
    // in the state is common, a different state with the same postcode and city is not).
    if (region == Differ && (postcode >= 0 || city >= 0) && out.level > Differ)
        out.level = out.level == Same ? Close : Weak;
    out.sameText = sameText && out.level == Same;
    return out;
}

void SimilarSearch::Impl::compareSlots(int a, int b, std::vector<SlotOutcome>& out) const {
    out.assign(parts.size(), SlotOutcome{});
    for (std::size_t s = 0; s < parts.size(); ++s) {
        const Slot& slot = parts[s];
        SlotOutcome& best = out[s];
        if (slot.locality) {
            best = compareLocality(slot, a, b);
            continue;
        }
        if (slot.part != Slot::Whole) {
            const int f = slot.fields[0];
            if (cell(a, f) && cell(b, f)) {
                const Outcome o = slot.part == Slot::HouseNumber
                                      ? compareHouseNumber(value(a, f).prep, value(b, f).prep)
                                      : compareStreetName(value(a, f).prep, value(b, f).prep);
                best = {o.level, o.sameText, f, f, false};
            }
            continue;
        }
        for (int fa : slot.fields) {
            if (cell(a, fa) == 0)
                continue;
            for (int fb : slot.fields) {
                if (cell(b, fb) == 0)
                    continue;
                const Outcome o = compare(slot.kind, value(a, fa).prep, value(b, fb).prep);
                if (o.level > best.level || (o.level == best.level && o.sameText && !best.sameText &&
                                             best.fieldA >= 0)) {
                    best = {o.level, o.sameText, fa, fb, false};
                }
            }
        }
    }
    // First and last name entered the other way round.
    if (givenSlot >= 0 && familySlot >= 0) {
        SlotOutcome& g = out[std::size_t(givenSlot)];
        SlotOutcome& f = out[std::size_t(familySlot)];
        const int gf = parts[std::size_t(givenSlot)].fields[0];
        const int ff = parts[std::size_t(familySlot)].fields[0];
        if (g.level < Same && cell(a, gf) && cell(a, ff) && cell(b, gf) && cell(b, ff)) {
            const Outcome x = compare(FieldKind::GivenName, value(a, gf).prep, value(b, ff).prep);
            const Outcome y = compare(FieldKind::FamilyName, value(a, ff).prep, value(b, gf).prep);
            if (x.level >= Close && y.level >= Close && x.level + y.level > g.level + f.level) {
                g = {x.level, false, gf, ff, true};
                f = {y.level, false, ff, gf, true};
            }
        }
    }
}

std::uint64_t SimilarSearch::Impl::pattern(const std::vector<SlotOutcome>& o) const {
    std::uint64_t code = 0;
    for (const SlotOutcome& s : o)
        code = code * 5 + std::uint64_t(s.level + 1);
    return code;
}

double SimilarSearch::Impl::weightOf(int a, int b, const std::vector<SlotOutcome>& o) const {
    // Equal on every field that either has (two at least): copies of one item, whatever
    // the weights, which in a folder of copies would take agreeing for chance.
    int same = 0;
    bool copies = true;
    for (const SlotOutcome& s : o) {
        same += s.level == Same && s.sameText;
        copies = copies && (s.level == Missing || (s.level == Same && s.sameText));
    }
    if (copies && same >= 2 && sameFieldsFilled(a, b))
        return 40;
    double w = logit(model.prior);
    for (std::size_t s = 0; s < o.size(); ++s) {
        if (o[s].level < 0)
            continue;
        w += model.w[s][std::size_t(o[s].level)];
        if (o[s].level == Same && !o[s].swapped && !parts[s].locality &&
            parts[s].part == Slot::Whole) {
            // Agreeing on a rare value says more than agreeing on a common one.
            const float ta = value(a, o[s].fieldA).tfAdjust;
            const float tb = value(b, o[s].fieldB).tfAdjust;
            w += std::min(ta, tb);
        }
    }
    return w;
}

void SimilarSearch::Impl::keep(int a, int b, const std::vector<SlotOutcome>& o,
                              Kept& kept) const {
    int same = 0;
    bool copies = true;
    for (const SlotOutcome& s : o) {
        same += s.level == Same && s.sameText;
        copies = copies && (s.level == Missing || (s.level == Same && s.sameText));
    }
    kept.copies.push_back(copies && same >= 2 && sameFieldsFilled(a, b));
    for (std::size_t s = 0; s < o.size(); ++s) {
        const bool adjusted = o[s].level == Same && !o[s].swapped && !parts[s].locality;
        kept.levels.push_back(std::uint8_t(o[s].level + 1) | (adjusted ? 0x80 : 0));
        kept.adjust.push_back(adjusted ? std::min(value(a, o[s].fieldA).tfAdjust,
                                                  value(b, o[s].fieldB).tfAdjust)
                                       : 0.0f);
    }
}

// The same sum as weightOf(), in the same order.
double SimilarSearch::Impl::keptWeight(const Kept& kept, std::size_t at) const {
    if (kept.copies[at])
        return 40;
    const std::size_t S = parts.size();
    double w = logit(model.prior);
    for (std::size_t s = 0; s < S; ++s) {
        const std::uint8_t code = kept.levels[at * S + s];
        const int level = int(code & 0x7f) - 1;
        if (level < 0)
            continue;
        w += model.w[s][std::size_t(level)];
        if (code & 0x80)
            w += kept.adjust[at * S + s];
    }
    return w;
}

double SimilarSearch::Impl::score(int a, int b) const {
    thread_local std::vector<SlotOutcome> o;
    compareSlots(a, b, o);
    return logistic(weightOf(a, b, o));
}

void SimilarSearch::Impl::computeTermFrequencies(Pacer& pace) {
    for (const Slot& slot : parts) {
        if (slot.fields.size() != 1 || slot.locality || slot.part != Slot::Whole)
            continue; // e-mail addresses and phone numbers are nearly all distinct
        FieldStore& store = stores[std::size_t(slot.fields[0])];
        std::unordered_map<std::string_view, std::uint64_t> uses;
        std::uint64_t total = 0;
        for (std::size_t v = 1; v < store.values.size(); ++v) {
            uses[store.values[v].prep.canon] += store.values[v].uses;
            total += store.values[v].uses;
            pace();
        }
        if (total < 50)
            continue; // too few to tell rare from common
        // Chance that two random items agree on this field, against the chance that
        // another item has this value.
        double agree = 0;
        for (const auto& [canon, n] : uses)
            agree += (double(n) / double(total)) * (double(n) / double(total));
        for (std::size_t v = 1; v < store.values.size(); ++v) {
            const double share = double(uses[store.values[v].prep.canon]) / double(total);
            const double adjust = std::log(agree / share);
            store.values[v].tfAdjust = float(std::clamp(adjust, -2.5, 2.5));
            pace();
        }
    }
}

void SimilarSearch::Impl::useDefaults() {
    model.prior = 0.1;
    model.m.clear();
    model.u.clear();
    for (const Slot& s : parts) {
        if (s.part == Slot::HouseNumber) {
            model.m.push_back({0.06, 0.001, 0.05, 0.889});
            model.u.push_back({0.95, 0.001, 0.034, 0.015});
        } else if (s.part == Slot::StreetName) {
            model.m.push_back({0.05, 0.05, 0.15, 0.75});
            model.u.push_back({0.97, 0.02, 0.007, 0.003});
        } else {
            model.m.push_back(defaultM(s.kind));
            model.u.push_back(defaultU(s.kind));
        }
    }
}

// Expectation maximisation of the match share and the per-field level probabilities on
// the candidate pairs' agreement patterns, with the built-in values as a prior worth a
// few hundred pairs, so that few pairs leave them nearly unchanged.
void SimilarSearch::Impl::fit(const std::unordered_map<std::uint64_t, double>& patterns,
                              Pacer& pace) {
    const std::size_t S = parts.size();
    double total = 0;
    for (const auto& [code, n] : patterns)
        total += n;
    fitted = false;
    if (S == 0 || S > std::size_t(MaxSlotsForFit) || total < MinPairsForFit)
        return;
    std::vector<std::pair<std::vector<int>, double>> rows;
    for (const auto& [code, n] : patterns) {
        std::vector<int> levels(S);
        std::uint64_t c = code;
        for (std::size_t s = S; s-- > 0;) {
            levels[s] = int(c % 5) - 1;
            c /= 5;
        }
        rows.emplace_back(std::move(levels), n);
    }
    const std::vector<std::array<double, LevelCount>> m0 = model.m, u0 = model.u;
    model.prior = 0.1;
    const double priorPairs = 200;
    for (int iteration = 0; iteration < 60; ++iteration) {
        std::vector<std::array<double, LevelCount>> mc(S), uc(S);
        for (std::size_t s = 0; s < S; ++s)
            for (int l = 0; l < LevelCount; ++l) {
                mc[s][std::size_t(l)] = priorPairs * m0[s][std::size_t(l)];
                uc[s][std::size_t(l)] = priorPairs * u0[s][std::size_t(l)];
            }
        double matches = 0;
        for (const auto& [levels, n] : rows) {
            pace();
            double lm = std::log(model.prior), lu = std::log(1 - model.prior);
            for (std::size_t s = 0; s < S; ++s) {
                if (levels[s] < 0)
                    continue;
                lm += std::log(model.m[s][std::size_t(levels[s])]);
                lu += std::log(model.u[s][std::size_t(levels[s])]);
            }
            const double g = logistic(lm - lu);
            matches += g * n;
            for (std::size_t s = 0; s < S; ++s) {
                if (levels[s] < 0)
                    continue;
                mc[s][std::size_t(levels[s])] += g * n;
                uc[s][std::size_t(levels[s])] += (1 - g) * n;
            }
        }
        double change = 0;
        for (std::size_t s = 0; s < S; ++s) {
            double sm = 0, su = 0;
            for (int l = 0; l < LevelCount; ++l) {
                sm += mc[s][std::size_t(l)];
                su += uc[s][std::size_t(l)];
            }
            for (int l = 0; l < LevelCount; ++l) {
                const double nm = std::max(1e-6, mc[s][std::size_t(l)] / sm);
                const double nu = std::max(1e-6, uc[s][std::size_t(l)] / su);
                change = std::max(change, std::abs(nm - model.m[s][std::size_t(l)]));
                model.m[s][std::size_t(l)] = nm;
                model.u[s][std::size_t(l)] = nu;
            }
        }
        model.prior = std::clamp((matches + priorPairs * 0.1) / (total + priorPairs), 1e-4, 0.9);
        if (change < 1e-5)
            break;
    }
    // When a large share of the candidate pairs come out as matches, and they are more
    // than even a list full of duplicates holds (1.4 matched pairs per item), the fit has
    // found something other than the same person (most often: the same town, when every
    // item has the same name): the built-in values then stand, with the chance agreement
    // measured on random pairs, and with a low share of matches: such a fit came from many
    // look-alikes. (A large share alone is no sign: a list where half the items are
    // duplicates has as many matches as non-matches among its candidate pairs.)
    // A fit where the matches differ on a field more often than not has also found
    // something else (the same house number on another street, say).
    bool implausible = false;
    for (std::size_t s = 0; s < S; ++s)
        implausible = implausible || model.m[s][Differ] > 0.4;
    if ((model.prior > 0.25 && model.prior * total > 1.4 * double(count)) || implausible) {
        model.m = m0;
        model.u = u0;
        // The chance agreement comes from random pairs, so the share of matches must be
        // that among random pairs too: a few matches per item, of count - 1 pairs each.
        model.prior = std::min(0.003, 3.0 / double(std::max(count, 2)));
        return;
    }
    fitted = true;
    // A field whose fit turned upside down (agreeing more often among non-matches) keeps
    // the built-in values.
    for (std::size_t s = 0; s < S; ++s) {
        if (model.m[s][Same] <= model.u[s][Same] || model.m[s][Differ] >= model.u[s][Differ]) {
            model.m[s] = m0[s];
            model.u[s] = u0[s];
        }
    }
}

// The chance of each level among pairs of items taken at random (nearly all different
// people), with the built-in values as a prior worth a few hundred pairs.
void SimilarSearch::Impl::estimateU(Pacer& pace) {
    useDefaults();
    const std::size_t S = parts.size();
    const double priorPairs = 300;
    std::vector<std::array<double, LevelCount>> counts(S);
    for (std::size_t s = 0; s < S; ++s)
        for (std::size_t l = 0; l < LevelCount; ++l)
            counts[s][l] = priorPairs * model.u[s][l];
    const std::uint64_t all = std::uint64_t(count) * std::uint64_t(count - 1) / 2;
    const std::uint64_t samples = std::min<std::uint64_t>(all, 100'000);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    std::vector<SlotOutcome> o;
    for (std::uint64_t k = 0; k < samples; ++k) {
        int a, b;
        if (samples == all) { // every pair, in order
            a = int(k % std::uint64_t(count));
            b = int(k / std::uint64_t(count));
            // walk pairs (a, b) with a < b by index arithmetic
            std::uint64_t rest = k;
            a = 0;
            while (rest >= std::uint64_t(count - 1 - a)) {
                rest -= std::uint64_t(count - 1 - a);
                ++a;
            }
            b = a + 1 + int(rest);
        } else {
            a = int(next() % std::uint64_t(count));
            b = int(next() % std::uint64_t(count - 1));
            if (b >= a)
                ++b;
        }
        compareSlots(a, b, o);
        for (std::size_t s = 0; s < S; ++s)
            if (o[s].level >= 0)
                counts[s][std::size_t(o[s].level)] += 1;
        pace();
    }
    for (std::size_t s = 0; s < S; ++s) {
        double total = 0;
        for (double c : counts[s])
            total += c;
        for (std::size_t l = 0; l < LevelCount; ++l)
            model.u[s][l] = std::max(1e-6, counts[s][l] / total);
    }
}

// ---- Blocking --------------------------------------------------------------------------

namespace {

constexpr std::uint64_t SmallBlock = std::uint64_t(1) << 63;
// A key that only helps when its block is small (a second chance for a pair whose names or
// house number are mistyped or missing): a large block of it is left out, not walked.
constexpr std::uint64_t SmallOnly = std::uint64_t(1) << 62;
constexpr std::size_t FullBlockLimit = 40; // larger blocks are walked in windows
constexpr std::size_t SmallOnlyLimit = 12; // larger blocks of a SmallOnly key are left out
constexpr int Window = 12;

std::uint64_t hashKey(char type, std::string_view a, std::string_view b = {},
                      std::string_view c = {}) {
    std::uint64_t h = 1469598103934665603ull ^ std::uint64_t(type);
    auto mix = [&](std::string_view s) {
        for (char ch : s) {
            h ^= static_cast<unsigned char>(ch);
            h *= 1099511628211ull;
        }
        h ^= 0xff;
        h *= 1099511628211ull;
    };
    mix(a);
    mix(b);
    mix(c);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return (h & ~(SmallBlock | SmallOnly)) | 1; // never 0
}

std::string_view prefix(const std::string& s, std::size_t n) {
    return std::string_view(s).substr(0, n);
}

// The phonetic code of the last word of a street's lines that is not its first, for
// blocking: the second line, or the second word of the name.
std::string otherStreetCode(const Value& street) {
    const std::string& canon = street.prep.canon;
    std::string last;
    std::size_t i = canon.find(' ');
    while (i != std::string::npos) {
        const std::size_t end = canon.find(' ', i + 1);
        const std::string word = canon.substr(i + 1, end == std::string::npos ? end : end - i - 1);
        if (word.size() >= 3 && !isStreetTypeWord(word))
            last = word;
        i = end;
    }
    return last.empty() ? std::string() : phoneticCode(last).substr(0, 4);
}

// The phonetic code of a street's name (its first word), for blocking.
std::string streetCode(const Value& street) {
    const std::string& canon = street.prep.canon;
    return phoneticCode(std::string_view(canon).substr(0, canon.find(' '))).substr(0, 4);
}

} // namespace

void SimilarSearch::Impl::makeKeys(Pacer& pace) {
    // Per item: the keys it is filed under (see the README for the list).
    const int F = int(fields.size());
    std::vector<int> given, family, emails, phones, cities, postcodes, streets, full;
    for (int f = 0; f < F; ++f) {
        switch (fields[std::size_t(f)].kind) {
        case FieldKind::GivenName: case FieldKind::Nickname: given.push_back(f); break;
        case FieldKind::FamilyName: family.push_back(f); break;
        case FieldKind::Email: emails.push_back(f); break;
        case FieldKind::Phone: phones.push_back(f); break;
        case FieldKind::City: cities.push_back(f); break;
        case FieldKind::Postcode: postcodes.push_back(f); break;
        case FieldKind::Street: streets.push_back(f); break;
        case FieldKind::FullName: case FieldKind::FileAs: full.push_back(f); break;
        default: break;
        }
    }
    const int g = given.empty() ? -1 : given[0];
    const int fam = family.empty() ? -1 : family[0];
    // The street field of the same address as a postcode or city field.
    auto streetFor = [&](int f) {
        const QString& p = fields[std::size_t(f)].property;
        const QString block = p.left(p.indexOf(QLatin1String("Address")));
        for (int s : streets)
            if (fields[std::size_t(s)].property.startsWith(block) && !block.isEmpty())
                return s;
        return streets.size() == 1 ? streets[0] : -1;
    };
    keysPerItem = 5 + int(emails.size() + phones.size() + 4 * postcodes.size() +
                          4 * cities.size() + 6 * streets.size() + full.size());
    keys.assign(std::size_t(count) * std::size_t(keysPerItem), 0);
    for (int i = 0; i < count; ++i) {
        std::uint64_t* k = &keys[std::size_t(i) * std::size_t(keysPerItem)];
        int n = 0;
        auto put = [&](std::uint64_t key) {
            for (int j = 0; j < n; ++j)
                if (k[j] == key)
                    return;
            if (n < keysPerItem)
                k[n++] = key;
        };
        const Value* gv = g >= 0 && cell(i, g) ? &value(i, g) : nullptr;
        const Value* fv = fam >= 0 && cell(i, fam) ? &value(i, fam) : nullptr;
        const std::string gi = gv ? gv->prep.canon.substr(0, 1) : std::string();
        const std::string fi = fv ? fv->prep.canon.substr(0, 1) : std::string();
        const std::string_view gc = gv ? prefix(gv->prep.code, 4) : std::string_view();
        const std::string_view fc = fv ? prefix(fv->prep.code, 4) : std::string_view();
        if (fv)
            put(hashKey('N', fc.empty() ? prefix(fv->prep.canon, 4) : fc, gi));
        if (gv && fv) {
            put(hashKey('N', gc.empty() ? prefix(gv->prep.canon, 4) : gc, fi)); // swapped
            const auto& groups = nicknameGroups(gv->prep.canon);
            for (std::size_t x = 0; x < groups.size() && x < 2; ++x)
                put(hashKey('K', std::to_string(groups[x]), fc));
        }
        for (int f : emails)
            if (cell(i, f))
                put(hashKey('E', value(i, f).prep.canon));
        for (int f : phones)
            if (cell(i, f) && value(i, f).prep.code.size() >= 6)
                put(hashKey('P', value(i, f).prep.code));
        for (int f : postcodes) {
            if (!cell(i, f))
                continue;
            const std::string& pc = value(i, f).prep.canon;
            const int s = streetFor(f);
            const Value* sv = s >= 0 && cell(i, s) ? &value(i, s) : nullptr;
            if (sv && !sv->prep.code.empty())
                put(hashKey('A', pc, sv->prep.code));
            if (sv && !sv->prep.canon.empty()) // the house number mistyped or missing
                put(hashKey('T', pc, streetCode(*sv)) | SmallOnly);
            if (fv)
                put(hashKey('F', pc, fc));
            if (gv)
                put(hashKey('G', pc, gc) | SmallOnly); // the last name missing or mistyped
        }
        for (int f : cities) {
            if (!cell(i, f))
                continue;
            const std::string& city = value(i, f).prep.canon;
            if (gv && fv)
                put(hashKey('C', city, gc, fi));
            const std::string_view cc = prefix(value(i, f).prep.code, 4);
            if (gv)
                put(hashKey('J', cc, gc) | SmallOnly);
            if (fv)
                put(hashKey('D', cc, fc) | SmallOnly);
            const int s = streetFor(f);
            if (s >= 0 && cell(i, s) && !value(i, s).prep.canon.empty())
                put(hashKey('Y', prefix(value(i, f).prep.code, 4), streetCode(value(i, s))) | SmallOnly);
        }
        for (int f : streets) {
            if (!cell(i, f))
                continue;
            const Value& sv = value(i, f);
            if (!sv.prep.code.empty()) {
                if (!sv.prep.canon.empty())
                    put(hashKey('S', sv.prep.code, streetCode(sv)));
                if (fv)
                    put(hashKey('B', sv.prep.code, fc) | SmallOnly); // the street name mistyped
                if (gv)
                    put(hashKey('M', sv.prep.code, gc) | SmallOnly);
            }
            const std::string other = otherStreetCode(sv);
            if (!other.empty())
                put(hashKey('L', streetCode(sv), other) | SmallOnly);
            if (!sv.prep.canon.empty() && gv)
                put(hashKey('H', streetCode(sv), gc) | SmallOnly);
            if (!sv.prep.canon.empty() && fv)
                put(hashKey('I', streetCode(sv), fc) | SmallOnly);
        }
        for (int f : full)
            if (cell(i, f))
                put(hashKey('U', value(i, f).prep.code));
        pace();
    }
    // Mark the keys of blocks small enough to be paired in full.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    for (std::size_t x = 0; x < keys.size(); ++x)
        if (keys[x])
            all.emplace_back(keys[x], std::uint32_t(x));
    std::sort(all.begin(), all.end());
    pace.check();
    for (std::size_t b = 0; b < all.size();) {
        std::size_t e = b;
        while (e < all.size() && all[e].first == all[b].first)
            ++e;
        if (e - b <= ((all[b].first & SmallOnly) ? SmallOnlyLimit : FullBlockLimit))
            for (std::size_t x = b; x < e; ++x)
                keys[all[x].second] |= SmallBlock;
        b = e;
        pace();
    }
    // Each item's keys in ascending order (the filled ones come first), so that the keys two
    // items share are found in one pass over both.
    for (int i = 0; i < count; ++i) {
        std::uint64_t* k = &keys[std::size_t(i) * std::size_t(keysPerItem)];
        std::sort(k, std::find(k, k + keysPerItem, std::uint64_t(0)));
    }
}

// Calls visit(a, b) once for every candidate pair (a < b): each pair of a small block,
// once for the smallest small key the two share; in a large block, each item with its
// neighbours in two sort orders, unless the two share a small key.
template <typename Visit>
void SimilarSearch::Impl::forEachCandidate(Pacer& pace, Visit&& visit) {
    const std::size_t K = std::size_t(keysPerItem);
    auto keysOf = [&](int i) { return &keys[std::size_t(i) * K]; };
    auto smallestShared = [&](int a, int b) {
        // Both in ascending order; small keys have the top bit, so they come last.
        const std::uint64_t* ka = keysOf(a);
        const std::uint64_t* kb = keysOf(b);
        std::size_t x = 0, y = 0;
        while (x < K && y < K && ka[x] && kb[y]) {
            if (ka[x] == kb[y]) {
                if (ka[x] & SmallBlock)
                    return ka[x];
                ++x;
                ++y;
            } else if (ka[x] < kb[y]) {
                ++x;
            } else {
                ++y;
            }
        }
        return std::uint64_t(0);
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    all.reserve(keys.size() / 2);
    for (std::size_t x = 0; x < keys.size(); ++x)
        if (keys[x])
            all.emplace_back(keys[x], std::uint32_t(x / K));
    std::sort(all.begin(), all.end());
    pace.check();
    std::vector<std::uint64_t> windowed;
    std::vector<int> members;
    std::vector<std::string> sortKeys;
    for (std::size_t b = 0; b < all.size();) {
        std::size_t e = b;
        while (e < all.size() && all[e].first == all[b].first)
            ++e;
        const std::uint64_t key = all[b].first;
        if (key & SmallBlock) {
            for (std::size_t x = b; x < e; ++x) {
                for (std::size_t y = x + 1; y < e; ++y) {
                    const int p = int(all[x].second), q = int(all[y].second);
                    if (p != q && smallestShared(p, q) == key)
                        visit(std::min(p, q), std::max(p, q), true);
                    pace();
                }
            }
        } else if (!(key & SmallOnly)) {
            members.clear();
            for (std::size_t x = b; x < e; ++x)
                members.push_back(int(all[x].second));
            for (int order = 0; order < 2; ++order) {
                // Sort by the item's other values so that likely duplicates are near.
                sortKeys.assign(members.size(), std::string());
                std::vector<std::size_t> idx(members.size());
                for (std::size_t x = 0; x < members.size(); ++x) {
                    idx[x] = x;
                    std::string& s = sortKeys[x];
                    const int i = members[x];
                    const int F = int(fields.size());
                    for (int f0 = 0; f0 < F; ++f0) {
                        const int f = order == 0 ? f0 : F - 1 - f0;
                        if (cell(i, f))
                            s += prefix(value(i, f).prep.canon, 12);
                        s += '|';
                    }
                    pace();
                }
                std::sort(idx.begin(), idx.end(),
                          [&](std::size_t x, std::size_t y) { return sortKeys[x] < sortKeys[y]; });
                for (std::size_t x = 0; x < idx.size(); ++x) {
                    for (std::size_t y = x + 1; y < idx.size() && y <= x + Window; ++y) {
                        const int p = members[idx[x]], q = members[idx[y]];
                        if (p != q && smallestShared(p, q) == 0)
                            windowed.push_back((std::uint64_t(std::min(p, q)) << 32) |
                                               std::uint64_t(std::max(p, q)));
                    }
                    pace();
                }
            }
            // The block's pairs from both orders, each once. (A pair that two large blocks
            // share may come again from the other one; it then scores the same.)
            std::sort(windowed.begin(), windowed.end());
            windowed.erase(std::unique(windowed.begin(), windowed.end()), windowed.end());
            pace.check();
            for (std::uint64_t pair : windowed) {
                visit(int(pair >> 32), int(pair & 0xffffffffu), false);
                pace();
            }
            windowed.clear();
        }
        b = e;
    }
}

// ---- Clustering ------------------------------------------------------------------------

namespace {
constexpr double PlainlyDifferent = 0.0005; // a cross pair below this keeps two groups apart
constexpr std::size_t CrossSample = 8;     // members per side compared when joining groups
} // namespace

std::vector<Group> SimilarSearch::Impl::cluster(std::vector<std::tuple<double, int, int>>& edges,
                                                Pacer& pace) {
    std::sort(edges.begin(), edges.end(), [](const auto& x, const auto& y) {
        if (std::get<0>(x) != std::get<0>(y))
            return std::get<0>(x) > std::get<0>(y);
        return std::make_pair(std::get<1>(x), std::get<2>(x)) <
               std::make_pair(std::get<1>(y), std::get<2>(y));
    });
    // Each group is held by its root: its members (the root first, then the members of the
    // groups it took in, in the order they came), its score and the pairs that joined it.
    // Every member points at its root, so a join relabels the smaller group only.
    struct Held {
        std::vector<int> members;              // empty while the item is alone
        std::vector<std::pair<int, int>> joins;
        double score = 1.0;
    };
    std::vector<int> root(std::size_t(count), -1); // -1: alone, or a group's root
    std::unordered_map<int, Held> held;
    auto rootOf = [&](int i) { return root[std::size_t(i)] < 0 ? i : root[std::size_t(i)]; };
    // A root's members; an item alone is a group of one.
    int alone[2] = {0, 0};
    auto membersOf = [&](int r, int side) -> std::span<const int> {
        if (const auto it = held.find(r); it != held.end())
            return it->second.members;
        alone[side] = r;
        return {&alone[side], 1};
    };
    // Up to CrossSample members spread evenly over the group.
    auto sample = [](std::span<const int> m, std::array<int, CrossSample>& out) {
        std::size_t n = 0;
        const std::size_t step = std::max<std::size_t>(1, m.size() / CrossSample);
        for (std::size_t x = 0; x < m.size() && n < CrossSample; x += step)
            out[n++] = m[x];
        return n;
    };
    const bool anyApart = std::any_of(apartOf.begin(), apartOf.end(),
                                      [](const std::vector<int>& a) { return !a.empty(); });
    const double threshold = options.threshold;
    std::vector<SlotOutcome> cross;
    std::array<int, CrossSample> sa{}, sb{};
    for (const auto& [s, a, b] : edges) {
        pace();
        const int ra = rootOf(a), rb = rootOf(b);
        if (ra == rb)
            continue;
        const std::span<const int> ma = membersOf(ra, 0);
        const std::span<const int> mb = membersOf(rb, 1);
        // Never join items that were kept apart, not even through others.
        if (anyApart) {
            const std::span<const int> smaller = ma.size() <= mb.size() ? ma : mb;
            const int otherRoot = ma.size() <= mb.size() ? rb : ra;
            bool forbidden = false;
            for (int x : smaller) {
                if (std::size_t(x) < apartOf.size())
                    for (int y : apartOf[std::size_t(x)])
                        forbidden = forbidden || rootOf(y) == otherRoot;
            }
            if (forbidden)
                continue;
        }
        // Average linkage over a sample of the cross pairs, and no cross pair
        // plainly different: the group does not chain.
        double link = s;
        if (ma.size() > 1 || mb.size() > 1) {
            const std::size_t na = sample(ma, sa), nb = sample(mb, sb);
            double lowest = 1, probSum = 0;
            int n = 0;
            for (std::size_t i = 0; i < na; ++i)
                for (std::size_t j = 0; j < nb; ++j) {
                    const int x = sa[i], y = sb[j];
                    double p = s;
                    if (!((x == a && y == b) || (x == b && y == a))) {
                        compareSlots(x, y, cross);
                        p = logistic(weightOf(x, y, cross));
                        // Sharing nothing while differing on two fields or more is plainly
                        // different, whatever the weights say.
                        int agree = 0, differ = 0;
                        for (const SlotOutcome& c : cross) {
                            agree += c.level >= Weak;
                            differ += c.level == Differ;
                        }
                        if (agree == 0 && differ >= 2)
                            p = 0;
                    }
                    probSum += p;
                    lowest = std::min(lowest, p);
                    ++n;
                }
            pace.check();
            if (probSum / n < threshold || lowest < PlainlyDifferent)
                continue;
            link = probSum / n;
        }
        // Join the smaller group into the larger (on a tie, the second into the first).
        int keep = ra, gone = rb;
        if (ma.size() < mb.size())
            std::swap(keep, gone);
        Held joined;
        if (const auto it = held.find(gone); it != held.end()) {
            joined = std::move(it->second);
            held.erase(it);
        } else {
            joined.members = {gone};
        }
        Held& kept = held[keep];
        if (kept.members.empty())
            kept.members = {keep};
        for (int x : joined.members)
            root[std::size_t(x)] = keep;
        root[std::size_t(keep)] = -1;
        kept.members.insert(kept.members.end(), joined.members.begin(), joined.members.end());
        kept.score = std::min({link, kept.score, joined.score});
        kept.joins.insert(kept.joins.end(), joined.joins.begin(), joined.joins.end());
        kept.joins.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::vector<Group> groups;
    for (auto& [r, h] : held) {
        if (h.members.size() < 2)
            continue;
        Group g;
        g.members = std::move(h.members);
        std::sort(g.members.begin(), g.members.end());
        g.score = h.score;
        g.matchedOn = evidence(h.joins);
        groups.push_back(std::move(g));
        pace();
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& x, const Group& y) { return x.members.front() < y.members.front(); });
    return groups;
}

std::vector<Evidence> SimilarSearch::Impl::evidence(
    const std::vector<std::pair<int, int>>& pairs) const {
    std::vector<std::pair<int, Evidence>> out; // by field position
    std::vector<std::vector<SlotOutcome>> outcomes;
    for (const auto& [a, b] : pairs) {
        outcomes.emplace_back();
        compareSlots(a, b, outcomes.back());
    }
    // One field (or compared set of fields) over all joining pairs: shown when no pair
    // differs on it and at least one has it.
    auto add = [&](const std::vector<SlotOutcome>& perPair) {
        bool any = false, allSame = true;
        int field = -1;
        QStringList values;
        for (std::size_t e = 0; e < perPair.size(); ++e) {
            const SlotOutcome& o = perPair[e];
            if (o.level < 0)
                continue;
            if (o.level == Differ)
                return;
            any = true;
            if (field < 0)
                field = o.fieldA;
            if (!o.sameText) {
                allSame = false;
                for (const auto& [item, f] : {std::pair{pairs[e].first, o.fieldA},
                                              std::pair{pairs[e].second, o.fieldB}}) {
                    const QString v = QString::fromStdString(value(item, f).raw);
                    if (!values.contains(v) && values.size() < 4)
                        values << v;
                }
            }
        }
        if (!any || field < 0)
            return;
        Evidence ev;
        ev.field = fields[std::size_t(field)].caption;
        ev.how = allSame ? QStringLiteral("=") : QStringLiteral("≈");
        if (!allSame)
            ev.values = values;
        out.emplace_back(field, std::move(ev));
    };
    std::vector<SlotOutcome> perPair(pairs.size());
    for (std::size_t s = 0; s < parts.size(); ++s) {
        if (parts[s].part == Slot::HouseNumber)
            continue; // the street is shown once, as a whole
        if (!parts[s].locality && parts[s].part == Slot::Whole) {
            for (std::size_t e = 0; e < pairs.size(); ++e)
                perPair[e] = outcomes[e][s];
            add(perPair);
            continue;
        }
        for (int f : parts[s].fields) {
            for (std::size_t e = 0; e < pairs.size(); ++e) {
                const auto [a, b] = pairs[e];
                SlotOutcome o;
                if (cell(a, f) && cell(b, f)) {
                    const Outcome c = compare(fields[std::size_t(f)].kind, value(a, f).prep,
                                              value(b, f).prep);
                    o = {c.level, c.sameText, f, f, false};
                }
                perPair[e] = o;
            }
            add(perPair);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Evidence> result;
    for (auto& [f, ev] : out)
        result.push_back(std::move(ev));
    return result;
}

double SimilarSearch::pairScore(int a, int b) const {
    if (a < 0 || b < 0 || a >= d->count || b >= d->count || d->model.w.size() != d->parts.size())
        return 0;
    return d->score(a, b);
}

double SimilarSearch::agreementWeight(int field) const {
    // A street counts both its parts: house number and name.
    double w = 0;
    for (std::size_t s = 0; s < d->parts.size() && s < d->model.w.size(); ++s) {
        const auto& f = d->parts[s].fields;
        if (std::find(f.begin(), f.end(), field) != f.end()) {
            w += d->model.w[s][Same];
            if (d->parts[s].part == Slot::Whole)
                break;
        }
    }
    return w;
}

bool SimilarSearch::weightsFitted() const { return d->fitted; }

// ---- The run ---------------------------------------------------------------------------

std::vector<Group> SimilarSearch::run() {
    Pacer pace(d->options.breathe, d->options.cancel);
    try {
        pace.check();
        if (d->count < 2 || d->fields.empty())
            return {};
        d->makeSlots();
        d->apartOf.assign(std::size_t(d->count), {});
        for (const auto& [a, b] : d->apart) {
            if (a < d->count && b < d->count) {
                d->apartOf[std::size_t(a)].push_back(b);
                d->apartOf[std::size_t(b)].push_back(a);
            }
        }
        d->computeTermFrequencies(pace);
        d->makeKeys(pace);
        d->estimateU(pace);

        // Fit the weights on the candidate pairs' patterns (on a sample when they are many).
        std::unordered_map<std::uint64_t, double> patterns;
        std::vector<SlotOutcome> o;
        std::uint64_t seen = 0, sampled = 0;
        const std::uint64_t sampleLimit = 400'000;
        std::uint64_t stride = 1;
        // The pairs compared for the fit, by their number among the small blocks' pairs,
        // with what scoring them needs.
        std::vector<std::uint64_t> keptAt;
        Impl::Kept kept;
        // Fitted on the pairs of small blocks: a large block walked in windows brings
        // mostly different people who share a common name, and they would pull the fit
        // towards "same name" instead of "same person".
        d->forEachCandidate(pace, [&](int a, int b, bool small) {
            if (!small)
                return;
            const std::uint64_t at = seen++;
            if (at % stride != 0)
                return;
            d->compareSlots(a, b, o);
            patterns[d->pattern(o)] += double(stride);
            keptAt.push_back(at);
            d->keep(a, b, o, kept);
            if (++sampled >= sampleLimit * 2) {
                // Too many: keep every other one from now on.
                stride *= 2;
                sampled = sampleLimit;
            }
        });
        d->fit(patterns, pace);
        d->model.w.assign(d->parts.size(), {});
        for (std::size_t s = 0; s < d->parts.size(); ++s)
            for (std::size_t l = 0; l < LevelCount; ++l)
                d->model.w[s][l] = std::log(d->model.m[s][l] / d->model.u[s][l]);

        // Score every candidate pair; keep those above the threshold.
        std::vector<std::tuple<double, int, int>> edges;
        const double threshold = d->options.threshold;
        std::uint64_t smallAt = 0;
        std::size_t next = 0;
        d->forEachCandidate(pace, [&](int a, int b, bool small) {
            double w;
            if (small && next < keptAt.size() && keptAt[next] == smallAt) {
                w = d->keptWeight(kept, next++);
            } else {
                d->compareSlots(a, b, o);
                w = d->weightOf(a, b, o);
            }
            smallAt += small;
            const double p = logistic(w);
            if (p >= threshold)
                edges.emplace_back(p, a, b);
        });
        return d->cluster(edges, pace);
    } catch (const Cancelled&) {
        return {};
    }
}

} // namespace twsp::similar
