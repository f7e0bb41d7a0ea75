// Feeds arbitrary bytes to the RTF reader: it must never crash, hang or read out of bounds,
// and what it returns must hold together.
#include "controls/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qv::rtf::TDocument doc = qv::rtf::ReadRtf(bytes);
    for (const auto& para : doc.paragraphs)
        for (const auto& span : para.spans) {
            if (span.picture >= static_cast<int>(doc.pictures.size())) std::abort();
            if (span.format.font >= static_cast<int>(doc.fonts.size())) std::abort();
        }
    if (doc.defaultFont >= static_cast<int>(doc.fonts.size())) std::abort();
    (void)doc.PlainText();
    return 0;
}
