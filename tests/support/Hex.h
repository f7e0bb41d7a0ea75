// Bytes as hex digits and back, for cipher keys on openssl's command line and
// for test vectors.
#pragma once

#include <string>
#include <string_view>

namespace qv::test {

inline std::string ToHex(std::string_view bytes, bool upperCase = false) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

} // namespace qv::test
