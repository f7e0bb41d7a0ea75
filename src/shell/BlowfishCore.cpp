#include "shell/BlowfishCore.h"

#include <cstring>
#include <string.h>

namespace qv::detail {

namespace {
#include "shell/BlowfishTables.inc"
} // namespace

#define QV_BF_F(x) (((S[0][(x) >> 24] + S[1][((x) >> 16) & 0xFF]) ^ S[2][((x) >> 8) & 0xFF]) + S[3][(x)&0xFF])

void BlowfishKeySchedule::Encipher(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    l ^= P[0];
    for (int i = 1; i <= 16; i += 2) {
        r ^= QV_BF_F(l) ^ P[i];
        l ^= QV_BF_F(r) ^ P[i + 1];
    }
    r ^= P[17];
    left = r;
    right = l;
}

void BlowfishKeySchedule::Decipher(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    l ^= P[17];
    for (int i = 16; i >= 1; i -= 2) {
        r ^= QV_BF_F(l) ^ P[i];
        l ^= QV_BF_F(r) ^ P[i - 1];
    }
    r ^= P[0];
    left = r;
    right = l;
}

#undef QV_BF_F

void BlowfishKeySchedule::Expand(std::string_view key) {
    std::memcpy(P, kInitialP, sizeof P);
    std::memcpy(S, kInitialS, sizeof S);
    std::size_t k = 0;
    for (auto& p : P) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | static_cast<std::uint8_t>(key[k]);
            k = (k + 1) % key.size();
        }
        p ^= word;
    }
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encipher(l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (auto& box : S)
        for (int i = 0; i < 256; i += 2) {
            Encipher(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void BlowfishKeySchedule::Wipe() {
    explicit_bzero(this, sizeof *this);
}

} // namespace qv::detail
