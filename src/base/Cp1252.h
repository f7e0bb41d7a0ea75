// Conversion between UTF-8 and the Windows-1252 text of payloads and order documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Nothing when the text is not UTF-8 or holds a character Windows-1252 cannot show.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view text);

} // namespace qv
