/*
 * Converts text at the tool's boundaries. ToUtf8 and FromUtf16 turn bytes into UTF-8, with Utf8Of
 * encoding single code points. For a terminal, Printable replaces control characters, and
 * DisplayWidth, Fit and FitEnd count and cut by code points. IsoMailDate turns an RFC 5322 date
 * into the fixed "YYYY-MM-DDTHH:MM:SS" form with an optional "+HH:MM". That is exactly the form
 * MailDateKey parses back into seconds for sorting.
 */
#include "Text.h"

#include "base/Cp1252.h"
#include "base/Utf8.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qv {

std::string ToUtf8(std::string_view bytes) {
    // Text that checks as UTF-8 is copied as it is. Only other text is read as Windows-1252, so
    // ASCII and valid UTF-8 are never re-encoded.
    return IsUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

std::string Utf8Of(char32_t cp) {
    // Example: U+20AC takes the three-byte branch, giving 0xE0 | 0x2 = 0xE2, then 0x80 | 0x02 =
    // 0x82, then 0x80 | 0x2C = 0xAC.
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string FromUtf16(std::string_view bytes) {
    // Text of fewer than two bytes, or text without one of the two marks, is returned unchanged.
    if (bytes.size() < 2) return std::string(bytes);
    const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
    const bool little = b0 == 0xFF && b1 == 0xFE, big = b0 == 0xFE && b1 == 0xFF;
    if (!little && !big) return std::string(bytes);
    // Reads the 16-bit unit at byte i, in the byte order the mark named.
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto lo = static_cast<std::uint8_t>(bytes[little ? i : i + 1]);
        const auto hi = static_cast<std::uint8_t>(bytes[little ? i + 1 : i]);
        return static_cast<std::uint32_t>(hi << 8 | lo);
    };
    std::string out;
    // Starts after the two mark bytes. A final odd byte has no partner and is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A high surrogate followed by a low one makes one code point, and both units are
        // consumed. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        out += Utf8Of(static_cast<char32_t>(cp));
    }
    return out;
}

std::string Printable(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(utf8[i]);
        // Bytes 0x00 to 0x1F and DEL each become '?'. Bytes 0x80 and above pass through, so
        // multi-byte characters stay intact.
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
        // The cut stops at the width-th character, leaving room for "~". "abcdefg" at width 5
        // keeps "abcd" and becomes "abcd~".
        if (start && ++n == width) break;
        out += utf8[i];
    }
    return out + "~";
}

std::string FitEnd(std::string_view utf8, std::size_t width) {
    if (DisplayWidth(utf8) <= width) return std::string(utf8);
    std::size_t i = utf8.size(), n = 0;
    // Walks back over width - 1 character starts. "abcdefg" at width 5 stops before "defg" and
    // becomes "…defg".
    while (i > 0 && n + 1 < width)
        if ((static_cast<std::uint8_t>(utf8[--i]) & 0xC0) != 0x80) ++n;
    // Not "~", which would read as the home folder before a path.
    return "\u2026" + std::string(utf8.substr(i));
}

std::string IsoMailDate(std::string_view date) {
    // Tokens of letters, digits and signs; "," and ":" separate.
    std::vector<std::string> tokens;
    std::string current;
    std::string_view text = date;
    // A trailing comment such as "(CEST)" is dropped before the text is split into tokens.
    if (const auto paren = text.find('('); paren != std::string_view::npos) text = text.substr(0, paren);
    for (const char c : text) {
        // '+' and '-' stay inside tokens, so a zone such as "+0200" is a single token.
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
    // A leading alphabetic token is taken as the weekday and skipped. At least day, month, year,
    // hour and minute must follow.
    if (i < tokens.size() && !tokens[i].empty() && std::isalpha(static_cast<unsigned char>(tokens[i][0])))
        ++i;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // With too few tokens or a non-numeric day, the input comes back unchanged.
    if (i + 5 > tokens.size() || !number(tokens[i], day)) return std::string(date);
    std::string m = tokens[i + 1];
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Month names are compared lowercased against three-letter abbreviations only, so "May"
    // matches but "June" does not.
    for (std::size_t k = 0; k < kMonths.size(); ++k)
        if (m == kMonths[k]) month = static_cast<int>(k) + 1;
    if (month == 0 || !number(tokens[i + 2], year) || !number(tokens[i + 3], hour) ||
        !number(tokens[i + 4], minute))
        return std::string(date);
    // Two-digit years pivot at 50: "24" becomes 2024 and "99" becomes 1999. Three-digit years get
    // 1900 added.
    if (year < 50)
        year += 2000;
    else if (year < 1000)
        year += 1900;
    std::size_t z = i + 5;
    // The seconds are optional; so is the zone.
    if (z < tokens.size() && number(tokens[z], second) && tokens[z].size() <= 2) ++z;
    // 60 is allowed for a leap second. Month is already 1 to 12, and number never yields a
    // negative year.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::string(date);
    std::string zone = "";
    if (z < tokens.size()) {
        const std::string& t = tokens[z];
        int offset = 0;
        // "+0200" becomes "+02:00". A zone that is neither a signed four-digit offset nor one of
        // the listed names leaves zone empty, and MailDateKey then takes the result as UTC.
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
    // number caps every field at four digits and the zone is at most six characters, so the output
    // fits in 25 characters.
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%s", year, month, day, hour, minute, second,
                  zone.c_str());
    return out;
}

std::int64_t MailDateKey(std::string_view iso) {
    constexpr std::int64_t kNone = INT64_MAX;
    // Returns -1 for a field that runs past the end or holds a non-digit; the range checks below
    // reject it.
    auto digits = [&](std::size_t at, std::size_t n) -> int {
        if (at + n > iso.size()) return -1;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (iso[i] < '0' || iso[i] > '9') return -1;
            v = v * 10 + (iso[i] - '0');
        }
        return v;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' ||
        iso[16] != ':' || year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0 || second < 0)
        return kNone;
    std::int64_t offset = 0;
    // Only the two lengths IsoMailDate writes are accepted: 19 without a zone, or 25 with
    // "+HH:MM".
    if (iso.size() == 25 && (iso[19] == '+' || iso[19] == '-') && iso[22] == ':') {
        const int h = digits(20, 2), m = digits(23, 2);
        if (h < 0 || m < 0) return kNone;
        // The offset is subtracted from the local time, so 10:22:05+02:00 becomes 08:22:05 UTC.
        offset = (iso[19] == '+' ? 1 : -1) * (h * 3600 + m * 60);
    } else if (iso.size() != 19) {
        return kNone;
    }
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Months are counted from March (March is 0, February is 11), so a leap day falls at the end
    // of the counted year. January and February therefore belong to the previous year y.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01: y = 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

} // namespace qv
