// The coding run: CRC-16, keys, the percentage rule, progress and cancel,
// scrambling, and the simple methods.
#include "LZHPeer.h"

#include "base/Streams.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using namespace test;

// Reference CRC-16 with polynomial 0xA001 in reflected form and start value 0, computed one bit at
// a time, against which the table-driven Crc16 is checked.
std::uint16_t BitwiseCrc(const std::string& s) {
    unsigned crc = 0;
    for (unsigned char b : s) {
        crc ^= b;
        // Each of the eight shifts drops the low bit; when that bit was 1, the polynomial is
        // folded in.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc);
}

TEST(Crc16, MatchesTheArcCheckValueAndContinues) {
    // 0xBB3D is the published check value of CRC-16/ARC for the nine digits.
    EXPECT_EQ(Crc16(0, "123456789", 9), 0xBB3D);
    EXPECT_EQ(Crc16(0, "", 0), 0);
    const std::string data = RandomBytes(1000, 1);
    // Passing the CRC of the first part as the start value must continue it, at splits of nothing,
    // single bytes and nearly everything.
    for (std::size_t split : {0u, 1u, 7u, 8u, 9u, 500u, 999u}) {
        const std::uint16_t head = Crc16(0, data.data(), split);
        EXPECT_EQ(Crc16(head, data.data() + split, data.size() - split), BitwiseCrc(data)) << split;
    }
    // Long blocks take the folding path: every length around its steps, at odd offsets.
    const std::string big = RandomBytes(5000, 2);
    for (std::size_t length : {255u, 256u, 257u, 271u, 319u, 320u, 335u, 1023u, 4096u, 4999u})
        for (std::size_t offset : {0u, 1u, 3u}) {
            // Offsets 1 and 3 start the block at unaligned addresses, and each part is cut to
            // length minus offset.
            const std::string part = big.substr(offset, length - offset);
            EXPECT_EQ(Crc16(0, part.data(), part.size()), BitwiseCrc(part)) << length << "+" << offset;
            // Also checks a long block continued from a nonzero start value.
            const std::uint16_t head = Crc16(0, big.data(), 5);
            EXPECT_EQ(Crc16(head, part.data(), part.size()), BitwiseCrc(big.substr(0, 5) + part)) << length;
        }
}

TEST(ScrambleKey, IsTheBytesProductWithAStandInForZero) {
    EXPECT_EQ(ScrambleKey(""), 0u);
    EXPECT_EQ(ScrambleKey("AB"), 65u * 66u);
    EXPECT_EQ(ScrambleKey("\xff\xff\xff"), 255u * 255u * 255u);
    // 2^32 wraps to 0 in 32 bits, yet the key must not be 0.
    const std::uint32_t zero = ScrambleKey(std::string(32, '\x02')); // 2^32 wraps to 0
    EXPECT_NE(zero, 0u);
    // 0x80 to the fifth power is 2^35, which also wraps to 0, and must give the same nonzero key.
    EXPECT_EQ(ScrambleKey(std::string("\x80\x80\x80\x80\x80", 5)), zero);
}

TEST(LZHPercent, FollowsTheThreeRanges) {
    EXPECT_EQ(LZHPercent(0, 0), 100);
    EXPECT_EQ(LZHPercent(50, 200), 25);
    EXPECT_EQ(LZHPercent(100000, 100000), 100);
    // 8192 / 200000 is 4.096 percent, truncated to 4.
    EXPECT_EQ(LZHPercent(8192, 200000), 4); // 8192 / 2000
    EXPECT_EQ(LZHPercent(199999, 200000), 99);
    // Both sizes lie past the 32-bit range; 3e9 / 4e9 gives 75.
    EXPECT_EQ(LZHPercent(3000000000LL, 4000000000LL), 75);
}

TEST(StoredMethod, CopiesWithCrcAndSum) {
    const TCoded empty = Decode(TLZHMethod::lh0, "", 0);
    EXPECT_EQ(empty.bytes, "");
    EXPECT_EQ(empty.result.crc, 0);
    EXPECT_EQ(empty.result.written, 0);

    const std::string data = RandomBytes(20000, 2);
    const TCoded c = Decode(TLZHMethod::lh0, data, 20000);
    EXPECT_EQ(c.bytes, data);
    EXPECT_EQ(c.result.crc, BitwiseCrc(data));
    unsigned sum = 0;
    // The checksum is the byte sum cut to 16 bits.
    for (unsigned char b : data) sum += b;
    EXPECT_EQ(c.result.checkSum, static_cast<std::uint16_t>(sum));
    EXPECT_EQ(c.result.written, 20000);

    const TCoded e = Encode(TLZHMethod::lh0, data);
    EXPECT_EQ(e.bytes, data);
    EXPECT_EQ(e.result.crc, BitwiseCrc(data));
    EXPECT_EQ(e.result.written, 20000);
}

TEST(Scrambling, XorsTheDataWithTheKeyBytesInTurn) {
    const std::uint32_t key = 0x44332211;
    const TCoded e = Encode(TLZHMethod::lh0, std::string(9, '\0'), key);
    // Key bytes are applied lowest first in turn: byte i is XORed with key byte i mod 4.
    EXPECT_EQ(e.bytes, std::string("\x11\x22\x33\x44\x11\x22\x33\x44\x11", 9));
    EXPECT_EQ(e.result.crc, BitwiseCrc(std::string(9, '\0'))); // of the original data

    const std::string data = RandomBytes(10000, 3);
    const TCoded scrambled = Encode(TLZHMethod::lh0, data, key);
    EXPECT_NE(scrambled.bytes, data);
    EXPECT_EQ(Decode(TLZHMethod::lh0, scrambled.bytes, 10000, key, true).bytes, data);
    // Unscrambled only when the member says so and there is a key.
    EXPECT_EQ(Decode(TLZHMethod::lh0, scrambled.bytes, 10000, key, false).bytes, scrambled.bytes);
    EXPECT_EQ(Decode(TLZHMethod::lh0, scrambled.bytes, 10000, 0, true).bytes, scrambled.bytes);
}

TEST(Progress, ReportsEachRefillAndCancelsOnMinusOne) {
    const std::string data = RandomBytes(20000, 4);
    std::vector<int> seen;
    Decode(TLZHMethod::lh0, data, 20000, 0, false, [&](int& p) { seen.push_back(p); });
    // Refills of 8192 bytes give 8192 / 20000 = 40 and 16384 / 20000 = 81, then 100 at the end.
    EXPECT_EQ(seen, (std::vector<int>{40, 81, 100}));

    int calls = 0;
    try {
        Decode(TLZHMethod::lh0, data, 20000, 0, false, [&](int& p) {
            if (++calls == 2) p = -1;
        });
        FAIL() << "not cancelled";
    } catch (const ECompLHAOperationAborted& e) {
        EXPECT_EQ(e.Message(), "Operation cancelled");
    }
    // No progress call follows the cancelling one.
    EXPECT_EQ(calls, 2);
}

TEST(RunLength, DecodesEscapesAndRuns) {
    struct TCase {
        std::string in, out;
    } cases[] = {
        {"\x41\x94\x03", "AAA"},
        {std::string("\x94\x00", 2), "\x94"},
        {"ab", "ab"},
        {std::string("\x94\x05", 2), std::string(4, '\0')},  // the previous byte starts as 0
        {"x\x94\x01y", "xy"},                                // count 1 repeats nothing
        {std::string("z\x94\x02\x94\x03", 5), "zz\x94\x94"}, // after an escape the previous byte is 0x94
        {"q\x94", "q"},                                      // an escape cut off by the end
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(TLZHMethod::rle, c.in, 0).bytes, c.out) << c.in;
}

TEST(RunLength, HasNoEncoderSoTheCallerStores) {
    // The stored method is what a caller falls back to on this exception.
    EXPECT_THROW(Encode(TLZHMethod::rle, "abc"), EUnableToCompress);
}

} // namespace
} // namespace qv
