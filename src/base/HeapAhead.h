// Heap memory set aside for start-up, made present in bulk.
//
// Start-up fills a fresh heap page by page, and the first touch of each page is a page
// fault: 10 microseconds each on a virtual machine, some 7 ms of the main window's
// start-up. THeapAhead puts a few megabytes into the allocator's free lists at once, where
// start-up's allocations find them; MakePresent(), run on a second core while the first
// starts the toolkit, turns their pages present without touching what they hold.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

class THeapAhead {
public:
    // Sets aside about `bytes` of heap (main thread, before the start-up it is for).
    explicit THeapAhead(std::size_t bytes);
    // Leaves the memory to the allocator's ordinary rules.
    ~THeapAhead();
    THeapAhead(const THeapAhead&) = delete;
    THeapAhead& operator=(const THeapAhead&) = delete;

    // Makes the pages present; from any thread, while the memory is in use or not. Returns
    // the number of bytes it made present (0 where the system cannot).
    std::size_t MakePresent() const;

    // Once start-up is over (main thread): gives back to the system the pages of free heap,
    // those set aside that start-up left unused among them, which would otherwise stay
    // resident for the life of the program (1.5 MiB at rest).
    void GiveBackUnused();

    // The ranges set aside (start, length), page-aligned.
    const std::vector<std::pair<char*, std::size_t>>& Ranges() const { return ranges_; }

private:
    std::vector<std::pair<char*, std::size_t>> ranges_;
    void* fence_ = nullptr;
};

} // namespace qv
