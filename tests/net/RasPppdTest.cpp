// TagRas over pppd, played by a stand-in on PATH that follows the course each
// test writes for it (these machines have no PPP in their kernel).
#include "net/agRasCmp.h"

#include "DialPeers.h"
#include "ScriptServer.h"
#include "base/Seams.h"
#include "net/RasProvider.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace qv;
using qv::test::Eventually;
using qv::test::MessageOf;
using qv::test::ReadLines;
using qv::test::TScratchFolder;
using qv::test::WriteText;

namespace {

// Quotes, a backslash, a blank and a letter outside ASCII: everything pppd's option quoting must carry.
constexpr const char* kPassword = "pa \"ss\\wörd 7";

const char* const kConnects = "password\n"
                              "say Serial connection established.\n"
                              "say Using interface ppp0\n"
                              "say Connect: ppp0 <--> /dev/ttyUSB0\n"
                              "say PAP authentication succeeded\n"
                              "say local  IP address 10.64.0.7\n"
                              "say remote IP address 10.64.0.1\n"
                              "runfile 0\n"
                              "wait\n";

class PppdDialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((folder / "peers").c_str(), 0755);
        ::mkdir((folder / "run").c_str(), 0755);
        ::mkdir((folder / "runtime").c_str(), 0700);
        // Only "isp" and "work isp" become entries. The dot file, the two backup names and the
        // subfolder made below are all left out of the phone book.
        for (const char* peer : {"isp", "work isp", ".hidden", "isp~", "isp.dpkg-old"})
            WriteText(folder / "peers" + "/" + peer, "/dev/ttyUSB0\n115200\n");
        ::mkdir((folder / "peers/a folder").c_str(), 0755);
        const std::string path = std::string(QV_SOURCE_DIR) + "/tests/net/stand-in:" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("QV_PPPD_DIR", folder.Path().c_str(), 1);
        ::setenv("QV_PPPD_RUN", (folder / "run").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        // The three fields are the pppd program, the peers folder and the run folder, in the same
        // order the provider test uses.
        ras = std::make_unique<TagRas>(MakePppdProvider({"", folder / "peers", folder / "run"}));
        ras->SetTimeOut(10);
        ras->OnStatusChange = [this](TagRas*, const std::string& text) { statuses.push_back(text); };
        ras->OnDisconnected = [this](TagRas*) { ++disconnects; };
    }
    void TearDown() override {
        ras.reset();
        // Every stand-in started for this test carries its folder in its environment: wait for them
        // to end (a hang-up does not wait), and end any that a failed test left running.
        if (!Eventually([&] { return qv::test::ProcessesShowing(folder.Path()).empty(); }, 3000))
            for (const auto& p : qv::test::ProcessesShowing(folder.Path()))
                ::kill(std::atoi(p.c_str()), SIGKILL);
        // Waits again so that processes killed above are gone before the scratch folder is
        // removed.
        Eventually([&] { return qv::test::ProcessesShowing(folder.Path()).empty(); }, 3000);
    }
    void Course(const std::string& peer, const std::string& steps) {
        WriteText(folder / ("course-" + peer), steps);
    }
    std::vector<std::string> Log() const { return ReadLines(folder / "log"); }
    bool Logged(const std::string& line) const {
        return Eventually([&] {
            const auto log = Log();
            return std::find(log.begin(), log.end(), line) != log.end();
        });
    }
    // Returns the empty string when Dial succeeds. Only an ERASError sets code; any other failure
    // leaves code at its last value.
    std::string DialError() {
        try {
            ras->Dial();
        } catch (const ERASError& e) {
            code = e.ErrorCode;
            return e.Message();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    // Records the message boxes shown and lets a test hook message pumping; the tests read boxes
    // and set onProcessMessages.
    TRecordingSeams seams;
    TScratchFolder folder;
    std::unique_ptr<TagRas> ras;
    std::vector<std::string> statuses;
    int disconnects = 0;
    std::uint32_t code = 0;
};

TEST_F(PppdDialTest, PhoneBookIsThePeersFolder) {
    EXPECT_EQ(ras->Entries().Lines(), (std::vector<std::string>{"isp", "work isp"}));
    ras->SetService("work isp");
    EXPECT_EQ(ras->Service(), "work isp");
    // A folder is refused with one message box, and Service becomes empty instead of keeping "work
    // isp".
    ras->SetService("a folder");
    EXPECT_EQ(ras->Service(), "");
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].text, "Invalid service name");
}

TEST_F(PppdDialTest, DialHandsThePasswordOverUnseenAndHangsUpBySignal) {
    Course("work isp", kConnects);
    ras->SetService("work isp");
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(ras->IsConnected());
    EXPECT_TRUE(ras->DialedHere());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Initializing...", "Dialing...", "Dialing...", "Dialing...",
                                        "Verifying user name and password", "User name and password verified",
                                        "Logging on to Network", "Successfully connected"}));
    EXPECT_TRUE(Logged(std::string("password ") + kPassword));
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    // argv ends with "file " and the path the password is handed through, never the password
    // itself.
    EXPECT_TRUE(log[0].starts_with("argv call work isp nodetach logfd 1 file ")) << log[0];

    // While the line is up: the password is in no command line or environment, and in no file.
    EXPECT_EQ(qv::test::ProcessesShowing("wörd 7"), std::vector<std::string>{});
    EXPECT_TRUE(
        Eventually([&] { return qv::test::RunCommand("ls -A '" + (folder / "runtime") + "'").out.empty(); }));

    // A live link of this entry dialled here is not taken for someone else's.
    EXPECT_FALSE(ras->FindConnection());

    ras->HangUp();
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(ras->IsConnected());
    EXPECT_TRUE(Logged("terminated work isp 15"));
}

// A peer file with its own password line gets no password handed over. An empty Password leaves
// the file option out of argv altogether.
TEST_F(PppdDialTest, APeerWithItsOwnPasswordGetsNoneAndNoPasswordMeansNone) {
    WriteText(folder / "peers/isp", "/dev/ttyUSB0\nuser me\npassword stored-here\n");
    Course("isp", kConnects);
    ras->SetService("isp");
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(Logged("password (none)"));
    ras->HangUp();

    Course("work isp", kConnects);
    ras->SetService("work isp");
    ras->Password.clear();
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(Logged("argv call work isp nodetach logfd 1"));
    ras->HangUp();
}

// pppd's exit status, together with what it said, picks the code and message. Exit 8 after NO
// CARRIER gives 678 but after BUSY gives 676, and exit 2 gives 699 with the said line appended.
TEST_F(PppdDialTest, FailuresRaiseTheirErrorWithPppdsExitStatus) {
    struct Case {
        std::string course;
        std::uint32_t code;
        std::string text;
    };
    const std::vector<Case> cases{
        {"password\nsay Connect: ppp0 <--> /dev/ttyUSB0\nsay PAP authentication failed\nexit 19\n", 691,
         "Access was denied because the user name or password is not valid."},
        {"say NO CARRIER\nsay Connect script failed\nexit 8\n", 678, "The remote computer did not respond."},
        {"say BUSY\nsay Connect script failed\nexit 8\n", 676, "The line is busy."},
        {"say Device /dev/ttyUSB0 is locked by pid 42\nexit 6\n", 633,
         "The modem or other connecting device is already in use or is not configured properly."},
        {"say /etc/ppp/peers/isp: unrecognized option 'fast'\nexit 2\n", 699,
         "The dial-up service reported an error: /etc/ppp/peers/isp: unrecognized option 'fast'"},
        {"exit 4\n", 711, "The dial-up service is not available."},
    };
    ras->SetService("isp");
    ras->Password = kPassword;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.course);
        Course("isp", c.course);
        disconnects = 0;
        EXPECT_EQ(DialError(), c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(ras->IsConnected());
        // Each failed dial reports exactly one disconnect, which is why the counter is reset per
        // case.
        EXPECT_EQ(disconnects, 1);
    }
    // The hand-over pipe goes with every failure.
    EXPECT_EQ(qv::test::RunCommand("ls -A '" + (folder / "runtime") + "'").out, "");

    // A password beyond any pppd takes is refused before pppd is started.
    const auto started = Log().size();
    ras->Password.assign(5000, 'x');
    EXPECT_EQ(DialError(), "Access was denied because the user name or password is not valid.");
    EXPECT_EQ(Log().size(), started);

    ::unlink((folder / "peers/isp").c_str()); // removed since the list was read
    // The peer file is gone although the entry list still names it, so dialling finds no entry and
    // gives code 623.
    EXPECT_EQ(DialError(), "The phone-book entry for this connection could not be found.");
    EXPECT_EQ(code, 623u);
}

TEST_F(PppdDialTest, TimeOutAndCancelHangUpTheDial) {
    // A course that never connects runs into the one-second TimeOut, and the dial is ended with
    // SIGTERM.
    Course("isp", "say Serial connection established.\nwait\n");
    ras->SetService("isp");
    ras->SetTimeOut(1);
    EXPECT_EQ(MessageOf<ETimedOutError>([&] { ras->Dial(); }), "Operation timed out");
    EXPECT_TRUE(Logged("terminated isp 15"));
    EXPECT_EQ(disconnects, 1);

    ::unlink((folder / "log").c_str());
    // The log was deleted, so Logged below can match only the second dial's termination.
    statuses.clear();
    ras->SetTimeOut(10);
    // Aborting from the message pump once three statuses have arrived cancels the dial part-way
    // through.
    seams.onProcessMessages = [&] {
        if (statuses.size() >= 3) ras->Abort();
    };
    EXPECT_EQ(MessageOf<ECanceledError>([&] { ras->Dial(); }), "Operation has been canceled");
    EXPECT_TRUE(Logged("terminated isp 15"));
}

TEST_F(PppdDialTest, ALinkAlreadyUpIsUsedAndLeftUp) {
    // A pppd someone else started for "isp", known by its run file.
    Course("isp", "runfile 3\nwait\n");
    const auto other = qv::test::RunCommand("pppd call isp nodetach >/dev/null 2>&1 & echo $!");
    const pid_t pid = std::atoi(other.out.c_str());
    // The link is found through its run file, ppp3.pid, so the test waits until that file exists.
    ASSERT_TRUE(Eventually([&] { return !ReadLines(folder / "run/ppp3.pid").empty(); }));
    ras->SetService("isp");
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(ras->IsConnected());
    EXPECT_FALSE(ras->DialedHere());
    ras->HangUp();
    EXPECT_EQ(disconnects, 0);
    // kill with signal 0 only checks that the process still exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(Log().size(), 1u); // only the other pppd's start

    // A run file whose pppd is gone names no link.
    ::kill(pid, SIGTERM);
    // An empty cmdline read means the process has ended, so the pid written back into the run file
    // belongs to no pppd.
    EXPECT_TRUE(Eventually([&] { return ReadLines("/proc/" + std::to_string(pid) + "/cmdline").empty(); }));
    WriteText(folder / "run/ppp3.pid", std::to_string(pid) + "\n");
    EXPECT_FALSE(ras->FindConnection());
}

// The smallest protocol: its login is the TCP connection.
class TLineClient : public TmsMailBase {
public:
    void Login() override { ConnectSocket(); }
    void Logout() override {}
};

TEST_F(PppdDialTest, ASocketDialsBeforeConnectingAndHangsUpWhenItDisconnects) {
    Course("isp", kConnects);
    ras->SetService("isp");
    ras->Password = kPassword;
    qv::test::TScriptServer server([](qv::test::TScriptPeer& peer) { peer.WaitForClose(); });
    TLineClient client;
    client.SetWinsockLoaded(true);
    client.SetTimeOut(10);
    // With RAS set, Open dials before it connects and Close hangs up the link it dialled.
    client.RAS = ras.get();
    client.Server = server.Server();
    client.Open();
    EXPECT_TRUE(ras->IsConnected());
    EXPECT_TRUE(client.Connected());
    client.Close();
    EXPECT_TRUE(Logged("terminated isp 15"));
    EXPECT_EQ(disconnects, 1);
}

// MakePppdProvider gives nothing when the pppd program or the peers folder is missing, and a
// provider when both exist.
TEST(PppdProviderTest, MissingWithoutPppdOrItsPeersFolder) {
    TScratchFolder folder;
    EXPECT_FALSE(MakePppdProvider({"/nonexistent/pppd", folder.Path(), folder.Path()}));
    const std::string standIn = std::string(QV_SOURCE_DIR) + "/tests/net/stand-in/pppd";
    EXPECT_FALSE(MakePppdProvider({standIn, folder / "no peers", folder.Path()}));
    EXPECT_TRUE(MakePppdProvider({standIn, folder.Path(), folder.Path()}));
}

} // namespace
