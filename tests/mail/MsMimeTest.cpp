// The shared MIME codecs: quoted-printable, base64 and uuencode lines, header
// words, boundaries and the line reader.
#include "mail/msmime.h"

#include "base/Seams.h"

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

TStringList QPEncode(const std::string& text) {
    TMemoryStream s(text);
    TStringList lines;
    TQuotedPrintable(s, lines).Encode();
    return lines;
}

std::string QPDecode(const TStringList& lines) {
    TMemoryStream s;
    TStringList copy = lines;
    TQuotedPrintable(s, copy).Decode();
    return s.AsString();
}

TEST(QuotedPrintable, EncodeRules) {
    const std::string seventy(70, 'x');
    EXPECT_EQ(QPEncode(seventy), (TStringList{std::string(65, 'x') + "=", "xxxxx"}));
    EXPECT_EQ(QPEncode("a=b\tc\xE9"), (TStringList{"a=3Db=09c=E9"}));
    // Wrapping goes back to the nearest blank, which begins the next line.
    const std::string words = std::string(60, 'a') + " " + std::string(10, 'b');
    EXPECT_EQ(QPEncode(words), (TStringList{std::string(60, 'a') + "=", " " + std::string(10, 'b')}));
    // CR LF, a lone CR and a lone LF are each one line end; an empty paragraph gives
    // an empty line, so blank lines survive whatever their line ends.
    EXPECT_EQ(QPEncode("a\r\nb\nc\rd\n\re\r\n\r\nf"), (TStringList{"a", "b", "c", "d", "", "e", "", "f"}));
    EXPECT_EQ(QPEncode("para one\n\npara two"), (TStringList{"para one", "", "para two"}));
    EXPECT_EQ(QPEncode("x\r\ry"), (TStringList{"x", "", "y"}));
    // A trailing blank would be lost in transport.
    EXPECT_EQ(QPEncode("end "), (TStringList{"end=20"}));
    // The last byte of the stream belongs to the last paragraph.
    EXPECT_EQ(QPEncode("a\n"), (TStringList{"a=0A"}));
    EXPECT_EQ(QPEncode("a\r\n"), (TStringList{"a", ""}));
    EXPECT_EQ(QPEncode(""), TStringList{});
}

TEST(QuotedPrintable, LinesStayWithin76Characters) {
    std::string e9s;
    for (int i = 0; i < 24; ++i) e9s += "=E9";
    // Escapes count against the line: 8-bit text wraps after 25 characters.
    EXPECT_EQ(QPEncode(std::string(30, '\xE9')), (TStringList{e9s + "=E9=", "=E9=E9=E9=E9=E9"}));
    // An escaped blank at the very end goes to a line of its own rather than over.
    EXPECT_EQ(QPEncode(std::string(24, '\xE9') + "ab "), (TStringList{e9s + "ab=", "=20"}));
    // A line of any length goes: 40,000 bytes of HTML without a line end.
    std::string html;
    for (int i = 0; html.size() < 40000; ++i) html += "<td class=\"c\">\xFC" + std::to_string(i) + "</td> ";
    const TStringList lines = QPEncode(html);
    for (const auto& l : lines) ASSERT_LE(l.size(), 76u) << l;
    EXPECT_EQ(QPDecode(lines), html);
}

TEST(QuotedPrintable, DecodeRules) {
    EXPECT_EQ(QPDecode({"a=3Db=", "c", "d=4", "=zz"}), "a=bc\r\nd=4\r\n=zz");
    EXPECT_EQ(QPDecode({"lower=e9", "ctrlz\x1a", "x"}), "lower\xE9\r\nctrlz\x1ax");
    // Long paragraphs decode: the limit guards the encoder's buffer only.
    TStringList many;
    for (int i = 0; i < 2000; ++i) many.Add(std::string(40, 'q') + "=");
    many.Add("end");
    EXPECT_EQ(QPDecode(many).size(), 2000u * 40 + 3);
}

TEST(QuotedPrintable, RoundTripsArbitraryBytes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::string data(rng() % 600, '\0');
        for (char& c : data) c = static_cast<char>(rng() % 4 == 0 ? " \r\n=\t"[rng() % 5] : rng() % 256);
        // Line ends come back as CR LF; compare on that canonical form.
        const TStringList lines = QPEncode(data);
        for (const auto& l : lines) EXPECT_LE(l.size(), 76u);
        std::string canonical;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const char c = data[i];
            if ((c == '\r' || c == '\n') && i + 1 < data.size()) {
                if (c == '\r' && data[i + 1] == '\n') ++i;
                canonical += "\r\n";
            } else {
                canonical += c;
            }
        }
        EXPECT_EQ(QPDecode(lines), canonical) << round;
    }
}

TEST(Base64Lines, KnownValuesAndRoundTrip) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, line] : cases) {
        EXPECT_EQ(Base64EncodeLine(std::string_view(bytes.data(), bytes.size())), line);
        EXPECT_EQ(Base64DecodeLine(line), bytes);
    }
    std::string all(57, '\0');
    for (int i = 0; i < 57; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i * 37);
    EXPECT_EQ(Base64EncodeLine(all).size(), 76u);
    EXPECT_EQ(Base64DecodeLine(Base64EncodeLine(all)), all);
    for (const char* bad : {"Zm9v!", "Zm 9v", "Zm9v\x80"}) {
        try {
            Base64DecodeLine(bad);
            FAIL() << bad;
        } catch (const EMessageParserError& e) {
            EXPECT_EQ(e.Message(), "Invalid Character");
        }
    }
}

TEST(UULines, KnownValuesAndRoundTrip) {
    EXPECT_EQ(UUEncodeLine("Cat"), "#0V%T");
    EXPECT_EQ(UUEncodeLine(""), "`");
    EXPECT_EQ(UUDecodeLine("#0V%T"), "Cat");
    EXPECT_EQ(UUDecodeLine("`"), "");
    EXPECT_EQ(UUDecodeLine(""), "");
    std::mt19937 rng(9);
    for (std::size_t n = 0; n <= 45; ++n) {
        std::string data(n, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        const std::string line = UUEncodeLine(data);
        EXPECT_EQ(line.size(), n == 45 ? 61u : 1 + n * 4 / 3 + (n % 3 ? 1 : 0)) << n;
        EXPECT_EQ(UUDecodeLine(line), data) << n;
        // Blanks in place of backquotes decode the same (older encoders wrote them).
        std::string blanks = line;
        for (std::size_t i = 1; i < blanks.size(); ++i)
            if (blanks[i] == '`') blanks[i] = ' ';
        EXPECT_EQ(UUDecodeLine(blanks), data) << n;
    }
    EXPECT_THROW(UUDecodeLine("#0V~T"), EMessageParserError);
}

TEST(HeaderWords, Encode) {
    const std::string jis = "\x1b$B$3$s\x1b(B";
    EXPECT_EQ(EncodeHeaderText(jis, csISO2022jp), "=?ISO-2022-JP?B?" + Base64EncodeLine(jis) + "?=");
    EXPECT_EQ(EncodeHeaderText(jis, csUSASCII), jis);
    // Text that is only an escape still becomes a word, closed in ASCII.
    EXPECT_EQ(EncodeHeaderText("\x1b$B", csISO2022jp),
              "=?ISO-2022-JP?B?" + Base64EncodeLine("\x1b$B\x1b(B") + "?=");
    for (const TCharSet cs : {csUSASCII, csISO8859, csISO2022jp, csWindows1252, csUTF8}) {
        EXPECT_EQ(EncodeHeaderText("plain, \"text\"", cs), "plain, \"text\"") << cs;
        EXPECT_EQ(EncodeHeaderText("", cs), "") << cs;
    }
    // Undeclared 8-bit text is UTF-8 when it reads as UTF-8, else Windows-1252.
    EXPECT_EQ(EncodeHeaderText("Jos\xC3\xA9", csUSASCII), "=?UTF-8?B?Sm9zw6k=?=");
    EXPECT_EQ(EncodeHeaderText("Jos\xE9", csUSASCII), "=?WINDOWS-1252?B?Sm9z6Q==?=");
    EXPECT_EQ(EncodeHeaderText("Jos\xE9", csISO8859), "=?ISO-8859-1?B?Sm9z6Q==?=");
}

// Every encoded word of a text, checked to be well formed and at most 75 characters.
std::vector<std::string> Words(const std::string& encoded) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from <= encoded.size()) {
        const std::size_t blank = std::min(encoded.find(' ', from), encoded.size());
        words.push_back(encoded.substr(from, blank - from));
        from = blank + 1;
    }
    for (const auto& w : words) {
        EXPECT_LE(w.size(), kMaxEncodedWord) << w;
        EXPECT_EQ(w.substr(0, 2), "=?") << w;
        EXPECT_EQ(w.substr(w.size() - 2), "?=") << w;
    }
    return words;
}

TEST(HeaderWords, LongTextsFoldIntoClosedWordsThatCutNoCharacter) {
    // 255 bytes of Cyrillic: no word cuts a two-byte character.
    std::string cyrillic;
    while (cyrillic.size() + 2 <= kShortStringMax) cyrillic += "\xD0\x96";
    const auto utf8 = Words(EncodeHeaderText(cyrillic, csUTF8));
    EXPECT_GT(utf8.size(), 4u);
    std::string joined;
    for (const auto& w : utf8) {
        const std::string bytes = Base64DecodeLine(w.substr(10, w.size() - 12));
        EXPECT_EQ(bytes.size() % 2, 0u) << w;
        joined += bytes;
    }
    EXPECT_EQ(joined, cyrillic);
    EXPECT_EQ(DecodeHeaderWords(EncodeHeaderText(cyrillic, csUTF8)), cyrillic);

    // About 198 bytes of ISO-2022-JP: every word begins and ends in ASCII.
    std::string jis = "\x1b$B";
    while (jis.size() < 195) jis += "$3$s";
    jis += "\x1b(B";
    std::string text;
    for (const auto& w : Words(EncodeHeaderText(jis, csISO2022jp))) {
        const std::string bytes = Base64DecodeLine(w.substr(16, w.size() - 18));
        EXPECT_EQ(bytes.substr(0, 3), "\x1b$B") << w;
        EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x1b(B") << w;
        EXPECT_EQ((bytes.size() - 6) % 2, 0u) << w;
        text += bytes.substr(3, bytes.size() - 6);
    }
    EXPECT_EQ(text, jis.substr(3, jis.size() - 6));

    // Switching sets often: the escape back to ASCII that a switch makes necessary
    // still fits in the word.
    std::string switching;
    for (int i = 0; i < 30; ++i) switching += "ab\x1b$B$3\x1b(B";
    for (const auto& w : Words(EncodeHeaderText(switching, csISO2022jp))) {
        const std::string bytes = Base64DecodeLine(w.substr(16, w.size() - 18));
        EXPECT_EQ(bytes.substr(bytes.rfind('\x1b'), 3), "\x1b(B") << w;
    }
}

TEST(HeaderWords, Decode) {
    const std::pair<const char*, const char*> cases[] = {
        {"=?utf-8?q?Caf=C3=A9?=", "Caf\xC3\xA9"},
        {"=?UTF-8?B?Q2Fmw6k=?=", "Caf\xC3\xA9"},
        {"=?utf-8?Q?a_b?= =?utf-8?Q?_c?=", "a b c"},
        {"=?utf-8?q?J=C3=B6rg?= <jorg_s@x.com>", "J\xC3\xB6rg <jorg_s@x.com>"},
        {"x =?iso-8859-1?q?=3D?= y", "x = y"},
        {"What =? is this", "What =? is this"},
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
        {"=?utf-8?b?not base64?=", "=?utf-8?b?not base64?="},
        {"snake_case", "snake_case"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeHeaderWords(in), out) << in;
    EXPECT_EQ(DecodeHeaderWords(std::string(300, 'x')).size(), 255u);
}

TEST(Boundary, EightDigitsFromZeroToEight) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string b = NewBoundary();
        ASSERT_EQ(b.size(), 8u);
        for (const char c : b) EXPECT_TRUE(c >= '0' && c <= '8') << b;
        seen.insert(b);
    }
    EXPECT_GT(seen.size(), 45u);
}

std::vector<std::string> AllLines(const std::string& text) {
    TMemoryStream s(text);
    TLineStream lines(s);
    std::vector<std::string> out;
    std::string line;
    while (lines.ReadLine(line)) out.push_back(line);
    EXPECT_TRUE(lines.Eof());
    EXPECT_FALSE(lines.ReadLine(line));
    return out;
}

TEST(LineStream, SplitsAtEveryLineEnd) {
    EXPECT_EQ(AllLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(AllLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(AllLines(""), std::vector<std::string>{});
    EXPECT_EQ(AllLines("\n\n"), (std::vector<std::string>{"", ""}));
}

TEST(LineStream, LinesAcrossBlocks) {
    // A CR LF split between two blocks is one line end; a line longer than a block stays whole.
    const std::size_t block = TLineStream::kBlockSize;
    std::string text(block - 1, 'a');
    text += "\r\nb";
    text += std::string(3 * block, 'c');
    text += "\rd\n";
    const auto lines = AllLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), block - 1);
    EXPECT_EQ(lines[1].size(), 1 + 3 * block);
    EXPECT_EQ(lines[2], "d");
}

TEST(LineStream, ResetAndUnread) {
    TMemoryStream s(std::string("one\r\ntwo\r\n"));
    TLineStream lines(s);
    std::string line;
    ASSERT_TRUE(lines.ReadLine(line));
    lines.Unread();
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "two");
    lines.Reset();
    ASSERT_TRUE(lines.ReadLine(line));
    EXPECT_EQ(line, "one");
}

TEST(Codecs, ServiceTheMessageQueue) {
    TRecordingSeams seams;
    Base64EncodeLine("abc");
    Base64DecodeLine("YWJj");
    UUEncodeLine("abc");
    UUDecodeLine("#86)C");
    EXPECT_EQ(seams.processMessagesCalls, 4);
}

} // namespace
} // namespace qv
