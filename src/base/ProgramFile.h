// The file the customer started: the product file. Its folder is where the program offers
// to save what the customer makes (an order form), and never the folder the program's code
// runs from, which for a product file is an unpacked copy in the user's cache.
#pragma once

#include "base/Path.h"

namespace qv {

// The file the system started this process from (where /proc/self/exe leads); empty
// where /proc cannot tell.
TPath RunningFile();

// Set by the program at start-up; until then the running program's own file.
void SetProgramFile(const TPath& file);
TPath ProgramFile();
TPath ProgramFolder();

} // namespace qv
