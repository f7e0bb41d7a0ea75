// The encoders' match finder: a sliding buffer over the run's input with hash
// chains of four-byte prefixes, and the longest-match search within a window.
#pragma once

#include "archive/LZHIO.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qv::lzh {

// A thread's scratch of type T, kept from one coding to the next: allocated for each file,
// a coder's few hundred KiB went back to the system and were faulted in again every time,
// which cost more than coding a small file. A coding nested in another on the same thread
// gets one of its own.
template <typename T> class TThreadScratch {
public:
    TThreadScratch() {
        if (Slot().busy)
            own_ = std::make_unique<T>();
        else
            Slot().busy = true;
    }
    ~TThreadScratch() {
        if (!own_) Slot().busy = false;
    }
    TThreadScratch(const TThreadScratch&) = delete;
    TThreadScratch& operator=(const TThreadScratch&) = delete;
    T& operator*() { return own_ ? *own_ : Slot().value; }

private:
    struct TSlot {
        T value;
        bool busy = false;
    };
    static TSlot& Slot() {
        thread_local TSlot slot;
        return slot;
    }
    std::unique_ptr<T> own_;
};

// The match finder's buffer and tables, which a finder fills afresh.
struct TMatchTables {
    std::vector<std::uint8_t> buf;
    std::vector<std::uint32_t> head, head3;
    std::vector<std::uint16_t> prev;
};

struct TMatch {
    unsigned length = 0;   // 0 when there is none of at least kMinMatch
    unsigned distance = 0; // bytes between the source and the position, less one
};

class TMatchFinder {
public:
    static constexpr unsigned kMinMatch = 3;

    // window: how far back a source may start; maxMatch: the longest match;
    // maxChain: how many earlier positions one search may try; a search ends at
    // the first match of niceLength.
    TMatchFinder(TLZHInput& in, TMatchTables& tables, unsigned window, unsigned maxMatch, unsigned maxChain,
                 unsigned niceLength)
        : in_(in), window_(window), maxMatch_(maxMatch), maxChain_(maxChain), nice_(niceLength),
          buf_(tables.buf), head_(tables.head), head3_(tables.head3), prev_(tables.prev) {
        buf_.assign(kBuffer + kPad, 0);
        head_.assign(kHashSize, 0);
        head3_.assign(1u << kHash3Bits, 0);
        prev_.assign(kPrevSize, kNoLink);
        Fill();
    }

    // Bytes from the current position to the end of the input (at most what is buffered).
    unsigned Available() const { return end_ - pos_; }
    std::uint8_t Current() const { return buf_[pos_]; }
    const std::uint8_t* Here() const { return &buf_[pos_]; }

    // Enters the current position and returns the longest match there, the nearest
    // of its length. Chains link four-byte prefixes; a three-byte match is looked for
    // only at the latest position with the same three bytes.
    TMatch FindAndInsert() {
        TMatch best;
        const unsigned avail = Available();
        if (avail < kMinMatch) return best;
        const std::uint8_t* here = &buf_[pos_];
        const std::uint32_t self = base_ + pos_;
        const unsigned limit = std::min(maxMatch_, avail);
        if (avail >= 4)
            WalkChain(here, self, limit, [&](unsigned len, unsigned distance) { best = {len, distance}; });
        unsigned distance3 = 0;
        const unsigned len3 = Latest3(here, self, limit, distance3);
        if (best.length == 0 && len3 >= kMinMatch) best = {len3, distance3};
        return best;
    }

    // Like FindAndInsert, but gives every step on the way to the longest match: each
    // entry is longer than the one before it and the nearest source of its length, so a
    // shorter match can be sent with a shorter distance. Returns the number of entries.
    static constexpr unsigned kLadder = 8;
    unsigned FindLadderAndInsert(TMatch* ladder) {
        const unsigned avail = Available();
        if (avail < kMinMatch) return 0;
        const std::uint8_t* here = &buf_[pos_];
        const std::uint32_t self = base_ + pos_;
        const unsigned limit = std::min(maxMatch_, avail);
        unsigned n = 0;
        if (avail >= 4)
            WalkChain(here, self, limit, [&](unsigned len, unsigned distance) {
                if (n == kLadder) --n; // the longest is what must not be lost
                ladder[n++] = {len, distance};
            });
        unsigned distance3 = 0;
        const unsigned len3 = Latest3(here, self, limit, distance3);
        if (len3 >= kMinMatch && n < kLadder && (n == 0 || distance3 < ladder[0].distance)) {
            if (n == 0 || len3 < ladder[0].length) {
                std::copy_backward(ladder, ladder + n, ladder + n + 1);
                ladder[0] = {len3, distance3};
                ++n;
            }
        }
        return n;
    }

    // Enters the current position without searching.
    void Insert() {
        const unsigned avail = Available();
        if (avail < kMinMatch) return;
        const std::uint32_t self = base_ + pos_;
        if (avail >= 4) {
            const std::uint32_t h = Hash4(&buf_[pos_]);
            prev_[self & kPrevMask] = Link(self, head_[h]);
            head_[h] = self;
        }
        head3_[Hash3(&buf_[pos_])] = self;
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
    static constexpr unsigned kHash3Bits = 14;
    // More than any window, so a link within the window is never overwritten.
    static constexpr unsigned kPrevSize = 1u << 14;
    static constexpr unsigned kPrevMask = kPrevSize - 1;
    static constexpr unsigned kLookahead = 512;
    // Positions are counted from kStart so that 0 in the tables is always out of reach.
    static constexpr std::uint32_t kStart = 1u << 16;

    // Links are distances back to the previous position of the same hash; one that
    // reaches past any window (or to nothing) is kNoLink, which ends every chain.
    static constexpr std::uint16_t kNoLink = 0xFFFF;
    static std::uint16_t Link(std::uint32_t self, std::uint32_t previous) {
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(self - previous, kNoLink));
    }
    static std::uint32_t Load32(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    static std::uint32_t Hash4(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    static std::uint32_t Hash3(const std::uint8_t* p) {
        const std::uint32_t v = p[0] << 16 | p[1] << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHash3Bits);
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

    // Walks the four-byte chain from the newest position back, calling found(len,
    // distance) for every match longer than all before it, and enters the position.
    template <typename Found>
    void WalkChain(const std::uint8_t* here, std::uint32_t self, unsigned limit, Found&& found) {
        const std::uint32_t h = Hash4(here);
        std::uint32_t cand = head_[h];
        head_[h] = self;
        prev_[self & kPrevMask] = Link(self, cand);
        unsigned bestLen = kMinMatch;
        // A candidate can only do better if it agrees on the four bytes ending at bestLen.
        std::uint32_t tail = Load32(here + bestLen - 3);
        for (unsigned chain = maxChain_; chain > 0 && self - cand <= window_; --chain) {
            const std::uint8_t* there = here - (self - cand);
            if (Load32(there + bestLen - 3) == tail) {
                const unsigned len = Common(here, there, limit);
                if (len > bestLen) {
                    bestLen = len;
                    found(len, self - cand - 1);
                    if (len >= limit || len >= nice_) break;
                    tail = Load32(here + bestLen - 3);
                }
            }
            cand -= prev_[cand & kPrevMask];
        }
    }

    // The match at the latest position with the same three-byte hash (0 when there is
    // none in the window), and enters the position there.
    unsigned Latest3(const std::uint8_t* here, std::uint32_t self, unsigned limit, unsigned& distance) {
        const std::uint32_t h3 = Hash3(here);
        const std::uint32_t c3 = head3_[h3];
        head3_[h3] = self;
        if (self - c3 > window_) return 0;
        distance = self - c3 - 1;
        return Common(here, here - (self - c3), limit);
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
            std::fill(head3_.begin(), head3_.end(), 0);
            std::fill(prev_.begin(), prev_.end(), kNoLink);
            base_ = kStart;
        }
    }

    TLZHInput& in_;
    unsigned window_, maxMatch_, maxChain_, nice_;
    std::vector<std::uint8_t>& buf_;
    std::vector<std::uint32_t>& head_;
    std::vector<std::uint32_t>& head3_;
    std::vector<std::uint16_t>& prev_;
    unsigned pos_ = 0, end_ = 0;
    std::uint32_t base_ = kStart;
    bool inputDone_ = false;
};

} // namespace qv::lzh
