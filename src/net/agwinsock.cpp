/*
 * Calls the C library's socket, resolver and address functions through TagWinsock, which opens a
 * shared library by name with dlopen and names each function it calls to Proc. GetProc throws
 * EWinsockDLLError when no library is loaded or a symbol is missing. TSocketAddress carries an
 * IPv4 or IPv6 sockaddr together with its length. SocketErrorOf and ResolverErrorOf translate
 * errno values and getaddrinfo codes into the program's own error numbers, which the lookups
 * return and LastError gives. Winsock() hands out one shared instance.
 */
#include "net/agwinsock.h"

#include "base/StringTable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/lib-names.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {

TagWinsock::TagWinsock(std::string libraryName) : libraryName_(std::move(libraryName)) {}

// The handle is released on destruction, so pointers taken from the library must not outlive the
// object.
TagWinsock::~TagWinsock() {
    UnloadWinsock();
}

std::string TagWinsock::DefaultLibrary() {
    // LIBC_SO is glibc's name for the C library, so by default the C library itself is opened.
    return LIBC_SO;
}

void TagWinsock::LoadWinsock() {
    // A second call keeps the first handle and does not open the library again.
    if (handle_) return;
    handle_ = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw EWinsockDLLError(LoadStr(57012));
}

void TagWinsock::UnloadWinsock() {
    // Does nothing when nothing is loaded, so the destructor can follow an explicit unload.
    if (!handle_) return;
    dlclose(handle_);
    handle_ = nullptr;
}

void* TagWinsock::GetProc(const char* name) const {
    if (!handle_) throw EWinsockDLLError(LoadStr(57011));
    void* proc = dlsym(handle_, name);
    // The missing function's name goes into the message.
    if (!proc) throw EWinsockDLLError(LoadStrFmt(57010, name));
    return proc;
}

int TagWinsock::Socket(int domain, int type, int protocol) const {
    return Proc<int(int, int, int)>("socket")(domain, type, protocol);
}

int TagWinsock::Connect(int fd, const sockaddr* address, socklen_t length) const {
    return Proc<int(int, const sockaddr*, socklen_t)>("connect")(fd, address, length);
}

// The raw result is returned: -1 with errno set on failure, for LastError to translate right away.
ssize_t TagWinsock::Send(int fd, const void* buffer, std::size_t length, int flags) const {
    return Proc<ssize_t(int, const void*, std::size_t, int)>("send")(fd, buffer, length, flags);
}

ssize_t TagWinsock::Recv(int fd, void* buffer, std::size_t length, int flags) const {
    return Proc<ssize_t(int, void*, std::size_t, int)>("recv")(fd, buffer, length, flags);
}

int TagWinsock::CloseSocket(int fd) const {
    return Proc<int(int)>("close")(fd);
}

int TagWinsock::Poll(pollfd* fds, nfds_t count, int timeoutMs) const {
    return Proc<int(pollfd*, nfds_t, int)>("poll")(fds, count, timeoutMs);
}

int TagWinsock::GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) const {
    return Proc<int(int, int, int, void*, socklen_t*)>("getsockopt")(fd, level, name, value, length);
}

// The length is an in-out value: it starts at the storage's size and comes back as the address's
// real size. Returns false when the call fails.
bool TagWinsock::GetSockName(int fd, TSocketAddress& address) const {
    address = {};
    address.length = sizeof address.storage;
    return Proc<int(int, sockaddr*, socklen_t*)>("getsockname")(
               fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) == 0;
}

// Reads the current flags and adds O_NONBLOCK, so the other flags stay. Returns -1 when the flags
// cannot be read.
int TagWinsock::SetNonBlocking(int fd) const {
    auto* fcntlProc = Proc<int(int, int, ...)>("fcntl");
    const int flags = fcntlProc(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntlProc(fd, F_SETFL, flags | O_NONBLOCK);
}

int TagWinsock::GetHostName(char* name, std::size_t length) const {
    return Proc<int(char*, std::size_t)>("gethostname")(name, length);
}

// inet_aton accepts shorthand forms as well, so "127.1" gives 127.0.0.1. The result stays in
// network byte order. Returns false when the text is not an address.
bool TagWinsock::InetAddr(const std::string& text, std::uint32_t& address) const {
    in_addr parsed{};
    if (Proc<int(const char*, in_addr*)>("inet_aton")(text.c_str(), &parsed) == 0) return false;
    address = parsed.s_addr;
    return true;
}

void TSocketAddress::SetPort(int port) {
    // The port is stored in network byte order; the cast keeps only 16 bits, so 65536 becomes 0.
    // Any family other than IPv6 is written as IPv4.
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = networkPort;
    else
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = networkPort;
}

bool TSocketAddress::operator==(const TSocketAddress& other) const {
    // Only the first length bytes are compared, so two addresses with equal bytes but different
    // lengths differ.
    return length == other.length && std::memcmp(&storage, &other.storage, length) == 0;
}

// IPv6 text is tried first, then IPv4 through InetAddr. The port is left 0 by the reset, for
// SetPort to fill in later.
bool TagWinsock::NumericAddress(const std::string& text, TSocketAddress& address) const {
    auto* inetPton = Proc<int(int, const char*, void*)>("inet_pton");
    address = {};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inetPton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        address.length = sizeof(sockaddr_in6);
        return true;
    }
    std::uint32_t v4 = 0;
    if (!InetAddr(text, v4)) return false;
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = v4;
    address.length = sizeof(sockaddr_in);
    return true;
}

std::string TagWinsock::AddressText(const TSocketAddress& address) const {
    auto* inetNtop = Proc<const char*(int, const void*, char*, socklen_t)>("inet_ntop");
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes =
        address.Family() == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr);
    // Returns the empty string when the address cannot be formatted.
    return inetNtop(address.Family(), bytes, text, sizeof text) ? text : "";
}

TagWinsock::THostLookup TagWinsock::HostLookup() const {
    // Both functions are looked up now, so the returned callable uses the captured pointers and
    // does not look anything up itself.
    auto* getAddrInfo = Proc<int(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    auto* freeAddrInfo = Proc<void(addrinfo*)>("freeaddrinfo");
    return [getAddrInfo, freeAddrInfo](const std::string& host, std::vector<TSocketAddress>& addresses) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getAddrInfo(host.c_str(), nullptr, &hints, &found);
        // errno is saved at once, for EAI_SYSTEM to report the system's reason.
        const int err = errno;
        // Success with no results is treated as an unknown name.
        if (rc != 0 || !found) return ResolverErrorOf(rc != 0 ? rc : EAI_NONAME, err);
        // Skips families other than IPv4 and IPv6, and any entry too large for the storage.
        for (const addrinfo* a = found; a; a = a->ai_next) {
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                a->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            TSocketAddress address;
            std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            // Results are appended, and any duplicate is skipped, including one already in the
            // vector before the call.
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
        freeAddrInfo(found);
        // Nothing usable gives the same number that EAI_NODATA maps to.
        return addresses.empty() ? 11004 : 0;
    };
}

TagWinsock::TServiceLookup TagWinsock::ServiceLookup() const {
    auto* getServByName =
        Proc<int(const char*, const char*, servent*, char*, std::size_t, servent**)>("getservbyname_r");
    return [getServByName](const std::string& service) {
        servent entry{};
        servent* found = nullptr;
        char buffer[1024];
        // Port 0 stands for both "unknown service" and any failure, including a buffer too small.
        if (getServByName(service.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found)
            return 0;
        // s_port is in network byte order and is returned in host order.
        return static_cast<int>(ntohs(static_cast<std::uint16_t>(found->s_port)));
    };
}

int TagWinsock::LastError() {
    // Reads errno as it is now, so it must be called right after the call that failed.
    return SocketErrorOf(errno);
}

TagWinsock& Winsock() {
    // Constructed on the first call and kept until the program exits.
    static TagWinsock instance;
    return instance;
}

int SocketErrorOf(int err) {
    switch (err) {
    // 0 stays 0, so a call that did not fail reports no error.
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    case EAGAIN:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    // Writing to a connection the peer has closed is what a reset looks like from here.
    case ECONNRESET:
    case EPIPE:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    default:
        return err; // no text: reported as "Error #" and the system's number
    }
}

// err is used only for EAI_SYSTEM, where it is errno saved right after the failing call. Codes not
// listed become 11003.
int ResolverErrorOf(int gaiError, int err) {
    switch (gaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return 11004;
    case EAI_MEMORY:
        return 10055;
    case EAI_SYSTEM:
        return SocketErrorOf(err);
    default:
        return 11003;
    }
}

} // namespace qv
