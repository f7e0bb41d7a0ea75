// Hand-made "-lh5-" blocks: the single-value form, input that ends early, and
// every kind of corrupt code-length list.
#include "LZHPeer.h"

#include "archive/LZH1.h"
#include "base/Streams.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace test;

// Bits written most significant first, padded with zeros.
class TBits {
public:
    TBits& Put(unsigned n, unsigned v) {
        for (unsigned i = n; i-- > 0;) bits_.push_back((v >> i) & 1);
        return *this;
    }
    TBits& Ones(unsigned n) {
        for (unsigned i = 0; i < n; ++i) bits_.push_back(1);
        return *this;
    }
    std::string Bytes() const {
        std::string s((bits_.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) s[i / 8] = static_cast<char>(s[i / 8] | (0x80 >> (i % 8)));
        return s;
    }

private:
    std::vector<int> bits_;
};

// A block header whose three lists are all of the single-value form.
TBits SingleValueBlock(unsigned codes, unsigned t, unsigned c, unsigned p) {
    TBits b;
    b.Put(16, codes).Put(5, 0).Put(5, t).Put(9, 0).Put(9, c).Put(4, 0).Put(4, p);
    return b;
}

TEST(LH5Decode, SingleValueBlockNeedsNoBitsPerCode) {
    const std::string data = SingleValueBlock(5, 0, 'A', 0).Bytes();
    EXPECT_EQ(Decode(TLZHMethod::lh5, data, 5).bytes, "AAAAA");
    // The input ends: zeros follow, which read as a block of 65536 codes of value 0.
    EXPECT_EQ(Decode(TLZHMethod::lh5, data, 8).bytes, std::string("AAAAA\0\0\0", 8));
}

TEST(LH5Decode, MatchIntoTheInitialWindowCopiesSpacesAndStopsAtTheOriginalSize) {
    // One code: a match of length 256 + 253 - 253 = 256 at distance 0 of the spaces before the start.
    const std::string data = SingleValueBlock(1, 0, 509, 0).Bytes();
    EXPECT_EQ(Decode(TLZHMethod::lh5, data, 100).bytes, std::string(100, ' '));
}

TEST(LH5Decode, RefusesCorruptCodeLengths) {
    const TBits complete3 = TBits().Put(5, 3).Put(3, 1).Put(3, 2).Put(3, 2).Put(2, 0); // codes 0, 10, 11
    struct TCase {
        const char* what;
        TBits bits;
    } cases[] = {
        {"incomplete code", TBits().Put(16, 1).Put(5, 1).Put(3, 1)},
        {"over-full code", TBits().Put(16, 1).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0)},
        {"length 17", TBits().Put(16, 1).Put(5, 1).Put(3, 7).Ones(10).Put(1, 0)},
        {"20 length codes", TBits().Put(16, 1).Put(5, 20)},
        {"single length code 19", TBits().Put(16, 1).Put(5, 0).Put(5, 19)},
        {"511 characters", TBits(complete3).Put(9, 511)},
        {"single character 510", TBits().Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 510)},
        {"zero run past 510", TBits(complete3).Put(9, 510).Put(2, 3).Put(9, 511)},
        {"short zero run past 510",
         TBits(complete3).Put(9, 510).Put(2, 3).Put(9, 490).Put(2, 2).Put(4, 15)}, // 510 + 18
        {"15 position codes", TBits().Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 65).Put(4, 15)},
        {"single position code 14", SingleValueBlock(1, 0, 65, 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Decode(TLZHMethod::lh5, c.bits.Bytes(), 1000);
            ADD_FAILURE() << "accepted";
        } catch (const ELZHBadDecodeTable& e) {
            EXPECT_EQ(e.Message(), "Bad decode table in archive!");
        }
    }
}

TEST(LH5Decode, AZeroRunMayReachTheLastEntry) {
    // Length codes 2 (a long zero run) and 3 (length 1), one bit each.
    TBits b;
    b.Put(16, 2).Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
    // Characters 0 and 509 of length 1, with 20 + 488 zeros between.
    b.Put(9, 510).Put(1, 1).Put(1, 0).Put(9, 488).Put(1, 1);
    b.Put(4, 0).Put(4, 0);
    // A literal 0x00, then a match of 256 copying the byte before.
    b.Put(1, 0).Put(1, 1);
    std::string data = b.Bytes();
    const std::string out = Decode(TLZHMethod::lh5, data, 257).bytes;
    EXPECT_EQ(out, std::string(257, '\0'));
}

TEST(LH1Decode, AFirstMatchIntoTheInitialWindowCopiesSpaces) {
    // The code of "length 10" in the starting tree, then distance 0 (upper code 000, lower 000000).
    lzh::TAdaptiveTree tree;
    tree.Start();
    std::vector<int> path;
    for (unsigned k = tree.parent[263 + tree.kNodes]; k != tree.kRoot; k = tree.parent[k])
        path.push_back(k & 1);
    TBits b;
    for (auto it = path.rbegin(); it != path.rend(); ++it) b.Put(1, *it);
    b.Put(9, 0);
    EXPECT_EQ(Decode(TLZHMethod::lh1, b.Bytes(), 10).bytes, std::string(10, ' '));
    // A match never runs past the original size.
    EXPECT_EQ(Decode(TLZHMethod::lh1, b.Bytes(), 4).bytes, std::string(4, ' '));
}

// A member whose data ends long before its declared size: the decoder stops asking
// the stream once it has said there is no more.
TEST(LZHDecode, ACutShortMemberReadsTheEndOnce) {
    class TCountingStream : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        std::size_t Read(void* buffer, std::size_t count) override {
            ++reads;
            return TMemoryStream::Read(buffer, count);
        }
        int reads = 0;
    };
    const std::string original = TextBytes(200000, 5);
    for (const TLZHMethod method : {TLZHMethod::lh1, TLZHMethod::lh5}) {
        SCOPED_TRACE(static_cast<int>(method));
        const std::string coded = Encode(method, original).bytes;
        TCountingStream in(coded.substr(0, 100));
        TMemoryStream out;
        TLZHRun run;
        run.input = &in;
        run.output = &out;
        run.method = method;
        run.originalSize = static_cast<std::int64_t>(original.size());
        run.inputLimit = static_cast<std::int64_t>(coded.size());
        const TLZHResult r = LZHDecode(run);
        EXPECT_EQ(r.written, run.originalSize) << "zeros stand in for the missing input";
        EXPECT_EQ(r.read, 100);
        EXPECT_LE(in.reads, 2);
    }
}

} // namespace
} // namespace qv
