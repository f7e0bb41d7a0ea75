#include "controls/RtfReader.h"
#include "controls/RtfCodePage.h"
#include "controls/RtfPicture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace qv::rtf;

namespace {

// The spans of all paragraphs in order, for checking formats.
std::vector<TSpan> Spans(const TDocument& doc) {
    std::vector<TSpan> all;
    for (const auto& p : doc.paragraphs) all.insert(all.end(), p.spans.begin(), p.spans.end());
    return all;
}

const TSpan& SpanWith(const TDocument& doc, const std::string& text) {
    static TSpan none;
    for (const auto& p : doc.paragraphs)
        for (const auto& s : p.spans)
            if (s.text == text) return s;
    ADD_FAILURE() << "no span \"" << text << "\"";
    return none;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TCase {
    const char* name;
    std::string rtf;
    const char* text; // the document's plain text, paragraphs joined by '\n'
    std::function<void(const TDocument&)> check;
};

const std::string kFonts = R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fprq2\fcharset2 Symbol;})"
                           R"({\f2\fmodern Courier New;}{\f3\fnil\fcharset204 Times New Roman Cyr;}})";

} // namespace

TEST(RtfReader, ReadsWhatWordProcessorsWrite) {
    static const std::string withFonts = "{\\rtf1\\ansi\\deff0" + kFonts;
    const std::vector<TCase> cases = {
        {"plain text of the body", R"({\rtf1\ansi Hello, world.})", "Hello, world.", nullptr},
        {"character formats toggle and groups restore them",
         R"({\rtf1 a\b b\b0 c{\i d}e\ul f\ulnone g\uldb h\ul0 i\strike j\strike0})", "abcdefghij",
         [](const TDocument& d) {
             EXPECT_TRUE(SpanWith(d, "b").format.bold);
             EXPECT_FALSE(SpanWith(d, "c").format.bold);
             EXPECT_TRUE(SpanWith(d, "d").format.italic);
             EXPECT_FALSE(SpanWith(d, "e").format.italic);
             EXPECT_TRUE(SpanWith(d, "f").format.underline);
             EXPECT_FALSE(SpanWith(d, "g").format.underline);
             EXPECT_TRUE(SpanWith(d, "h").format.underline);
             EXPECT_FALSE(SpanWith(d, "i").format.underline);
             EXPECT_TRUE(SpanWith(d, "j").format.strike);
         }},
        {"font table, faces and sizes", withFonts + R"(\f0\fs20 small {\f2\fs36 mono} back\plain  plain})",
         "small mono back plain",
         [](const TDocument& d) {
             ASSERT_EQ(d.fonts.size(), 4u);
             EXPECT_EQ(d.fonts[0].name, "Arial");
             EXPECT_TRUE(d.fonts[1].symbol);
             EXPECT_EQ(d.fonts[2].name, "Courier New");
             EXPECT_EQ(d.fonts[3].codePage, 1251);
             EXPECT_EQ(d.defaultFont, 0);
             EXPECT_EQ(SpanWith(d, "small ").format.halfPoints, 20);
             EXPECT_EQ(SpanWith(d, "mono").format.font, 2);
             EXPECT_EQ(SpanWith(d, "mono").format.halfPoints, 36);
             EXPECT_EQ(SpanWith(d, " plain").format.halfPoints, 24);
             EXPECT_EQ(SpanWith(d, " plain").format.font, -1);
         }},
        {"colour table with the automatic first entry",
         R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\cf1 red \cf2\cb1 green\cf0  auto})",
         "red green auto",
         [](const TDocument& d) {
             ASSERT_EQ(d.colors.size(), 3u);
             EXPECT_TRUE(d.colors[0].automatic);
             EXPECT_EQ(d.colors[1].red, 255);
             EXPECT_EQ(d.colors[2].green, 128);
             EXPECT_EQ(SpanWith(d, "red ").format.color, 1);
             EXPECT_EQ(SpanWith(d, "green").format.color, 2);
             EXPECT_EQ(SpanWith(d, "green").format.background, 1);
             EXPECT_EQ(SpanWith(d, " auto").format.color, 0);
         }},
        {"paragraph format applies to its paragraph; \\pard resets it",
         R"({\rtf1\pard\qc\li720\ri360\fi-360\sb120\sa240\sl360\slmult1 one\par\pard\qr two\par\qj three\par\pard four})",
         "one\ntwo\nthree\nfour",
         [](const TDocument& d) {
             ASSERT_EQ(d.paragraphs.size(), 4u);
             const TParaFormat& one = d.paragraphs[0].format;
             EXPECT_EQ(one.align, TAlign::Center);
             EXPECT_EQ(one.leftIndent, 720);
             EXPECT_EQ(one.rightIndent, 360);
             EXPECT_EQ(one.firstIndent, -360);
             EXPECT_EQ(one.spaceBefore, 120);
             EXPECT_EQ(one.spaceAfter, 240);
             EXPECT_EQ(one.lineSpacing, 360);
             EXPECT_TRUE(one.lineMultiple);
             EXPECT_EQ(d.paragraphs[1].format.align, TAlign::Right);
             EXPECT_EQ(d.paragraphs[1].format.leftIndent, 0);
             EXPECT_EQ(d.paragraphs[2].format.align, TAlign::Justify);
             EXPECT_EQ(d.paragraphs[3].format.align, TAlign::Left);
         }},
        {"line breaks, tabs and tab stops", R"({\rtf1\tqr\tx2880\tx4320 a\tab b\line c	d\par})",
         "a\tb\nc\td",
         [](const TDocument& d) {
             const auto& tabs = d.paragraphs[0].format.tabs;
             ASSERT_EQ(tabs.size(), 2u);
             EXPECT_EQ(tabs[0].position, 2880);
             EXPECT_EQ(tabs[0].align, TAlign::Right);
             EXPECT_EQ(tabs[1].align, TAlign::Left);
         }},
        {"hex escapes in Windows-1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80 5 \'93q\'94 \'96})",
         "caf\u00e9 \u20ac 5 \u201cq\u201d \u2013", nullptr},
        {"hex escapes in the document's Cyrillic page",
         R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", "\u041f\u0440\u0438\u0432\u0435\u0442",
         nullptr},
        {"a font's charset decides its bytes' page", withFonts + R"(\f3 \'c4\'e0 \f0 \'c4})",
         "\u0414\u0430 \u00c4", nullptr},
        {"Central European and Greek pages", R"({\rtf1\ansicpg1250 \'9a\'e8{\ansicpg1253 }})", "\u0161\u010d",
         nullptr},
        {"Mac Roman", R"({\rtf1\mac \'8e\'a5})", "\u00e9\u2022", nullptr},
        {"double-byte pages join their byte pairs", R"({\rtf1\ansicpg932 \'82\'a0\'82\'a2})", "\u3042\u3044",
         nullptr},
        {"unicode escapes skip their fallback characters",
         R"({\rtf1 \u8364?\u-3913?{\uc2\u8226\'95\'95}\uc0\u233 x\u55357\u56832 y})",
         "\u20ac\uf0b7\u2022\u00e9x\U0001F600y", nullptr},
        {"unicode fallback skipping ends with the group", R"({\rtf1 {\uc3\u8364}abc})",
         "\u20ac"
         "abc",
         nullptr},
        {"symbol bullets of \\pntext and \\listtext",
         withFonts +
             R"({\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}{\pntext\f1\'B7\tab}\fi-360\li720 One\par)"
             R"({\listtext\pard\plain\f1 \u-3913\'b7\tab}Two\par})",
         "\u2022\tOne\n\u2022\tTwo", nullptr},
        {"special characters and escapes",
         R"({\rtf1 \{x\}\\ a\~b\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote c\-d\_e})",
         "{x}\\ a\u00a0b\u2014\u2013\u2022\u2018\u2019\u201c\u201dcd\u2011e", nullptr},
        {"unknown control words and \\* destinations are skipped",
         R"({\rtf1\foo\bar12 a{\*\unknown {b}c}d{\*\generator Writer;}e\zork-3 f})", "adef", nullptr},
        {"tables skipped whole and not shown",
         R"({\rtf1{\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}{\header H}{\footnote N}x})", "x",
         nullptr},
        {"hidden text is not shown", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd", nullptr},
        {"hyperlink fields become links",
         R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "http://example.com/a?b=1" }}{\fldrslt{\ul\cf1 the site}}} now})",
         "see the site now",
         [](const TDocument& d) {
             EXPECT_EQ(SpanWith(d, "the site").format.link, "http://example.com/a?b=1");
             EXPECT_TRUE(SpanWith(d, "the site").format.underline);
             EXPECT_EQ(SpanWith(d, " now").format.link, "");
         }},
        {"hyperlink switches and bookmarks",
         R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "Prices" \\o "tip"}{\fldrslt go}} )"
         R"({\field{\*\fldinst HYPERLINK  mailto:sales@example.com }{\fldrslt {\plain mail}}})"
         R"({\field{\*\fldinst PAGE}{\fldrslt 3}}})",
         "go mail3",
         [](const TDocument& d) {
             EXPECT_EQ(SpanWith(d, "go").format.link, "#Prices");
             EXPECT_EQ(SpanWith(d, "mail").format.link, "mailto:sales@example.com");
             EXPECT_EQ(SpanWith(d, "3").format.link, "");
         }},
        {"bookmarks mark the text that follows them",
         R"({\rtf1 a {\*\bkmkstart Prices}{\*\bkmkend Prices}Prices\par more})", "a Prices\nmore",
         [](const TDocument& d) {
             EXPECT_EQ(SpanWith(d, "Prices").bookmark, "Prices");
             EXPECT_EQ(SpanWith(d, "more").bookmark, "");
         }},
        {"table rows and cells, row properties before or after the cells",
         R"({\rtf1 before\par\trowd\clbrdrt\brdrs\cellx1440\clbrdrt\brdrnone\cellx4320)"
         R"(\pard\intbl a\cell b\par c\cell\row\pard\intbl d\cell e\cell{\trowd\cellx1440\cellx2880\row})"
         R"(\pard after\par\intbl f\cell\row\pard x\cell y})",
         "before\na\nb\nc\nd\ne\nafter\nf\nx\ty",
         [](const TDocument& d) {
             ASSERT_EQ(d.tables.size(), 2u);
             const TTable& t = d.tables[0];
             ASSERT_EQ(t.rows.size(), 2u);
             EXPECT_EQ(t.rows[0].cellRight, (std::vector<int>{1440, 4320}));
             EXPECT_TRUE(t.rows[0].borders);
             EXPECT_EQ(t.rows[1].cellRight, (std::vector<int>{1440, 2880}));
             EXPECT_FALSE(t.rows[1].borders);
             struct TPlace {
                 int table, row, column;
             };
             const TPlace places[] = {{-1, 0, 0}, {0, 0, 0},  {0, 0, 1}, {0, 0, 1}, {0, 1, 0},
                                      {0, 1, 1},  {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
             ASSERT_EQ(d.paragraphs.size(), std::size(places));
             for (size_t i = 0; i < std::size(places); ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(d.paragraphs[i].table, places[i].table);
                 if (places[i].table < 0) continue;
                 EXPECT_EQ(d.paragraphs[i].row, places[i].row);
                 EXPECT_EQ(d.paragraphs[i].column, places[i].column);
             }
         }},
        {"\\upr keeps the Unicode form only", R"({\rtf1 {\upr{ansi}{\*\ud{uni\u233?}}}})", "uni\u00e9",
         nullptr},
        {"Word's shape pictures show once",
         R"({\rtf1 a{\*\shppict{\pict{\*\picprop{\sp{\sn x}{\sv 1}}}\pngblip\picw2\pich2\picwgoal300\pichgoal150 )"
         R"(89504e47 0d0a1a0a}}{\nonshppict{\pict\wmetafile8 0102}}b})",
         "ab",
         [](const TDocument& d) {
             ASSERT_EQ(d.pictures.size(), 1u);
             EXPECT_EQ(d.pictures[0].kind, TPictureKind::Png);
             EXPECT_EQ(d.pictures[0].data,
                       (std::vector<std::uint8_t>{0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a}));
             EXPECT_EQ(d.pictures[0].width, 300);
             EXPECT_EQ(d.pictures[0].height, 150);
             auto spans = Spans(d);
             ASSERT_EQ(spans.size(), 3u);
             EXPECT_EQ(spans[1].picture, 0);
         }},
        {"JPEG with scaling and binary data",
         "{\\rtf1{\\pict\\jpegblip\\picwgoal1000\\pichgoal500\\picscalex50\\picscaley200\\bin4 \xff\xd8}{x}}",
         "",
         [](const TDocument& d) {
             ASSERT_EQ(d.pictures.size(), 1u);
             EXPECT_EQ(d.pictures[0].kind, TPictureKind::Jpeg);
             EXPECT_EQ(d.pictures[0].data, (std::vector<std::uint8_t>{0xff, 0xd8, '}', '{'}));
             EXPECT_EQ(d.pictures[0].width, 500);
             EXPECT_EQ(d.pictures[0].height, 1000);
         }},
        {"metafiles are not shown", R"({\rtf1{\pict\wmetafile8\picw10\pich10 0102}x})", "x",
         [](const TDocument& d) { EXPECT_TRUE(d.pictures.empty()); }},
        {"binary data never acts as syntax", "{\\rtf1 a{\\*\\foo\\bin3 }}}}b}c", "ab", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument doc = ReadRtf(c.rtf);
        EXPECT_EQ(doc.PlainText(), c.text);
        if (c.check) c.check(doc);
    }
}

TEST(RtfReader, ShowsWhatCouldBeReadOfDamagedInput) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\\rtf1 unclosed {\\b group", "unclosed group"},
        {"{\\rtf1 cut escape \\'e", "cut escape e"},
        {"{\\rtf1 bad hex \\'zz!}", "bad hex zz!"},
        {"{\\rtf1 trailing backslash \\", "trailing backslash "},
        {"{\\rtf1 text} after the end", "text"},
        {"{\\rtf1 a}}}}", "a"},
        {"{\\rtf1 {\\fonttbl{\\f0 Arial", ""},
        {"{\\rtf1 {\\fonttbl stray;{\\f0 Arial;}}\\f0 x}", "x"},
        {"{\\rtf1 \\bin999999 abc}", ""},
        {"{\\rtf1 \\fs-5 \\li99999999999999 \\u99999999 x}", "\ue0ff"},
        {"{\\rtf1 {\\pict\\pngblip 89504}y}", "y"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"unterminated}{\\fldrslt z", "z"},
        {"{\\rtf1 \\wordthatislongerthanthirtytwolettersinallfairness x}", "x"},
    };
    for (const auto& [rtf, text] : cases) {
        SCOPED_TRACE(rtf);
        EXPECT_EQ(ReadRtf(rtf).PlainText(), text);
    }
    EXPECT_EQ(ReadRtf("{\\rtf1 {\\fonttbl stray;{\\f0 Arial;}}x}").fonts.at(0).name, "Arial");
    // Nesting far deeper than any writer goes is read without exhausting the stack or memory.
    std::string deep = "{\\rtf1 a" + std::string(100000, '{') + "b" + std::string(100000, '}') + "c}";
    EXPECT_EQ(ReadRtf(deep).PlainText(), "abc");
    std::string deepText = "{\\rtf1 " + std::string(300, '{') + "d" + std::string(300, '}') + "}";
    EXPECT_EQ(ReadRtf(deepText).PlainText(), "d");
}

TEST(RtfReader, ReadsTextThatIsNotRtfAsPlainLines) {
    TDocument doc = ReadRtf("First line\r\nSecond caf\xe9\nThird");
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    EXPECT_EQ(doc.PlainText(), "First line\nSecond caf\u00e9\nThird");
    EXPECT_TRUE(ReadRtf("").paragraphs.empty());
    EXPECT_TRUE(LooksLikeRtf("  \r\n{\\rtf1}"));
    EXPECT_FALSE(LooksLikeRtf("{\\rt"));
}

TEST(RtfReader, ReadsTheSheetLibreOfficeWrote) {
    TDocument doc = ReadRtf(ReadFile(QV_SOURCE_DIR "/tests/controls/data/libreoffice-sheet.rtf"));
    const std::string text = doc.PlainText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "Tessarn Organiser 4");
    EXPECT_NE(text.find("Price: 29,95 \u20ac \u2013 na\u00efve caf\u00e9 "
                        "\u00ab\u041f\u0440\u0438\u0432\u0435\u0442\u00bb."),
              std::string::npos);
    EXPECT_NE(text.find(" \u2022\tFast search\n \u2022\tBackups every hour\n 1.\tInstall\n 2.\tEnjoy"),
              std::string::npos);
    EXPECT_NE(text.find("Indented by one inch.\nSecond line after a break."), std::string::npos);
    EXPECT_EQ(doc.paragraphs[0].format.align, TAlign::Center);
    EXPECT_TRUE(SpanWith(doc, "Tessarn Organiser 4").format.bold);
    EXPECT_EQ(SpanWith(doc, "Tessarn Organiser 4").format.halfPoints, 48);
    EXPECT_TRUE(SpanWith(doc, "fastest").format.bold);
    EXPECT_TRUE(SpanWith(doc, "notes").format.italic);
    EXPECT_TRUE(SpanWith(doc, "tasks").format.underline);
    EXPECT_TRUE(SpanWith(doc, "paper slips").format.strike);
    const TRtfColor& red = doc.colors.at(SpanWith(doc, "every hour").format.color);
    EXPECT_EQ(red.red, 0xc0);
    EXPECT_EQ(SpanWith(doc, "our web site").format.link, "https://www.example.com/tessarn");
    EXPECT_EQ(doc.fonts.at(SpanWith(doc, "Right aligned small mono").format.font).name, "Courier New");
    ASSERT_EQ(doc.pictures.size(), 1u);
    EXPECT_EQ(doc.pictures[0].data.size(), ReadFile(QV_SOURCE_DIR "/tests/controls/data/logo.png").size());
    bool indented = false, hanging = false;
    for (const auto& p : doc.paragraphs) {
        indented = indented || p.format.leftIndent == 1440;
        hanging = hanging || (p.format.leftIndent == 709 && p.format.firstIndent == -283);
    }
    EXPECT_TRUE(indented);
    EXPECT_TRUE(hanging);
}

TEST(RtfCodePage, DecodesPagesAndMarksUndefinedBytes) {
    EXPECT_EQ(DecodeCodePage("\x80\x9f\xff", 1252), "\u20ac\u0178\u00ff");
    EXPECT_EQ(DecodeCodePage("\xc0\xff", 1251), "\u0410\u044f");
    EXPECT_EQ(DecodeCodePage("\x82", 932), "\ufffd");  // a lead byte cut short
    EXPECT_EQ(DecodeCodePage("\xe9", 4242), "\u00e9"); // unknown page: read as 1252
    EXPECT_EQ(CodePageOfCharset(238), 1250);
    EXPECT_EQ(CodePageOfCharset(0), 0);
    EXPECT_EQ(SymbolGlyph("Wingdings", 0xA7), U'\u25aa');
    EXPECT_EQ(SymbolGlyph("Symbol", 'p'), U'\u03c0');
}

TEST(RtfPicture, WrapsBitmapsInFileHeaders) {
    // A 2 x 1 DIB of 24 bits: 40-byte header, one padded row.
    std::vector<std::uint8_t> dib(40, 0);
    dib[0] = 40, dib[4] = 2, dib[8] = 1, dib[12] = 1, dib[14] = 24;
    dib.insert(dib.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    auto bmp = BmpOfDib(dib);
    ASSERT_EQ(bmp.size(), 14 + dib.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[10], 54); // bits right after the header
    // An 8-bit DIB carries a 256-entry palette before its bits.
    dib[14] = 8;
    dib.resize(40 + 1024 + 4);
    EXPECT_EQ(BmpOfDib(dib)[11], (54 + 1024) >> 8);
    EXPECT_TRUE(BmpOfDib({1, 2, 3}).empty());
    std::vector<std::uint8_t> damaged(40, 0);
    damaged[0] = 200;
    EXPECT_TRUE(BmpOfDib(damaged).empty());

    // A monochrome 3 x 2 device bitmap, 2 bytes per row: 0 is black, 1 white.
    auto ddb = BmpOfDdb({0xA0, 0, 0x40, 0}, 3, 2, 2, 1);
    ASSERT_EQ(ddb.size(), 54u + 2 * 12);
    EXPECT_EQ(ddb[54], 255);          // (0,0) white
    EXPECT_EQ(ddb[57], 0);            // (1,0) black
    EXPECT_EQ(ddb[54 + 12 + 3], 255); // (1,1) white
    EXPECT_EQ(BmpOfDdb({0xff}, 3, 40000, 2, 1).size(), 0u);
    // Bits cut short keep the rows they hold.
    EXPECT_EQ(BmpOfDdb({0xff, 0xff}, 3, 100, 2, 1).size(), 54u + 12);
}
