// The sub-commands of quorvel-mail. Each takes the arguments after its name and
// returns the process exit code; failures are raised as exceptions.
#pragma once

#include <string>
#include <vector>

namespace qv {

int EncodeCommand(const std::vector<std::string>& args);
int DecodeCommand(const std::vector<std::string>& args);
// Delivers the message to an SMTP server, printing the progress.
int SendCommand(const std::vector<std::string>& args);
// The usage lines of the options of send beyond the message options.
extern const char* const kSendUsage;

} // namespace qv
