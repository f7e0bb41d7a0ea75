/*
 * Makes names and payload texts fit for a terminal: Printable escapes control characters, and
 * NameText turns a name's raw bytes into UTF-8.
 */
#include "pack/PackText.h"

#include "base/Cp1252.h"

#include <cstdio>

namespace qv::pack {

std::string Printable(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        // C1 controls are U+0080..U+009F, in UTF-8 C2 80..C2 9F.
        const bool c1 = b == 0xC2 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(in[i + 1]) <= 0x9F;
        // C0 bytes and DEL are written as one escape, and a C1 pair consumes both bytes: ESC
        // becomes "\x1B", and C2 85 becomes "\x85".
        if (b < 0x20 || b == 0x7F || c1) {
            const unsigned code = c1 ? static_cast<unsigned char>(in[++i]) : b;
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", code);
            out += buf;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string NameText(std::string_view bytes) {
    // Pure ASCII is valid UTF-8 and so comes back unchanged.
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

} // namespace qv::pack
