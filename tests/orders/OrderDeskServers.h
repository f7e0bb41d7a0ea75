// Real servers on loopback for the order desk's tests, each in a private folder
// on private ports: Dovecot (IMAP with STARTTLS, and IMAPS, under a certificate
// authority made for the run), PostgreSQL (initdb and pg_ctl, run by an
// unprivileged user when the tests run as root), and a proxy that cuts a
// connection after so many bytes from the server.
#pragma once

#include "support/Command.h"

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::test {

// A loopback port nobody listens on just now.
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline void WaitFor(const std::function<bool()>& ready, const std::string& what, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error(what + " did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A folder that the servers' own users may enter: below /tmp, short enough for
// a socket's path, removed with everything in it.
class TServerFolder {
public:
    explicit TServerFolder(const std::string& prefix) {
        char name[] = "/tmp/qvXXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path_ = std::string(name) + "-" + prefix;
        std::filesystem::rename(name, path_);
        ::chmod(path_.c_str(), 0755);
    }
    ~TServerFolder() { RemoveTreeQuietly(path_); }
    TServerFolder(const TServerFolder&) = delete;
    TServerFolder& operator=(const TServerFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A certificate authority made for the run, and a server certificate for
// localhost and 127.0.0.1 that it signed.
inline void MakeCertificates(const std::string& folder) {
    const std::string f = ShellQuote(folder);
    const std::string script =
        "cd " + f +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Quorvel Test CA' 2>/dev/null"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=localhost' 2>/dev/null"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' >san.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile san.cnf 2>/dev/null && echo ok";
    if (RunCommand(script).out != "ok\n") throw std::runtime_error("openssl could not make the certificates");
}

// Changes the owner of a tree (links themselves, never what they point at).
inline void GiveTree(const std::string& path, uid_t uid, gid_t gid) {
    namespace fs = std::filesystem;
    ::lchown(path.c_str(), uid, gid);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator(); ++it)
        ::lchown(it->path().c_str(), uid, gid);
}

// Dovecot's IMAP server with one user, "vendor", whose mail is a Maildir with
// Maildir++ folders. Runs as root with the mail owned by nobody, or wholly as
// the user the tests run as.
class TDovecot {
public:
    static constexpr const char* kUser = "vendor";
    static constexpr const char* kPassword = "s3cret w&rd \xc3\xa9";

    explicit TDovecot(bool tls = true) : folder_("dovecot") {
        const std::string& f = folder_.Path();
        MakeCertificates(f);
        imap_ = FreePort();
        imaps_ = FreePort();
        std::filesystem::create_directories(f + "/home/" + kUser + "/Maildir");
        Folder("");
        WriteFileBytes(f + "/users", std::string(kUser) + ":{PLAIN}" + kPassword + "::::::\n");
        WriteFileBytes(f + "/password", std::string(kPassword) + "\n");
        std::string internal = "dovecot", login = "dovenull", rootless;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid_ = nobody ? nobody->pw_uid : 65534;
            gid_ = nobody ? nobody->pw_gid : 65534;
        } else {
            uid_ = ::geteuid();
            gid_ = ::getegid();
            const passwd* me = ::getpwuid(uid_);
            internal = login = me ? me->pw_name : "nobody";
            // Run wholly as this user: the internal services' group is ours too.
            const group* mine = ::getgrgid(gid_);
            rootless = "default_internal_group = " + std::string(mine ? mine->gr_name : "nogroup") + "\n";
        }
        WriteFileBytes(
            f + "/dovecot.conf",
            "base_dir = " + f + "/run\nstate_dir = " + f + "/state\nlog_path = " + f +
                "/dovecot.log\n"
                "protocols = imap\nlisten = 127.0.0.1\n"
                "default_internal_user = " +
                internal + "\ndefault_login_user = " + login + "\n" + rootless +
                "ssl = " + (tls ? "yes" : "no") + "\n" +
                (tls ? "ssl_cert = <" + f + "/server.pem\nssl_key = <" + f + "/server.key\n" : "") +
                "disable_plaintext_auth = " + (tls ? "yes" : "no") +
                "\nauth_mechanisms = plain\nauth_failure_delay = 0\n"
                "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                f +
                "/users\n}\n"
                "userdb {\n  driver = static\n  args = uid=" +
                std::to_string(uid_) + " gid=" + std::to_string(gid_) + " home=" + f +
                "/home/%u\n}\n"
                "mail_location = maildir:~/Maildir\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n"
                "service anvil {\n  chroot =\n}\n"
                "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " +
                std::to_string(imap_) + "\n  }\n  inet_listener imaps {\n    port = " +
                std::to_string(tls ? imaps_ : 0) + "\n    ssl = yes\n  }\n}\n");
        std::filesystem::create_directories(f + "/state");
        GiveMail();
        const auto r = RunCommand("/usr/sbin/dovecot -c " + ShellQuote(f + "/dovecot.conf"), true);
        if (r.status != 0) throw std::runtime_error("dovecot did not start: " + r.err);
        WaitFor([&] { return Accepts(imap_); }, "dovecot");
    }
    ~TDovecot() {
        const std::string pid = ReadPid();
        if (!pid.empty()) {
            const pid_t p = std::stoi(pid);
            ::kill(p, SIGTERM);
            for (int i = 0; i < 200 && ::kill(p, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    TDovecot(const TDovecot&) = delete;
    TDovecot& operator=(const TDovecot&) = delete;

    int ImapPort() const { return imap_; }
    int ImapsPort() const { return imaps_; }
    std::string CaFile() const { return folder_.Path() + "/ca.pem"; }
    std::string PasswordFile() const { return folder_.Path() + "/password"; }
    std::string Log() const {
        return FileExists(folder_.Path() + "/dovecot.log") ? ReadFileBytes(folder_.Path() + "/dovecot.log")
                                                           : "";
    }
    // imaps://vendor@localhost:PORT/ (or imap:// on the STARTTLS port), the folder to be added.
    std::string Address(bool imaps = true) const {
        return std::string(imaps ? "imaps" : "imap") + "://" + kUser +
               "@localhost:" + std::to_string(imaps ? imaps_ : imap_) + "/";
    }
    // The Maildir of a folder ("" is INBOX, "Orders" the Maildir++ folder .Orders,
    // named on disk as IMAP names it), made when missing; trailing "/".
    std::string Folder(const std::string& imapName) const {
        std::string path = folder_.Path() + "/home/" + kUser + "/Maildir/";
        if (!imapName.empty()) path += "." + imapName + "/";
        for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(path + sub);
        return path;
    }
    // Mail written into the folders is handed to the mail user.
    void GiveMail() const { GiveTree(folder_.Path() + "/home", uid_, gid_); }

private:
    std::string ReadPid() const {
        const std::string path = folder_.Path() + "/run/master.pid";
        if (!FileExists(path)) return "";
        std::string pid = ReadFileBytes(path);
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        return pid;
    }

    TServerFolder folder_;
    int imap_ = 0, imaps_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A PostgreSQL server of its own: initdb into a private folder, a Unix socket
// there and a private port; the user "vendor" signs in with a password kept in
// a pgpass file. Available() is false where PostgreSQL is not installed.
class TPostgres {
public:
    static constexpr const char* kPassword = "open sesame 42";

    TPostgres() : folder_("postgres") {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
            if (fs::exists(e.path() / "bin/pg_ctl") && (bin_.empty() || e.path().string() + "/bin" > bin_))
                bin_ = e.path().string() + "/bin";
        if (bin_.empty()) return;
        const std::string& f = folder_.Path();
        port_ = FreePort();
        WriteFileBytes(f + "/pw", std::string(kPassword) + "\n");
        fs::create_directories(f + "/data");
        fs::create_directories(f + "/sock");
        std::string as;
        if (::geteuid() == 0) {
            // PostgreSQL refuses to run as root.
            as = "runuser -u nobody -- ";
            const passwd* nobody = ::getpwnam("nobody");
            GiveTree(f, nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534);
        }
        as_ = as;
        Run(as + ShellQuote(bin_ + "/initdb") + " -D " + ShellQuote(f + "/data") +
            " -U vendor -E UTF8 --locale=C " + "--auth=scram-sha-256 --pwfile=" + ShellQuote(f + "/pw"));
        Run(as + ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(f + "/data") + " -w -l " +
            ShellQuote(f + "/log") + " -o " +
            ShellQuote("-k " + f + "/sock -p " + std::to_string(port_) + " -c listen_addresses=''") +
            " start");
        started_ = true;
        // The pgpass file is the tests' user's, owner-only, as libpq wants it.
        WriteFileBytes(f + "/pgpass", std::string("*:*:*:vendor:") + kPassword + "\n");
        ::chmod((f + "/pgpass").c_str(), 0600);
        Run("PGPASSFILE=" + ShellQuote(f + "/pgpass") + " " + ShellQuote(bin_ + "/psql") + " -q -h " +
            ShellQuote(f + "/sock") + " -p " + std::to_string(port_) +
            " -U vendor -d postgres -c 'CREATE DATABASE shop'");
    }
    ~TPostgres() {
        if (started_)
            RunCommand(as_ + ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(folder_.Path() + "/data") +
                       " -m immediate stop >/dev/null 2>&1");
    }
    TPostgres(const TPostgres&) = delete;
    TPostgres& operator=(const TPostgres&) = delete;

    bool Available() const { return started_; }
    // postgresql://vendor@/shop?host=SOCKET-FOLDER&port=PORT
    std::string Address(const std::string& database = "shop") const {
        return "postgresql://vendor@/" + database + "?host=" + folder_.Path() +
               "/sock&port=" + std::to_string(port_);
    }
    std::string PassFile() const { return folder_.Path() + "/pgpass"; }
    // Runs SQL with psql and gives what it printed (unaligned, tuples only).
    std::string Sql(const std::string& sql) const {
        const auto r = RunCommand("PGPASSFILE=" + ShellQuote(PassFile()) + " " + ShellQuote(bin_ + "/psql") +
                                      " -X -q -A -t -h " + ShellQuote(folder_.Path() + "/sock") + " -p " +
                                      std::to_string(port_) + " -U vendor -d shop -c " + ShellQuote(sql),
                                  true);
        if (r.status != 0) throw std::runtime_error("psql: " + r.err);
        return r.out;
    }

private:
    void Run(const std::string& command) {
        const auto r = RunCommand(command + " 2>&1");
        if (r.status != 0) throw std::runtime_error(command + ": " + r.out);
    }

    TServerFolder folder_;
    std::string bin_, as_;
    int port_ = 0;
    bool started_ = false;
};

// Passes connections on to a loopback port, cutting the n-th (from 1) once
// `cut(n)` bytes came from the server (0: never).
class TCuttingProxy {
public:
    TCuttingProxy(int target, std::function<std::size_t(int connection)> cut)
        : target_(target), cut_(std::move(cut)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accepting_ = std::thread([this] { Accept(); });
    }
    ~TCuttingProxy() {
        stop_ = true;
        accepting_.join();
        ::close(listener_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& t : relays_) t.join();
    }
    TCuttingProxy(const TCuttingProxy&) = delete;
    TCuttingProxy& operator=(const TCuttingProxy&) = delete;

    int Port() const { return port_; }
    int Connections() const { return connections_; }
    int Cuts() const { return cuts_; }

private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int n = ++connections_;
            std::lock_guard<std::mutex> lock(mutex_);
            relays_.emplace_back([this, client, n] { Relay(client, cut_(n)); });
        }
    }
    void Relay(int client, std::size_t cutAfter) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        std::size_t fromServer = 0;
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buffer[16384];
            while (!stop_) {
                pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(p, 2, 50) <= 0) continue;
                if (p[0].revents) {
                    const ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0 || ::write(server, buffer, static_cast<std::size_t>(n)) != n) break;
                }
                if (p[1].revents) {
                    std::size_t room = sizeof buffer;
                    if (cutAfter > 0) room = std::min(room, cutAfter - fromServer);
                    const ssize_t n = ::read(server, buffer, room);
                    if (n <= 0 || ::write(client, buffer, static_cast<std::size_t>(n)) != n) break;
                    fromServer += static_cast<std::size_t>(n);
                    if (cutAfter > 0 && fromServer >= cutAfter) {
                        ++cuts_;
                        break;
                    }
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int target_, listener_ = -1, port_ = 0;
    std::function<std::size_t(int)> cut_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, cuts_{0};
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::thread> relays_;
};

} // namespace qv::test
