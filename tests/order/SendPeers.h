// Peers of the online order's tests: the stand-in pppd as the system's dial-up
// service (its peers folder, the course each entry follows, its log), and small
// scripted SMTP servers for what aiosmtpd will not do (refuse to greet, stay silent).
#pragma once

#include "net/DialPeers.h"
#include "net/ScriptServer.h"
#include "support/Command.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// The dial-up service of the program and of TagRas made without a provider:
// pppd (the stand-in, first on PATH) with a peers folder holding "work isp".
class TPppdStandIn {
public:
    static constexpr const char* kEntry = "work isp";
    // Connects and stays up until hung up.
    static constexpr const char* kConnects = "say Serial connection established.\n"
                                             "say Connect: ppp0 <--> /dev/ttyUSB0\n"
                                             "say PAP authentication succeeded\n"
                                             "say local  IP address 10.64.0.7\n"
                                             "runfile 0\n"
                                             "wait\n";
    static constexpr const char* kBusy = "say BUSY\nsay Connect script failed\nexit 8\n";
    static constexpr const char* kNeverConnects = "say Serial connection established.\nwait\n";

    TPppdStandIn() {
        ::mkdir((folder / "peers").c_str(), 0755);
        ::mkdir((folder / "run").c_str(), 0755);
        ::mkdir((folder / "runtime").c_str(), 0700);
        WriteText(folder / "peers/" + kEntry, "/dev/ttyUSB0\n115200\n");
        for (const char* name : {"PATH", "QUORVEL_DIALUP", "QUORVEL_PPP_PEERS", "QUORVEL_PPP_RUN",
                                 "QV_PPPD_DIR", "QV_PPPD_RUN", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        const std::string path = std::string(QV_SOURCE_DIR) + "/tests/net/stand-in:" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("QUORVEL_DIALUP", "pppd", 1);
        ::setenv("QUORVEL_PPP_PEERS", (folder / "peers").c_str(), 1);
        ::setenv("QUORVEL_PPP_RUN", (folder / "run").c_str(), 1);
        ::setenv("QV_PPPD_DIR", folder.Path().c_str(), 1);
        ::setenv("QV_PPPD_RUN", (folder / "run").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    }
    ~TPppdStandIn() {
        // A hang-up does not wait for pppd to end: wait here, and end any a failed test left.
        if (!Eventually([&] { return ProcessesShowing(folder.Path()).empty(); }, 3000))
            for (const auto& p : ProcessesShowing(folder.Path())) ::kill(std::atoi(p.c_str()), SIGKILL);
        Eventually([&] { return ProcessesShowing(folder.Path()).empty(); }, 3000);
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    TPppdStandIn(const TPppdStandIn&) = delete;
    TPppdStandIn& operator=(const TPppdStandIn&) = delete;

    void Course(const std::string& steps) { WriteText(folder / (std::string("course-") + kEntry), steps); }
    std::vector<std::string> Log() const { return ReadLines(folder / "log"); }
    bool Logged(const std::string& line) const {
        return Eventually([&] {
            const auto log = Log();
            return std::find(log.begin(), log.end(), line) != log.end();
        });
    }
    bool Dialled() const { return !Log().empty(); }
    bool HungUp() const { return Logged(std::string("terminated ") + kEntry + " 15"); }

    TScratchFolder folder;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// An SMTP server without STARTTLS: every command gets 250 unless the table
// names its verb ("RCPT" -> "550 ..."); DATA gets 354 and the message 250. A
// greeting other than 220 refuses everything but QUIT.
inline TScriptServer::Script PlainSmtp(std::string greeting = "220 test.example ESMTP",
                                       std::map<std::string, std::string> replies = {}) {
    return [greeting, replies](TScriptPeer& peer) {
        peer.Line(greeting);
        const bool serving = greeting.rfind("220", 0) == 0;
        for (;;) {
            const std::string line = peer.ReadLine();
            if (peer.eof) return;
            const std::string verb = line.substr(0, line.find_first_of(" :"));
            if (!serving && verb != "QUIT") {
                peer.Line("503 5.5.1 No service");
            } else if (const auto r = replies.find(verb); r != replies.end()) {
                peer.Line(r->second);
            } else if (verb == "DATA") {
                peer.Line("354 go ahead");
                peer.ReadData();
                peer.Line("250 queued");
            } else if (verb == "QUIT") {
                peer.Line("221 bye");
                peer.WaitForClose();
                return;
            } else {
                peer.Line("250 ok");
            }
        }
    };
}

// Takes the connection and says nothing until the client gives up.
inline TScriptServer::Script SilentSmtp() {
    return [](TScriptPeer& peer) { peer.WaitForClose(); };
}

} // namespace qv::test
