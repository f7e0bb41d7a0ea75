// Huffman code lengths with a depth limit, and canonical code assignment.
#include "archive/LZHHuffman.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace qv::lzh {

void HuffmanLengths(const std::uint32_t* freq, unsigned n, unsigned maxLen, std::uint8_t* len) {
    std::fill(len, len + n, 0);
    // Leaves are 0..n-1, inner nodes follow in the order they are made.
    std::vector<unsigned> parent(2 * n, 0);
    using TEntry = std::pair<std::uint64_t, unsigned>; // count, node
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> heap;
    std::vector<unsigned> used;
    for (unsigned i = 0; i < n; ++i) {
        if (freq[i] == 0) continue;
        heap.emplace(freq[i], i);
        used.push_back(i);
    }
    unsigned next = n;
    while (heap.size() > 1) {
        const TEntry a = heap.top();
        heap.pop();
        const TEntry b = heap.top();
        heap.pop();
        parent[a.second] = parent[b.second] = next;
        heap.emplace(a.first + b.first, next++);
    }
    const unsigned root = next - 1;
    std::vector<unsigned> depth(2 * n, 0);
    for (unsigned node = root; node-- > n;) depth[node] = depth[parent[node]] + 1;

    // Count leaves by depth, those too deep at the limit, then restore the
    // Kraft sum: push the deepest short leaves down until the code is not
    // over-full, pull the deepest leaves up until it is complete.
    std::vector<std::uint64_t> count(maxLen + 1, 0);
    for (unsigned s : used) ++count[std::min(depth[parent[s]] + 1, maxLen)];
    const std::uint64_t full = 1ull << maxLen;
    std::uint64_t kraft = 0;
    for (unsigned d = 1; d <= maxLen; ++d) kraft += count[d] << (maxLen - d);
    while (kraft > full) {
        unsigned d = maxLen - 1;
        while (count[d] == 0) --d;
        --count[d];
        ++count[d + 1];
        kraft -= 1ull << (maxLen - d - 1);
    }
    while (kraft < full) {
        unsigned d = maxLen;
        while (count[d] == 0 || (1ull << (maxLen - d)) > full - kraft) --d;
        --count[d];
        ++count[d - 1];
        kraft += 1ull << (maxLen - d);
    }

    // The most frequent symbols take the shortest codes.
    std::stable_sort(used.begin(), used.end(), [&](unsigned a, unsigned b) { return freq[a] > freq[b]; });
    unsigned d = 1;
    for (unsigned s : used) {
        while (count[d] == 0) ++d;
        len[s] = static_cast<std::uint8_t>(d);
        --count[d];
    }
}

void CanonicalCodes(const std::uint8_t* len, unsigned n, std::uint16_t* code) {
    unsigned count[17] = {};
    for (unsigned i = 0; i < n; ++i) ++count[len[i]];
    std::uint32_t start[18] = {};
    for (unsigned l = 1; l <= 16; ++l) start[l + 1] = start[l] + (count[l] << (16 - l));
    for (unsigned i = 0; i < n; ++i) {
        const unsigned l = len[i];
        if (l == 0) continue;
        code[i] = static_cast<std::uint16_t>(start[l] >> (16 - l));
        start[l] += 1u << (16 - l);
    }
}

} // namespace qv::lzh
