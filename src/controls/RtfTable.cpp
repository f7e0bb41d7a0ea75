/*
 * Collects the table words of RTF into rows of a TTable and, in GridOf, lays those rows onto one
 * shared column grid. TTableReader::Word builds the row definition in row_ and the cell being
 * defined in cell_, with \cellx closing each cell. Place tags each paragraph read in a table with
 * its table, row and cell, and EndRow and Finish store row_ under the current row index, with
 * padding resolved. cellsLeft_ is spent by every stored row; once it runs out, the table ends and
 * later paragraphs are placed as ordinary text. GridOf then joins nearby cell edges into columns
 * and turns horizontal and vertical merges into anchor cells that carry spans.
 */
#include "controls/RtfTable.h"

#include "controls/RtfFormatWords.h"

#include <algorithm>

namespace qv::rtf {

namespace {

// Padding words name their size and, in a second word, its unit; only twips (3) mean anything.
void ResolvePadding(std::array<int, 4>& padding, const std::array<int, 4>& value,
                    const std::array<int, 4>& unit) {
    for (int side = 0; side < 4; ++side)
        if (unit[side] == 3 && value[side] >= 0) padding[side] = value[side];
}

} // namespace

TBorder* TTableReader::Word(TKw kw, int value, bool hasParam, int param) {
    switch (kw) {
    case TKw::RowDefaults:
        // \trowd starts the row definition over, with every padding side unset.
        row_ = TTableRow{};
        cell_ = TCellDef{};
        rowPad_ = rowPadUnit_ = cellPad_ = cellPadUnit_ = {-1, -1, -1, -1};
        return nullptr;
    case TKw::CellX:
        // Cell padding is resolved when \cellx closes the cell, and the next cell starts from
        // defaults.
        ResolvePadding(cell_.padding, cellPad_, cellPadUnit_);
        cell_.right = Twips(param);
        // Cells past kMaxColumns are not defined; Place keeps text in them in the last cell.
        if (row_.cells.size() < static_cast<size_t>(kMaxColumns)) row_.cells.push_back(cell_);
        cell_ = TCellDef{};
        cellPad_ = cellPadUnit_ = {-1, -1, -1, -1};
        return nullptr;
    case TKw::CellBorder:
        return &cell_.borders[value];
    case TKw::RowBorder:
        return value == kInsideH ? &row_.insideH : value == kInsideV ? &row_.insideV : &row_.borders[value];
    case TKw::CellMerge:
        cell_.merge = static_cast<TMerge>(value);
        break;
    case TKw::CellVMerge:
        cell_.verticalMerge = static_cast<TMerge>(value);
        break;
    case TKw::CellBackground:
        cell_.shading.background = std::max(param, 0);
        break;
    case TKw::CellForeground:
        cell_.shading.foreground = std::max(param, 0);
        break;
    case TKw::CellShading:
        cell_.shading.density = std::clamp(param, 0, 10000);
        break;
    case TKw::CellAlign:
        cell_.align = static_cast<TVAlign>(value);
        break;
    case TKw::RowGap:
        row_.gap = std::clamp(param, 0, 1440);
        break;
    case TKw::RowLeft:
        row_.left = Twips(param);
        break;
    case TKw::RowPadding:
        rowPad_[value] = std::clamp(param, 0, 1440);
        break;
    case TKw::RowPaddingUnit:
        // A unit word without a number gives 0, which ResolvePadding ignores.
        rowPadUnit_[value] = hasParam ? param : 0;
        break;
    case TKw::CellPadding:
        cellPad_[value] = std::clamp(param, 0, 1440);
        break;
    case TKw::CellPaddingUnit:
        cellPadUnit_[value] = hasParam ? param : 0;
        break;
    default:
        break;
    }
    return nullptr;
}

void TTableReader::Place(TParagraph& paragraph) {
    // A paragraph outside a table, or one read after the cell budget is spent, closes any open
    // table first.
    if (!paragraph.format.inTable || cellsLeft_ <= 0) {
        if (table_ >= 0) Finish();
        return;
    }
    if (table_ < 0) {
        doc_.tables.emplace_back();
        table_ = static_cast<int>(doc_.tables.size() - 1);
        rowIndex_ = cellIndex_ = cellsUsed_ = 0;
    }
    paragraph.table = table_;
    paragraph.row = rowIndex_;
    // Text past the last cell a row may have stays in that cell.
    paragraph.cell = std::min(cellIndex_, kMaxColumns - 1);
    // cellsUsed_ counts the cells that got text, so StoreRow can add definitions for the missing
    // ones.
    cellsUsed_ = std::max(cellsUsed_, paragraph.cell + 1);
}

void TTableReader::StoreRow() {
    // row_ is copied, not moved, so a row that follows without \trowd keeps the same definition.
    TTableRow row = row_;
    ResolvePadding(row.padding, rowPad_, rowPadUnit_);
    // Cells that hold text but were never defined get an inch each.
    while (row.cells.size() < static_cast<size_t>(cellsUsed_)) {
        TCellDef cell;
        cell.right = Twips((row.cells.empty() ? row.left : row.cells.back().right) + 1440);
        row.cells.push_back(cell);
    }
    // Every stored row costs at least one cell of the budget, even a row without cells.
    cellsLeft_ -= static_cast<int>(std::max<size_t>(row.cells.size(), 1));
    auto& rows = doc_.tables[table_].rows;
    if (rows.size() <= static_cast<size_t>(rowIndex_)) rows.resize(rowIndex_ + 1);
    rows[rowIndex_] = std::move(row);
}

void TTableReader::EndRow() {
    if (table_ < 0) return;
    StoreRow();
    ++rowIndex_;
    cellIndex_ = cellsUsed_ = 0;
    // A spent budget ends the table after this row.
    if (cellsLeft_ <= 0) table_ = -1;
}

void TTableReader::Finish() {
    // A last row without \row is stored only if text reached one of its cells.
    if (table_ >= 0 && cellsUsed_ > 0) StoreRow();
    table_ = -1;
}

// ---- the grid

namespace {

// Cell edges closer than the tolerance are one edge; the tolerance grows until the columns fit.
class TEdgeSet {
public:
    explicit TEdgeSet(std::vector<int> values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        // Each edge within tolerance of the last kept start joins it: edges 0, 20, 100 and 125 at
        // tolerance 30 give starts 0 and 100.
        for (int tolerance = 30;; tolerance *= 2) {
            starts_.clear();
            for (int v : values)
                if (starts_.empty() || v - starts_.back() > tolerance) starts_.push_back(v);
            if (starts_.size() <= static_cast<size_t>(kMaxColumns) + 1) break;
        }
    }
    // Gives the start at or before v, and column 0 for values before the first start; with starts
    // 0 and 100, 125 gives 1 and 99 gives 0.
    int IndexOf(int v) const {
        auto it = std::upper_bound(starts_.begin(), starts_.end(), v);
        return it == starts_.begin() ? 0 : static_cast<int>(it - starts_.begin()) - 1;
    }
    const std::vector<int>& Edges() const { return starts_; }

private:
    std::vector<int> starts_;
};

} // namespace

TTableGrid GridOf(const TTable& table) {
    TTableGrid grid;
    std::vector<int> values;
    for (const TTableRow& row : table.rows) {
        values.push_back(row.left);
        int previous = row.left;
        // Right edges are kept non-decreasing within a row, so a cell that ends left of the one
        // before it counts at that earlier edge.
        for (const TCellDef& cell : row.cells) values.push_back(previous = std::max(previous, cell.right));
        if (row.cells.empty()) values.push_back(row.left + 1440);
    }
    // A table without rows still gets one column, an inch wide.
    if (values.empty()) values = {0, 1440};
    const TEdgeSet edges(std::move(values));
    grid.edges = edges.Edges();
    if (grid.edges.size() < 2) grid.edges.push_back(grid.edges.back() + 1440);

    // Each cell from where the one before it ends to its own right edge, at least one column wide.
    grid.cells.resize(table.rows.size());
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const TTableRow& row = table.rows[r];
        int cursor = edges.IndexOf(row.left);
        const size_t count = std::max<size_t>(row.cells.size(), 1);
        for (size_t c = 0; c < count; ++c) {
            const int right = c < row.cells.size() ? row.cells[c].right : row.left + 1440;
            // A cell spans at least one column, even when its right edge falls in the column it
            // starts in.
            int end = std::max(cursor + 1, edges.IndexOf(right));
            while (end >= static_cast<int>(grid.edges.size())) grid.edges.push_back(grid.edges.back() + 15);
            grid.cells[r].push_back(TGridCell{cursor, end - cursor, 1, -1, -1});
            cursor = end;
        }
    }

    // Cells added for the grid beyond a row's definitions never merge.
    auto merge = [](const TTableRow& row, size_t c, bool vertical) {
        if (c >= row.cells.size()) return TMerge::None;
        return vertical ? row.cells[c].verticalMerge : row.cells[c].merge;
    };
    for (size_t r = 0; r < table.rows.size(); ++r) {
        auto& cells = grid.cells[r];
        // \clmrg joins a cell to the run the cell before it belongs to.
        for (size_t c = 1; c < cells.size(); ++c) {
            if (merge(table.rows[r], c, false) != TMerge::Next ||
                merge(table.rows[r], c - 1, false) == TMerge::None)
                continue;
            const int anchor =
                cells[c - 1].anchorCell >= 0 ? cells[c - 1].anchorCell : static_cast<int>(c - 1);
            // The anchor widens to the end of the joined cell: an anchor at column 0 and a joined
            // cell at column 2, one column wide, give the anchor 3 columns.
            cells[anchor].columns = cells[c].column + cells[c].columns - cells[anchor].column;
            cells[c].anchorRow = static_cast<int>(r);
            cells[c].anchorCell = anchor;
        }
        // \clvmrg joins a cell to the one above it, when that one starts or continues a vertical merge
        // over the same columns.
        if (r == 0) continue;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].anchorCell >= 0 || merge(table.rows[r], c, true) != TMerge::Next) continue;
            const auto& above = grid.cells[r - 1];
            for (size_t a = 0; a < above.size(); ++a) {
                if (above[a].column != cells[c].column) continue;
                const int anchorRow = above[a].anchorRow >= 0 ? above[a].anchorRow : static_cast<int>(r - 1);
                const int anchorCell = above[a].anchorCell >= 0 ? above[a].anchorCell : static_cast<int>(a);
                TGridCell& anchor = grid.cells[anchorRow][anchorCell];
                // The join needs the anchor itself to take part in a vertical merge and to cover
                // exactly the same columns; otherwise the cell stays on its own.
                if (merge(table.rows[anchorRow], anchorCell, true) == TMerge::None ||
                    anchor.column != cells[c].column || anchor.columns != cells[c].columns)
                    break;
                // The anchor's row span grows to reach this row.
                anchor.rows = static_cast<int>(r) - anchorRow + 1;
                cells[c].anchorRow = anchorRow;
                cells[c].anchorCell = anchorCell;
                break;
            }
        }
        // A cell merged across into one that then merged down follows it.
        for (TGridCell& cell : cells) {
            if (cell.anchorCell < 0) continue;
            const TGridCell& anchor = grid.cells[cell.anchorRow][cell.anchorCell];
            if (anchor.anchorCell >= 0)
                cell.anchorRow = anchor.anchorRow, cell.anchorCell = anchor.anchorCell;
        }
    }
    return grid;
}

} // namespace qv::rtf
