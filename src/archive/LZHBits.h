// Bit streams of the coder, most significant bit first: a reader over the run's
// input (zeros past its end) and a writer into the run's output.
#pragma once

#include "archive/LZHIO.h"

namespace qv::lzh {

class TBitReader {
public:
    explicit TBitReader(TLZHInput& in) : in_(in) {}

    // Makes at least 56 bits available.
    void Fill() {
        if (count_ > 56) return;
        if (in_.Available() >= 8) {
            TState s = Take();
            s.Fill();
            Commit(s);
        } else {
            while (count_ <= 56) {
                bits_ |= static_cast<std::uint64_t>(in_.Byte()) << (56 - count_);
                count_ += 8;
            }
        }
    }
    // The next n (1 to 32) bits without taking them; needs a Fill.
    unsigned Peek(unsigned n) const { return static_cast<unsigned>(bits_ >> (64 - n)); }
    // Bit 63 - i of the window (i = 0 is the next bit).
    bool BitAt(unsigned i) const { return (bits_ >> (63 - i)) & 1; }
    void Consume(unsigned n) {
        bits_ <<= n;
        count_ -= n;
    }
    // Takes n (0 to 16) bits, filling as needed.
    unsigned Get(unsigned n) {
        if (n == 0) return 0;
        Fill();
        const unsigned v = Peek(n);
        Consume(n);
        return v;
    }

    // The window and the buffered input, for a decoder's inner loop to keep in registers;
    // Commit puts back what it took.
    struct TState {
        std::uint64_t bits;
        unsigned count;
        const std::uint8_t* p;
        const std::uint8_t* end;
        // As Fill, with at least 8 bytes between p and end.
        void Fill() {
            if (count > 56) return;
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            bits |= __builtin_bswap64(v) >> count;
            p += (63 - count) >> 3;
            count |= 56;
        }
    };
    TState Take() const { return {bits_, count_, in_.Data(), in_.Data() + in_.Available()}; }
    void Commit(const TState& s) {
        bits_ = s.bits;
        count_ = s.count;
        in_.Skip(static_cast<std::size_t>(s.p - in_.Data()));
    }

private:
    TLZHInput& in_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

class TBitWriter {
public:
    explicit TBitWriter(TLZHOutput& out) : out_(out) {}

    // Puts the low n (0 to 32) bits of v.
    TBitWriter& Put(unsigned n, std::uint32_t v) {
        if (n == 0) return *this;
        bits_ = (bits_ << n) | (v & ((1ull << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            out_.Byte(static_cast<std::uint8_t>(bits_ >> count_));
        }
        return *this;
    }
    // Pads the last byte with zeros.
    void Flush() {
        if (count_ > 0) out_.Byte(static_cast<std::uint8_t>(bits_ << (8 - count_)));
        count_ = 0;
    }

private:
    TLZHOutput& out_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

} // namespace qv::lzh
