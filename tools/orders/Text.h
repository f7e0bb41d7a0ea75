// Text at the tool's edges: the core's 8-bit text as UTF-8, values made safe for
// a terminal, and mail dates in ISO 8601.
#pragma once

#include "base/Utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Valid UTF-8 stays as it is; anything else is taken as Windows-1252.
std::string ToUtf8(std::string_view bytes);
// A code point (at most U+10FFFF) as UTF-8.
std::string Utf8Of(char32_t cp);
// UTF-16 text that begins with its byte order mark (FF FE little-endian, FE FF
// big-endian) as UTF-8 without the mark; a lone surrogate becomes U+FFFD.
// Anything else comes back as it is.
std::string FromUtf16(std::string_view bytes);
// Control characters (which could steer a terminal) shown as "?".
std::string Printable(std::string_view utf8);
// Characters of UTF-8 text, as a terminal lays them out in the simple case.
std::size_t DisplayWidth(std::string_view utf8);
// At most `width` characters, the last one "~" when cut.
std::string Fit(std::string_view utf8, std::size_t width);
// The same, keeping the end: an ellipsis and the last width - 1 characters.
std::string FitEnd(std::string_view utf8, std::size_t width);

// An RFC 5322 date ("Tue, 7 May 2024 10:22:05 +0200") as "2024-05-07T10:22:05+02:00";
// text that does not read as one comes back as it is.
std::string IsoMailDate(std::string_view date);
// Such a date ("2024-05-07T10:22:05+02:00", without a zone taken as UTC) as
// seconds since 1970 in UTC, to sort by; INT64_MAX for anything else (no date).
std::int64_t MailDateKey(std::string_view iso);

} // namespace qv
