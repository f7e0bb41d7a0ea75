/*
 * Checks the RTF reader against small hand-written documents, damaged input, plain text and a file
 * LibreOffice saved, comparing TDocument::PlainText and the fonts, colours, formats, links,
 * bookmarks, pictures and tables the reader collects. Most reader cases are table-driven: a TCase
 * holds RTF source, the expected plain text and an optional check run on the parsed document, and
 * SpanWith finds the span a check inspects by its exact text. Further tests cover the code-page
 * decoder, the DIB and device-bitmap wrappers, and bitmap extraction from metafiles that Put16,
 * Put32, SmallDib and Wmf assemble byte by byte. The last group parses table rows and checks the
 * column grid GridOf lays them out on, and the bounds kept on cells and columns.
 */
#include "controls/RtfReader.h"
#include "controls/RtfCodePage.h"
#include "controls/RtfPicture.h"
#include "controls/RtfTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace qv::rtf;

namespace {

// The spans of all paragraphs in order, for checking formats.
std::vector<TSpan> Spans(const TDocument& doc) {
    // The result is in paragraph order, then span order within each paragraph, so an index such as
    // spans[1] counts across paragraph boundaries.
    std::vector<TSpan> all;
    for (const auto& p : doc.paragraphs) all.insert(all.end(), p.spans.begin(), p.spans.end());
    return all;
}

// The span text must match exactly, trailing spaces included, so a test has to spell a span as the
// reader splits it; the first match in document order wins.
const TSpan& SpanWith(const TDocument& doc, const std::string& text) {
    // On a miss the test is marked failed and this default span comes back, so the checks after it
    // still run and read default values instead of crashing.
    static TSpan none;
    for (const auto& p : doc.paragraphs)
        for (const auto& s : p.spans)
            if (s.text == text) return s;
    ADD_FAILURE() << "no span \"" << text << "\"";
    return none;
}

// Opened in binary mode so bytes reach the reader untranslated and the PNG length comparison below
// is exact.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One reader case; check may be nullptr when the plain text is all there is to compare, which the
// loop tests before calling it.
struct TCase {
    const char* name;
    std::string rtf;
    const char* text; // the document's plain text, paragraphs joined by '\n'
    std::function<void(const TDocument&)> check;
};

// Four fonts, f0 to f3, shared by several cases; f1 carries charset 2 and f3 charset 204, which
// the font case expects to surface as the symbol flag and code page 1251.
const std::string kFonts = R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fprq2\fcharset2 Symbol;})"
                           R"({\f2\fmodern Courier New;}{\f3\fnil\fcharset204 Times New Roman Cyr;}})";

} // namespace

TEST(RtfReader, ReadsWhatWordProcessorsWrite) {
    // Opens a document with \deff0 and the shared font table; each case appends its body and the
    // closing brace.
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
             // The font table yields four entries in order even though f1 and f3 carry extra words
             // such as \fprq2 and a charset.
             ASSERT_EQ(d.fonts.size(), 4u);
             EXPECT_EQ(d.fonts[0].name, "Arial");
             EXPECT_TRUE(d.fonts[1].symbol);
             EXPECT_EQ(d.fonts[2].name, "Courier New");
             EXPECT_EQ(d.fonts[3].codePage, 1251);
             EXPECT_EQ(d.defaultFont, 0);
             // The span is "small " with its space because the group that follows starts a new
             // span.
             EXPECT_EQ(SpanWith(d, "small ").format.halfPoints, 20);
             EXPECT_EQ(SpanWith(d, "mono").format.font, 2);
             EXPECT_EQ(SpanWith(d, "mono").format.halfPoints, 36);
             // \plain returns to 24 half-points and to no font at all (-1), not to the \deff0
             // font; its first space is the delimiter, so the span keeps one space.
             EXPECT_EQ(SpanWith(d, " plain").format.halfPoints, 24);
             EXPECT_EQ(SpanWith(d, " plain").format.font, -1);
         }},
        {"colour table with the automatic first entry",
         R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\cf1 red \cf2\cb1 green\cf0  auto})",
         "red green auto",
         [](const TDocument& d) {
             // The table starts with an empty entry before the first semicolon, which is why there
             // are three entries and entry 0 is automatic; \cf0 later selects that entry rather
             // than meaning no colour.
             ASSERT_EQ(d.colors.size(), 3u);
             EXPECT_TRUE(d.colors[0].automatic);
             EXPECT_EQ(d.colors[1].red, 255);
             EXPECT_EQ(d.colors[2].green, 128);
             EXPECT_EQ(SpanWith(d, "red ").format.color, 1);
             EXPECT_EQ(SpanWith(d, "green").format.color, 2);
             // \cb sets the background index from the same colour table as \cf.
             EXPECT_EQ(SpanWith(d, "green").format.background, 1);
             EXPECT_EQ(SpanWith(d, " auto").format.color, 0);
         }},
        {"paragraph format applies to its paragraph; \\pard resets it",
         R"({\rtf1\pard\qc\li720\ri360\fi-360\sb120\sa240\sl360\slmult1 one\par\pard\qr two\par\qj three\par\pard four})",
         "one\ntwo\nthree\nfour",
         [](const TDocument& d) {
             // \par keeps the running paragraph format while \pard resets it: two loses the
             // indents of one, three keeps two's settings and only switches to \qj, and four goes
             // back to left.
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
             // \tqr applies only to the \tx right after it, so the second stop is left-aligned;
             // \line and the literal tab character in the source come out as newline and tab in
             // the plain text.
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
             // The link is reached through the span's format; text after the field carries no
             // link, for which LinkOf gives an empty string.
             EXPECT_EQ(d.LinkOf(SpanWith(d, "the site").format), "http://example.com/a?b=1");
             EXPECT_TRUE(SpanWith(d, "the site").format.underline);
             EXPECT_EQ(d.LinkOf(SpanWith(d, " now").format), "");
         }},
        {"a field result marked \\* as AbiWord writes it",
         R"({\rtf1 a {\field{\*\fldinst {HYPERLINK "https://a.example"}}{\*\fldrslt{link}}}.})", "a link.",
         [](const TDocument& d) { EXPECT_EQ(d.LinkOf(SpanWith(d, "link").format), "https://a.example"); }},
        {"hyperlink switches and bookmarks",
         R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "Prices" \\o "tip"}{\fldrslt go}} )"
         R"({\field{\*\fldinst HYPERLINK  mailto:sales@example.com }{\fldrslt {\plain mail}}})"
         R"({\field{\*\fldinst PAGE}{\fldrslt 3}}})",
         "go mail3",
         [](const TDocument& d) {
             // \\l turns the target into a bookmark reference with a # prefix and the \\o tooltip
             // is dropped; an unquoted target with extra spaces is still read, and a field other
             // than HYPERLINK shows its result with no link.
             EXPECT_EQ(d.LinkOf(SpanWith(d, "go").format), "#Prices");
             EXPECT_EQ(d.LinkOf(SpanWith(d, "mail").format), "mailto:sales@example.com");
             EXPECT_EQ(d.LinkOf(SpanWith(d, "3").format), "");
         }},
        {"bookmarks mark the text that follows them",
         R"({\rtf1 a {\*\bkmkstart Prices}{\*\bkmkend Prices}Prices\par more})", "a Prices\nmore",
         [](const TDocument& d) {
             // The name goes to the text that follows \bkmkstart, even though \bkmkend comes
             // before that text; the next paragraph has none.
             EXPECT_EQ(SpanWith(d, "Prices").bookmark, "Prices");
             EXPECT_EQ(SpanWith(d, "more").bookmark, "");
         }},
        {"table rows and cells, row properties before or after the cells",
         R"({\rtf1 before\par\trowd\clbrdrt\brdrs\cellx1440\clbrdrt\brdrnone\cellx4320)"
         R"(\pard\intbl a\cell b\par c\cell\row\pard\intbl d\cell e\cell{\trowd\cellx1440\cellx2880\row})"
         R"(\pard after\par\intbl f\cell\row\pard x\cell y})",
         "before\na\nb\nc\nd\ne\nafter\nf\nx\ty",
         [](const TDocument& d) {
             // Two tables result because the "after" paragraph between them is outside any table;
             // the second has no \trowd of its own.
             ASSERT_EQ(d.tables.size(), 2u);
             const TTable& t = d.tables[0];
             ASSERT_EQ(t.rows.size(), 2u);
             auto rights = [](const TTableRow& row) {
                 std::vector<int> r;
                 for (const TCellDef& c : row.cells) r.push_back(c.right);
                 return r;
             };
             // Row 0 takes its edges from the \trowd before its cells; row 1 takes them from the
             // \trowd group written after its cells, which carries no border, so its top border is
             // unset.
             EXPECT_EQ(rights(t.rows[0]), (std::vector<int>{1440, 4320}));
             EXPECT_EQ(t.rows[0].cells[0].borders[kTop].style, TBorderStyle::Single);
             EXPECT_EQ(t.rows[0].cells[1].borders[kTop].style, TBorderStyle::None);
             EXPECT_EQ(rights(t.rows[1]), (std::vector<int>{1440, 2880}));
             EXPECT_FALSE(t.rows[1].cells[0].borders[kTop].IsSet());
             // A row without a definition of its own keeps the last one.
             EXPECT_EQ(rights(d.tables[1].rows.at(0)), (std::vector<int>{1440, 2880}));
             struct TPlace {
                 int table, row, column;
             };
             // Expected places of the nine paragraphs before, a, b, c, d, e, after, f and "x\ty":
             // b and c share cell 1 because \par inside a cell starts another paragraph in the
             // same cell, and x\cell y outside \intbl is ordinary text with a tab.
             const TPlace places[] = {{-1, 0, 0}, {0, 0, 0},  {0, 0, 1}, {0, 0, 1}, {0, 1, 0},
                                      {0, 1, 1},  {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
             ASSERT_EQ(d.paragraphs.size(), std::size(places));
             for (size_t i = 0; i < std::size(places); ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(d.paragraphs[i].table, places[i].table);
                 // Row and cell are only meaningful inside a table, so they go unchecked for
                 // paragraphs outside one.
                 if (places[i].table < 0) continue;
                 EXPECT_EQ(d.paragraphs[i].row, places[i].row);
                 EXPECT_EQ(d.paragraphs[i].cell, places[i].column);
             }
         }},
        {"\\upr keeps the Unicode form only", R"({\rtf1 {\upr{ansi}{\*\ud{uni\u233?}}}})", "uni\u00e9",
         nullptr},
        {"\\upr inside a field instruction keeps the link",
         R"({\rtf1 {\field{\*\fldinst {\upr{ HYPERLINK "http://a.example/x" }{\*\ud{ HYPERLINK )"
         R"("http://a.example/\u233?" }}}}{\fldrslt site}}})",
         "site",
         [](const TDocument& d) {
             EXPECT_EQ(d.LinkOf(SpanWith(d, "site").format), "http://a.example/\u00e9");
         }},
        {"a \\ud group may start with a control word", R"({\rtf1 {\upr{\f0 ansi}{\*\ud\uc0\u233 x}}})",
         "\u00e9x", nullptr},
        {"\\cf0 is the first colour of the table; no \\cf is the default",
         R"({\rtf1{\colortbl\red200\green0\blue0;\red0\green0\blue255;}a\cf0 b\cf1 c\plain d})", "abcd",
         [](const TDocument& d) {
             // This colour table has no leading semicolon, so entry 0 is a real colour; text
             // before any \cf and after \plain gets -1.
             EXPECT_EQ(SpanWith(d, "a").format.color, -1);
             EXPECT_EQ(SpanWith(d, "b").format.color, 0);
             EXPECT_FALSE(d.colors.at(0).automatic);
             EXPECT_EQ(SpanWith(d, "d").format.color, -1);
         }},
        {"the default tab distance", R"({\rtf1\deftab360 x})", "x",
         [](const TDocument& d) { EXPECT_EQ(d.defaultTab, 360); }},
        {"an empty paragraph keeps the format of its mark", R"({\rtf1 \fs16\par\fs28 text\par})", "\ntext",
         [](const TDocument& d) {
             // \fs16 set before an empty \par leaves the paragraph without spans, yet its mark
             // records the size.
             EXPECT_TRUE(d.paragraphs.at(0).spans.empty());
             EXPECT_EQ(d.paragraphs[0].mark.halfPoints, 16);
             EXPECT_EQ(d.paragraphs[1].mark.halfPoints, 28);
         }},
        {"capitals and letter spacing",
         R"({\rtf1 {\caps a}{\scaps b}{\expnd4 c}{\expnd4\expndtw30 d}{\expndtw-10 e}})", "abcde",
         [](const TDocument& d) {
             EXPECT_TRUE(SpanWith(d, "a").format.caps);
             EXPECT_TRUE(SpanWith(d, "b").format.smallCaps);
             // \expnd counts quarter points, so 4 becomes 20, the unit \expndtw uses directly; for
             // d the later \expndtw30 replaces it.
             EXPECT_EQ(SpanWith(d, "c").format.spacing, 20); // quarter points
             EXPECT_EQ(SpanWith(d, "d").format.spacing, 30);
             EXPECT_EQ(SpanWith(d, "e").format.spacing, -10);
         }},
        {"paragraph borders and shading",
         R"({\rtf1\pard\box\brdrs\brdrw15\brdrcf1\brsp40\cbpat2\cfpat1\shading2500 boxed\par)"
         R"(\pard\brdrb\brdrdb\brdrw30\brdrbtw\brdrs\brdrw90 rule\par\pard plain\par})",
         "boxed\nrule\nplain",
         [](const TDocument& d) {
             const TParaFormat& boxed = d.paragraphs.at(0).format;
             // \box applies one border description to all four sides: single, width 15, colour 1
             // and spacing 40.
             for (const TBorder& b : boxed.borders) EXPECT_EQ(b, (TBorder{TBorderStyle::Single, 15, 1, 40}));
             // Shading holds the \cbpat, \cfpat and \shading values in that order, as the cell
             // case below also shows with -1 for its missing pattern colour.
             EXPECT_EQ(boxed.shading, (TShading{2, 1, 2500}));
             const TParaFormat& rule = d.paragraphs.at(1).format;
             // \brdrbtw starts a between-paragraphs border, so the \brdrs\brdrw90 after it leaves
             // the bottom border double and 30 wide, with colour -1 since no \brdrcf was given.
             EXPECT_EQ(rule.borders[kBottom], (TBorder{TBorderStyle::Double, 30, -1, 0}));
             EXPECT_FALSE(rule.borders[kTop].IsSet());
             // \pard clears borders along with the rest of the paragraph format.
             EXPECT_FALSE(d.paragraphs.at(2).format.borders[kBottom].IsSet());
         }},
        {"tab stops with leaders", R"({\rtf1\tx1440\tldot\tqr\tx5760\tleq\tx7000\tlul\tqc\tx8000 a})", "a",
         [](const TDocument& d) {
             // A leader word applies to the \tx that follows it, like an alignment word; the first
             // stop has neither and gets left with no leader.
             EXPECT_EQ(d.paragraphs.at(0).format.tabs,
                       (std::vector<TTabStop>{{1440, TAlign::Left, TLeader::None},
                                              {5760, TAlign::Right, TLeader::Dots},
                                              {7000, TAlign::Left, TLeader::Equals},
                                              {8000, TAlign::Center, TLeader::Underline}}));
         }},
        {"cell merges, shading, padding and borders",
         R"({\rtf1\trowd\trgaph70\trleft-70\trpaddl100\trpaddfl3\trpaddr50\trbrdrt\brdrs\trbrdrh\brdrdot)"
         R"(\clmgf\clcbpat2\clshdng5000\clvertalc\clpadl200\clpadfl3\clpadt300\clpadft3\clbrdrb\brdrdb\brdrw20\brdrcf1\cellx1000)"
         R"(\clmrg\cellx2000\clvmgf\cellx3000\pard\intbl a\cell\cell b\cell\row)"
         R"(\trowd\cellx2000\clvmrg\cellx3000\pard\intbl c\cell\cell\row})",
         "a\n\nb\nc\n",
         [](const TDocument& d) {
             ASSERT_EQ(d.tables.size(), 1u);
             const TTableRow& row = d.tables[0].rows.at(0);
             EXPECT_EQ(row.gap, 70);
             EXPECT_EQ(row.left, -70);
             // \trpaddl with its unit word \trpaddfl3 lands in slot 1 of the row padding, while
             // \trpaddr stays -1 because no unit word follows it.
             EXPECT_EQ(row.padding, (std::array<int, 4>{-1, 100, -1, -1})); // \trpaddr has no unit
             EXPECT_EQ(row.borders[kTop].style, TBorderStyle::Single);
             EXPECT_EQ(row.insideH.style, TBorderStyle::Dotted);
             ASSERT_EQ(row.cells.size(), 3u);
             const TCellDef& first = row.cells[0];
             EXPECT_EQ(first.merge, TMerge::First);
             // No pattern colour is given for this cell, so the middle value stays -1.
             EXPECT_EQ(first.shading, (TShading{2, -1, 5000}));
             EXPECT_EQ(first.align, TVAlign::Center);
             EXPECT_EQ(first.padding, (std::array<int, 4>{200, 300, -1, -1})); // Word's \clpadl is the top
             EXPECT_EQ(first.borders[kBottom], (TBorder{TBorderStyle::Double, 20, 1, 0}));
             EXPECT_EQ(row.cells[1].merge, TMerge::Next);
             // Cell borders set before one \cellx do not carry over to the next cell.
             EXPECT_FALSE(row.cells[1].borders[kBottom].IsSet());
             EXPECT_EQ(row.cells[2].verticalMerge, TMerge::First);
             // The \clvmrg in row 1 at the same edge as the \clvmgf above marks its cell as
             // continuing the vertical merge.
             EXPECT_EQ(d.tables[0].rows.at(1).cells.at(1).verticalMerge, TMerge::Next);
         }},
        {"Word's shape pictures show once",
         R"({\rtf1 a{\*\shppict{\pict{\*\picprop{\sp{\sn x}{\sv 1}}}\pngblip\picw2\pich2\picwgoal300\pichgoal150 )"
         R"(89504e47 0d0a1a0a}}{\nonshppict{\pict\wmetafile8 0102}}b})",
         "ab",
         [](const TDocument& d) {
             // \shppict and \nonshppict hold the same picture in two forms; only the first is
             // kept, and its \picprop group is skipped.
             ASSERT_EQ(d.pictures.size(), 1u);
             EXPECT_EQ(d.pictures[0].kind, TPictureKind::Png);
             EXPECT_EQ(d.pictures[0].data,
                       (std::vector<std::uint8_t>{0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a}));
             // The size comes from \picwgoal and \pichgoal, not from \picw and \pich.
             EXPECT_EQ(d.pictures[0].width, 300);
             EXPECT_EQ(d.pictures[0].height, 150);
             auto spans = Spans(d);
             ASSERT_EQ(spans.size(), 3u);
             // The picture is a span of its own between the spans of a and b, holding its index
             // into pictures.
             EXPECT_EQ(spans[1].picture, 0);
         }},
        {"JPEG with scaling and binary data",
         "{\\rtf1{\\pict\\jpegblip\\picwgoal1000\\pichgoal500\\picscalex50\\picscaley200\\bin4 \xff\xd8}{x}}",
         "",
         [](const TDocument& d) {
             ASSERT_EQ(d.pictures.size(), 1u);
             EXPECT_EQ(d.pictures[0].kind, TPictureKind::Jpeg);
             // \bin4 takes the four raw bytes after its delimiting space, braces included, so the
             // x that follows is still inside the picture group and shows no text.
             EXPECT_EQ(d.pictures[0].data, (std::vector<std::uint8_t>{0xff, 0xd8, '}', '{'}));
             // Goal sizes are scaled by percent: 1000 at 50 gives width 500, and 500 at 200 gives
             // height 1000.
             EXPECT_EQ(d.pictures[0].width, 500);
             EXPECT_EQ(d.pictures[0].height, 1000);
         }},
        {"a metafile without a bitmap keeps its place as a frame",
         R"({\rtf1{\pict\wmetafile8\picw2540\pich1270 0102}{\pict\emfblip\picwgoal300\pichgoal200 01}x)"
         R"({\pict\wmetafile8 0102}{\pict\macpict\picwgoal300\pichgoal200 01}})",
         "x",
         [](const TDocument& d) {
             ASSERT_EQ(d.pictures.size(), 3u); // the one without any size is left out
             EXPECT_EQ(d.pictures[0].kind, TPictureKind::Frame);
             // 2540 hundredths of a millimetre is one inch, 1440 twips; 1270 is half that, 720.
             EXPECT_EQ(d.pictures[0].width, 1440); // hundredths of a millimetre without a goal size
             EXPECT_EQ(d.pictures[0].height, 720);
             EXPECT_EQ(d.pictures[1].width, 300);
             // A \macpict with a goal size also becomes a frame rather than being dropped.
             EXPECT_EQ(d.pictures[2].kind, TPictureKind::Frame);
         }},
        {"binary data never acts as syntax", "{\\rtf1 a{\\*\\foo\\bin3 }}}}b}c", "ab", nullptr},
    };
    // Each case is parsed on its own; SCOPED_TRACE adds the case name to any failure, and the
    // check runs after the plain-text comparison so both get reported.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument doc = ReadRtf(c.rtf);
        // For the last case this gives ab: \bin3 swallows three closing braces as data, the next
        // brace closes \*\foo, the one after b ends the document and the trailing c is dropped.
        EXPECT_EQ(doc.PlainText(), c.text);
        if (c.check) c.check(doc);
    }
}

// Every input below is cut short, unbalanced or out of range, and the reader is expected to return
// the text it got instead of failing.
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
    // Stray text before the first font entry is ignored and the entry after it is still read.
    EXPECT_EQ(ReadRtf("{\\rtf1 {\\fonttbl stray;{\\f0 Arial;}}x}").fonts.at(0).name, "Arial");
    // Nesting far deeper than any writer goes is read without exhausting the stack or memory.
    std::string deep = "{\\rtf1 a" + std::string(100000, '{') + "b" + std::string(100000, '}') + "c}";
    // The text before, inside and after 100000 nested groups still comes out in order.
    EXPECT_EQ(ReadRtf(deep).PlainText(), "abc");
    std::string deepText = "{\\rtf1 " + std::string(300, '{') + "d" + std::string(300, '}') + "}";
    // Text at the innermost of 300 levels is still shown.
    EXPECT_EQ(ReadRtf(deepText).PlainText(), "d");
}

TEST(RtfReader, ReadsTextThatIsNotRtfAsPlainLines) {
    // Input without the RTF signature is split at both \r\n and \n into one paragraph per line,
    // and the lone byte 0xE9 comes out as é.
    TDocument doc = ReadRtf("First line\r\nSecond caf\xe9\nThird");
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    EXPECT_EQ(doc.PlainText(), "First line\nSecond caf\u00e9\nThird");
    // Empty input gives no paragraphs at all, not one empty paragraph.
    EXPECT_TRUE(ReadRtf("").paragraphs.empty());
    // Spaces and line breaks before {\rtf are allowed; a signature cut short is not RTF.
    EXPECT_TRUE(LooksLikeRtf("  \r\n{\\rtf1}"));
    EXPECT_FALSE(LooksLikeRtf("{\\rt"));
}

TEST(RtfReader, ReadsTheSheetLibreOfficeWrote) {
    // QV_SOURCE_DIR is a string literal joined to the path by literal concatenation, so the file
    // is found from the source tree wherever the test runs.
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
    // The span's colour is an index into the document's colour table.
    const TRtfColor& red = doc.colors.at(SpanWith(doc, "every hour").format.color);
    EXPECT_EQ(red.red, 0xc0);
    EXPECT_EQ(doc.LinkOf(SpanWith(doc, "our web site").format), "https://www.example.com/tessarn");
    EXPECT_EQ(doc.fonts.at(SpanWith(doc, "Right aligned small mono").format.font).name, "Courier New");
    ASSERT_EQ(doc.pictures.size(), 1u);
    // The embedded picture keeps the bytes of the PNG it came from, compared here by length.
    EXPECT_EQ(doc.pictures[0].data.size(), ReadFile(QV_SOURCE_DIR "/tests/controls/data/logo.png").size());
    // Some paragraph must have a one-inch left indent and some paragraph a hanging indent of 709
    // and -283 twips; the loop only records whether each appears.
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
    // Charset 0 gives 0, no page of its own, which is why the font case above reads f0's bytes in
    // the document's page.
    EXPECT_EQ(CodePageOfCharset(0), 0);
    // SymbolGlyph maps a byte of a symbol font to Unicode by the font's name.
    EXPECT_EQ(SymbolGlyph("Wingdings", 0xA7), U'\u25aa');
    EXPECT_EQ(SymbolGlyph("Symbol", 'p'), U'\u03c0');
}

TEST(RtfPicture, WrapsBitmapsInFileHeaders) {
    // A 2 x 1 DIB of 24 bits: 40-byte header, one padded row.
    std::vector<std::uint8_t> dib(40, 0);
    // Header fields: size 40 at offset 0, width 2 at 4, height 1 at 8, one plane at 12 and 24 bits
    // at 14; compression and the rest stay 0.
    dib[0] = 40, dib[4] = 2, dib[8] = 1, dib[12] = 1, dib[14] = 24;
    // Six bytes for the two pixels, padded with two zeros to a four-byte row.
    dib.insert(dib.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    auto bmp = BmpOfDib(dib);
    // The wrapper only prepends a 14-byte file header to the DIB.
    ASSERT_EQ(bmp.size(), 14 + dib.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[10], 54); // bits right after the header
    // An 8-bit DIB carries a 256-entry palette before its bits.
    dib[14] = 8;
    // 256 palette entries of four bytes are 1024, plus one row of two one-byte pixels padded to
    // four.
    dib.resize(40 + 1024 + 4);
    // The bits now start at 54 + 1024 = 1078, whose high byte at offset 11 is 4.
    EXPECT_EQ(BmpOfDib(dib)[11], (54 + 1024) >> 8);
    // Three bytes cannot hold a header, so nothing is made.
    EXPECT_TRUE(BmpOfDib({1, 2, 3}).empty());
    std::vector<std::uint8_t> damaged(40, 0);
    // A header claiming 200 bytes inside a 40-byte buffer is rejected.
    damaged[0] = 200;
    EXPECT_TRUE(BmpOfDib(damaged).empty());

    // A monochrome 3 x 2 device bitmap, 2 bytes per row: 0 is black, 1 white.
    auto ddb = BmpOfDdb({0xA0, 0, 0x40, 0}, 3, 2, 2, 1);
    // Output rows are 24-bit: three pixels of three bytes is 9, padded to 12; the bytes 0xA0 and
    // 0x40 hold the pixel bits 1, 0, 1 and 0, 1, 0 of the two rows.
    ASSERT_EQ(ddb.size(), 54u + 2 * 12);
    EXPECT_EQ(ddb[54], 255);          // (0,0) white
    EXPECT_EQ(ddb[57], 0);            // (1,0) black
    EXPECT_EQ(ddb[54 + 12 + 3], 255); // (1,1) white
    // A height of 40000 with a single byte of bits gives no bitmap at all.
    EXPECT_EQ(BmpOfDdb({0xff}, 3, 40000, 2, 1).size(), 0u);
    // Bits cut short keep the rows they hold.
    EXPECT_EQ(BmpOfDdb({0xff, 0xff}, 3, 100, 2, 1).size(), 54u + 12);
}

TEST(RtfTable, LaysRowsOutOnOneGrid) {
    // One expected grid cell: its row and index in that row, its first column, how many columns
    // and rows it spans, and the row and cell it is merged into, or -1 when it is not covered by
    // another cell.
    struct TExpect {
        int row, cell, column, columns, rows, anchorRow, anchorCell;
    };
    struct TGridCase {
        const char* name;
        std::string rows; // row definitions, each with its cells
        std::vector<int> edges;
        std::vector<TExpect> cells;
    };
    // Builds one row: a \trowd with the given definitions, then that many cells each holding x.
    auto row = [](const std::string& defs, int cells) {
        std::string r = "\\trowd" + defs + "\\pard\\intbl ";
        for (int i = 0; i < cells; ++i) r += "x\\cell ";
        return r + "\\row ";
    };
    // Edges 1706 and 1710 become 1706, and 4534 and 4530 become 4530; edges 3000, 1000, 3000 still
    // give one column per cell, at 3000, 3015 and 3030; a cell spanning 0 to 2000 cannot
    // vertically merge with cells split at 1000 below it.
    const std::vector<TGridCase> cases = {
        {"a heading row of one wide cell spans the columns below it",
         row("\\cellx6000", 1) + row("\\cellx2000\\cellx4000\\cellx6000", 3),
         {0, 2000, 4000, 6000},
         {{0, 0, 0, 3, 1, -1, -1}, {1, 0, 0, 1, 1, -1, -1}, {1, 2, 2, 1, 1, -1, -1}}},
        {"edges a few twips apart are one",
         row("\\cellx1706\\cellx4534", 2) + row("\\cellx1710\\cellx4530", 2),
         {0, 1706, 4530},
         {{1, 0, 0, 1, 1, -1, -1}, {1, 1, 1, 1, 1, -1, -1}}},
        {"merged cells span the cells they cover",
         row("\\clmgf\\cellx1000\\clmrg\\cellx2000\\clmrg\\cellx3000\\cellx4000", 4),
         {0, 1000, 2000, 3000, 4000},
         {{0, 0, 0, 3, 1, -1, -1}, {0, 1, 1, 1, 1, 0, 0}, {0, 2, 2, 1, 1, 0, 0}, {0, 3, 3, 1, 1, -1, -1}}},
        {"vertical merges span rows",
         row("\\clvmgf\\cellx1000\\cellx2000", 2) + row("\\clvmrg\\cellx1000\\cellx2000", 2) +
             row("\\clvmrg\\cellx1000\\cellx2000", 2) +
             row("\\clvmrg\\cellx1000\\cellx2000", 2).replace(0, 0, "") + row("\\cellx1000\\cellx2000", 2),
         {0, 1000, 2000},
         {{0, 0, 0, 1, 4, -1, -1}, {2, 0, 0, 1, 1, 0, 0}, {3, 0, 0, 1, 1, 0, 0}, {4, 0, 0, 1, 1, -1, -1}}},
        {"a merged block of two by two",
         row("\\clmgf\\clvmgf\\cellx1000\\clmrg\\clvmgf\\cellx2000\\cellx3000", 3) +
             row("\\clmgf\\clvmrg\\cellx1000\\clmrg\\clvmrg\\cellx2000\\cellx3000", 3),
         {0, 1000, 2000, 3000},
         {{0, 0, 0, 2, 2, -1, -1},
          {0, 1, 1, 1, 1, 0, 0},
          {1, 0, 0, 2, 1, 0, 0},
          {1, 1, 1, 1, 1, 0, 0},
          {1, 2, 2, 1, 1, -1, -1}}},
        {"a vertical merge over other columns is no merge",
         row("\\clvmgf\\cellx2000", 1) + row("\\clvmrg\\cellx1000\\cellx2000", 2),
         {0, 1000, 2000},
         {{0, 0, 0, 2, 1, -1, -1}, {1, 0, 0, 1, 1, -1, -1}}},
        {"\\clmrg without a \\clmgf before it stands alone",
         row("\\cellx1000\\clmrg\\cellx2000", 2),
         {0, 1000, 2000},
         {{0, 1, 1, 1, 1, -1, -1}}},
        {"a row indented by \\trleft",
         row("\\trleft-100\\cellx1000", 1) + row("\\cellx1000", 1),
         {-100, 0, 1000},
         {{0, 0, 0, 2, 1, -1, -1}, {1, 0, 1, 1, 1, -1, -1}}},
        {"edges out of order and cells of no width still get a column each",
         row("\\cellx3000\\cellx1000\\cellx3000", 3),
         {0, 3000, 3015, 3030},
         {{0, 0, 0, 1, 1, -1, -1}, {0, 1, 1, 1, 1, -1, -1}, {0, 2, 2, 1, 1, -1, -1}}},
    };
    for (const TGridCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument doc = ReadRtf("{\\rtf1 " + c.rows + "}");
        ASSERT_EQ(doc.tables.size(), 1u);
        TTableGrid grid = GridOf(doc.tables[0]);
        // The edges start at 0, the row's left, unless \trleft moves it, as in the indented case
        // with -100.
        EXPECT_EQ(grid.edges, c.edges);
        for (const TExpect& e : c.cells) {
            SCOPED_TRACE(testing::Message() << "row " << e.row << " cell " << e.cell);
            // at() makes a missing row or cell fail the test instead of reading past the grid.
            const TGridCell& g = grid.cells.at(e.row).at(e.cell);
            EXPECT_EQ(g.column, e.column);
            EXPECT_EQ(g.columns, e.columns);
            EXPECT_EQ(g.rows, e.rows);
            EXPECT_EQ(g.anchorRow, e.anchorRow);
            EXPECT_EQ(g.anchorCell, e.anchorCell);
        }
    }
    // However many distinct edges the rows have, the grid keeps to a row's most columns.
    std::string many;
    // 200 rows, each with a different first edge (100, 137, 174 and so on) and a shared last edge,
    // would give some 200 distinct edges without a bound.
    for (int r = 0; r < 200; ++r) many += row("\\cellx" + std::to_string(100 + r * 37) + "\\cellx40000", 2);
    TTableGrid wide = GridOf(ReadRtf("{\\rtf1 " + many + "}").tables.at(0));
    EXPECT_LE(wide.Columns(), kMaxColumns + 2);
}

TEST(RtfTable, BoundsTheCellsOfADescriptionAndKeepsTheTextPastThem) {
    // A definition of 63 cells, then rows of a few bytes each: the model keeps a bounded number of
    // cells, and the text of the rows past them is still read, its cells apart by tabs.
    std::string rtf = "{\\rtf1\\trowd";
    // One \cellx per allowed column, 100 twips apart.
    for (int c = 0; c < kMaxColumns; ++c) rtf += "\\cellx" + std::to_string(100 * (c + 1));
    rtf += "\\pard\\intbl x\\cell";
    // Rows with no cells, each just a \row, to push the table past its bound on cells.
    for (int r = 0; r < 20000; ++r) rtf += "\\row";
    rtf += " late\\cell cell\\cell\\row\\pard after}";
    const TDocument doc = ReadRtf(rtf);
    size_t cells = 0;
    for (const TTable& t : doc.tables)
        for (const TTableRow& row : t.rows) cells += std::max<size_t>(row.cells.size(), 1);
    EXPECT_LE(cells, size_t(kMaxTableCells + kMaxColumns));
    // The last row's text, past the bound, stays in one paragraph with its cells separated by
    // tabs, and the text after \pard is outside any table.
    EXPECT_EQ(doc.PlainText(), "x\nlate\tcell\t\nafter");
    EXPECT_EQ(doc.paragraphs.back().table, -1);
}

TEST(RtfTable, KeepsTheTextOfARowWithTheMostCellsInThatRow) {
    // A row of as many cells as a row may have, with two cells too many in the second row: the text
    // of the last cells stays in the row's last cell and never moves into the row below.
    std::string defs, full, over;
    for (int c = 0; c < kMaxColumns; ++c) defs += "\\cellx" + std::to_string(100 * (c + 1));
    for (int c = 0; c < kMaxColumns; ++c) full += "c" + std::to_string(c) + "\\cell ";
    for (int c = 0; c < kMaxColumns + 2; ++c) over += "d" + std::to_string(c) + "\\cell ";
    const TDocument doc =
        ReadRtf("{\\rtf1\\trowd" + defs + "\\pard\\intbl " + full + "\\row " + over + "\\row\\pard after}");
    ASSERT_EQ(doc.tables.size(), 1u);
    ASSERT_EQ(doc.tables[0].rows.size(), 2u);
    for (const TTableRow& row : doc.tables[0].rows) EXPECT_EQ(row.cells.size(), size_t(kMaxColumns));
    // Finds the first span that starts with the text and returns its table, row, cell and full
    // text; -2 marks not found, apart from -1 for text outside tables.
    const auto where = [&](const std::string& text) {
        for (const TParagraph& p : doc.paragraphs)
            for (const TSpan& s : p.spans)
                if (s.text.starts_with(text)) return std::tuple{p.table, p.row, p.cell, s.text};
        return std::tuple{-2, -1, -1, std::string()};
    };
    // The names c0 to c62 put c62 at kMaxColumns - 1, which matches the 63 cells the comment above
    // speaks of.
    EXPECT_EQ(where("c62"), std::tuple(0, 0, kMaxColumns - 1, std::string("c62")));
    EXPECT_EQ(where("d0"), std::tuple(0, 1, 0, std::string("d0")));
    // The cells past the row's limit join the last cell's text, with tabs between them, in row 1
    // and never in a new row.
    EXPECT_EQ(where("d63"), std::tuple(0, 1, kMaxColumns - 1, std::string("d63\td64\t")));
    EXPECT_EQ(std::get<0>(where("after")), -1);
}

namespace {

// Little-endian, low byte first, as the bitmap and metafile formats here expect.
void Put16(std::vector<std::uint8_t>& d, int v) {
    d.push_back(static_cast<std::uint8_t>(v));
    d.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& d, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 2 x 1 DIB of 24 bits: 40-byte header, one padded row.
std::vector<std::uint8_t> SmallDib(std::uint32_t compression = 0,
                                   std::vector<std::uint8_t> bits = {1, 2, 3, 4, 5, 6, 0, 0}) {
    // Fields in header order: size, width, height, planes, bit count and compression, then five
    // zeros to fill the 40 bytes.
    std::vector<std::uint8_t> dib;
    for (std::uint32_t v : {40u, 2u, 1u}) Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 24);
    Put32(dib, compression);
    for (int i = 0; i < 5; ++i) Put32(dib, 0);
    // The bits follow the header directly, with no palette for 24 bits.
    dib.insert(dib.end(), bits.begin(), bits.end());
    return dib;
}

// A Windows metafile of the records given (function, parameters), with its header and end record.
std::vector<std::uint8_t> Wmf(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& records) {
    // A fixed 18-byte header written field by field.
    std::vector<std::uint8_t> d;
    Put16(d, 1);
    Put16(d, 9);
    Put16(d, 0x300);
    Put32(d, 0);
    Put16(d, 0);
    Put32(d, 0);
    Put16(d, 0);
    for (const auto& [function, params] : records) {
        // Record size is counted in 16-bit words: 4 bytes of size and 2 of function plus the
        // parameters, rounded up, so four parameter bytes give (6 + 4 + 1) / 2 = 5.
        Put32(d, static_cast<std::uint32_t>((6 + params.size() + 1) / 2));
        Put16(d, function);
        d.insert(d.end(), params.begin(), params.end());
        // An odd parameter count is padded by one byte to keep the next record word-aligned.
        if (params.size() % 2) d.push_back(0);
    }
    // Closes with a record three words long whose function is 0.
    Put32(d, 3);
    Put16(d, 0);
    return d;
}

} // namespace

TEST(RtfPicture, FindsTheBitmapAMetafileCarries) {
    const std::vector<std::uint8_t> dib = SmallDib();
    std::vector<std::uint8_t> stretch(22, 0); // raster operation and the source and goal rectangles
    stretch.insert(stretch.end(), dib.begin(), dib.end());
    // Four extra zero bytes after the bits make this record's bitmap larger, so the
    // largest-of-several case has a known winner size.
    std::vector<std::uint8_t> bigger = stretch;
    bigger.insert(bigger.end(), 4, 0);
    std::vector<std::uint8_t> lineTo{10, 0, 20, 0};

    // An enhanced metafile with one STRETCHDIBITS record: header and bits at the offsets it names.
    std::vector<std::uint8_t> emf;
    // A header record of 16 bytes: its type, its length and two zero words.
    Put32(emf, 1); // header record
    Put32(emf, 16);
    Put32(emf, 0), Put32(emf, 0);
    const std::vector<std::uint8_t> info(dib.begin(), dib.begin() + 40), bits(dib.begin() + 40, dib.end());
    // The bitmap record is 80 fixed bytes, then the 40-byte header and 8 bytes of bits, 128 in
    // all; the offsets 80 and 120 count from the record's start.
    Put32(emf, 81);
    Put32(emf, static_cast<std::uint32_t>(80 + info.size() + bits.size()));
    emf.insert(emf.end(), 40, 0); // bounds and source and goal rectangles
    Put32(emf, 80), Put32(emf, static_cast<std::uint32_t>(info.size()));
    Put32(emf, static_cast<std::uint32_t>(80 + info.size())),
        Put32(emf, static_cast<std::uint32_t>(bits.size()));
    emf.insert(emf.end(), 16, 0); // usage, raster operation, goal size
    emf.insert(emf.end(), info.begin(), info.end());
    emf.insert(emf.end(), bits.begin(), bits.end());
    // A final record of 8 bytes ends the metafile.
    Put32(emf, 14), Put32(emf, 8);

    struct TMetaCase {
        const char* name;
        std::vector<std::uint8_t> metafile;
        bool emf;
        std::optional<TPictureKind> kind;
        size_t size; // of the picture's data
    };
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
    std::vector<std::uint8_t> pngStretch(22, 0);
    // The compression field is 5 and the bits are the four bytes in png; the reader is expected to
    // return just those four bytes as a PNG.
    const std::vector<std::uint8_t> pngDib = SmallDib(5, png);
    pngStretch.insert(pngStretch.end(), pngDib.begin(), pngDib.end());
    std::vector<std::uint8_t> cut = Wmf({{0x0F43, stretch}});
    // Dropping 12 bytes removes the 6-byte end record and 6 bytes of the bitmap record, so that
    // record claims more than the data holds.
    cut.resize(cut.size() - 12);
    std::vector<std::uint8_t> placeable(22, 0);
    // A 22-byte header starting with these four bytes comes before an otherwise plain metafile;
    // the reader must step over it to find the bitmap.
    placeable[0] = 0xD7, placeable[1] = 0xCD, placeable[2] = 0xC6, placeable[3] = 0x9A;
    const std::vector<std::uint8_t> plain = Wmf({{0x0F43, stretch}});
    placeable.insert(placeable.end(), plain.begin(), plain.end());
    const std::vector<TMetaCase> cases = {
        {"a stretched bitmap", Wmf({{0x0213, lineTo}, {0x0F43, stretch}}), false, TPictureKind::Bmp,
         14 + dib.size()},
        {"after a placeable header", placeable, false, TPictureKind::Bmp, 14 + dib.size()},
        {"the largest of several", Wmf({{0x0F43, stretch}, {0x0F43, bigger}}), false, TPictureKind::Bmp,
         14 + dib.size() + 4},
        {"a bitmap that holds a PNG file", Wmf({{0x0F43, pngStretch}}), false, TPictureKind::Png, png.size()},
        {"only lines", Wmf({{0x0213, lineTo}}), false, std::nullopt, 0},
        {"a record cut short", cut, false, std::nullopt, 0},
        {"an enhanced metafile", emf, true, TPictureKind::Bmp, 14 + dib.size()},
        {"nothing at all", {}, true, std::nullopt, 0},
    };
    for (const TMetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag chooses the enhanced or the older format; nullopt means no bitmap was found.
        std::optional<TPicture> found = BitmapOfMetafile(c.metafile, c.emf);
        ASSERT_EQ(found.has_value(), c.kind.has_value());
        if (!found) continue;
        EXPECT_EQ(found->kind, *c.kind);
        EXPECT_EQ(found->data.size(), c.size);
        if (found->kind == TPictureKind::Bmp) {
            EXPECT_EQ(found->data[10], 54); // bits right after the header
        }
    }
    // Read from the document: the bitmap at the goal size.
    std::string hex;
    // The metafile as lowercase hex digits, two per byte, the way RTF picture data is written.
    for (std::uint8_t b : Wmf({{0x0F43, stretch}}))
        hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    TDocument doc =
        ReadRtf("{\\rtf1{\\pict\\wmetafile8\\picw53\\pich26\\picwgoal300\\pichgoal150 " + hex + "}}");
    ASSERT_EQ(doc.pictures.size(), 1u);
    EXPECT_EQ(doc.pictures[0].kind, TPictureKind::Bmp);
    // The width comes from the goal size, not from \picw53.
    EXPECT_EQ(doc.pictures[0].width, 300);
}

TEST(RtfReader, SharesALinkAmongItsSpans) {
    // A 30000-character target over 2000 formatted groups checks that the document stores the
    // target once in links and each span refers to it by index.
    const std::string target = "http://example.com/" + std::string(30000, 'x');
    std::string rtf = "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"" + target + "\"}{\\fldrslt ";
    // Alternating italic and bold groups split the field result into many spans, each needing the
    // link.
    for (int i = 0; i < 2000; ++i) rtf += i % 2 ? "{\\b a}" : "{\\i b}";
    TDocument doc = ReadRtf(rtf + "}}}");
    ASSERT_EQ(doc.links.size(), 1u);
    EXPECT_EQ(doc.links[0], target);
    ASSERT_GT(doc.paragraphs.at(0).spans.size(), 1000u);
    // Every span holds index 0 into links rather than a copy of the target.
    for (const TSpan& span : doc.paragraphs[0].spans) ASSERT_EQ(span.format.link, 0);
}
