// TBarCode: Code 128 (code set B) drawn as filled bars on a canvas, with its
// check symbol and stop pattern; no quiet zone and no human-readable line.
#pragma once

#include "order/Canvas.h"

#include <string_view>
#include <vector>

namespace qv {

// Bar and space widths in modules of the symbols 0 to 106 (ISO/IEC 15417).
extern const char* const kCode128Patterns[107];

constexpr int kCode128StartB = 104;
constexpr int kCode128Stop = 106;

class TBarCode {
public:
    // The module is the narrowest bar's width in canvas units.
    TBarCode(TCanvas& canvas, int barHeight, int module = kModule)
        : canvas_(canvas), barHeight_(barHeight), module_(module) {}

    // Draws the code of a Windows-1252 text with its left edge at x and the top of its bars at y.
    void Draw(std::string_view text, int x, int y);

    // The symbol values that encode a text, Start B to stop. Characters above 127
    // go as their nearest ASCII (readers do not agree on the standard's FNC4
    // extended characters), control characters as blanks.
    static std::vector<int> Symbols(std::string_view text);
    // The width in canvas units of a text's code.
    static int Width(std::string_view text, int module = kModule);
    // The text cut, in order, into pieces whose codes are each at most maxWidth wide
    // (one character a piece where not even that fits); the empty text is one piece.
    static std::vector<std::string_view> Pieces(std::string_view text, int maxWidth, int module = kModule);

    static constexpr int kModule = 2;
    // The blank a reader needs on either side of a code, in modules.
    static constexpr int kQuietModules = 10;

private:
    void DrawSymbol(int value);

    TCanvas& canvas_;
    int barHeight_;
    int module_;
    int x_ = 0, top_ = 0;
};

} // namespace qv
