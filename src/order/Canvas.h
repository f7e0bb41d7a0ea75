// The drawing surface of the printed order and its bar codes, in device units:
// what the printer gives us, and what tests record.
#pragma once

#include <string_view>

namespace qv {

class TCanvas {
public:
    virtual ~TCanvas() = default;
    // Fills with the current fill colour; right and bottom are outside the rectangle.
    virtual void FillRect(int left, int top, int right, int bottom) = 0;
    // Windows-1252 text whose cell's top left corner is (x, y).
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    virtual int TextHeight(std::string_view text) = 0;
};

// A canvas of pages, as a printer's is.
class TPageCanvas : public TCanvas {
public:
    virtual int TextWidth(std::string_view text) = 0;
    virtual int PageWidth() = 0;
    virtual int PageHeight() = 0;
    virtual void NewPage() = 0;
};

} // namespace qv
