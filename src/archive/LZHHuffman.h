// Code lengths for the encoders: Huffman over the symbol counts with a heap,
// limited in depth, always forming a complete code; and the canonical codes.
#pragma once

#include <cstdint>

namespace qv::lzh {

// Fills len[0..n) for the counts freq[0..n); symbols of count 0 get length 0.
// Needs at least two symbols of nonzero count; no length exceeds maxLen.
void HuffmanLengths(const std::uint32_t* freq, unsigned n, unsigned maxLen, std::uint8_t* len);

// The codes that the decoders assign: by length, then by symbol.
void CanonicalCodes(const std::uint8_t* len, unsigned n, std::uint16_t* code);

} // namespace qv::lzh
