// Peers of the online order's tests: the stand-in pppd as the system's dial-up
// service (its peers folder, the course each entry follows, its log), small
// scripted SMTP servers for what aiosmtpd will not do (refuse to greet, stay
// silent), and the environment those peers are chosen by.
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

// Environment variables set for a while, and put back as they were.
class TScopedEnv {
public:
    TScopedEnv() = default;
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;
    ~TScopedEnv() {
        for (auto i = saved_.rbegin(); i != saved_.rend(); ++i) {
            if (i->second)
                ::setenv(i->first.c_str(), i->second->c_str(), 1);
            else
                ::unsetenv(i->first.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
        env_.Set("PATH", std::string(QV_SOURCE_DIR) + "/tests/net/stand-in:" + std::getenv("PATH"));
        env_.Set("QUORVEL_DIALUP", "pppd");
        env_.Set("QUORVEL_PPP_PEERS", folder / "peers");
        env_.Set("QUORVEL_PPP_RUN", folder / "run");
        env_.Set("QV_PPPD_DIR", folder.Path());
        env_.Set("QV_PPPD_RUN", folder / "run");
        env_.Set("XDG_RUNTIME_DIR", folder / "runtime");
    }
    ~TPppdStandIn() {
        // A hang-up does not wait for pppd to end: wait here, and end any a failed test left.
        if (!Eventually([&] { return ProcessesShowing(folder.Path()).empty(); }, 3000))
            for (const auto& p : ProcessesShowing(folder.Path())) ::kill(std::atoi(p.c_str()), SIGKILL);
        Eventually([&] { return ProcessesShowing(folder.Path()).empty(); }, 3000);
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
    // No pppd of the entry is left, and one that had begun its course ended by the
    // hang-up's signal (one still starting up is simply ended by it).
    bool HungUp() const {
        const std::string running = std::string("call", 5) + kEntry;
        if (!Eventually([&] { return ProcessesShowing(running).empty(); })) return false;
        const auto log = Log();
        const bool begun =
            std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("argv"); });
        return !begun || Logged(std::string("terminated ") + kEntry + " 15");
    }

    TScratchFolder folder;

private:
    TScopedEnv env_;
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
