// Reading a built payload back: its fields, sections and item lists, and its archives.
#pragma once

#include <string>

namespace qv::pack {

// The inspection of a payload as text or JSON; raises EPackError for a file that is no usable payload.
std::string InspectPayload(const std::string& file, bool json);

// Writes the demo or the (deciphered) full archive as an installation would have it; raises EPackError.
void ExtractPayloadArchive(const std::string& file, bool demo, const std::string& out);

} // namespace qv::pack
