// quorvel-mail send, end to end: the built program delivers to aiosmtpd, and
// Python reads back what it received.
#include "SmtpSink.h"
#include "base/TempFiles.h"
#include "mail/msmsg.h"
#include "net/ScriptServer.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace qv;

namespace {

using Outcome = qv::test::TCommandResult;
using qv::test::ShellQuote;

// Runs quorvel-mail with the arguments (shell words we build ourselves) and both outputs.
Outcome RunMail(const std::string& arguments) {
    // Arguments are pasted into a shell command as they are, so callers must quote paths and names
    // with ShellQuote. The 2>&1 makes error text appear in the same output string as progress
    // text.
    const std::string command =
        std::string(QV_BINARY_DIR) + "/tools/mail/quorvel-mail " + arguments + " 2>&1";
    return qv::test::RunCommand(command);
}

// The seeded generator gives the same 40,000 and 150,000 random bytes on every run, so any
// attachment byte that is changed in transit fails the test repeatably.
TEST(SendCommandTest, DeliversAMessageWithAttachmentsThatPythonReadsBackIntact) {
    qv::test::TSmtpSink sink;
    TTempFile body("body", ".txt"), picture("logo", ".png"), data("data", ".bin");
    WriteFileBytes(body.Path(), "Hello,\r\nthis is the order.\r\n");
    std::mt19937 gen(11);
    std::string pictureBytes(40000, '\0'), dataBytes(150000, '\0');
    for (auto& b : pictureBytes) b = static_cast<char>(gen());
    for (auto& b : dataBytes) b = static_cast<char>(gen());
    WriteFileBytes(picture.Path(), pictureBytes);
    WriteFileBytes(data.Path(), dataBytes);

    const Outcome outcome =
        RunMail("send --server " + sink.Server() +
                " --timeout 20 --from 'Order Desk <orders@example.com>' --to sales@example.com"
                " --bcc archive@example.com --subject 'Order from the CLI' --body " +
                ShellQuote(body.Path()) + " --attach " + ShellQuote(picture.Path()) + " --attach " +
                ShellQuote(data.Path()));
    // Exit status 0 must come with progress reaching 100% and the server's acceptance reported.
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("sending: 100%"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("message accepted by the server"), std::string::npos) << outcome.out;

    // The envelope lists the From address and then the To and BCC addresses, one per line, in that
    // order.
    EXPECT_EQ(sink.File("0.envelope"), "orders@example.com\nsales@example.com\narchive@example.com\n");
    EXPECT_NE(sink.File("0.headers").find("Subject: Order from the CLI\n"), std::string::npos);
    EXPECT_EQ(sink.File("0.body"), "Hello,\r\nthis is the order.\r\n");
    EXPECT_EQ(sink.File("0.att-0.name"), ExtractFileName(picture.Path()));
    EXPECT_EQ(sink.File("0.att-0.type"), "image/png");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing the binary contents in
    // full.
    EXPECT_TRUE(sink.File("0.att-0") == pictureBytes);
    EXPECT_TRUE(sink.File("0.att-1") == dataBytes);
}

// The sink offers STARTTLS with a certificate for localhost and refuses plain delivery. The
// program connects by that name, trusting the sink's CA file, and is told to require TLS. A comma
// in the sender's name, quotes in a file name and non-ASCII text in names, subject and body must
// all come back exactly as given.
TEST(SendCommandTest, DeliversOverStartTlsWhatPythonReadsBackWithEveryNameAndLetter) {
    qv::test::TSmtpSink sink({"--starttls", "DNS:localhost", "--require-starttls"});
    const std::string folder = RunFolder() + "send \xC3\xBC folder/";
    std::filesystem::create_directories(folder);
    const std::string pdf = folder + "Angebot \"final\" \xC3\xBC.pdf";
    const std::string notes = folder + "notes.txt";
    const std::string page = folder + "page.html";
    const std::string body = folder + "body.txt";
    std::mt19937 gen(5);
    std::string pdfBytes(20000, '\0'), html = "<html><body>";
    for (auto& b : pdfBytes) b = static_cast<char>(gen());
    while (html.size() < 40000) html += "<td>\xC3\xA4 cell</td>";
    WriteFileBytes(pdf, pdfBytes);
    WriteFileBytes(notes, "para one\n\npara two\n");
    WriteFileBytes(page, html);
    WriteFileBytes(body, "Dear vendor,\n\nplease send \xD0\xB4\xD0\xB2\xD0\xB0 copies.\n");

    const Outcome outcome = RunMail(
        "send --server localhost:" + std::to_string(sink.Port()) + " --ca-file " + ShellQuote(sink.CAFile()) +
        " --require-tls --timeout 20 --from " + ShellQuote("Smith, John <john@example.com>") + " --to " +
        ShellQuote("Jos\xC3\xA9 M\xC3\xBCller <jose@example.com>") + " --to " +
        ShellQuote("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 "
                   "<ivan@example.com>") +
        " --subject " + ShellQuote("\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7 f\xC3\xBCr Jos\xC3\xA9") +
        " --body " + ShellQuote(body) + " --attach " + ShellQuote(pdf) + " --attach " + ShellQuote(notes) +
        " --attach " + ShellQuote(page));
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("sending the envelope (encrypted)"), std::string::npos) << outcome.out;
    EXPECT_EQ(sink.File("0.tls"), "yes");
    EXPECT_EQ(sink.File("0.from"), "Smith, John\njohn@example.com");
    // The sink writes one recipient per line as the name, a tab and the address.
    EXPECT_EQ(sink.File("0.to"), "Jos\xC3\xA9 M\xC3\xBCller\tjose@example.com\n"
                                 "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD "
                                 "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\tivan@example.com\n");
    EXPECT_EQ(sink.File("0.subject"), "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7 f\xC3\xBCr Jos\xC3\xA9");
    EXPECT_FALSE(sink.File("0.date").empty());
    EXPECT_NE(sink.File("0.message-id").find("@example.com>"), std::string::npos);
    // The body's LF line ends arrive as CRLF.
    EXPECT_EQ(sink.File("0.body"), "Dear vendor,\r\n\r\nplease send \xD0\xB4\xD0\xB2\xD0\xB0 copies.\r\n");
    EXPECT_EQ(sink.File("0.att-0.name"), "Angebot \"final\" \xC3\xBC.pdf");
    EXPECT_TRUE(sink.File("0.att-0") == pdfBytes);
    // Inner line ends of the text attachment arrive as CRLF while its final one stays a bare LF,
    // and the empty line between the paragraphs is kept.
    EXPECT_EQ(sink.File("0.att-1"), "para one\r\n\r\npara two\n") << "blank lines stay";
    EXPECT_TRUE(sink.File("0.att-2") == html);
    RemoveTreeQuietly(folder);
}

// The sink offers no STARTTLS, so --require-tls must end the run with exit status 1 and this
// message, and nothing is delivered.
TEST(SendCommandTest, RefusesToSendInTheClearWhenEncryptionIsRequired) {
    qv::test::TSmtpSink sink;
    TTempFile body("body", ".txt");
    WriteFileBytes(body.Path(), "Card: 4111 1111 1111 1111\n");
    const Outcome outcome =
        RunMail("send --server " + sink.Server() +
                " --require-tls --from a@example.com --to b@example.com --body " + ShellQuote(body.Path()));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("quorvel-mail: The server offers no encrypted connection (STARTTLS)"),
              std::string::npos)
        << outcome.out;
    EXPECT_FALSE(sink.Has("0.eml"));
}

// Each failure exits with status 1 and prints its own message. ClosedPort supplies a port that
// refuses the connection. A missing --server is reported, and a zero timeout is refused with the
// same message as a missing number.
TEST(SendCommandTest, ReportsFailuresWithTheirMessage) {
    const std::string port = std::to_string(qv::test::ClosedPort());
    const std::pair<std::string, std::string> cases[] = {
        {"send --server 127.0.0.1:" + port + " --from a@example.com --to b@example.com",
         "quorvel-mail: Connection refused"},
        {"send --from a@example.com --to b@example.com", "quorvel-mail: --server is required"},
        {"send --server x --timeout 0 --from a@example.com", "quorvel-mail: --timeout needs a number"},
    };
    for (const auto& [arguments, message] : cases) {
        const Outcome outcome = RunMail(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments;
        EXPECT_NE(outcome.out.find(message), std::string::npos) << outcome.out;
    }
}

} // namespace
