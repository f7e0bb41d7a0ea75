#include "controls/RtfTextDocument.h"

#include "controls/RtfQtFormats.h"
#include "controls/RtfReader.h"
#include "controls/RtfTabLeaders.h"
#include "controls/RtfTable.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace qv {

namespace {

// Every cell of a table costs the layout alike, merged away or not. Past this many in one
// description, the rows left are shown as the paragraphs they hold, so that no text is lost and a
// description of a table that repeats a row of 63 cells by a few bytes each still opens at once.
constexpr int kMaxShownTableCells = 2048;

// For each tab of a paragraph with stops of its own, the layout measures every run after it,
// whatever kind the stop is: its time grows with the tabs times the runs. Past this much for a
// description, paragraphs keep only the default stops, which cost nothing, so that a paragraph of
// thousands of tabs cannot hold the program up for minutes.
constexpr std::int64_t kMaxTabWork = 2'000'000;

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
        PlanTables();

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
    void PlanTables() {
        std::vector<int> rows(model_.tables.size());
        for (size_t t = 0; t < rows.size(); ++t) rows[t] = static_cast<int>(model_.tables[t].rows.size());
        for (const rtf::TParagraph& p : model_.paragraphs)
            if (p.table >= 0) rows[p.table] = std::max(rows[p.table], p.row + 1);
        int left = kMaxShownTableCells;
        for (size_t t = 0; t < rows.size(); ++t) {
            grids_.push_back(rtf::GridOf(model_.tables[t]));
            const int columns = std::max(grids_.back().Columns(), 1);
            shownRows_.push_back(std::min(rows[t], left / columns));
            left -= shownRows_.back() * columns;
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
            const bool tabled = flow == TFlow::Document && p.table >= 0 && p.row < shownRows_[p.table];
            const TItem::Kind kind = tabled                                    ? TItem::Table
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
        if (const std::int64_t work = TabWork(para); work > tabWorkLeft_) {
            block.clearProperty(QTextFormat::TabPositions);
            block.clearProperty(kTabLeadersProperty);
        } else {
            tabWorkLeft_ -= work;
        }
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

    static std::int64_t TabWork(const rtf::TParagraph& para) {
        std::int64_t tabs = 0;
        for (const rtf::TSpan& span : para.spans)
            tabs += std::count(span.text.begin(), span.text.end(), '\t');
        return tabs * (tabs + static_cast<std::int64_t>(para.spans.size()));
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
        const rtf::TTableGrid& grid = grids_[tableIndex];
        const int rows = shownRows_[tableIndex];
        const int defined = std::min(rows, static_cast<int>(grid.cells.size()));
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
        for (int r = 0; r < defined; ++r)
            for (const rtf::TGridCell& g : grid.cells[r])
                if (g.anchorCell < 0 && (g.rows > 1 || g.columns > 1)) {
                    qt->mergeCells(r, g.column, std::min(g.rows, rows - r), g.columns);
                }

        for (int r = 0; r < rows; ++r) {
            const bool isDefined = r < defined;
            const int cells = isDefined ? static_cast<int>(grid.cells[r].size()) : 1;
            for (int c = 0; c < cells; ++c) {
                const rtf::TGridCell g = isDefined ? grid.cells[r][c] : rtf::TGridCell{};
                if (g.anchorCell >= 0) continue;
                QTextTableCell cell = qt->cellAt(r, g.column);
                QTextCursor inside = cell.firstCursorPosition();
                const auto found = contents.find({r, c});
                const TEdges edges =
                    found == contents.end() ? TEdges{} : WriteFlow(inside, found->second, {}, TFlow::Cell);
                if (!isDefined) continue;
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
    std::vector<TShownPicture> shown_;   // by picture: the size it is shown at
    std::vector<bool> decoded_;          // by picture: it decoded, and is a resource of the document
    std::vector<rtf::TTableGrid> grids_; // by table
    std::vector<int> shownRows_;         // by table: the rows shown as a table
    std::int64_t tabWorkLeft_ = kMaxTabWork;
    std::unordered_map<rtf::TCharFormat, QTextCharFormat, TCharFormatHash> chars_;
    rtf::TParaFormat lastPara_; // the paragraph format last made into lastBlock_, with its shift
    TShift lastShift_;
    QTextBlockFormat lastBlock_ = BlockFormatOf({}, model_.defaultTab);
};

// Qt's layout ends its one page 2^23 pixels down and, past that, loops for ever looking for room
// on the next. A description that could reach that far (thousands of lines of the largest letters,
// or of the widest spacing, a few bytes each) is shown with its letters, spaces and pictures
// scaled down alike until the most it could take fits well within, so that all its text is there.
constexpr qreal kMaxLayoutHeight = 6e6;

std::optional<rtf::TDocument> FittedToLayout(const rtf::TDocument& model, const QFont& base) {
    QFont font = base;
    font.setPointSizeF(100);
    // What a line takes per point of its largest letters, with room for taller fallback faces.
    const qreal perPoint = QFontMetricsF(font).height() / 100 * 1.5;
    qreal fixed = 0, scaled = 0; // pixels that scaling leaves, and those it scales
    for (const rtf::TParagraph& p : model.paragraphs) {
        int halfPoints = p.mark.halfPoints;
        std::int64_t lines = 1; // at most a line for every letter
        for (const rtf::TSpan& span : p.spans) {
            if (span.picture >= 0) {
                ++lines;
                const int height = model.pictures[span.picture].height;
                (height > 0 ? scaled : fixed) += height > 0 ? Pixels(height) : kMaxPictureSide;
                continue;
            }
            halfPoints = std::max(halfPoints, span.format.halfPoints);
            lines +=
                std::count_if(span.text.begin(), span.text.end(), [](char c) { return (c & 0xC0) != 0x80; });
        }
        const rtf::TParaFormat& f = p.format;
        qreal line = halfPoints / 2.0 * perPoint;
        if (f.lineSpacing > 0 && f.lineMultiple)
            line *= std::max(1.0, f.lineSpacing / 240.0);
        else if (f.lineSpacing != 0)
            line = std::max(line, Pixels(std::abs(f.lineSpacing)));
        scaled += Pixels(f.spaceBefore) + Pixels(f.spaceAfter) + static_cast<qreal>(lines) * line;
        for (const rtf::TBorder& b : f.borders) scaled += Pixels(b.space);
        if (p.table >= 0) scaled += Pixels(2 * 1440);    // the most a cell's padding may take
        fixed += static_cast<qreal>(lines) * 2 + 4 * 17; // the smallest letters, the widest borders
    }
    if (fixed + scaled <= kMaxLayoutHeight) return std::nullopt;
    const double by = std::max(0.0, kMaxLayoutHeight - fixed) / scaled;
    const auto scale = [by](int& v, int least) { v = std::max(least, static_cast<int>(v * by)); };
    rtf::TDocument fitted = model;
    for (rtf::TParagraph& p : fitted.paragraphs) {
        scale(p.mark.halfPoints, 1);
        for (rtf::TSpan& span : p.spans) scale(span.format.halfPoints, 1);
        scale(p.format.spaceBefore, 0);
        scale(p.format.spaceAfter, 0);
        if (!p.format.lineMultiple) scale(p.format.lineSpacing, std::min(p.format.lineSpacing, 0));
        for (rtf::TBorder& b : p.format.borders) scale(b.space, 0);
    }
    for (rtf::TPicture& picture : fitted.pictures) {
        scale(picture.width, 0);
        scale(picture.height, 0);
    }
    for (rtf::TTable& table : fitted.tables)
        for (rtf::TTableRow& row : table.rows) {
            for (int& pad : row.padding) scale(pad, -1);
            for (rtf::TCellDef& cell : row.cells)
                for (int& pad : cell.padding) scale(pad, -1);
        }
    return fitted;
}

} // namespace

void FillTextDocument(QTextDocument& document, const rtf::TDocument& model, const TFillOptions& options) {
    if (const std::optional<rtf::TDocument> fitted = FittedToLayout(model, document.defaultFont()))
        TBuilder(document, *fitted, options).Build();
    else
        TBuilder(document, model, options).Build();
}

void LoadRtf(QTextDocument& document, std::string_view bytes, const TFillOptions& options) {
    FillTextDocument(document, rtf::ReadRtf(bytes), options);
}

} // namespace qv
