// Delivery to a real SMTP server: Debian's aiosmtpd on loopback, read back
// with Python's email package.
#include "mail/mssmtp.h"

#include "SmtpSink.h"
#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;

namespace {

// The fixed seed makes the same bytes come back on every run.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

// Drops each CR that directly precedes an LF, turning CRLF into LF while keeping any other CR, so
// the received bodies can be compared with LF text.
std::string Unix(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

// A body with a lone "." line and a line starting with a dot, plus a text attachment holding
// ".\r\n", "..two dots" and no final line end, must all arrive unchanged. The binary attachment's
// 300,000 random bytes must arrive byte for byte. The last progress value reported here is 0.
TEST(SmtpPeerTest, AiosmtpdReceivesTheSameHeadersBodyAndAttachments) {
    qv::test::TSmtpSink sink;
    Winsock().LoadWinsock();
    TTempFile binary("att", ".bin");
    TTempFile text("notes", ".txt");
    const std::string binaryBytes = RandomBytes(300000, 7);
    const std::string textBytes = "First line\r\n.\r\n..two dots\r\nlast line without end";
    WriteFileBytes(binary.Path(), binaryBytes);
    WriteFileBytes(text.Path(), textBytes);

    TmsMessage msg;
    msg.Sender().SetName("Order Desk");
    msg.Sender().SetAddress("orders@example.com");
    msg.Recipients().AddAddress("sales@example.com", "Sales Team");
    msg.CC().AddAddress("copy@example.com", "");
    msg.BCC().AddAddress("hidden@example.com", "Hidden");
    msg.SetSubject("Order 42 for Tessarn");
    for (const char* line : {"Dear vendor,", "", ".", ".leading dot", "Thanks."}) msg.Body().Add(line);
    msg.Attachments().AddFile(binary.Path());
    msg.Attachments().AddFile(text.Path());

    TmsSMTP smtp;
    smtp.Server = sink.Server();
    smtp.MailMessage = &msg;
    int lastPerc = -1;
    smtp.OnProgress = [&](TagSocket*, int perc, std::int64_t) { lastPerc = perc; };
    smtp.Send();
    EXPECT_EQ(lastPerc, 0);

    // The envelope lists the sender, then the To, CC and BCC addresses. The hidden address must
    // not appear anywhere in the headers. A CC without a name is written as a bare "<address>".
    EXPECT_EQ(sink.File("0.envelope"),
              "orders@example.com\nsales@example.com\ncopy@example.com\nhidden@example.com\n");
    EXPECT_EQ(sink.File("0.tls"), "no");
    EXPECT_FALSE(smtp.TLSActive());
    const std::string headers = sink.File("0.headers");
    EXPECT_NE(headers.find("Subject: Order 42 for Tessarn\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("From: Order Desk <orders@example.com>\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("To: Sales Team <sales@example.com>\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("CC: <copy@example.com>\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("hidden"), std::string::npos) << headers;
    EXPECT_EQ(Unix(sink.File("0.body")), "Dear vendor,\n\n.\n.leading dot\nThanks.\n");
    ASSERT_TRUE(sink.Has("0.att-1"));
    // Comparing with == keeps a failure from dumping the binary attachment.
    EXPECT_TRUE(sink.File("0.att-0") == binaryBytes);
    EXPECT_EQ(sink.File("0.att-0.name"), ExtractFileName(binary.Path()));
    EXPECT_EQ(sink.File("0.att-1"), textBytes);
    EXPECT_EQ(sink.File("0.att-1.name"), ExtractFileName(text.Path()));
    EXPECT_EQ(sink.File("0.att-1.type"), "text/plain");
}

// The sender's name and the body use single high bytes rather than UTF-8 sequences, and the
// received message is expected to label them windows-1252.
std::unique_ptr<TmsMessage> OrderMessage() {
    auto msg = std::make_unique<TmsMessage>();
    msg->Sender() = TmsMailAddress("jose@example.com", "Jos\xE9 M\xFCller");
    msg->Recipients().AddAddress("orders@vendor.example", "Orders");
    msg->SetSubject("Order");
    for (const char* line : {"Name: Jos\xE9 M\xFCller", "Card: 4111 1111 1111 1111", "Total: 10 \x80"})
        msg->Body().Add(line);
    return msg;
}

// Both cases set RequireTLS. The first connects by IP to a certificate that names that IP. The
// second connects by host name to a sink that itself refuses plain delivery.
TEST(SmtpPeerTest, UsesStartTlsWhenTheServerOffersItAndWhenItRequiresIt) {
    Winsock().LoadWinsock();
    struct Case {
        std::vector<std::string> sinkOptions;
        const char* host;
    } cases[] = {
        {{"--starttls", "DNS:localhost,IP:127.0.0.1"}, "127.0.0.1"},
        {{"--starttls", "DNS:localhost,IP:127.0.0.1", "--require-starttls"}, "localhost"},
    };
    for (const auto& c : cases) {
        qv::test::TSmtpSink sink(c.sinkOptions);
        auto msg = OrderMessage();
        TmsSMTP smtp;
        smtp.Server = std::string(c.host) + ":" + std::to_string(sink.Port());
        smtp.CAFile = sink.CAFile();
        smtp.RequireTLS = true;
        smtp.MailMessage = msg.get();
        bool encryptedBeforeEnvelope = false;
        // Records whether TLS is already active at the moment OnSending fires.
        smtp.OnSending = [&](TagSocket*) { encryptedBeforeEnvelope = smtp.TLSActive(); };
        smtp.Send();
        EXPECT_TRUE(encryptedBeforeEnvelope) << c.host;
        EXPECT_EQ(sink.File("0.tls"), "yes") << c.host;
        // The Windows-1252 order text comes back the same, labelled as what it is
        // (and followed by the empty line that the conversation puts before the final dot).
        EXPECT_EQ(Unix(sink.File("0.body")),
                  "Name: Jos\xE9 M\xFCller\nCard: 4111 1111 1111 1111\nTotal: 10 \x80\n\n");
        EXPECT_NE(sink.File("0.eml").find("charset=\"windows-1252\""), std::string::npos);
    }
}

// A trusted authority with a wrong host name, and a right host name with no CA file, must each end
// Send with ESocketError. OnError must receive exactly the same text once, the connection must be
// closed, and no message may be stored.
TEST(SmtpPeerTest, ACertificateThatCannotBeVerifiedEndsTheSendBeforeTheMessage) {
    Winsock().LoadWinsock();
    struct Case {
        const char* names;
        bool trustTheAuthority;
        const char* reason;
    } cases[] = {
        {"DNS:wrong.example", true, "hostname mismatch"},
        {"DNS:localhost", false, "unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        qv::test::TSmtpSink sink({"--starttls", c.names});
        auto msg = OrderMessage();
        TmsSMTP smtp;
        smtp.Server = "localhost:" + std::to_string(sink.Port());
        // Leaving CAFile unset in the second case is what produces the unknown-issuer reason.
        if (c.trustTheAuthority) smtp.CAFile = sink.CAFile();
        smtp.MailMessage = msg.get();
        std::vector<std::string> errors;
        smtp.OnError = [&](TagSocket*, std::string& text) { errors.push_back(text); };
        const std::string expected =
            std::string("The server's certificate could not be verified: ") + c.reason;
        try {
            smtp.Send();
            // ADD_FAILURE records the failure without returning, so the checks after the try and
            // the next case still run.
            ADD_FAILURE() << "sent to " << c.names;
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Message(), expected);
        }
        EXPECT_EQ(errors, std::vector<std::string>{expected});
        EXPECT_FALSE(smtp.Connected());
        EXPECT_FALSE(sink.Has("0.eml"));
    }
}

} // namespace
