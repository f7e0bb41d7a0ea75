#include "base/HeapAhead.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

bool SystemCanPopulate() {
#ifdef MADV_POPULATE_WRITE
    const long page = ::sysconf(_SC_PAGESIZE);
    void* p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool can = p != MAP_FAILED && ::madvise(p, page, MADV_POPULATE_WRITE) == 0;
    if (p != MAP_FAILED) ::munmap(p, page);
    return can;
#else
    return false;
#endif
}

bool Resident(char* start, std::size_t length) {
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (::mincore(start, length, pages.data()) != 0) return false;
    for (unsigned char p : pages)
        if (!(p & 1)) return false;
    return true;
}

} // namespace

// Heap set aside for start-up: whole pages, made present from another thread while they
// are the allocator's, and then handed out by it as any free memory.
TEST(HeapAhead, SetsAsideHeapPagesThatAnotherThreadMakesPresent) {
    constexpr std::size_t kBytes = 2 << 20;
    THeapAhead heap(kBytes);
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::size_t total = 0;
    for (const auto& [start, length] : heap.Ranges()) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % page, 0u);
        EXPECT_EQ(length % page, 0u);
        total += length;
    }
    EXPECT_GE(total, kBytes * 9 / 10);

    std::size_t made = 0;
    std::vector<void*> meanwhile; // the main thread keeps allocating as it would at start-up
    std::thread helper([&] { made = heap.MakePresent(); });
    for (int i = 0; i < 2000; ++i) meanwhile.push_back(std::malloc(700));
    helper.join();
    if (!SystemCanPopulate()) GTEST_SKIP() << "this kernel cannot make pages present ahead";
    EXPECT_EQ(made, total);
    for (const auto& [start, length] : heap.Ranges()) EXPECT_TRUE(Resident(start, length));

#if !defined(__SANITIZE_ADDRESS__)
    // The allocator carves later allocations out of the memory set aside.
    const auto inside = [&heap](const void* p) {
        for (const auto& [start, length] : heap.Ranges())
            if (p >= start && p < start + length) return true;
        return false;
    };
    int carved = 0;
    for (void* p : meanwhile) carved += inside(p);
    EXPECT_GT(carved, 0);
#endif
    for (void* p : meanwhile) std::free(p);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Once start-up is over, the pages it did not use go back to the system rather than stay
// resident for the life of the program.
TEST(HeapAhead, GivesBackWhatStartUpLeftUnused) {
    THeapAhead heap(2 << 20);
    if (!SystemCanPopulate() || heap.MakePresent() == 0)
        GTEST_SKIP() << "this kernel cannot make pages present ahead";
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto residentPages = [&heap, page] {
        std::size_t count = 0;
        for (const auto& [start, length] : heap.Ranges()) {
            std::vector<unsigned char> pages(length / page);
            if (::mincore(start, length, pages.data()) == 0)
                for (unsigned char p : pages) count += p & 1;
        }
        return count;
    };
    const std::size_t before = residentPages();
    void* kept = std::malloc(100 * 1024); // taken by start-up: stays
    std::memset(kept, 1, 100 * 1024);
    heap.GiveBackUnused();
    EXPECT_LT(residentPages(), before / 4);
    std::free(kept);
}
#endif
