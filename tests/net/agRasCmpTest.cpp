// TagRas against NetworkManager as python-dbusmock plays it on a private bus,
// and without any dial-up service.
#include "net/agRasCmp.h"

#include "DialPeers.h"
#include "ScriptServer.h"
#include "base/Seams.h"
#include "net/RasProvider.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>

using namespace qv;
using qv::test::MessageOf;
using qv::test::TNmPeer;

namespace {

constexpr const char* kPassword = "pa \"ss\\wörd";

// A phone book of every kind, one of them named in another script.
const std::string kPhoneBook = R"({"connections": [
  {"id": "Mobile ISP", "type": "gsm", "password": "pa \"ss\\wörd", "flags": 1},
  {"id": "Office VPN", "type": "vpn", "password": "pa \"ss\\wörd", "flags": 2,
   "course": [[20, "vpn", 1, 0], [20, "vpn", 2, 0], [20, "secrets", "vpn"], [20, "vpn", 3, 0],
              [20, "vpn", 4, 0], [20, "state", 2, 1]]},
  {"id": "Wired", "type": "802-3-ethernet"},
  {"id": "Телефон", "type": "bluetooth", "bluetooth": "dun"},
  {"id": "Headset", "type": "bluetooth", "bluetooth": "panu"},
  {"id": "DSL", "type": "pppoe"}
]})";

std::vector<std::string> Lines(const TStringList& list) {
    return list.Lines();
}

// Each test builds its fixture through Start, which may be called more than once in one test to
// get a fresh peer and TagRas. Start does not clear statuses, disconnects or code, so a test that
// loops over cases must reset the ones it checks itself.
class NmDialTest : public ::testing::Test {
protected:
    // The TNmPeer plays NetworkManager from the JSON scenario. The provider is bound to that
    // peer's bus address, so a later Start drops the old peer and the old TagRas together.
    void Start(const std::string& scenario) {
        peer = std::make_unique<TNmPeer>(scenario);
        auto provider = MakeNetworkManagerProvider(peer->Address());
        ASSERT_TRUE(provider);
        ras = std::make_unique<TagRas>(std::move(provider));
        // Ten seconds bounds every dial in these tests. The default shown in the first test is
        // 120.
        ras->SetTimeOut(10);
        // Both callbacks only record what they are given. The tests then compare statuses in order
        // and count disconnects; some tests replace OnStatusChange after Start to act in the
        // middle of a dial.
        ras->OnStatusChange = [this](TagRas*, const std::string& text) { statuses.push_back(text); };
        ras->OnDisconnected = [this](TagRas*) { ++disconnects; };
    }
    // Dials and returns the error text, empty when the dial succeeded.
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

    // Declared first among the members, so it exists before any TagRas the test builds. Tests read
    // its recorded boxes and processMessagesCalls, and can hook onProcessMessages to act while a
    // dial is waiting.
    TRecordingSeams seams;
    std::unique_ptr<TNmPeer> peer;
    std::unique_ptr<TagRas> ras;
    std::vector<std::string> statuses;
    int disconnects = 0;
    std::uint32_t code = 0;
};

// With a null provider there is no service. Listing gives nothing, and SetService shows one error
// box and keeps the service empty. Dial returns without error and reports a connection that was
// not dialled here, and HangUp has nothing to end. The test also checks the defaults: a 120-second
// time-out, ForceService and RemovePassword both on.
TEST(TagRasTest, WithoutAServiceListsNothingAndDialsNothing) {
    TRecordingSeams seams;
    TagRas ras(nullptr);
    EXPECT_FALSE(ras.RasAvailable());
    EXPECT_TRUE(ras.GetEntries().Empty());
    ras.SetService("Mobile ISP");
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].text, "TagRas component was unable to detect\rRAS on your system.");
    EXPECT_EQ(seams.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ras.Service(), "");
    EXPECT_FALSE(ras.FindConnection());
    ras.Dial(); // "<I'm already connected>": nothing to dial
    EXPECT_TRUE(ras.IsConnected());
    EXPECT_FALSE(ras.DialedHere());
    ras.HangUp(); // nothing to hang up with
    EXPECT_EQ(ras.TimeOut(), 120);
    EXPECT_TRUE(ras.ForceService);
    EXPECT_TRUE(ras.RemovePassword);
}

// Several states share one text, and states outside the table's meaning give an empty string, as 1
// and 8193 show. The streamed state makes a failing row name its input.
TEST(TagRasTest, StatusTextsFollowTheDialStates) {
    const std::vector<std::pair<int, std::string>> cases{
        {0, "Initializing..."},
        {1, ""},
        {2, "Dialing..."},
        {3, "Dialing..."},
        {4, "Dialing..."},
        {5, "Verifying user name and password"},
        {19, "Verifying user name and password"},
        {14, "User name and password verified"},
        {21, "Logging on to Network"},
        {8192, "Successfully connected"},
        {8193, ""},
    };
    // Each case is checked independently of the others.
    for (const auto& [state, text] : cases) EXPECT_EQ(TagRas::StatusText(state), text) << state;
}

// Covers two ways the provider can be missing. An address where no bus answers gives no provider.
// A bus whose peer plays no NetworkManager ("absent") gives none either.
TEST(TagRasTest, NetworkManagerIsMissingWhereNoBusOrNoServiceAnswers) {
    EXPECT_FALSE(MakeNetworkManagerProvider("unix:path=/nonexistent/qv-no-bus"));
    TNmPeer empty(R"({"absent": true})");
    EXPECT_FALSE(MakeNetworkManagerProvider(empty.Address()));
}

// Entries keeps only the connections that dial or tunnel: gsm, vpn, bluetooth with "dun", and
// pppoe. The wired one and the bluetooth "panu" one are dropped, and the phone book's order is
// kept.
TEST_F(NmDialTest, PhoneBookHoldsTheConnectionsThatDialOrTunnel) {
    Start(kPhoneBook);
    EXPECT_EQ(Lines(ras->Entries()),
              (std::vector<std::string>{"Mobile ISP", "Office VPN", "Телефон", "DSL"}));
    EXPECT_TRUE(ras->RasAvailable());

    ras->SetService("Телефон");
    EXPECT_EQ(ras->Service(), "Телефон");
    // A name the service knows but that is not in Entries is rejected with a box, and the current
    // service is cleared rather than kept.
    ras->SetService("Wired"); // up to the service, not a dial-up connection
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].text, "Invalid service name");
    EXPECT_EQ(seams.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ras->Service(), "");
    ras->SetService("Mobile ISP");
    // An empty name clears the service without any box, so the box count stays at one.
    ras->SetService("");
    EXPECT_EQ(ras->Service(), "");
    EXPECT_EQ(seams.boxes.size(), 1u);
}

// A successful dial reports the statuses in this order, with "Dialing..." twice. The password
// reaches the peer only through the secret agent's answer. The agent is unregistered once the line
// is up. The dial loop pumps the message queue while it waits.
TEST_F(NmDialTest, DialFollowsTheStatesAndHandsThePasswordToNetworkManagerOnly) {
    Start(kPhoneBook);
    ras->SetService("Mobile ISP");
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(ras->IsConnected());
    EXPECT_TRUE(ras->DialedHere());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Initializing...", "Dialing...", "Dialing...",
                                        "Verifying user name and password", "User name and password verified",
                                        "Logging on to Network", "Successfully connected"}));
    // kPassword holds a space, a quote, a backslash and non-ASCII letters, so this match also
    // shows the text crossed the bus unaltered.
    EXPECT_TRUE(peer->Saw(std::string("secrets Mobile ISP gsm ") + kPassword));
    EXPECT_TRUE(peer->Saw("unregister")); // no agent is left behind once the line is up
    EXPECT_GT(seams.processMessagesCalls, 0);

    // The service may not be changed under a live connection.
    ras->SetService("DSL");
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].text, "This property can be set only before\restablishing the connection");
    EXPECT_EQ(ras->Service(), "Mobile ISP");

    // Because this connection was dialled here, HangUp deactivates it and fires OnDisconnected
    // exactly once.
    ras->HangUp();
    EXPECT_TRUE(peer->Saw("deactivate Mobile ISP"));
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(ras->IsConnected());
}

// For a vpn connection the agent answers under the "vpn" setting rather than under the connection
// type's own name. The status list still ends with "Successfully connected" after passing "Logging
// on to Network".
TEST_F(NmDialTest, VpnSecretsGoUnderTheVpnSetting) {
    Start(kPhoneBook);
    ras->SetService("Office VPN");
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(peer->Saw(std::string("secrets Office VPN vpn ") + kPassword));
    EXPECT_EQ(statuses.back(), "Successfully connected");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Logging on to Network"), statuses.end());
}

TEST_F(NmDialTest, APasswordTheServiceWouldKeepIsGivenOnlyWhenAllowed) {
    // No flags: NetworkManager keeps the password itself, on its disk.
    Start(R"({"connections": [{"id": "ISP", "type": "gsm", "password": "pa \"ss\\wörd"}]})");
    ras->SetService("ISP");
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "The connection needs a user name or password, and none was given.");
    EXPECT_TRUE(peer->Saw("secrets-refused ISP org.freedesktop.NetworkManager.SecretAgent.NoSecrets"));
    EXPECT_TRUE(ras->Password.empty()) << "wiped once handed over; the customer gives it again";

    ras->RemovePassword = false;
    ras->Password = kPassword;
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(peer->Saw(std::string("secrets ISP gsm ") + kPassword));
}

// Mobile ISP is already active, so Dial succeeds without activating it. DialedHere stays false,
// and HangUp neither deactivates it nor fires OnDisconnected.
TEST_F(NmDialTest, AConnectionAlreadyUpIsUsedAndLeftUp) {
    Start(R"({"connections": [{"id": "Mobile ISP", "type": "gsm"}, {"id": "DSL", "type": "pppoe"}],
              "active": [{"id": "Mobile ISP", "type": "gsm"}, {"id": "Wired", "type": "802-3-ethernet",
                          "ip": "192.168.7.5"}]})");
    ras->SetService("Mobile ISP");
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(ras->IsConnected());
    EXPECT_FALSE(ras->DialedHere());
    ras->HangUp();
    EXPECT_EQ(disconnects, 0);

    // Any connection with an address will do once the named one is not required.
    ras->SetService("DSL");
    EXPECT_EQ(DialError(), "");
    // With ForceService off, FindConnection accepts any active connection with an address, such as
    // Wired here. Dial then again dials nothing.
    ras->ForceService = false;
    EXPECT_TRUE(ras->FindConnection());
    ras->Dial();
    EXPECT_FALSE(ras->DialedHere());
    ras->HangUp();
    // The whole event log is checked. The peer never saw a deactivation, and Mobile ISP was never
    // activated a second time.
    for (const auto& e : peer->Events()) {
        EXPECT_FALSE(e.starts_with("deactivate")) << e;
        EXPECT_NE(e, "activate Mobile ISP");
    }
}

// Every failing dial must raise the listed text and code, leave the line down, fire OnDisconnected
// once and show that activation was tried. The scenarios cover a refused password, a missing
// password, an activation error from the service, and a course that goes through device states to
// a failure.
TEST_F(NmDialTest, FailuresRaiseTheirErrorAndHangUp) {
    struct Case {
        std::string name, connection, password;
        std::uint32_t code;
        std::string text;
    };
    const std::vector<Case> cases{
        {"wrong password", R"({"id": "ISP", "type": "gsm", "password": "right", "flags": 2})", "wrong", 691,
         "Access was denied because the user name or password is not valid."},
        {"no password given", R"({"id": "ISP", "type": "gsm", "password": "right"})", "", 703,
         "The connection needs a user name or password, and none was given."},
        {"no modem", R"({"id": "ISP", "type": "gsm", "activate_error": [
            "org.freedesktop.NetworkManager.ConnectionNotAvailable", "No suitable device found"]})",
         "", 633, "The modem or other connecting device is already in use or is not configured properly."},
        {"busy line", R"({"id": "ISP", "type": "gsm", "course": [[20, "device", 40, 0], [20, "state", 1, 0],
            [20, "device", 120, 23], [0, "state", 3, 1], [0, "state", 4, 1]]})",
         "", 676, "The line is busy."},
        {"service's own error", R"({"id": "ISP", "type": "gsm", "activate_error": [
            "org.freedesktop.NetworkManager.Failed", "Modem firmware is asleep"]})",
         "", 699, "The dial-up service reported an error: Modem firmware is asleep"},
    };
    // Start is called afresh for each case, so each gets its own peer. SCOPED_TRACE names the
    // failing case in every expectation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared by hand because Start leaves them alone; otherwise the disconnect count would
        // grow across cases.
        statuses.clear();
        disconnects = 0;
        Start(R"({"connections": [)" + c.connection + "]}");
        ras->SetService("ISP");
        ras->Password = c.password;
        EXPECT_EQ(DialError(), c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(ras->IsConnected());
        EXPECT_EQ(disconnects, 1);
        EXPECT_TRUE(peer->Saw("activate ISP"));
    }
}

TEST_F(NmDialTest, TheAgentAnswersNoOtherConnectionAndNoOtherCaller) {
    // The service asks for another connection's secrets; meanwhile a stranger on the bus asks too.
    Start(R"({"connections": [
      {"id": "ISP", "type": "gsm", "password": "pa \"ss\\wörd",
       "course": [[20, "device", 40, 0], [600, "device", 50, 0], [20, "secrets", "gsm", "Other"]]},
      {"id": "Other", "type": "gsm", "password": "pa \"ss\\wörd"}]})");
    ras->SetService("ISP");
    ras->Password = kPassword;
    std::future<std::string> stranger;
    // Runs on the first "Dialing..." only; a valid stranger means the call has already started.
    ras->OnStatusChange = [&](TagRas*, const std::string& text) {
        if (text != "Dialing..." || stranger.valid()) return;
        std::string agent;
        // The agent's bus name is the last word of the latest "register " event the peer logged.
        for (const auto& e : peer->Events())
            if (e.starts_with("register ")) agent = e.substr(e.rfind(' ') + 1);
        const std::string command =
            "busctl --address='" + peer->Address() + "' call " + agent +
            " /org/freedesktop/NetworkManager/SecretAgent"
            " org.freedesktop.NetworkManager.SecretAgent GetSecrets"
            " 'a{sa{sv}}osasu' 0 /org/freedesktop/NetworkManager/Settings/0 gsm 0 0 2>&1";
        // std::async with launch::async runs busctl on its own thread, so the agent stays free to
        // answer while the dial waits. Keeping the future in stranger matters: a discarded
        // std::async future would block in its destructor inside this callback.
        stranger = std::async(std::launch::async, [command] { return qv::test::RunCommand(command).out; });
    };
    EXPECT_EQ(DialError(), "The connection needs a user name or password, and none was given.");
    ASSERT_TRUE(stranger.valid());
    const std::string answer = stranger.get();
    EXPECT_NE(answer.find("No secrets"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("wörd"), std::string::npos);
    EXPECT_TRUE(peer->Saw("secrets-refused Other org.freedesktop.NetworkManager.SecretAgent.NoSecrets"));
    EXPECT_TRUE(peer->Saw("unregister"));
}

// With a one-second time-out, a dial that never progresses must end within four seconds. It raises
// ETimedOutError, deactivates the connection and fires OnDisconnected once.
TEST_F(NmDialTest, TimeOutAndCancelHangUpTheDial) {
    const std::string stuck = R"({"connections": [{"id": "ISP", "type": "gsm",
                                    "course": [[20, "device", 40, 0]]}]})";
    Start(stuck);
    ras->SetService("ISP");
    ras->SetTimeOut(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageOf<ETimedOutError>([&] { ras->Dial(); }), "Operation timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(peer->Saw("deactivate ISP"));
    EXPECT_EQ(disconnects, 1);

    // Cancelled from the screen while dialling.
    Start(stuck);
    ras->SetService("ISP");
    seams.onProcessMessages = [&] {
        if (!statuses.empty()) ras->Abort();
    };
    EXPECT_EQ(MessageOf<ECanceledError>([&] { ras->Dial(); }), "Operation has been canceled");
    EXPECT_TRUE(peer->Saw("deactivate ISP"));
    EXPECT_FALSE(ras->IsConnected());
}

// The activation is answered after 5500 ms. The dial still succeeds within its 10-second time-out,
// so that wait is measured against the dial's time rather than a shorter per-call limit.
TEST_F(NmDialTest, AnActivationAuthorisedSlowlyIsWaitedForWithinTheDialsTime) {
    // Longer than any other call to the service may take.
    Start(R"({"connections": [{"id": "ISP", "type": "gsm", "activate_delay_ms": 5500}]})");
    ras->SetService("ISP");
    EXPECT_EQ(DialError(), "");
    EXPECT_TRUE(ras->IsConnected());
    ras->HangUp();
    EXPECT_TRUE(peer->Saw("deactivate ISP"));
}

// Stopping the peer on the first status takes the service off the bus mid-dial. The dial must end
// with the "not available" text and code 711 rather than wait for its time-out.
TEST_F(NmDialTest, AServiceThatGoesAwayEndsTheDial) {
    Start(R"({"connections": [{"id": "ISP", "type": "gsm", "course": [[20, "device", 40, 0]]}]})");
    ras->SetService("ISP");
    ras->OnStatusChange = [&](TagRas*, const std::string&) { peer->Stop(); };
    EXPECT_EQ(DialError(), "The dial-up service is not available.");
    EXPECT_EQ(code, 711u);
}

} // namespace
