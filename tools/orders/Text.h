// Text at the tool's edges: the core's 8-bit text as UTF-8, values made safe for
// a terminal, and mail dates in ISO 8601.
#pragma once

#include <string>
#include <string_view>

namespace qv {

bool IsUtf8(std::string_view bytes);
// Valid UTF-8 stays as it is; anything else is taken as Windows-1252.
std::string ToUtf8(std::string_view bytes);
// Control characters (which could steer a terminal) shown as "?".
std::string Printable(std::string_view utf8);
// Characters of UTF-8 text, as a terminal lays them out in the simple case.
std::size_t DisplayWidth(std::string_view utf8);
// At most `width` characters, the last one "~" when cut.
std::string Fit(std::string_view utf8, std::size_t width);

// An RFC 5322 date ("Tue, 7 May 2024 10:22:05 +0200") as "2024-05-07T10:22:05+02:00";
// text that does not read as one comes back as it is.
std::string IsoMailDate(std::string_view date);

} // namespace qv
