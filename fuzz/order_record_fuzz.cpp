// Order record files: parse or fail with the record's error; what parses writes
// back to the same record, and its document and bar codes render.
#include "order/BarCode.h"
#include "order/OrderDocument.h"
#include "order/OrderPrintout.h"
#include "order/OrderRecordJson.h"

#include <cstdint>
#include <string>

namespace {

class NullCanvas : public qv::TPageCanvas {
public:
    void FillRect(int, int, int, int) override {}
    void TextOut(int, int, std::string_view) override {}
    int TextHeight(std::string_view) override { return 46; }
    int TextWidth(std::string_view text) override { return 25 * static_cast<int>(text.size()); }
    int PageWidth() override { return 2400; }
    int PageHeight() override { return 3200; }
    void NewPage() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv::TOrderRecord record;
    try {
        record = qv::OrderRecordFromJson(text);
    } catch (const qv::EOrderRecordError&) {
        return 0;
    }
    if (qv::OrderRecordToJson(qv::OrderRecordFromJson(qv::OrderRecordToJson(record))) !=
        qv::OrderRecordToJson(record))
        __builtin_trap();
    for (const int method : {20, 21, 22, 23}) {
        record.Method = method;
        NullCanvas canvas;
        qv::DrawOrderPrintout(canvas, qv::OrderDocumentText(record), record);
    }
    return 0;
}
