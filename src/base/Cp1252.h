// Conversion between UTF-8 and the Windows-1252 text of payloads and order documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Nothing when the text is not well-formed UTF-8 (overlong forms and surrogates are
// not), holds a NUL, which would end a short string early, or holds a character
// Windows-1252 cannot show.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
std::string Cp1252ToUtf8(std::string_view text);

} // namespace qv
