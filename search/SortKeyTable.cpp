/*
 * Stores key/text pairs as records packed end to end into large blocks and indexes them with an
 * open-addressed table of 64-bit slots probed linearly. findOrInsert grows the slots first so they
 * stay at most half full, probes from the key's hash and checks a slot's tag before reading its
 * record; on a miss it appends a record through allocate and fills the empty slot where the probe
 * stopped. grow rebuilds every slot by walking the blocks' records and hashing their keys again,
 * since no hash is kept in a record. Slots hold block indexes and offsets, so clear drops slots
 * and blocks together.
 */
#include "search/SortKeyTable.h"

#include <QHashFunctions>
#include <cstring>
#include <new>
#include <stdexcept>

namespace twsp {
namespace {

// Blocks are this large, except one made for a single larger record. A record starts
// within the first kBlockBytes of its block, so that its offset fits kOffsetBits.
constexpr int kOffsetBits = 21;
// 2^21 = 2,097,152 bytes; with the 40 place bits this leaves 19 bits for the block index, so at
// most 524,288 blocks.
constexpr std::size_t kBlockBytes = std::size_t(1) << kOffsetBits;
// A slot: the hash's top 24 bits, then the place (block index and offset) in 40.
constexpr int kPlaceBits = 40;
constexpr std::uint64_t kPlaceMask = (std::uint64_t(1) << kPlaceBits) - 1;
// Slot counts start here and only double, so they stay powers of two and `hash & (count - 1)`
// picks the starting slot.
constexpr std::size_t kMinSlots = 64;

// Used both when inserting and when grow rehashes stored keys, so a key always starts its probe
// from the same slot for a given slot count.
std::uint64_t hashOf(QByteArrayView key) {
    return std::uint64_t(qHashBits(key.data(), std::size_t(key.size()), 0x9E3779B97F4A7C15ull));
}

// Keeps the hash's top 24 bits as the tag and forces the lowest of them to 1, so two hashes that
// differ only in that bit share a tag; the record's key bytes settle such cases.
std::uint64_t tagOf(std::uint64_t hash) {
    // Never 0, so that a slot holding an entry is never mistaken for an empty one.
    return (hash >> kPlaceBits) | 1u;
}

// Rounded up so that the next record stays aligned for its lengths.
template <typename Record> std::size_t padded(std::size_t bytes) {
    // For example, if alignof(Record) is 4, 23 bytes become 24 and 24 stays 24.
    return (bytes + alignof(Record) - 1) & ~(alignof(Record) - 1);
}

// True when every UTF-16 unit is at most 0xFF, so the text can be stored one byte per character
// and read back with fromLatin1; an empty text is true.
bool fitsInBytes(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

SortKeyTable::SortKeyTable() = default;
SortKeyTable::~SortKeyTable() = default;

// For example, with the 8-byte header, a 10-byte key and a 5-character narrow text give 23 bytes,
// padded to 24; the same text stored wide adds 10 text bytes instead. This must match what
// allocate reserved, because grow steps from record to record by it.
std::size_t SortKeyTable::Record::size() const {
    const std::size_t textBytes =
        (textLength & kWideText) ? (textLength & ~kWideText) * sizeof(QChar) : textLength;
    return padded<Record>(sizeof(Record) + keyLength + textBytes);
}

// The place must fit in 40 bits; allocate keeps it there by capping the block count and starting
// records within kBlockBytes.
std::uint64_t SortKeyTable::slotFor(std::uint64_t hash, Place place) {
    return (tagOf(hash) << kPlaceBits) | place;
}

// Bump allocation in the last block. When the remaining bytes are too few, a new block of
// max(bytes, kBlockBytes) is opened and the old block's tail stays unused. A length_error is
// thrown before a block index would exceed its 19 bits. The place is the block's index shifted by
// kOffsetBits plus the offset where the record starts.
char* SortKeyTable::allocate(std::size_t bytes, Place& place) {
    bytes = padded<Record>(bytes);
    if (bytes > freeBytes_) {
        const std::size_t size = std::max(bytes, kBlockBytes);
        if (blocks_.size() >= (std::size_t(1) << (kPlaceBits - kOffsetBits)))
            throw std::length_error("the table of comparison keys is full");
        Block block;
        block.bytes = LargeBuffer(size);
        blocks_.push_back(std::move(block));
        freeBytes_ = size;
    }
    Block& block = blocks_.back();
    place = (Place(blocks_.size() - 1) << kOffsetBits) | Place(block.used);
    char* at = block.bytes.data() + block.used;
    block.used += bytes;
    freeBytes_ -= bytes;
    return at;
}

// Splits a place back into block index (top bits) and offset (low 21 bits).
const SortKeyTable::Record& SortKeyTable::recordAt(Place place) const {
    const Block& block = blocks_[std::size_t(place >> kOffsetBits)];
    return *reinterpret_cast<const Record*>(block.bytes.data() +
                                            (place & ((Place(1) << kOffsetBits) - 1)));
}

// For example, 100 entries: 64 -> 128 -> 256, since 128 is still below 200, so 256 slots. Never
// shrinks the table.
void SortKeyTable::reserve(qsizetype entries) {
    std::size_t wanted = kMinSlots;
    // At most half full, so that a probe ends after a slot or two.
    while (wanted < std::size_t(entries) * 2)
        wanted *= 2;
    if (wanted > slotCount_)
        grow(wanted);
}

// Swapping with an empty vector also gives back the vector's capacity; with slotCount_ at 0 the
// next findOrInsert grows to kMinSlots.
void SortKeyTable::clear() {
    slots_ = LargeBuffer();
    slotCount_ = 0;
    std::vector<Block>().swap(blocks_);
    freeBytes_ = 0;
    count_ = 0;
}

// The new table is filled from the records rather than the old slots, so it does not depend on the
// old slot layout. slotCount must be a power of two for the mask.
void SortKeyTable::grow(std::size_t slotCount) {
    LargeBuffer buffer(slotCount * sizeof(std::uint64_t));
    auto* table = reinterpret_cast<std::uint64_t*>(buffer.data());
    const std::size_t mask = slotCount - 1;
    // Every record, block by block, in the order they were stored.
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const char* bytes = blocks_[b].bytes.data();
        // Steps by Record::size, which includes the padding allocate added, so it lands exactly on
        // the next record.
        for (std::size_t offset = 0; offset < blocks_[b].used;) {
            const auto& r = *reinterpret_cast<const Record*>(bytes + offset);
            const std::uint64_t hash = hashOf(QByteArrayView(r.key(), r.keyLength));
            std::size_t at = std::size_t(hash) & mask;
            while (table[at] != 0)
                at = (at + 1) & mask;
            table[at] = slotFor(hash, (Place(b) << kOffsetBits) | Place(offset));
            offset += r.size();
        }
    }
    slots_ = std::move(buffer);
    slotCount_ = slotCount;
}

// Undoes the store: wide texts are copied back as UTF-16 units, narrow ones are read as Latin-1,
// which turns each stored byte back into the same code unit.
QString SortKeyTable::textOf(const Record& record) {
    if (record.textLength & kWideText) {
        QString wide(qsizetype(record.textLength & ~kWideText), Qt::Uninitialized);
        std::memcpy(wide.data(), record.text(), std::size_t(wide.size()) * sizeof(QChar));
        return wide;
    }
    return QString::fromLatin1(record.text(), qsizetype(record.textLength));
}

std::optional<QString> SortKeyTable::findOrInsert(QByteArrayView key, const QString& text) {
    // The growth check comes before probing so that the later empty slot found by the probe is
    // still the right one to fill. For example, 32 entries in 64 slots: 33 * 2 = 66 > 64, so the
    // table grows to 128; an empty table grows to 64.
    if (std::size_t(count_ + 1) * 2 > slotCount_)
        grow(std::max(kMinSlots, slotCount_ * 2));
    const std::uint64_t hash = hashOf(key);
    const std::uint64_t tag = tagOf(hash);
    std::uint64_t* const table = slotData();
    const std::size_t mask = slotCount_ - 1;
    std::size_t at = std::size_t(hash) & mask;
    // The half-full rule guarantees an empty slot, which ends every probe; that slot is where a
    // new record goes.
    for (; table[at] != 0; at = (at + 1) & mask) {
        const std::uint64_t slot = table[at];
        // A tag mismatch skips the slot without touching the record's block.
        if ((slot >> kPlaceBits) != tag)
            continue;
        const Record& r = recordAt(slot & kPlaceMask);
        if (r.keyLength == std::uint32_t(key.size()) &&
            std::memcmp(r.key(), key.data(), std::size_t(key.size())) == 0)
            return textOf(r);
    }

    // If allocate throws, no slot is written and count_ is unchanged.
    const bool narrow = fitsInBytes(text);
    const std::size_t textBytes = std::size_t(text.size()) * (narrow ? 1 : sizeof(QChar));
    Place place = 0;
    char* bytes = allocate(sizeof(Record) + std::size_t(key.size()) + textBytes, place);
    new (bytes)
        Record{std::uint32_t(key.size()), std::uint32_t(text.size()) | (narrow ? 0u : kWideText)};
    std::memcpy(bytes + sizeof(Record), key.data(), std::size_t(key.size()));
    char* textAt = bytes + sizeof(Record) + key.size();
    if (narrow) {
        for (const QChar c : text)
            *textAt++ = char(c.unicode());
    } else {
        std::memcpy(textAt, text.constData(), textBytes);
    }
    table[at] = slotFor(hash, place);
    ++count_;
    return std::nullopt;
}

} // namespace twsp
