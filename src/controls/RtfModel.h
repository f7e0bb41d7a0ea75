// The plain model an RTF description is read into: paragraphs of formatted spans,
// the font and colour tables and the embedded pictures. Knows nothing of Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::rtf {

struct TRtfColor {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool automatic = true; // the empty first entry of a colour table: the reader's default colour
};

struct TRtfFont {
    std::string name;        // UTF-8
    std::string alternative; // the face to use when this one is missing (\falt)
    int codePage = 0;        // 0: the document's code page
    bool symbol = false;     // a symbol face (charset 2): its bytes are glyph numbers, not letters
};

struct TCharFormat {
    int font = -1;       // index into TDocument::fonts, -1 for the default face
    int halfPoints = 24; // \fs
    bool bold = false, italic = false, underline = false, strike = false;
    int vertical = 0;   // 1 superscript, -1 subscript
    int color = 0;      // index into TDocument::colors; 0 or out of range: automatic
    int background = 0; // the same for the text's background
    std::string link;   // target of the hyperlink field this text belongs to

    bool operator==(const TCharFormat&) const = default;
};

enum class TAlign { Left, Right, Center, Justify };

struct TTabStop {
    int position = 0; // twips from the left indent
    TAlign align = TAlign::Left;
};

struct TParaFormat {
    TAlign align = TAlign::Left;
    int leftIndent = 0, rightIndent = 0, firstIndent = 0; // twips; firstIndent may be negative
    int spaceBefore = 0, spaceAfter = 0;                  // twips
    int lineSpacing = 0; // twips; 0 single, negative exact, positive at least (or multiple when lineMultiple)
    bool lineMultiple = false;
    bool inTable = false; // \intbl: the paragraph lies in a table cell
    std::vector<TTabStop> tabs;

    bool operator==(const TParaFormat&) const = default;
};

enum class TPictureKind { Png, Jpeg, Bmp };

struct TPicture {
    TPictureKind kind = TPictureKind::Png;
    std::vector<std::uint8_t> data; // a whole PNG, JPEG or BMP file
    int width = 0, height = 0;      // wanted size in twips, 0 when the document gives none
};

// A run of text in one format, or one picture (text empty, picture >= 0).
// In text, '\n' is a line break inside the paragraph and '\t' a tab.
struct TSpan {
    std::string text; // UTF-8
    TCharFormat format;
    int picture = -1;     // index into TDocument::pictures
    std::string bookmark; // a bookmark starts here: links to \"#name\" lead to it
};

struct TParagraph {
    TParaFormat format;
    std::vector<TSpan> spans;
    int table = -1; // index into TDocument::tables when the paragraph lies in a cell
    int row = 0, column = 0;
};

struct TTableRow {
    std::vector<int> cellRight; // right edge of each cell in twips from the row's left (\cellx)
    bool borders = false;
};

struct TTable {
    std::vector<TTableRow> rows;
};

struct TDocument {
    std::vector<TRtfFont> fonts;  // by font number order of appearance; see fontNumbers
    std::vector<int> fontNumbers; // the \fN number of each entry of fonts
    std::vector<TRtfColor> colors;
    std::vector<TPicture> pictures;
    std::vector<TParagraph> paragraphs;
    std::vector<TTable> tables;
    int defaultFont = -1; // index into fonts
    int codePage = 1252;

    // All text, paragraphs joined with '\n' (for tests and plain-text uses).
    std::string PlainText() const;
};

} // namespace qv::rtf
