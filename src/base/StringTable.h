// The program's string table: fixed texts of the component layers, keyed by
// their message numbers (socket layer 57000.., mail 57100.., socket error texts
// under their error numbers, 10000 standing for code 0).
#pragma once

#include <optional>
#include <string>

namespace qv {

// The text stored under id, or nothing.
std::optional<std::string> FindStr(int id);
// The text stored under id, or the empty text.
std::string LoadStr(int id);
// Replaces the first "%s" of the text under id by arg.
std::string LoadStrFmt(int id, const std::string& arg);

} // namespace qv
