// Runs a shell command line the tests built themselves and captures its output.
#pragma once

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace qv::test {

struct TCommandResult {
    int status = -1; // the exit status; -1 when the command did not exit normally
    std::string out, err;
};

// Standard output always; standard error too when asked (else it goes where the
// command line sends it).
inline TCommandResult RunCommand(const std::string& command, bool captureErr = false) {
    TCommandResult r;
    std::optional<TTempFile> errFile;
    std::string line = command;
    if (captureErr) {
        errFile.emplace("cmderr");
        line = "{ " + command + "\n} 2>'" + errFile->Path() + "'";
    }
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (errFile) r.err = ReadFileBytes(errFile->Path());
    return r;
}

} // namespace qv::test
