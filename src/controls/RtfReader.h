// Reads an RTF description, as word processors write it, into the plain model of RtfModel.h.
// Never fails: unknown control words and destinations are skipped, damaged input gives
// what could be read, and input that is not RTF at all is read as plain Windows-1252 text.
#pragma once

#include "controls/RtfModel.h"

#include <string_view>

namespace qv::rtf {

TDocument ReadRtf(std::string_view bytes);

// True when the bytes start like an RTF document ("{\rtf", leading blanks allowed).
bool LooksLikeRtf(std::string_view bytes);

} // namespace qv::rtf
