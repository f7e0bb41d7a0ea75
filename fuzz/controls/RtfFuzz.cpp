// Feeds arbitrary bytes to the RTF reader: it must never crash, hang or read out of bounds,
// and what it returns must hold together.
#include "controls/RtfReader.h"
#include "controls/RtfTable.h"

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
            if (span.format.link >= static_cast<int>(doc.links.size())) std::abort();
        }
    if (doc.defaultFont >= static_cast<int>(doc.fonts.size())) std::abort();
    // Every table's cells lie on its grid, and merge into cells that exist.
    for (const auto& table : doc.tables) {
        const qv::rtf::TTableGrid grid = qv::rtf::GridOf(table);
        if (grid.Columns() < 1 || grid.Columns() > 2 * qv::rtf::kMaxColumns + 2) std::abort();
        for (size_t r = 0; r < grid.cells.size(); ++r)
            for (const auto& cell : grid.cells[r]) {
                if (cell.column < 0 || cell.columns < 1 || cell.column + cell.columns > grid.Columns())
                    std::abort();
                if (cell.rows < 1 || r + cell.rows > grid.cells.size()) std::abort();
                if (cell.anchorCell >= 0 &&
                    (cell.anchorRow < 0 || cell.anchorRow > static_cast<int>(r) ||
                     cell.anchorCell >= static_cast<int>(grid.cells[cell.anchorRow].size())))
                    std::abort();
            }
    }
    (void)doc.PlainText();
    return 0;
}
