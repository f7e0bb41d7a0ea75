// TLS with OpenSSL over a connected, non-blocking socket. The handshake and the
// record I/O go step by step and say what they wait for, so that the socket's
// own wait loops drive them (time-outs, cancel, servicing the screen). The
// server's certificate is verified against the trust store and the host name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qv {

enum class TTlsStep { Done, WantRead, WantWrite, Closed, Failed };

class TTlsSession {
public:
    // A session for the socket, verifying the certificate against the
    // certificate authorities in caFile, or the system's trust store when it is
    // empty, and against host (a name, or a numeric address). Nothing when it
    // cannot be set up; error then holds the message.
    static std::unique_ptr<TTlsSession> Open(int fd, const std::string& host, const std::string& caFile,
                                             std::string& error);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    TTlsStep Handshake();
    // Up to size bytes; Done with got > 0, Closed when the peer closed.
    TTlsStep Read(char* buffer, std::size_t size, std::size_t& got);
    // Done with put > 0 bytes written.
    TTlsStep Write(const char* data, std::size_t size, std::size_t& put);
    // Decrypted bytes are waiting that the socket itself no longer shows.
    bool Pending() const;
    // After Failed: what happened, the connection's own error or TLS's.
    const std::string& Message() const { return message_; }
    // Sends the closing alert without waiting for anything.
    void Shutdown();

private:
    struct State;
    explicit TTlsSession(std::unique_ptr<State> state);
    TTlsStep Step(int result);

    std::unique_ptr<State> state_;
    std::string message_;
};

} // namespace qv
