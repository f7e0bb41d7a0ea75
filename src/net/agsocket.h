// The TCP client layer under the mail protocols: TTimeCounter, the socket
// component TagSocket with line and block exchange, and the mail-protocol base
// TmsMailBase. Every wait services the user-interface queue (ProcessMessages)
// so the screen stays live and a cancel can arrive, and every wait is bounded
// by the time-out counter.
#pragma once

#include "base/Exception.h"
#include "net/agwinsock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TStream;
class TTlsSession;
class TagSocket;

// Any socket or layer failure, with a numbered message.
QV_DECLARE_EXCEPTION(ESocketError);
// "Operation timed out".
QV_DECLARE_EXCEPTION(ETimedOutError);
// "Operation has been canceled".
QV_DECLARE_EXCEPTION(ECanceledError);

using TNotifyEvent = std::function<void(TagSocket* sender)>;
using TmsProgressEvent = std::function<void(TagSocket* sender, int perc, std::int64_t transferred)>;
// The handler may change the message; a changed text becomes the ESocketError's message.
using TmsErrorEvent = std::function<void(TagSocket* sender, std::string& msg)>;

// A seconds count-down on the monotonic clock, checked by every wait loop, so
// time-outs hold with or without an event loop. TimedOut stays set once set,
// until the socket's ResetState clears it.
class TTimeCounter {
public:
    int TimeOut = 60;

    void Start();
    void Stop() { running_ = false; }
    // Sets the flag once the running count-down reached zero.
    bool TimedOut();
    void ClearTimedOut() { timedOut_ = false; }
    bool Running() const { return running_; }
    // Milliseconds left before the running count-down ends (0 when not running).
    int RemainingMs() const;

private:
    std::chrono::steady_clock::time_point deadline_{};
    bool running_ = false;
    bool timedOut_ = false;
};

// The dial-up connection a socket dials before connecting and hangs up after.
class TRasHook {
public:
    virtual ~TRasHook() = default;
    virtual void Dial() = 0;
    virtual void Abort() = 0;
};

class TagSocket {
public:
    TagSocket();
    virtual ~TagSocket();
    TagSocket(const TagSocket&) = delete;
    TagSocket& operator=(const TagSocket&) = delete;

    // Host name or dotted address, optionally followed by ":" and a port.
    std::string Server;
    // Port used when neither Server nor the service look-up gives one.
    int DefaultPort = 0;
    // Service to look the port up by when Server names none.
    std::string ServiceName;
    TNotifyEvent OnOpen, OnClosing, OnClosed, OnCancel;
    TmsProgressEvent OnProgress;
    TmsErrorEvent OnError;
    // Optional dial-up connection, not owned.
    TRasHook* RAS = nullptr;
    // The local host name for protocol greetings.
    std::string LocalHost;
    // Certificate authorities (a PEM file) that StartTLS trusts in place of the
    // system's trust store; empty for the system's.
    std::string CAFile;
    // The last line read by ReadReply.
    std::string LastReply;

    bool WinsockLoaded() const;
    void SetWinsockLoaded(bool loaded);
    bool Connected() const { return socket_ != -1; }
    // The server's address as text (dotted IPv4 or IPv6), the one connected to
    // once connected, and the port.
    const std::string& ServerAddress() const { return serverAddressText_; }
    int Port() const { return port_; }

    virtual void ResetState();
    // The first three characters as a number, -1 when they are not one.
    virtual int ReplyCode(const std::string& line) const;
    // Resolves the server, finds the port and creates the socket.
    virtual void Connect();
    virtual void Disconnect();
    virtual void Cancel();

    // The TCP connection itself.
    void ConnectSocket();
    // Sends text followed by CR LF.
    void SendLine(const std::string& text);
    // Reads one CR LF line; returns its reply code.
    int ReceiveLine(std::string& line);
    // Reads one reply, multi-line ones up to their last line; returns the code of the first.
    int ReadReply();
    // The same, keeping every line of the reply.
    int ReadReply(std::vector<std::string>& lines);
    // Turns the connection into a TLS one: the handshake, then the server's
    // certificate verified against the trust store and hostName. Any failure
    // raises ESocketError with a clear message and closes the connection.
    void StartTLS(const std::string& hostName);
    // True once StartTLS succeeded, until the connection closes.
    bool TLSActive() const { return tls_ != nullptr; }
    // The host part of Server, as certificates name it.
    std::string HostPart() const;
    // The name to greet the server with: LocalHost when it is a domain name,
    // else the address of our end of the connection as an address literal
    // ("[192.0.2.1]", "[IPv6:2001:db8::1]"), which servers take from a client
    // whose host has no domain name.
    std::string GreetingName() const;
    // Sends the whole stream from its start in blocks, reporting progress.
    void SendStream(TStream& stream);
    // Reports the numbered error through OnError and raises ESocketError; 0 does nothing.
    void RaiseSocketError(int number);

    // Reply lines longer than this fail the reply.
    static constexpr std::size_t kMaxLine = 1024;
    static constexpr std::size_t kBlockSize = 2047;

protected:
    TTimeCounter& Counter() { return counter_; }
    const TTimeCounter& Counter() const { return counter_; }
    // Every address of the server, tried in this order by ConnectSocket.
    std::vector<TSocketAddress>& Addresses() { return addresses_; }

private:
    struct Lookup;
    enum class Await { HostFound, ServiceFound, ConnectDone, DataToRead, ReadyToWrite };

    void RaiseError(int number, bool disconnect);
    [[noreturn]] void RaiseMessage(std::string message, bool disconnect);
    [[noreturn]] void TlsFailure();
    // One step of the connection's I/O: bytes moved, or 0 when it must wait for `need`.
    std::size_t SendSome(const char* data, std::size_t size, Await& need);
    // 1 for a byte read, 0 when it must wait for `need`, -1 when the peer closed.
    int ReceiveByte(char& c, Await& need);
    void AwaitSocket(Await need);
    [[noreturn]] void TimeOutPath();
    [[noreturn]] void CancelPath();
    void CheckCancelAndTimeOut();
    // Services the queue once and waits for the socket or the look-up up to a short slice.
    void Pump(Await what);
    bool Done(Await what) const;
    void Wait(Await what, bool stopOnError);
    void StartLookup(std::function<void(Lookup&)> work);
    void CancelLookup();
    void SendBuffer(const char* data, std::size_t size, bool restartPerSend);
    void OpenSocket(const TSocketAddress& address);
    void CloseSocketQuietly();

    TTimeCounter counter_;
    int socket_ = -1;
    std::shared_ptr<Lookup> pending_;
    std::unique_ptr<TTlsSession> tls_;
    std::vector<TSocketAddress> addresses_;
    std::string serverAddressText_;
    int port_ = 0;
    bool cancelRequested_ = false;
    bool hostFound_ = false, serviceFound_ = false, connectDone_ = false, dataToRead_ = false,
         readyToWrite_ = false, closedByPeer_ = false;
    bool connecting_ = false;
    bool notificationError_ = false;
    int notificationCode_ = 0;
};

// The base of the mail protocols: connection properties plus Login and Logout.
class TmsMailBase : public TagSocket {
public:
    int TimeOut() const;
    void SetTimeOut(int seconds);

    virtual void Login() = 0;
    virtual void Logout() = 0;

    // Connect and Login unless connected.
    void Open();
    // Logout and Disconnect when connected.
    void Close();
};

} // namespace qv
