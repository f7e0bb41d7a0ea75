// Where the description's text lands once laid out at a fixed width: spacing, tab stops, blank
// lines, tables, boxes and leaders, measured in pixels (15 twips each).
#include "QtTestApp.h"

#include "controls/RtfTabLeaders.h"
#include "controls/RtfTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class DescriptionLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

// A description laid out 600 pixels wide, without a margin.
class TLaidOut {
public:
    explicit TLaidOut(const std::string& rtf, qreal margin = 0) {
        doc.setDocumentMargin(margin);
        LoadRtf(doc, rtf);
        doc.setTextWidth(600);
        doc.documentLayout()->documentSize();
    }
    // The first block whose text starts with the given text.
    QTextBlock Block(const QString& text) const {
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            if (!text.isEmpty() && b.text().startsWith(text)) return b;
        ADD_FAILURE() << "no block " << text.toStdString();
        return doc.begin();
    }
    QRectF Rect(const QTextBlock& b) const { return doc.documentLayout()->blockBoundingRect(b); }
    QRectF Rect(const QString& text) const { return Rect(Block(text)); }
    // Where a letter of a block starts, from the left edge of the page.
    qreal X(const QString& text, QChar letter) const {
        const QTextBlock b = Block(text);
        const int at = static_cast<int>(b.text().indexOf(letter));
        const QTextLine line = b.layout()->lineForTextPosition(at);
        return Rect(b).left() + line.cursorToX(at);
    }
    QTextTable* Table(int i = 0) const {
        const auto frames = doc.rootFrame()->childFrames();
        return i < frames.size() ? qobject_cast<QTextTable*>(frames[i]) : nullptr;
    }

    QTextDocument doc;
};

qreal LineHeight(qreal points) {
    QFont f = QTextDocument().defaultFont();
    f.setPointSizeF(points);
    return QFontMetricsF(f).height();
}

} // namespace

TEST_F(DescriptionLayout, SpacesParagraphsAsWordProcessorsDo) {
    struct TCase {
        const char* name;
        std::string body;
        const char *above, *below; // the gap from the bottom of the first block to the top of the second
        qreal gap;
    };
    const std::vector<TCase> cases = {
        {"space after and space before add up", R"(\sa600 A\par\pard\sb600 B\par)", "A", "B", 80},
        {"space after alone", R"(\sa300 A\par\pard B\par)", "A", "B", 20},
        {"space before a table", R"(\sa300 A\par\trowd\cellx2000\pard\intbl B\cell\row)", "A", "B", 20},
        {"space before a paragraph after a table",
         R"(\trowd\cellx2000\pard\intbl A\cell\row\pard\sb450 B\par)", "A", "B", 30},
        {"space around paragraphs in a cell",
         R"(X\par\trowd\cellx4000\pard\intbl\sb150 A\sa150\par\pard\intbl\sb300 B\cell\row)", "A", "B", 30},
        {"space before a boxed paragraph stays outside its box",
         R"(\sa150 A\par\pard\box\brdrs\brsp0\sb300 B\par)", "A", "B", 30 + 1},
        {"paragraphs in one box", R"(\box\brdrs\sa150 A\par\sb150 B\par)", "A", "B", 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLaidOut laid("{\\rtf1 " + c.body + "}");
        EXPECT_NEAR(laid.Rect(c.below).top() - laid.Rect(c.above).bottom(), c.gap, 0.5);
    }

    // The space before the first paragraph is kept, in the document and in a cell.
    TLaidOut first("{\\rtf1\\sb600 A\\par}", 8);
    EXPECT_NEAR(first.Rect("A").top(), 8 + 40, 0.5);
    TLaidOut cell("{\\rtf1\\trowd\\cellx2000\\pard\\intbl\\sb300 A\\cell\\row\\pard\\sa0 B}");
    EXPECT_NEAR(cell.Rect("A").top(), 20, 0.5);
    EXPECT_NEAR(cell.Rect("B").top(), cell.Rect("A").bottom(), 0.5); // nothing after the table
}

TEST_F(DescriptionLayout, GivesABlankLineTheHeightOfItsFont) {
    struct TCase {
        const char* name;
        std::string body;
        qreal points;
    };
    const std::vector<TCase> cases = {
        {"eight points", R"(A\par\fs16\par\fs24 B\par)", 8},
        {"twenty points", R"(A\par\fs40\par\fs24 B\par)", 20},
        {"the size set at the mark", R"(A\par{\fs16 }\fs30\par\fs24 B\par)", 15},
        {"in a table cell", R"(A\par\trowd\cellx2000\pard\intbl\fs16\cell\row\pard\fs24 B\par)", 8},
        {"in a cell after its first line", R"(\trowd\cellx2000\pard\intbl A\par\fs40\par\fs24 B\cell\row)",
         20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLaidOut laid("{\\rtf1 " + c.body + "}");
        const qreal blank = laid.Rect("B").top() - laid.Rect("A").bottom();
        EXPECT_NEAR(blank, LineHeight(c.points), 1);
    }
}

TEST_F(DescriptionLayout, PutsTabStopsWhereTheWriterDid) {
    struct TCase {
        const char* name;
        std::string body;
        QChar letter;
        int twips; // where the letter starts, from the margin
    };
    const std::vector<TCase> cases = {
        {"an explicit stop", R"(\li720\fi360\tx2880 a\tab b)", 'b', 2880},
        {"the implied stop of a hanging indent", R"(\li720\fi-360\tx2160 c\tab d\tab e)", 'd', 720},
        {"an explicit stop after it", R"(\li720\fi-360\tx2160 c\tab d\tab e)", 'e', 2160},
        {"the default stops, every half inch", R"(a\tab b\tab c)", 'c', 1440},
        {"the document's own default distance", R"(\deftab1134 a\tab b\tab c)", 'c', 2268},
        {"default stops count from the margin, not the indent", R"(\li360 a\tab b)", 'b', 720},
        {"default stops go on after the last explicit one", R"(\tx1000 a\tab b\tab c)", 'c', 1440},
        {"and far past it", R"(\tx1000 a\tab b\tab c\tab d\tab e\tab f\tab g)", 'g', 4320},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool deftab = c.body.starts_with("\\deftab");
        std::string body = c.body;
        std::string head = "{\\rtf1";
        if (deftab) {
            head += body.substr(0, body.find(' '));
            body = body.substr(body.find(' ') + 1);
        }
        TLaidOut laid(head + "\\pard" + (body.starts_with("\\") ? "" : " ") + body + "}");
        const QString start = QString::fromStdString(body.substr(body.rfind(' ') + 1 - 0)).left(1);
        EXPECT_NEAR(laid.X(laid.doc.begin().text().left(1), c.letter), c.twips / 15.0, 1)
            << start.toStdString();
    }
    // A right stop: the text ends there.
    TLaidOut right("{\\rtf1\\pard\\tqr\\tx4320 f\\tab g}");
    const QTextBlock b = right.doc.begin();
    EXPECT_NEAR(b.layout()->lineAt(0).cursorToX(3), 4320 / 15.0, 1);
}

TEST_F(DescriptionLayout, LaysTablesOutOnOneGrid) {
    // A heading row of one cell over three, a cell merged across two, and a cell two rows high.
    TLaidOut laid(
        R"({\rtf1\trowd\trgaph0\cellx6000\pard\intbl Heading\cell\row)"
        R"(\trowd\trgaph0\clvmgf\cellx1500\cellx3000\cellx6000\pard\intbl Tall\cell One\cell Two\cell\row)"
        R"(\trowd\trgaph0\clvmrg\cellx1500\clmgf\cellx3000\clmrg\cellx6000\pard\intbl\cell Wide\cell\cell\row)"
        R"(\pard after})");
    QTextTable* table = laid.Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->rows(), 3);
    struct TCase {
        const char* text;
        int row, column, rows, columns;
        qreal width; // the room the cell's text has
    };
    const TCase cases[] = {
        {"Heading", 0, 0, 1, 3, 400}, {"Tall", 1, 0, 2, 1, 100}, {"One", 1, 1, 1, 1, 100},
        {"Two", 1, 2, 1, 1, 200},     {"Wide", 2, 1, 1, 2, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QTextTableCell cell = table->cellAt(laid.Block(c.text).position());
        EXPECT_EQ(cell.row(), c.row);
        EXPECT_EQ(cell.column(), c.column);
        EXPECT_EQ(cell.rowSpan(), c.rows);
        EXPECT_EQ(cell.columnSpan(), c.columns);
        EXPECT_NEAR(laid.Rect(c.text).width(), c.width, 1);
    }
    // The merged-away cells add no empty lines: the wide row is one line high.
    EXPECT_NEAR(laid.Rect("after").top() - laid.Rect("Wide").top(), laid.Rect("Wide").height(), 1);

    // A row that starts left of the margin by its gap has its text in line with the text around it.
    TLaidOut word(R"({\rtf1 Text\par\trowd\trgaph108\trleft-108\cellx2000\pard\intbl Cell\cell\row})", 8);
    EXPECT_NEAR(word.X("Cell", 'C'), word.X("Text", 'T'), 0.5);
}

TEST_F(DescriptionLayout, DrawsCellsAndBoxesAsTheWriterSetThem) {
    const std::string colours =
        R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;\red255\green255\blue0;})";
    TLaidOut laid(
        "{\\rtf1" + colours +
        R"(\trowd\trgaph100\trpaddl50\trpaddfl3\clcbpat3\clbrdrb\brdrdb\brdrw15\brdrcf1\clvertalc\cellx2000)"
        R"(\clshdng2500\clpadt300\clpadft3\cellx4000\pard\intbl Shaded\cell Grey\cell\row)"
        R"(\pard\li720\ri720\box\brdrs\brdrw30\brdrcf2\brsp60\cbpat3 Boxed\par})");
    QTextTable* table = laid.Table();
    ASSERT_NE(table, nullptr);
    const QTextTableCellFormat shaded = table->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(shaded.background().color(), QColor(255, 255, 0));
    EXPECT_EQ(shaded.bottomBorderStyle(), QTextFrameFormat::BorderStyle_Double);
    EXPECT_EQ(shaded.bottomBorderBrush().color(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(shaded.bottomBorder(), 3);
    EXPECT_DOUBLE_EQ(shaded.leftPadding(), 50 / 15.0);   // \trpaddl over \trgaph
    EXPECT_DOUBLE_EQ(shaded.rightPadding(), 100 / 15.0); // \trgaph
    EXPECT_EQ(shaded.verticalAlignment(), QTextCharFormat::AlignMiddle);
    const QTextTableCellFormat grey = table->cellAt(0, 1).format().toTableCellFormat();
    EXPECT_EQ(grey.background().color(), QColor(191, 191, 191)); // a quarter of black over white
    EXPECT_DOUBLE_EQ(grey.leftPadding(), 20);

    QTextTable* box = laid.Table(1);
    ASSERT_NE(box, nullptr);
    const QTextTableCellFormat boxed = box->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(boxed.background().color(), QColor(255, 255, 0));
    for (qreal width : {boxed.topBorder(), boxed.leftBorder(), boxed.bottomBorder(), boxed.rightBorder()})
        EXPECT_DOUBLE_EQ(width, 2);
    EXPECT_EQ(boxed.leftBorderBrush().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(boxed.leftPadding(), 4);
    // The box stands at the paragraph's indents; its text inside keeps clear of the border.
    EXPECT_NEAR(laid.X("Boxed", 'B'), 48 + 1 + 4, 1.5);
    EXPECT_NEAR(laid.Rect("Boxed").right(), 600 - 48 - 1 - 4, 1.5);
}

TEST_F(DescriptionLayout, ColoursTextFromTheTable) {
    constexpr auto kText = QTextFormat::ForegroundBrush, kBack = QTextFormat::BackgroundBrush;
    struct TCase {
        const char* name;
        std::string table, body;
        QTextFormat::Property brush;
        QColor colour; // invalid: none of its own
    };
    const std::string automatic = R"({\colortbl;\red255\green0\blue0;})";
    const std::string real = R"({\colortbl\red0\green128\blue0;\red255\green0\blue0;})";
    const std::vector<TCase> cases = {
        {"\\cf0 with an automatic first entry", automatic, R"(\cf0 x)", kText, {}},
        {"\\cf0 with a real first entry", real, R"(\cf0 x)", kText, QColor(0, 128, 0)},
        {"no \\cf with a real first entry", real, "x", kText, {}},
        {"\\cf1", automatic, R"(\cf1 x)", kText, QColor(255, 0, 0)},
        {"an index past the table", automatic, R"(\cf9 x)", kText, {}},
        {"\\cb0 with a real first entry", real, R"(\cb0 x)", kBack, QColor(0, 128, 0)},
        {"\\highlight0 is no marker", real, R"(\highlight0 x)", kBack, {}},
        {"\\highlight1", real, R"(\highlight1 x)", kBack, QColor(255, 0, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLaidOut laid("{\\rtf1" + c.table + c.body + "}");
        const QTextCharFormat f = laid.doc.begin().begin().fragment().charFormat();
        if (c.colour.isValid())
            EXPECT_EQ(f.brushProperty(c.brush).color(), c.colour);
        else
            EXPECT_FALSE(f.hasProperty(c.brush));
    }
}

TEST_F(DescriptionLayout, DrawsTabLeaders) {
    struct TCase {
        const char* name;
        std::string body;
        bool leader; // whether the room of the second tab is inked
    };
    const std::vector<TCase> cases = {
        {"dots", R"(\tx1440\tldot\tqr\tx5760 Edition\tab Home\tab 29.95)", true},
        {"a line", R"(\tx1440\tlul\tx5760 Edition\tab Home\tab 29.95)", true},
        {"none", R"(\tx1440\tx5760 Edition\tab Home\tab 29.95)", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLaidOut laid("{\\rtf1\\pard" + c.body + "}");
        QImage page(600, 60, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        laid.doc.drawContents(&p);
        PaintTabLeaders(p, laid.doc, QRectF(0, 0, 600, 60), Qt::black);
        p.end();
        // Inked pixels between "Home" and where the right-aligned price starts, and none in the
        // first tab's room (its stop has no leader).
        auto inked = [&](qreal x0, qreal x1) {
            int n = 0;
            for (int x = int(x0) + 2; x < int(x1) - 2; ++x)
                for (int y = 0; y < 30; ++y) n += qGray(page.pixel(x, y)) < 160;
            return n;
        };
        const QString text = laid.doc.begin().text();
        const QTextLine line = laid.doc.begin().layout()->lineAt(0);
        const qreal firstTab = line.cursorToX(text.indexOf('\t')), homeAt = line.cursorToX(text.indexOf('H'));
        const qreal secondTab = line.cursorToX(text.lastIndexOf('\t')),
                    priceAt = line.cursorToX(text.indexOf('2'));
        EXPECT_EQ(inked(firstTab, homeAt), 0);
        EXPECT_EQ(inked(secondTab, priceAt) > 20, c.leader);
    }
}

TEST_F(DescriptionLayout, KeepsAllTheTextOfDescriptionsPastWhatTheLayoutBears) {
    // Descriptions of a few kilobytes that would reach past the 2^23 pixels at which the layout
    // loops for ever, take a million table cells, or minutes for their tabs. Each is laid out in
    // full, within bounds, with every word of it.
    QImage sliver(1, 6000, QImage::Format_RGB32);
    sliver.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    sliver.save(&buffer, "PNG");
    std::string cells;
    for (int c = 1; c <= 63; ++c) cells += "\\cellx" + std::to_string(c * 90);
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct TCase {
        const char* name;
        std::string body;
        int words; // how many times "w" is in the text
    };
    const std::vector<TCase> cases = {
        {"thousands of lines of the largest letters", "\\fs3276 " + times("w ", 5000), 5000},
        {"the most space around thousands of paragraphs", "\\sb31680\\sa31680 " + times("w\\par ", 3000),
         3000},
        {"the tallest lines", "\\sl31680 " + times("w\\line ", 5000), 5000},
        {"slivers of pictures shown wide",
         times("{\\pict\\pngblip\\picwgoal31680 " + png.toHex().toStdString() + "}w ", 2), 2},
        {"a row of 63 cells repeated by its end alone",
         "\\trowd" + cells + "\\pard\\intbl w\\cell" + times("\\row", 15000) + " w\\cell w\\cell\\row", 3},
        {"thousands of tabs in a paragraph with stops", "\\tx720\\tqr\\tx2000 " + times("w\\tab ", 8000),
         8000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLaidOut laid("{\\rtf1 " + c.body + "}");
        EXPECT_LT(laid.doc.size().height(), 8388607);
        EXPECT_EQ(laid.doc.toPlainText().count(QLatin1Char('w')), c.words);
        int tableCells = 0;
        for (QTextFrame* frame : laid.doc.rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame))
                tableCells += table->rows() * table->columns();
        EXPECT_LE(tableCells, 4096);
    }
    // An ordinary paragraph after the costly tabs still has its own stops.
    TLaidOut tabs("{\\rtf1\\tqr\\tx2000 " + times("\\tab ", 20000) + "\\par\\pard\\tqr\\tx3000 a\\tab b}");
    EXPECT_GT(tabs.X("a", 'b'), 150);
}
