/*
 * Tests the Blowfish deciphering class TBlowfish: published ECB vectors, the 72-byte key limit,
 * result codes and their messages, how SetIV folds its text, and whether chained modes carry state
 * across calls. It also deciphers what the openssl tool enciphers. Each test builds a TBlowfish,
 * calls InitKey, optionally SetCipherMode and SetIV, and then feeds 8-byte blocks through
 * DecryptBlock or DecryptBlocks. The order of calls matters: the chained modes refuse to run until
 * an IV is set, and Burn clears both the key and the IV. All random inputs come from seeded
 * generators, so every run sees the same bytes.
 */
#include "shell/Blowfish.h"

#include "base/Streams.h"
#include "base/TempFiles.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sys/wait.h>

namespace qv {
namespace {

using test::FromHex;
using test::ToHex;

// Deciphers a whole buffer in the current mode; returns the first non-zero code or 0.
int DecryptAll(TBlowfish& bf, std::string& data) {
    // Deciphers in place, because input and output point at the same bytes.
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    // The test i + 8 <= size cannot underflow on short buffers, and a tail of fewer than 8 bytes
    // is left untouched. For example, 20 bytes gives blocks at 0 and 8, and the last 4 bytes stay
    // as they were.
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8)
        if (const int rc = bf.DecryptBlock(p + i, p + i)) return rc;
    return 0;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Each character
// keeps the low byte of a 32-bit draw.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Key, plaintext and ciphertext are hex text. A key may be shorter than the 8 bytes of a block.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published ECB test vectors of the algorithm, including short and odd key lengths.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
};

// A fresh object that never had SetCipherMode called must decipher without an IV, so this also
// pins the default mode as one that needs none.
TEST(Blowfish, PublishedVectorsDecipherInEcb) {
    for (const auto& v : kVectors) {
        TBlowfish bf;
        ASSERT_EQ(bf.InitKey(FromHex(v.key)), 0);
        std::string block = FromHex(v.cipher);
        ASSERT_EQ(DecryptAll(bf, block), 0) << "ECB needs no IV";
        EXPECT_EQ(ToHex(block, true), v.plain) << "key " << v.key;
    }
}

// The key is exactly 72 bytes long. Appending more bytes must leave the deciphered block
// unchanged, so anything past byte 72 has no effect. The InitKey results are not checked here.
TEST(Blowfish, OnlyTheFirst72KeyBytesTakeEffect) {
    const std::string key = RandomBytes(72, 1);
    const std::string cipher = RandomBytes(8, 2);
    TBlowfish a, b;
    a.InitKey(key);
    b.InitKey(key + "extra bytes");
    std::string x = cipher, y = cipher;
    DecryptAll(a, x);
    DecryptAll(b, y);
    EXPECT_EQ(x, y);
}

// Walks the state machine in order: unkeyed gives bfKeyNotSet, and an empty key is refused while
// leaving the object unkeyed. A key with a chained mode but no IV gives bfIVNotSet, and ECB gives
// 0. After Burn the object is unkeyed again.
TEST(Blowfish, ResultCodes) {
    TBlowfish bf;
    std::uint8_t block[8] = {};
    EXPECT_EQ(bf.DecryptBlock(block, block), bfKeyNotSet);
    EXPECT_EQ(bf.InitKey(""), bfZeroKeyLength);
    EXPECT_EQ(bf.DecryptBlock(block, block), bfKeyNotSet) << "an empty key leaves the cipher unkeyed";

    ASSERT_EQ(bf.InitKey("secret"), 0);
    for (auto mode : {cmCBC, cmCFB, cmOFB}) {
        bf.SetCipherMode(mode);
        EXPECT_EQ(bf.DecryptBlock(block, block), bfIVNotSet) << "mode " << mode;
    }
    bf.SetCipherMode(cmECB);
    EXPECT_EQ(bf.DecryptBlock(block, block), 0);

    bf.SetCipherMode(cmCBC);
    // A 4-byte IV text is accepted; the folding test shows it is zero-padded to a block.
    bf.SetIV("abcd");
    EXPECT_EQ(bf.DecryptBlock(block, block), 0);
    bf.Burn();
    EXPECT_EQ(bf.DecryptBlock(block, block), bfKeyNotSet);
    ASSERT_EQ(bf.InitKey("secret"), 0);
    // Re-keying after Burn is not enough for CBC, which proves that Burn wiped the IV and not only
    // the key schedule.
    EXPECT_EQ(bf.DecryptBlock(block, block), bfIVNotSet) << "Burn clears the IV too";
}

// Codes -1 to -6 each have a message. Any other value, including 0 and -7, maps to an empty
// string.
TEST(Blowfish, MessagesOfTheCodes) {
    EXPECT_EQ(BlowfishErrorMessage(-1), "Blowfish Key not set");
    EXPECT_EQ(BlowfishErrorMessage(-2), "Blowfish Zero Key Length");
    EXPECT_EQ(BlowfishErrorMessage(-3), "Blowfish Message too short");
    EXPECT_EQ(BlowfishErrorMessage(-4), "Blowfish IV not set");
    EXPECT_EQ(BlowfishErrorMessage(-5), "Blowfish File Error");
    EXPECT_EQ(BlowfishErrorMessage(-6), "Blowfish Mode not CBC");
    EXPECT_EQ(BlowfishErrorMessage(-7), "");
    EXPECT_EQ(BlowfishErrorMessage(0), "");
}

// In CBC the first plaintext block is D(C0) XOR IV, which shows the IV exactly.
std::string IvSeenThroughCbc(std::string_view ivText) {
    TBlowfish ecb, cbc;
    ecb.InitKey("key");
    cbc.InitKey("key");
    cbc.SetCipherMode(cmCBC);
    cbc.SetIV(ivText);
    // Both objects share the key and decipher the same all-zero block, so their outputs differ
    // only by the IV XORed in by CBC.
    std::string c(8, '\0'), a = c, b = c;
    DecryptAll(ecb, a);
    DecryptAll(cbc, b);
    std::string iv(8, '\0');
    for (int i = 0; i < 8; ++i) iv[i] = static_cast<char>(a[i] ^ b[i]);
    return iv;
}

// Shows the folding rule traced byte by byte. Text shorter than 8 bytes is padded with zeros, and
// exactly 8 bytes are used as given. Longer text is XORed back in at position i % 8. For
// "123456789A", '9' at index 8 lands on index 0 and 'A' at index 9 lands on index 1.
TEST(Blowfish, SetIVFoldsTheText) {
    EXPECT_EQ(IvSeenThroughCbc("wxyz"), std::string("wxyz\0\0\0\0", 8));
    EXPECT_EQ(IvSeenThroughCbc("12345678"), "12345678");
    std::string folded = "12345678";
    folded[0] = static_cast<char>('1' ^ '9');
    folded[1] = static_cast<char>('2' ^ 'A');
    EXPECT_EQ(IvSeenThroughCbc("123456789A"), folded);
}

// Two blocks deciphered in one call must equal the same blocks fed in two calls to one object.
// This holds only if the chain state from the first call survives to the second.
TEST(Blowfish, ChunkedStreamsMatchOneCallInEveryChainingMode) {
    const std::string data = RandomBytes(16, 3);
    for (auto mode : {cmCBC, cmCFB, cmOFB}) {
        TBlowfish one, two;
        for (auto* bf : {&one, &two}) {
            bf->InitKey("chunking");
            bf->SetCipherMode(mode);
            bf->SetIV("iv-text!");
        }
        std::string whole = data;
        DecryptAll(one, whole);
        std::string first = data.substr(0, 8), second = data.substr(8);
        DecryptAll(two, first);
        DecryptAll(two, second);
        EXPECT_EQ(first + second, whole) << "mode " << mode;
        // Guards against a mode that leaves the data as it was, which would make the first check
        // pass trivially.
        EXPECT_NE(whole, data);
    }
}

TEST(Blowfish, BlocksTogetherMatchOneAtATimeInEveryMode) {
    // 23 blocks of 184 bytes, deciphered once block by block and once in uneven runs.
    const std::string data = RandomBytes(8 * 23, 4);
    for (auto mode : {cmECB, cmCBC, cmCFB, cmOFB}) {
        TBlowfish one, many;
        for (auto* bf : {&one, &many}) {
            bf->InitKey("together");
            bf->SetCipherMode(mode);
            bf->SetIV("iv-text!");
        }
        std::string single = data;
        DecryptAll(one, single);
        // Runs of every length around the four deciphered together, the chain carried between.
        std::string grouped = data;
        auto* p = reinterpret_cast<std::uint8_t*>(grouped.data());
        std::size_t at = 0;
        // The runs add up to 1 + 4 + 5 + 3 + 8 + 2 = 23 blocks. DecryptBlocks counts blocks, not
        // bytes, so the pointer moves by 8 * at.
        for (const std::size_t count : {1, 4, 5, 3, 8, 2}) {
            ASSERT_EQ(many.DecryptBlocks(p + 8 * at, count), 0);
            at += count;
        }
        ASSERT_EQ(at, 23u);
        EXPECT_EQ(ToHex(grouped), ToHex(single)) << "mode " << mode;
    }
    TBlowfish unkeyed;
    // 32 bytes is room for the 4 blocks asked for. The grouped call reports the same codes as the
    // single-block call.
    std::uint8_t block[32] = {};
    EXPECT_EQ(unkeyed.DecryptBlocks(block, 4), bfKeyNotSet);
    unkeyed.InitKey("k");
    unkeyed.SetCipherMode(cmCBC);
    EXPECT_EQ(unkeyed.DecryptBlocks(block, 4), bfIVNotSet);
}

// An IV set before any key survives two InitKey calls, so CBC runs at once. Only Burn clears the
// IV.
TEST(Blowfish, InitKeyKeepsTheIV) {
    TBlowfish bf;
    bf.SetIV("12345678");
    bf.InitKey("first");
    bf.InitKey("second");
    bf.SetCipherMode(cmCBC);
    std::uint8_t block[8] = {};
    EXPECT_EQ(bf.DecryptBlock(block, block), 0);
}

// openssl as a black-box peer: what it enciphers we decipher, in each chaining mode.
int RunOpenssl(const std::string& args, const std::string& in, const std::string& out) {
    // -nopad makes the output exactly as long as the input, which must then be a whole number of
    // 8-byte blocks. Both the legacy and default providers are loaded, so the Blowfish ciphers are
    // available. Error output is discarded.
    const std::string cmd = "openssl enc " + args + " -provider legacy -provider default -nopad -in '" + in +
                            "' -out '" + out + "' 2>/dev/null";
    const int st = std::system(cmd.c_str());
    // Gives the tool's exit status, or -1 when the process did not exit normally, for example
    // after a signal.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Blowfish, DeciphersWhatOpensslEnciphers) {
    // The key goes to openssl as raw hex through -K, so no password derivation happens and the
    // same 16 bytes reach InitKey.
    const std::string key = RandomBytes(16, 4), iv = RandomBytes(8, 5);
    // 8 * 1000 + 8192 = 16192 bytes, or 2024 blocks, as -nopad requires. Cut into 8192-byte
    // chunks, this gives one full chunk and a last one of 8000 bytes.
    const std::string plain = RandomBytes(8 * 1000 + 8192, 6);
    TTempFile in("bf-in"), out("bf-out");
    WriteFileBytes(in.Path(), plain);
    const struct {
        const char* cipher;
        TCipherMode mode;
    } cases[] = {{"-bf-ecb", cmECB}, {"-bf-cbc", cmCBC}, {"-bf-cfb", cmCFB}, {"-bf-ofb", cmOFB}};
    for (const auto& c : cases) {
        std::string args = std::string(c.cipher) + " -e -K " + ToHex(key);
        // ECB takes no IV, so openssl is given none. The ECB object below still receives one,
        // which its mode does not use.
        if (c.mode != cmECB) args += " -iv " + ToHex(iv);
        ASSERT_EQ(RunOpenssl(args, in.Path(), out.Path()), 0) << "openssl with the legacy provider is needed";
        std::string data = ReadFileBytes(out.Path());
        ASSERT_EQ(data.size(), plain.size());
        TBlowfish bf;
        bf.InitKey(key);
        // The IV is 8 bytes, so SetIV uses it unfolded, matching the -iv openssl was given.
        bf.SetIV(iv);
        bf.SetCipherMode(c.mode);
        // Cut into 8 KiB chunks the way the payload reader feeds it.
        for (std::size_t at = 0; at < data.size(); at += 8192) {
            std::string chunk = data.substr(at, 8192);
            ASSERT_EQ(DecryptAll(bf, chunk), 0);
            // Each chunk goes back into place while the same object is kept, so the chain runs
            // across chunk borders just as in one long call.
            data.replace(at, chunk.size(), chunk);
        }
        // Compared with == so that a mismatch prints only the cipher name, not 16 KB of bytes.
        EXPECT_TRUE(data == plain) << c.cipher;
    }
}

} // namespace
} // namespace qv
