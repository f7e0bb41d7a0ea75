// Control numbers: each saved order carries a new one, "XXX-XXX-XXXXX" of digits
// and upper-case letters, drawn from the system's cryptographic random source.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A control number never given out before in this run. Raises Exception when
// the system has no random source to offer.
std::string NewControlNumber();

bool IsControlNumber(std::string_view text);

} // namespace qv
