// Peers of the dial-up tests: a scripted NetworkManager on a private D-Bus bus
// (nm_peer.py), the stand-in pppd's folder, and a look through every process's
// command line and environment for a secret.
#pragma once

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

// A private folder under the temporary folder, removed with its contents.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern = TempFolder() + "qv dial ü-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~TScratchFolder() { RemoveTreeQuietly(path_); }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits up to a few seconds for a condition that another process makes true.
inline bool Eventually(const std::function<bool()>& condition, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Every process whose command line or environment holds the text, as "PID cmdline|environ".
inline std::vector<std::string> ProcessesShowing(const std::string& secret) {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const char* part : {"cmdline", "environ"}) {
            // Read with plain system calls: a process that ends meanwhile fails the read
            // (ESRCH), which a stream buffer would throw.
            std::string bytes;
            const int fd = ::open(("/proc/" + pid + "/" + part).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
            ::close(fd);
            if (bytes.find(secret) != std::string::npos) found.push_back(pid + " " + part);
        }
    }
    ::closedir(proc);
    return found;
}

// NetworkManager as python-dbusmock plays it, on a bus of its own, following a scenario.
class TNmPeer {
public:
    explicit TNmPeer(const std::string& scenarioJson) {
        const std::string scenario = folder_ / "scenario.json";
        events_ = folder_ / "events.log";
        WriteText(scenario, scenarioJson);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string python = "/usr/bin/python3",
                    script = std::string(QV_SOURCE_DIR) + "/tests/net/nm_peer.py";
        char* argv[] = {python.data(), script.data(), const_cast<char*>(scenario.c_str()), events_.data(),
                        nullptr};
        const int rc = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) throw std::runtime_error("cannot start nm_peer.py");
        // The first line is the bus address, written once the service is up.
        std::string line;
        pollfd watch{out[0], POLLIN, 0};
        char c;
        while (::poll(&watch, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.empty()) throw std::runtime_error("nm_peer.py gave no bus address");
        address_ = line;
    }
    ~TNmPeer() { Stop(); }
    TNmPeer(const TNmPeer&) = delete;
    TNmPeer& operator=(const TNmPeer&) = delete;

    // Ends the service and its bus.
    void Stop() {
        if (stdin_ != -1) ::close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& Address() const { return address_; }
    std::vector<std::string> Events() const { return ReadLines(events_); }
    bool Saw(const std::string& event) const {
        const auto lines = Events();
        return std::find(lines.begin(), lines.end(), event) != lines.end();
    }

private:
    TScratchFolder folder_;
    std::string events_, address_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

} // namespace qv::test
