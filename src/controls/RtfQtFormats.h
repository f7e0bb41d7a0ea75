// The reader's formats in Qt's terms: characters, paragraphs (with default tab stops and tab
// leaders), colours, shading and borders.
#pragma once

#include "controls/RtfModel.h"

#include <QColor>
#include <QStringList>
#include <QTextFormat>

#include <optional>
#include <vector>

namespace qv {

// RTF measures in twips; the document lays out in pixels at 96 per inch.
inline qreal Pixels(int twips) {
    return twips / 15.0;
}

// The colour at the index of the colour table; invalid for an automatic entry or none.
QColor ColorOf(const rtf::TDocument& model, int index);
// The colour a shading lays down; invalid when it lays none.
QColor ShadingColor(const rtf::TDocument& model, const rtf::TShading& shading);

// The faces of the fonts of the table, each looked up once and only when the text uses it: asking
// the font database for each run costs more than the rest of the document together, and writers'
// tables list dozens of fonts the text never names.
class TFaceTable {
public:
    explicit TFaceTable(const rtf::TDocument& model);
    // Empty for a font the table does not have.
    QStringList Of(int font) const;

private:
    const rtf::TDocument& model_;
    mutable std::vector<std::optional<QStringList>> faces_;
};

QTextCharFormat CharFormatOf(const rtf::TDocument& model, const TFaceTable& faces, const rtf::TCharFormat& c);

// The paragraph's alignment, indents, line spacing and tab stops (the document's default stops
// after the paragraph's own, and the leaders the stops have). Spacing before and after is the
// caller's: it depends on the paragraphs around.
QTextBlockFormat BlockFormatOf(const rtf::TParaFormat& p, int defaultTab);

// A side of a table cell (also the cells that box bordered paragraphs) drawn as the border says.
void SetCellBorder(QTextTableCellFormat& format, rtf::TSide side, const rtf::TBorder& border,
                   const rtf::TDocument& model);
// The room a border takes, in pixels.
qreal BorderWidth(const rtf::TBorder& border);

} // namespace qv
