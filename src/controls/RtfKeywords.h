// The control words the RTF reader acts on, and what each one does.
#pragma once

#include <string_view>

namespace qv::rtf {

// What a control word does; looked up once per word.
// clang-format off
enum class TKw {
    None,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U, Bin,
    // destinations
    FontTable, FontAlt, ColorTable, Pict, Field, FldInst, FldRslt, Ud, Upr, TextDest, SkipDest, Bookmark,
    // font and colour tables
    Charset, Cpg, Red, Green, Blue,
    // character format
    Plain, F, Fs, B, I, Ul, UlNone, Strike, Cf, Cb, Super, Sub, NoSuperSub, Up, Dn, Hidden,
    // paragraph format
    Pard, Ql, Qr, Qc, Qj, Li, Ri, Fi, Sb, Sa, Sl, SlMult, Tx, Tqr, Tqc,
    // breaks and characters
    Par, Line, Tab, Cell, Row, Page, Char,
    // tables
    InTable, RowDefaults, CellX, Border, NoBorder, NestCell,
    // pictures
    PngBlip, JpegBlip, DiBitmap, WBitmap, OtherPicture, PicW, PicH, PicWGoal, PicHGoal, PicScaleX, PicScaleY,
    BitsPixel, Planes, WidthBytes,
};
// clang-format on

struct TKeyword {
    TKw kw;
    char32_t ch = 0; // for TKw::Char
};

// What the word does; TKw::None for a word the reader does not know (and skips).
TKeyword FindKeyword(std::string_view word);

} // namespace qv::rtf
