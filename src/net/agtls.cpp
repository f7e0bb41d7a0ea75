/*
 * Sets up and drives an OpenSSL client session over a socket descriptor the caller already
 * connected, with libssl bound at run time. Open builds a context that refuses anything below TLS
 * 1.2, requires the peer's certificate to verify against a trust store and the expected name, and
 * returns a session in client mode. Handshake, Read and Write each clear the error queue and
 * errno, make one library call, and hand any result but success to Step. Step turns it into a
 * TTlsStep, and on Failed leaves a message behind. On WantRead or WantWrite the caller waits on
 * the socket and repeats the same call.
 */
#include "net/agtls.h"

#include "base/StringTable.h"
#include "net/agwinsock.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace qv {

namespace {

// libssl is bound when a secure connection is first made: linked, its loading and
// relocation would cost every start-up of the program. The pointers carry the
// functions' own names, so that OpenSSL's macros reach them too.
#define QV_SSL_FUNCTIONS(X)                                                                                  \
    X(ERR_clear_error)                                                                                       \
    X(ERR_error_string_n)                                                                                    \
    X(ERR_get_error)                                                                                         \
    X(ERR_peek_error)                                                                                        \
    X(ERR_reason_error_string)                                                                               \
    X(SSL_CTX_ctrl)                                                                                          \
    X(SSL_CTX_free)                                                                                          \
    X(SSL_CTX_load_verify_locations)                                                                         \
    X(SSL_CTX_new)                                                                                           \
    X(SSL_CTX_set_default_verify_paths)                                                                      \
    X(SSL_CTX_set_options)                                                                                   \
    X(SSL_CTX_set_verify)                                                                                    \
    X(SSL_ctrl)                                                                                              \
    X(SSL_do_handshake)                                                                                      \
    X(SSL_free)                                                                                              \
    X(SSL_get0_param)                                                                                        \
    X(SSL_get_error)                                                                                         \
    X(SSL_get_verify_result)                                                                                 \
    X(SSL_new)                                                                                               \
    X(SSL_pending)                                                                                           \
    X(SSL_read_ex)                                                                                           \
    X(SSL_set1_host)                                                                                         \
    X(SSL_set_connect_state)                                                                                 \
    X(SSL_set_fd)                                                                                            \
    X(SSL_set_hostflags)                                                                                     \
    X(SSL_shutdown)                                                                                          \
    X(SSL_write_ex)                                                                                          \
    X(TLS_client_method)                                                                                     \
    X(X509_VERIFY_PARAM_set1_ip_asc)                                                                         \
    X(X509_get_default_cert_dir)                                                                             \
    X(X509_get_default_cert_file)                                                                            \
    X(X509_verify_cert_error_string)

// Each listed function becomes a pointer of the same name and type in this unnamed namespace, null
// until BindSsl fills it. Unqualified calls inside qv find these pointers before the global
// declarations, and so do the macro expansions; for example SSL_set_mode expands to a call of
// SSL_ctrl.
#define QV_SSL_POINTER(name) decltype(&::name) name = nullptr;
QV_SSL_FUNCTIONS(QV_SSL_POINTER)
#undef QV_SSL_POINTER

// Kept loaded for the rest of the run; false when the library or one of its functions is missing.
bool BindSsl() {
    // The static's initializer runs once, on the first call, so a failed load is never retried and
    // the handle is never closed. RTLD_LOCAL keeps libssl's symbols out of the program's global
    // symbol table.
    static const bool bound = [] {
        void* handle = dlopen(QV_LIBSSL_NAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        bool complete = true;
#define QV_SSL_LOOKUP(name)                                                                                  \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                           \
    complete = complete && name;
        // Every name is looked up, even after one has come back null, and a single null makes the
        // whole binding fail.
        QV_SSL_FUNCTIONS(QV_SSL_LOOKUP)
#undef QV_SSL_LOOKUP
        return complete;
    }();
    return bound;
}

// OpenSSL looks for the certificate authorities where the distribution it was built for
// keeps them. The product file carries Debian's; other distributions keep them elsewhere,
// in these well-known places, one of which a machine has.
bool TrustSystemAuthorities(SSL_CTX* ctx) {
    // Environment variables that name a file or directory take precedence, so OpenSSL's own paths
    // are trusted as they stand. Failing that, the built-in file or directory is used if readable.
    // Otherwise the first readable bundle in the list is loaded, and its load result alone
    // decides, with the directory as a last choice.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return false;
    if (std::getenv("SSL_CERT_FILE") || std::getenv("SSL_CERT_DIR")) return true;
    if (::access(X509_get_default_cert_file(), R_OK) == 0 || ::access(X509_get_default_cert_dir(), R_OK) == 0)
        return true;
    for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                               "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
                               "/etc/ssl/cert.pem", "/etc/pki/tls/cacert.pem"})
        if (::access(bundle, R_OK) == 0) return SSL_CTX_load_verify_locations(ctx, bundle, nullptr) == 1;
    if (::access("/etc/ssl/certs", R_OK) == 0)
        return SSL_CTX_load_verify_locations(ctx, nullptr, "/etc/ssl/certs") == 1;
    return true; // none here: the handshake says the certificate cannot be verified
}

// String-table numbers that LoadStrFmt fills with the detail text of a failure.
constexpr int kTlsFailed = 57015;
constexpr int kCertificateRefused = 57016;

// Deleters that let unique_ptr free through the bound pointers rather than through linked symbols.
struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The first reason the library queued, and the queue emptied.
std::string LibraryError() {
    std::string text;
    // The loop drains the whole queue so that no stale entry reaches a later call. Only the first
    // code gives the text: its reason string, or else the library's formatted text for the code.
    while (const unsigned long code = ERR_get_error()) {
        if (!text.empty()) continue;
        if (const char* reason = ERR_reason_error_string(code)) {
            text = reason;
        } else {
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof buffer);
            text = buffer;
        }
    }
    return text.empty() ? std::string("the handshake did not complete") : text;
}

// The buffer is sized for an IPv6 address, which also holds an IPv4 one.
bool IsNumericAddress(const std::string& host) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

} // namespace

// Members are destroyed in reverse order, so ssl is freed before the ctx it was made from.
struct TTlsSession::State {
    std::unique_ptr<SSL_CTX, CtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
};

TTlsSession::TTlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TTlsSession::~TTlsSession() = default;

std::unique_ptr<TTlsSession> TTlsSession::Open(int fd, const std::string& host, const std::string& caFile,
                                               std::string& error) {
    if (!BindSsl()) {
        error = LoadStrFmt(kTlsFailed, std::string("the TLS library (" QV_LIBSSL_NAME ") cannot be loaded"));
        return nullptr;
    }
    // Starting from an empty queue means LibraryError reports only this call's failures.
    ERR_clear_error();
    auto state = std::make_unique<State>();
    state->ctx.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* ctx = state->ctx.get();
    if (!ctx) {
        error = LoadStrFmt(kTlsFailed, LibraryError());
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A server that drops the connection without the closing alert is a closed
    // connection to the SMTP conversation, which has its own replies to go by.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // With a null callback the library's own verdict stands, so a chain that does not verify fails
    // the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A non-empty caFile takes the place of the system's authorities entirely; the system store is
    // then not loaded.
    const bool trusted = caFile.empty() ? TrustSystemAuthorities(ctx)
                                        : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        // The message is this code's own text, so the library's queued entries are dropped.
        ERR_clear_error();
        error = LoadStrFmt(
            kTlsFailed, caFile.empty() ? std::string("the system's certificate authorities cannot be read")
                                       : "the certificate authorities in \"" + caFile + "\" cannot be read");
        return nullptr;
    }
    state->ssl.reset(SSL_new(ctx));
    SSL* ssl = state->ssl.get();
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        error = LoadStrFmt(kTlsFailed, LibraryError());
        return nullptr;
    }
    // Partial writes let Write report success with put below size. A moving buffer lets a write
    // repeated after WantWrite pass a different pointer holding the same bytes.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    bool named;
    // An address literal is matched against the certificate's IP entries and sends no server name.
    // A name is sent as the server name and matched with whole-label wildcards only:
    // "*.example.com" matches "mail.example.com", but "m*.example.com" matches nothing.
    if (IsNumericAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    }
    if (!named) {
        ERR_clear_error();
        error = LoadStrFmt(kTlsFailed, "the server name \"" + host + "\" cannot be checked");
        return nullptr;
    }
    // Only sets the client role; no bytes move until the first Handshake.
    SSL_set_connect_state(ssl);
    return std::unique_ptr<TTlsSession>(new TTlsSession(std::move(state)));
}

TTlsStep TTlsSession::Step(int result) {
    // errno is saved before SSL_get_error or anything else can overwrite it.
    const int systemError = errno;
    SSL* ssl = state_->ssl.get();
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return TTlsStep::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TTlsStep::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TTlsStep::Closed;
    case SSL_ERROR_SYSCALL:
        // A system-call failure with an empty queue is the connection's own error; errno 0, a
        // close without a reason, is reported as a connection reset. A code that has no
        // string-table text becomes "Error #" plus the number.
        if (ERR_peek_error() == 0) {
            const int code = SocketErrorOf(systemError != 0 ? systemError : ECONNRESET);
            message_ = FindStr(code).value_or("Error #" + std::to_string(code));
            return TTlsStep::Failed;
        }
        [[fallthrough]];
    default: {
        // The certificate verdict is checked first, so a refused certificate is reported with
        // X509's reason rather than as a generic handshake failure.
        const long verified = SSL_get_verify_result(ssl);
        message_ = verified != X509_V_OK
                       ? LoadStrFmt(kCertificateRefused, X509_verify_cert_error_string(verified))
                       : LoadStrFmt(kTlsFailed, LibraryError());
        ERR_clear_error();
        return TTlsStep::Failed;
    }
    }
}

TTlsStep TTlsSession::Handshake() {
    ERR_clear_error();
    errno = 0; // a failed system call says why; a stale value must not
    // SSL_do_handshake returns 1 when the handshake is complete; 0 or a negative value goes to
    // Step.
    const int result = SSL_do_handshake(state_->ssl.get());
    return result == 1 ? TTlsStep::Done : Step(result);
}

TTlsStep TTlsSession::Read(char* buffer, std::size_t size, std::size_t& got) {
    ERR_clear_error();
    errno = 0;
    got = 0;
    // The _ex calls return 1 on success and 0 otherwise, so Step receives 0 for every failure.
    return SSL_read_ex(state_->ssl.get(), buffer, size, &got) == 1 ? TTlsStep::Done : Step(0);
}

TTlsStep TTlsSession::Write(const char* data, std::size_t size, std::size_t& put) {
    ERR_clear_error();
    errno = 0;
    put = 0;
    return SSL_write_ex(state_->ssl.get(), data, size, &put) == 1 ? TTlsStep::Done : Step(0);
}

bool TTlsSession::Pending() const {
    return SSL_pending(state_->ssl.get()) > 0;
}

void TTlsSession::Shutdown() {
    // The return value is ignored and no reply is awaited; the cleared queue keeps any error here
    // out of later calls.
    SSL_shutdown(state_->ssl.get());
    ERR_clear_error();
}

} // namespace qv
