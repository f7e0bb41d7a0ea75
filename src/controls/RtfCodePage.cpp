/*
 * Turns RTF text bytes into UTF-8 for the reader. DecodeCodePage passes pure ASCII through
 * unchanged. It decodes page 1252 from a built-in table, and uses that table too for pages it
 * cannot open. Every other page goes through an iconv converter that is opened once per page and
 * shared behind one lock. AppendUtf8 is the single encoder every path uses. CodePageOfCharset
 * supplies pages from font-table charsets, and SymbolGlyph maps glyph numbers of symbol faces to
 * Unicode.
 */
#include "controls/RtfCodePage.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <strings.h>

namespace qv::rtf {

// Surrogates and values above 0x10FFFF cannot be encoded, so they become U+FFFD; the rest take one
// to four bytes, e.g. 0xE9 gives 0xC3 0xA9 and 0x20AC gives 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace {

// 0x80..0x9F of Windows-1252; the rest of the page is Latin-1. Kept in code because
// it is by far the most common page and must not depend on the system's converters.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Decode1252(std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) {
        // Only 0x80..0x9F go through the table, indexed from 0x80; every other byte value is
        // already its own code point.
        if (c >= 0x80 && c < 0xA0)
            AppendUtf8(out, k1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
}

std::string IconvName(int codePage) {
    switch (codePage) {
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    // The ISO pages are numbered in a run, so the part number is the offset, e.g. 28595 gives
    // "ISO-8859-5"; any other page is tried as "CP" plus its number, e.g. "CP1251".
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Converters are opened once per page and kept; a failed open is remembered too.
class TConverters {
public:
    // Failed opens are stored as (iconv_t)-1 and must not be closed.
    ~TConverters() {
        for (auto& [page, cd] : open_)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // Runs fn with the converter of the page under the lock; false when the page is unknown.
    template <class F> bool With(int codePage, F fn) {
        std::lock_guard lock(mutex_);
        // The first use of a page opens its converter; the result, even a failure, is stored so
        // the open is not retried.
        auto it = open_.find(codePage);
        if (it == open_.end())
            it = open_.emplace(codePage, iconv_open("UTF-8", IconvName(codePage).c_str())).first;
        if (it->second == reinterpret_cast<iconv_t>(-1)) return false;
        // Resets the converter's shift state so nothing left from an earlier text carries into
        // this one.
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        // The lock is still held here, so conversions on any page run one at a time.
        fn(it->second);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<int, iconv_t> open_;
};

TConverters& Converters() {
    // A function-local static is built on first use, and that construction is thread-safe.
    static TConverters converters;
    return converters;
}

void DecodeIconv(iconv_t cd, std::string_view bytes, std::string& out) {
    char buffer[1024];
    // iconv takes its input through a non-const char pointer, hence the cast.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // Whatever was converted before a stop is kept, whether the stop came from success, a full
        // buffer or an error.
        out.append(buffer, dst - buffer);
        if (r != static_cast<size_t>(-1)) continue;
        // E2BIG only means the buffer filled; it has been flushed above, so converting resumes
        // where it stopped.
        if (errno == E2BIG) continue;
        // An undefined byte or a lead byte cut short: show one replacement and go on.
        AppendUtf8(out, 0xFFFD);
        // Skipping exactly one byte lets the next byte start a fresh character; the reset below
        // clears any partial state.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace

std::string DecodeCodePage(std::string_view bytes, int codePage) {
    std::string out;
    out.reserve(bytes.size());
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    // Bytes below 0x80 read the same in these pages, so pure ASCII needs no conversion.
    if (ascii) return std::string(bytes);
    // Page 0 or below means the font gave none. If the converter cannot be opened, the lambda
    // never runs and out is still empty, so Decode1252 starts from nothing.
    if (codePage == 1252 || codePage <= 0 ||
        !Converters().With(codePage, [&](iconv_t cd) { DecodeIconv(cd, bytes, out); }))
        Decode1252(bytes, out);
    return out;
}

// Charsets not listed here, 0 among them, give 0, which DecodeCodePage reads as 1252.
int CodePageOfCharset(int charset) {
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

char32_t SymbolGlyph(std::string_view face, unsigned char glyph) {
    // A case-insensitive prefix test, so any face name beginning with Wingdings takes the
    // Wingdings branch.
    auto starts = [&](const char* prefix) {
        size_t n = std::char_traits<char>::length(prefix);
        return face.size() >= n && strncasecmp(face.data(), prefix, n) == 0;
    };
    if (starts("Wingdings")) {
        switch (glyph) {
        case 0x6C:
            return 0x25CF; // black circle
        case 0x6E:
            return 0x25A0; // black square
        case 0x6F:
            return 0x25A1; // white square
        case 0x71:
            return 0x2751;
        case 0x75:
            return 0x25C6; // black diamond
        case 0x76:
            return 0x2756;
        case 0x77:
            return 0x2B25;
        case 0x9F:
            return 0x2022;
        case 0xA7:
            return 0x25AA; // small black square
        case 0xA8:
            return 0x25FB;
        case 0xD8:
            return 0x27A2;
        case 0xE0:
            return 0x2192;
        case 0xE8:
            return 0x2794;
        case 0xF0:
            return 0x21E8;
        case 0xFB:
            return 0x2717;
        case 0xFC:
            return 0x2713; // check mark
        case 0xFE:
            return 0x2611;
        default:
            // Unlisted glyphs still show as a bullet or a small square rather than vanishing.
            return glyph < 0x80 ? 0x2022 : 0x25AA;
        }
    }
    // Symbol: Greek letters and a few signs; glyph numbers below 0x41 are ASCII.
    static constexpr char16_t upperGreek[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                                0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                                0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static constexpr char16_t lowerGreek[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                                0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                                0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    // Letters index the tables by their offset from 'A' or 'a'; any face that is not Wingdings is
    // read this way.
    if (glyph >= 'A' && glyph <= 'Z') return upperGreek[glyph - 'A'];
    if (glyph >= 'a' && glyph <= 'z') return lowerGreek[glyph - 'a'];
    switch (glyph) {
    case 0x2D:
        return 0x2212;
    case 0xA5:
        return 0x221E;
    case 0xA7:
        return 0x2663;
    case 0xA8:
        return 0x2666;
    case 0xA9:
        return 0x2665;
    case 0xAA:
        return 0x2660;
    case 0xAE:
        return 0x2192;
    case 0xB0:
        return 0x00B0;
    case 0xB1:
        return 0x00B1;
    case 0xB4:
        return 0x00D7;
    case 0xB7:
        return 0x2022; // the bullet word processors write
    case 0xB8:
        return 0x00F7;
    case 0xB9:
        return 0x2260;
    case 0xBB:
        return 0x2248;
    case 0xBC:
        return 0x2026;
    case 0xD6:
        return 0x221A;
    case 0xDE:
        return 0x21D2;
    case 0xE0:
        return 0x25CA;
    case 0xD3:
        return 0x00A9;
    case 0xD2:
        return 0x00AE;
    case 0xD4:
        return 0x2122;
    default:
        break;
    }
    // Unlisted glyphs below 0x80 keep their value; higher ones become the bullet.
    if (glyph < 0x80) return glyph;
    return 0x2022;
}

} // namespace qv::rtf
