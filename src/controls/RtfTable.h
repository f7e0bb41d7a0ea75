// Tables in RTF: the row definitions as they are read (\trowd ... \cellx), where each paragraph of a
// cell belongs, and the grid of columns that rows with different cell edges share.
#pragma once

#include "controls/RtfKeywords.h"
#include "controls/RtfModel.h"

#include <vector>

namespace qv::rtf {

constexpr int kMaxColumns = 63; // as many cells as a row of Word's may hold
// Cells the tables of one description may define in all; the text of rows past them is read as
// paragraphs with the cells apart by tabs, as if outside a table, so that no definition of 63
// cells repeated by a few bytes of \row each can take the memory of a million cells.
constexpr int kMaxTableCells = 16384;

// Keeps the row being defined and the place the reader has reached in the current table.
class TTableReader {
public:
    explicit TTableReader(TDocument& doc) : doc_(doc) {}

    // A row or cell word (TKwGroup::Table). Returns the border a following \brdr word sets, if any.
    TBorder* Word(TKw kw, int value, bool hasParam, int param);

    // Puts a paragraph that lies in a table into the current cell (opening a table when none is
    // open), or closes the open table for a paragraph outside any.
    void Place(TParagraph& paragraph);
    // \cell ended the current cell; the row takes kMaxColumns cells at most.
    void NextCell() { ++cellIndex_; }
    bool CanAddCell() const { return cellIndex_ < kMaxColumns && cellsLeft_ > 0; }
    // \row: the current row is complete with the definitions given so far.
    void EndRow();
    bool InTable() const { return table_ >= 0; }
    // The document has ended: a row that was begun but never ended is kept.
    void Finish();

private:
    void StoreRow();

    TDocument& doc_;
    TTableRow row_; // the row definition being read (\trowd resets it)
    TCellDef cell_; // the cell definition being read, up to its \cellx
    std::array<int, 4> rowPad_{-1, -1, -1, -1}, rowPadUnit_{-1, -1, -1, -1};
    std::array<int, 4> cellPad_{-1, -1, -1, -1}, cellPadUnit_{-1, -1, -1, -1};
    int table_ = -1; // the table being read
    int rowIndex_ = 0, cellIndex_ = 0;
    int cellsUsed_ = 0; // cells of the current row that paragraphs went into
    int cellsLeft_ = kMaxTableCells;
};

// Where each cell of a table lies on the grid of columns that all its rows share.
struct TGridCell {
    int column = 0, columns = 1;         // the first grid column and how many it spans
    int rows = 1;                        // how many rows it spans (vertical merges)
    int anchorRow = -1, anchorCell = -1; // the cell this one is merged into; -1 when it shows itself
};

struct TTableGrid {
    std::vector<int> edges;                    // column edges in twips, left to right; one more than columns
    std::vector<std::vector<TGridCell>> cells; // by row, then by the row's cell index
    int Columns() const { return static_cast<int>(edges.size()) - 1; }
};

// Lays the rows out on one grid: every distinct cell edge (edges closer than a few points are one)
// starts a column, so that a heading row of one wide cell spans the columns of the rows below it,
// and merged cells span the cells they cover. Every row has at least one cell.
TTableGrid GridOf(const TTable& table);

} // namespace qv::rtf
