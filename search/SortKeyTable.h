#pragma once
// A hash table from byte strings (collation sort keys) to short texts (entry IDs),
// built for a million entries: the bytes of both live in large blocks, and the table
// itself holds one 64-bit word per slot, so an entry costs one allocation-free insert
// and a lookup touches two cache lines at most.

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

    qsizetype size() const { return qsizetype(entries_.size()); }
    // Room for this many entries in all without regrowing the slots.
    void reserve(qsizetype entries);
    // Forgets every entry and gives back the memory.
    void clear();

private:
    struct Entry {
        const char* bytes; // the key, then the text
        std::uint32_t keyLength;
        // The text's length in code units; the top bit set when it is kept as UTF-16
        // rather than as one byte per character.
        std::uint32_t textLength;
    };
    static constexpr std::uint32_t kWideText = 0x80000000u;

    char* allocate(std::size_t bytes);
    void grow(std::size_t slotCount);
    bool keyEquals(const Entry& entry, QByteArrayView key) const;
    QString textOf(const Entry& entry) const;

    // A slot is 0 when empty, otherwise the hash's upper half and the entry's index + 1.
    std::vector<std::uint64_t> slots_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t freeBytes_ = 0;
};

} // namespace twsp
