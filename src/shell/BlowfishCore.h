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

} // namespace qv::detail
