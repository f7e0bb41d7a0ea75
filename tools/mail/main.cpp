// quorvel-mail: a command-line front over the mail classes, for people and tests.
#include "Commands.h"
#include "MessageOptions.h"

#include "base/Exception.h"

#include <cstdio>
#include <cstring>

namespace {

// Prints the commands and the shared message option lines to the given stream.
void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage:\n"
                 "  quorvel-mail encode --from \"NAME <ADDR>\" --to ADDR [options]   message text to stdout\n"
                 "  quorvel-mail decode FILE [--json]   headers, body and attachments of a message\n"
                 "message options:\n%s",
                 qv::kMessageOptionsUsage);
}

} // namespace

int main(int argc, char** argv) {
    // Without a command the usage goes to standard error with status 2; --help or -h as the first
    // word prints it to standard output with status 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Any error derived from std::exception becomes a one-line message and status 1, while an
    // unknown command gives status 2.
    try {
        if (command == "encode") return qv::EncodeCommand(args);
        if (command == "decode") return qv::DecodeCommand(args);
        std::fprintf(stderr, "quorvel-mail: unknown command \"%s\"\n", command.c_str());
        Usage(stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-mail: %s\n", e.what());
        return 1;
    }
}
