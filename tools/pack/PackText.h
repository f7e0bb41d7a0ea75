// Texts the tool prints: names from the file system and from payloads may hold
// control characters and escape sequences, which must reach no terminal as such.
#pragma once

#include <string>
#include <string_view>

namespace qv::pack {

// UTF-8 text with its control characters (C0, DEL and C1) written as \xNN.
std::string Printable(std::string_view utf8);
// A name as the file system or an archive holds it, as UTF-8: as it is when it is
// UTF-8, else read as Windows-1252.
std::string NameText(std::string_view bytes);

} // namespace qv::pack
