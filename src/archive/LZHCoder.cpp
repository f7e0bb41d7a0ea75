// The coding run: buffers, progress, scrambling, CRC-16 and check sum, the
// dispatch to the methods, and the two simple methods "-lh0-" and "-rle-".
#include "archive/LZHIO.h"

#include "base/Streams.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {

namespace {

// Eight tables for slicing: table k advances a byte that is followed by k more.
struct TCrcTables {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    constexpr TCrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[0][i] = static_cast<std::uint16_t>(c);
        }
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned k = 1; k < 8; ++k)
                t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};
constexpr TCrcTables kCrc;

// Stands in for a password whose byte product is 0, so that it still scrambles.
constexpr std::uint32_t kZeroProductKey = 0x5A3C96E1u;

} // namespace

namespace lzh {

namespace {

std::uint16_t CrcSliced(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    const auto& t = kCrc.t;
    while (n >= 8) {
        const unsigned a = (p[0] | (p[1] << 8)) ^ crc;
        crc = static_cast<std::uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                         t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n--) crc = static_cast<std::uint16_t>(t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
    return crc;
}

#if defined(__x86_64__)
// Folding with carry-less multiplication: 16-byte blocks are folded into four running
// remainders, each the polynomial of what it took, kept 128 bits wide; the table finishes
// what is left. Bit i of a little-endian block is the coefficient of x^(127 - i), as the
// reflected CRC reads it, so a 64-bit half times x^k mod P comes out one place short:
// the constants are x^(k - 1) mod P.
struct TFoldConstants {
    // x^n mod P (P = x^16 + x^15 + x^2 + 1), bit-reversed into the top of 64 bits.
    static std::uint64_t Power(unsigned n) {
        std::uint32_t r = 1;
        for (unsigned i = 0; i < n; ++i) {
            r <<= 1;
            if (r & 0x10000) r ^= 0x18005;
        }
        std::uint64_t reversed = 0;
        for (unsigned j = 0; j < 16; ++j)
            if (r >> j & 1) reversed |= std::uint64_t{1} << (63 - j);
        return reversed;
    }
    // Moves a remainder `distance` bits on: its first half by x^(distance + 64), its second
    // by x^distance.
    struct TPair {
        std::uint64_t first, second;
    };
    static TPair By(unsigned distance) { return {Power(distance + 63), Power(distance - 1)}; }
    TPair by512 = By(512), by384 = By(384), by256 = By(256), by128 = By(128);
};

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i x, TFoldConstants::TPair k) {
    const __m128i c = _mm_set_epi64x(static_cast<long long>(k.second), static_cast<long long>(k.first));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, c, 0x00), _mm_clmulepi64_si128(x, c, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) std::uint16_t CrcFolded(std::uint16_t crc, const std::uint8_t* p,
                                                                 std::size_t n) {
    static const TFoldConstants k;
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // The CRC so far is the first two bytes' share of what follows.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = _mm_xor_si128(Fold(x0, k.by512), load(p));
        x1 = _mm_xor_si128(Fold(x1, k.by512), load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k.by512), load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k.by512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(_mm_xor_si128(Fold(x0, k.by384), Fold(x1, k.by256)),
                              _mm_xor_si128(Fold(x2, k.by128), x3));
    for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x, k.by128), load(p));
    // The remainder is 16 bytes with the same CRC as all that it took.
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return CrcSliced(CrcSliced(0, rest, 16), p, n);
}

// Asked at static initialisation, which may come before the runtime's own look at the processor.
const bool kHasClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

} // namespace

std::uint16_t CrcBlock(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
    if (n >= 256 && kHasClmul) return CrcFolded(crc, p, n);
#endif
    return CrcSliced(crc, p, n);
}

std::uint16_t SumBlock(std::uint16_t sum, const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = sum;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<std::uint16_t>(s);
}

TLZHInput::TLZHInput(const TLZHRun& run, bool unscramble, bool crc)
    : stream_(run.input), progress_(&run.onProgress), buf_(new std::uint8_t[kBufferSize]),
      total_(std::max<std::int64_t>(run.inputLimit, 0)), remaining_(total_), unscramble_(unscramble),
      keepCrc_(crc), key_(run.key) {}

bool TLZHInput::Refill() {
    if (pos_ < len_) return true;
    end_ = true;
    pos_ = len_ = 0;
    if (remaining_ <= 0) return false;
    const std::size_t n = stream_->Read(buf_.get(), static_cast<std::size_t>(std::min<std::int64_t>(
                                                        static_cast<std::int64_t>(kBufferSize), remaining_)));
    if (n == 0) {
        // Data cut short ends here: asking the stream again for every missing byte is only slow.
        short_ = remaining_;
        remaining_ = 0;
        return false;
    }
    remaining_ -= static_cast<std::int64_t>(n);
    if (*progress_) {
        int percent = LZHPercent(total_ - remaining_, total_);
        (*progress_)(percent);
        if (percent == -1) throw ECompLHAOperationAborted("Operation cancelled");
    }
    if (keepCrc_) crc_ = CrcBlock(crc_, buf_.get(), n);
    if (unscramble_) Scramble(buf_.get(), n, key_, keyIndex_);
    len_ = n;
    end_ = false;
    return true;
}

TLZHOutput::TLZHOutput(const TLZHRun& run, bool scramble, std::int64_t allowance)
    : stream_(run.output), buf_(new std::uint8_t[kBufferSize]),
      allowance_(allowance < 0 ? INT64_MAX : allowance), scramble_(scramble), key_(run.key) {}

void TLZHOutput::Refuse() {
    throw EUnableToCompress("Could not compress data");
}

void TLZHOutput::Emit(std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    if (scramble_) Scramble(p, n, key_, keyIndex_);
    crc_ = CrcBlock(crc_, p, n);
    sum_ = SumBlock(sum_, p, n);
    stream_->WriteBuffer(p, n);
}

void TLZHOutput::Flush() {
    if (pos_ == 0) return;
    Emit(buf_.get(), pos_);
    pos_ = 0;
}

void TLZHOutput::Write(const std::uint8_t* p, std::size_t n) {
    if (static_cast<std::int64_t>(n) > allowance_ - count_) Refuse();
    Flush();
    count_ += static_cast<std::int64_t>(n);
    if (!scramble_) {
        Emit(const_cast<std::uint8_t*>(p), n);
        return;
    }
    while (n > 0) {
        const std::size_t k = std::min(n, kBufferSize);
        std::memcpy(buf_.get(), p, k);
        Emit(buf_.get(), k);
        p += k;
        n -= k;
    }
}

TLZHHistory::TLZHHistory(TLZHOutput& out, std::size_t window, std::size_t initLen, std::uint8_t initByte,
                         std::size_t start, std::int64_t originalSize)
    : out_(out), ring_(new std::uint8_t[kRing + kSlack]), pos_(start), flushed_(start), left_(originalSize) {
    for (std::size_t w = 0; w < kRing; w += window) {
        std::memset(ring_.get() + w, initByte, initLen);
        std::memset(ring_.get() + w + initLen, 0, window - initLen);
    }
    std::memset(ring_.get() + kRing, 0, kSlack);
}

void TLZHHistory::Wrap() {
    out_.Write(ring_.get() + flushed_, kRing - flushed_);
    std::memcpy(ring_.get(), ring_.get() + kRing, pos_ - kRing);
    pos_ -= kRing;
    flushed_ = 0;
}

void TLZHHistory::Finish() {
    out_.Write(ring_.get() + flushed_, pos_ - flushed_);
    flushed_ = pos_;
}

} // namespace lzh

using namespace lzh;

std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size) {
    return CrcBlock(crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint32_t ScrambleKey(const std::string& password) {
    if (password.empty()) return 0;
    std::uint32_t key = 1;
    for (const char c : password) key *= static_cast<unsigned char>(c);
    return key != 0 ? key : kZeroProductKey;
}

int LZHPercent(std::int64_t part, std::int64_t total) {
    if (total == 0) return 100;
    if (total <= 100000) return static_cast<int>(part * 100 / total);
    return static_cast<int>(part / (total / 100));
}

namespace {

void CopyStored(TLZHInput& in, TLZHOutput& out) {
    while (in.Refill()) {
        out.Write(in.Data(), in.Available());
        in.Skip(in.Available());
    }
}

void DecodeRLE(TLZHInput& in, TLZHOutput& out) {
    constexpr std::uint8_t kEscape = 0x94;
    std::uint8_t previous = 0;
    for (;;) {
        const std::uint8_t b = in.Byte();
        if (in.End()) break;
        if (b != kEscape) {
            out.Byte(b);
        } else {
            const std::uint8_t count = in.Byte();
            if (in.End()) break; // an escape cut off by the end of the data
            if (count == 0) {
                out.Byte(kEscape);
            } else {
                for (int k = 1; k < count; ++k) out.Byte(previous);
            }
        }
        previous = b;
    }
}

} // namespace

TLZHResult LZHDecode(const TLZHRun& run) {
    TLZHInput in(run, run.scrambled && run.key != 0, false);
    TLZHOutput out(run, false, -1);
    switch (run.method) {
    case TLZHMethod::lh0:
        CopyStored(in, out);
        break;
    case TLZHMethod::lh1:
        DecodeLH1(in, out, run.originalSize);
        break;
    case TLZHMethod::lh5:
        DecodeLH5(in, out, run.originalSize);
        break;
    case TLZHMethod::rle:
        DecodeRLE(in, out);
        break;
    default:
        throw ECompLHAUnrecognizedCompressionMethod("Unrecognized compression method");
    }
    out.Finish();
    return {out.Crc(), out.Sum(), out.Count(), in.Taken()};
}

TLZHResult LZHEncode(const TLZHRun& run) {
    TLZHInput in(run, false, true);
    TLZHOutput out(run, run.key != 0, std::max<std::int64_t>(run.inputLimit, 0));
    switch (run.method) {
    case TLZHMethod::lh0:
        CopyStored(in, out);
        break;
    case TLZHMethod::lh1:
        EncodeLH1(in, out);
        break;
    case TLZHMethod::lh5:
        EncodeLH5(in, out);
        break;
    // No encoder: the caller falls back to storing, as for data that will not shrink.
    default:
        throw EUnableToCompress("Could not compress data");
    }
    out.Finish();
    return {in.Crc(), 0, out.Count(), in.Taken()};
}

} // namespace qv
