#include "controls/RtfTextDocument.h"

#include "controls/RtfReader.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <set>

namespace qv {

namespace {

// RTF measures in twips; the document lays out in pixels at 96 per inch.
qreal Pixels(int twips) {
    return twips / 15.0;
}

QColor ColorOf(const rtf::TDocument& model, int index) {
    if (index <= 0 || index >= static_cast<int>(model.colors.size())) return {};
    const rtf::TRtfColor& c = model.colors[index];
    if (c.automatic) return {};
    return QColor(c.red, c.green, c.blue);
}

Qt::Alignment AlignmentOf(rtf::TAlign align) {
    switch (align) {
    case rtf::TAlign::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case rtf::TAlign::Center:
        return Qt::AlignHCenter;
    case rtf::TAlign::Justify:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    }
}

QTextBlockFormat BlockFormatOf(const rtf::TParaFormat& p) {
    QTextBlockFormat f;
    f.setAlignment(AlignmentOf(p.align));
    f.setLeftMargin(Pixels(std::max(0, p.leftIndent)));
    f.setRightMargin(Pixels(std::max(0, p.rightIndent)));
    // A hanging first line may not start left of the page.
    f.setTextIndent(Pixels(std::max(p.firstIndent, -std::max(0, p.leftIndent))));
    f.setTopMargin(Pixels(p.spaceBefore));
    f.setBottomMargin(Pixels(p.spaceAfter));
    if (p.lineSpacing > 0 && p.lineMultiple)
        f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(Pixels(p.lineSpacing), QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0)
        f.setLineHeight(Pixels(-p.lineSpacing), QTextBlockFormat::FixedHeight);

    // RTF counts tab stops from the page's margin, the layout from where the first line starts. A
    // hanging indent has an implied stop at the indent, where the text after a bullet lines up with
    // the lines that follow.
    const int lineStart = std::max(0, p.leftIndent + p.firstIndent);
    QList<QTextOption::Tab> tabs;
    if (p.firstIndent < 0)
        tabs.append(QTextOption::Tab(Pixels(std::max(0, p.leftIndent) - lineStart), QTextOption::LeftTab));
    for (const rtf::TTabStop& t : p.tabs) {
        qreal at = Pixels(t.position - lineStart);
        if (at <= 0) continue;
        auto type = t.align == rtf::TAlign::Right    ? QTextOption::RightTab
                    : t.align == rtf::TAlign::Center ? QTextOption::CenterTab
                                                     : QTextOption::LeftTab;
        tabs.append(QTextOption::Tab(at, type));
    }
    std::sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    tabs.erase(
        std::unique(tabs.begin(), tabs.end(),
                    [](const auto& a, const auto& b) { return qFuzzyCompare(a.position, b.position); }),
        tabs.end());
    if (!tabs.isEmpty()) f.setTabPositions(tabs);
    return f;
}

// The faces to try for a font of the table: the plain face behind Windows' script-specific names
// ("Arial CYR", "Times New Roman CE"), the name, and the writer's alternative; faces this machine
// has come first, since a missing first face would get the system's default rather than the next.
QStringList FamiliesOf(const rtf::TDocument& model, int font) {
    if (font < 0 || font >= static_cast<int>(model.fonts.size()) || model.fonts[font].symbol) return {};
    const rtf::TRtfFont& f = model.fonts[font];
    static const QRegularExpression script(
        QStringLiteral(" (CYR|Cyr|CE|Greek|Tur|Baltic|\\(Hebrew\\)|\\(Arabic\\)|\\(Vietnamese\\))$"));
    const QString name = QString::fromStdString(f.name).trimmed();
    const QString plain = QString(name).remove(script);
    const QString alternative = QString::fromStdString(f.alternative).trimmed();
    QStringList families;
    for (const QString& face : {plain, name, alternative})
        if (!face.isEmpty() && !families.contains(face)) families << face;
    std::stable_partition(families.begin(), families.end(),
                          [](const QString& face) { return QFontDatabase::hasFamily(face); });
    return families;
}

// The faces of every font of the table, looked up once: asking the font database for each
// run costs more than the rest of the document together.
class TFaceTable {
public:
    explicit TFaceTable(const rtf::TDocument& model) : faces_(model.fonts.size()) {
        for (size_t i = 0; i < faces_.size(); ++i) faces_[i] = FamiliesOf(model, static_cast<int>(i));
    }
    // Empty for a font the table does not have.
    QStringList Of(int font) const {
        return font >= 0 && font < static_cast<int>(faces_.size()) ? faces_[font] : QStringList();
    }

private:
    std::vector<QStringList> faces_;
};

QTextCharFormat CharFormatOf(const rtf::TDocument& model, const TFaceTable& faces,
                             const rtf::TCharFormat& c) {
    QTextCharFormat f;
    const int font = c.font >= 0 ? c.font : model.defaultFont;
    if (const QStringList families = faces.Of(font); !families.isEmpty()) f.setFontFamilies(families);
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    if (c.vertical > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (c.vertical < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    QColor fg = ColorOf(model, c.color);
    if (fg.isValid()) f.setForeground(fg);
    QColor bg = ColorOf(model, c.background);
    if (bg.isValid()) f.setBackground(bg);
    if (!c.link.empty()) {
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(c.link));
        // A link the writer left unformatted still has to look like one.
        if (!fg.isValid()) {
            f.setForeground(QGuiApplication::palette().color(QPalette::Link));
            f.setFontUnderline(true);
        }
    }
    return f;
}

QTextTableFormat TableFormatOf(const rtf::TTable& table, int columns) {
    QTextTableFormat f;
    f.setCellPadding(4);
    f.setCellSpacing(0);
    f.setBorderCollapse(true);
    const bool borders =
        std::any_of(table.rows.begin(), table.rows.end(), [](const rtf::TTableRow& r) { return r.borders; });
    f.setBorder(borders ? 1 : 0);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderBrush(QColor(128, 128, 128));
    // Column widths from the first row that defines every column's right edge.
    for (const rtf::TTableRow& row : table.rows) {
        if (static_cast<int>(row.cellRight.size()) != columns) continue;
        QList<QTextLength> widths;
        int left = 0;
        for (int right : row.cellRight) {
            if (right <= left) break;
            widths.append(QTextLength(QTextLength::FixedLength, Pixels(right - left)));
            left = right;
        }
        if (widths.size() == columns) f.setColumnWidthConstraints(widths);
        break;
    }
    return f;
}

} // namespace

void FillTextDocument(QTextDocument& document, const rtf::TDocument& model) {
    document.clear();
    QFont base = document.defaultFont();
    const TFaceTable faces(model);
    if (const QStringList families = faces.Of(model.defaultFont); !families.isEmpty())
        base.setFamilies(families);
    base.setPointSizeF(12);
    document.setDefaultFont(base);

    std::vector<QString> pictureNames(model.pictures.size());
    for (size_t i = 0; i < model.pictures.size(); ++i) {
        const rtf::TPicture& p = model.pictures[i];
        QImage image = QImage::fromData(p.data.data(), static_cast<int>(p.data.size()));
        if (image.isNull()) continue;
        pictureNames[i] = QStringLiteral("rtfpict:%1").arg(i);
        document.addResource(QTextDocument::ImageResource, QUrl(pictureNames[i]), image);
    }

    QTextCursor cursor(&document);
    auto insertSpans = [&](const rtf::TParagraph& para) {
        for (const rtf::TSpan& span : para.spans) {
            if (span.picture >= 0) {
                const QString& name = pictureNames[span.picture];
                if (name.isEmpty()) continue;
                const rtf::TPicture& p = model.pictures[span.picture];
                QImage image = document.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                QTextImageFormat f;
                f.merge(CharFormatOf(model, faces, span.format));
                f.setName(name);
                f.setWidth(p.width > 0 ? Pixels(p.width) : image.width());
                f.setHeight(p.height > 0 ? Pixels(p.height) : image.height());
                cursor.insertImage(f);
                continue;
            }
            QString text = QString::fromUtf8(span.text.data(), static_cast<qsizetype>(span.text.size()));
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextCharFormat format = CharFormatOf(model, faces, span.format);
            if (!span.bookmark.empty()) {
                format.setAnchor(true);
                format.setAnchorNames({QString::fromStdString(span.bookmark)});
            }
            cursor.insertText(text, format);
        }
    };

    cursor.beginEditBlock();
    bool reuseBlock = true; // the block under the cursor is empty and still unused
    QTextTable* table = nullptr;
    int tableIndex = -1;
    std::set<std::pair<int, int>> usedCells;
    const auto& paragraphs = model.paragraphs;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const rtf::TParagraph& para = paragraphs[i];
        if (para.table != tableIndex) {
            if (table) {
                cursor = table->lastCursorPosition();
                cursor.movePosition(QTextCursor::NextBlock);
                reuseBlock = true;
                table = nullptr;
            }
            tableIndex = para.table;
            if (para.table >= 0) {
                int rows = 1, columns = 1;
                for (size_t j = i; j < paragraphs.size() && paragraphs[j].table == para.table; ++j) {
                    rows = std::max(rows, paragraphs[j].row + 1);
                    columns = std::max(columns, paragraphs[j].column + 1);
                }
                table = cursor.insertTable(rows, columns, TableFormatOf(model.tables[para.table], columns));
                usedCells.clear();
            }
        }
        const QTextBlockFormat blockFormat = BlockFormatOf(para.format);
        const QTextCharFormat blockChars =
            CharFormatOf(model, faces, para.spans.empty() ? rtf::TCharFormat{} : para.spans.front().format);
        bool fresh;
        if (table) {
            cursor = table->cellAt(para.row, para.column).lastCursorPosition();
            fresh = usedCells.insert({para.row, para.column}).second;
        } else {
            fresh = reuseBlock;
            reuseBlock = false;
        }
        if (fresh) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(blockChars);
        } else {
            cursor.insertBlock(blockFormat, blockChars);
        }
        insertSpans(para);
    }
    cursor.endEditBlock();
}

void LoadRtf(QTextDocument& document, std::string_view bytes) {
    FillTextDocument(document, rtf::ReadRtf(bytes));
}

} // namespace qv
