#pragma once
// A hash table from byte strings (collation sort keys) to short texts (entry IDs),
// built for a million entries: the bytes of both live in large blocks, and the table
// itself holds one 64-bit word per slot, so an entry costs one allocation-free insert
// and a lookup touches two cache lines at most.

#include "search/LargeBuffer.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace twsp {

class SortKeyTable {
public:
    SortKeyTable();
    ~SortKeyTable();
    SortKeyTable(const SortKeyTable&) = delete;
    SortKeyTable& operator=(const SortKeyTable&) = delete;

    // The text stored under `key`, or, when there is none, stores `text` under it and
    // gives nothing.
    std::optional<QString> findOrInsert(QByteArrayView key, const QString& text);

    qsizetype size() const { return count_; }
    // Room for this many entries in all without regrowing the slots.
    void reserve(qsizetype entries);
    // Forgets every entry and gives back the memory.
    void clear();

private:
    // An entry lives in a block as a record: the key's length, the text's length (in
    // code units; the top bit set when it is kept as UTF-16 rather than as one byte per
    // character), the key's bytes, then the text's. A slot points at its record
    // directly, so that a lookup reads the slot and the record and nothing between.
    struct Record {
        std::uint32_t keyLength;
        std::uint32_t textLength;
        const char* key() const { return reinterpret_cast<const char*>(this + 1); }
        const char* text() const { return key() + keyLength; }
        // The bytes of the record in its block, the padding that keeps the next one
        // aligned included.
        std::size_t size() const;
    };
    static constexpr std::uint32_t kWideText = 0x80000000u;

    // Where a record starts: the block's index and the offset in it.
    using Place = std::uint64_t;
    char* allocate(std::size_t bytes, Place& place);
    const Record& recordAt(Place place) const;
    void grow(std::size_t slotCount);
    static std::uint64_t slotFor(std::uint64_t hash, Place place);
    static QString textOf(const Record& record);

    // A slot is 0 when empty, otherwise the hash's top bits and the record's place.
    LargeBuffer slots_;
    std::size_t slotCount_ = 0;
    std::uint64_t* slotData() const { return reinterpret_cast<std::uint64_t*>(slots_.data()); }
    struct Block {
        LargeBuffer bytes;
        std::size_t used = 0;
    };
    std::vector<Block> blocks_;
    std::size_t freeBytes_ = 0;
    qsizetype count_ = 0;
};

} // namespace twsp
