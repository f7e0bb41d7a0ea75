/*
 * Drives TagWinsock and TagSocket against TScriptServer peers on loopback. The tests check library
 * loading, error-number mapping, reply parsing, address resolution over IPv4 and IPv6, fallback
 * across addresses, the dial hook, time-outs, resets, cancellation, line limits and stream
 * sending. Most tests point TLineClient at a server whose script runs on its own thread, then
 * compare what the client read with what the script recorded. The fixture collects every OnError
 * message, so each expected exception can also be checked to have passed through that callback
 * first.
 */
#include "net/agsocket.h"

#include "ScriptServer.h"
#include "base/Seams.h"
#include "base/Streams.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qv;
using qv::test::ClosedPort;
using qv::test::MessageOf;
using qv::test::TScriptPeer;
using qv::test::TScriptServer;

namespace {

// The smallest protocol: its login is the TCP connection.
class TLineClient : public TmsMailBase {
public:
    // ResetState runs before the base Connect, so a client reused across looping cases starts each
    // round the same way.
    void Connect() override {
        ResetState();
        TmsMailBase::Connect();
    }
    // Login only opens the TCP connection to the resolved addresses, so Open here amounts to
    // resolving plus connecting.
    void Login() override { ConnectSocket(); }
    void Logout() override {}
    // Puts an address before the ones the server name gave.
    void TryFirst(const std::string& text, int port) {
        TSocketAddress address;
        ASSERT_TRUE(Winsock().NumericAddress(text, address));
        address.SetPort(port);
        Addresses().insert(Addresses().begin(), address);
    }
};

class SocketTest : public ::testing::Test {
protected:
    // LoadWinsock must come before any socket call; an unloaded TagWinsock raises "Winsock is not
    // loaded" instead.
    void SetUp() override {
        Winsock().LoadWinsock();
        client.SetTimeOut(10);
        client.OnError = [this](TagSocket*, std::string& msg) { errors.push_back(msg); };
    }
    double Seconds(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }

    TLineClient client;
    std::vector<std::string> errors;
};

// Three distinct errors are checked. A library that cannot be found leaves the object unloaded.
// Socket before LoadWinsock is refused. A function the loaded library lacks is named in the
// message. A socket from the loaded library can then be opened and closed before unloading.
TEST(TagWinsockTest, ReportsMissingLibraryUnloadedLibraryAndMissingFunction) {
    TagWinsock missing("libqv-no-such-socket-library.so");
    EXPECT_EQ(MessageOf<EWinsockDLLError>([&] { missing.LoadWinsock(); }), "Winsock not found");
    EXPECT_FALSE(missing.IsLoaded());

    TagWinsock ws;
    EXPECT_EQ(MessageOf<EWinsockDLLError>([&] { ws.Socket(AF_INET, SOCK_STREAM, 0); }),
              "Winsock is not loaded");
    ws.LoadWinsock();
    EXPECT_TRUE(ws.IsLoaded());
    EXPECT_EQ(MessageOf<EWinsockDLLError>([&] { ws.GetProc("WSAStartup"); }),
              "Function WSAStartup not found");
    const int fd = ws.Socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    ws.CloseSocket(fd);
    ws.UnloadWinsock();
    EXPECT_FALSE(ws.IsLoaded());
}

// Pairs system errno and resolver codes with the numbers the classes report.
TEST(TagWinsockTest, MapsSystemErrorsOntoSocketErrorNumbers) {
    EXPECT_EQ(SocketErrorOf(ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorOf(ECONNRESET), 10054);
    EXPECT_EQ(SocketErrorOf(EAGAIN), 10035);
    EXPECT_EQ(SocketErrorOf(ETIMEDOUT), 10060);
    EXPECT_EQ(SocketErrorOf(EHOSTUNREACH), 10065);
    EXPECT_EQ(ResolverErrorOf(EAI_NONAME, 0), 11001);
    EXPECT_EQ(ResolverErrorOf(EAI_AGAIN, 0), 11002);
}

// The code comes from the first three characters when they are digits. "25" still reads as 25. Any
// non-digit among them, a leading space or an empty line gives -1.
TEST_F(SocketTest, ReplyCodeReadsTheFirstThreeCharacters) {
    const std::pair<const char*, int> cases[] = {
        {"250 ok", 250}, {"354", 354}, {"25", 25}, {"abc", -1}, {"", -1}, {"2x0 no", -1}, {" 250", -1},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(client.ReplyCode(line), code) << line;
}

// After each reply the server sends "999 next", so the test also shows ReadReply stops at the
// reply's last line and leaves the next one for ReceiveLine. A continuation reply ends only at a
// line with its own code and no hyphen: "251 other" inside a "250-" reply does not end it, while a
// bare "250" does. A line without a code is a one-line reply with -1, and a bare LF ends a line
// like CR LF.
TEST_F(SocketTest, ReadsWholeRepliesAndLeavesTheNextLineUnread) {
    struct Case {
        const char* sent;
        int code;
        const char* last;
    };
    const Case cases[] = {
        {"220 ready\r\n", 220, "220 ready"},
        {"250-first\r\n250-second\r\n250 last\r\n", 250, "250 last"},
        {"250-a\r\n251 other\r\n250 end\r\n", 250, "250 end"},
        {"250-a\r\n250\r\n", 250, "250"},
        {"hello there\r\n", -1, "hello there"},
        {"354 bare line feed\n", 354, "354 bare line feed"},
    };
    for (const auto& c : cases) {
        // Built inside the loop so every case gets a fresh server. Its destructor joins the script
        // once client.Close lets WaitForClose return.
        TScriptServer server([&](TScriptPeer& peer) {
            peer.Send(std::string(c.sent) + "999 next\r\n");
            peer.WaitForClose();
        });
        client.Server = server.Server();
        client.Open();
        EXPECT_EQ(client.ReadReply(), c.code) << c.sent;
        EXPECT_EQ(client.LastReply, c.last);
        std::string next;
        EXPECT_EQ(client.ReceiveLine(next), 999);
        EXPECT_EQ(next, "999 next");
        client.Close();
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(SocketTest, SendsLinesWithCrLf) {
    TScriptServer server([](TScriptPeer& peer) {
        peer.ReadLine();
        peer.ReadLine();
        peer.WaitForClose();
    });
    client.Server = server.Server();
    client.Open();
    client.SendLine("HELO host");
    client.SendLine("");
    client.Close();
    // Stop joins the script thread first, so Received holds both lines, the empty one included,
    // before they are compared.
    server.Stop();
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"HELO host", ""}));
}

TEST_F(SocketTest, ResolvesHostNamesAndFindsThePort) {
    TScriptServer server([](TScriptPeer& peer) {
        peer.Line("220 hello");
        peer.WaitForClose();
    });
    // A host name goes through the look-up; a port that is not a number falls back to the
    // service, and an unknown service to DefaultPort.
    for (const std::string& name :
         {"localhost:" + std::to_string(server.Port()), std::string("127.0.0.1:smtp")}) {
        client.Server = name;
        client.ServiceName = "qv-no-such-service";
        client.DefaultPort = server.Port();
        client.Open();
        EXPECT_EQ(client.ServerAddress(), "127.0.0.1");
        EXPECT_EQ(client.Port(), server.Port());
        EXPECT_EQ(client.ReadReply(), 220) << name;
        client.Close();
    }
    EXPECT_FALSE(client.LocalHost.empty());

    // A known service gives its port without connecting.
    client.Server = "127.0.0.1";
    client.ServiceName = "smtp";
    client.Connect();
    EXPECT_EQ(client.Port(), 25);
    client.Disconnect();
    EXPECT_TRUE(errors.empty());
}

// Both the bracketed form with a port and the bare "::1" reach the IPv6 server. The bare form uses
// DefaultPort, since the service is unknown.
TEST_F(SocketTest, ReachesAServerOnIpv6) {
    TScriptServer server(
        [](TScriptPeer& peer) {
            peer.Line("220 over IPv6");
            peer.WaitForClose();
        },
        AF_INET6);
    for (const std::string& name : {server.Server(), std::string("::1")}) {
        client.Server = name;
        client.ServiceName = "qv-no-such-service";
        client.DefaultPort = server.Port();
        client.Open();
        EXPECT_EQ(client.ServerAddress(), "::1") << name;
        EXPECT_EQ(client.ReadReply(), 220) << name;
        // A host without a domain name greets by its address.
        client.LocalHost = "host";
        EXPECT_EQ(client.GreetingName(), "[IPv6:::1]");
        client.LocalHost = "host.example.org";
        EXPECT_EQ(client.GreetingName(), "host.example.org");
        client.Close();
    }
    EXPECT_TRUE(errors.empty());
}

// The refused "::1" address is tried first, and Login moves on to the next address and succeeds on
// 127.0.0.1. In the second half both addresses refuse, and Login raises the error of the one it
// tried last and leaves the client unconnected.
TEST_F(SocketTest, TriesEveryAddressInTurn) {
    TScriptServer server([](TScriptPeer& peer) {
        peer.Line("220 second address");
        peer.WaitForClose();
    });
    client.Server = server.Server();
    client.Connect();
    // An IPv6 address that refuses comes first, as a server reachable only over
    // one of its families would look.
    client.TryFirst("::1", ClosedPort());
    client.Login();
    EXPECT_EQ(client.ServerAddress(), "127.0.0.1");
    EXPECT_EQ(client.ReadReply(), 220);
    client.Close();

    // When every address fails, the last failure is the one reported.
    client.Server = "127.0.0.1:" + std::to_string(ClosedPort());
    client.Connect();
    client.TryFirst("::1", ClosedPort());
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Login(); }), "Connection refused");
    EXPECT_FALSE(client.Connected());
}

// A bare TagSocket can run Connect, ConnectSocket and Disconnect twice in a row. The second round
// resolves and connects just like the first.
TEST_F(SocketTest, ConnectsAgainWithoutAStateReset) {
    TScriptServer server([](TScriptPeer& peer) { peer.WaitForClose(); });
    TagSocket socket;
    socket.Server = "localhost";
    socket.ServiceName = "qv-no-such-service";
    socket.DefaultPort = server.Port();
    for (int round = 0; round < 2; ++round) {
        socket.Connect();
        EXPECT_EQ(socket.ServerAddress(), "127.0.0.1") << round;
        EXPECT_EQ(socket.Port(), server.Port()) << round;
        socket.ConnectSocket();
        socket.Disconnect();
    }
}

// Open calls the RAS hook's Dial before the connection is made and OnOpen fires. Close fires
// OnClosed and then calls the hook's Abort, in that order.
TEST_F(SocketTest, DialsBeforeConnectingAndHangsUpOnDisconnect) {
    struct TRecordingRas : TRasHook {
        std::vector<std::string> calls;
        void Dial() override { calls.push_back("dial"); }
        void Abort() override { calls.push_back("abort"); }
    } ras;
    TScriptServer server([](TScriptPeer& peer) { peer.WaitForClose(); });
    client.RAS = &ras;
    client.OnOpen = [&](TagSocket*) { ras.calls.push_back("open"); };
    client.OnClosed = [&](TagSocket*) { ras.calls.push_back("closed"); };
    client.Server = server.Server();
    client.Open();
    client.Close();
    EXPECT_EQ(ras.calls, (std::vector<std::string>{"dial", "open", "closed", "abort"}));
}

// Open checks Server and then the service needed for a port that is not a number. Sending or
// reading without a connection is refused. All four errors also pass through OnError, which is why
// the count is four.
TEST_F(SocketTest, RefusesMissingServerAndServiceAndUnconnectedUse) {
    client.Server = "";
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Open(); }), "Server property is required");
    client.Server = "127.0.0.1:abc";
    client.ServiceName = "";
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Open(); }), "Service name is required");
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.SendLine("x"); }),
              "You have to connect to the server first");
    std::string line;
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.ReceiveLine(line); }),
              "You have to connect to the server first");
    EXPECT_EQ(errors.size(), 4u);
}

// The unknown host goes through OnError before the exception is raised, and no connection is left
// behind.
TEST_F(SocketTest, UnknownHostIsReportedThroughOnErrorFirst) {
    client.Server = "qv-no-such-host.invalid:25";
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Open(); }), "Host not found");
    EXPECT_EQ(errors, (std::vector<std::string>{"Host not found"}));
    EXPECT_FALSE(client.Connected());
}

// OnError takes the message by reference, and the exception carries whatever text the handler
// leaves there.
TEST_F(SocketTest, OnErrorMayChangeTheMessage) {
    client.OnError = [](TagSocket*, std::string& msg) { msg = "Mail server unknown: " + msg; };
    client.Server = "qv-no-such-host.invalid:25";
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Open(); }), "Mail server unknown: Host not found");
}

// A refused connection ends at once rather than at the 30-second time-out; 15 seconds leaves room
// on a slow machine.
TEST_F(SocketTest, RefusedConnectionEndsTheWaitAtOnce) {
    client.SetTimeOut(30);
    client.Server = "127.0.0.1:" + std::to_string(ClosedPort());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.Open(); }), "Connection refused");
    EXPECT_LT(Seconds(start), 15.0);
    EXPECT_EQ(errors, (std::vector<std::string>{"Connection refused"}));
    EXPECT_FALSE(client.Connected());
}

// A silent server makes ReadReply wait the full one-second time-out, with 0.9 allowing for timer
// granularity. The client then reports the time-out through OnError, closes itself and fires
// OnClosed exactly once.
TEST_F(SocketTest, SilenceEndsByTheTimeOutAndCloses) {
    TScriptServer server([](TScriptPeer& peer) { peer.WaitForClose(); });
    client.Server = server.Server();
    client.SetTimeOut(1);
    int closed = 0;
    client.OnClosed = [&](TagSocket*) { ++closed; };
    client.Open();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageOf<ETimedOutError>([&] { client.ReadReply(); }), "Operation timed out");
    EXPECT_GE(Seconds(start), 0.9);
    EXPECT_EQ(errors, (std::vector<std::string>{"Operation timed out"}));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(closed, 1);
}

TEST_F(SocketTest, ResetByPeerRaisesAndCloses) {
    TScriptServer server([](TScriptPeer& peer) {
        peer.ReadLine();
        // Reset closes with SO_LINGER set to zero, so the client reads a reset rather than an
        // orderly end.
        peer.Reset();
    });
    client.Server = server.Server();
    client.Open();
    client.SendLine("NOOP");
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.ReadReply(); }), "Connection reset by peer");
    EXPECT_EQ(errors, (std::vector<std::string>{"Connection reset by peer"}));
    EXPECT_FALSE(client.Connected());
}

// The server closes after a continuation line and an unterminated fragment. ReadReply raises a
// close error, leaves LastReply empty rather than holding the fragment, and the client ends up
// disconnected.
TEST_F(SocketTest, ServerClosingMidReplyIsAClearError) {
    TScriptServer server([](TScriptPeer& peer) {
        peer.Send("220-first\r\n220 partial");
        peer.Close();
    });
    client.Server = server.Server();
    client.Open();
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.ReadReply(); }), "The server closed the connection");
    EXPECT_EQ(client.LastReply, "");
    EXPECT_FALSE(client.Connected());
}

TEST_F(SocketTest, LinesUpTo1024BytesFitAndLongerOnesFail) {
    // "250 " plus 1018 characters plus CR LF is exactly 1024 bytes and is read whole. The next
    // line, one character longer at 1025 bytes, must fail and disconnect.
    const std::string fits = "250 " + std::string(1018, 'x'); // 1024 bytes with CR LF
    TScriptServer server([&](TScriptPeer& peer) {
        peer.Line(fits);
        peer.Line("250 " + std::string(1019, 'y'));
        peer.WaitForClose();
    });
    client.Server = server.Server();
    client.Open();
    EXPECT_EQ(client.ReadReply(), 250);
    EXPECT_EQ(client.LastReply, fits);
    EXPECT_EQ(MessageOf<ESocketError>([&] { client.ReadReply(); }),
              "The server sent a line longer than 1024 bytes");
    EXPECT_FALSE(client.Connected());
}

// The wait pumps the message queue. Cancel on the fifth pump ends it with ECanceledError, fires
// OnCancel once, reports through OnError and closes the connection.
TEST_F(SocketTest, CancelFromTheMessageQueueEndsTheWait) {
    TScriptServer server([](TScriptPeer& peer) { peer.WaitForClose(); });
    client.Server = server.Server();
    client.SetTimeOut(30);
    client.Open();
    TRecordingSeams seams;
    seams.onProcessMessages = [&] {
        if (seams.processMessagesCalls == 5) client.Cancel();
    };
    int canceled = 0;
    client.OnCancel = [&](TagSocket*) { ++canceled; };
    EXPECT_EQ(MessageOf<ECanceledError>([&] { client.ReadReply(); }), "Operation has been canceled");
    EXPECT_EQ(canceled, 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"Operation has been canceled"}));
    EXPECT_FALSE(client.Connected());
}

// Cancel on the first pump stops Open while the host name is still being resolved.
TEST_F(SocketTest, CancelDuringTheHostLookUp) {
    client.Server = "localhost:25";
    TRecordingSeams seams;
    seams.onProcessMessages = [&] { client.Cancel(); };
    EXPECT_EQ(MessageOf<ECanceledError>([&] { client.Open(); }), "Operation has been canceled");
}

// SendStream sends in blocks of 2047 bytes and reports the rounded percentage and running total
// after each one. For 5000 bytes, 2047/5000 is 40.94 and gives 41, and 4094 gives 82. A size that
// is an exact multiple of 2047 reports 100 twice. Every run ends with a (0, 0) report.
TEST_F(SocketTest, SendStreamSendsBlocksAndReportsProgress) {
    struct Case {
        std::int64_t size;
        std::vector<std::pair<int, std::int64_t>> progress;
    };
    const Case cases[] = {
        {1, {{100, 1}, {0, 0}}},
        {2047, {{100, 2047}, {100, 2047}, {0, 0}}},
        {5000, {{41, 2047}, {82, 4094}, {100, 5000}, {0, 0}}},
        // Halves round to even: 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88.
        {16376,
         {{12, 2047},
          {25, 4094},
          {38, 6141},
          {50, 8188},
          {62, 10235},
          {75, 12282},
          {88, 14329},
          {100, 16376},
          {100, 16376},
          {0, 0}}},
    };
    for (const auto& c : cases) {
        std::string payload;
        // The pattern of i*7 plus i/251 changes across blocks, so a dropped, repeated or reordered
        // block would change what the server receives.
        for (std::int64_t i = 0; i < c.size; ++i) payload.push_back(static_cast<char>(i * 7 + i / 251));
        std::string received;
        TScriptServer server([&](TScriptPeer& peer) { received = peer.ReadAll(); });
        client.Server = server.Server();
        std::vector<std::pair<int, std::int64_t>> progress;
        client.OnProgress = [&](TagSocket*, int perc, std::int64_t transferred) {
            progress.emplace_back(perc, transferred);
        };
        client.Open();
        TMemoryStream stream(payload);
        // The stream sits at its end, yet the whole payload is expected at the server, so
        // SendStream must send from the start regardless of the position.
        stream.SetPosition(c.size);
        client.SendStream(stream);
        client.Close();
        // ReadAll ends when Close reaches the server, and Stop joins the script, so received is
        // complete before the comparison.
        server.Stop();
        EXPECT_EQ(progress, c.progress) << c.size;
        EXPECT_TRUE(received == payload) << c.size;
    }
}

} // namespace
