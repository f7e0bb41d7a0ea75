// The subcommands of quorvel-order. Each raises on error with a one-line message.
#pragma once

#include <string>
#include <vector>

namespace qv {

// render --record R --method M --out F [--pdf P]; argc/argv for the toolkit the printout needs.
int RenderCommand(const std::vector<std::string>& args, int argc, char** argv);
// send --record R --server HOST[:PORT] [--timeout S] [--ca-file F]
int SendCommand(const std::vector<std::string>& args);

} // namespace qv
