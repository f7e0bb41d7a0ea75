// The SMTP conversation against a scripted server: replies, refusals, the
// envelope, the data and every way a delivery can fail.
#include "mail/mssmtp.h"

#include "base/TempFiles.h"
#include "net/ScriptServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace qv;
using qv::test::ClosedPort;
using qv::test::MessageOf;
using qv::test::TScriptPeer;
using qv::test::TScriptServer;

namespace {

using Lines = std::vector<std::string>;

// What the scripted server answers; a reply may hold several lines joined by "\r\n".
struct Replies {
    // The defaults make one complete, successful delivery, so each test changes only the replies
    // it needs. Every line of the EHLO reply after the first names an extension.
    std::string greeting = "220 mail.test ready";
    std::string ehlo = "250-mail.test hello\r\n250-SIZE 1000000\r\n250 HELP";
    Lines helo = {"250 hello"};
    std::string mail = "250 sender ok";
    std::map<std::string, std::string> rcpt; // address -> reply, "250 ok" when absent
    std::string data = "354 go ahead";
    std::string accepted = "250 queued";
    std::string quit = "221 bye";
    std::string resetOn; // drop the connection with a reset when this command arrives
    // Greets, then closes at once, so whatever the client sends next finds the connection gone.
    bool hangUpAfterGreeting = false;
    // Takes the message but never answers the final dot, so the client runs out of DataTimeOut.
    bool silentAfterData = false;
    int acceptAfterMs = 0; // wait this long before taking the message
    // Reads QUIT and then waits for the client to close without answering it.
    bool silentAfterQuit = false;
};

// Runs one SMTP conversation; the message after DATA goes to data.
void Converse(TScriptPeer& peer, const Replies& r, std::string& data) {
    peer.Line(r.greeting);
    if (r.hangUpAfterGreeting) return peer.Close();
    // Counts the HELO commands of this one conversation only, so each Run starts again at the
    // first HELO reply.
    std::size_t helo = 0;
    for (;;) {
        const std::string line = peer.ReadLine();
        // The client closed without QUIT, as after a time-out or a cancel, so the conversation
        // just ends.
        if (peer.eof) return;
        // rfind(x, 0) == 0 is a prefix test. The reset is checked before any command is answered,
        // so resetOn "RCPT" cuts the connection at the first RCPT TO.
        if (!r.resetOn.empty() && line.rfind(r.resetOn, 0) == 0) return peer.Reset();
        if (line.rfind("EHLO ", 0) == 0) {
            peer.Line(r.ehlo);
        } else if (line.rfind("HELO", 0) == 0) {
            // Successive HELOs take successive replies and then keep repeating the last one. With
            // {"501 no", "502 still no"} the first HELO gets 501 and every later one gets 502.
            peer.Line(r.helo[std::min(helo++, r.helo.size() - 1)]);
        } else if (line.rfind("MAIL FROM:", 0) == 0) {
            peer.Line(r.mail);
        } else if (line.rfind("RCPT TO:<", 0) == 0) {
            // Strips the 9 characters of "RCPT TO:<" and the closing '>'. "RCPT TO:<a@b>" has 13
            // characters and gives substr(9, 3), "a@b"; "RCPT TO:<>" gives the empty address.
            const std::string address = line.substr(9, line.size() - 10);
            const auto it = r.rcpt.find(address);
            peer.Line(it == r.rcpt.end() ? "250 ok" : it->second);
        } else if (line == "DATA") {
            peer.Line(r.data);
            // Only a 3xx reply lets a message follow. After any other reply, such as "250 what
            // data", the server goes back to reading commands.
            if (r.data[0] != '3') continue;
            data = peer.ReadData();
            if (r.silentAfterData) return peer.WaitForClose();
            // A wait of zero answers at once; a positive wait delays the reply to the final dot,
            // as a slow server would.
            std::this_thread::sleep_for(std::chrono::milliseconds(r.acceptAfterMs));
            peer.Line(r.accepted);
        } else if (line == "QUIT") {
            if (!r.silentAfterQuit) peer.Line(r.quit);
            // Waiting for the client's own close shows whether the client leaves after QUIT,
            // whether or not QUIT was answered.
            return peer.WaitForClose();
        } else {
            peer.Line("500 unknown command");
        }
    }
}

// Each test starts from one message from Order Desk to Sales, with handlers that record every
// event and error text. The tests then compare what was said on the wire and what was reported.
class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Winsock().LoadWinsock();
        smtp.SetTimeOut(10);
        smtp.DataTimeOut = 10;
        smtp.MailMessage = &msg;
        msg.Sender().SetName("Order Desk");
        msg.Sender().SetAddress("orders@example.com");
        msg.Recipients().AddAddress("sales@example.com", "Sales");
        msg.SetSubject("Order 42");
        msg.Body().Add("One order, please.");
        // The tests show socket, time-out and cancel failures and a missing MailMessage arriving
        // here. Refused server replies do not arrive here.
        smtp.OnError = [this](TagSocket*, std::string& text) { errors.push_back(text); };
        smtp.OnPrepare = [this](TagSocket*) { events.push_back("prepare"); };
        smtp.OnSending = [this](TagSocket*) {
            events.push_back("sending");
            // The name is taken while the file exists, so a test can check afterwards that Send
            // removed it.
            tempFile = smtp.TempFileName();
        };
        smtp.OnProgress = [this](TagSocket*, int perc, std::int64_t) {
            events.push_back("progress " + std::to_string(perc));
        };
        smtp.OnMailSent = [this](TagSocket*) { events.push_back("sent"); };
    }

    // Serves one conversation with these replies during Send; the lines the server
    // received are returned, and also kept in received when Send raises.
    Lines Run(const Replies& replies) {
        // Converse runs on the server's own thread for the one connection Send makes. It captures
        // replies and data by reference, and Stop is called before Run returns, so both outlive
        // it.
        TScriptServer server([&](TScriptPeer& peer) { Converse(peer, replies, data); });
        smtp.Server = server.Server();
        received.clear();
        // On any exception the server is stopped and its transcript kept before rethrowing, so a
        // test that wraps Run in MessageOf can still check received.
        try {
            smtp.Send();
        } catch (...) {
            server.Stop();
            received = server.Received();
            throw;
        }
        server.Stop();
        return received = server.Received();
    }

    // The greeting names our end by its address when the host has no domain name.
    std::string Greeting() const {
        // A LocalHost without a dot is not taken as a domain name, so the expected EHLO argument
        // becomes the bracketed address literal.
        return smtp.LocalHost.find('.') != std::string::npos ? smtp.LocalHost : std::string("[127.0.0.1]");
    }
    std::string Ehlo() const { return "EHLO " + Greeting(); }
    std::string Helo() const { return "HELO " + Greeting(); }

    TmsSMTP smtp;
    TmsMessage msg;
    std::string data, tempFile;
    Lines events, errors, received;
};

// CC and BCC addresses both get RCPT TO lines in list order, but only the CC address may appear in
// the message; the added "." body line has to reach the server as "..".
TEST_F(SmtpTest, DeliversWithMultiLineRepliesAndCleansUp) {
    msg.CC().AddAddress("copy@example.com", "Copy");
    msg.BCC().AddAddress("hidden@example.com", "Hidden");
    msg.Body().Add(".");
    Replies replies;
    // On every line but the last, a dash follows the code. The client must read through to the
    // final line before it sends EHLO.
    replies.greeting = "220-mail.test\r\n220-second line\r\n220 ready";
    replies.helo = {"250-mail.test hello\r\n250-SIZE 1000000\r\n250 HELP"};
    Run(replies);
    EXPECT_EQ(received,
              (Lines{Ehlo(), "MAIL FROM:<orders@example.com>", "RCPT TO:<sales@example.com>",
                     "RCPT TO:<copy@example.com>", "RCPT TO:<hidden@example.com>", "DATA", "QUIT"}));
    // Extensions keeps only the keyword of each EHLO line after the first: "250-SIZE 1000000"
    // gives SIZE and "250 HELP" gives HELP.
    EXPECT_EQ(smtp.Extensions(), (Lines{"SIZE", "HELP"}));
    EXPECT_FALSE(smtp.TLSActive());
    EXPECT_NE(data.find("Subject: Order 42\r\n"), std::string::npos);
    EXPECT_NE(data.find("copy@example.com"), std::string::npos);
    EXPECT_EQ(data.find("hidden@example.com"), std::string::npos);
    EXPECT_NE(data.find("\r\n..\r\n"), std::string::npos); // a lone dot goes doubled
    EXPECT_EQ(data.substr(data.size() - 4), "\r\n\r\n");   // the message, then one empty line
    // The events are prepare, then sending, then progress steps ending in 100 and a closing 0,
    // then sent. At least five events are needed for these indexes.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), "prepare");
    EXPECT_EQ(events[1], "sending");
    EXPECT_EQ(events[events.size() - 3], "progress 100");
    EXPECT_EQ(events[events.size() - 2], "progress 0");
    EXPECT_EQ(events.back(), "sent");
    EXPECT_FALSE(tempFile.empty());
    EXPECT_FALSE(FileExists(tempFile));
    EXPECT_FALSE(smtp.Connected());
    EXPECT_TRUE(errors.empty());
}

// Two conversations. In the first, EHLO is refused and HELO with the name is accepted. In the
// second, that HELO is refused with 501 too, so a bare HELO follows and gets "250 fine".
TEST_F(SmtpTest, EhloRefusedFallsBackToHeloThenBareHelo) {
    Replies replies;
    replies.ehlo = "502 no extensions here";
    Run(replies);
    EXPECT_EQ(Lines(received.begin(), received.begin() + 3),
              (Lines{Ehlo(), Helo(), "MAIL FROM:<orders@example.com>"}));
    EXPECT_TRUE(smtp.Extensions().empty());
    replies.helo = {"501 no argument here", "250 fine"};
    Run(replies);
    EXPECT_EQ(Lines(received.begin(), received.begin() + 4),
              (Lines{Ehlo(), Helo(), "HELO", "MAIL FROM:<orders@example.com>"}));
    EXPECT_EQ(events.back(), "sent");
}

// The EHLO reply has no STARTTLS, so the client quits and raises before encoding. No handler event
// fires and no message reaches the server.
TEST_F(SmtpTest, RequiringEncryptionStopsBeforeAnythingOfTheMessageIsSent) {
    smtp.RequireTLS = true;
    EXPECT_EQ(MessageOf<ESocketError>([&] { Run({}); }),
              "The server offers no encrypted connection (STARTTLS)");
    EXPECT_EQ(received, (Lines{Ehlo(), "QUIT"}));
    EXPECT_EQ(errors, (Lines{"The server offers no encrypted connection (STARTTLS)"}));
    EXPECT_TRUE(events.empty()) << "the message was not even encoded";
    EXPECT_TRUE(data.empty());
}

TEST_F(SmtpTest, ASlowServerHasItsTimeToTakeTheMessageAndAMuteOneIsLeftAtQuit) {
    // The reply to the final dot may come after TimeOut: the delivery is not reported failed.
    smtp.SetTimeOut(1);
    // The reply to the dot is awaited for DataTimeOut, 5 s here, so a 1.5 s delay passes although
    // TimeOut is 1 s.
    smtp.DataTimeOut = 5;
    Replies slow;
    slow.acceptAfterMs = 1500;
    Run(slow);
    EXPECT_EQ(events.back(), "sent");

    // Silence after QUIT costs QuitTimeOut at most, never more than TimeOut, and is
    // neither an error nor reported.
    for (const auto& [timeOut, quitTimeOut] : {std::pair{10, 1}, std::pair{1, 10}}) {
        smtp.SetTimeOut(timeOut);
        smtp.QuitTimeOut = quitTimeOut;
        Replies mute;
        mute.silentAfterQuit = true;
        const auto start = std::chrono::steady_clock::now();
        Run(mute);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << timeOut;
        EXPECT_EQ(received.back(), "QUIT");
        EXPECT_EQ(events.back(), "sent");
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(smtp.Connected());
        // Send leaves the configured TimeOut as it found it, even though it waits for QUIT with a
        // different limit.
        EXPECT_EQ(smtp.TimeOut(), timeOut);
    }
}

// Cancelling from OnPrepare stops the send right after EHLO, with no MAIL FROM and no QUIT.
TEST_F(SmtpTest, CancelDuringEncodingIsReportedAsACancel) {
    smtp.OnPrepare = [this](TagSocket*) { smtp.Cancel(); };
    EXPECT_EQ(MessageOf<ECanceledError>([&] { Run({}); }), "Operation has been canceled");
    EXPECT_EQ(received, (Lines{Ehlo()}));
    EXPECT_EQ(errors, (Lines{"Operation has been canceled"}));
    EXPECT_FALSE(FileExists(tempFile));
}

// Each refusal surfaces as EServerError, whose message is the refusing reply. Every case still
// ends with QUIT and a closed connection.
TEST_F(SmtpTest, EveryRefusedStepRaisesTheServerReplyAndStillQuits) {
    struct Case {
        const char* what;
        Replies replies;
        const char* error;
        Lines received;
    };
    // The expected transcripts use "<helo>" and "<HELO>" for the EHLO and named HELO lines, which
    // the loop fills in before comparing.
    std::vector<Case> cases(4);
    cases[0] = {"greeting", {}, "554 go away", {"QUIT"}};
    cases[0].replies.greeting = "554 go away";
    // EHLO gets 500, HELO with the name gets 501, and bare HELO gets 502. The last refusal is the
    // one raised.
    cases[1] = {"EHLO and both HELOs", {}, "502 still no", {"<helo>", "<HELO>", "HELO", "QUIT"}};
    cases[1].replies.ehlo = "500 no";
    cases[1].replies.helo = {"501 no", "502 still no"};
    cases[2] = {"MAIL FROM", {}, "553 sender refused", {"<helo>", "MAIL FROM:<orders@example.com>", "QUIT"}};
    cases[2].replies.mail = "553 sender refused";
    // A 250 reply to DATA is not the 3xx the client needs, so it counts as a refusal and no
    // message is sent.
    cases[3] = {"DATA answered 250",
                {},
                "250 what data",
                {"<helo>", "MAIL FROM:<orders@example.com>", "RCPT TO:<sales@example.com>", "DATA", "QUIT"}};
    cases[3].replies.data = "250 what data";
    for (auto& c : cases) {
        EXPECT_EQ(MessageOf<EServerError>([&] { Run(c.replies); }), c.error) << c.what;
        if (c.received[0] == "<helo>") c.received[0] = Ehlo();
        if (c.received.size() > 1 && c.received[1] == "<HELO>") c.received[1] = Helo();
        EXPECT_EQ(received, c.received) << c.what;
        EXPECT_FALSE(smtp.Connected()) << c.what;
        events.clear();
    }
    // None of the server refusals went through OnError; they reached the caller only as
    // exceptions.
    EXPECT_TRUE(errors.empty());
}

// The greeting refusal is raised even though the hang-up makes QUIT fail. A refused QUIT after a
// delivery still reports the delivery as sent.
TEST_F(SmtpTest, AFailingQuitHidesNeitherAnEarlierFailureNorADelivery) {
    Replies refused;
    refused.greeting = "554 no service for you";
    refused.hangUpAfterGreeting = true;
    EXPECT_EQ(MessageOf<EServerError>([&] { Run(refused); }), "554 no service for you");
    EXPECT_FALSE(smtp.Connected());

    Replies grumpy;
    grumpy.quit = "500 what quit";
    Run(grumpy);
    EXPECT_EQ(received.back(), "QUIT");
    EXPECT_EQ(events.back(), "sent");
    EXPECT_FALSE(smtp.Connected());
}

// By default the send stops at the first rejected recipient. A handler that sets proceed to true
// lets the remaining recipients and the message go through.
TEST_F(SmtpTest, RejectedRecipientStopsUnlessTheHandlerProceeds) {
    msg.Recipients().AddAddress("nobody@example.com", "Nobody");
    msg.Recipients().AddAddress("third@example.com", "Third");
    Replies replies;
    replies.rcpt["nobody@example.com"] = "550-no such user\r\n550 really";

    // Of the two-line reply, only its last line, "550 really", becomes the message.
    EXPECT_EQ(MessageOf<EServerError>([&] { Run(replies); }), "550 really");
    EXPECT_EQ(received, (Lines{Ehlo(), "MAIL FROM:<orders@example.com>", "RCPT TO:<sales@example.com>",
                               "RCPT TO:<nobody@example.com>", "QUIT"}));
    EXPECT_FALSE(FileExists(tempFile));

    Lines rejected;
    smtp.OnAddressRejected = [&](TagSocket*, const std::string& address, const std::string& reply,
                                 bool& proceed) {
        EXPECT_FALSE(proceed);
        rejected = {address, reply};
        proceed = true;
    };
    Run(replies);
    EXPECT_EQ(rejected, (Lines{"nobody@example.com", "550 really"}));
    // received.begin() + 3 skips EHLO, MAIL FROM and the Sales RCPT TO.
    EXPECT_EQ(Lines(received.begin() + 3, received.end()),
              (Lines{"RCPT TO:<nobody@example.com>", "RCPT TO:<third@example.com>", "DATA", "QUIT"}));
    EXPECT_EQ(events.back(), "sent");
}

TEST_F(SmtpTest, EnvelopeRecipientsReplaceTheListsButNotTheHeaders) {
    msg.CC().AddAddress("copy@example.com", "Copy");
    smtp.EnvelopeRecipients.Add("one@example.net");
    smtp.EnvelopeRecipients.Add("two@example.net");
    Run({});
    // Dropping EHLO and MAIL FROM at the front and DATA and QUIT at the back leaves only the
    // envelope's two RCPT TO lines. The To and CC addresses stay in the headers alone.
    EXPECT_EQ(Lines(received.begin() + 2, received.end() - 2),
              (Lines{"RCPT TO:<one@example.net>", "RCPT TO:<two@example.net>"}));
    EXPECT_NE(data.find("sales@example.com"), std::string::npos);
    EXPECT_NE(data.find("copy@example.com"), std::string::npos);
}

TEST_F(SmtpTest, AnEmptyAddressGivesAnEmptyPath) {
    msg.Recipients().AddAddress("", "No address");
    Run({});
    // The empty address belongs to the second recipient, so it is the fourth line, after EHLO,
    // MAIL FROM and the Sales RCPT TO.
    EXPECT_EQ(received[3], "RCPT TO:<>");
}

// The dot is never answered, so the send fails after DataTimeOut and the client closes without
// QUIT. DATA is therefore the last line the server received.
TEST_F(SmtpTest, SilenceTimesOutAndClosesWithoutQuit) {
    Replies replies;
    replies.silentAfterData = true;
    smtp.SetTimeOut(1);
    smtp.DataTimeOut = 1;
    EXPECT_EQ(MessageOf<ETimedOutError>([&] { Run(replies); }), "Operation timed out");
    EXPECT_EQ(received.back(), "DATA");
    EXPECT_EQ(errors, (Lines{"Operation timed out"}));
    EXPECT_FALSE(FileExists(tempFile));
    EXPECT_FALSE(smtp.Connected());

    // A server that never greets.
    TScriptServer mute([](TScriptPeer& peer) { peer.WaitForClose(); });
    // A server that accepts but never greets runs out the 1 s TimeOut before any command is sent.
    smtp.Server = mute.Server();
    EXPECT_EQ(MessageOf<ETimedOutError>([&] { smtp.Send(); }), "Operation timed out");
}

// A reset at the first RCPT and a connection to a closed port both raise ESocketError with the
// system's text. Both texts reach OnError, in that order.
TEST_F(SmtpTest, ResetAndRefusedConnectionsRaiseSocketErrors) {
    Replies replies;
    replies.resetOn = "RCPT";
    EXPECT_EQ(MessageOf<ESocketError>([&] { Run(replies); }), "Connection reset by peer");
    EXPECT_FALSE(FileExists(tempFile));
    EXPECT_FALSE(smtp.Connected());

    smtp.Server = "127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(MessageOf<ESocketError>([&] { smtp.Send(); }), "Connection refused");
    EXPECT_EQ(errors, (Lines{"Connection reset by peer", "Connection refused"}));
}

TEST_F(SmtpTest, RefusesToSendWhatCannotBeSent) {
    // With no server the send fails before connecting, so Send is called directly with no scripted
    // server.
    smtp.Server = "";
    EXPECT_EQ(MessageOf<ESocketError>([&] { smtp.Send(); }), "Server property is required");

    // A missing MailMessage is found only after EHLO, and the client still quits.
    smtp.MailMessage = nullptr;
    EXPECT_EQ(MessageOf<ESocketError>([&] { Run({}); }), "MailMessage property must be assigned");
    EXPECT_EQ(received, (Lines{Ehlo(), "QUIT"}));
    EXPECT_EQ(errors.back(), "MailMessage property must be assigned");

    smtp.MailMessage = &msg;
    // An empty sender address fails the message check before MAIL FROM is sent.
    msg.Sender().SetAddress("");
    EXPECT_EQ(MessageOf<EMessageError>([&] { Run({}); }), "The address of sender is required");
    EXPECT_EQ(received, (Lines{Ehlo(), "QUIT"}));

    msg.Sender().SetAddress("orders@example.com");
    // An envelope address holding CR LF, which would add a command of its own, is refused before
    // encoding. No event fires, and only EHLO and QUIT reach the server.
    smtp.EnvelopeRecipients.Add("a@example.com>\r\nRCPT TO:<victim@example.com");
    EXPECT_THROW(Run({}), EMessageError);
    EXPECT_EQ(received, (Lines{Ehlo(), "QUIT"}));
    EXPECT_TRUE(events.empty());
}

} // namespace
