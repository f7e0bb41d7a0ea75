#include "mail/msmime.h"

#include "base/Seams.h"
#include "base/StringTable.h"
#include "mail/mstext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace qv {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

// 0..63 for alphabet characters, 64 for "=", 255 for anything else.
constexpr std::array<std::uint8_t, 256> MakeBase64Table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = 255;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = 64;
    return t;
}
constexpr auto kBase64Table = MakeBase64Table();

[[noreturn]] void InvalidCharacter() {
    throw EMessageParserError(LoadStr(57111));
}

// The width of a byte once escaped.
std::size_t QPWidth(unsigned char b) {
    return b < 32 || b == '=' || b >= 128 ? 3 : 1;
}

// Escapes one wrapped piece of a paragraph.
void QPEscape(std::string_view piece, bool lastOfParagraph, std::string& out) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const auto b = static_cast<unsigned char>(piece[i]);
        // A blank that ends a line would be lost to transports that strip
        // trailing white space; before a soft break the "=" protects it.
        if (QPWidth(b) == 3 || (b == ' ' && lastOfParagraph && i + 1 == piece.size())) {
            out += '=';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
}

// Cuts a paragraph into lines of at most kLineWidth source characters that stay
// within kMaxLine characters once escaped, going back to a blank where there is one.
void QPWrapParagraph(std::string_view para, TStringList& lines) {
    if (para.empty()) {
        lines.Add({});
        return;
    }
    constexpr std::size_t width = TQuotedPrintable::kLineWidth;
    constexpr std::size_t maxLine = TQuotedPrintable::kMaxLine;
    const std::size_t n = para.size();
    std::size_t start = 0;
    while (start < n) {
        if (n - start <= width) {
            std::size_t escaped = para.back() == ' ' ? 2 : 0;
            for (std::size_t i = start; i < n; ++i) escaped += QPWidth(static_cast<unsigned char>(para[i]));
            if (escaped <= maxLine) {
                std::string line;
                QPEscape(para.substr(start), true, line);
                lines.Add(std::move(line));
                return;
            }
        }
        std::size_t end = start, escaped = 0;
        while (end < n && end - start < width) {
            const std::size_t w = QPWidth(static_cast<unsigned char>(para[end]));
            if (escaped + w > maxLine - 1) break; // room for the soft break
            escaped += w;
            ++end;
        }
        // Only the escaped final blank kept the rest from the last line: leave it that blank.
        if (end == n) --end;
        std::size_t cut = end;
        std::size_t blank = cut;
        while (blank > start && para[blank] != ' ') --blank;
        if (blank > start) cut = blank;
        std::string line;
        QPEscape(para.substr(start, cut - start), false, line);
        line += '=';
        lines.Add(std::move(line));
        start = cut;
    }
}

} // namespace

// ---------------------------------------------------------------- quoted-printable

void TQuotedPrintable::Encode() {
    stream_.SetPosition(0);
    std::vector<char> data(static_cast<std::size_t>(stream_.Size()));
    data.resize(stream_.Read(data.data(), data.size()));
    std::size_t i = 0;
    std::string para;
    std::size_t sinceService = 0;
    while (i < data.size() && !Canceled) {
        para.clear();
        bool endedByBreak = false;
        while (i < data.size()) {
            const char c = data[i++];
            // CR LF is one line end, a lone CR or LF another; the last byte of the
            // stream belongs to the paragraph, whatever it is.
            if ((c == '\r' || c == '\n') && i < data.size()) {
                if (c == '\r' && data[i] == '\n') ++i;
                endedByBreak = true;
                break;
            }
            para += c;
            if (++sinceService == 4096) {
                sinceService = 0;
                ProcessMessages();
            }
        }
        QPWrapParagraph(para, lines_);
        // Text that ends in a line break keeps it: the line end of the last line is
        // the one that the following delimiter owns.
        if (endedByBreak && i == data.size()) lines_.Add({});
    }
}

bool QPDecodeLine(std::string_view line, std::string& out) {
    bool soft = false;
    if (!line.empty() && line.back() == '=') {
        soft = true;
        line.remove_suffix(1);
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '=' && i + 2 < line.size()) {
            const int hi = HexValue(line[i + 1]);
            const int lo = HexValue(line[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += line[i];
    }
    return soft;
}

void TQuotedPrintable::Decode() {
    std::string out;
    bool pendingBreak = false;
    for (int i = 0; i < lines_.Count() && !Canceled; ++i) {
        if (pendingBreak) out += "\r\n";
        const std::string& line = lines_[i];
        const bool soft = QPDecodeLine(line, out);
        pendingBreak = !soft && !(!line.empty() && static_cast<unsigned char>(line.back()) == 26);
        if (out.size() >= 65536) {
            stream_.WriteBuffer(out.data(), out.size());
            out.clear();
            ProcessMessages();
        }
    }
    // The line end of the last line is the one that Encode adds for a paragraph
    // end, or that the following delimiter owns.
    stream_.WriteBuffer(out.data(), out.size());
}

// ---------------------------------------------------------------- base64

std::string Base64EncodeLine(std::string_view bytes) {
    ProcessMessages();
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void Base64DecodeLine(std::string_view line, std::string& out) {
    ProcessMessages();
    std::uint32_t acc = 0;
    int have = 0;
    for (const char c : line) {
        const std::uint8_t v = kBase64Table[static_cast<unsigned char>(c)];
        if (v == 255) InvalidCharacter();
        if (v == 64) continue;
        acc = acc << 6 | v;
        if (++have == 4) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>((acc >> 8) & 255);
            out += static_cast<char>(acc & 255);
            acc = 0;
            have = 0;
        }
    }
    // A short last group carries 6 bits per character: 2 characters give one byte, 3 give two.
    if (have >= 2) {
        acc <<= 6 * (4 - have);
        out += static_cast<char>(acc >> 16);
        if (have == 3) out += static_cast<char>((acc >> 8) & 255);
    }
}

std::string Base64DecodeLine(std::string_view line) {
    std::string out;
    Base64DecodeLine(line, out);
    return out;
}

// ---------------------------------------------------------------- uuencode

namespace {
char UUChar(unsigned v) {
    return v == 0 ? '`' : static_cast<char>(32 + v);
}

unsigned UUValue(char c) {
    if (c == ' ' || c == '`') return 0;
    if (c >= 33 && c <= 95) return static_cast<unsigned>(c - 32);
    InvalidCharacter();
}
} // namespace

std::string UUEncodeLine(std::string_view bytes) {
    ProcessMessages();
    const std::size_t n = bytes.size();
    std::string out;
    out.reserve(61);
    out += UUChar(static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (i + k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        out += UUChar(v >> 18);
        out += UUChar((v >> 12) & 63);
        out += UUChar((v >> 6) & 63);
        out += UUChar(v & 63);
    }
    const std::size_t chars = n == 45 ? 60 : n * 4 / 3 + (n % 3 != 0 ? 1 : 0);
    out.resize(1 + chars);
    return out;
}

void UUDecodeLine(std::string_view line, std::string& out) {
    ProcessMessages();
    if (line.empty()) return;
    const std::size_t length = UUValue(line[0]);
    const std::size_t start = out.size();
    line.remove_prefix(1);
    for (std::size_t i = 0; i < line.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 6 | (i + k < line.size() ? UUValue(line[i + k]) : 0u);
        out += static_cast<char>(v >> 16);
        out += static_cast<char>((v >> 8) & 255);
        out += static_cast<char>(v & 255);
        if (out.size() - start >= length) break;
    }
    if (out.size() - start > length) out.resize(start + length);
}

std::string UUDecodeLine(std::string_view line) {
    std::string out;
    UUDecodeLine(line, out);
    return out;
}

// ---------------------------------------------------------------- header words

TCharSet TextCharSet(std::string_view text, TCharSet declared) {
    if (declared != csUSASCII || !Has8Bit(text)) return declared;
    return IsUtf8(text) ? csUTF8 : csWindows1252;
}

bool NeedsEncodedWords(std::string_view text, TCharSet declared) {
    return Has8Bit(text) || (declared == csISO2022jp && text.find('\x1b') != std::string_view::npos);
}

namespace {

// ISO-2022-JP in pieces of at most maxBytes that each begin and end in ASCII, so
// that every encoded word stands alone (RFC 1468).
std::vector<std::string> SplitJis(std::string_view text, std::size_t maxBytes) {
    static constexpr std::string_view kAscii = "\x1b(B";
    std::vector<std::string> pieces;
    std::string mode;     // the escape in force; empty for ASCII
    bool twoByte = false; // characters of the mode in force take two bytes
    std::string piece;
    std::size_t carried = 0; // the escape a piece begins with, carried over from the one before

    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = twoByte ? 2 : 1;
        bool escape = false;
        if (text[i] == '\x1b' && i + 2 < text.size() && (text[i + 1] == '$' || text[i + 1] == '(')) {
            escape = true;
            len = text[i + 1] == '$' && text[i + 2] == '(' ? 4 : 3;
        }
        len = std::min(len, text.size() - i);
        const std::string_view unit = text.substr(i, len);
        // The escape back to ASCII that the piece will need once this unit is in.
        const bool asciiAfter = escape ? unit == kAscii : mode.empty();
        const std::size_t closing = asciiAfter ? 0 : kAscii.size();
        if (piece.size() > carried && piece.size() + unit.size() + closing > maxBytes) {
            piece += mode.empty() ? "" : kAscii;
            pieces.push_back(std::move(piece));
            piece = mode;
            carried = mode.size();
        }
        piece += unit;
        if (escape) {
            mode = unit == kAscii ? std::string() : std::string(unit);
            twoByte = unit[1] == '$';
        }
        i += len;
    }
    if (piece.size() > carried) pieces.push_back(piece + (mode.empty() ? "" : std::string(kAscii)));
    return pieces;
}

// Pieces of at most maxBytes that cut no character in two.
std::vector<std::string> SplitText(std::string_view text, TCharSet charSet, std::size_t maxBytes) {
    if (charSet == csISO2022jp) return SplitJis(text, maxBytes);
    std::vector<std::string> pieces;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = std::min(text.size(), pos + maxBytes);
        if (charSet == csUTF8) {
            std::size_t back = end;
            while (back > pos && back < text.size() &&
                   (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
                --back;
            if (back > pos) end = back;
        }
        pieces.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

} // namespace

std::string EncodeHeaderText(std::string_view text, TCharSet declared, std::size_t maxWord) {
    if (!NeedsEncodedWords(text, declared)) return std::string(text);
    const std::string charset = UpperCase(CharSetName(TextCharSet(text, declared)));
    // "=?" charset "?B?" base64 "?=" within the word's length, the base64 in whole groups.
    maxWord = std::clamp<std::size_t>(maxWord, 7 + charset.size() + 8, kMaxEncodedWord);
    const std::size_t maxBytes = (maxWord - 7 - charset.size()) / 4 * 3;
    std::string out;
    for (const std::string& piece : SplitText(text, TextCharSet(text, declared), maxBytes)) {
        if (!out.empty()) out += ' ';
        out += "=?" + charset + "?B?" + Base64EncodeLine(piece) + "?=";
    }
    return out;
}

namespace {

// Parses "=?charset?E?text?=" at pos; on success returns the decoded bytes and the end.
bool ParseEncodedWord(std::string_view s, std::size_t pos, std::string& decoded, std::size_t& end) {
    if (s.compare(pos, 2, "=?") != 0) return false;
    const std::size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2) return false;
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
    const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    if (enc != 'B' && enc != 'Q') return false;
    const std::size_t textStart = q1 + 3;
    const std::size_t close = s.find("?=", textStart);
    if (close == std::string_view::npos) return false;
    const std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    const std::string_view text = s.substr(textStart, close - textStart);
    for (const char c : charset)
        if (c == ' ' || c == '\t') return false;
    for (const char c : text)
        if (c == ' ' || c == '\t') return false;
    std::string out;
    if (enc == 'B') {
        try {
            Base64DecodeLine(text, out);
        } catch (const EMessageParserError&) {
            return false;
        }
    } else {
        std::string underscored(text);
        for (char& c : underscored)
            if (c == '_') c = ' ';
        QPDecodeLine(underscored, out);
    }
    decoded = std::move(out);
    end = close + 2;
    return true;
}

} // namespace

std::string DecodeHeaderWords(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    bool lastWasWord = false;
    std::size_t blanksStart = std::string::npos; // white space since the last encoded word
    while (i < text.size()) {
        std::string decoded;
        std::size_t end;
        if (text[i] == '=' && ParseEncodedWord(text, i, decoded, end)) {
            // White space between two encoded words is not part of the text.
            if (lastWasWord && blanksStart != std::string::npos) out.resize(blanksStart);
            out += decoded;
            lastWasWord = true;
            blanksStart = out.size();
            i = end;
            continue;
        }
        const char c = text[i++];
        out += c;
        if (c != ' ' && c != '\t') {
            lastWasWord = false;
            blanksStart = std::string::npos;
        }
        if (out.size() > 4 * kShortStringMax) break;
    }
    return ShortString(out);
}

// ---------------------------------------------------------------- boundaries

std::string NewBoundary() {
    static std::mt19937 engine{std::random_device{}()};
    ProcessMessages();
    std::uniform_int_distribution<int> digit(0, 8);
    std::string b;
    for (int i = 0; i < 8; ++i) b += static_cast<char>('0' + digit(engine));
    return b;
}

// ---------------------------------------------------------------- line stream

TLineStream::TLineStream(TStream& source) : source_(source) {
    Reset();
}

void TLineStream::Reset() {
    source_.SetPosition(0);
    buffer_.assign(kBlockSize, '\0');
    pos_ = len_ = 0;
    sourceDone_ = false;
    eof_ = false;
    unread_ = false;
    last_.clear();
}

bool TLineStream::Fill() {
    if (sourceDone_) return false;
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    if (buffer_.size() - len_ < kBlockSize) buffer_.resize(len_ + kBlockSize);
    const std::size_t n = source_.Read(buffer_.data() + len_, kBlockSize);
    if (n == 0) sourceDone_ = true;
    len_ += n;
    return n > 0;
}

bool TLineStream::ReadLine(std::string& line) {
    if (unread_) {
        unread_ = false;
        line = last_;
        return true;
    }
    if (eof_) {
        line.clear();
        return false;
    }
    std::size_t scan = pos_;
    for (;;) {
        const char* data = buffer_.data();
        std::size_t at = scan;
        while (at < len_ && data[at] != '\r' && data[at] != '\n') ++at;
        if (at < len_) {
            // A CR at the very end of the buffer may be followed by an LF in the next block.
            if (data[at] == '\r' && at + 1 == len_ && !sourceDone_) {
                const std::size_t relative = at - pos_;
                Fill();
                scan = pos_ + relative;
                continue;
            }
            line.assign(data + pos_, at - pos_);
            pos_ = at + 1;
            if (data[at] == '\r' && pos_ < len_ && data[pos_] == '\n') ++pos_;
            last_ = line;
            return true;
        }
        const std::size_t scanned = len_ - pos_;
        if (!Fill()) {
            if (len_ > pos_) {
                line.assign(buffer_.data() + pos_, len_ - pos_);
                pos_ = len_;
                last_ = line;
                return true;
            }
            eof_ = true;
            line.clear();
            return false;
        }
        scan = pos_ + scanned;
    }
}

} // namespace qv
