#include "search/SortKeyTable.h"

#include <QHashFunctions>
#include <cstring>

namespace twsp {
namespace {

constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
constexpr std::size_t kMinSlots = 64;

std::uint64_t hashOf(QByteArrayView key) {
    return std::uint64_t(qHashBits(key.data(), std::size_t(key.size()), 0x9E3779B97F4A7C15ull));
}

std::uint32_t upperHalf(std::uint64_t hash) {
    // Never 0, so that a slot holding an entry is never mistaken for an empty one even
    // when the index part would be 0.
    return std::uint32_t(hash >> 32) | 1u;
}

bool fitsInBytes(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

SortKeyTable::SortKeyTable() = default;
SortKeyTable::~SortKeyTable() = default;

char* SortKeyTable::allocate(std::size_t bytes) {
    if (bytes > freeBytes_) {
        const std::size_t size = std::max(bytes, kBlockBytes);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        freeBytes_ = size;
    }
    char* at = free_;
    free_ += bytes;
    freeBytes_ -= bytes;
    return at;
}

void SortKeyTable::reserve(qsizetype entries) {
    std::size_t wanted = kMinSlots;
    // At most half full, so that a probe ends after a slot or two.
    while (wanted < std::size_t(entries) * 2)
        wanted *= 2;
    if (wanted > slots_.size())
        grow(wanted);
    entries_.reserve(std::size_t(entries));
}

void SortKeyTable::clear() {
    slots_ = {};
    entries_ = {};
    blocks_.clear();
    free_ = nullptr;
    freeBytes_ = 0;
}

void SortKeyTable::grow(std::size_t slotCount) {
    std::vector<std::uint64_t> table(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const std::uint64_t hash = hashOf(QByteArrayView(e.bytes, e.keyLength));
        std::size_t at = std::size_t(hash) & mask;
        while (table[at] != 0)
            at = (at + 1) & mask;
        table[at] = (std::uint64_t(upperHalf(hash)) << 32) | std::uint64_t(i + 1);
    }
    slots_ = std::move(table);
}

bool SortKeyTable::keyEquals(const Entry& entry, QByteArrayView key) const {
    return entry.keyLength == std::uint32_t(key.size()) &&
           std::memcmp(entry.bytes, key.data(), std::size_t(key.size())) == 0;
}

QString SortKeyTable::textOf(const Entry& entry) const {
    const char* text = entry.bytes + entry.keyLength;
    if (entry.textLength & kWideText) {
        QString wide(qsizetype(entry.textLength & ~kWideText), Qt::Uninitialized);
        std::memcpy(wide.data(), text, std::size_t(wide.size()) * sizeof(QChar));
        return wide;
    }
    return QString::fromLatin1(text, qsizetype(entry.textLength));
}

std::optional<QString> SortKeyTable::findOrInsert(QByteArrayView key, const QString& text) {
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow(std::max(kMinSlots, slots_.size() * 2));
    const std::uint64_t hash = hashOf(key);
    const std::uint32_t tag = upperHalf(hash);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::size_t(hash) & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (std::uint32_t(slot >> 32) != tag)
            continue;
        const Entry& entry = entries_[std::size_t(std::uint32_t(slot)) - 1];
        if (keyEquals(entry, key))
            return textOf(entry);
    }

    const bool narrow = fitsInBytes(text);
    const std::size_t textBytes = std::size_t(text.size()) * (narrow ? 1 : sizeof(QChar));
    char* bytes = allocate(std::size_t(key.size()) + textBytes);
    std::memcpy(bytes, key.data(), std::size_t(key.size()));
    char* textAt = bytes + key.size();
    if (narrow) {
        for (const QChar c : text)
            *textAt++ = char(c.unicode());
    } else {
        std::memcpy(textAt, text.constData(), textBytes);
    }
    entries_.push_back({bytes, std::uint32_t(key.size()),
                        std::uint32_t(text.size()) | (narrow ? 0u : kWideText)});
    slots_[at] = (std::uint64_t(tag) << 32) | std::uint64_t(entries_.size());
    return std::nullopt;
}

} // namespace twsp
