// Delivery to a real SMTP server: Debian's aiosmtpd on loopback, read back
// with Python's email package.
#include "mail/mssmtp.h"

#include "SmtpSink.h"
#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;

namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

std::string Unix(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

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

    EXPECT_EQ(sink.File("0.envelope"),
              "orders@example.com\nsales@example.com\ncopy@example.com\nhidden@example.com\n");
    const std::string headers = sink.File("0.headers");
    EXPECT_NE(headers.find("Subject: Order 42 for Tessarn\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("From: Order Desk <orders@example.com>\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("To: Sales Team <sales@example.com>\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("CC: <copy@example.com>\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("hidden"), std::string::npos) << headers;
    EXPECT_EQ(Unix(sink.File("0.body")), "Dear vendor,\n\n.\n.leading dot\nThanks.\n");
    ASSERT_TRUE(sink.Has("0.att-1"));
    EXPECT_TRUE(sink.File("0.att-0") == binaryBytes);
    EXPECT_EQ(sink.File("0.att-0.name"), ExtractFileName(binary.Path()));
    EXPECT_EQ(sink.File("0.att-1"), textBytes);
    EXPECT_EQ(sink.File("0.att-1.name"), ExtractFileName(text.Path()));
    EXPECT_EQ(sink.File("0.att-1.type"), "text/plain");
}

} // namespace
