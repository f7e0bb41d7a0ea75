/*
 * Runs the command line and draws progress only when standard error is a terminal.
 */
#include "LhaCommand.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::RunLhaCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
