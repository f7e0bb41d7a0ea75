// The printed order: the document's lines in a fixed-pitch face, then a column
// of nineteen bar codes of the customer's entries (a long one continued in
// further codes), going on to further pages where one does not hold them.
#pragma once

#include "order/Canvas.h"
#include "order/OrderRecord.h"

#include <array>
#include <string>
#include <string_view>

namespace qv {

constexpr int kPrintLeft = 66;
constexpr int kPrintTop = 66;
constexpr int kPrintBarHeight = 48;
constexpr int kPrintBarStep = 52;
// The blank a scanner needs right of a code: ten modules.
constexpr int kPrintQuietZone = 20;

// The texts of the nineteen bar codes, in their printed order.
std::array<std::string, 19> BarCodeTexts(const TOrderRecord& record);

// Draws the document and the bar codes from the top of the canvas's first page.
// A line wider than the page goes on under itself; so does a code, as further
// codes of the rest of its text.
void DrawOrderPrintout(TPageCanvas& canvas, std::string_view document, const TOrderRecord& record);

} // namespace qv
