// quorvel-mail send, end to end: the built program delivers to aiosmtpd, and
// Python reads back what it received.
#include "SmtpSink.h"
#include "base/TempFiles.h"
#include "mail/msmsg.h"
#include "net/ScriptServer.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;

namespace {

using Outcome = qv::test::TCommandResult;

// Runs quorvel-mail with the arguments (shell words we build ourselves) and both outputs.
Outcome RunMail(const std::string& arguments) {
    const std::string command =
        std::string(QV_BINARY_DIR) + "/tools/mail/quorvel-mail " + arguments + " 2>&1";
    return qv::test::RunCommand(command);
}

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
                " --bcc archive@example.com --subject 'Order from the CLI' --body '" +
                body.Path() + "' --attach '" + picture.Path() + "' --attach '" + data.Path() + "'");
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("sending: 100%"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("message accepted by the server"), std::string::npos) << outcome.out;

    EXPECT_EQ(sink.File("0.envelope"), "orders@example.com\nsales@example.com\narchive@example.com\n");
    EXPECT_NE(sink.File("0.headers").find("Subject: Order from the CLI\n"), std::string::npos);
    EXPECT_EQ(sink.File("0.body"), "Hello,\r\nthis is the order.\r\n");
    EXPECT_EQ(sink.File("0.att-0.name"), ExtractFileName(picture.Path()));
    EXPECT_EQ(sink.File("0.att-0.type"), "image/png");
    EXPECT_TRUE(sink.File("0.att-0") == pictureBytes);
    EXPECT_TRUE(sink.File("0.att-1") == dataBytes);
}

TEST(SendCommandTest, ReportsFailuresWithTheirMessage) {
    const std::string port = std::to_string(qv::test::ClosedPort());
    const std::pair<std::string, std::string> cases[] = {
        {"send --server 127.0.0.1:" + port + " --from a@example.com --to b@example.com",
         "quorvel-mail: [10061] Connection refused"},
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
