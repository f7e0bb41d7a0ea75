#include "base/HeapAhead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv {

namespace {

// Below the allocator's threshold (128 KiB) for mapping a block on its own, so the blocks
// come from the heap, where start-up's later allocations are carved.
constexpr std::size_t kBlock = 120 * 1024;

} // namespace

THeapAhead::THeapAhead(std::size_t bytes) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlock + 2);
    for (std::size_t taken = 0; taken <= bytes; taken += kBlock)
        if (void* block = std::malloc(kBlock)) blocks.push_back(block);
    if (blocks.empty()) return;
    // The block nearest the heap's end stays, cut to a few bytes: freed next to the end, the
    // others would merge into it and go back to the system at once.
    const auto last = std::max_element(blocks.begin(), blocks.end(), std::less<void*>());
    void* const kept = std::realloc(*last, 1);
    fence_ = kept ? kept : *last;
    blocks.erase(last);
    for (void* block : blocks) {
        // Whole pages inside the block: its first bytes hold the allocator's bookkeeping.
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + kBlock) & ~(page - 1);
        if (to > from) ranges_.emplace_back(reinterpret_cast<char*>(from), to - from);
        std::free(block);
    }
}

THeapAhead::~THeapAhead() {
    std::free(fence_);
}

void THeapAhead::GiveBackUnused() {
    std::free(fence_);
    fence_ = nullptr;
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

std::size_t THeapAhead::MakePresent() const {
#ifdef MADV_POPULATE_WRITE
    std::size_t made = 0;
    for (const auto& [start, length] : ranges_)
        if (::madvise(start, length, MADV_POPULATE_WRITE) == 0) made += length;
    return made;
#else
    return 0;
#endif
}

} // namespace qv
