// The printed order: the document's lines in a fixed-pitch face, then a column
// of nineteen bar codes of the customer's entries (a long one continued in
// further codes), going on to further pages where one does not hold them.
#pragma once

#include "order/BarCode.h"
#include "order/Canvas.h"
#include "order/OrderRecord.h"

#include <array>
#include <string>
#include <string_view>

namespace qv {

// In printer units of 1/300 inch.
constexpr int kPrintLeft = 66;
constexpr int kPrintTop = 66;
// The codes must read back from a fax: 204 dots an inch across, 98 down in
// standard mode. A module of 0.42 mm is three fax dots and more, so that no bar
// falls between dots; bars of 6 mm are some 23 fax lines, and keep a code that
// spans the page readable along one line through a skew of 1.5 degrees.
constexpr int kPrintModule = 5;
constexpr int kPrintBarHeight = 72;
constexpr int kPrintBarStep = 84;
// The blank a scanner needs either side of a code. Left of it lies the margin.
constexpr int kPrintQuietZone = TBarCode::kQuietModules * kPrintModule;
static_assert(kPrintLeft >= kPrintQuietZone);

// The texts of the nineteen bar codes, in their printed order.
std::array<std::string, 19> BarCodeTexts(const TOrderRecord& record);

// Draws the document and the bar codes from the top of the canvas's first page.
// A line wider than the page goes on under itself; so does a code, as further
// codes of the rest of its text.
void DrawOrderPrintout(TPageCanvas& canvas, std::string_view document, const TOrderRecord& record);

} // namespace qv
