// "-lh5-" decoding: LZ77 over an 8 KiB window with static Huffman codes sent per
// block. Codes up to the table width resolve with one lookup; deeper ones walk a
// small tree. Corrupt code lengths raise ELZHBadDecodeTable; nothing in the data
// can make the decoder leave its tables.
#include "archive/LZHBits.h"

namespace qv::lzh {

namespace {

constexpr unsigned kNC = 510; // literals and lengths 3..256
constexpr unsigned kNT = 19;  // code-length codes
constexpr unsigned kNP = 14;  // position codes
constexpr unsigned kCBits = 12, kPBits = 8;

[[noreturn]] void BadTable() {
    throw ELZHBadDecodeTable("Bad decode table in archive!");
}

// A canonical code: a lookup of `width` bits; longer codes continue in a
// left/right tree whose nodes are numbered from the alphabet size upward. A lookup
// entry holds the symbol and its length together (symbol << 5 | length), so the
// common code costs one load; kNode in the length marks a tree node instead.
template <unsigned N, unsigned Width> struct TCode {
    static constexpr unsigned kNode = 31;
    std::uint8_t len[N];
    std::uint16_t table[1u << Width];
    std::uint16_t left[2 * N], right[2 * N];

    // Every lookup gives sym and takes no bits.
    void Single(unsigned sym) {
        if (sym >= N) BadTable();
        std::fill(std::begin(len), std::end(len), 0);
        std::fill(std::begin(table), std::end(table), static_cast<std::uint16_t>(sym << 5));
    }

    void Build() {
        unsigned count[17] = {};
        for (unsigned i = 0; i < N; ++i) ++count[len[i]]; // lengths are at most 16 by construction
        std::uint32_t start[18];
        start[1] = 0;
        for (unsigned l = 1; l <= 16; ++l) start[l + 1] = start[l] + (count[l] << (16 - l));
        // Only a complete prefix code (or no code at all) is sound.
        if (start[17] != 0x10000 && start[17] != 0) BadTable();
        std::fill(std::begin(table), std::end(table), 0);
        std::fill(std::begin(left), std::end(left), 0);
        std::fill(std::begin(right), std::end(right), 0);
        unsigned avail = N;
        const auto newNode = [&] {
            if (avail >= 2 * N) BadTable();
            return avail++;
        };
        for (unsigned sym = 0; sym < N; ++sym) {
            const unsigned l = len[sym];
            if (l == 0) continue;
            const std::uint32_t code = start[l];
            start[l] += 1u << (16 - l);
            if (l <= Width) {
                const unsigned from = code >> (16 - Width);
                std::fill(table + from, table + from + (1u << (Width - l)),
                          static_cast<std::uint16_t>(sym << 5 | l));
                continue;
            }
            // A complete code never puts a symbol on a longer code's prefix: what is not yet a
            // node becomes one.
            std::uint16_t& slot = table[code >> (16 - Width)];
            if ((slot & kNode) != kNode) slot = static_cast<std::uint16_t>(newNode() << 5 | kNode);
            unsigned node = slot >> 5;
            std::uint16_t* p;
            for (unsigned bit = 15 - Width;; --bit) {
                p = ((code >> bit) & 1) ? &right[node] : &left[node];
                if (bit == 16 - l) break;
                if (*p < N) *p = static_cast<std::uint16_t>(newNode());
                node = *p;
            }
            *p = static_cast<std::uint16_t>(sym);
        }
    }

    // Takes a code from a window of at least 16 bits.
    unsigned Decode(std::uint64_t& bits, unsigned& count) const {
        const unsigned e = table[bits >> (64 - Width)];
        unsigned j, l;
        if ((e & kNode) != kNode) {
            j = e >> 5;
            l = e & kNode;
        } else {
            j = e >> 5;
            for (unsigned i = Width; j >= N; ++i) j = (bits >> (63 - i)) & 1 ? right[j] : left[j];
            l = len[j];
        }
        bits <<= l;
        count -= l;
        return j;
    }

    // Needs at least 16 bits in the reader.
    unsigned Decode(TBitReader& br) const {
        TBitReader::TState s = br.Take();
        const unsigned j = Decode(s.bits, s.count);
        br.Commit(s);
        return j;
    }
};

class TLH5Decoder {
public:
    TLH5Decoder(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize)
        : br_(in), history_(out, 8192, 8192, 0x20, 0, originalSize) {}

    void Run() {
        while (!history_.Done()) {
            if (blockLeft_ == 0) ReadBlock();
            RunFast();
            if (blockLeft_ == 0) continue;
            // Near the end of the input, the ring or the output: one code with every check.
            --blockLeft_; // a block of 0 codes wraps to 65536, as a 16-bit count does
            br_.Fill();
            const unsigned c = c_.Decode(br_);
            if (c < 256) {
                history_.Literal(static_cast<std::uint8_t>(c));
            } else {
                const unsigned p = p_.Decode(br_);
                const unsigned distance = p == 0 ? 0 : (1u << (p - 1)) + br_.Get(p - 1);
                history_.Match(distance, c - 253);
            }
        }
        history_.Finish();
    }

private:
    static constexpr unsigned kMaxMatch = 256;

    // Codes while nothing can run out: 8 input bytes buffered (a code with its position
    // takes at most 44 bits), room in the ring's slack for a whole match, and more output
    // left than a match gives. The state stays in registers; the ring is the only store.
    void RunFast() {
        TBitReader::TState s = br_.Take();
        std::uint8_t* const ring = history_.Ring();
        std::size_t pos = history_.Position();
        std::int64_t left = history_.Left();
        unsigned blockLeft = blockLeft_;
        while (blockLeft != 0 && s.end - s.p >= 8 && pos < TLZHHistory::kRing && left > kMaxMatch) {
            --blockLeft;
            if (s.count < 44) s.Fill();
            const unsigned c = c_.Decode(s.bits, s.count);
            if (c < 256) {
                ring[pos++] = static_cast<std::uint8_t>(c);
                --left;
                continue;
            }
            const unsigned p = p_.Decode(s.bits, s.count);
            std::size_t distance = p;
            if (p > 1) {
                distance = (1u << (p - 1)) + static_cast<unsigned>(s.bits >> (65 - p));
                s.bits <<= p - 1;
                s.count -= p - 1;
            }
            const std::size_t length = c - 253;
            TLZHHistory::Copy(ring, pos, distance, length);
            pos += length;
            left -= static_cast<std::int64_t>(length);
        }
        blockLeft_ = blockLeft;
        br_.Commit(s);
        history_.Commit(pos, left);
    }

    void ReadBlock() {
        blockLeft_ = br_.Get(16);
        if (blockLeft_ == 0) blockLeft_ = 0x10000;
        ReadLengths(t_, 5, 3);
        ReadCharLengths();
        ReadLengths(p_, 4, -1);
    }

    // A list of 3-bit lengths, 7 and up continued in unary; after entry `special`
    // a 2-bit count of zero lengths follows.
    template <unsigned N> void ReadLengths(TCode<N, kPBits>& code, unsigned countBits, int special) {
        const unsigned n = br_.Get(countBits);
        if (n == 0) {
            code.Single(br_.Get(countBits));
            return;
        }
        if (n > N) BadTable();
        unsigned i = 0;
        while (i < n) {
            br_.Fill();
            unsigned l = br_.Peek(3);
            if (l == 7) {
                const unsigned window = br_.Peek(16);
                for (unsigned mask = 1u << 12; mask & window; mask >>= 1) ++l;
                if (l > 16) BadTable();
            }
            br_.Consume(l < 7 ? 3 : l - 3);
            code.len[i++] = static_cast<std::uint8_t>(l);
            if (static_cast<int>(i) == special) {
                for (unsigned z = br_.Get(2); z > 0; --z) code.len[i++] = 0; // i stays below 7
            }
        }
        while (i < N) code.len[i++] = 0;
        code.Build();
    }

    void ReadCharLengths() {
        const unsigned n = br_.Get(9);
        if (n == 0) {
            c_.Single(br_.Get(9));
            return;
        }
        if (n > kNC) BadTable();
        unsigned i = 0;
        while (i < n) {
            br_.Fill();
            const unsigned c = t_.Decode(br_);
            if (c > 2) {
                c_.len[i++] = static_cast<std::uint8_t>(c - 2);
                continue;
            }
            const unsigned run = c == 0 ? 1 : c == 1 ? br_.Get(4) + 3 : br_.Get(9) + 20;
            if (i + run > kNC) BadTable();
            std::fill(c_.len + i, c_.len + i + run, 0);
            i += run;
        }
        std::fill(c_.len + i, c_.len + kNC, 0);
        c_.Build();
    }

    TBitReader br_;
    TLZHHistory history_;
    unsigned blockLeft_ = 0;
    TCode<kNC, kCBits> c_{};
    TCode<kNT, kPBits> t_{};
    TCode<kNP, kPBits> p_{};
};

} // namespace

void DecodeLH5(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize) {
    auto decoder = std::make_unique<TLH5Decoder>(in, out, originalSize);
    decoder->Run();
}

} // namespace qv::lzh
