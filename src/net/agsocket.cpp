/*
 * A line-oriented client socket in which each blocking step is a loop of short waits that service
 * the user-interface queue between them. Connect resolves the server and the port and opens a
 * socket. The server comes from a numeric address or a host look-up on a detached thread; the port
 * comes from the server name, a service look-up or DefaultPort. ConnectSocket then tries each
 * resolved address without blocking. After that, lines, replies, streams and the TLS handshake
 * travel over the plain socket or the TLS session. Pump sets the readiness flags that Wait and the
 * send and receive loops test, counter_ bounds each wait, and failures stop the counter, report
 * through OnError and throw.
 */
#include "net/agsocket.h"

#include "base/Seams.h"
#include "base/Streams.h"
#include "base/StringTable.h"
#include "net/agtls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv {

namespace {

// How long one wait step may block before the user-interface queue is serviced again.
constexpr int kSliceMs = 20;

constexpr int kTimedOutText = 57000;
constexpr int kCanceledText = 57001;
constexpr int kServerRequired = 57002;
constexpr int kResolveError = 57004;
constexpr int kServiceRequired = 57005;
constexpr int kNotConnected = 57008;
constexpr int kLineTooLong = 57013;
constexpr int kClosedByServer = 57014;
constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
constexpr int kConnectionReset = 10054;

// The port after ":" in a server name; 0 when it is not a number.
int PortOf(const std::string& text) {
    // More than five characters cannot be a port, which also keeps port from overflowing. For
    // example, "2525" gives 2525, "70000" passes the loop but fails the range check, and "25a" or
    // "" give 0.
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

constexpr int kConnectionTimedOut = 10060;

// The host and the port text of a server name: "host", "host:port", an IPv6
// address as it stands or in brackets with a port ("[::1]:2525").
void SplitServer(const std::string& server, std::string& host, std::string& port) {
    port.clear();
    // A bracketed host loses its brackets, e.g. "[::1]:2525" gives host "::1" and port "2525".
    // With no closing bracket, all text after "[" is the host.
    if (!server.empty() && server[0] == '[') {
        const auto close = server.find(']');
        host = server.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < server.size() && server[close + 1] == ':')
            port = server.substr(close + 2);
        return;
    }
    const auto colon = server.find(':');
    // Two or more colons can only be a bare IPv6 address such as "::1", so no port is split off.
    if (colon != std::string::npos && server.find(':', colon + 1) != std::string::npos) {
        host = server; // an IPv6 address without a port
        return;
    }
    // "host:25" gives "host" and "25"; without a colon the whole name is the host and the port
    // stays empty.
    host = server.substr(0, colon);
    if (colon != std::string::npos) port = server.substr(colon + 1);
}

// position * 100 / size, rounded to the nearest integer, halves to even.
int PercentOf(std::int64_t position, std::int64_t size) {
    // A size of zero or less counts as complete. For example, 1 of 8 gives 100/8, so q 12 with r2
    // 8 equal to size and q even, which stays 12; 3 of 8 gives q 37, r2 8 and q odd, so 38.
    if (size <= 0) return 100;
    const std::int64_t scaled = position * 100;
    std::int64_t q = scaled / size;
    const std::int64_t r2 = (scaled % size) * 2;
    if (r2 > size || (r2 == size && (q & 1))) ++q;
    return static_cast<int>(q);
}

} // namespace

// A name or service look-up running on a worker thread. The thread shares this
// state with the socket, which drops its share when the look-up is cancelled.
struct TagSocket::Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    // The worker writes done, error, addresses and port under mutex; readers use them only once
    // done is seen.
    bool done = false;
    int error = 0;
    std::vector<TSocketAddress> addresses;
    int port = 0;
};

// Sets a fresh deadline TimeOut seconds from now and leaves timedOut_ as it is.
void TTimeCounter::Start() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(TimeOut);
    running_ = true;
}

// Once set, timedOut_ stays true here; later calls do not reset it, even with the counter stopped.
bool TTimeCounter::TimedOut() {
    if (running_ && std::chrono::steady_clock::now() >= deadline_) timedOut_ = true;
    return timedOut_;
}

// Zero when stopped or past the deadline, so min(kSliceMs, RemainingMs()) never goes negative.
int TTimeCounter::RemainingMs() const {
    if (!running_) return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
}

TagSocket::TagSocket() = default;

// Dropping pending_ first leaves a running look-up thread holding the only reference to its state,
// so it can finish without touching this socket.
TagSocket::~TagSocket() {
    pending_.reset();
    CloseSocketQuietly();
}

bool TagSocket::WinsockLoaded() const {
    return Winsock().IsLoaded();
}

void TagSocket::SetWinsockLoaded(bool loaded) {
    if (loaded)
        Winsock().LoadWinsock();
    else
        Winsock().UnloadWinsock();
}

void TagSocket::ResetState() {
    cancelRequested_ = false;
    counter_.ClearTimedOut();
    pending_.reset();
    notificationError_ = false;
    notificationCode_ = 0;
    hostFound_ = serviceFound_ = connectDone_ = dataToRead_ = readyToWrite_ = closedByPeer_ = false;
    connecting_ = false;
}

// Only the first three characters count, with an optional sign. For example, "250 OK" gives 250,
// "-12" gives -12, and "+OK", an empty line or any non-digit give -1.
int TagSocket::ReplyCode(const std::string& line) const {
    const std::string head = line.substr(0, 3);
    if (head.empty()) return -1;
    std::size_t i = 0;
    bool negative = false;
    if (head[0] == '+' || head[0] == '-') {
        negative = head[0] == '-';
        i = 1;
    }
    if (i == head.size()) return -1;
    int value = 0;
    for (; i < head.size(); ++i) {
        if (head[i] < '0' || head[i] > '9') return -1;
        value = value * 10 + (head[i] - '0');
    }
    return negative ? -value : value;
}

// A dotted local name is used as it is. Otherwise the socket's local address is sent in brackets,
// with an "IPv6:" tag for IPv6; any failure falls back to LocalHost.
std::string TagSocket::GreetingName() const {
    if (LocalHost.find('.') != std::string::npos || socket_ == -1) return LocalHost;
    TSocketAddress local;
    if (!Winsock().GetSockName(socket_, local)) return LocalHost;
    const std::string text = Winsock().AddressText(local);
    if (text.empty()) return LocalHost;
    return local.Family() == AF_INET6 ? "[IPv6:" + text + "]" : "[" + text + "]";
}

std::string TagSocket::HostPart() const {
    std::string host, port;
    SplitServer(Server, host, port);
    return host;
}

// The dial-up line, if any, is brought up before anything else, and its errors leave before OnOpen
// runs.
void TagSocket::Connect() {
    if (RAS) RAS->Dial();
    if (OnOpen) OnOpen(this);
    if (Server.empty()) RaiseSocketError(kServerRequired);
    const TagWinsock& ws = Winsock();

    char name[512] = {};
    // The reserved last byte keeps name terminated even when the host name fills the buffer.
    if (ws.GetHostName(name, sizeof name - 1) == 0 && name[0])
        LocalHost = name;
    else
        LocalHost = HostPart();

    std::string host, portText;
    SplitServer(Server, host, portText);
    addresses_.clear();
    // A literal address needs no look-up. Otherwise the look-up runs on a worker thread while Wait
    // keeps the interface serviced.
    if (TSocketAddress numeric; ws.NumericAddress(host, numeric)) {
        addresses_.push_back(numeric);
    } else {
        StartLookup([lookUp = ws.HostLookup(), host](Lookup& result) {
            result.error = lookUp(host, result.addresses);
        });
        Wait(Await::HostFound, false);
        // Taking pending_ keeps the result alive here while detaching it from the socket. The
        // checks then run in order: error, time-out, cancel.
        const auto lookup = std::move(pending_);
        if (notificationError_) RaiseSocketError(notificationCode_);
        if (counter_.TimedOut()) TimeOutPath();
        if (cancelRequested_) CancelPath();
        addresses_ = lookup->addresses;
    }
    if (addresses_.empty()) RaiseSocketError(kResolveError);
    serverAddressText_ = ws.AddressText(addresses_.front());

    // A port in the server name wins; "host:0" or "host:abc" fall through to the service look-up.
    const int given = PortOf(portText);
    if (given >= 1) {
        port_ = given;
    } else {
        if (ServiceName.empty()) RaiseSocketError(kServiceRequired);
        if (cancelRequested_) CancelPath();
        const std::string service = ServiceName;
        StartLookup([lookUp = ws.ServiceLookup(), service](Lookup& result) {
            result.port = lookUp(service);
            if (result.port == 0) result.error = 11004;
        });
        Wait(Await::ServiceFound, false);
        const auto lookup = std::move(pending_);
        if (cancelRequested_) CancelPath();
        // A failed or slow look-up falls back to the default port; its error is spent here.
        if (notificationError_ || counter_.TimedOut() || !serviceFound_)
            port_ = DefaultPort;
        else
            port_ = lookup->port;
        // Keeps the service look-up's error from lingering into the connect phase, which tests
        // notificationError_.
        notificationError_ = false;
        notificationCode_ = 0;
    }
    // Every resolved address gets the same port, so ConnectSocket can try them in order.
    for (TSocketAddress& address : addresses_) address.SetPort(port_);

    OpenSocket(addresses_.front());
}

void TagSocket::OpenSocket(const TSocketAddress& address) {
    socket_ = Winsock().Socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ == -1) RaiseSocketError(TagWinsock::LastError());
}

void TagSocket::ConnectSocket() {
    if (cancelRequested_) CancelPath();
    if (!Connected() || addresses_.empty()) RaiseSocketError(kNotConnected);
    const TagWinsock& ws = Winsock();
    // Every address of the server in turn, within the one time-out: each attempt
    // gets its share of the time left, so a silent first address leaves time for the next.
    counter_.Start();
    int lastError = 0;
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
        if (i > 0) {
            CloseSocketQuietly();
            socket_ = ws.Socket(addresses_[i].Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket_ == -1) {
                lastError = TagWinsock::LastError();
                continue;
            }
        }
        // Non-blocking, so connect returns at once and Pump watches for writability while
        // servicing the interface.
        if (ws.SetNonBlocking(socket_) != 0) RaiseSocketError(TagWinsock::LastError());
        connectDone_ = false;
        notificationError_ = false;
        notificationCode_ = 0;
        connecting_ = true;
        const TSocketAddress& address = addresses_[i];
        if (ws.Connect(socket_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
            connectDone_ = true;
        } else if (const int err = TagWinsock::LastError(); err != kWouldBlock && err != kInProgress) {
            notificationError_ = true;
            notificationCode_ = err;
        }
        // Splits the time left evenly over the remaining addresses. For example, 30000 ms left
        // with 3 addresses gives the first 10000 ms; if it fails at once, the second gets half of
        // what then remains.
        const auto attemptEnd = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(counter_.RemainingMs() / (addresses_.size() - i));
        // A refused or unreachable address ends its wait at once with its error.
        while (!connectDone_ && !cancelRequested_ && !counter_.TimedOut() && !notificationError_ &&
               std::chrono::steady_clock::now() < attemptEnd)
            Pump(Await::ConnectDone);
        // Cleared before any exit, so Pump goes back to setting the data and write flags.
        connecting_ = false;
        if (cancelRequested_) CancelPath();
        if (connectDone_) {
            counter_.Stop();
            serverAddressText_ = ws.AddressText(address);
            return;
        }
        // The overall time-out ends all attempts; a single address running out of its share just
        // moves on, with kConnectionTimedOut as its error.
        if (counter_.TimedOut()) TimeOutPath();
        lastError = notificationError_ ? notificationCode_ : kConnectionTimedOut;
    }
    counter_.Stop();
    RaiseError(lastError, true);
}

// TLS is shut down before the descriptor it runs on is closed. socket_ is set to -1 before the
// close, so the object never holds a closed descriptor.
void TagSocket::CloseSocketQuietly() {
    if (tls_) {
        tls_->Shutdown();
        tls_.reset();
    }
    if (socket_ == -1) return;
    const int fd = socket_;
    socket_ = -1;
    if (Winsock().IsLoaded())
        Winsock().CloseSocket(fd);
    else
        ::close(fd);
}

void TagSocket::Disconnect() {
    if (socket_ != -1) {
        if (OnClosing) OnClosing(this);
        CloseSocketQuietly();
        if (OnClosed) OnClosed(this);
    }
    // The dial-up line is aborted even when no socket was open.
    if (RAS) RAS->Abort();
}

// Sets the flag first so each wait loop stops at its next check, then drops the look-up and closes
// the socket.
void TagSocket::Cancel() {
    cancelRequested_ = true;
    if (OnCancel) OnCancel(this);
    CancelLookup();
    Disconnect();
}

void TagSocket::StartLookup(std::function<void(Lookup&)> work) {
    // Each look-up reports afresh, whether or not ResetState ran since the last one.
    hostFound_ = serviceFound_ = false;
    notificationError_ = false;
    notificationCode_ = 0;
    // The worker fills a private Lookup and copies it into the shared state under the lock, so it
    // never holds the lock during the look-up itself.
    auto state = std::make_shared<Lookup>();
    try {
        // Detached: the thread's copy of the shared pointer keeps the state alive after the socket
        // lets go of its share.
        std::thread([state, work = std::move(work)] {
            Lookup result;
            work(result);
            std::lock_guard lock(state->mutex);
            state->error = result.error;
            state->addresses = std::move(result.addresses);
            state->port = result.port;
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // A thread that cannot be started is reported as a socket error instead of a
        // std::system_error.
        RaiseSocketError(SocketErrorOf(e.code().value()));
    }
    pending_ = std::move(state);
}

// The worker is not stopped; it finishes into state that the socket no longer reads.
void TagSocket::CancelLookup() {
    pending_.reset();
}

bool TagSocket::Done(Await what) const {
    switch (what) {
    case Await::HostFound:
        return hostFound_;
    case Await::ServiceFound:
        return serviceFound_;
    case Await::ConnectDone:
        return connectDone_;
    case Await::DataToRead:
        // Data already decrypted inside the TLS session counts as readable even when the socket
        // itself has nothing.
        return dataToRead_ || (tls_ && tls_->Pending());
    case Await::ReadyToWrite:
        return readyToWrite_;
    }
    return false;
}

// Services the interface, then blocks for at most one slice on the awaited event. Look-up waits
// block on the look-up's condition variable; all others poll the socket.
void TagSocket::Pump(Await what) {
    ProcessMessages();
    if (cancelRequested_ || Done(what)) return;
    // A stopped counter still gets full slices; a running one never waits past its deadline.
    const int slice = counter_.Running() ? std::min(kSliceMs, counter_.RemainingMs()) : kSliceMs;

    if (what == Await::HostFound || what == Await::ServiceFound) {
        const auto lookup = pending_;
        if (!lookup) return;
        std::unique_lock lock(lookup->mutex);
        if (!lookup->finished.wait_for(lock, std::chrono::milliseconds(slice), [&] { return lookup->done; }))
            return;
        (what == Await::HostFound ? hostFound_ : serviceFound_) = true;
        // The look-up's error becomes the notification, for the caller to raise or to spend.
        notificationCode_ = lookup->error;
        notificationError_ = lookup->error != 0;
        return;
    }

    if (socket_ == -1) return;
    const TagWinsock& ws = Winsock();
    pollfd watch{socket_, static_cast<short>(what == Await::DataToRead ? POLLIN : POLLOUT), 0};
    if (ws.Poll(&watch, 1, slice) <= 0) return;
    auto takeError = [&] {
        int err = 0;
        socklen_t length = sizeof err;
        // SO_ERROR gives the pending error of a non-blocking connect or of a failed socket; if the
        // query itself fails, errno is used.
        if (ws.GetSockOpt(socket_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        return SocketErrorOf(err);
    };
    // While connecting, writability with no pending error means the connection is complete.
    if (connecting_) {
        if (const int code = takeError(); code != 0) {
            notificationError_ = true;
            notificationCode_ = code;
        } else if (watch.revents & POLLOUT) {
            connectDone_ = true;
        }
        return;
    }
    if (watch.revents & POLLIN) dataToRead_ = true;
    if (watch.revents & POLLOUT) readyToWrite_ = true;
    // The error is taken only when no data is waiting, so bytes already received are still read
    // first.
    if ((watch.revents & POLLERR) && !dataToRead_) {
        if (const int code = takeError(); code != 0) {
            notificationError_ = true;
            notificationCode_ = code;
        }
    }
}

// stopOnError lets a read wait end on a socket error. Look-up waits pass false and inspect the
// error afterwards.
void TagSocket::Wait(Await what, bool stopOnError) {
    counter_.Start();
    while (!Done(what) && !cancelRequested_ && !counter_.TimedOut() && !(stopOnError && notificationError_))
        Pump(what);
    counter_.Stop();
}

// Returns the bytes taken, or 0 with need set to the event to wait for before retrying; TLS may
// need to read before it can write.
std::size_t TagSocket::SendSome(const char* data, std::size_t size, Await& need) {
    need = Await::ReadyToWrite;
    if (tls_) {
        std::size_t put = 0;
        switch (tls_->Write(data, size, put)) {
        case TTlsStep::Done:
            return put;
        case TTlsStep::WantRead:
            need = Await::DataToRead;
            return 0;
        case TTlsStep::WantWrite:
            return 0;
        case TTlsStep::Closed:
            RaiseError(kConnectionReset, true);
            return 0;
        case TTlsStep::Failed:
            TlsFailure();
        }
    }
    const ssize_t n = Winsock().Send(socket_, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int err = TagWinsock::LastError();
    // Would-block just means retry; a reset also disconnects.
    if (err != kWouldBlock && !cancelRequested_) RaiseError(err, err == kConnectionReset);
    return 0;
}

// Returns 1 for a byte, 0 to wait for need, and -1 when the peer has closed.
int TagSocket::ReceiveByte(char& c, Await& need) {
    need = Await::DataToRead;
    if (tls_) {
        std::size_t got = 0;
        switch (tls_->Read(&c, 1, got)) {
        case TTlsStep::Done:
            return 1;
        case TTlsStep::WantRead:
            return 0;
        case TTlsStep::WantWrite:
            need = Await::ReadyToWrite;
            return 0;
        case TTlsStep::Closed:
            return -1;
        case TTlsStep::Failed:
            TlsFailure();
        }
    }
    const ssize_t n = Winsock().Recv(socket_, &c, 1, 0);
    if (n > 0) return 1;
    if (n == 0) return -1;
    const int err = TagWinsock::LastError();
    if (err != kWouldBlock && !cancelRequested_) RaiseError(err, err == kConnectionReset);
    return 0;
}

// Clears the stale ready flag first; otherwise Pump would still see it set and return without
// waiting.
void TagSocket::AwaitSocket(Await need) {
    (need == Await::DataToRead ? dataToRead_ : readyToWrite_) = false;
    Pump(need);
}

// restartPerSend renews the time-out after each partial send, so a slow but moving transfer is
// bounded per chunk instead of in total.
void TagSocket::SendBuffer(const char* data, std::size_t size, bool restartPerSend) {
    counter_.Start();
    std::size_t sent = 0;
    while (sent < size && !cancelRequested_ && !counter_.TimedOut()) {
        ProcessMessages();
        if (cancelRequested_ || socket_ == -1) break;
        Await need;
        const std::size_t n = SendSome(data + sent, size - sent, need);
        if (n == 0) {
            AwaitSocket(need);
            continue;
        }
        sent += n;
        if (restartPerSend) counter_.Start();
    }
    counter_.Stop();
    // A socket closed mid-send, without a cancel, is reported as not connected.
    if (sent < size && socket_ == -1 && !cancelRequested_) RaiseSocketError(kNotConnected);
}

void TagSocket::SendLine(const std::string& text) {
    if (cancelRequested_) CancelPath();
    if (!Connected()) RaiseSocketError(kNotConnected);
    const std::string line = text + "\r\n";
    SendBuffer(line.data(), line.size(), false);
    if (counter_.TimedOut()) TimeOutPath();
    if (cancelRequested_) CancelPath();
}

int TagSocket::ReceiveLine(std::string& line) {
    if (cancelRequested_) CancelPath();
    if (!Connected()) RaiseSocketError(kNotConnected);
    // Waits for the first byte under the full time-out, then reads one byte at a time, so nothing
    // past the line feed is consumed.
    Wait(Await::DataToRead, true);
    CheckCancelAndTimeOut();
    if (notificationError_) RaiseError(notificationCode_, notificationCode_ == kConnectionReset);

    counter_.Start();
    dataToRead_ = false;
    ProcessMessages();
    line.clear();
    std::string buffer;
    bool gotLineFeed = false;
    while (!cancelRequested_ && !counter_.TimedOut()) {
        ProcessMessages();
        if (cancelRequested_ || socket_ == -1) break;
        char c = 0;
        Await need;
        const int n = ReceiveByte(c, need);
        if (n == 0) {
            AwaitSocket(need);
            continue;
        }
        if (n < 0) {
            closedByPeer_ = true;
            break;
        }
        buffer.push_back(c);
        if (c == '\n') {
            gotLineFeed = true;
            break;
        }
        // Cutting the line would lose the rest of the reply and desynchronise the conversation.
        if (buffer.size() >= kMaxLine) RaiseError(kLineTooLong, true);
    }
    counter_.Stop();
    int code = -1;
    // Trailing CR and LF are stripped, e.g. "250 OK\r\n" becomes "250 OK" and returns 250. A line
    // cut off by a close returns -1.
    if (gotLineFeed) {
        while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) buffer.pop_back();
        line = buffer;
        code = ReplyCode(line);
    }
    CheckCancelAndTimeOut();
    // An empty reply would read as a server error with no text; say what happened.
    if (!gotLineFeed && closedByPeer_) RaiseError(kClosedByServer, true);
    return code;
}

void TagSocket::StartTLS(const std::string& hostName) {
    if (cancelRequested_) CancelPath();
    if (!Connected()) RaiseSocketError(kNotConnected);
    std::string error;
    // A session that cannot be set up fails with its error text and disconnects.
    std::unique_ptr<TTlsSession> session = TTlsSession::Open(socket_, hostName, CAFile, error);
    if (!session) RaiseMessage(error, true);
    counter_.Start();
    for (;;) {
        const TTlsStep step = session->Handshake();
        if (step == TTlsStep::Done) break;
        // The session is stored before raising, so TlsFailure can read its message and Disconnect
        // can shut it down.
        if (step == TTlsStep::Failed || step == TTlsStep::Closed) {
            tls_ = std::move(session);
            if (step == TTlsStep::Closed) RaiseError(kClosedByServer, true);
            TlsFailure();
        }
        const Await need = step == TTlsStep::WantRead ? Await::DataToRead : Await::ReadyToWrite;
        (need == Await::DataToRead ? dataToRead_ : readyToWrite_) = false;
        while (!Done(need) && !cancelRequested_ && !counter_.TimedOut() && !notificationError_) Pump(need);
        if (cancelRequested_) CancelPath();
        if (counter_.TimedOut()) TimeOutPath();
        if (notificationError_) RaiseError(notificationCode_, true);
    }
    counter_.Stop();
    tls_ = std::move(session);
}

void TagSocket::TlsFailure() {
    // A connection that failed here is of no further use, not even for QUIT.
    RaiseMessage(tls_->Message(), true);
}

int TagSocket::ReadReply(std::vector<std::string>& lines) {
    lines.clear();
    const int code = ReceiveLine(LastReply);
    lines.push_back(LastReply);
    // A "-" right after the code marks a multi-line reply. Lines are read until one carries the
    // same code followed by a space or nothing, e.g. "250-a", "250-b", "250 c" gives three lines
    // and 250.
    if (code > 0 && LastReply.find('-') == 3) {
        for (;;) {
            ReceiveLine(LastReply);
            lines.push_back(LastReply);
            // A last line may be the bare code.
            if (ReplyCode(LastReply) == code && (LastReply.find(' ') == 3 || LastReply.size() == 3)) break;
        }
    }
    return code;
}

int TagSocket::ReadReply() {
    std::vector<std::string> lines;
    return ReadReply(lines);
}

void TagSocket::SendStream(TStream& stream) {
    if (cancelRequested_) CancelPath();
    if (!Connected()) RaiseSocketError(kNotConnected);
    stream.SetPosition(0);
    const std::int64_t size = stream.Size();
    char block[kBlockSize + 1];
    bool last = false;
    while (!last && !cancelRequested_ && !counter_.TimedOut()) {
        std::memset(block, 0, sizeof block);
        const std::size_t read = stream.Read(block, kBlockSize);
        SendBuffer(block, read, true);
        // A short read marks the end, so a stream whose size is an exact multiple of kBlockSize
        // ends with a zero-byte send.
        last = read < kBlockSize;
        const std::int64_t position = stream.Position();
        if (OnProgress) OnProgress(this, PercentOf(position, size), position);
    }
    CheckCancelAndTimeOut();
    // The final 0, 0 call tells OnProgress the transfer is over.
    if (OnProgress) OnProgress(this, 0, 0);
}

void TagSocket::RaiseSocketError(int number) {
    RaiseError(number, number == kConnectionReset);
}

void TagSocket::RaiseError(int number, bool disconnect) {
    // Number 0 means no error, so nothing is raised.
    if (number == 0) return;
    RaiseMessage(FindStr(number).value_or("Error #" + std::to_string(number)), disconnect);
}

// OnError runs before the disconnect, so a handler still sees the socket open.
void TagSocket::RaiseMessage(std::string message, bool disconnect) {
    counter_.Stop();
    if (OnError) OnError(this, message);
    if (disconnect) Disconnect();
    throw ESocketError(message);
}

void TagSocket::CheckCancelAndTimeOut() {
    if (counter_.TimedOut()) TimeOutPath();
    if (cancelRequested_) CancelPath();
}

// A time-out also drops any look-up and disconnects; CancelPath leaves that to Cancel.
void TagSocket::TimeOutPath() {
    counter_.Stop();
    std::string message = LoadStr(kTimedOutText);
    if (OnError) OnError(this, message);
    CancelLookup();
    Disconnect();
    throw ETimedOutError(LoadStr(kTimedOutText));
}

void TagSocket::CancelPath() {
    counter_.Stop();
    std::string message = LoadStr(kCanceledText);
    if (OnError) OnError(this, message);
    throw ECanceledError(LoadStr(kCanceledText));
}

int TmsMailBase::TimeOut() const {
    return Counter().TimeOut;
}

void TmsMailBase::SetTimeOut(int seconds) {
    Counter().TimeOut = seconds;
}

void TmsMailBase::Open() {
    if (Connected()) return;
    Connect();
    Login();
}

// Logout runs before Disconnect, while the connection can still carry it.
void TmsMailBase::Close() {
    if (!Connected()) return;
    Logout();
    Disconnect();
}

} // namespace qv
