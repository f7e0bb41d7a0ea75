// The Blowfish block function and key schedule, shared by the decipher
// component and the publisher's encipher helper. Not a public interface.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::detail {

struct BlowfishKeySchedule {
    std::uint32_t P[18];
    std::uint32_t S[4][256];

    // Loads the initial tables and mixes in the key (its first 72 bytes take effect). Key must not be empty.
    void Expand(std::string_view key);
    void Encipher(std::uint32_t& left, std::uint32_t& right) const;
    void Decipher(std::uint32_t& left, std::uint32_t& right) const;
    // Four blocks at once (halves in l[i], r[i]): the rounds of independent blocks overlap in
    // the processor, where one block waits on each table look-up in turn.
    void Decipher4(std::uint32_t (&l)[4], std::uint32_t (&r)[4]) const;
    void Wipe();
};

inline std::uint32_t LoadBig32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Inline so that the block loops keep the halves in registers.
#define QV_BF_F(x) (((S[0][(x) >> 24] + S[1][((x) >> 16) & 0xFF]) ^ S[2][((x) >> 8) & 0xFF]) + S[3][(x)&0xFF])

inline void BlowfishKeySchedule::Encipher(std::uint32_t& left, std::uint32_t& right) const {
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

inline void BlowfishKeySchedule::Decipher(std::uint32_t& left, std::uint32_t& right) const {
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

inline void BlowfishKeySchedule::Decipher4(std::uint32_t (&left)[4], std::uint32_t (&right)[4]) const {
    std::uint32_t l0 = left[0] ^ P[17], l1 = left[1] ^ P[17], l2 = left[2] ^ P[17], l3 = left[3] ^ P[17];
    std::uint32_t r0 = right[0], r1 = right[1], r2 = right[2], r3 = right[3];
    for (int i = 16; i >= 1; i -= 2) {
        r0 ^= QV_BF_F(l0) ^ P[i];
        r1 ^= QV_BF_F(l1) ^ P[i];
        r2 ^= QV_BF_F(l2) ^ P[i];
        r3 ^= QV_BF_F(l3) ^ P[i];
        l0 ^= QV_BF_F(r0) ^ P[i - 1];
        l1 ^= QV_BF_F(r1) ^ P[i - 1];
        l2 ^= QV_BF_F(r2) ^ P[i - 1];
        l3 ^= QV_BF_F(r3) ^ P[i - 1];
    }
    left[0] = r0 ^ P[0], left[1] = r1 ^ P[0], left[2] = r2 ^ P[0], left[3] = r3 ^ P[0];
    right[0] = l0, right[1] = l1, right[2] = l2, right[3] = l3;
}

#undef QV_BF_F

} // namespace qv::detail
