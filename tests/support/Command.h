// Runs a shell command line the tests built themselves and captures its output.
#pragma once

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

// Any text as one word of a shell command line: blanks, quotes and letters of every script.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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

// Starts program with args in folder (output discarded), sends signal as soon as ready()
// holds, and returns the wait status. Gives up on ready() after timeoutMs.
inline int InterruptWhen(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const std::function<bool()>& ready, int signal,
                         int timeoutMs = 20000) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(folder.c_str()) == 0) ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    for (int waited = 0; waited < timeoutMs * 5 && !ready(); ++waited) ::usleep(200);
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace qv::test
