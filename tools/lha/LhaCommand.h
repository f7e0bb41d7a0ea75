// The commands of quorvel-lha (l, x, t, a, d) over TCompLHA, separate from main so
// that tests can run them in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qv {

// Runs one command line (without the program name). Output goes to out, progress and
// errors to err; returns the exit status (0, or 1 after a one-line error).
int RunLhaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool showProgress);

} // namespace qv
