// Runs tests/mail/smtp_sink.py (Debian's aiosmtpd) on a free loopback port for
// the duration of a test; the messages it receives land in a folder of files.
#pragma once

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qv::test {

class TSmtpSink {
public:
    // Arguments after the folder, as smtp_sink.py takes them ("--starttls
    // DNS:localhost", "--require-starttls" ...).
    explicit TSmtpSink(std::vector<std::string> options = {}) {
        folder_ = RunFolder() + "sink-" + std::to_string(++Serial()) + "/";
        RemoveTreeQuietly(folder_);
        if (::mkdir(folder_.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + folder_);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/mail/smtp_sink.py";
        std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), folder_.c_str()};
        for (const auto& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        const int rc =
            posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) throw std::runtime_error("cannot start the SMTP sink");
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
        if (port_ == 0)
            throw std::runtime_error("the SMTP sink did not start (is python3-aiosmtpd installed?)");
    }
    ~TSmtpSink() {
        ::close(stdin_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        RemoveTreeQuietly(folder_);
    }
    TSmtpSink(const TSmtpSink&) = delete;
    TSmtpSink& operator=(const TSmtpSink&) = delete;

    int Port() const { return port_; }
    // The certificate of the authority that signed the server's, with --starttls.
    std::string CAFile() const { return folder_ + "ca.pem"; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    // A file the sink wrote for a message, as bytes.
    std::string File(const std::string& name) const { return ReadFileBytes(folder_ + name); }
    bool Has(const std::string& name) const { return FileExists(folder_ + name); }

private:
    static int& Serial() {
        static int serial = 0;
        return serial;
    }

    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

} // namespace qv::test
