// The message writer: header order and padding, body writers, transfer encodings
// and SMTP transparency.
#include "mail/msencoder.h"
#include "mail/msmime.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace qv {
namespace {

std::unique_ptr<TmsMessage> Order() {
    auto m = std::make_unique<TmsMessage>();
    m->Sender() = TmsMailAddress("buyer@example.com", "Jane Buyer");
    m->Recipients().AddAddress("orders@vendor.example", "Orders");
    m->SetSubject("Order");
    m->Body().Add("Product: Tessarn");
    m->Body().Add("Qty: 1");
    return m;
}

std::string Encode(TmsCustomMessage& m, TEncodeForm form = TEncodeForm::Smtp) {
    TMemoryStream out;
    m.EncodeToStream(out, form);
    return out.AsString();
}

TStringList Lines(const std::string& text) {
    TStringList l;
    l.SetText(text);
    return l;
}

TEST(Encoder, TheOrderMessage) {
    auto m = Order();
    EXPECT_EQ(Encode(*m), "From:     Jane Buyer <buyer@example.com>\r\n"
                          "To:       Orders <orders@vendor.example>\r\n"
                          "Subject: Order\r\n"
                          "Mime-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n"
                          "\r\n"
                          "Product: Tessarn\r\n"
                          "Qty: 1\r\n");
}

TEST(Encoder, EncodingStartsAtTheStreamStart) {
    auto m = Order();
    TMemoryStream out(std::string(5000, 'x'));
    out.Seek(0, SeekOrigin::End);
    m->EncodeToStream(out);
    EXPECT_EQ(out.AsString().substr(0, 10), "From:     ");
}

TEST(Encoder, AddressListsAndHeaderOrder) {
    auto m = Order();
    m->Sender().SetName("J. Buyer");
    m->Recipients().AddAddress("b@x", "Dr. B");
    m->Recipients().AddAddress("c@x", "\"C. Quoted\"");
    m->CC().AddAddress("cc@x", "Copy");
    m->BCC().AddAddress("hidden@x", "Hidden");
    m->SetReturnReceipt(true);
    m->SetPriority(ptHigh);
    m->Headers().Add("Subject: stale");
    m->Headers().Add("X-Custom: kept");
    m->Headers().Add(" continued");
    m->Headers().Add("Content-Type: text/html");
    const TStringList l = Lines(Encode(*m));
    const TStringList head(std::initializer_list<std::string>{l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7],
                                                              l[8], l[9], l[10], l[11]});
    EXPECT_EQ(head, (TStringList{
                        "From:     \"J. Buyer\" <buyer@example.com>",
                        "To:       Orders <orders@vendor.example>,",
                        "          \"Dr. B\" <b@x>,",
                        "          \"C. Quoted\" <c@x>",
                        "CC:       Copy <cc@x>",
                        "Return-Receipt-To: <buyer@example.com>",
                        "X-Priority: 1",
                        "X-Custom: kept",
                        " continued",
                        "Subject: Order",
                        "Mime-Version: 1.0",
                        "Content-Type: text/plain; charset=\"us-ascii\"",
                    }));
    EXPECT_EQ(Encode(*m).find("hidden@x"), std::string::npos);
    EXPECT_EQ(m->Headers(), (TmsHeaders{"X-Custom: kept", " continued"})) << "reserved fields are deleted";
}

TEST(Encoder, PriorityLines) {
    for (const auto& [priority, line] : {std::pair{ptLow, "X-Priority: 5"}, std::pair{ptNormal, ""}}) {
        auto m = Order();
        m->SetPriority(priority);
        const std::string text = Encode(*m);
        if (*line)
            EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos);
        else
            EXPECT_EQ(text.find("X-Priority"), std::string::npos);
    }
}

TEST(Encoder, SmtpTransparencyDoublesLeadingDots) {
    auto m = Order();
    m->Body() = TStringList{"a", ".", "b", ".x", "..y"};
    const std::string smtp = Encode(*m);
    EXPECT_NE(smtp.find("\r\na\r\n..\r\nb\r\n..x\r\n...y\r\n"), std::string::npos) << smtp;
    const std::string text = Encode(*m, TEncodeForm::Text);
    EXPECT_NE(text.find("\r\na\r\n.\r\nb\r\n.x\r\n..y\r\n"), std::string::npos) << text;
    EXPECT_EQ(m->Body(), (TStringList{"a", ".", "b", ".x", "..y"})) << "the body stays as it was";
}

TEST(Encoder, LongLinesSwitchToQuotedPrintable) {
    for (const std::size_t length : {255u, 256u}) {
        auto m = Order();
        m->Body().Add(std::string(length, 'L'));
        const std::string text = Encode(*m);
        const bool qp = text.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos;
        EXPECT_EQ(qp, length == 256) << length;
    }
    auto latin = Order();
    latin->SetCharSet(csISO8859);
    latin->Body() = TStringList{"Gr\xFC\xDF"
                                "e"};
    const std::string text = Encode(*latin);
    EXPECT_NE(
        text.find(
            "charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n"),
        std::string::npos);
}

TEST(Encoder, JapaneseHeaders) {
    const std::string jis = "\x1b$B$3$s\x1b(B";
    auto m = Order();
    m->SetSubject(jis);
    m->SetCharSet(csISO2022jp);
    EXPECT_NE(Encode(*m).find("Subject: =?ISO-2022-JP?B?" + Base64EncodeLine(jis) + "?=\r\n"),
              std::string::npos);
    m->SetCharSet(csUSASCII);
    EXPECT_NE(Encode(*m).find("Subject: " + jis + "\r\n"), std::string::npos);
}

TEST(Encoder, UuencodedMessage) {
    auto m = Order();
    m->SetEncoding(meUU);
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName("/some/dir/cat.bin");
    item->Data().WriteString("Cat");
    m->Attachments().Add(std::move(item));
    const std::string text = Encode(*m);
    EXPECT_EQ(text.find("Mime-Version"), std::string::npos);
    EXPECT_EQ(text.find("Content-"), std::string::npos);
    EXPECT_NE(text.find("Subject: Order\r\n\r\nProduct: Tessarn\r\nQty: 1\r\n\r\nbegin 600 "
                        "cat.bin\r\n#0V%T\r\n`\r\nend\r\n"),
              std::string::npos)
        << text;
}

std::unique_ptr<TmsAttItem> Attachment(const char* name, const std::string& bytes) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(name);
    item->Data().WriteString(bytes);
    return item;
}

std::string BoundaryOf(const std::string& text, std::size_t from = 0) {
    std::smatch match;
    const std::string rest = text.substr(from);
    EXPECT_TRUE(std::regex_search(rest, match, std::regex("boundary=\"([0-8]{8})\"")));
    return match[1];
}

TEST(Encoder, MultipartMixed) {
    auto m = Order();
    m->Attachments().Add(Attachment("dir/data.bin", std::string(57, '\x01')));
    m->Attachments().Add(Attachment("notes.txt", "one\r\ntwo"));
    const std::string text = Encode(*m);
    const std::string b = BoundaryOf(text);
    const std::string expected = "Mime-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"" +
                                 b +
                                 "\"\r\n"
                                 "\r\n"
                                 "This is a multipart message in MIME format\r\n"
                                 "\r\n"
                                 "--" +
                                 b +
                                 "\r\n"
                                 "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "\r\n"
                                 "Product: Tessarn\r\n"
                                 "Qty: 1\r\n"
                                 "\r\n"
                                 "--" +
                                 b +
                                 "\r\n"
                                 "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
                                 "Content-Transfer-Encoding: Base64\r\n"
                                 "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                                 "\r\n" +
                                 Base64EncodeLine(std::string(57, '\x01')) +
                                 "\r\n"
                                 "\r\n"
                                 "\r\n"
                                 "\r\n"
                                 "--" +
                                 b +
                                 "\r\n"
                                 "Content-Type: text/plain; name=\"notes.txt\"\r\n"
                                 "Content-Transfer-Encoding: Quoted-Printable\r\n"
                                 "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                                 "\r\n"
                                 "one\r\n"
                                 "two\r\n"
                                 "--" +
                                 b + "--\r\n";
    EXPECT_EQ(text.substr(text.find("Mime-Version")), expected);
}

std::unique_ptr<TmsAttItem> Alternative(const char* name, const char* type, const std::string& bytes) {
    auto item = Attachment(name, bytes);
    item->SetContentType(type);
    item->SetEncoding(kEncQuotedPrintable);
    return item;
}

// The delimiter and content-type lines, with boundaries named B1, B2 by first appearance.
std::vector<std::string> Skeleton(const std::string& text) {
    std::vector<std::string> out;
    std::map<std::string, std::string> names;
    const std::regex boundary("[0-8]{8}");
    for (const auto& line : Lines(text)) {
        if (line.rfind("--", 0) != 0 && line.rfind("Content-Type", 0) != 0) continue;
        std::string named;
        std::sregex_iterator it(line.begin(), line.end(), boundary), end;
        std::size_t last = 0;
        for (; it != end; ++it) {
            const std::string b = it->str();
            if (!names.count(b)) names[b] = "B" + std::to_string(names.size() + 1);
            named += line.substr(last, static_cast<std::size_t>(it->position()) - last) + names[b];
            last = static_cast<std::size_t>(it->position() + it->length());
        }
        out.push_back(named + line.substr(last));
    }
    return out;
}

TEST(Encoder, AlternativeGroupInsideMixed) {
    auto m = Order();
    m->Attachments().Add(Alternative("_alt.0", "text/html", "<p>html</p>"));
    m->Attachments().Add(Attachment("file.pdf", "%PDF"));
    EXPECT_EQ(Skeleton(Encode(*m)), (std::vector<std::string>{
                                        "Content-Type: multipart/mixed; boundary=\"B1\"",
                                        "--B1",
                                        "Content-Type:  multipart/alternative; boundary=\"B2\"",
                                        "--B2",
                                        "Content-Type: text/plain; charset=\"us-ascii\"",
                                        "--B2",
                                        "Content-Type: text/html",
                                        "--B2--",
                                        "--B1",
                                        "Content-Type: application/pdf; name=\"file.pdf\"",
                                        "--B1--",
                                    }));
}

TEST(Encoder, MultipartAlternative) {
    auto m = Order();
    m->Attachments().Add(Alternative("_alt.0", "text/html", "<p>html</p>"));
    m->Attachments().Add(Alternative("_alt.1", "text/enriched", "<b>x</b>"));
    EXPECT_EQ(Skeleton(Encode(*m)), (std::vector<std::string>{
                                        "Content-Type: multipart/alternative; boundary=\"B1\"",
                                        "--B1",
                                        "Content-Type: text/plain; charset=\"us-ascii\"",
                                        "--B1",
                                        "Content-Type: text/html",
                                        "--B1",
                                        "Content-Type: text/enriched",
                                        "--B1--",
                                    }));
}

TEST(Encoder, SinglePartAndFormattedBodies) {
    TmsMessage html;
    html.Sender().SetAddress("a@x");
    html.Attachments().Add(Attachment("_htmbody.htm", "<p>x</p>"));
    std::string text = Encode(html);
    EXPECT_NE(text.find("Mime-Version: 1.0\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: "
                        "Quoted-Printable\r\n\r\n<p>x</p>\r\n"),
              std::string::npos)
        << text;

    TmsMessage file;
    file.Sender().SetAddress("a@x");
    file.Attachments().Add(Attachment("pic.png", "PNG"));
    text = Encode(file);
    EXPECT_NE(text.find("Content-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: Base64\r\n"
                        "Content-Disposition: attachment; filename=\"pic.png\"\r\n\r\nUE5H\r\n"),
              std::string::npos)
        << text;

    auto formatted = Order();
    formatted->SetContentType("text/html");
    formatted->Body() = TStringList{"<p>a=b</p>"};
    text = Encode(*formatted);
    EXPECT_NE(
        text.find(
            "Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>a=3Db</p>\r\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(formatted->Body(), TStringList{"<p>a=b</p>"}) << "encoding twice gives the same text";
    EXPECT_EQ(Encode(*formatted), text);
}

TEST(Encoder, SevenBitDataKeepsItsLines) {
    auto m = Order();
    m->Attachments().Add(Attachment("fwd.eml", "Subject: x\r\n\r\n.\r\nend\r\n"));
    const std::string text = Encode(*m);
    EXPECT_NE(text.find("Content-Transfer-Encoding: 7bit\r\nContent-Disposition: attachment; "
                        "filename=\"fwd.eml\"\r\n\r\nSubject: x\r\n\r\n..\r\nend\r\n\r\n--"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace qv
