// The vendor's card key: card numbers kept in the order database enciphered
// with AES-256-GCM under a key file of the vendor's, so that a copy of the
// database alone reveals no card. Each number is bound to its control number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class TCardKey {
public:
    // Reads a key file: 32 bytes, or 64 hex digits (as `openssl rand -hex 32`
    // writes them). Raises Exception naming the file when it holds no key.
    static TCardKey FromFile(const std::string& path);
    ~TCardKey();
    TCardKey(const TCardKey&) = delete;
    TCardKey& operator=(const TCardKey&) = delete;
    TCardKey(TCardKey&& other) noexcept;
    TCardKey& operator=(TCardKey&&) = delete;

    // "v1:" and the base64 of a fresh nonce, the cipher text and the tag.
    std::string Encipher(std::string_view cardNumber, std::string_view controlNumber) const;
    // Nothing when the text was enciphered under another key or for another
    // order, or was changed.
    std::optional<std::string> Decipher(std::string_view sealed, std::string_view controlNumber) const;

private:
    TCardKey() = default;
    std::array<std::uint8_t, 32> key_{};
};

} // namespace qv
