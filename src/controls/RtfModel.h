// The plain model an RTF description is read into: paragraphs of formatted spans,
// the font and colour tables, tables and the embedded pictures. Knows nothing of Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::rtf {

struct TRtfColor {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool automatic = true; // an empty entry of the colour table (usually the first): the default colour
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
    bool caps = false, smallCaps = false;
    int spacing = 0;     // extra room after each letter in twips (\expndtw), may be negative
    int vertical = 0;    // 1 superscript, -1 subscript
    int color = -1;      // index into TDocument::colors; -1 (or an automatic entry): the default colour
    int background = -1; // the same for the text's background; -1 none
    int link = -1;       // index into TDocument::links: the hyperlink this text belongs to

    bool operator==(const TCharFormat&) const = default;
};

enum class TAlign { Left, Right, Center, Justify };

// What fills the room a tab leaves (\tldot, \tlhyph, \tlul, \tlth, \tleq, \tlmdot).
enum class TLeader { None, Dots, Hyphens, Underline, ThickLine, Equals, MiddleDots };

struct TTabStop {
    int position = 0; // twips from the left margin
    TAlign align = TAlign::Left;
    TLeader leader = TLeader::None;

    bool operator==(const TTabStop&) const = default;
};

enum class TBorderStyle {
    None,
    Single,
    Double,
    Dotted,
    Dashed,
    DotDash,
    DotDotDash,
    Inset,
    Outset,
    Groove,
    Ridge
};

struct TBorder {
    TBorderStyle style = TBorderStyle::None;
    int width = 0;  // twips; 0 for the thinnest line the screen shows
    int color = -1; // index into TDocument::colors, -1 automatic
    int space = 0;  // twips between the line and the text (\brsp)

    bool IsSet() const { return style != TBorderStyle::None; }
    bool operator==(const TBorder&) const = default;
};

enum TSide { kTop, kLeft, kBottom, kRight };
using TBorders = std::array<TBorder, 4>; // by TSide

// A background: the foreground colour laid over the background colour at the given density
// (\cbpat, \cfpat, \shading; \clcbpat, \clcfpat, \clshdng for cells).
struct TShading {
    int background = -1, foreground = -1; // indexes into TDocument::colors, -1 automatic
    int density = 0;                      // hundredths of a percent of the foreground

    bool IsSet() const { return background >= 0 || density > 0; }
    bool operator==(const TShading&) const = default;
};

struct TParaFormat {
    TAlign align = TAlign::Left;
    int leftIndent = 0, rightIndent = 0, firstIndent = 0; // twips; firstIndent may be negative
    int spaceBefore = 0, spaceAfter = 0;                  // twips
    int lineSpacing = 0; // twips; 0 single, negative exact, positive at least (or multiple when lineMultiple)
    bool lineMultiple = false;
    bool inTable = false; // \intbl: the paragraph lies in a table cell
    std::vector<TTabStop> tabs;
    TBorders borders;
    TShading shading;

    bool operator==(const TParaFormat&) const = default;
};

enum class TPictureKind {
    Png,
    Jpeg,
    Bmp,  // a BMP file (made from the bitmap the document carries)
    Frame // nothing that can be shown (a drawing in a metafile): an empty frame keeps its place
};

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
    TCharFormat mark;      // the format of the paragraph mark: an empty paragraph is as high as its font
    int table = -1;        // index into TDocument::tables when the paragraph lies in a cell
    int row = 0, cell = 0; // where in the table: the row, and the cell's index in that row
};

enum class TMerge { None, First, Next }; // a cell that starts a merged run of cells, or continues one
enum class TVAlign { Top, Center, Bottom };

// One cell of a row definition (\clxxx words up to its \cellx).
struct TCellDef {
    int right = 0; // right edge in twips from the margin
    TMerge merge = TMerge::None, verticalMerge = TMerge::None;
    TBorders borders;
    TShading shading;
    TVAlign align = TVAlign::Top;
    std::array<int, 4> padding{-1, -1, -1, -1}; // twips by TSide; -1 for the row's
};

struct TTableRow {
    std::vector<TCellDef> cells;
    int left = 0;                               // left edge of the first cell (\trleft)
    int gap = 0;                                // half the room between cells (\trgaph)
    std::array<int, 4> padding{-1, -1, -1, -1}; // the cells' padding by TSide (\trpadd); -1 none
    TBorders borders;                           // the row's outer borders (\trbrdrt ...)
    TBorder insideH, insideV;                   // between rows and between cells (\trbrdrh, \trbrdrv)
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
    std::vector<std::string> links; // hyperlink targets, shared by every span of the link
    int defaultFont = -1;           // index into fonts
    int codePage = 1252;
    int defaultTab = 720; // twips between default tab stops (\deftab)

    // All text, paragraphs joined with '\n' (for tests and plain-text uses).
    std::string PlainText() const;
    // The target of the link a span belongs to; empty when none.
    const std::string& LinkOf(const TCharFormat& format) const;
};

} // namespace qv::rtf
