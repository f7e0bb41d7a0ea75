#include "order/OrderPrintout.h"

#include "order/BarCode.h"

#include <vector>

namespace qv {

namespace {

// Pieces of a line that each fit the width, broken after a blank where one
// is near, else between characters.
std::vector<std::string_view> FitLine(TPageCanvas& canvas, std::string_view line, int width) {
    std::vector<std::string_view> pieces;
    while (canvas.TextWidth(line) > width && line.size() > 1) {
        std::size_t lo = 1, hi = line.size() - 1; // the longest prefix that fits, at least one character
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (canvas.TextWidth(line.substr(0, mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        std::size_t cut = lo;
        const std::size_t blank = line.substr(0, lo).rfind(' ');
        if (blank != std::string_view::npos && blank + 1 > lo / 2) cut = blank + 1;
        pieces.push_back(line.substr(0, cut));
        line.remove_prefix(cut);
    }
    pieces.push_back(line);
    return pieces;
}

} // namespace

std::array<std::string, 19> BarCodeTexts(const TOrderRecord& r) {
    return {r.First,
            r.Last,
            r.Company,
            r.Address,
            r.City,
            r.State,
            r.ZIP,
            r.Country,
            r.Email,
            r.Phone,
            r.Fax,
            r.CardNumber,
            r.Month + "/" + r.Year,
            r.ControlNumber,
            r.Quantity,
            r.Answer1,
            r.Answer2,
            r.Answer3,
            r.Answer4};
}

void DrawOrderPrintout(TPageCanvas& canvas, std::string_view document, const TOrderRecord& record) {
    const int lineStep = canvas.TextHeight("W") + 2;
    const int height = canvas.PageHeight();
    const int width = canvas.PageWidth() - kPrintLeft;
    bool pageUsed = false;
    int y = kPrintTop;
    for (const std::string& line : TextLines(document)) {
        for (const std::string_view piece : FitLine(canvas, line, width)) {
            if (pageUsed && y + lineStep > height) {
                canvas.NewPage();
                y = kPrintTop;
            }
            canvas.TextOut(kPrintLeft, y, piece);
            pageUsed = true;
            y += lineStep;
        }
    }
    y -= lineStep;
    TBarCode barCode(canvas, kPrintBarHeight, kPrintModule);
    // A code wider than the page would be cut off at its edge and could not be
    // read: a long entry goes on in further codes below, each with its quiet zone.
    const int codeWidth = width - kPrintQuietZone;
    for (const std::string& text : BarCodeTexts(record)) {
        for (const std::string_view piece : TBarCode::Pieces(text, codeWidth, kPrintModule)) {
            y += kPrintBarStep;
            if (pageUsed && y + kPrintBarHeight > height) {
                canvas.NewPage();
                y = kPrintTop;
            }
            barCode.Draw(piece, kPrintLeft, y);
            pageUsed = true;
        }
    }
}

} // namespace qv
