// The plumbing of one coding run: buffered input with progress, cancel and
// unscrambling; buffered output with the size allowance, scrambling, CRC-16 and
// check sum; and the decoders' history ring. Internal to the coder.
#pragma once

#include "archive/LZH.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qv::lzh {

inline constexpr std::size_t kBufferSize = 8192;

// CRC-16/ARC over a block, sliced eight bytes at a time.
std::uint16_t CrcBlock(std::uint16_t crc, const std::uint8_t* p, std::size_t n);
// The low 16 bits of the byte sum of a block, added to sum.
std::uint16_t SumBlock(std::uint16_t sum, const std::uint8_t* p, std::size_t n);

// XOR with the key bytes in little-endian order, continuing at index.
inline void Scramble(std::uint8_t* p, std::size_t n, std::uint32_t key, unsigned& index) {
    for (std::size_t i = 0; i < n; ++i) {
        p[i] ^= static_cast<std::uint8_t>(key >> (8 * index));
        index = (index + 1) & 3;
    }
}

class TLZHInput {
public:
    // crc: keep the CRC-16 of what is read (the original bytes, when encoding).
    TLZHInput(const TLZHRun& run, bool unscramble, bool crc);
    TLZHInput(const TLZHInput&) = delete;
    TLZHInput& operator=(const TLZHInput&) = delete;

    // The next byte; 0 once the input is used up (then End() is true).
    std::uint8_t Byte() { return pos_ < len_ ? buf_[pos_++] : Underflow(); }
    bool End() const { return end_; }

    // Bulk access: the bytes buffered but not yet taken.
    const std::uint8_t* Data() const { return buf_.get() + pos_; }
    std::size_t Available() const { return len_ - pos_; }
    void Skip(std::size_t n) { pos_ += n; }
    // Loads the next chunk once the buffer is used up; false at the end of the input.
    bool Refill();

    std::uint16_t Crc() const { return crc_; }
    // The bytes taken from the stream so far.
    std::int64_t Taken() const { return total_ - remaining_ - short_; }

private:
    std::uint8_t Underflow() { return Refill() ? buf_[pos_++] : 0; }

    TStream* stream_;
    const TLZHProgress* progress_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::int64_t total_, remaining_;
    std::int64_t short_ = 0; // what the stream lacked of the limit when it ended early
    bool end_ = false;
    bool unscramble_, keepCrc_;
    std::uint32_t key_;
    unsigned keyIndex_ = 0;
    std::uint16_t crc_ = 0;
};

class TLZHOutput {
public:
    // allowance < 0: unlimited.
    TLZHOutput(const TLZHRun& run, bool scramble, std::int64_t allowance);
    TLZHOutput(const TLZHOutput&) = delete;
    TLZHOutput& operator=(const TLZHOutput&) = delete;

    void Byte(std::uint8_t b) {
        if (count_ >= allowance_) Refuse();
        ++count_;
        if (pos_ == kBufferSize) Flush();
        buf_[pos_++] = b;
    }
    // Writes a block straight through (after what is buffered).
    void Write(const std::uint8_t* p, std::size_t n);
    // Writes what is left; call once on normal completion.
    void Finish() { Flush(); }

    std::uint16_t Crc() const { return crc_; }
    std::uint16_t Sum() const { return sum_; }
    std::int64_t Count() const { return count_; }

private:
    [[noreturn]] void Refuse();
    void Flush();
    void Emit(std::uint8_t* p, std::size_t n);

    TStream* stream_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t pos_ = 0;
    std::int64_t count_ = 0, allowance_;
    bool scramble_;
    std::uint32_t key_;
    unsigned keyIndex_ = 0;
    std::uint16_t crc_ = 0, sum_ = 0;
};

// The decoders' history. The ring is a power-of-two multiple of the method's window,
// so a position masked to the ring reads what the window would hold; it doubles as
// the output buffer and is written out whenever it fills. Matches may run up to
// kSlack bytes past its end before the wrap.
class TLZHHistory {
public:
    static constexpr std::size_t kRing = 65536;
    static constexpr std::size_t kSlack = 512;

    // Fills window-sized slices of the ring: the first initLen bytes of each with
    // initByte, the rest with 0; writing starts at start.
    TLZHHistory(TLZHOutput& out, std::size_t window, std::size_t initLen, std::uint8_t initByte,
                std::size_t start, std::int64_t originalSize);

    bool Done() const { return left_ <= 0; }
    void Literal(std::uint8_t b) {
        ring_[pos_++] = b;
        --left_;
        if (pos_ >= kRing) Wrap();
    }
    // Copies length bytes that start distance + 1 bytes back; never past the original size.
    void Match(std::size_t distance, std::size_t length) {
        if (static_cast<std::int64_t>(length) > left_) length = static_cast<std::size_t>(left_);
        left_ -= static_cast<std::int64_t>(length);
        Copy(ring_.get(), pos_, distance, length);
        pos_ += length;
        if (pos_ >= kRing) Wrap();
    }
    // Copies length bytes (at most kSlack - 16) to ring position pos (below kRing) from
    // distance + 1 bytes back. Far enough back, sixteen bytes at a time, each read before it
    // is written; what runs past the end lands in the slack or is written again later.
    static void Copy(std::uint8_t* ring, std::size_t pos, std::size_t distance, std::size_t length) {
        std::uint8_t* const dst = ring + pos;
        if (pos > distance) {
            const std::uint8_t* const src = dst - distance - 1;
            if (distance >= 15) {
                for (std::size_t k = 0; k < length; k += 16) std::memcpy(dst + k, src + k, 16);
            } else {
                for (std::size_t k = 0; k < length; ++k) dst[k] = src[k];
            }
        } else {
            // The source starts before the ring's start: it lies at the ring's end.
            std::ptrdiff_t s = static_cast<std::ptrdiff_t>(pos) - static_cast<std::ptrdiff_t>(distance) - 1;
            for (std::size_t k = 0; k < length; ++k, ++s) dst[k] = ring[s < 0 ? s + kRing : s];
        }
    }
    void Finish();

    // For a decoder's inner loop: the ring, and the position and the bytes left to give,
    // which Commit takes back (writing out a full ring).
    std::uint8_t* Ring() { return ring_.get(); }
    std::size_t Position() const { return pos_; }
    std::int64_t Left() const { return left_; }
    void Commit(std::size_t pos, std::int64_t left) {
        pos_ = pos;
        left_ = left;
        if (pos_ >= kRing) Wrap();
    }

private:
    void Wrap();

    TLZHOutput& out_;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::size_t pos_, flushed_;
    std::int64_t left_;
};

// Method entries.
void DecodeLH1(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize);
void DecodeLH5(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize);
void EncodeLH1(TLZHInput& in, TLZHOutput& out);
void EncodeLH5(TLZHInput& in, TLZHOutput& out);

} // namespace qv::lzh
