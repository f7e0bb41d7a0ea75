// The adaptive Huffman tree of "-lh1-", shared by its decoder and encoder.
#pragma once

#include "archive/LZHBits.h"

namespace qv::lzh {

inline constexpr unsigned kLH1Window = 4096;
inline constexpr unsigned kLH1MaxMatch = 60;

// Nodes are kept in order of count; the children of a node sit side by side at
// son and son + 1, a leaf's son being kNodes + symbol.
struct TAdaptiveTree {
    static constexpr unsigned kChars = 314; // literals and lengths 3..60
    static constexpr unsigned kNodes = 2 * kChars - 1;
    static constexpr unsigned kRoot = kNodes - 1;
    static constexpr unsigned kMaxFreq = 0x8000;

    std::uint16_t freq[kNodes + 1]; // with a sentinel after the root
    std::uint16_t parent[kNodes + kChars];
    std::uint16_t son[kNodes];

    void Start();
    void Update(unsigned sym);

private:
    void Rebuild();
};

} // namespace qv::lzh
