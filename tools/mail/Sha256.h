// SHA-256 of a byte string, as lower-case hex, for the attachment summaries.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string Sha256Hex(std::string_view bytes);

} // namespace qv
