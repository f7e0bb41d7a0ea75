// Code 128 code set B as bars on a canvas: the symbol table, the check symbol,
// the widths, and characters outside code set B.
#include "order/BarCode.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace qv;

namespace {

// One filled rectangle as FillRect received it; right and bottom are the far edges, so a bar's
// width is right minus left.
struct Rect {
    int left, top, right, bottom;
};

// Canvas that keeps every FillRect in call order so the tests can read the bars back. Any TextOut
// fails the test, since the code draws bars only, and text height is reported as zero.
class RecordingCanvas : public TCanvas {
public:
    std::vector<Rect> bars;
    void FillRect(int l, int t, int r, int b) override { bars.push_back({l, t, r, b}); }
    void TextOut(int, int, std::string_view) override { ADD_FAILURE() << "a bar code prints no text"; }
    int TextHeight(std::string_view) override { return 0; }
};

// The module pattern of the drawn bars: "1" for each bar module, "0" for each space.
std::string Modules(const RecordingCanvas& c, int x, int module) {
    // Rebuilds the bar pattern from the rectangles: each bar must start and end on the module grid
    // counted from x.
    std::string m;
    for (const Rect& r : c.bars) {
        EXPECT_EQ((r.left - x) % module, 0);
        EXPECT_EQ((r.right - r.left) % module, 0);
        // The run of '0's fills the gap between the end of the pattern so far and this bar's left
        // edge. With module 2 and x 66, bars 66–70 and 72–74 give "11", then "0", then "1":
        // "1101".
        m += std::string(static_cast<std::size_t>((r.left - x) / module) - m.size(), '0');
        m += std::string(static_cast<std::size_t>((r.right - r.left) / module), '1');
    }
    return m;
}

// Expands a table entry of digit widths into modules, alternating bar and space and starting with
// a bar: "212222" gives "11", "0", "11", "00", "11", "00", that is "11011001100", eleven modules.
std::string PatternModules(int value) {
    std::string m;
    const std::string p = kCode128Patterns[value];
    for (std::size_t i = 0; i < p.size(); ++i)
        m += std::string(static_cast<std::size_t>(p[i] - '0'), i % 2 ? '0' : '1');
    return m;
}

} // namespace

TEST(BarCode, TableHoldsTheStandardsSymbols) {
    std::set<std::string> distinct;
    // Values 0 to 105 are six widths that add up to eleven modules. Value 106, the stop, has seven
    // widths that add up to thirteen. Bars sit at the even positions, and their widths must add up
    // to an even number.
    for (int v = 0; v < 107; ++v) {
        const std::string p = kCode128Patterns[v];
        ASSERT_EQ(p.size(), v == 106 ? 7u : 6u) << v;
        int modules = 0, barModules = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            ASSERT_TRUE(p[i] >= '1' && p[i] <= '4') << v;
            modules += p[i] - '0';
            if (i % 2 == 0) barModules += p[i] - '0';
        }
        EXPECT_EQ(modules, v == 106 ? 13 : 11) << v;
        EXPECT_EQ(barModules % 2, 0) << v; // even parity of the bars
        // Only the first six widths go into the set, so the stop's seventh width cannot make it
        // look distinct. With 107 entries, no two symbols share the same six widths.
        distinct.insert(p.substr(0, 6));
    }
    EXPECT_EQ(distinct.size(), 107u);
    EXPECT_STREQ(kCode128Patterns[0], "212222");
    EXPECT_STREQ(kCode128Patterns[1], "222122");
    EXPECT_STREQ(kCode128Patterns[104], "211214");
    EXPECT_STREQ(kCode128Patterns[106], "2331112");
}

TEST(BarCode, EncodesStartBTheCharactersTheCheckAndStop) {
    // An empty text still gets start B (104), a check and the stop (106). The check of the start
    // alone is 104 mod 103 = 1.
    EXPECT_EQ(TBarCode::Symbols(""), (std::vector<int>{104, 1, 106}));
    EXPECT_EQ(TBarCode::Symbols("A"), (std::vector<int>{104, 33, 34, 106}));
    // (104 + 1*33 + 2*34 + 3*35) mod 103 = 1
    EXPECT_EQ(TBarCode::Symbols("ABC"), (std::vector<int>{104, 33, 34, 35, 1, 106}));
    // The blank is value 0, '~' is 94 and the byte 0x7f is 95. The weights 1, 2 and 3 give 0, 188
    // and 285, and 577 mod 103 = 62.
    EXPECT_EQ(TBarCode::Symbols(" ~\x7f"),
              (std::vector<int>{104, 0, 94, 95, (104 + 0 + 188 + 285) % 103, 106}));
}

TEST(BarCode, DrawsContiguousSymbolsEndingInTheStopsLastBar) {
    // Two units a module by default; the printout takes wider ones.
    for (const int module : {2, 5})
        for (const std::string text : {"", "A", "4111 1111 1111 1111"}) {
            RecordingCanvas c;
            // The constructor without a module is taken only when the default is wanted, so both
            // constructor forms are exercised.
            if (module == TBarCode::kModule)
                TBarCode(c, 48).Draw(text, 66, 500);
            else
                TBarCode(c, 48, module).Draw(text, 66, 500);
            std::string expected;
            for (const int v : TBarCode::Symbols(text)) expected += PatternModules(v);
            EXPECT_EQ(Modules(c, 66, module), expected) << text;
            // Each character, the start and the check take eleven modules and the stop takes
            // thirteen. "A" at module 2 is 2 × (11 × 3 + 13) = 92.
            const int width = module * (11 * (static_cast<int>(text.size()) + 2) + 13);
            EXPECT_EQ(TBarCode::Width(text, module), width);
            ASSERT_FALSE(c.bars.empty());
            EXPECT_EQ(c.bars.back().right, 66 + width);
            // The stop ends in a two-module bar, so the last rectangle's right edge marks where
            // the whole code ends.
            EXPECT_EQ(c.bars.back().right - c.bars.back().left, 2 * module);
            for (const Rect& r : c.bars) {
                EXPECT_EQ(r.top, 500);
                EXPECT_EQ(r.bottom, 548);
            }
        }
}

TEST(BarCode, CharactersOutsideCodeSetBBecomeTheirNearestAscii) {
    EXPECT_EQ(TBarCode::Symbols("Ren\xe9"
                                "e M\xfcller"),
              TBarCode::Symbols("Renee Muller"));
    EXPECT_EQ(TBarCode::Symbols("\xc5"
                                "sa \xdf\xc6\xe6"),
              TBarCode::Symbols("Asa ssAEae"));
    EXPECT_EQ(TBarCode::Symbols("\x8a\x9e\x80"), TBarCode::Symbols("SzE"));
    EXPECT_EQ(TBarCode::Symbols("a\tb\r\n"), TBarCode::Symbols("a b  "));
    // No byte reads outside the table.
    for (int b = 0; b < 256; ++b) {
        RecordingCanvas c;
        TBarCode code(c, 10);
        const std::string text(1, static_cast<char>(b));
        for (const int v : TBarCode::Symbols(text)) ASSERT_TRUE(v >= 0 && v <= 106) << b;
        code.Draw(text, 0, 0);
    }
}

TEST(BarCode, ALongTextIsCutIntoPiecesWhoseCodesFitTheWidth) {
    // The width of a code of nine characters: nine a piece.
    const int width = TBarCode::Width("123456789");
    ASSERT_GT(TBarCode::Width("1234567890"), width);
    EXPECT_EQ(TBarCode::Pieces("", width), (std::vector<std::string_view>{""}));
    EXPECT_EQ(TBarCode::Pieces("123456789", width), (std::vector<std::string_view>{"123456789"}));
    EXPECT_EQ(TBarCode::Pieces("123456789abcdefghijKL", width),
              (std::vector<std::string_view>{"123456789", "abcdefghi", "jKL"}));
    // A letter that goes as two ("\xc6" as "AE") is not split between pieces.
    EXPECT_EQ(TBarCode::Pieces("12345678\xc6xyz", width),
              (std::vector<std::string_view>{"12345678", "\xc6xyz"}));
    // Where not even one character fits, each goes alone.
    EXPECT_EQ(TBarCode::Pieces("ab", 10), (std::vector<std::string_view>{"a", "b"}));
    const std::string answer(500, 'w');
    // With 2400 units, a piece can hold at most 105 characters at module 2 and 40 at module 5;
    // every piece is checked against the width.
    for (const int module : {2, 5})
        for (const auto piece : TBarCode::Pieces(answer, 2400, module))
            EXPECT_LE(TBarCode::Width(piece, module), 2400);
    // The width given is for nine characters at module 5, 670 units, so the module must be passed
    // to Pieces too for the cut to come at nine.
    EXPECT_EQ(TBarCode::Pieces("123456789abc", TBarCode::Width("123456789", 5), 5),
              (std::vector<std::string_view>{"123456789", "abc"}));
}
