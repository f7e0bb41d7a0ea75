#include "Text.h"

#include "base/Cp1252.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qv {

namespace {

// Length of a valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<std::uint8_t>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

} // namespace

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ToUtf8(std::string_view bytes) {
    return IsUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

std::string Printable(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<std::uint8_t>(utf8[i + 1]) < 0xA0) {
            out += '?'; // C1 controls
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string Fit(std::string_view utf8, std::size_t width) {
    if (DisplayWidth(utf8) <= width) return std::string(utf8);
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const bool start = (static_cast<std::uint8_t>(utf8[i]) & 0xC0) != 0x80;
        if (start && ++n == width) break;
        out += utf8[i];
    }
    return out + "~";
}

std::string IsoMailDate(std::string_view date) {
    // Tokens of letters, digits and signs; "," and ":" separate.
    std::vector<std::string> tokens;
    std::string current;
    std::string_view text = date;
    if (const auto paren = text.find('('); paren != std::string_view::npos) text = text.substr(0, paren);
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-') {
            current += c;
        } else {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) tokens.push_back(current);
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 4) return false;
        out = 0;
        for (const char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    std::size_t i = 0;
    if (i < tokens.size() && !tokens[i].empty() && std::isalpha(static_cast<unsigned char>(tokens[i][0])))
        ++i;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (i + 5 > tokens.size() || !number(tokens[i], day)) return std::string(date);
    std::string m = tokens[i + 1];
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t k = 0; k < kMonths.size(); ++k)
        if (m == kMonths[k]) month = static_cast<int>(k) + 1;
    if (month == 0 || !number(tokens[i + 2], year) || !number(tokens[i + 3], hour) ||
        !number(tokens[i + 4], minute))
        return std::string(date);
    if (year < 50)
        year += 2000;
    else if (year < 1000)
        year += 1900;
    std::size_t z = i + 5;
    // The seconds are optional; so is the zone.
    if (z < tokens.size() && number(tokens[z], second) && tokens[z].size() <= 2) ++z;
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::string(date);
    std::string zone = "";
    if (z < tokens.size()) {
        const std::string& t = tokens[z];
        int offset = 0;
        if (t.size() == 5 && (t[0] == '+' || t[0] == '-') && number(t.substr(1), offset)) {
            zone = t.substr(0, 3) + ":" + t.substr(3);
        } else {
            static const std::pair<const char*, const char*> kZones[] = {
                {"UT", "+00:00"},  {"UTC", "+00:00"}, {"GMT", "+00:00"}, {"Z", "+00:00"},
                {"EST", "-05:00"}, {"EDT", "-04:00"}, {"CST", "-06:00"}, {"CDT", "-05:00"},
                {"MST", "-07:00"}, {"MDT", "-06:00"}, {"PST", "-08:00"}, {"PDT", "-07:00"}};
            for (const auto& [name, value] : kZones)
                if (t == name) zone = value;
        }
    }
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%s", year, month, day, hour, minute, second,
                  zone.c_str());
    return out;
}

} // namespace qv
