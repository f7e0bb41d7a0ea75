// The message reader: MIME structures, uuencoded text, the error fallback and
// round trips through the writer.
#include "mail/msdecoder.h"

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb". CRs that are already there are left
// alone, so callers write test mail with bare LFs and get wire-format lines back.
std::string Crlf(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Wraps the text in a memory stream and decodes it into a new message, which the caller owns
// through the returned unique_ptr.
std::unique_ptr<TmsMessage> Decode(const std::string& text) {
    auto m = std::make_unique<TmsMessage>();
    TMemoryStream in(text);
    m->DecodeFromStream(in);
    return m;
}

// Returns an attachment's content as a byte string so tests can compare it directly. The
// const_cast lets AsString be called on the stream of a const item.
std::string Bytes(const TmsAttItem& item) {
    return const_cast<TMemoryStream&>(item.Data()).AsString();
}

// The lookups show these rules. Parameter names match whatever their case. Quoted values keep
// spaces and ";". A trailing ";" is accepted. An absent name gives "". The "name" lookup also
// matches inside "filename". Starred values are percent-decoded with the charset prefix dropped.
// Numbered pieces *0*, *1 and *2* are joined in order, and only the starred ones are
// percent-decoded, so the quoted "b c" stays as typed. Backslash escapes inside quotes are
// removed.
TEST(HeaderParams, Lookup) {
    const std::string ct = "multipart/mixed; BOUNDARY=\"a b;c\"; charset=us-ascii;";
    EXPECT_EQ(HeaderParam(ct, "boundary"), "a b;c");
    EXPECT_EQ(HeaderParam(ct, "charset"), "us-ascii");
    EXPECT_EQ(HeaderParam("attachment; filename=x.txt", "name"), "x.txt") << "name matches inside filename";
    EXPECT_EQ(HeaderParam("text/plain", "name"), "");
    EXPECT_EQ(HeaderParam("attachment; filename*=utf-8''caf%C3%A9%20x.txt", "filename"), "caf\xC3\xA9 x.txt");
    EXPECT_EQ(HeaderParam("attachment; filename*0*=utf-8''a%C3%A9; filename*1=\"b c\"; filename*2*=%41",
                          "filename"),
              "a\xC3\xA9"
              "b cA");
    EXPECT_EQ(HeaderParam("attachment; filename=\"Angebot \\\"final\\\".pdf\"; size=3", "filename"),
              "Angebot \"final\".pdf");
    EXPECT_EQ(HeaderParam("text/plain; name=\"notes;\"", "name"), "notes;")
        << "a quoted value keeps its \";\"";
    // FirstToken skips leading spaces and stops at the first ";" or at the end of the text.
    EXPECT_EQ(FirstToken(" text/plain; charset=x"), "text/plain");
    EXPECT_EQ(FirstToken("image/png"), "image/png");
}

// The uuencoded block is cut out of the body. The lines before and after it stay, including the
// blank line before "begin". The "begin" line supplies the file name, and the message encoding
// becomes meUU.
TEST(Decoder, PlainTextWithUuencodedAttachment) {
    auto m =
        Decode(Crlf("From: a@x\nTo: b@x\nSubject: uu\n\nSee the file.\n\nbegin 644 cat.txt\n#0V%T\n`\nend\n"
                    "After the file.\n"));
    EXPECT_EQ(m->Encoding(), meUU);
    EXPECT_EQ(m->Body(), (TStringList{"See the file.", "", "After the file."}));
    ASSERT_EQ(m->Attachments().Count(), 1);
    EXPECT_EQ(m->Attachments()[0].FileName(), "cat.txt");
    EXPECT_EQ(Bytes(m->Attachments()[0]), "Cat");
}

// The preamble and epilogue are dropped. The CRLF before "--XX" belongs to the delimiter, so
// "Hello\r\n\r\n" gives the single body line "Hello". A part with no name gets "att." plus its
// index.
TEST(Decoder, MixedWithUnnamedPart) {
    auto m = Decode(
        Crlf("From: a@x\nTo: b@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n"
             "preamble\n--XX\nContent-Type: text/plain\n\nHello\n\n--XX\n"
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nQ2F0\n"
             "--XX--\nepilogue\n"));
    EXPECT_EQ(m->Body(), TStringList{"Hello"});
    ASSERT_EQ(m->Attachments().Count(), 1);
    EXPECT_EQ(m->Attachments()[0].FileName(), "att.0");
    EXPECT_EQ(Bytes(m->Attachments()[0]), "Cat");
    EXPECT_EQ(m->Attachments()[0].Encoding(), kEncBase64);
}

// The first text/plain part becomes the body. The other alternatives become attachments named
// "_alt." plus an index, with quoted-printable already decoded. The message keeps
// multipart/alternative as its content type.
TEST(Decoder, AlternativeMessage) {
    auto m = Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=B\n\n"
                         "--B\nContent-Type: text/plain\n\nplain\n--B\nContent-Type: text/html\n"
                         "Content-Transfer-Encoding: quoted-printable\n\n<p>a=3Db</p>\n--B\n"
                         "Content-Type: text/enriched\n\n<b>x</b>\n--B--\n"));
    EXPECT_EQ(m->Body(), TStringList{"plain"});
    ASSERT_EQ(m->Attachments().Count(), 2);
    EXPECT_EQ(m->Attachments()[0].FileName(), "_alt.0");
    EXPECT_EQ(Bytes(m->Attachments()[0]), "<p>a=b</p>");
    EXPECT_EQ(m->Attachments()[0].ContentType(), "text/html");
    EXPECT_EQ(m->Attachments()[1].FileName(), "_alt.1");
    EXPECT_EQ(m->ContentType(), "multipart/alternative");
}

// The generated index is the attachment's position in the whole list, not a count within its
// group. The second alternative group follows _alt.0, i.png and d.pdf, so its parts are named
// _alt.3 and _alt.4. Its text part becomes an attachment because the body is already taken.
TEST(Decoder, NestedGroupsOfAnyKind) {
    // Mixed around related around alternative, as mail with inline pictures has
    // it, then a group that is not the first part.
    auto m =
        Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
                    "--M\nContent-Type: multipart/related; boundary=R\n\n"
                    "--R\nContent-Type: multipart/alternative; boundary=A\n\n"
                    "--A\nContent-Type: text/plain\n\nplain body\n"
                    "--A\nContent-Type: text/html\n\n<p>html</p>\n--A--\n\n"
                    "--R\nContent-Type: image/png; name=i.png\nContent-Transfer-Encoding: base64\n\nQ2F0\n"
                    "--R--\n\n--M\nContent-Type: application/pdf; name=d.pdf\n"
                    "Content-Transfer-Encoding: base64\n\nRG9n\n"
                    "--M\nContent-Type: multipart/alternative; boundary=A2\n\n"
                    "--A2\nContent-Type: text/plain\n\nsecond\n"
                    "--A2\nContent-Type: text/html\n\n<b>second</b>\n--A2--\n--M--\n"));
    EXPECT_EQ(m->Body(), TStringList{"plain body"});
    const std::vector<std::pair<std::string, std::string>> expected = {{"_alt.0", "<p>html</p>"},
                                                                       {"i.png", "Cat"},
                                                                       {"d.pdf", "Dog"},
                                                                       {"_alt.3", "second"},
                                                                       {"_alt.4", "<b>second</b>"}};
    ASSERT_EQ(m->Attachments().Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < m->Attachments().Count(); ++i) {
        EXPECT_EQ(m->Attachments()[i].FileName(), expected[i].first);
        EXPECT_EQ(Bytes(m->Attachments()[i]), expected[i].second) << expected[i].first;
    }
}

// A Content-Disposition of attachment keeps even the first text part out of the body, so the body
// stays empty.
TEST(Decoder, AFirstPartDeclaredAnAttachmentStaysOne) {
    auto m = Decode(
        Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
             "--M\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
             "file text\n--M\nContent-Type: application/octet-stream; name=b.bin\n"
             "Content-Transfer-Encoding: base64\n\nQ2F0\n--M--\n"));
    EXPECT_TRUE(m->Body().Empty());
    ASSERT_EQ(m->Attachments().Count(), 2);
    EXPECT_EQ(m->Attachments()[0].FileName(), "notes.txt");
    EXPECT_EQ(Bytes(m->Attachments()[0]), "file text");
    EXPECT_EQ(m->Attachments()[1].FileName(), "b.bin");
}

// Each malformed message decodes to the three-line error body, and its original CRLF text is
// attached unchanged as a 7bit message/rfc822 file. The original is checked as the last
// attachment, so the test does not depend on how many parts were decoded before the error.
TEST(Decoder, StructureErrorsKeepTheOriginal) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=NEVER\n\nbody\n",
         "Cannot find boundary"},
        {"From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: "
         "multipart/alternative; boundary=I\n\n--I\n\ntext\n--I\nContent-Type: text/html\n\n<p>\n--I--\n",
         "Cannot find closing boundary"},
        {"From: a@x\nMIME-Version: 1.0\nContent-Type: application/pdf\nContent-Transfer-Encoding: "
         "base64\n\n!!!!\n",
         "Invalid Character"},
        {"From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\n\nbody\n",
         "Cannot find boundary"},
    };
    for (const auto& c : cases) {
        const std::string text = Crlf(c.text);
        auto m = Decode(text);
        EXPECT_EQ(m->Body(),
                  (TStringList{"The following error has been occured while processing the message:", c.error,
                               "The original message will be stored as an attachment"}))
            << c.text;
        ASSERT_GE(m->Attachments().Count(), 1);
        const TmsAttItem& original = m->Attachments()[m->Attachments().Count() - 1];
        EXPECT_EQ(original.FileName(), "original.eml");
        EXPECT_EQ(original.ContentType(), "message/rfc822");
        EXPECT_EQ(original.Encoding(), kEnc7Bit);
        EXPECT_EQ(Bytes(original), text);
    }
}

// The soft break "=\r\n" joins two encoded lines into one. A charset of iso-8859-1 maps to
// csISO8859.
TEST(Decoder, TextBodies) {
    auto qp = Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: text/html; charset=iso-8859-1\n"
                          "Content-Transfer-Encoding: quoted-printable\n\n<p>Gr=FC=\n=DFe</p>\n.\n"));
    EXPECT_EQ(qp->ContentType(), "text/html");
    EXPECT_EQ(qp->CharSet(), csISO8859);
    EXPECT_EQ(qp->Body(), TStringList{"<p>Gr\xFC\xDF"
                                      "e</p>"})
        << "a last line \".\" is dropped";

    // Decoded base64 text is split at its line breaks, and the final break adds no empty last
    // line.
    auto b64 =
        Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: "
                    "base64\n\nb25lCnR3bwo=\n"));
    EXPECT_EQ(b64->Body(), (TStringList{"one", "two"}));

    // A NUL in decoded text ends neither its line nor the body.
    const TStringList withNul{std::string("a\0b", 3), "c"};
    EXPECT_EQ(
        Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: "
                    "base64\n\nYQBiCmMK\n"))
            ->Body(),
        withNul);
    EXPECT_EQ(
        Decode(Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                    "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=00b\nc\n"
                    "--B--\n"))
            ->Body(),
        withNul);

    // A uuencoded block inside a MIME text body is read as plain uuencoded text.
    auto uu =
        Decode(Crlf("From: a@x\nTo: b@x\nMIME-Version: 1.0\nContent-Type: text/plain\n\nhi\nbegin 600 c.bin\n"
                    "#0V%T\n`\nend\n"));
    EXPECT_EQ(uu->Encoding(), meUU);
    EXPECT_EQ(uu->Recipients().Count(), 1) << "headers are applied once";
    EXPECT_EQ(uu->Headers().GetFieldValue("MIME-Version"), "");
    EXPECT_EQ(uu->Body(), TStringList{"hi"});
    ASSERT_EQ(uu->Attachments().Count(), 1);
    EXPECT_EQ(Bytes(uu->Attachments()[0]), "Cat");
}

// A single non-text body with a disposition filename becomes the only attachment. It keeps its
// content type, and the lone "." line is not part of its bytes.
TEST(Decoder, SingleAttachmentMessage) {
    auto m = Decode(
        Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n"
             "Content-Disposition: attachment; filename=\"p.png\"\n\nUE5H\n.\n"));
    ASSERT_EQ(m->Attachments().Count(), 1);
    EXPECT_EQ(m->Attachments()[0].FileName(), "p.png");
    EXPECT_EQ(m->Attachments()[0].ContentType(), "image/png");
    EXPECT_EQ(Bytes(m->Attachments()[0]), "PNG");
}

// ---------------------------------------------------------------- round trips

std::unique_ptr<TmsMessage> RoundTrip(TmsMessage& m, TEncodeForm form = TEncodeForm::Text) {
    // Encodes the message into memory in the given form (Text by default) and decodes the result
    // as a new message.
    TMemoryStream out;
    m.EncodeToStream(out, form);
    return Decode(out.AsString());
}

TEST(RoundTrip, MixedMessageKeepsEverything) {
    // The fixed seed 3 makes the 100000 random bytes the same on every run. The cast keeps only
    // the low byte of each 32-bit value.
    std::mt19937 rng(3);
    std::string binary(100000, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    TmsMessage m;
    m.Sender() = TmsMailAddress("me@x", "Me Myself");
    m.Recipients().AddAddress("you@y", "You");
    m.Recipients().AddAddress("two@y", "Mr. Two");
    m.CC().AddAddress("cc@y", "");
    m.SetSubject("Round trip");
    m.Body() = TStringList{"first", "", ".dot", "last"};
    // The attachments cover binary data, an empty file, text with "=", text with no final break,
    // and an embedded message holding a "." line. The ".dot" line in the body covers a line that
    // starts with a period.
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"data.bin", binary},
                                                          {"empty.bin", ""},
                                                          {"notes.txt", "line one\r\nline = two\r\n"},
                                                          {"short.txt", "no final break"},
                                                          {"fwd.eml", "Subject: fwd\r\n\r\n.\r\nbody\r\n"}}) {
        auto item = std::make_unique<TmsAttItem>();
        item->SetFileName(name);
        item->Data().WriteString(bytes);
        m.Attachments().Add(std::move(item));
    }
    auto back = RoundTrip(m);
    EXPECT_EQ(back->Sender(), m.Sender());
    ASSERT_EQ(back->Recipients().Count(), 2);
    EXPECT_EQ(back->Recipients()[1], m.Recipients()[1]);
    EXPECT_EQ(back->CC()[0].Address(), "cc@y");
    EXPECT_EQ(back->Subject(), "Round trip");
    EXPECT_EQ(back->Body(), m.Body());
    ASSERT_EQ(back->Attachments().Count(), m.Attachments().Count());
    for (int i = 0; i < m.Attachments().Count(); ++i) {
        EXPECT_EQ(back->Attachments()[i].FileName(), m.Attachments()[i].FileName());
        EXPECT_EQ(back->Attachments()[i].ContentType(), m.Attachments()[i].ContentType());
        EXPECT_EQ(Bytes(back->Attachments()[i]), Bytes(m.Attachments()[i])) << m.Attachments()[i].FileName();
    }
}

// Uses the Smtp form. It checks that display names with commas, quotes, semicolons and non-ASCII
// letters, a non-ASCII subject and a quoted non-ASCII file name all come back equal.
TEST(RoundTrip, NamesSubjectsAndFileNamesInSeveralScripts) {
    TmsMessage m;
    m.Sender() = TmsMailAddress("john@x.example", "Smith, John");
    m.Recipients().AddAddress("jose@y.example", "Jos\xC3\xA9 M\xC3\xBCller");
    m.Recipients().AddAddress(
        "ivan@y.example",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\"");
    m.Recipients().AddAddress("q@y.example", "Say \"Hi\"; ok");
    std::string longName; // its encoded words take more than a short string
    while (longName.size() < 240) longName += "\xD0\x96\xD0\xB0\xD0\xBD ";
    longName += "x";
    m.Recipients().AddAddress("long@y.example", longName);
    std::string subject = "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7 f\xC3\xBCr ";
    while (subject.size() < 240) subject += subject;
    m.SetSubject(subject);
    m.Body() = TStringList{"Body"};
    std::string html = "<html>";
    while (html.size() < 40000) html += "<td>\xC3\xA4 cell</td>";
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"Angebot \"final\" \xC3\xBC.pdf", "%PDF\x01"},
                                                          {"notes.txt", "para one\n\npara two\n"},
                                                          {"page.html", html}}) {
        auto item = std::make_unique<TmsAttItem>();
        item->SetFileName(name);
        item->Data().WriteString(bytes);
        m.Attachments().Add(std::move(item));
    }
    auto back = RoundTrip(m, TEncodeForm::Smtp);
    EXPECT_EQ(back->Sender(), m.Sender());
    ASSERT_EQ(back->Recipients().Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back->Recipients()[i], m.Recipients()[i]);
    EXPECT_EQ(back->Subject(), m.Subject());
    ASSERT_EQ(back->Attachments().Count(), 3);
    EXPECT_EQ(back->Attachments()[0].FileName(), m.Attachments()[0].FileName());
    EXPECT_EQ(Bytes(back->Attachments()[0]), "%PDF\x01");
    // The bytes that come back differ from those stored: the two inner LFs come back as CRLF,
    // while the final bare LF stays.
    EXPECT_EQ(Bytes(back->Attachments()[1]), "para one\r\n\r\npara two\n") << "blank lines stay";
    EXPECT_EQ(Bytes(back->Attachments()[2]), html);
}

// A quoted display name loses its escaping backslashes, and a ">" inside quotes does not end it.
// An entry that cannot be parsed, "abc>def<", is kept whole as the address with an empty name, and
// the entries after it are still read.
TEST(Decoder, AnAddressThatCannotBeParsedIsKeptAsText) {
    auto m = Decode(Crlf("From: \"Say \\\"Hi\\\"\" <a@x>\nTo: \"a>b\" <x@y.example>, abc>def<, b@y\n"
                         "Subject: s\n\nbody\n"));
    EXPECT_EQ(m->Sender(), TmsMailAddress("a@x", "Say \"Hi\""));
    ASSERT_EQ(m->Recipients().Count(), 3);
    EXPECT_EQ(m->Recipients()[0], TmsMailAddress("x@y.example", "a>b"));
    EXPECT_EQ(m->Recipients()[1], TmsMailAddress("abc>def<", ""));
    EXPECT_EQ(m->Recipients()[2].Address(), "b@y");
    EXPECT_EQ(m->Body(), TStringList{"body"});
}

// The body is ISO-8859-1 and has a 300-character line. An attachment named _alt.0 with text/html
// and quoted-printable comes back under the same name with its bytes unchanged, and the PDF keeps
// its control bytes.
TEST(RoundTrip, NestedAlternativeAndLatin1Body) {
    TmsMessage m;
    m.Sender().SetAddress("me@x");
    m.Recipients().AddAddress("you@y", "");
    m.SetCharSet(csISO8859);
    m.Body() = TStringList{"Gr\xFC\xDF"
                           "e",
                           std::string(300, 'w')};
    auto html = std::make_unique<TmsAttItem>();
    html->SetFileName("_alt.0");
    html->SetContentType("text/html");
    html->SetEncoding(kEncQuotedPrintable);
    html->Data().WriteString("<p>Gr\xFC\xDF"
                             "e</p>");
    m.Attachments().Add(std::move(html));
    auto pdf = std::make_unique<TmsAttItem>();
    pdf->SetFileName("doc.pdf");
    pdf->Data().WriteString("%PDF-1.4 \x01\x02");
    m.Attachments().Add(std::move(pdf));

    auto back = RoundTrip(m);
    EXPECT_EQ(back->Body(), m.Body());
    EXPECT_EQ(back->CharSet(), csISO8859);
    ASSERT_EQ(back->Attachments().Count(), 2);
    EXPECT_EQ(back->Attachments()[0].FileName(), "_alt.0");
    EXPECT_EQ(Bytes(back->Attachments()[0]), "<p>Gr\xFC\xDF"
                                             "e</p>");
    EXPECT_EQ(back->Attachments()[1].FileName(), "doc.pdf");
    EXPECT_EQ(Bytes(back->Attachments()[1]), "%PDF-1.4 \x01\x02");
}

TEST(RoundTrip, UuencodedMessage) {
    TmsMessage m;
    m.Sender().SetAddress("me@x");
    m.Recipients().AddAddress("you@y", "");
    m.SetEncoding(meUU);
    m.Body() = TStringList{"text"};
    std::string data(1000, '\0');
    // The low byte of i*7 repeats every 256 values, so the 1000 bytes cover every byte value, NUL
    // included.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    for (const char* name : {"a.bin", "b.bin"}) {
        auto item = std::make_unique<TmsAttItem>();
        item->SetFileName(name);
        // a.bin gets all 1000 bytes. b.bin gets 45, which is exactly one full uuencoded line.
        item->Data().WriteString(data.substr(0, std::string_view(name) == "a.bin" ? 1000 : 45));
        m.Attachments().Add(std::move(item));
    }
    auto back = RoundTrip(m);
    EXPECT_EQ(back->Encoding(), meUU);
    // Text() ends every line with CRLF, so the decoded body is "text" followed by one empty line.
    EXPECT_EQ(back->Body().Text(), "text\r\n\r\n");
    ASSERT_EQ(back->Attachments().Count(), 2);
    EXPECT_EQ(Bytes(back->Attachments()[0]), data);
    EXPECT_EQ(Bytes(back->Attachments()[1]), data.substr(0, 45));
}

// The article reader takes the newsgroups and the Message-ID (kept with its angle brackets) from
// the headers. It takes the display name from From, as a mail message does.
TEST(Decoder, ArticleHeaders) {
    TmsArticle a;
    TMemoryStream in(
        Crlf("From: Poster <p@x>\nNewsgroups: comp.a\nPath: x!y\nMessage-ID: <9@x>\nSubject: S\n\nbody\n"));
    a.DecodeFromStream(in);
    EXPECT_EQ(a.Sender().Name(), "Poster");
    EXPECT_EQ(a.NewsGroups(), "comp.a");
    EXPECT_EQ(a.MessageID(), "<9@x>");
    EXPECT_EQ(a.Body(), TStringList{"body"});
}

} // namespace
} // namespace qv
