// The message writer: header order and padding, body writers, transfer encodings
// and SMTP transparency.
#include "mail/msencoder.h"
#include "mail/msmime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace qv {
namespace {

// Builds the baseline message that most tests change: a sender with a display name, one named
// recipient, a subject and two short ASCII body lines. Each call returns a new object, so changes
// made in one test or loop pass never reach another.
std::unique_ptr<TmsMessage> Order() {
    auto m = std::make_unique<TmsMessage>();
    m->Sender() = TmsMailAddress("buyer@example.com", "Jane Buyer");
    m->Recipients().AddAddress("orders@vendor.example", "Orders");
    m->SetSubject("Order");
    m->Body().Add("Product: Tessarn");
    m->Body().Add("Qty: 1");
    return m;
}

// Writes the message into an empty memory stream and returns its bytes. The default Smtp form
// doubles leading dots in body lines, while TEncodeForm::Text writes them unchanged, as the
// transparency test shows.
std::string Encode(TmsCustomMessage& m, TEncodeForm form = TEncodeForm::Smtp) {
    TMemoryStream out;
    m.EncodeToStream(out, form);
    return out.AsString();
}

// Splits encoded output into a TStringList so that tests can index or compare single header lines
// instead of the whole text.
TStringList Lines(const std::string& text) {
    TStringList l;
    l.SetText(text);
    return l;
}

// The text with the values of Date and Message-ID, checked for their form,
// replaced by <date> and <id>.
std::string Stable(const std::string& text) {
    // Matches one whole Date line, CR LF included, in the day-name, two-digit day, month,
    // four-digit year, time and signed four-digit offset form. A date in any other form is not
    // replaced, so the EXPECT_NE below fails instead of the difference being hidden.
    static const std::regex date(
        "Date: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\r\n");
    // Requires lowercase hex, a dot, exactly 16 hex digits, then an at sign and a domain of
    // lowercase letters, dots and hyphens inside angle brackets.
    static const std::regex id("Message-ID: <[0-9a-f]+\\.[0-9a-f]{16}@[a-z.-]+>\r\n");
    // format_first_only replaces only the first match, so a duplicated Date line would stay
    // literal and show up in the full-text comparisons.
    std::string out =
        std::regex_replace(text, date, "Date: <date>\r\n", std::regex_constants::format_first_only);
    // The check is whether anything changed: an unchanged text means the field was absent or not
    // in the expected form.
    EXPECT_NE(out, text) << "no Date";
    const std::string withId =
        std::regex_replace(out, id, "Message-ID: <id>\r\n", std::regex_constants::format_first_only);
    EXPECT_NE(withId, out) << "no Message-ID";
    return withId;
}

// Pins the exact layout. From and To values start in column 11 ("From:" plus five blanks, "To:"
// plus seven), while Subject, Date and Message-ID get one blank. Every line ends in CR LF, and one
// empty line separates the header from the body. Short pure-ASCII body lines are labelled us-ascii
// and 7bit.
TEST(Encoder, TheOrderMessage) {
    auto m = Order();
    EXPECT_EQ(Stable(Encode(*m)), "From:     Jane Buyer <buyer@example.com>\r\n"
                                  "To:       Orders <orders@vendor.example>\r\n"
                                  "Subject: Order\r\n"
                                  "Date: <date>\r\n"
                                  "Message-ID: <id>\r\n"
                                  "Mime-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                                  "Content-Transfer-Encoding: 7bit\r\n"
                                  "\r\n"
                                  "Product: Tessarn\r\n"
                                  "Qty: 1\r\n");
}

TEST(Encoder, EncodingStartsAtTheStreamStart) {
    auto m = Order();
    // The stream starts with 5000 bytes, and the position is moved to its end before encoding.
    TMemoryStream out(std::string(5000, 'x'));
    out.Seek(0, SeekOrigin::End);
    m->EncodeToStream(out);
    // The output is read from offset 0, so EncodeToStream writes from the start of the stream
    // rather than at the current position. Only the first 10 characters are checked.
    EXPECT_EQ(out.AsString().substr(0, 10), "From:     ");
}

// Combines most header features. Extra recipients go on continuation lines indented by ten blanks,
// and every address but the last ends in a comma. Names containing a dot get quoted, and an
// already quoted name is not quoted twice. Return-Receipt-To takes the sender address and ptHigh
// becomes X-Priority: 1. The caller's own fields, continuation lines included, come after those
// and before Subject.
TEST(Encoder, AddressListsAndHeaderOrder) {
    auto m = Order();
    m->Sender().SetName("J. Buyer");
    m->Recipients().AddAddress("b@x", "Dr. B");
    m->Recipients().AddAddress("c@x", "\"C. Quoted\"");
    m->CC().AddAddress("cc@x", "Copy");
    m->BCC().AddAddress("hidden@x", "Hidden");
    m->SetReturnReceipt(true);
    m->SetPriority(ptHigh);
    // Subject and Content-Type added by the caller are reserved fields. The encoder writes its own
    // values instead, and the last expectation shows they are removed from Headers().
    m->Headers().Add("Subject: stale");
    m->Headers().Add("X-Custom: kept");
    m->Headers().Add(" continued");
    m->Headers().Add("Content-Type: text/html");
    const TStringList l = Lines(Stable(Encode(*m)));
    // Only the first 14 output lines are compared, up to the Content-Type line.
    const TStringList head(std::initializer_list<std::string>{l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7],
                                                              l[8], l[9], l[10], l[11], l[12], l[13]});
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
                        "Date: <date>",
                        "Message-ID: <id>",
                        "Mime-Version: 1.0",
                        "Content-Type: text/plain; charset=\"us-ascii\"",
                    }));
    // The BCC address appears nowhere in the output, not only outside the compared header lines.
    EXPECT_EQ(Encode(*m).find("hidden@x"), std::string::npos);
    // Encoding changes the message itself: its header list keeps only the non-reserved caller
    // fields.
    EXPECT_EQ(m->Headers(), (TmsHeaders{"X-Custom: kept", " continued"})) << "reserved fields are deleted";
}

TEST(Encoder, PriorityLines) {
    // ptLow maps to X-Priority: 5. ptNormal is paired with an empty string, meaning that no
    // X-Priority field is written at all.
    for (const auto& [priority, line] : {std::pair{ptLow, "X-Priority: 5"}, std::pair{ptNormal, ""}}) {
        auto m = Order();
        m->SetPriority(priority);
        const std::string text = Encode(*m);
        // *line reads the first character, so the empty string selects the absent-field branch.
        if (*line)
            EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos);
        else
            EXPECT_EQ(text.find("X-Priority"), std::string::npos);
    }
}

TEST(Encoder, SmtpTransparencyDoublesLeadingDots) {
    auto m = Order();
    // The body covers a lone dot, a dot followed by text, and a line that already starts with two
    // dots.
    m->Body() = TStringList{"a", ".", "b", ".x", "..y"};
    const std::string smtp = Encode(*m);
    // In Smtp form every line that begins with a dot gets one more dot ("." becomes "..", "..y"
    // becomes "...y"), so no body line can read as the end-of-data mark.
    EXPECT_NE(smtp.find("\r\na\r\n..\r\nb\r\n..x\r\n...y\r\n"), std::string::npos) << smtp;
    const std::string text = Encode(*m, TEncodeForm::Text);
    EXPECT_NE(text.find("\r\na\r\n.\r\nb\r\n.x\r\n..y\r\n"), std::string::npos) << text;
    // The dot doubling happens only in the output; the stored body lines are not changed.
    EXPECT_EQ(m->Body(), (TStringList{"a", ".", "b", ".x", "..y"})) << "the body stays as it was";
}

TEST(Encoder, LongLinesSwitchToQuotedPrintable) {
    // A single 255-character line stays 7bit, while 256 characters switch the body to
    // quoted-printable. This places the cut-off exactly between the two lengths.
    for (const std::size_t length : {255u, 256u}) {
        auto m = Order();
        m->Body().Add(std::string(length, 'L'));
        const std::string text = Encode(*m);
        const bool qp = text.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos;
        EXPECT_EQ(qp, length == 256) << length;
    }
    // With csISO8859 declared, the bytes 0xFC and 0xDF become uppercase =FC and =DF, and the
    // charset label follows the declared set.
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

// The subject bytes are all below 0x80. Under csISO2022jp they become one RFC 2047 B-word whose
// payload is the base64 of the raw bytes. Under csUSASCII the same bytes are written as they are,
// so the declared set decides.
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

// With meUU the message carries no MIME fields. After the body comes an empty line and a uuencoded
// block. That block starts with "begin 600" and only the base name of the file path. The 3-byte
// file gives one data line, whose leading '#' is the uuencode length character for 3. A "`" line
// follows, then "end".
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
    EXPECT_NE(Stable(text).find("Subject: Order\r\nDate: <date>\r\nMessage-ID: <id>\r\n\r\nProduct: "
                                "Tessarn\r\nQty: 1\r\n\r\nbegin 600 cat.bin\r\n#0V%T\r\n`\r\nend\r\n"),
              std::string::npos)
        << text;
}

// Only the file name and data are set. The content type is left for the encoder to choose; in
// these tests that yields application/pdf for .pdf, image/png for .png, text/plain for .txt and
// application/octet-stream for .bin.
std::unique_ptr<TmsAttItem> Attachment(const char* name, const std::string& bytes) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(name);
    item->Data().WriteString(bytes);
    return item;
}

// Returns the first boundary parameter found from offset from onward. The pattern accepts exactly
// eight digits from 0 to 8, so any other boundary form fails the expectation.
std::string BoundaryOf(const std::string& text, std::size_t from = 0) {
    std::smatch match;
    const std::string rest = text.substr(from);
    EXPECT_TRUE(std::regex_search(rest, match, std::regex("boundary=\"([0-8]{8})\"")));
    return match[1];
}

// Two attachments turn the message into multipart/mixed. A fixed preamble line comes first, then
// the body part, then each attachment in the order added. Directories are stripped from file
// names.
TEST(Encoder, MultipartMixed) {
    auto m = Order();
    // 57 bytes is exactly one 76-character base64 line.
    m->Attachments().Add(Attachment("dir/data.bin", std::string(57, '\x01')));
    m->Attachments().Add(Attachment("notes.txt", "one\r\ntwo"));
    const std::string text = Encode(*m);
    const std::string b = BoundaryOf(text);
    // After the base64 line come three empty lines before the next delimiter. The quoted-printable
    // text part splits its CR LF into two lines and ends directly before the closing delimiter,
    // which is marked by a trailing "--".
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
    // The comparison starts at Mime-Version, which leaves out the Date and Message-ID values that
    // change on every run.
    EXPECT_EQ(text.substr(text.find("Mime-Version")), expected);
}

// Builds a quoted-printable part with an explicit content type. In the tests below, such "_alt."
// parts end up in a multipart/alternative group together with the plain body.
std::unique_ptr<TmsAttItem> Alternative(const char* name, const char* type, const std::string& bytes) {
    auto item = Attachment(name, bytes);
    item->SetContentType(type);
    item->SetEncoding(kEncQuotedPrintable);
    return item;
}

// The delimiter and content-type lines, with boundaries named B1, B2 by first appearance.
std::vector<std::string> Skeleton(const std::string& text) {
    // Keeps only delimiter and Content-Type lines. Each distinct run of eight digits from 0 to 8
    // is renamed B1, B2 and so on, in order of first appearance. For example, a first-seen
    // "--40817263" becomes "--B1", so the expectations do not depend on random boundaries.
    std::vector<std::string> out;
    std::map<std::string, std::string> names;
    const std::regex boundary("[0-8]{8}");
    for (const auto& line : Lines(text)) {
        // rfind with position 0 returning 0 is a starts-with test.
        if (line.rfind("--", 0) != 0 && line.rfind("Content-Type", 0) != 0) continue;
        std::string named;
        std::sregex_iterator it(line.begin(), line.end(), boundary), end;
        std::size_t last = 0;
        for (; it != end; ++it) {
            const std::string b = it->str();
            // Since C++17 the right side of an assignment is evaluated before names[b] inserts the
            // key, so the first boundary gets B1, not B2.
            if (!names.count(b)) names[b] = "B" + std::to_string(names.size() + 1);
            // Copies the text between the previous match and this one, then appends the short
            // name. last then moves past the match.
            named += line.substr(last, static_cast<std::size_t>(it->position()) - last) + names[b];
            last = static_cast<std::size_t>(it->position() + it->length());
        }
        // Appends whatever follows the last match, or the whole line if nothing matched.
        out.push_back(named + line.substr(last));
    }
    return out;
}

// One alternative part plus a regular file gives a nested layout. The outer level is
// multipart/mixed. Its first part is a multipart/alternative group holding the plain body and then
// the HTML part, closed by --B2-- before the PDF part. The nested Content-Type line has two blanks
// after the colon, and the expectation pins that.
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

// When every attachment is an alternative, there is no mixed wrapper. The top level is
// multipart/alternative, with the plain body first and then the parts in the order added.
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

// Covers three cases. A message without body lines whose only attachment is "_htmbody.htm" becomes
// a single text/html part. A single ordinary file without a body puts its own headers at the top
// level. A body with content type text/html goes quoted-printable, with '=' escaped as =3D.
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
    // The stored body keeps its raw '=', so encoding does not rewrite the body in place. A second
    // encoding therefore matches the first once Date and Message-ID are masked.
    EXPECT_EQ(formatted->Body(), TStringList{"<p>a=b</p>"}) << "encoding twice gives the same text";
    EXPECT_EQ(Stable(Encode(*formatted)), Stable(text));
}

// An .eml file with short ASCII lines is sent 7bit. Its lone-dot line is still dot-doubled, and
// its own final CR LF is followed by one empty line before the next delimiter.
TEST(Encoder, SevenBitDataKeepsItsLines) {
    auto m = Order();
    m->Attachments().Add(Attachment("fwd.eml", "Subject: x\r\n\r\n.\r\nend\r\n"));
    const std::string text = Encode(*m);
    EXPECT_NE(text.find("Content-Transfer-Encoding: 7bit\r\nContent-Disposition: attachment; "
                        "filename=\"fwd.eml\"\r\n\r\nSubject: x\r\n\r\n..\r\nend\r\n\r\n--"),
              std::string::npos)
        << text;
}

// For an article, SetNewsGroups replaces the caller's stale Newsgroups field, and Organization
// stays between Newsgroups and Subject. Subject is followed by two blanks here, unlike in
// messages. No To field is written when there are no recipients.
TEST(Encoder, ArticleHeaders) {
    TmsArticle a;
    a.Sender() = TmsMailAddress("p@x", "Dr. P");
    a.SetNewsGroups("comp.a,comp.b");
    a.SetSubject("S");
    a.Headers().Add("Newsgroups: stale");
    a.Headers().Add("Organization: Q");
    a.Body().Add("b");
    const std::string text = Stable(Encode(a));
    EXPECT_EQ(text.substr(0, text.find("Content-Type")),
              "From:     \"Dr. P\" <p@x>\r\nNewsgroups: comp.a,comp.b\r\nOrganization: Q\r\nSubject:  S\r\n"
              "Date: <date>\r\nMessage-ID: <id>\r\nMime-Version: 1.0\r\n");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The header block, unfolded: one entry per field.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    // Only the text before the first empty line, that is the header block, is unfolded.
    for (const auto& line : Lines(text.substr(0, text.find("\r\n\r\n")))) {
        // A line starting with a blank or tab is joined onto the previous field, with its leading
        // blank kept and the line break dropped.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
            fields.back() += line;
        else
            fields.push_back(line);
    }
    return fields;
}

std::string FieldOf(const std::string& text, const std::string& name) {
    for (const auto& f : Fields(text))
        if (f.rfind(name + ":", 0) == 0) return f;
    return "<none>";
}

TEST(EncoderHeaders, NamesAreQuotedOrEncodedAsTheyNeed) {
    // A comma, semicolon, '>' or dot makes the name quoted, and quotes and backslashes inside it
    // are escaped with a backslash. An already quoted name is kept as it is, and a plain name
    // stays bare. Non-ASCII UTF-8 becomes one UTF-8 B-word with no extra quotes. From and To
    // follow the same rules.
    const std::pair<const char*, const char*> cases[] = {
        {"Smith, John", "\"Smith, John\""},
        {"ACME; Inc", "\"ACME; Inc\""},
        {"Say \"Hi\" \\ there", "\"Say \\\"Hi\\\" \\\\ there\""},
        {"a>b", "\"a>b\""},
        {"J. Buyer", "\"J. Buyer\""},
        {"\"Already Quoted\"", "\"Already Quoted\""},
        {"Plain Name", "Plain Name"},
        {"Jos\xC3\xA9, M\xC3\xBCller", "=?UTF-8?B?Sm9zw6ksIE3DvGxsZXI=?="},
    };
    for (const auto& [name, written] : cases) {
        TmsMessage m;
        m.Sender() = TmsMailAddress("a@x.example", name);
        m.Recipients().AddAddress("b@y.example", name);
        const std::string text = Encode(m);
        EXPECT_EQ(FieldOf(text, "From"), std::string("From:     ") + written + " <a@x.example>") << name;
        EXPECT_EQ(FieldOf(text, "To"), std::string("To:       ") + written + " <b@y.example>") << name;
    }
}

TEST(EncoderHeaders, LongEncodedFieldsFoldWithin76Characters) {
    TmsMessage m;
    // This 8-byte unit is doubled until the name reaches at least 120 bytes: 8, 16, 32, 64, then
    // 128 bytes.
    std::string name = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD ";
    while (name.size() < 120) name += name;
    m.Sender() = TmsMailAddress("ivan@x.example", name);
    std::string subject;
    while (subject.size() < 250) subject += "Bestellung f\xC3\xBCr ";
    m.SetSubject(subject);
    m.Recipients().AddAddress("b@y.example", "B");
    m.Recipients().AddAddress("c@y.example", name);
    const std::string text = Encode(m);
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    for (const auto& line : Lines(head)) {
        // 76 characters is the line limit for every header line, folded encoded words included.
        EXPECT_LE(line.size(), 76u) << line;
        // Readers take a value folded right after the field name to begin with a blank.
        EXPECT_NE(line.back(), ':') << line;
    }
    // substr(9) skips "Subject: ". The decoded text equals the first 255 bytes, so of the 256-byte
    // subject only the final blank is dropped.
    EXPECT_EQ(DecodeHeaderWords(FieldOf(text, "Subject").substr(9)), subject.substr(0, 255));
    const std::string from = FieldOf(text, "From");
    // 17 characters is the blank, the angle brackets and the 14-character address.
    EXPECT_EQ(from.substr(from.size() - 17), " <ivan@x.example>");
    // Drops the 6-character "From: " and the 17-character address tail (6 + 17 = 23). The
    // remaining encoded words decode back to the whole 128-byte name.
    EXPECT_EQ(DecodeHeaderWords(from.substr(6, from.size() - 23)), name);
}

TEST(EncoderHeaders, DateAndMessageIdUnlessTheCallerGaveThem) {
    auto m = Order();
    const std::string text = Encode(*m);
    // The generated Message-ID takes its domain from the sender address, here example.com.
    EXPECT_NE(FieldOf(text, "Message-ID").find("@example.com>"), std::string::npos);
    // Two encodings of the same message differ because each one gets a new Message-ID.
    EXPECT_NE(Encode(*m), text) << "every message gets its own identifier";

    m->Headers().Add("Date: Mon, 01 Jan 2024 00:00:00 +0000");
    m->Headers().Add("Message-ID: <given@example.com>");
    const auto fields = Fields(Encode(*m));
    // If the caller supplies Date, exactly one Date field appears; no second one is generated.
    EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](auto& f) { return f.rfind("Date:", 0) == 0; }),
              1);
    EXPECT_EQ(FieldOf(Encode(*m), "Message-ID"), "Message-ID: <given@example.com>");

    // Time 0 is the Unix epoch, 1 January 1970, which was a Thursday.
    EXPECT_EQ(RfcDate(0).substr(0, 5), "Thu, ");
    // Without an '@', or with a bracketed address literal as the domain, the identifier falls back
    // to the localhost domain.
    EXPECT_TRUE(NewMessageId("no domain").ends_with("@localhost>"));
    EXPECT_TRUE(NewMessageId("a@[10.0.0.1]").ends_with("@localhost>"));
}

TEST(EncoderHeaders, AttachmentNamesSurviveQuotesAndLettersOutsideAscii) {
    auto m = Order();
    // Quotes in a file name are escaped with a backslash inside both the quoted name and the
    // filename parameters.
    m->Attachments().Add(Attachment("Angebot \"final\".pdf", "%PDF"));
    // The "/tmp/" directory is dropped. The non-ASCII name becomes an RFC 2047 word inside quotes
    // in Content-Type, and an RFC 2231 utf-8'' value with percent escapes (blank as %20) in
    // Content-Disposition.
    m->Attachments().Add(Attachment("/tmp/\xC3\x9C"
                                    "bersicht \xC3\xA4.txt",
                                    "x"));
    std::string longName;
    while (longName.size() < 100) longName += "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 ";
    longName += ".bin";
    m->Attachments().Add(Attachment(longName.c_str(), "y"));
    const std::string text = Encode(*m);
    EXPECT_NE(text.find("Content-Type: application/pdf; name=\"Angebot \\\"final\\\".pdf\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Content-Disposition: attachment; filename=\"Angebot \\\"final\\\".pdf\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; name=\"=?UTF-8?B?w5xiZXJzaWNodCDDpC50eHQ=?=\"\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("filename*=utf-8''%C3%9Cbersicht%20%C3%A4.txt\r\n"), std::string::npos);
    // A long name goes in RFC 2231 segments, none of which cuts an escape.
    EXPECT_NE(text.find("Content-Disposition: attachment;\r\n filename*0*=utf-8''%D0%9E"), std::string::npos);
    // The second segment starts directly with a % escape, so segments split only between whole %XX
    // escapes.
    EXPECT_NE(text.find(" filename*1*=%"), std::string::npos);
    for (const auto& line : Lines(text)) EXPECT_LE(line.size(), 76u) << line;
}

// Covers the body label and transfer encoding per declared set. With csUSASCII, 8-bit text is
// labelled utf-8 if it is valid UTF-8 and windows-1252 otherwise, and goes quoted-printable. A NUL
// forces quoted-printable but keeps the us-ascii label. A declared set is used as the label.
// csISO8859 goes quoted-printable even for plain ASCII.
TEST(EncoderBodies, EightBitTextIsLabelledAndQuotedPrintable) {
    struct Case {
        TCharSet charSet;
        std::string line;
        const char* type;
        const char* transfer;
    } cases[] = {
        // The order document: Windows-1252 text in a message that declares no set.
        {csUSASCII, "Jos\xE9 M\xFCller \x80 5", "windows-1252", "quoted-printable"},
        {csUSASCII, "Jos\xC3\xA9", "utf-8", "quoted-printable"},
        {csUSASCII, "plain", "us-ascii", "7bit"},
        // A NUL would end the line where it stands: quoted-printable carries it.
        {csUSASCII, std::string("nul\0byte", 8), "us-ascii", "quoted-printable"},
        {csWindows1252, "Jos\xE9", "windows-1252", "quoted-printable"},
        {csWindows1252, "plain", "windows-1252", "7bit"},
        {csUTF8, "\xD0\x96", "utf-8", "quoted-printable"},
        {csISO8859, "plain", "iso-8859-1", "quoted-printable"},
    };
    for (const auto& c : cases) {
        auto m = Order();
        m->SetCharSet(c.charSet);
        m->Body() = TStringList{c.line};
        const std::string text = Encode(*m);
        EXPECT_NE(text.find(std::string("Content-Type: text/plain; charset=\"") + c.type +
                            "\"\r\nContent-Transfer-Encoding: " + c.transfer + "\r\n"),
                  std::string::npos)
            << c.line;
        // Everything from the empty line after the header onward must be 7-bit in every case.
        for (const char ch : text.substr(text.find("\r\n\r\n")))
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
    }
    auto order = Order();
    order->Body() = TStringList{"Jos\xE9 M\xFCller \x80 5"};
    // The bytes 0xE9, 0xFC and 0x80 become =E9, =FC and =80; blanks and ASCII letters stay
    // literal.
    EXPECT_NE(Encode(*order).find("\r\n\r\nJos=E9 M=FCller =80 5\r\n"), std::string::npos);
}

TEST(EncoderBodies, TextAttachmentsNameTheSetOfTheir8BitText) {
    // Readers take unlabelled text for ASCII and would show 8-bit letters garbled.
    const struct {
        const char* name;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"t.txt",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "text/plain; charset=\"utf-8\"; name=\"t.txt\""},
        {"t.txt", "Jos\xE9", "text/plain; charset=\"windows-1252\"; name=\"t.txt\""},
        {"t.txt", "plain", "text/plain; name=\"t.txt\""},
        {"_htmbody.htm", "<p>Jos\xE9</p>", "text/html; charset=\"windows-1252\""},
    };
    // For text attachments, valid UTF-8 is labelled utf-8 and other 8-bit text windows-1252. Pure
    // ASCII gets no charset parameter. "_htmbody.htm" becomes text/html with a charset but no name
    // parameter.
    for (const auto& c : cases) {
        auto m = Order();
        m->Body().Clear();
        m->Attachments().Add(Attachment(c.name, c.bytes));
        EXPECT_NE(Encode(*m).find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos)
            << c.type;
    }
}

// Each CR LF, lone CR or lone LF inside a body line starts a new output line. Each resulting piece
// is dot-doubled on its own, so the embedded end-of-data sequence becomes a "..", and "RSET" stays
// body text.
TEST(EncoderBodies, LineBreaksInsideBodyLinesEndLinesOfTheirOwn) {
    auto m = Order();
    m->Body() = TStringList{"x\r\n.\r\nRSET", "a\rb\nc"};
    const std::string smtp = Encode(*m);
    EXPECT_NE(smtp.find("\r\n\r\nx\r\n..\r\nRSET\r\na\r\nb\r\nc\r\n"), std::string::npos) << smtp;
    // No line consisting of a single dot is left anywhere in the output.
    EXPECT_EQ(smtp.find("\r\n.\r\n"), std::string::npos);
}

TEST(EncoderBodies, DataThatSevenBitCannotCarryGoesInBase64) {
    const std::string longLine = "Subject: x\r\n\r\n" + std::string(1200, 'L') + "\r\n";
    // A short ASCII .eml stays message/rfc822 and 7bit. A 1200-character line, a NUL or an 8-bit
    // byte sends it as application/octet-stream in Base64 instead.
    const std::pair<std::string, bool> cases[] = {
        {"Subject: x\r\n\r\nshort\r\n", false},
        {longLine, true},
        {std::string("Subject: x\r\n\r\nnul\0byte\r\n", 22), true},
        {"Subject: x\r\n\r\nJos\xE9\r\n", true},
    };
    for (const auto& [data, base64] : cases) {
        auto m = Order();
        m->Attachments().Add(Attachment("fwd.eml", data));
        const std::string text = Encode(*m);
        if (base64) {
            EXPECT_NE(text.find("Content-Type: application/octet-stream; name=\"fwd.eml\"\r\n"
                                "Content-Transfer-Encoding: Base64\r\n"),
                      std::string::npos);
            // The first 57 bytes of the data make up exactly the first full 76-character base64
            // line.
            EXPECT_NE(text.find(Base64EncodeLine(data.substr(0, 57))), std::string::npos);
        } else {
            EXPECT_NE(text.find("Content-Type: message/rfc822; name=\"fwd.eml\"\r\n"
                                "Content-Transfer-Encoding: 7bit\r\n"),
                      std::string::npos);
        }
        // 998 characters is the SMTP line limit of 1000 bytes minus the CR LF.
        for (const auto& line : Lines(text)) EXPECT_LE(line.size(), 998u);
    }
}

// In meUU mode, a body that plain text cannot carry (a 1000-character line, 8-bit text or a NUL)
// makes the encoder drop uuencoding. It writes a MIME multipart/mixed message instead, with a
// quoted-printable body under a fitting charset. No "begin 600" block appears, every line stays
// within 76 characters and every byte is 7-bit.
TEST(EncoderBodies, UuencodedMessageWithTextPlainTextCannotCarryGoesAsMime) {
    // Lines SMTP cannot carry, and 8-bit text that only a MIME label can name.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(1000, 'w'), "us-ascii"},
        {"Jos\xE9 M\xFCller", "windows-1252"},
        {std::string("nul\0byte", 8), "us-ascii"},
    };
    for (const auto& [line, charSet] : cases) {
        auto m = Order();
        m->SetEncoding(meUU);
        m->Body().Add(line);
        m->Attachments().Add(Attachment("cat.bin", "Cat"));
        const std::string text = Encode(*m);
        EXPECT_NE(text.find("Mime-Version: 1.0\r\nContent-Type: multipart/mixed;"), std::string::npos)
            << charSet;
        EXPECT_NE(text.find(std::string("Content-Type: text/plain; charset=\"") + charSet +
                            "\"\r\nContent-Transfer-Encoding: quoted-printable"),
                  std::string::npos)
            << charSet;
        EXPECT_EQ(text.find("begin 600"), std::string::npos);
        for (const auto& l : Lines(text)) EXPECT_LE(l.size(), 76u);
        for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << charSet;
    }
}

} // namespace
} // namespace qv
