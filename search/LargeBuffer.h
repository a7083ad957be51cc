#pragma once
// Zeroed memory for large tables that are read at random. Where the system offers
// huge pages, the buffer asks for them, so that a lookup in a table of many megabytes
// costs fewer address translations.

#include <cstddef>

namespace twsp {

class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() const { return data_; }

private:
    void release();
    char* data_ = nullptr;
    // What was obtained from the system, of which data_ is an aligned part.
    void* base_ = nullptr;
    std::size_t baseSize_ = 0;
};

} // namespace twsp
