// The sub-commands of quorvel-mail. Each takes the arguments after its name and
// returns the process exit code; failures are raised as exceptions.
#pragma once

#include <string>
#include <vector>

namespace qv {

int EncodeCommand(const std::vector<std::string>& args);
int DecodeCommand(const std::vector<std::string>& args);

} // namespace qv
