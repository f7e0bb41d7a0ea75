// Checks a built payload end to end, as an installation would meet it: the footer's
// ranges and counts, the item lists against the archives, and every member's CRC.
#pragma once

#include "pack/PackFolder.h"

#include <string>
#include <vector>

namespace qv::pack {

struct TVerifyReport {
    std::vector<std::string> problems; // one line each, without the file name
    std::string summary;               // what was checked, when there are no problems
};

// Raises EPackError only when the file cannot be read at all.
TVerifyReport VerifyPayload(const std::string& file, const TPackProgress& progress = {});

} // namespace qv::pack
