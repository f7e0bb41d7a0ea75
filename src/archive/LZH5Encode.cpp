// "-lh5-" encoding: the cheapest parse of each stretch of input by the code
// lengths of the last block, over hash-chain matches in an 8 KiB window; codes are
// collected in blocks, each sent with its own Huffman code lengths.
#include "archive/LZHBits.h"
#include "archive/LZHHuffman.h"
#include "archive/LZHMatch.h"

#include <vector>

namespace qv::lzh {

namespace {

constexpr unsigned kNC = 510, kNT = 19, kNP = 14;
constexpr unsigned kWindow = 8192, kMaxMatch = 256;
constexpr unsigned kBlockCodes = 4096; // smaller blocks follow the data more closely
constexpr unsigned kMaxChain = 32;
// A match this long is taken whole, without searching inside it.
constexpr unsigned kTakeAtOnce = 24;
// Positions parsed together.
constexpr unsigned kStretch = 4096;
constexpr unsigned kUnusedCost = 12; // a guess for symbols the last block did not use

unsigned BitLength(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

struct TStep {
    std::uint8_t byte;
    std::uint8_t rungs; // matches found here (none inside a long match)
};
struct TCode {
    std::uint16_t c;
    std::uint16_t distance;
};

// What a parse works in; every entry read is written first in the same stretch.
struct TLH5Scratch {
    TMatchTables tables;
    std::vector<TStep> steps;
    std::vector<TMatch> ladders;
    std::vector<std::uint32_t> cost;
    std::vector<TCode> via, path;
};

class TLH5Encoder {
public:
    TLH5Encoder(TLZHInput& in, TLZHOutput& out, TLH5Scratch& scratch)
        : mf_(in, scratch.tables, kWindow, kMaxMatch, kMaxChain, kMaxMatch), bw_(out), scratch_(scratch) {
        codes_.reserve(kBlockCodes);
        std::fill(std::begin(cCost_), std::begin(cCost_) + 256, 8);
        std::fill(std::begin(cCost_) + 256, std::end(cCost_), 9);
        std::fill(std::begin(pCost_), std::end(pCost_), 4);
    }

    // Parses a stretch of input at a time: the matches at every position, then the
    // cheapest way through the stretch by the last block's code lengths. A very long
    // match is taken as it is, without searching inside it.
    void Run() {
        constexpr unsigned kSteps = kStretch + kMaxMatch + 1;
        std::vector<TStep>& steps = scratch_.steps;
        std::vector<TMatch>& ladders = scratch_.ladders;
        std::vector<std::uint32_t>& cost = scratch_.cost;
        std::vector<TCode>& via = scratch_.via;
        std::vector<TCode>& path = scratch_.path;
        steps.resize(kSteps);
        ladders.resize(kSteps * TMatchFinder::kLadder);
        cost.resize(kSteps);
        via.resize(kSteps);
        while (mf_.Available() > 0) {
            unsigned n = 0;
            while (n < kStretch && mf_.Available() > 0) {
                TMatch* ladder = &ladders[n * TMatchFinder::kLadder];
                const unsigned rungs = mf_.FindLadderAndInsert(ladder);
                steps[n] = {mf_.Current(), static_cast<std::uint8_t>(rungs)};
                mf_.Advance();
                ++n;
                const unsigned longest = rungs != 0 ? ladder[rungs - 1].length : 0;
                if (longest >= kTakeAtOnce) {
                    for (unsigned k = 1; k < longest; ++k, ++n) {
                        steps[n] = {mf_.Current(), 0};
                        mf_.Insert();
                        mf_.Advance();
                    }
                }
            }
            // cost[i]: the fewest bits to reach position i; via[i]: the last step there
            // (length, distance; a length of 1 is a literal).
            std::fill(cost.begin(), cost.begin() + n + 1, UINT32_MAX);
            cost[0] = 0;
            for (unsigned i = 0; i < n; ++i) {
                const std::uint32_t here = cost[i];
                const std::uint32_t lit = here + cCost_[steps[i].byte];
                if (lit < cost[i + 1]) {
                    cost[i + 1] = lit;
                    via[i + 1] = {1, 0};
                }
                const unsigned rungs = steps[i].rungs;
                if (rungs == 0) continue;
                const TMatch* ladder = &ladders[i * TMatchFinder::kLadder];
                const unsigned reach = n - i;
                // A long match was not searched inside: only its whole length is offered.
                const unsigned longest = ladder[rungs - 1].length;
                unsigned l = longest >= kTakeAtOnce ? std::min(longest, reach) : TMatchFinder::kMinMatch;
                for (unsigned r = 0; r < rungs && l <= reach; ++r) {
                    const unsigned len = std::min(ladder[r].length, reach);
                    const unsigned distance = ladder[r].distance;
                    const unsigned pc = BitLength(distance);
                    const std::uint32_t base = here + pCost_[pc] + (pc > 1 ? pc - 1 : 0);
                    for (; l <= len; ++l) {
                        const std::uint32_t c = base + cCost_[l + 253];
                        if (c < cost[i + l]) {
                            cost[i + l] = c;
                            via[i + l] = {static_cast<std::uint16_t>(l),
                                          static_cast<std::uint16_t>(distance)};
                        }
                    }
                }
            }
            path.clear();
            for (unsigned i = n; i > 0; i -= via[i].c) path.push_back(via[i]);
            unsigned at = 0;
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                if (it->c == 1) {
                    Literal(steps[at].byte);
                } else {
                    Match({it->c, it->distance});
                }
                at += it->c;
            }
        }
        if (!codes_.empty()) SendBlock();
        bw_.Flush();
    }

private:
    void Literal(std::uint8_t b) {
        codes_.push_back({b, 0});
        ++cFreq_[b];
        if (codes_.size() == kBlockCodes) SendBlock();
    }
    void Match(const TMatch& m) {
        const unsigned c = m.length + 253;
        codes_.push_back({static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(m.distance)});
        ++cFreq_[c];
        ++pFreq_[BitLength(m.distance)];
        if (codes_.size() == kBlockCodes) SendBlock();
    }

    static unsigned Used(const std::uint32_t* freq, unsigned n, unsigned& only) {
        unsigned used = 0;
        for (unsigned i = 0; i < n; ++i)
            if (freq[i] != 0) {
                ++used;
                only = i;
            }
        return used;
    }

    // 3-bit lengths, 7 and up continued in unary; after entry `special` the
    // number of zero lengths that follow (up to three), which are then skipped.
    void PutLengths(const std::uint8_t* len, unsigned n, unsigned countBits, int special) {
        while (n > 0 && len[n - 1] == 0) --n;
        bw_.Put(countBits, n);
        for (unsigned i = 0; i < n;) {
            const unsigned l = len[i++];
            if (l < 7) {
                bw_.Put(3, l);
            } else {
                bw_.Put(l - 3, ((1u << (l - 4)) - 1) << 1); // 111, then l - 7 ones and a zero
            }
            if (static_cast<int>(i) == special) {
                unsigned z = 0;
                while (z < 3 && i < n && len[i] == 0) ++z, ++i;
                bw_.Put(2, z);
            }
        }
    }

    // Walks the character lengths as they will be sent, calling emit(t, extraBits, extra).
    template <typename F> static void WalkCharLengths(const std::uint8_t* len, unsigned n, F&& emit) {
        for (unsigned i = 0; i < n;) {
            if (len[i] != 0) {
                emit(len[i++] + 2u, 0u, 0u);
                continue;
            }
            unsigned run = 0;
            while (i < n && len[i] == 0) ++run, ++i;
            if (run <= 2) {
                for (unsigned k = 0; k < run; ++k) emit(0u, 0u, 0u);
            } else if (run <= 18) {
                emit(1u, 4u, run - 3);
            } else if (run == 19) {
                emit(0u, 0u, 0u);
                emit(1u, 4u, 15u);
            } else {
                emit(2u, 9u, run - 20);
            }
        }
    }

    void SendBlock() {
        bw_.Put(16, static_cast<unsigned>(codes_.size()));
        std::uint8_t cLen[kNC] = {}, pLen[kNP] = {};
        std::uint16_t cCode[kNC] = {}, pCode[kNP] = {};

        unsigned only = 0;
        if (Used(cFreq_, kNC, only) == 1) {
            bw_.Put(5, 0).Put(5, 0);
            bw_.Put(9, 0).Put(9, only);
        } else {
            HuffmanLengths(cFreq_, kNC, 16, cLen);
            unsigned n = kNC;
            while (cLen[n - 1] == 0) --n;
            std::uint32_t tFreq[kNT] = {};
            WalkCharLengths(cLen, n, [&](unsigned t, unsigned, unsigned) { ++tFreq[t]; });
            std::uint8_t tLen[kNT] = {};
            std::uint16_t tCode[kNT] = {};
            unsigned tOnly = 0;
            if (Used(tFreq, kNT, tOnly) == 1) {
                bw_.Put(5, 0).Put(5, tOnly);
            } else {
                HuffmanLengths(tFreq, kNT, 16, tLen);
                CanonicalCodes(tLen, kNT, tCode);
                PutLengths(tLen, kNT, 5, 3);
            }
            bw_.Put(9, n);
            WalkCharLengths(cLen, n, [&](unsigned t, unsigned bits, unsigned extra) {
                bw_.Put(tLen[t], tCode[t]);
                bw_.Put(bits, extra);
            });
            CanonicalCodes(cLen, kNC, cCode);
        }

        unsigned pOnly = 0;
        if (Used(pFreq_, kNP, pOnly) <= 1) {
            bw_.Put(4, 0).Put(4, pOnly);
        } else {
            HuffmanLengths(pFreq_, kNP, 16, pLen);
            CanonicalCodes(pLen, kNP, pCode);
            PutLengths(pLen, kNP, 4, -1);
        }

        for (const TCode& code : codes_) {
            bw_.Put(cLen[code.c], cCode[code.c]);
            if (code.c < 256) continue;
            const unsigned p = BitLength(code.distance);
            bw_.Put(pLen[p], pCode[p]);
            if (p > 1) bw_.Put(p - 1, code.distance & ((1u << (p - 1)) - 1));
        }
        for (unsigned i = 0; i < kNC; ++i) cCost_[i] = cLen[i] != 0 ? cLen[i] : kUnusedCost;
        for (unsigned i = 0; i < kNP; ++i) pCost_[i] = pLen[i] != 0 ? pLen[i] : kUnusedCost;
        codes_.clear();
        std::fill(std::begin(cFreq_), std::end(cFreq_), 0);
        std::fill(std::begin(pFreq_), std::end(pFreq_), 0);
    }

    TMatchFinder mf_;
    TBitWriter bw_;
    TLH5Scratch& scratch_;
    std::vector<TCode> codes_;
    std::uint32_t cFreq_[kNC] = {};
    std::uint32_t pFreq_[kNP] = {};
    std::uint8_t cCost_[kNC], pCost_[kNP];
};

} // namespace

void EncodeLH5(TLZHInput& in, TLZHOutput& out) {
    TThreadScratch<TLH5Scratch> scratch;
    auto encoder = std::make_unique<TLH5Encoder>(in, out, *scratch);
    encoder->Run();
}

} // namespace qv::lzh
