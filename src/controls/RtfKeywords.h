// The control words the RTF reader acts on, what each one does and which part of the reader
// handles it.
#pragma once

#include <string_view>

namespace qv::rtf {

// Which part of the reader a control word belongs to.
enum class TKwGroup { None, Document, Destination, Fonts, Colors, Char, Para, Border, Break, Table, Picture };

// What a control word does; looked up once per word.
// clang-format off
enum class TKw {
    None,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, DefTab, Uc, U, Bin,
    // destinations
    FontTable, FontAlt, ColorTable, Pict, Field, FldInst, FldRslt, Ud, Upr, TextDest, SkipDest, Bookmark,
    // font and colour tables
    Charset, Cpg, Red, Green, Blue,
    // character format
    Plain, F, Fs, B, I, Ul, UlNone, Strike, Caps, SmallCaps, Expnd, ExpndTw, Cf, Cb, Highlight, Super, Sub, NoSuperSub,
    Up, Dn, Hidden,
    // paragraph format (value: the alignment, leader or side)
    Pard, Align, Li, Ri, Fi, Sb, Sa, Sl, SlMult, Tx, TabAlign, TabLeader, InTable,
    ParaBorder, Box, ParaBackground, ParaForeground, ParaShading,
    // the properties of the border named last (value: the style)
    BorderStyle, BorderThick, BorderWidth, BorderColor, BorderSpace,
    // breaks and characters (value: the character)
    Par, Line, Tab, Cell, Row, Page, Char, NestCell,
    // tables (value: the side, the merge kind or the alignment)
    RowDefaults, CellX, CellBorder, RowBorder, CellMerge, CellVMerge, CellBackground, CellForeground,
    CellShading, CellAlign, RowGap, RowLeft, RowPadding, RowPaddingUnit, CellPadding, CellPaddingUnit,
    // pictures
    PngBlip, JpegBlip, DiBitmap, WBitmap, WMetafile, EmfBlip, OtherPicture, PicW, PicH, PicWGoal, PicHGoal,
    PicScaleX, PicScaleY, BitsPixel, Planes, WidthBytes,
};
// clang-format on

// Sides beyond TSide that the row borders name.
constexpr int kInsideH = 4, kInsideV = 5;

struct TKeyword {
    TKw kw = TKw::None;
    TKwGroup group = TKwGroup::None;
    int value = 0; // what the word stands for: a character, an alignment, a side, a style ...
};

// What the word does; TKw::None for a word the reader does not know (and skips).
TKeyword FindKeyword(std::string_view word);

} // namespace qv::rtf
