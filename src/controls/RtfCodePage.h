// Text of a Windows code page, or of a symbol face, turned into UTF-8 for the RTF reader.
#pragma once

#include <string>
#include <string_view>

namespace qv::rtf {

void AppendUtf8(std::string& out, char32_t code);

// Bytes of a Windows code page (1252, 1250, 1251, ..., 437, 850, 932, 10000, 65001 ...) as UTF-8.
// Bytes the page does not define come out as U+FFFD; an unknown page is read as 1252.
std::string DecodeCodePage(std::string_view bytes, int codePage);

// The code page a font table's \fcharset stands for; 0 when it says nothing (ANSI, default).
int CodePageOfCharset(int charset);

// A glyph number of a symbol face (Symbol, Wingdings) as the Unicode character it shows,
// so that bullets survive on a machine without those faces.
char32_t SymbolGlyph(std::string_view face, unsigned char glyph);

} // namespace qv::rtf
