#pragma once
// Generated sample contacts for demos and benchmarks: realistic names, e-mail
// addresses, phones, companies and addresses from built-in lists, a share of which
// come again with the small differences of a real address book. The same seed gives
// the same contacts on every machine.

#include "ContactRecord.h"

#include <QtGlobal>
#include <random>

namespace twsp::storetool {

struct SampleOptions {
    qint64 contacts = 0;
    double duplicateShare = 0.0; // 0 <= share < 1
    quint64 seed = 1;
};

// Uniform draws from a std::mt19937_64 whose results do not depend on the standard
// library (the std distributions differ between implementations).
class SampleRandom {
public:
    explicit SampleRandom(quint64 seed) : engine_(seed) {}
    // 0 <= result < n (n > 0), without modulo bias.
    quint64 below(quint64 n);
    // 0 <= result < 1.
    double unit() { return double(engine_() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    template <class List> const auto& pick(const List& list) {
        return list[qsizetype(below(quint64(list.size())))];
    }

private:
    std::mt19937_64 engine_;
};

class SampleContacts {
public:
    explicit SampleContacts(const SampleOptions& options);

    // The next contact; false once all are given.
    bool next(contacts::ContactRecord& record);
    bool lastWasDuplicate() const { return lastWasDuplicate_; }
    // How many of the contacts are duplicates of an earlier one.
    qint64 plannedDuplicates() const;

private:
    contacts::ContactRecord original(qint64 index) const;
    void vary(contacts::ContactRecord& record, SampleRandom& random) const;
    bool isDuplicatePosition(qint64 position) const;

    SampleOptions options_;
    qint64 position_ = 0;
    qint64 originals_ = 0;
    bool lastWasDuplicate_ = false;
};

} // namespace twsp::storetool
