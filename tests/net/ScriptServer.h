// A scripted TCP peer on loopback for the socket and mail tests: it listens on
// a free port and runs the test's script for each connection on its own thread,
// recording every line it receives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class TScriptPeer {
public:
    explicit TScriptPeer(int fd, std::vector<std::string>& log, std::mutex& logMutex)
        : fd_(fd), log_(log), logMutex_(logMutex) {}
    ~TScriptPeer() {
        if (fd_ != -1) ::close(fd_);
    }

    // Sends raw bytes.
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Sends text and CR LF.
    void Line(const std::string& text) { Send(text + "\r\n"); }

    // The next line without its CR LF, recorded; empty at the end of the connection.
    std::string ReadLine() {
        std::string line;
        for (;;) {
            const int c = ReadByte();
            if (c < 0) {
                eof = true;
                break;
            }
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!eof || !line.empty()) Record(line);
        return line;
    }

    // The message after DATA up to the line ".", with CR LF line ends, unrecorded.
    std::string ReadData() {
        std::string data;
        std::string line;
        for (;;) {
            const int c = ReadByte();
            if (c < 0) {
                eof = true;
                return data;
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                if (line == ".\r\n") return data;
                data += line;
                line.clear();
            }
        }
    }

    // Everything until the peer closes.
    std::string ReadAll() {
        std::string data;
        for (int c; (c = ReadByte()) >= 0;) data.push_back(static_cast<char>(c));
        eof = true;
        return data;
    }

    // Waits until the client closes the connection.
    void WaitForClose() { ReadAll(); }

    // Drops the connection with a reset instead of an orderly close.
    void Reset() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }
    void Close() {
        ::close(fd_);
        fd_ = -1;
    }

    bool eof = false;

private:
    int ReadByte() {
        if (pos_ == end_) {
            if (fd_ == -1) return -1;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return -1; // a stuck client must not stall the suite
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n <= 0) return -1;
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        return static_cast<unsigned char>(buffer_[pos_++]);
    }
    void Record(const std::string& line) {
        std::lock_guard lock(logMutex_);
        log_.push_back(line);
    }

    int fd_;
    std::vector<std::string>& log_;
    std::mutex& logMutex_;
    char buffer_[65536];
    std::size_t pos_ = 0, end_ = 0;
};

class TScriptServer {
public:
    using Script = std::function<void(TScriptPeer&)>;

    // Listens on the IPv4 loopback address, or on the IPv6 one (::1) with AF_INET6.
    explicit TScriptServer(Script script, int family = AF_INET)
        : script_(std::move(script)), family_(family) {
        listener_ = ::socket(family, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TScriptServer() { Stop(); }

    int Port() const { return port_; }
    std::string Server() const {
        return (family_ == AF_INET6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
    }

    // Waits for the scripts to finish and closes the listener.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != -1) ::close(listener_);
        listener_ = -1;
    }
    // Every line received so far, over all connections.
    std::vector<std::string> Received() {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    int Connections() const { return connections_; }

private:
    void Serve() {
        // Connections the kernel already took are still served after Stop.
        for (;;) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                if (stop_) break;
                continue;
            }
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++connections_;
            TScriptPeer peer(fd, log_, logMutex_);
            script_(peer);
        }
    }

    Script script_;
    int family_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The message of the E raised by f; fails the test when nothing is raised.
template <typename E, typename F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

} // namespace qv::test
