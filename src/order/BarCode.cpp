/*
 * Turns Windows-1252 text into Code 128 code set B symbol values and draws them as bars. Symbols
 * maps each character to one or more values, then adds Start B, the modulo-103 check symbol and
 * the stop. Width and Pieces measure with the same per-character counts. Draw walks the values
 * through DrawSymbol, which reads and advances x_, so Draw must set x_ and top_ before the first
 * symbol.
 */
#include "order/BarCode.h"

#include <string>

namespace qv {

// clang-format off
const char* const kCode128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", //   0
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", //  10
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", //  20
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313", //  30
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331", //  40
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111", //  50
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214", //  60
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", //  70
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141", //  80
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141", //  90
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",                             // 100
};
// clang-format on

namespace {

// Nearest ASCII of Windows-1252's 0x80..0xFF: letters lose their accents; the
// five unassigned bytes read as "?".
const char* const kHighAscii[128] = {
    "E", "?",  ",", "f",  "\"", "...", "+",  "+", "^",  "%",   "S", "<",  "OE",  "?",   "Z",   "?",  // 80
    "?", "'",  "'", "\"", "\"", "*",   "-",  "-", "~",  "TM",  "s", ">",  "oe",  "?",   "z",   "Y",  // 90
    " ", "!",  "c", "L",  "$",  "Y",   "|",  "S", "\"", "(C)", "a", "<<", "-",   "-",   "(R)", "-",  // A0
    "o", "+-", "2", "3",  "'",  "u",   "P",  ".", ",",  "1",   "o", ">>", "1/4", "1/2", "3/4", "?",  // B0
    "A", "A",  "A", "A",  "A",  "A",   "AE", "C", "E",  "E",   "E", "E",  "I",   "I",   "I",   "I",  // C0
    "D", "N",  "O", "O",  "O",  "O",   "O",  "x", "O",  "U",   "U", "U",  "U",   "Y",   "TH",  "ss", // D0
    "a", "a",  "a", "a",  "a",  "a",   "ae", "c", "e",  "e",   "e", "e",  "i",   "i",   "i",   "i",  // E0
    "d", "n",  "o", "o",  "o",  "o",   "o",  "/", "o",  "u",   "u", "u",  "u",   "y",   "th",  "y",  // F0
};

// In code set B the values 0 to 95 stand for ASCII 32 to 127, so the value is the character minus
// 32; callers pass only bytes in that range.
void AddAscii(std::vector<int>& out, unsigned char c) {
    out.push_back(c - 32);
}

// How many symbols a character takes.
int SymbolCount(unsigned char c) {
    // Must agree with Symbols: a byte from 0x80 up takes as many symbols as its replacement has
    // characters (0xC6 becomes "AE", two), and every byte below 0x80, control characters included,
    // takes one.
    return c >= 0x80 ? static_cast<int>(std::char_traits<char>::length(kHighAscii[c - 0x80])) : 1;
}

} // namespace

std::vector<int> TBarCode::Symbols(std::string_view text) {
    std::vector<int> data;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c <= 127) {
            AddAscii(data, c);
        } else if (c >= 0x80) {
            for (const char* p = kHighAscii[c - 0x80]; *p; ++p)
                AddAscii(data, static_cast<unsigned char>(*p));
        } else {
            // Control characters below 32 become a blank, value 0, so they still take exactly one
            // symbol.
            AddAscii(data, ' ');
        }
    }
    std::vector<int> symbols;
    symbols.reserve(data.size() + 3);
    symbols.push_back(kCode128StartB);
    // The check sum weights Start B by 1 and each data symbol by its position 1, 2, 3 and so on.
    // For "A" the data is 33, the sum is (104 + 33 × 1) mod 103 = 34, and the symbols are 104, 33,
    // 34, 106.
    int sum = kCode128StartB % 103;
    for (std::size_t i = 0; i < data.size(); ++i) {
        symbols.push_back(data[i]);
        // Reducing the weight and the sum mod 103 at every step keeps the products small however
        // long the text is.
        sum = (sum + data[i] * static_cast<int>((i + 1) % 103)) % 103;
    }
    symbols.push_back(sum);
    symbols.push_back(kCode128Stop);
    return symbols;
}

int TBarCode::Width(std::string_view text, int module) {
    const auto symbols = Symbols(text);
    // Each symbol but the stop is 11 modules wide and the stop 13. For "A" at module 2, four
    // symbols give 2 × (11 × 3 + 13) = 92 units.
    return module * (11 * static_cast<int>(symbols.size() - 1) + 13);
}

std::vector<std::string_view> TBarCode::Pieces(std::string_view text, int maxWidth, int module) {
    // Start B, the check symbol and the stop pattern come with every piece.
    const int room = (maxWidth / module - 13) / 11 - 2;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int n = SymbolCount(static_cast<unsigned char>(text[i]));
        // The i > start test always lets a piece's first character in, even when it alone is wider
        // than room. No piece is empty, and a negative room still gives one character a piece.
        if (i > start && used + n > room) {
            pieces.push_back(text.substr(start, i - start));
            start = i;
            used = 0;
        }
        used += n;
    }
    // The remaining characters form the last piece, and an empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

void TBarCode::Draw(std::string_view text, int x, int y) {
    x_ = x;
    top_ = y;
    for (const int value : Symbols(text)) DrawSymbol(value);
}

void TBarCode::DrawSymbol(int value) {
    const std::string_view pattern = kCode128Patterns[value];
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const int w = module_ * (pattern[i] - '0');
        // Pattern digits alternate bar and space, starting with a bar, and each digit is a width
        // in modules. Even positions are filled; odd positions only move x_.
        if (i % 2 == 0) canvas_.FillRect(x_, top_, x_ + w, top_ + barHeight_);
        x_ += w;
    }
}

} // namespace qv
