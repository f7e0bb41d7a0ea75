// SHA-256 of a byte string, as lower-case hex: attachment summaries, the carried runtime's name.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string Sha256Hex(std::string_view bytes);

} // namespace qv
