#include "search/LargeBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace twsp {

namespace {
// Below this size a buffer is plain heap memory.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
} // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) {
    if (bytes == 0)
        return;
#ifdef __linux__
    if (bytes >= kHugePage) {
        // Anonymous pages come zeroed. Aligned to a huge page, with room to spare.
        baseSize_ = bytes + kHugePage;
        base_ =
            mmap(nullptr, baseSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
            throw std::bad_alloc();
        }
        const auto at =
            (reinterpret_cast<std::uintptr_t>(base_) + kHugePage - 1) & ~(kHugePage - 1);
        data_ = reinterpret_cast<char*>(at);
        // Only advice: without huge pages the buffer works all the same.
        madvise(data_, bytes, MADV_HUGEPAGE);
        return;
    }
#endif
    data_ = new char[bytes];
    std::memset(data_, 0, bytes);
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), base_(std::exchange(other.base_, nullptr)),
      baseSize_(std::exchange(other.baseSize_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        base_ = std::exchange(other.base_, nullptr);
        baseSize_ = std::exchange(other.baseSize_, 0);
    }
    return *this;
}

void LargeBuffer::release() {
#ifdef __linux__
    if (base_) {
        munmap(base_, baseSize_);
        base_ = nullptr;
        data_ = nullptr;
        return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
}

} // namespace twsp
