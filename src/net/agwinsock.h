// On-demand binding to the system's socket functions. The library is opened
// only when asked, and every call looks its function up by name, so a missing
// library or function shows as a clear error at the call that needs it.
#pragma once

#include "base/Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace qv {

// The library is missing, not loaded, or lacks a function.
QV_DECLARE_EXCEPTION(EWinsockDLLError);

// One address of a server, IPv4 or IPv6, with its port.
struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    void SetPort(int port);
    bool operator==(const TSocketAddress& other) const;
};

class TagWinsock {
public:
    explicit TagWinsock(std::string libraryName = DefaultLibrary());
    ~TagWinsock();
    TagWinsock(const TagWinsock&) = delete;
    TagWinsock& operator=(const TagWinsock&) = delete;

    // The C library, which holds the socket and resolver functions.
    static std::string DefaultLibrary();

    // Raises "Winsock not found" when the library cannot be opened.
    void LoadWinsock();
    void UnloadWinsock();
    bool IsLoaded() const { return handle_ != nullptr; }

    // The function of that name, looked up now; raises "Winsock is not loaded"
    // or "Function %s not found".
    void* GetProc(const char* name) const;
    template <typename F> F* Proc(const char* name) const { return reinterpret_cast<F*>(GetProc(name)); }

    int Socket(int domain, int type, int protocol) const;
    int Connect(int fd, const sockaddr* address, socklen_t length) const;
    ssize_t Send(int fd, const void* buffer, std::size_t length, int flags) const;
    ssize_t Recv(int fd, void* buffer, std::size_t length, int flags) const;
    int CloseSocket(int fd) const;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) const;
    int GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) const;
    // The local end of a socket; false when the system gives none.
    bool GetSockName(int fd, TSocketAddress& address) const;
    int SetNonBlocking(int fd) const;
    int GetHostName(char* name, std::size_t length) const;
    // A dotted IPv4 address in network order; false when text is not one.
    bool InetAddr(const std::string& text, std::uint32_t& address) const;
    // A numeric IPv4 or IPv6 address; false when text is not one.
    bool NumericAddress(const std::string& text, TSocketAddress& address) const;
    // The address as text: dotted IPv4, or IPv6 in its short form.
    std::string AddressText(const TSocketAddress& address) const;
    // Look-ups that run on a worker thread: the functions they call are looked up
    // now, on the caller's thread. A host look-up gives every address of the host,
    // IPv4 and IPv6, in the resolver's order of preference, and returns 0 or a
    // socket error number; a service look-up gives the TCP port in host order, 0
    // when the service is unknown.
    using THostLookup = std::function<int(const std::string& host, std::vector<TSocketAddress>& addresses)>;
    using TServiceLookup = std::function<int(const std::string& service)>;
    THostLookup HostLookup() const;
    TServiceLookup ServiceLookup() const;

    // The last error of the calling thread as a socket error number.
    static int LastError();

private:
    std::string libraryName_;
    void* handle_ = nullptr;
};

// The program's one binding, alive for the whole run.
TagWinsock& Winsock();

// A system error number as the socket error number whose text the string table holds.
int SocketErrorOf(int err);
// A resolver failure (getaddrinfo) as a socket error number.
int ResolverErrorOf(int gaiError, int err);

} // namespace qv
