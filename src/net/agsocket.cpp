#include "net/agsocket.h"

#include "base/Seams.h"
#include "base/Streams.h"
#include "base/StringTable.h"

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
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

std::string DottedOf(std::uint32_t networkAddress) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkAddress);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// position * 100 / size, rounded to the nearest integer, halves to even.
int PercentOf(std::int64_t position, std::int64_t size) {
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
    bool done = false;
    int error = 0;
    std::uint32_t address = 0;
    int port = 0;
};

void TTimeCounter::Start() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(TimeOut);
    running_ = true;
}

bool TTimeCounter::TimedOut() {
    if (running_ && std::chrono::steady_clock::now() >= deadline_) timedOut_ = true;
    return timedOut_;
}

int TTimeCounter::RemainingMs() const {
    if (!running_) return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
}

TagSocket::TagSocket() = default;

TagSocket::~TagSocket() {
    pending_.reset();
    if (socket_ != -1) {
        if (Winsock().IsLoaded())
            Winsock().CloseSocket(socket_);
        else
            ::close(socket_);
    }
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

std::string TagSocket::HostPart() const {
    return Server.substr(0, Server.find(':'));
}

void TagSocket::Connect() {
    if (RAS) RAS->Dial();
    if (OnOpen) OnOpen(this);
    if (Server.empty()) RaiseSocketError(kServerRequired);
    const TagWinsock& ws = Winsock();

    char name[512] = {};
    if (ws.GetHostName(name, sizeof name - 1) == 0 && name[0])
        LocalHost = name;
    else
        LocalHost = HostPart();

    const std::string host = HostPart();
    std::uint32_t address = 0;
    if (!ws.InetAddr(host, address)) {
        StartLookup([lookUp = ws.HostLookup(), host](Lookup& result) {
            result.error = lookUp(host, result.address);
        });
        Wait(Await::HostFound, false);
        const auto lookup = std::move(pending_);
        if (notificationError_) RaiseSocketError(notificationCode_);
        if (counter_.TimedOut()) TimeOutPath();
        if (cancelRequested_) CancelPath();
        address = lookup->address;
    }
    serverAddressText_ = DottedOf(address);
    if (!ws.InetAddr(serverAddressText_, serverAddress_)) RaiseSocketError(kResolveError);

    const auto colon = Server.find(':');
    const int given = colon == std::string::npos ? 0 : PortOf(Server.substr(colon + 1));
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
        notificationError_ = false;
        notificationCode_ = 0;
    }

    socket_ = ws.Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ == -1) RaiseSocketError(TagWinsock::LastError());
}

void TagSocket::ConnectSocket() {
    if (cancelRequested_) CancelPath();
    if (!Connected()) RaiseSocketError(kNotConnected);
    const TagWinsock& ws = Winsock();
    if (ws.SetNonBlocking(socket_) != 0) RaiseSocketError(TagWinsock::LastError());

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port_));
    peer.sin_addr.s_addr = serverAddress_;
    connectDone_ = false;
    notificationError_ = false;
    notificationCode_ = 0;
    connecting_ = true;
    if (ws.Connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        connectDone_ = true;
    } else {
        const int err = TagWinsock::LastError();
        if (err != kWouldBlock && err != kInProgress) {
            connecting_ = false;
            RaiseError(err, true);
        }
    }
    // A refused or unreachable peer ends the wait at once with its error.
    Wait(Await::ConnectDone, true);
    connecting_ = false;
    if (cancelRequested_) CancelPath();
    if (counter_.TimedOut()) TimeOutPath();
    if (notificationError_) RaiseError(notificationCode_, true);
}

void TagSocket::Disconnect() {
    if (socket_ != -1) {
        if (OnClosing) OnClosing(this);
        const int fd = socket_;
        socket_ = -1;
        if (Winsock().IsLoaded())
            Winsock().CloseSocket(fd);
        else
            ::close(fd);
        if (OnClosed) OnClosed(this);
    }
    if (RAS) RAS->Abort();
}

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
    auto state = std::make_shared<Lookup>();
    try {
        std::thread([state, work = std::move(work)] {
            Lookup result;
            work(result);
            std::lock_guard lock(state->mutex);
            state->error = result.error;
            state->address = result.address;
            state->port = result.port;
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        RaiseSocketError(SocketErrorOf(e.code().value()));
    }
    pending_ = std::move(state);
}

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
        return dataToRead_;
    case Await::ReadyToWrite:
        return readyToWrite_;
    }
    return false;
}

void TagSocket::Pump(Await what) {
    ProcessMessages();
    if (cancelRequested_ || Done(what)) return;
    const int slice = counter_.Running() ? std::min(kSliceMs, counter_.RemainingMs()) : kSliceMs;

    if (what == Await::HostFound || what == Await::ServiceFound) {
        const auto lookup = pending_;
        if (!lookup) return;
        std::unique_lock lock(lookup->mutex);
        if (!lookup->finished.wait_for(lock, std::chrono::milliseconds(slice), [&] { return lookup->done; }))
            return;
        (what == Await::HostFound ? hostFound_ : serviceFound_) = true;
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
        if (ws.GetSockOpt(socket_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        return SocketErrorOf(err);
    };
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
    if ((watch.revents & POLLERR) && !dataToRead_) {
        if (const int code = takeError(); code != 0) {
            notificationError_ = true;
            notificationCode_ = code;
        }
    }
}

void TagSocket::Wait(Await what, bool stopOnError) {
    counter_.Start();
    while (!Done(what) && !cancelRequested_ && !counter_.TimedOut() && !(stopOnError && notificationError_))
        Pump(what);
    counter_.Stop();
}

void TagSocket::SendBuffer(const char* data, std::size_t size, bool restartPerSend) {
    const TagWinsock& ws = Winsock();
    counter_.Start();
    std::size_t sent = 0;
    while (sent < size && !cancelRequested_ && !counter_.TimedOut()) {
        ProcessMessages();
        if (cancelRequested_ || socket_ == -1) break;
        const ssize_t n = ws.Send(socket_, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            const int err = TagWinsock::LastError();
            if (err != kWouldBlock && !cancelRequested_) RaiseError(err, err == kConnectionReset);
            readyToWrite_ = false;
            Pump(Await::ReadyToWrite);
            continue;
        }
        sent += static_cast<std::size_t>(n);
        if (restartPerSend && n > 0) counter_.Start();
    }
    counter_.Stop();
    if (sent < size && socket_ == -1 && !cancelRequested_) RaiseSocketError(kNotConnected);
}

void TagSocket::SendLine(const std::string& text) {
    if (!Connected()) RaiseSocketError(kNotConnected);
    const std::string line = text + "\r\n";
    SendBuffer(line.data(), line.size(), false);
    if (counter_.TimedOut()) TimeOutPath();
    if (cancelRequested_) CancelPath();
}

int TagSocket::ReceiveLine(std::string& line) {
    if (!Connected()) RaiseSocketError(kNotConnected);
    Wait(Await::DataToRead, true);
    CheckCancelAndTimeOut();
    if (notificationError_) RaiseError(notificationCode_, notificationCode_ == kConnectionReset);

    const TagWinsock& ws = Winsock();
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
        const ssize_t n = ws.Recv(socket_, &c, 1, 0);
        if (n < 0) {
            const int err = TagWinsock::LastError();
            if (err == kWouldBlock) {
                dataToRead_ = false;
                Pump(Await::DataToRead);
                continue;
            }
            if (cancelRequested_) break;
            RaiseError(err, err == kConnectionReset);
        }
        if (n == 0) {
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

int TagSocket::ReadReply() {
    const int code = ReceiveLine(LastReply);
    if (code > 0 && LastReply.find('-') == 3) {
        for (;;) {
            ReceiveLine(LastReply);
            // A last line may be the bare code.
            if (ReplyCode(LastReply) == code && (LastReply.find(' ') == 3 || LastReply.size() == 3)) break;
        }
    }
    return code;
}

void TagSocket::SendStream(TStream& stream) {
    if (!Connected()) RaiseSocketError(kNotConnected);
    stream.SetPosition(0);
    const std::int64_t size = stream.Size();
    char block[kBlockSize + 1];
    bool last = false;
    while (!last && !cancelRequested_ && !counter_.TimedOut()) {
        std::memset(block, 0, sizeof block);
        const std::size_t read = stream.Read(block, kBlockSize);
        SendBuffer(block, read, true);
        last = read < kBlockSize;
        const std::int64_t position = stream.Position();
        if (OnProgress) OnProgress(this, PercentOf(position, size), position);
    }
    CheckCancelAndTimeOut();
    if (OnProgress) OnProgress(this, 0, 0);
}

void TagSocket::RaiseSocketError(int number) {
    RaiseError(number, number == kConnectionReset);
}

void TagSocket::RaiseError(int number, bool disconnect) {
    if (number == 0) return;
    counter_.Stop();
    std::string message = FindStr(number).value_or("Error #" + std::to_string(number));
    if (OnError) OnError(this, message);
    if (disconnect) Disconnect();
    throw ESocketError(message);
}

void TagSocket::CheckCancelAndTimeOut() {
    if (counter_.TimedOut()) TimeOutPath();
    if (cancelRequested_) CancelPath();
}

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

void TmsMailBase::Close() {
    if (!Connected()) return;
    Logout();
    Disconnect();
}

} // namespace qv
