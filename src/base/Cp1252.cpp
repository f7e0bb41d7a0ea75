/*
 * Converts text between UTF-8 and Windows-1252 in both directions. Both directions share kHigh,
 * the table for the 32 bytes 0x80..0x9F. Every other byte stands for the code point of its own
 * value. DecodeUtf8 checks one character at a time, and both IsValidUtf8 and Utf8ToCp1252 stop at
 * the first malformed one. Cp1252ToUtf8 never fails and writes its output through AppendUtf8.
 */
#include "base/Cp1252.h"

#include <cstdint>

namespace qv {

namespace {

// Code points of 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Writes one to three bytes, because only code points below 0x10000 reach it: bytes below 0x100,
// table entries and U+FFFD. Example: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the well-formed character at in[i]; the count of its bytes, or 0 when malformed.
std::size_t DecodeUtf8(std::string_view in, std::size_t i, char32_t& c) {
    const auto b = static_cast<std::uint8_t>(in[i]);
    std::size_t len;
    char32_t least;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // The lead byte's pattern gives the length and the smallest code point that length may
        // carry. A continuation byte (10xxxxxx) or a byte F8..FF in the lead place falls through
        // to 0.
        c = b & 0x1F, len = 2, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, len = 3, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, len = 4, least = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as malformed, rather than being read past
    // the end.
    if (i + len > in.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<std::uint8_t>(in[i + k]);
        if ((cont & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (cont & 0x3F);
    }
    // An overlong form could smuggle a NUL or a "/" past a check of the bytes.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

} // namespace

// An empty text is valid.
bool IsValidUtf8(std::string_view in) {
    for (std::size_t i = 0; i < in.size();) {
        char32_t c;
        const std::size_t len = DecodeUtf8(in, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> Utf8ToCp1252(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        char32_t c;
        const std::size_t len = DecodeUtf8(in, i, c);
        if (len == 0 || c == 0) return std::nullopt;
        i += len;
        // Code points 1..0x7F and 0xA0..0xFF are the same single byte in Windows-1252, so é
        // (U+00E9) becomes 0xE9. Only the rest need the table.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        bool found = false;
        // A linear search of the 32 entries. The zeros of unassigned bytes never match, because c
        // is never 0 here. So € (U+20AC) becomes 0x80, while U+0081 matches nothing and the whole
        // conversion fails.
        for (int k = 0; k < 32 && !found; ++k)
            if (kHigh[k] == c) {
                out += static_cast<char>(0x80 + k);
                found = true;
            }
        if (!found) return std::nullopt;
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        // The five unassigned bytes become U+FFFD, so the output is always well-formed UTF-8.
        // Converting that result back with Utf8ToCp1252 fails for them.
        if (b >= 0x80 && b < 0xA0)
            AppendUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD);
        else
            AppendUtf8(out, b);
    }
    return out;
}

} // namespace qv
