// The encoders' match finder: a sliding buffer over the run's input with hash
// chains of three-byte prefixes, and the longest-match search within a window.
#pragma once

#include "archive/LZHIO.h"

#include <algorithm>
#include <vector>

namespace qv::lzh {

struct TMatch {
    unsigned length = 0;   // 0 when there is none of at least kMinMatch
    unsigned distance = 0; // bytes between the source and the position, less one
};

class TMatchFinder {
public:
    static constexpr unsigned kMinMatch = 3;

    // window: how far back a source may start; maxMatch: the longest match;
    // maxChain: how many earlier positions one search may try.
    TMatchFinder(TLZHInput& in, unsigned window, unsigned maxMatch, unsigned maxChain)
        : in_(in), window_(window), maxMatch_(maxMatch), maxChain_(maxChain), buf_(kBuffer + kPad, 0),
          head_(kHashSize, 0), prev_(kPrevSize, 0) {
        Fill();
    }

    // Bytes from the current position to the end of the input (at most what is buffered).
    unsigned Available() const { return end_ - pos_; }
    std::uint8_t Current() const { return buf_[pos_]; }
    const std::uint8_t* Here() const { return &buf_[pos_]; }

    // Enters the current position into the chains and returns the longest match there.
    TMatch FindAndInsert() {
        TMatch best;
        const unsigned avail = Available();
        if (avail < kMinMatch) return best;
        const std::uint32_t h = Hash(&buf_[pos_]);
        const std::uint32_t self = base_ + pos_;
        std::uint32_t cand = head_[h];
        head_[h] = self;
        prev_[self & kPrevMask] = cand;
        const unsigned limit = std::min(maxMatch_, avail);
        const std::uint8_t* here = &buf_[pos_];
        unsigned bestLen = kMinMatch - 1;
        for (unsigned chain = maxChain_; chain > 0 && self - cand <= window_; --chain) {
            const std::uint8_t* there = here - (self - cand);
            if (there[bestLen] == here[bestLen] && there[0] == here[0]) {
                const unsigned len = Common(here, there, limit);
                if (len > bestLen) {
                    bestLen = len;
                    best.length = len;
                    best.distance = self - cand - 1;
                    if (len >= limit) break;
                }
            }
            const std::uint32_t next = prev_[cand & kPrevMask];
            if (next >= cand) break; // a stale link
            cand = next;
        }
        return best;
    }

    // Enters the current position into the chains without searching.
    void Insert() {
        if (Available() < kMinMatch) return;
        const std::uint32_t h = Hash(&buf_[pos_]);
        const std::uint32_t self = base_ + pos_;
        prev_[self & kPrevMask] = head_[h];
        head_[h] = self;
    }

    // Moves on by one byte, reading ahead as needed.
    void Advance() {
        ++pos_;
        if (end_ - pos_ < kLookahead && !inputDone_) Fill();
    }

private:
    static constexpr unsigned kBuffer = 1u << 17;
    static constexpr unsigned kPad = 16; // lets comparisons read whole words past the end
    static constexpr unsigned kHashBits = 15;
    static constexpr unsigned kHashSize = 1u << kHashBits;
    static constexpr unsigned kPrevSize = 1u << 16; // more than any window
    static constexpr unsigned kPrevMask = kPrevSize - 1;
    static constexpr unsigned kLookahead = 512;
    // Positions are counted from kStart so that 0 in the tables is always out of reach.
    static constexpr std::uint32_t kStart = 1u << 16;

    static std::uint32_t Hash(const std::uint8_t* p) {
        const std::uint32_t v = p[0] << 16 | p[1] << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    static unsigned Common(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
        unsigned n = 0;
        while (n + 8 <= limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) ++n;
        return n;
    }

    void Fill() {
        if (end_ + kLookahead > kBuffer) Slide();
        while (end_ < kBuffer && !inputDone_) {
            if (!in_.Refill()) {
                inputDone_ = true;
                break;
            }
            const std::size_t n = std::min<std::size_t>(in_.Available(), kBuffer - end_);
            std::memcpy(&buf_[end_], in_.Data(), n);
            in_.Skip(n);
            end_ += static_cast<unsigned>(n);
        }
        std::fill(buf_.begin() + end_, buf_.begin() + end_ + kPad, 0);
    }

    // Keeps the window before the position and what follows it.
    void Slide() {
        const unsigned keep = std::min(pos_, window_ + 1);
        const unsigned drop = pos_ - keep;
        std::memmove(&buf_[0], &buf_[drop], end_ - drop);
        pos_ -= drop;
        end_ -= drop;
        base_ += drop;
        if (base_ > 0xE0000000u) { // start the positions again; only costs a few matches
            std::fill(head_.begin(), head_.end(), 0);
            std::fill(prev_.begin(), prev_.end(), 0);
            base_ = kStart;
        }
    }

    TLZHInput& in_;
    unsigned window_, maxMatch_, maxChain_;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint32_t> head_, prev_;
    unsigned pos_ = 0, end_ = 0;
    std::uint32_t base_ = kStart;
    bool inputDone_ = false;
};

} // namespace qv::lzh
