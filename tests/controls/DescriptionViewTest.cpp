/*
 * Tests for loading descriptions into a QTextDocument with LoadRtf and showing them in
 * TDescriptionView: formats, faces, tab stops, tables, pictures and their cost bounds, links,
 * damaged input, scroll bar drawing and palettes. Helpers in the anonymous namespaces walk a
 * document block by block and fragment by fragment, collecting formats, images and picture frames,
 * or build RTF picture groups from encoded images. Pixel values come from twips divided by 15, so
 * 720 twips is 48 pixels. Some tests change the application's style or palette and set them back
 * at their end. Others save screenshots under ScreensDir for comparison by eye.
 */
#include "QtTestApp.h"

#include "base/Seams.h"
#include "controls/DescriptionView.h"
#include "controls/RtfTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QtEndian>

#include <gtest/gtest.h>
#include <memory>

using namespace qv;

namespace {

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string, which
// LoadFromBytes then shows as an empty description.
std::string ReadFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

// The format of the first fragment whose text is exactly the given one.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& text) {
    // Fragments split wherever the character format changes, so "bold" matches only a run
    // formatted on its own. When nothing matches, the test gets a non-fatal failure and a default
    // format, and its later checks fail instead of crashing.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text) return it.fragment().charFormat();
    ADD_FAILURE() << "no fragment " << text.toStdString();
    return {};
}

// Image formats in document order, one entry per image fragment, from the first block to the last.
std::vector<QTextImageFormat> Images(const QTextDocument& doc) {
    std::vector<QTextImageFormat> images;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.push_back(it.fragment().charFormat().toImageFormat());
    return images;
}

// Lowercase hex digits, as a \pict group carries its data.
std::string Hex(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

// Encodes the image in the named format through an in-memory buffer. If the format cannot be
// written, the array stays empty.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class DescriptionView : public ::testing::Test {
protected:
    // Runs TestApp once, before the first test of the suite, so that every test can create
    // documents and widgets.
    static void SetUpTestSuite() { TestApp(); }
};

} // namespace

TEST_F(DescriptionView, CarriesFormatsIntoTheDocument) {
    QTextDocument doc;
    LoadRtf(doc, R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fmodern Courier New;}})"
                 R"({\colortbl;\red200\green0\blue0;\red255\green255\blue0;})"
                 R"(\pard\qc\li720\ri360\sb240\sa120\fs32 Title\par)"
                 R"(\pard\qr\fs20 \b bold\b0  \i italic\i0  \ul under\ulnone  \strike gone\strike0  )"
                 R"({\f1 mono} {\cf1\highlight2 red} x{\super 2} y{\sub 3} {\caps caps}{\scaps small})"
                 R"({\expndtw30 wide}\par)"
                 R"(\pard\fi-360\li720 \'95\tab item\line next})");
    // Three \pard paragraphs: the first two end at \par, and the third ends at the closing brace.
    ASSERT_EQ(doc.blockCount(), 3);
    QTextBlockFormat title = doc.begin().blockFormat();
    EXPECT_EQ(title.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // \li720 is 720 / 15 = 48 pixels, and \ri360 is 24 pixels.
    EXPECT_DOUBLE_EQ(title.leftMargin(), 48);
    EXPECT_DOUBLE_EQ(title.rightMargin(), 24);
    // \fs counts half-points, so \fs32 is 16 points.
    EXPECT_DOUBLE_EQ(FormatOf(doc, "Title").fontPointSize(), 16);
    // Faces this machine lacks give way to the installed face fontconfig puts in their place.
    const auto standsIn = [](const QStringList& families, const QStringList& named) {
        // A face stands in when it is the only family, is installed, and is none of the names the
        // RTF gave.
        return families.size() == 1 && QFontDatabase::hasFamily(families.front()) &&
               !named.contains(families.front());
    };
    EXPECT_TRUE(standsIn(FormatOf(doc, "Title").fontFamilies().toStringList(), {"Arial"}))
        << FormatOf(doc, "Title").fontFamilies().toStringList().join(", ").toStdString();
    EXPECT_TRUE(doc.begin().next().blockFormat().alignment() & Qt::AlignRight);
    EXPECT_EQ(FormatOf(doc, "bold").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatOf(doc, "italic").fontItalic());
    EXPECT_TRUE(FormatOf(doc, "under").fontUnderline());
    EXPECT_TRUE(FormatOf(doc, "gone").fontStrikeOut());
    EXPECT_TRUE(standsIn(FormatOf(doc, "mono").fontFamilies().toStringList(), {"Courier New"}));
    // \fs20 from the paragraph's start still holds inside the {\f1 mono} group: 20 half-points are
    // 10 points.
    EXPECT_DOUBLE_EQ(FormatOf(doc, "mono").fontPointSize(), 10);
    EXPECT_EQ(FormatOf(doc, "red").foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(FormatOf(doc, "red").background().color(), QColor(255, 255, 0));
    EXPECT_EQ(FormatOf(doc, "2").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatOf(doc, "3").verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(FormatOf(doc, "caps").fontCapitalization(), QFont::AllUppercase);
    EXPECT_EQ(FormatOf(doc, "small").fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(FormatOf(doc, "wide").fontLetterSpacingType(), QFont::AbsoluteSpacing);
    // \expndtw30 is 30 twips, or 30 / 15 = 2 pixels of absolute letter spacing.
    EXPECT_DOUBLE_EQ(FormatOf(doc, "wide").fontLetterSpacing(), 2);
    QTextBlock item = doc.lastBlock();
    // \'95 becomes the bullet U+2022, \tab a tab character, and \line the line separator U+2028
    // inside the same block.
    EXPECT_EQ(item.text(), QString::fromUtf8("\u2022\titem\u2028next"));
    // \fi-360 is a first-line indent of -24 pixels, hanging left of the 48-pixel margin.
    EXPECT_DOUBLE_EQ(item.blockFormat().textIndent(), -24);
    ASSERT_FALSE(item.blockFormat().tabPositions().isEmpty());
    EXPECT_DOUBLE_EQ(item.blockFormat().tabPositions().first().position, 24);

    // Faces: the writer's alternative and the plain face behind a script-specific name.
    LoadRtf(
        doc,
        R"({\rtf1{\fonttbl{\f0 Liberation Serif{\*\falt Times New Roman};}{\f1\fcharset204 Arial CYR;}}\f1 x})");
    // "Arial CYR" is a script-specific name under \fcharset204. Neither it nor "Arial" may be the
    // family the format ends up with.
    EXPECT_TRUE(standsIn(FormatOf(doc, "x").fontFamilies().toStringList(), {"Arial", "Arial CYR"}));
    // The named face leads here and its \falt alternative follows. For "Missing Face" below, the
    // alternative comes first.
    EXPECT_EQ(doc.defaultFont().families(), (QStringList{"Liberation Serif", "Times New Roman"}));
    LoadRtf(doc, R"({\rtf1{\fonttbl{\f0 Missing Face{\*\falt Liberation Mono};}}x})");
    EXPECT_EQ(doc.defaultFont().families(), (QStringList{"Liberation Mono", "Missing Face"}));
    // A face installed under a second name keeps it: fontconfig's first name for it is the
    // family's regular width.
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans Condensed"));
    // The expected family is the condensed name itself, not the family's regular width.
    LoadRtf(doc, R"({\rtf1{\fonttbl{\f0 Liberation Serif;}{\f1 DejaVu Sans Condensed;}}\f1 y})");
    EXPECT_EQ(FormatOf(doc, "y").fontFamilies().toStringList().join(", ").toStdString(),
              "DejaVu Sans Condensed");
}

TEST_F(DescriptionView, PutsTabStopsWhereTheWriterDid) {
    QTextDocument doc;
    doc.setDocumentMargin(0);
    LoadRtf(doc, R"({\rtf1\pard\li720\fi360\tx2880 a\tab b\par\pard\li720\fi-360\tx2160 c\tab d\tab e\par)"
                 R"(\pard\tqr\tx4320 f\tab g\par})");
    doc.setTextWidth(600);
    doc.documentLayout()->documentSize(); // lays every block out
    // Adds the layout's left position to the letter's offset within the first line, giving its
    // distance from the page's left edge.
    auto xOf = [&](int blockNumber, QChar letter) {
        QTextBlock b = doc.findBlockByNumber(blockNumber);
        QTextLine line = b.layout()->lineAt(0);
        return b.layout()->position().x() + line.cursorToX(b.text().indexOf(letter));
    };
    // \tx2880 is 2880 / 15 = 192 pixels.
    EXPECT_NEAR(xOf(0, 'b'), 2880 / 15.0, 1);
    EXPECT_NEAR(xOf(1, 'd'), 720 / 15.0, 1); // the hanging indent's own stop
    EXPECT_NEAR(xOf(1, 'e'), 2160 / 15.0, 1);
    QTextBlock right = doc.findBlockByNumber(2);
    // In "f\tg", position 3 is just past "g". The right stop at \tx4320 is at 288 pixels.
    EXPECT_NEAR(right.layout()->lineAt(0).cursorToX(3), 4320 / 15.0, 1); // "g" ends at the right stop
}

TEST_F(DescriptionView, LaysTablesOut) {
    QTextDocument doc;
    // The second row has no \trowd of its own, so it reuses the first row's cell definitions,
    // borders included. "b\par c" puts two blocks in one cell.
    LoadRtf(doc, R"({\rtf1 before\par\trowd\clbrdrt\brdrs\cellx1440\clbrdrt\brdrnone\cellx4320)"
                 R"(\pard\intbl a\cell b\par c\cell\row\pard\intbl d\cell\qr e\cell\row\pard after})");
    const auto frames = doc.rootFrame()->childFrames();
    ASSERT_EQ(frames.size(), 1);
    auto* table = qobject_cast<QTextTable*>(frames.first());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    // Selects from the cell's first to its last cursor position. selectedText marks block
    // boundaries with U+2029, which is shown as "|" here.
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('|'));
    };
    EXPECT_EQ(cellText(0, 0), "a");
    EXPECT_EQ(cellText(0, 1), "b|c");
    EXPECT_EQ(cellText(1, 1), "e");
    EXPECT_TRUE(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignRight);
    // \brdrs without \brdrw gives a solid border one pixel wide.
    EXPECT_DOUBLE_EQ(table->cellAt(0, 0).format().toTableCellFormat().topBorder(), 1);
    EXPECT_EQ(table->cellAt(0, 0).format().toTableCellFormat().topBorderStyle(),
              QTextFrameFormat::BorderStyle_Solid);
    // Column 1 was defined with \clbrdrt\brdrnone, and the second row inherited that definition,
    // so its top border is 0.
    EXPECT_DOUBLE_EQ(table->cellAt(1, 1).format().toTableCellFormat().topBorder(), 0);
    const QTextTableFormat format = table->format();
    ASSERT_EQ(format.columnWidthConstraints().size(), 2);
    // Fixed widths from the \cellx right edges: 1440 / 15 = 96, and (4320 - 1440) / 15 = 192.
    EXPECT_DOUBLE_EQ(format.columnWidthConstraints()[0].rawValue(), 96);
    EXPECT_DOUBLE_EQ(format.columnWidthConstraints()[1].rawValue(), 192);
    EXPECT_TRUE(doc.toPlainText().startsWith("before"));
    EXPECT_TRUE(doc.toPlainText().endsWith("after"));
}

TEST_F(DescriptionView, ShowsEmbeddedPictures) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QImage mono(16, 2, QImage::Format_RGB32);
    mono.fill(Qt::white);
    QByteArray dib = Encoded(image, "BMP").mid(14); // a packed DIB is a BMP file without its file header
    // Width per picture: PNG \picwgoal1200 gives 80 pixels; the JPEG has only \picw; the DIB's
    // \picwgoal300 gives 20; the 16×2 one-bit bitmap has rows of two bytes, so ff00 lights pixels
    // 0 to 7 and leaves 8 to 15 dark. The last group's data is not a PNG.
    std::string rtf =
        "{\\rtf1 {\\pict\\pngblip\\picwgoal1200\\pichgoal600 " + Hex(Encoded(image, "PNG")) + "}" +
        "{\\pict\\jpegblip\\picw40\\pich20 " + Hex(Encoded(image, "JPG")) + "}" +
        "{\\pict\\dibitmap0\\picwgoal300\\pichgoal150 " + Hex(dib) + "}" +
        "{\\pict\\wbitmap0\\picw16\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 ff00ff00}" +
        "{\\pict\\pngblip 0badc0de}" + "}";
    QTextDocument doc;
    LoadRtf(doc, rtf);
    auto images = Images(doc);
    ASSERT_EQ(images.size(), 4u); // the damaged PNG is left out
    EXPECT_DOUBLE_EQ(images[0].width(), 80);
    EXPECT_DOUBLE_EQ(images[0].height(), 40);
    EXPECT_DOUBLE_EQ(images[1].width(), 40); // no wanted size: the picture's own
    EXPECT_DOUBLE_EQ(images[2].width(), 20);
    EXPECT_DOUBLE_EQ(images[3].width(), 16);
    for (const auto& f : images) {
        // Every image's name must resolve to an image resource held by the document.
        QImage shown = doc.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
        EXPECT_FALSE(shown.isNull()) << f.name().toStdString();
    }
    QImage jpeg = doc.resource(QTextDocument::ImageResource, QUrl(images[1].name())).value<QImage>();
    // JPEG compression is lossy, so the blue channel is checked within 8 of 200.
    EXPECT_NEAR(qBlue(jpeg.pixel(5, 5)), 200, 8);
    // Decoded at the size it is shown, not its own.
    QImage bmp = doc.resource(QTextDocument::ImageResource, QUrl(images[2].name())).value<QImage>();
    // \picwgoal300 and \pichgoal150 are 20 × 10 pixels, half the bitmap's own 40 × 20.
    EXPECT_EQ(bmp.size(), QSize(20, 10));
    EXPECT_EQ(bmp.pixelColor(19, 9), QColor(10, 120, 200));
    QImage ddb = doc.resource(QTextDocument::ImageResource, QUrl(images[3].name())).value<QImage>();
    EXPECT_EQ(ddb.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(ddb.pixelColor(8, 0), QColor(Qt::black));
}

TEST_F(DescriptionView, OpensLinksThroughTheShell) {
    // At the end, seams.opened is compared with the three external link targets. The bookmark link
    // below must add nothing to it.
    TRecordingSeams seams;
    TDescriptionView view;
    view.resize(400, 200);
    view.LoadFromBytes(
        R"({\rtf1 Visit {\field{\*\fldinst HYPERLINK "https://example.com/x" }{\fldrslt the site}}, )"
        R"({\field{\*\fldinst HYPERLINK "www.example.org" }{\fldrslt bare}} or )"
        R"({\field{\*\fldinst HYPERLINK "sales@example.com" }{\fldrslt mail}}.})");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.objectName(), "InstRich");
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QTextCharFormat link = FormatOf(*view.document(), "the site");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_TRUE(link.fontUnderline()); // the writer gave it no look of its own
    // The cursor sits two characters into the word, so the click lands inside the link and not on
    // its edge.
    for (const QString& word : {QStringLiteral("the site"), QStringLiteral("bare"), QStringLiteral("mail")}) {
        QTextCursor c = view.document()->find(word);
        c.setPosition(c.selectionStart() + 2);
        QPoint at = view.cursorRect(c).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    }
    // A link to a bookmark scrolls the view to it and opens nothing.
    std::string rtf = R"({\rtf1 {\field{\*\fldinst HYPERLINK \\l "Prices"}{\fldrslt see prices}})";
    for (int i = 0; i < 60; ++i) rtf += "\\par filler";
    rtf += R"(\par {\*\bkmkstart Prices}Prices here})";
    TDescriptionView jumper;
    jumper.resize(300, 120);
    jumper.LoadFromBytes(rtf);
    jumper.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&jumper));
    QTextCursor c = jumper.document()->find("see prices");
    c.setPosition(c.selectionStart() + 2);
    QTest::mouseClick(jumper.viewport(), Qt::LeftButton, {}, jumper.cursorRect(c).center());
    EXPECT_GT(jumper.verticalScrollBar()->value(), 0);

    EXPECT_EQ(seams.opened, (std::vector<std::string>{"https://example.com/x", "http://www.example.org",
                                                      "mailto:sales@example.com"}));
}

TEST_F(DescriptionView, ShowsTheSheetsWordProcessorsWrite) {
    const QString data = QStringLiteral(QV_SOURCE_DIR "/tests/controls/data/");
    for (const char* name : {"libreoffice-sheet", "word-sheet"}) {
        SCOPED_TRACE(name);
        TDescriptionView view;
        view.resize(480, 560);
        view.LoadFromBytes(ReadFile(data + name + ".rtf"));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_FALSE(view.document()->toPlainText().isEmpty());
        // A freshly loaded description starts scrolled to the top.
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
        // The two screenshots show the top of the sheet and, after scrolling to the maximum, its
        // end.
        view.grab().save(ScreensDir() + "/description-" + name + ".png");
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        view.grab().save(ScreensDir() + "/description-" + name + "-end.png");
    }
    QTextDocument doc;
    LoadRtf(doc, ReadFile(data + "libreoffice-sheet.rtf"));
    auto images = Images(doc);
    ASSERT_EQ(images.size(), 1u);
    // The one picture in the LibreOffice sheet is shown 64 pixels wide.
    EXPECT_DOUBLE_EQ(images[0].width(), 64);
    EXPECT_EQ(FormatOf(doc, "our web site").anchorHref(), "https://www.example.com/tessarn");
}

TEST_F(DescriptionView, ShowsPlainTextAndSurvivesDamage) {
    TDescriptionView view;
    // Text that is not RTF is shown as plain text, with CRLF turned into a single line break.
    view.LoadFromBytes("Line one\r\nLine two");
    EXPECT_EQ(view.toPlainText(), "Line one\nLine two");
    // A truncated RTF still shows the text read before the data ran out.
    view.LoadFromBytes("{\\rtf1 {\\b cut off");
    EXPECT_EQ(view.toPlainText(), "cut off");
    // Empty input clears the view rather than keeping the last description.
    view.LoadFromBytes("");
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// One small description as three writers wrote it, with spaced paragraphs, tabs with a leader, a
// small blank line, a table that merges cells, a boxed paragraph and a pasted picture: each lays
// out as its writer laid it out. The pictures in build/screens are at the width of the writers'
// page, to put beside LibreOffice's rendering (tests/controls/data/layout/compare.sh).
TEST_F(DescriptionView, LaysOutWhatThreeWritersWroteAlike) {
    const QString data = QStringLiteral(QV_SOURCE_DIR "/tests/controls/data/layout/");
    for (const char* name : {"layout-libreoffice", "layout-abiword", "layout-wordpad"}) {
        SCOPED_TRACE(name);
        TDescriptionView view;
        view.resize(700, 700);
        view.LoadFromBytes(ReadFile(data + name + ".rtf"));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The text as wide as on the writers' page (17 cm), the whole document in sight.
        view.resize(view.width() - view.viewport()->width() + 643 + 16, 700);
        const QTextDocument& doc = *view.document();
        // Sets the viewport one pixel taller than the laid-out document, so nothing needs
        // scrolling.
        view.resize(view.width(), view.height() - view.viewport()->height() + int(doc.size().height()) + 1);
        QAbstractTextDocumentLayout* layout = doc.documentLayout();
        auto block = [&](const QString& start) {
            for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
                if (b.text().startsWith(start)) return b;
            ADD_FAILURE() << "no block " << start.toStdString();
            return doc.begin();
        };
        auto rect = [&](const QString& start) { return layout->blockBoundingRect(block(start)); };

        // 80 pixels are 1200 twips of spacing between the two paragraphs.
        EXPECT_NEAR(rect("So has").top() - rect("This paragraph").bottom(), 80, 1);
        const QTextBlock price = block("Edition\tHome");
        const QTextLine line = price.layout()->lineAt(0);
        // The end of the price's text, less 8, must fall at 384 pixels, which is 5760 twips.
        EXPECT_NEAR(layout->blockBoundingRect(price).left() + line.cursorToX(price.text().size()) - 8, 384,
                    1);
        // The blank line between the paragraphs is as tall as the line height of the small print's
        // font.
        EXPECT_NEAR(rect("Small print").top() - rect("Default").bottom(),
                    QFontMetricsF(FormatOf(doc, "Small print follows a small blank line.").font()).height(),
                    1.5);
        // frameAt gives the innermost frame at the block, which is the table, and cellAt finds the
        // cell holding that position.
        const QTextTableCell heading = qobject_cast<QTextTable*>(doc.frameAt(block("Editions").position()))
                                           ->cellAt(block("Editions").position());
        EXPECT_EQ(heading.columnSpan(), 3);
        // The heading spans the three cells below it.
        EXPECT_NEAR(rect("Editions").left(), rect("Both").left(), 1);
        EXPECT_NEAR(rect("Editions").right(), rect("Yes").right(), 1);
        const QTextTableCell both = qobject_cast<QTextTable*>(doc.frameAt(block("Both").position()))
                                        ->cellAt(block("Both").position());
        EXPECT_EQ(both.rowSpan(), 2);
        auto images = Images(doc);
        ASSERT_EQ(images.size(), 1u);
        // Each writer's pasted picture is shown at 48 × 36 pixels.
        EXPECT_NEAR(images[0].width(), 48, 0.5);
        EXPECT_NEAR(images[0].height(), 36, 0.5);
        view.grab().save(ScreensDir() + "/description-" + name + ".png");
    }
}

namespace {

// The frames that keep the place of pictures that are not shown, by their sizes.
std::vector<QSizeF> Frames(const QTextDocument& doc) {
    std::vector<QSizeF> frames;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.objectType() != kPictureFrameObject) continue;
            // Consecutive frames with an identical format merge into one fragment with one
            // character per frame, so each character adds a size.
            for (int i = 0; i < it.fragment().length(); ++i) // frames of one format share a fragment
                frames.emplace_back(f.doubleProperty(kPictureFrameWidth),
                                    f.doubleProperty(kPictureFrameHeight));
        }
    return frames;
}

std::string Picture(const std::string& words, const QByteArray& data) {
    // A \pict group: the control words, then a space, then the data as hex.
    return "{\\pict" + words + " " + Hex(data) + "}";
}

} // namespace

TEST_F(DescriptionView, BoundsWhatPicturesCost) {
    // A run-length bitmap of any size in a few bytes: all but the end of the bitmap left out.
    auto bomb = [](int side) {
        QByteArray dib(40, '\0');
        dib[0] = 40;
        qToLittleEndian<qint32>(side, dib.data() + 4);
        qToLittleEndian<qint32>(side, dib.data() + 8);
        dib[12] = 1, dib[14] = 8, dib[16] = 1, dib[32] = 1; // 8 bits, RLE8, one colour
        return dib.append(QByteArray(4, '\0')).append(QByteArray("\x00\x00\x00\x01", 4)); // colour, end
    };
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QImage wide(300, 150, QImage::Format_RGB32);
    wide.fill(Qt::blue);

    // The bitmap of 150 MB is refused as it stands; one of 6 MB is refused by a smaller bound, and
    // shown within the usual one.
    QTextDocument doc;
    // 6200 × 6200 pixels at 4 bytes is about 154 MB, so the picture is refused. Its frame keeps
    // 1500 / 15 = 100 pixels each way.
    LoadRtf(doc, "{\\rtf1 " + Picture("\\dibitmap0\\picwgoal1500\\pichgoal1500", bomb(6200)) + "}");
    EXPECT_EQ(Frames(doc), (std::vector<QSizeF>{QSizeF(100, 100)}));
    TFillOptions small;
    // 4 << 20 is 4,194,304 bytes, below the 1200 × 1200 × 4 = 5,760,000 bytes of the smaller
    // bitmap, so that one becomes a frame.
    small.pictures.pictureBytes = 4 << 20;
    const std::string smaller =
        "{\\rtf1 " + Picture("\\dibitmap0\\picwgoal1500\\pichgoal1500", bomb(1200)) + "}";
    LoadRtf(doc, smaller, small);
    EXPECT_EQ(Frames(doc).size(), 1u);
    LoadRtf(doc, smaller);
    EXPECT_TRUE(Frames(doc).empty());
    ASSERT_EQ(Images(doc).size(), 1u);
    // Under the default bounds, the same bitmap is decoded at the 100 × 100 pixels it is shown at,
    // not at 1200 × 1200.
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl(Images(doc)[0].name())).value<QImage>().size(),
              QSize(100, 100));

    LoadRtf(doc, "{\\rtf1 " + Picture("\\pngblip\\picwgoal1500\\pichgoal1500", Encoded(tiny, "PNG")) + "}");
    auto images = Images(doc);
    ASSERT_EQ(images.size(), 1u);
    // Never decoded larger than the picture itself, however large it is shown.
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>().size(),
              QSize(1, 1));

    // At twice the pixels, a picture is decoded at the device pixels it covers.
    TFillOptions sharp;
    // \picwgoal750 is 50 pixels and \pichgoal375 is 25. At a ratio of 2 these cover 100 × 50
    // device pixels, less than the 300 × 150 source.
    sharp.devicePixelRatio = 2;
    LoadRtf(doc, "{\\rtf1 " + Picture("\\pngblip\\picwgoal750\\pichgoal375", Encoded(wide, "PNG")) + "}",
            sharp);
    images = Images(doc);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_DOUBLE_EQ(images[0].width(), 50);
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>().size(),
              QSize(100, 50));

    // A description's pictures together stay within its total: the ones past it are frames.
    TFillOptions bounded;
    // Each 300 × 150 picture at 4 bytes a pixel is 180,000 bytes. Two take 360,000, within
    // 360,001, and a third would reach 540,000, so pictures three to five become frames.
    bounded.pictures.totalBytes = 300 * 150 * 4 * 2 + 1;
    bounded.pictures.sourceRatio = 1;
    std::string many = "{\\rtf1 ";
    for (int i = 0; i < 5; ++i) many += Picture("\\pngblip", Encoded(wide, "PNG"));
    LoadRtf(doc, many + "}", bounded);
    EXPECT_EQ(Images(doc).size(), 2u);
    EXPECT_EQ(Frames(doc).size(), 3u);
}

TEST_F(DescriptionView, ShowsTheBitmapOfAMetafileAndFramesTheRest) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    const QByteArray dib = Encoded(image, "BMP").mid(14);
    // A metafile of one STRETCHDIB record, as rich-text controls write a pasted picture.
    QByteArray wmf;
    // Little-endian writers: put32 writes the low 16 bits first.
    auto put16 = [&](int v) { wmf.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    auto put32 = [&](qint64 v) { put16(int(v & 0xffff)), put16(int(v >> 16 & 0xffff)); };
    // The metafile header, followed by the STRETCHDIB record. The record's size counts 16-bit
    // words over its 6-byte head, 22 bytes of parameters and the DIB.
    put16(1), put16(9), put16(0x300), put32(0), put16(0), put32(0), put16(0);
    put32((6 + 22 + dib.size()) / 2), put16(0x0F43);
    wmf.append(QByteArray(22, '\0')).append(dib);
    // A closing record three words long with function 0.
    put32(3), put16(0);
    QTextDocument doc;
    LoadRtf(doc, "{\\rtf1 " + Picture("\\wmetafile8\\picw1000\\pich500\\picwgoal600\\pichgoal300", wmf) +
                     Picture("\\emfblip\\picwgoal900\\pichgoal450", "0100") + "}");
    auto images = Images(doc);
    ASSERT_EQ(images.size(), 1u);
    // The bitmap is shown at \picwgoal600, which is 40 pixels, not at the metafile's \picw.
    EXPECT_DOUBLE_EQ(images[0].width(), 40);
    EXPECT_EQ(
        doc.resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>().pixelColor(5, 5),
        QColor(10, 120, 200));
    EXPECT_EQ(Frames(doc), (std::vector<QSizeF>{QSizeF(60, 30)}));
    // The frame is drawn where the picture would be.
    doc.setTextWidth(300);
    QImage page(300, 60, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    doc.drawContents(&p);
    p.end();
    int grey = 0;
    // Counts pixels darker than grey 200 along row 30, where both the picture and the frame are
    // crossed.
    for (int x = 0; x < 300; ++x) grey += qGray(page.pixel(x, 30)) < 200;
    EXPECT_GE(grey, 3); // the picture, then both sides of the frame
}

// The description's scroll bar is drawn in bands (a tall gradient fill would go to Qt's
// thread pool): it must look exactly like the bar the style draws in one piece, also when
// it is rendered onto a picture of another scale than its window's.
TEST_F(DescriptionView, ScrollBarLooksAsTheStyleDrawsIt) {
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Line %1\n").arg(i);
    for (const int height : {90, 150, 340}) {
        TDescriptionView banded, whole;
        // whole's bar draws with the application style itself, in one piece. banded keeps the bar
        // style the view gives it.
        whole.verticalScrollBar()->setStyle(QApplication::style());
        for (TDescriptionView* view : {&banded, &whole}) {
            view->resize(420, height);
            view->LoadFromBytes(text.toStdString());
            view->show();
        }
        ASSERT_GT(banded.verticalScrollBar()->height(), 64) << "the bar must span more than one band";
        for (const double at : {0.0, 0.37, 1.0}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", at " << at);
            for (TDescriptionView* view : {&banded, &whole})
                view->verticalScrollBar()->setValue(
                    static_cast<int>(view->verticalScrollBar()->maximum() * at));
            const QImage got = banded.verticalScrollBar()->grab().toImage();
            const QImage expected = whole.verticalScrollBar()->grab().toImage();
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            for (const double ratio : {1.5, 2.0}) {
                const auto rendered = [ratio](QScrollBar* bar) {
                    // The image is 4 pixels larger than the bar, and the bar is drawn at offset
                    // (1, 3). The dark green fill makes any pixel painted differently, or not at
                    // all, show up.
                    QImage image(QSize(bar->width() + 4, bar->height() + 4) * ratio, QImage::Format_RGB32);
                    image.setDevicePixelRatio(ratio);
                    image.fill(Qt::darkGreen);
                    bar->render(&image, QPoint(1, 3));
                    return image;
                };
                EXPECT_TRUE(rendered(banded.verticalScrollBar()) == rendered(whole.verticalScrollBar()))
                    << "rendered at scale " << ratio;
            }
        }
    }
}

// The bands at every scale a screen may have, on both kinds of backing picture, in every
// state the bar is drawn in: where they would not land on whole pixels, the bar is drawn
// whole. Another style than Fusion draws the bar itself.
TEST_F(DescriptionView, ScrollBarBandsMatchAtEveryScaleAndState) {
    // Saved so the application's style can be set back at the end of the test.
    const QString appStyle = QApplication::style()->name();
    // Under a style other than Fusion, the view's bar uses the application's own style.
    QApplication::setStyle(QStringLiteral("Windows"));
    {
        TDescriptionView view;
        EXPECT_EQ(view.verticalScrollBar()->style(), QApplication::style());
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    TDescriptionView view;
    QScrollBar* bar = view.verticalScrollBar();
    // A separate Fusion instance that draws the bar in one piece, as the reference.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(bar->style(), QApplication::style()) << "Fusion's bar is drawn in bands";

    const struct {
        const char* name;
        QStyle::State flags;
        QStyle::SubControls active;
        int position;
    } states[] = {
        {"at rest", QStyle::State_Enabled, QStyle::SC_None, 330},
        {"at the top", QStyle::State_Enabled, QStyle::SC_None, 0},
        {"at the end", QStyle::State_Enabled, QStyle::SC_None, 1000},
        {"slider hovered", QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarSlider, 500},
        {"slider dragged", QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarSlider, 700},
        {"down arrow pressed", QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarAddLine, 90},
        {"disabled", QStyle::State_None, QStyle::SC_None, 330},
    };
    // Bars of these heights put the bands' edges where a style's lines and arrows fall.
    for (const int height : {313, 338, 360})
        for (const auto& state : states)
            for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
                QStyleOptionSlider option;
                option.initFrom(bar);
                // The bar is as wide as the plain style's scroll bar extent, and as tall as the
                // height under test.
                option.rect = QRect(0, 0, plain->pixelMetric(QStyle::PM_ScrollBarExtent), height);
                option.direction = direction;
                option.state = state.flags;
                option.orientation = Qt::Vertical;
                option.subControls = QStyle::SC_All;
                option.activeSubControls = state.active;
                option.maximum = 1000;
                option.pageStep = 300;
                option.singleStep = 20;
                option.sliderPosition = option.sliderValue = state.position;
                // At 1.25 and 1.5, band edges may fall between device pixels. There the banded
                // drawing must still equal the whole one.
                for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0})
                    for (const QImage::Format format :
                         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
                        for (const QPoint offset : {QPoint(0, 0), QPoint(3, 5)}) {
                            const auto draw = [&](const QStyle& style) {
                                QImage image(QSize(28, height + 12) * ratio, format);
                                image.setDevicePixelRatio(ratio);
                                image.fill(QColor(90, 140, 60));
                                QPainter painter(&image);
                                painter.translate(offset);
                                painter.setClipRect(option.rect); // as the bar's own paint is
                                style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
                                return image;
                            };
                            // The banded style must match the plain one pixel for pixel, for every
                            // combination of height, state, direction, scale, format and offset.
                            EXPECT_TRUE(draw(*bar->style()) == draw(*plain))
                                << "height " << height << ", " << state.name << ", direction " << direction
                                << ", scale " << ratio << ", format " << format << ", offset " << offset.y();
                        }
            }
    QApplication::setStyle(appStyle);
}

// A writer who coloured the description did so on a white page: in a dark palette it keeps
// one, its dark headings and its links readable; an uncoloured description follows the palette.
TEST_F(DescriptionView, ColouredTextKeepsAWhitePageInADarkPalette) {
    const QPalette old = QApplication::palette();
    QPalette dark = old;
    // Only the Active and Inactive groups are darkened. Disabled colours keep the old palette's
    // values.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Base, QColor(0x23, 0x23, 0x23));
        dark.setColor(group, QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::Link, QColor(0x6a, 0xb0, 0xff));
    }
    QApplication::setPalette(dark);
    // The most common colour of the view's page and the darkest and lightest of its pixels.
    const auto page = [](TDescriptionView& view) {
        const QImage picture = view.viewport()->grab().toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
        QRgb ground = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) most = it.value(), ground = it.key();
        return QColor(ground);
    };
    const char* coloured =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
        "{\\colortbl;\\red0\\green0\\blue128;}\\f0\\fs20 "
        "{\\cf1\\b\\fs28 Orrery 2.1}\\par Plain words, and "
        "{\\field{\\*\\fldinst HYPERLINK \"http://www.example.com\"}{\\fldrslt a link}}.\\par}";
    const char* plain = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 "
                        "{\\b\\fs28 Orrery 2.1}\\par Plain words.\\par}";
    TDescriptionView view;
    view.resize(300, 200);
    view.LoadFromBytes(coloured);
    // The coloured description is shown on a white page with black default text, despite the dark
    // palette.
    EXPECT_EQ(page(view), QColor(Qt::white));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));
    // The link the writer left unformatted reads on white, not in the dark palette's light blue.
    const QColor link = FormatOf(*view.document(), "a link").foreground().color();
    // A grey level below 100 means dark ink that reads on white.
    EXPECT_LT(qGray(link.rgb()), 100) << link.name().toStdString();

    // Without colours of its own, the description takes the dark palette's base and text colours.
    view.LoadFromBytes(plain);
    EXPECT_EQ(page(view), QColor(0x23, 0x23, 0x23));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(0xe8, 0xe8, 0xe8));
    // Sets the palette back so later tests see the original one.
    QApplication::setPalette(old);
}
