#include "controls/RtfTextDocument.h"

#include "controls/RtfQtFormats.h"
#include "controls/RtfReader.h"
#include "controls/RtfTable.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace qv {

namespace {

// Paragraphs with the same borders, shading and indents share one box, as word processors draw them.
bool IsBoxed(const rtf::TParaFormat& p) {
    return p.shading.IsSet() ||
           std::any_of(p.borders.begin(), p.borders.end(), [](const rtf::TBorder& b) { return b.IsSet(); });
}
bool SameBox(const rtf::TParaFormat& a, const rtf::TParaFormat& b) {
    return a.borders == b.borders && a.shading == b.shading && a.leftIndent == b.leftIndent &&
           a.rightIndent == b.rightIndent;
}

struct TCharFormatHash {
    size_t operator()(const rtf::TCharFormat& c) const {
        size_t h = 0;
        for (int v : {c.font, c.halfPoints,
                      int(c.bold) | int(c.italic) << 1 | int(c.underline) << 2 | int(c.strike) << 3 |
                          int(c.caps) << 4 | int(c.smallCaps) << 5,
                      c.spacing, c.vertical, c.color, c.background, c.link})
            h = h * 31 + std::hash<int>()(v);
        return h;
    }
};

// The parts a flow of paragraphs is laid out in: a paragraph, a table, or a box of paragraphs.
struct TItem {
    enum Kind { Paragraph, Table, Box } kind = Paragraph;
    std::vector<int> paragraphs;
};

// Space around a flow that belongs to whatever holds it: the space before its first paragraph and
// after its last, which the layout would drop at the edges of a frame.
struct TEdges {
    qreal before = 0, after = 0;
    // The first paragraph's mark: in a table cell it shares its format with the cell, which must
    // carry it (an empty first paragraph is as high as its mark's font).
    QTextCharFormat firstMark;
};

// What a flow lies in: the document, a table cell, or a box (whose paragraphs are plain).
enum class TFlow { Document, Cell, Box };

// Indents of paragraphs in a box count from the box, which stands at their common indent.
struct TShift {
    int left = 0, right = 0;
};

class TBuilder {
public:
    TBuilder(QTextDocument& document, const rtf::TDocument& model, const TFillOptions& options)
        : doc_(document), model_(model), faces_(model),
          pictures_(options.devicePixelRatio, options.pictures, AllPictureBytes(model)) {}

    void Build() {
        doc_.clear();
        TPictureFrameHandler::Install(doc_);
        QFont base = doc_.defaultFont();
        if (const QStringList families = faces_.Of(model_.defaultFont); !families.isEmpty())
            base.setFamilies(families);
        base.setPointSizeF(12);
        doc_.setDefaultFont(base);
        QTextOption option = doc_.defaultTextOption();
        option.setTabStopDistance(Pixels(model_.defaultTab));
        doc_.setDefaultTextOption(option);
        DecodePictures();

        std::vector<int> all(model_.paragraphs.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        // One edit block, so that the document is laid out once, at its end.
        QTextCursor cursor(&doc_);
        cursor.beginEditBlock();
        const TEdges edges = WriteFlow(cursor, all, {}, TFlow::Document);
        QTextFrameFormat root = doc_.rootFrame()->frameFormat();
        root.setTopMargin(doc_.documentMargin() + edges.before);
        root.setBottomMargin(doc_.documentMargin() + edges.after);
        doc_.rootFrame()->setFrameFormat(root);
        cursor.endEditBlock();
    }

private:
    static std::int64_t AllPictureBytes(const rtf::TDocument& model) {
        std::int64_t bytes = 0;
        for (const rtf::TPicture& p : model.pictures) bytes += static_cast<std::int64_t>(p.data.size());
        return bytes;
    }

    void DecodePictures() {
        shown_.reserve(model_.pictures.size());
        for (size_t i = 0; i < model_.pictures.size(); ++i) {
            TShownPicture shown = pictures_.Decode(model_.pictures[i]);
            decoded_.push_back(!shown.image.isNull());
            if (decoded_.back())
                doc_.addResource(QTextDocument::ImageResource, PictureUrl(i), std::move(shown.image));
            shown.image = QImage();
            shown_.push_back(shown);
        }
    }
    static QUrl PictureUrl(size_t i) { return QUrl(QStringLiteral("rtfpict:%1").arg(i)); }

    // A description uses few character formats over many runs; each is made once, which also lets
    // the document hash it once (a link's target may be tens of kilobytes long).
    const QTextCharFormat& Chars(const rtf::TCharFormat& c) {
        auto found = chars_.find(c);
        if (found == chars_.end()) found = chars_.emplace(c, CharFormatOf(model_, faces_, c)).first;
        return found->second;
    }

    // ---- flows

    std::vector<TItem> ItemsOf(const std::vector<int>& paragraphs, TFlow flow) const {
        std::vector<TItem> items;
        for (int index : paragraphs) {
            const rtf::TParagraph& p = model_.paragraphs[index];
            const TItem::Kind kind = flow == TFlow::Document && p.table >= 0   ? TItem::Table
                                     : flow != TFlow::Box && IsBoxed(p.format) ? TItem::Box
                                                                               : TItem::Paragraph;
            if (!items.empty() && items.back().kind == kind && kind != TItem::Paragraph) {
                const rtf::TParagraph& last = model_.paragraphs[items.back().paragraphs.back()];
                if (kind == TItem::Table ? last.table == p.table : SameBox(last.format, p.format)) {
                    items.back().paragraphs.push_back(index);
                    continue;
                }
            }
            items.push_back(TItem{kind, {index}});
        }
        return items;
    }

    // Writes the paragraphs at the cursor, which stands in an empty block the flow may take. The
    // space between two parts is the space after the one plus the space before the next, as word
    // processors add them (the layout would take the larger of two margins, and drops the margins
    // next to a table altogether, so the space goes where the layout keeps it).
    TEdges WriteFlow(QTextCursor& cursor, const std::vector<int>& paragraphs, TShift shift, TFlow flow) {
        TEdges edges;
        bool fresh = true; // the block under the cursor is still unused
        QTextFrame* previousFrame = nullptr;
        qreal previousAfter = 0;
        bool first = true;
        for (const TItem& item : ItemsOf(paragraphs, flow)) {
            const rtf::TParagraph& head = model_.paragraphs[item.paragraphs.front()];
            const rtf::TParagraph& tail = model_.paragraphs[item.paragraphs.back()];
            if (item.kind == TItem::Paragraph) {
                const qreal before = Pixels(head.format.spaceBefore);
                const qreal gap = first ? 0 : previousAfter + before;
                if (first) {
                    edges.before = before;
                    edges.firstMark = Chars(head.mark);
                }
                if (previousFrame) SetFrameMargins(previousFrame, -1, gap);
                // The first block of a cell shares its mark with the cell's format: the caller sets it.
                const bool cellStart = first && flow != TFlow::Document;
                WriteParagraph(cursor, head, fresh, cellStart, previousFrame ? 0 : gap, shift);
                fresh = false;
                previousFrame = nullptr;
                previousAfter = Pixels(tail.format.spaceAfter);
            } else {
                TEdges inner;
                QTextFrame* frame = item.kind == TItem::Table
                                        ? WriteTable(cursor, head.table, item.paragraphs)
                                        : WriteBox(cursor, item.paragraphs, shift, inner);
                const qreal gap = first ? 0 : previousAfter + inner.before;
                if (first) edges.before = inner.before;
                SetFrameMargins(frame, gap, 0);
                previousFrame = frame;
                previousAfter = inner.after;
                cursor = static_cast<QTextTable*>(frame)->lastCursorPosition();
                cursor.movePosition(QTextCursor::NextBlock);
                fresh = true;
            }
            first = false;
        }
        edges.after = previousAfter;
        // The block the layout keeps after a last table takes no room.
        if (previousFrame) {
            QTextBlockFormat none;
            none.setLineHeight(0, QTextBlockFormat::FixedHeight);
            cursor.setBlockFormat(none);
        }
        return edges;
    }

    static void SetFrameMargins(QTextFrame* frame, qreal top, qreal bottom) {
        QTextFrameFormat f = frame->frameFormat();
        if (top >= 0) f.setTopMargin(top);
        if (bottom >= 0) f.setBottomMargin(bottom);
        frame->setFrameFormat(f);
    }

    void WriteParagraph(QTextCursor& cursor, const rtf::TParagraph& para, bool fresh, bool cellStart,
                        qreal top, TShift shift) {
        // Paragraphs in a row mostly share one format, with its list of tab stops: made once.
        if (!(para.format == lastPara_ && shift.left == lastShift_.left && shift.right == lastShift_.right)) {
            rtf::TParaFormat format = para.format;
            format.leftIndent -= shift.left;
            format.rightIndent -= shift.right;
            lastBlock_ = BlockFormatOf(format, model_.defaultTab);
            lastPara_ = para.format;
            lastShift_ = shift;
        }
        QTextBlockFormat block = lastBlock_;
        block.setTopMargin(top);
        block.setBottomMargin(0);
        const QTextCharFormat mark = Chars(para.mark);
        if (fresh) {
            cursor.setBlockFormat(block);
            if (!cellStart) cursor.setBlockCharFormat(mark);
        } else {
            cursor.insertBlock(block, mark);
        }
        for (const rtf::TSpan& span : para.spans) {
            if (span.picture >= 0) {
                InsertPicture(cursor, span);
                continue;
            }
            QString text = QString::fromUtf8(span.text.data(), static_cast<qsizetype>(span.text.size()));
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextCharFormat chars = Chars(span.format);
            if (!span.bookmark.empty()) {
                chars.setAnchor(true);
                chars.setAnchorNames({QString::fromStdString(span.bookmark)});
            }
            cursor.insertText(text, chars);
        }
    }

    void InsertPicture(QTextCursor& cursor, const rtf::TSpan& span) {
        const TShownPicture& shown = shown_[span.picture];
        if (shown.size.isEmpty()) return;
        const QUrl url = PictureUrl(span.picture);
        if (decoded_[span.picture]) {
            QTextImageFormat f;
            f.merge(Chars(span.format));
            f.setName(url.toString());
            f.setWidth(shown.size.width());
            f.setHeight(shown.size.height());
            cursor.insertImage(f);
            return;
        }
        QTextCharFormat frame = Chars(span.format);
        frame.setObjectType(kPictureFrameObject);
        frame.setProperty(kPictureFrameWidth, shown.size.width());
        frame.setProperty(kPictureFrameHeight, shown.size.height());
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), frame);
    }

    // ---- boxes

    // Paragraphs with borders or shading in a table of one cell: the cell draws the borders and the
    // shading, with the border's own spacing inside; the space before the first paragraph and after
    // the last stays outside.
    QTextFrame* WriteBox(QTextCursor& cursor, const std::vector<int>& paragraphs, TShift outer,
                         TEdges& edges) {
        const rtf::TParaFormat& p = model_.paragraphs[paragraphs.front()].format;
        const TShift shift{std::max(0, p.leftIndent), std::max(0, p.rightIndent)};
        QTextTableFormat f;
        f.setCellPadding(0);
        f.setCellSpacing(0);
        f.setBorder(0);
        f.setBorderCollapse(true);
        f.setLeftMargin(Pixels(std::max(0, shift.left - outer.left)));
        f.setRightMargin(Pixels(std::max(0, shift.right - outer.right)));
        f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable* box = cursor.insertTable(1, 1, f);
        QTextCursor inside = box->cellAt(0, 0).firstCursorPosition();
        const TEdges inner = WriteFlow(inside, paragraphs, shift, TFlow::Box);
        edges = inner;
        QTextTableCellFormat cell;
        for (int side = 0; side < 4; ++side) {
            const rtf::TBorder& b = p.borders[side];
            SetCellBorder(cell, static_cast<rtf::TSide>(side), b, model_);
        }
        const auto room = [&](int side) {
            return p.borders[side].IsSet() ? Pixels(p.borders[side].space) : 0.0;
        };
        cell.setTopPadding(room(rtf::kTop));
        cell.setLeftPadding(room(rtf::kLeft));
        cell.setBottomPadding(room(rtf::kBottom));
        cell.setRightPadding(room(rtf::kRight));
        if (const QColor shade = ShadingColor(model_, p.shading); shade.isValid()) cell.setBackground(shade);
        QTextCharFormat format = inner.firstMark;
        format.merge(cell);
        box->cellAt(0, 0).setFormat(format);
        return box;
    }

    // ---- tables

    QTextFrame* WriteTable(QTextCursor& cursor, int tableIndex, const std::vector<int>& paragraphs) {
        const rtf::TTable& table = model_.tables[tableIndex];
        const rtf::TTableGrid grid = rtf::GridOf(table);
        int rows = static_cast<int>(table.rows.size());
        for (int index : paragraphs) rows = std::max(rows, model_.paragraphs[index].row + 1);
        const int columns = grid.Columns();

        QTextTableFormat f;
        f.setCellPadding(0);
        f.setCellSpacing(0);
        f.setBorder(0);
        f.setBorderCollapse(true);
        // A row may start left of the margin (Word's tables do, so that the text in their cells lines
        // up with the text around them), as far as the document's margin leaves room.
        f.setLeftMargin(std::max(Pixels(grid.edges.front()), -doc_.documentMargin()));
        QList<QTextLength> widths;
        for (int c = 0; c < columns; ++c)
            widths.append(QTextLength(QTextLength::FixedLength, Pixels(grid.edges[c + 1] - grid.edges[c])));
        f.setColumnWidthConstraints(widths);
        QTextTable* qt = cursor.insertTable(rows, columns, f);

        // Where each cell's paragraphs go: into the cell itself, or the one it is merged into.
        auto anchorOf = [&](int row, int cell) -> std::pair<int, int> {
            if (row >= static_cast<int>(grid.cells.size())) return {row, 0};
            const auto& cells = grid.cells[row];
            cell = std::clamp(cell, 0, static_cast<int>(cells.size()) - 1);
            const rtf::TGridCell& g = cells[cell];
            return g.anchorCell >= 0 ? std::pair{g.anchorRow, g.anchorCell} : std::pair{row, cell};
        };
        std::map<std::pair<int, int>, std::vector<int>> contents;
        for (int index : paragraphs) {
            const rtf::TParagraph& p = model_.paragraphs[index];
            const auto anchor = anchorOf(p.row, p.cell);
            // The empty paragraph of a cell merged into another adds nothing to it.
            if (anchor != std::pair{p.row, p.cell} && p.spans.empty()) continue;
            contents[anchor].push_back(index);
        }
        for (int r = 0; r < static_cast<int>(grid.cells.size()); ++r)
            for (const rtf::TGridCell& g : grid.cells[r])
                if (g.anchorCell < 0 && (g.rows > 1 || g.columns > 1)) {
                    qt->mergeCells(r, g.column, std::min(g.rows, rows - r), g.columns);
                }

        for (int r = 0; r < rows; ++r) {
            const bool defined = r < static_cast<int>(grid.cells.size());
            const int cells = defined ? static_cast<int>(grid.cells[r].size()) : 1;
            for (int c = 0; c < cells; ++c) {
                const rtf::TGridCell g = defined ? grid.cells[r][c] : rtf::TGridCell{};
                if (g.anchorCell >= 0) continue;
                QTextTableCell cell = qt->cellAt(r, g.column);
                QTextCursor inside = cell.firstCursorPosition();
                const auto found = contents.find({r, c});
                const TEdges edges =
                    found == contents.end() ? TEdges{} : WriteFlow(inside, found->second, {}, TFlow::Cell);
                if (!defined) continue;
                // The cell's format is also its first paragraph's mark (setting it keeps the spans).
                QTextCharFormat format = edges.firstMark;
                format.merge(CellFormatOf(table, grid, r, c, rows, edges));
                cell.setFormat(format);
            }
        }
        return qt;
    }

    QTextTableCellFormat CellFormatOf(const rtf::TTable& table, const rtf::TTableGrid& grid, int r, int c,
                                      int rows, const TEdges& edges) const {
        const rtf::TTableRow& row = table.rows[r];
        const rtf::TGridCell& g = grid.cells[r][c];
        const rtf::TCellDef def = c < static_cast<int>(row.cells.size()) ? row.cells[c] : rtf::TCellDef{};
        QTextTableCellFormat f;
        // A side without a border of the cell's own takes the row's: the outer one at the table's
        // edge, the inner one between cells.
        const bool edge[4] = {r == 0, c == 0, r + g.rows >= rows,
                              c + 1 >= static_cast<int>(grid.cells[r].size())};
        for (int side = 0; side < 4; ++side) {
            rtf::TBorder b = def.borders[side];
            if (!b.IsSet())
                b = edge[side]                                  ? row.borders[side]
                    : side == rtf::kTop || side == rtf::kBottom ? row.insideH
                                                                : row.insideV;
            SetCellBorder(f, static_cast<rtf::TSide>(side), b, model_);
        }
        auto padding = [&](int side, int fallback) {
            const int twips = def.padding[side] >= 0   ? def.padding[side]
                              : row.padding[side] >= 0 ? row.padding[side]
                                                       : fallback;
            return Pixels(twips);
        };
        f.setLeftPadding(padding(rtf::kLeft, row.gap));
        f.setRightPadding(padding(rtf::kRight, row.gap));
        f.setTopPadding(padding(rtf::kTop, 0) + edges.before);
        f.setBottomPadding(padding(rtf::kBottom, 0) + edges.after);
        if (const QColor shade = ShadingColor(model_, def.shading); shade.isValid()) f.setBackground(shade);
        if (def.align == rtf::TVAlign::Center) f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        if (def.align == rtf::TVAlign::Bottom) f.setVerticalAlignment(QTextCharFormat::AlignBottom);
        return f;
    }

    QTextDocument& doc_;
    const rtf::TDocument& model_;
    const TFaceTable faces_;
    TPictureDecoder pictures_;
    std::vector<TShownPicture> shown_; // by picture: the size it is shown at
    std::vector<bool> decoded_;        // by picture: it decoded, and is a resource of the document
    std::unordered_map<rtf::TCharFormat, QTextCharFormat, TCharFormatHash> chars_;
    rtf::TParaFormat lastPara_; // the paragraph format last made into lastBlock_, with its shift
    TShift lastShift_;
    QTextBlockFormat lastBlock_ = BlockFormatOf({}, model_.defaultTab);
};

} // namespace

void FillTextDocument(QTextDocument& document, const rtf::TDocument& model, const TFillOptions& options) {
    TBuilder(document, model, options).Build();
}

void LoadRtf(QTextDocument& document, std::string_view bytes, const TFillOptions& options) {
    FillTextDocument(document, rtf::ReadRtf(bytes), options);
}

} // namespace qv
