/*
 * Builds the deterministic sample data for the coder benchmarks. MixedData appends 256 KiB slices
 * in a repeating pattern of two text slices and one binary slice, all drawn from one generator
 * with a fixed seed, so a given size always yields the same bytes. Each appender writes exactly
 * the count it is asked for and cuts off its last overshoot.
 */
#include "LZHBenchData.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qv::bench {

namespace {

// Words drawn with a skewed choice, with numbers, punctuation and line breaks.
void AppendText(std::string& s, std::size_t n, std::mt19937& rng) {
    // The 2000 words are built once from their own seed, so they do not depend on how much of rng
    // has been used; each word has 2 to 10 lowercase letters.
    static const std::vector<std::string> kWords = [] {
        std::vector<std::string> w;
        std::mt19937 r(42);
        for (int i = 0; i < 2000; ++i) {
            std::string word;
            const int len = 2 + static_cast<int>(r() % 9);
            for (int k = 0; k < len; ++k) word += static_cast<char>('a' + r() % 26);
            w.push_back(word);
        }
        return w;
    }();
    const std::size_t end = s.size() + n;
    while (s.size() < end) {
        const unsigned r = rng();
        // The product of two values below 2000, divided by 2000, is also below 2000. For example,
        // 1000 and 500 give index 250, so low indices come up far more often.
        const unsigned pick = (r % 2000) * ((r >> 11) % 2000) / 2000; // favours the first words
        // About one draw in 16 gives a number below 10000 in place of a word; this uses an extra
        // rng value.
        if ((r >> 22) % 16 == 0)
            s += std::to_string(rng() % 10000);
        else
            s += kWords[pick];
        // The top bits of r choose the separator: 3 of the 16 cases give punctuation or a line
        // break, and the rest give a space.
        switch ((r >> 26) % 16) {
        case 0:
            s += ". ";
            break;
        case 1:
            s += ",\n";
            break;
        case 2:
            s += "\n";
            break;
        default:
            s += ' ';
        }
    }
    // The last word or separator may run past the target, so resize trims the slice to exactly n
    // bytes.
    s.resize(end);
}

// Records of counters, small values, floats and an occasional random block.
void AppendBinary(std::string& s, std::size_t n, std::mt19937& rng) {
    const std::size_t end = s.size() + n;
    // The counter starts below 1000 and goes up by one per record.
    std::uint32_t counter = rng() % 1000;
    while (s.size() < end) {
        // About one pass in 64 writes 256 random bytes in place of a record.
        if (rng() % 64 == 0) {
            for (int i = 0; i < 256; ++i) s += static_cast<char>(rng());
            continue;
        }
        // Each record is four 32-bit words: the counter, a value below 256, 0x00400000 plus a
        // multiple of 16 up to 1008, and a float.
        std::uint32_t rec[4] = {counter++, static_cast<std::uint32_t>(rng() % 256),
                                static_cast<std::uint32_t>(0x00400000u + (rng() % 64) * 16), 0};
        // A value below 1000 divided by 8 gives multiples of 0.125, from 0 to 124.875.
        const float f = static_cast<float>(rng() % 1000) / 8.0f;
        __builtin_memcpy(&rec[3], &f, 4);
        // The words are appended in host byte order.
        s.append(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    s.resize(end);
}

} // namespace

std::string MixedData(std::size_t size) {
    std::mt19937 rng(2026);
    std::string s;
    s.reserve(size);
    constexpr std::size_t kSlice = 256 * 1024;
    for (unsigned i = 0; s.size() < size; ++i) {
        const std::size_t n = std::min(kSlice, size - s.size());
        // Slices 0 and 1 are text, slice 2 is binary, and so on. The last slice is shorter when
        // size is not a multiple of 256 KiB.
        if (i % 3 == 2)
            AppendBinary(s, n, rng);
        else
            AppendText(s, n, rng);
    }
    return s;
}

} // namespace qv::bench
