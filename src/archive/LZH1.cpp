// "-lh1-": LZ77 over a 4 KiB window with one adaptive Huffman code for literals
// and lengths, and a fixed prefix code for the upper six bits of each distance.
#include "archive/LZH1.h"
#include "archive/LZHMatch.h"

namespace qv::lzh {

namespace {

// The fixed code of the upper six distance bits, as code lengths 3 to 8 bits
// given to 1, 3, 8, 12, 24 and 16 values in order, assigned canonically.
struct TPositionCode {
    std::uint8_t upper[256]; // decoding: by the next 8 bits
    std::uint8_t bits[256];
    std::uint8_t code[64]; // encoding: left-aligned in 8 bits
    std::uint8_t length[64];

    constexpr TPositionCode() : upper(), bits(), code(), length() {
        constexpr unsigned kCount[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
        unsigned next = 0, value = 0;
        for (unsigned l = 3; l <= 8; ++l, next <<= 1) {
            for (unsigned k = 0; k < kCount[l]; ++k, ++next, ++value) {
                const unsigned from = next << (8 - l);
                code[value] = static_cast<std::uint8_t>(from);
                length[value] = static_cast<std::uint8_t>(l);
                for (unsigned i = from; i < from + (1u << (8 - l)); ++i) {
                    upper[i] = static_cast<std::uint8_t>(value);
                    bits[i] = static_cast<std::uint8_t>(l);
                }
            }
        }
    }
};
constexpr TPositionCode kPosition;

} // namespace

void TAdaptiveTree::Start() {
    for (unsigned i = 0; i < kChars; ++i) {
        freq[i] = 1;
        son[i] = static_cast<std::uint16_t>(i + kNodes);
        parent[i + kNodes] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0, j = kChars; j <= kRoot; i += 2, ++j) {
        freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
        son[j] = static_cast<std::uint16_t>(i);
        parent[i] = parent[i + 1] = static_cast<std::uint16_t>(j);
    }
    freq[kNodes] = 0xFFFF;
    parent[kRoot] = 0;
}

void TAdaptiveTree::Rebuild() {
    // Keep the leaves in order with halved counts, then insert each sum of two
    // consecutive nodes where its count keeps the order.
    unsigned j = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
        if (son[i] >= kNodes) {
            freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
            son[j] = son[i];
            ++j;
        }
    }
    for (unsigned i = 0, n = kChars; n < kNodes; i += 2, ++n) {
        const unsigned f = freq[i] + freq[i + 1];
        unsigned k = n;
        while (f < freq[k - 1]) --k;
        std::memmove(&freq[k + 1], &freq[k], (n - k) * sizeof freq[0]);
        std::memmove(&son[k + 1], &son[k], (n - k) * sizeof son[0]);
        freq[k] = static_cast<std::uint16_t>(f);
        son[k] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
        const unsigned k = son[i];
        parent[k] = static_cast<std::uint16_t>(i);
        if (k < kNodes) parent[k + 1] = static_cast<std::uint16_t>(i);
    }
}

void TAdaptiveTree::Update(unsigned sym) {
    if (freq[kRoot] == kMaxFreq) Rebuild();
    unsigned c = parent[sym + kNodes];
    do {
        const unsigned f = ++freq[c];
        if (f > freq[c + 1]) {
            // Swap with the last node of smaller count (the sentinel stops the search).
            unsigned l = c + 1;
            while (f > freq[l + 1]) ++l;
            freq[c] = freq[l];
            freq[l] = static_cast<std::uint16_t>(f);
            const unsigned i = son[c];
            parent[i] = static_cast<std::uint16_t>(l);
            if (i < kNodes) parent[i + 1] = static_cast<std::uint16_t>(l);
            const unsigned j = son[l];
            son[l] = static_cast<std::uint16_t>(i);
            parent[j] = static_cast<std::uint16_t>(c);
            if (j < kNodes) parent[j + 1] = static_cast<std::uint16_t>(c);
            son[c] = static_cast<std::uint16_t>(j);
            c = l;
        }
        c = parent[c];
    } while (c != 0);
}

namespace {

class TLH1Decoder {
public:
    TLH1Decoder(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize)
        : br_(in), history_(out, kLH1Window, kLH1Window - kLH1MaxMatch, 0x20, kLH1Window - kLH1MaxMatch,
                            originalSize) {
        tree_.Start();
    }

    void Run() {
        while (!history_.Done()) {
            const unsigned c = DecodeChar();
            if (c < 256) {
                history_.Literal(static_cast<std::uint8_t>(c));
            } else {
                history_.Match(DecodePosition(), c - 253);
            }
        }
        history_.Finish();
    }

private:
    unsigned DecodeChar() {
        br_.Fill(); // the tree is at most about 24 levels deep
        unsigned c = tree_.son[TAdaptiveTree::kRoot];
        unsigned i = 0;
        while (c < TAdaptiveTree::kNodes) {
            c = tree_.son[c + br_.BitAt(i++)];
            if (i == 48) { // deeper than any count can make it; stay safe anyway
                br_.Consume(i);
                br_.Fill();
                i = 0;
            }
        }
        br_.Consume(i);
        c -= TAdaptiveTree::kNodes;
        tree_.Update(c);
        return c;
    }

    unsigned DecodePosition() {
        br_.Fill();
        const unsigned first = br_.Peek(8);
        const unsigned n = kPosition.bits[first];
        const unsigned low = br_.Peek(n + 6) & 0x3F;
        br_.Consume(n + 6);
        return (static_cast<unsigned>(kPosition.upper[first]) << 6) | low;
    }

    TBitReader br_;
    TLZHHistory history_;
    TAdaptiveTree tree_;
};

class TLH1Encoder {
public:
    TLH1Encoder(TLZHInput& in, TLZHOutput& out, TMatchTables& tables)
        : mf_(in, tables, kLH1Window, kLH1MaxMatch, 128, kLH1MaxMatch), bw_(out) {
        tree_.Start();
    }

    // Lazy matching as for "-lh5-"; the adaptive code has no blocks to fill.
    void Run() {
        TMatch prev;
        bool pending = false;
        std::uint8_t prevByte = 0;
        while (mf_.Available() > 0) {
            TMatch cur = mf_.FindAndInsert();
            if (pending && prev.length >= 3 && cur.length <= prev.length) {
                Match(prev);
                mf_.Advance();
                for (unsigned k = 2; k < prev.length; ++k) {
                    mf_.Insert();
                    mf_.Advance();
                }
                pending = false;
                continue;
            }
            if (pending) Char(prevByte);
            prev = cur;
            prevByte = mf_.Current();
            pending = true;
            mf_.Advance();
        }
        if (pending) {
            if (prev.length >= 3) {
                Match(prev);
            } else {
                Char(prevByte);
            }
        }
        bw_.Flush();
    }

private:
    // The path from the root to the symbol's leaf, one bit per level (1: the second child).
    void Char(unsigned sym) {
        std::uint64_t code = 0;
        unsigned len = 0;
        for (unsigned k = tree_.parent[sym + TAdaptiveTree::kNodes]; k != TAdaptiveTree::kRoot;
             k = tree_.parent[k]) {
            code |= static_cast<std::uint64_t>(k & 1) << len++;
        }
        if (len > 32) {
            bw_.Put(len - 32, static_cast<std::uint32_t>(code >> 32));
            len = 32;
        }
        bw_.Put(len, static_cast<std::uint32_t>(code));
        tree_.Update(sym);
    }

    void Match(const TMatch& m) {
        Char(m.length + 253);
        const unsigned upper = m.distance >> 6;
        bw_.Put(kPosition.length[upper], kPosition.code[upper] >> (8 - kPosition.length[upper]));
        bw_.Put(6, m.distance & 0x3F);
    }

    TMatchFinder mf_;
    TBitWriter bw_;
    TAdaptiveTree tree_;
};

} // namespace

void EncodeLH1(TLZHInput& in, TLZHOutput& out) {
    TThreadScratch<TMatchTables> tables;
    auto encoder = std::make_unique<TLH1Encoder>(in, out, *tables);
    encoder->Run();
}

void DecodeLH1(TLZHInput& in, TLZHOutput& out, std::int64_t originalSize) {
    auto decoder = std::make_unique<TLH1Decoder>(in, out, originalSize);
    decoder->Run();
}

} // namespace qv::lzh
