// The instructions of RTF fields: what a HYPERLINK field leads to.
#pragma once

#include <string>
#include <string_view>

namespace qv::rtf {

// The target of a HYPERLINK field instruction ("#name" for a \l bookmark link); empty for any
// other field.
std::string LinkOfInstruction(std::string_view instruction);

} // namespace qv::rtf
