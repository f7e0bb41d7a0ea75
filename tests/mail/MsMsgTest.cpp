// The message model: addresses, content-type rules, header access, validation,
// copying, header parsing and the "Items" text form.
#include "mail/msmsg.h"

#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

// Each case parses into a fresh address, and both the name and the address are checked, with the
// input text attached to any failure. Text before angle brackets, or in parentheses after the
// address, becomes the name. Leading blanks of a bare address are kept. Text after the closing
// bracket becomes the name, and the address loses only its leading quote.
TEST(ParseAddress, Forms) {
    struct Case {
        const char* text;
        const char* name;
        const char* address;
    } cases[] = {
        {"John Smith <jsmith>", "John Smith", "jsmith"},
        {"jsmith (John Smith)", "John Smith", "jsmith"},
        {"\"John Smith\" <jsmith@example.com>", "John Smith", "jsmith@example.com"},
        {"<bare@example.com>", "", "bare@example.com"},
        {"  plain@example.com", "", "  plain@example.com"},
        {"<\"q\"@x> trailing", "trailing", "q\"@x"},
        // An ISO-2022-JP name begins with an escape, which is no blank.
        {"\x1b$B;3ED\x1b(B <t@x>", "\x1b$B;3ED\x1b(B", "t@x"},
        {"\"\x1b$B;3ED\x1b(B\" <t@x>", "\x1b$B;3ED\x1b(B", "t@x"},
    };
    for (const auto& c : cases) {
        TmsMailAddress a;
        ParseAddress(c.text, a);
        EXPECT_EQ(a.Name(), c.name) << c.text;
        EXPECT_EQ(a.Address(), c.address) << c.text;
    }
}

// A closing bracket before the opening one, or an opening bracket that is never closed, must throw
// EMessageError with exactly this message.
TEST(ParseAddress, MisplacedBracketsFail) {
    TmsMailAddress a;
    for (const char* text : {"abc>def<", "name <open"}) {
        try {
            ParseAddress(text, a);
            // Reached only when ParseAddress returns without throwing, so a parse that quietly
            // succeeds is still reported with its input.
            FAIL() << text;
        } catch (const EMessageError& e) {
            EXPECT_EQ(e.Message(), "Unable to parse email address");
        }
    }
}

// Address, name and subject are each capped at 255: 300 and 256 characters shrink to 255, and so
// does a 400-character subject.
TEST(MailModel, ShortStringsKeep255Characters) {
    TmsMailAddress a(std::string(300, 'a'), std::string(256, 'n'));
    EXPECT_EQ(a.Address().size(), 255u);
    EXPECT_EQ(a.Name().size(), 255u);
    TmsMessage m;
    m.SetSubject(std::string(400, 's'));
    EXPECT_EQ(m.Subject().size(), 255u);
    // UTF-8 is cut between characters; other 8-bit text at 255 bytes.
    std::string cyrillic;
    // Two hundred repeats of a two-byte pair make 400 bytes. A cut at 255 bytes would split the
    // 128th pair, so the subject keeps 254 bytes, which is 127 whole pairs.
    for (int i = 0; i < 200; ++i) cyrillic += "\xD0\x96";
    m.SetSubject(cyrillic);
    EXPECT_EQ(m.Subject(), cyrillic.substr(0, 254));
    // A run of one repeated lead byte is not valid UTF-8, so it is cut at the plain 255-byte
    // limit.
    m.SetSubject(std::string(300, '\xD0'));
    EXPECT_EQ(m.Subject().size(), 255u);
}

// Setting only a file name derives the type from the extension, ignoring case (.TXT gives
// text/plain), and also derives an encoding code. Here 2 goes with the text types, 0 with
// message/rfc822 and 1 with the rest. A missing or unknown extension falls back to
// application/octet-stream.
TEST(MailModel, FileNameDerivesTypeAndEncoding) {
    struct Case {
        const char* file;
        const char* type;
        int encoding;
    } cases[] = {
        {"/tmp/notes.TXT", "text/plain", 2},      {"page.htm", "text/html", 2},
        {"mail.eml", "message/rfc822", 0},        {"photo.png", "image/png", 1},
        {"noext", "application/octet-stream", 1}, {"x.unknownext", "application/octet-stream", 1},
    };
    for (const auto& c : cases) {
        TmsAttItem item;
        item.SetFileName(c.file);
        EXPECT_EQ(item.ContentType(), c.type) << c.file;
        EXPECT_EQ(item.Encoding(), c.encoding) << c.file;
    }
}

// SetAttachments copies each item. Writing more data into the source list afterwards leaves the
// message's copy holding only "bytes". The copy also keeps the explicitly set type instead of
// re-deriving it from the .png name.
TEST(MailModel, AttachmentCopiesAreDeep) {
    TmsAttList list;
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName("a.png");
    item->SetContentType("image/x-custom");
    item->Data().WriteString("bytes");
    list.Add(std::move(item));
    TmsMessage m;
    m.SetAttachments(list);
    list[0].Data().WriteString("more");
    ASSERT_EQ(m.Attachments().Count(), 1);
    EXPECT_EQ(m.Attachments()[0].Data().AsString(), "bytes");
    EXPECT_EQ(m.Attachments()[0].ContentType(), "image/x-custom");
    EXPECT_EQ(m.Attachments()[0].Encoding(), 1);
}

// Returns a heap attachment whose only set property is its file name, so its type and encoding
// come from the extension. Ownership passes to whichever list Add receives it.
std::unique_ptr<TmsAttItem> Att(const char* name) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(name);
    return item;
}

// ContentType is worked out from the body, the attachments and the encoding. An empty message
// gives text/plain, and an explicit "TEXT/HTML" is lowercased. Adding any attachment next to a
// body then overrides the set type with multipart/mixed.
TEST(MailModel, ContentTypeRules) {
    TmsMessage m;
    EXPECT_EQ(m.ContentType(), "text/plain");
    m.Body().Add("hello");
    m.SetContentType("TEXT/HTML");
    EXPECT_EQ(m.ContentType(), "text/html");
    m.Attachments().Add(Att("a.bin"));
    EXPECT_EQ(m.ContentType(), "multipart/mixed");

    // An attachment named _HTMBODY.htm, matched whatever its case and folder, makes the message
    // text/html, and _rtfbody.rtf makes it text/rtf.
    TmsMessage html;
    html.Attachments().Add(Att("dir/_HTMBODY.htm"));
    EXPECT_EQ(html.ContentType(), "text/html");
    TmsMessage rtf;
    rtf.Attachments().Add(Att("_rtfbody.rtf"));
    EXPECT_EQ(rtf.ContentType(), "text/rtf");

    // A body plus attachments named _alt.0 and _alt.1 yields multipart/alternative. Switching the
    // encoding to meUU then leaves the content type empty.
    TmsMessage alt;
    alt.Body().Add("x");
    alt.Attachments().Add(Att("_alt.0"));
    alt.Attachments().Add(Att("_alt.1"));
    EXPECT_EQ(alt.ContentType(), "multipart/alternative");
    alt.SetEncoding(meUU);
    EXPECT_EQ(alt.ContentType(), "");

    // With no body, a single attachment lends its own type to the message. A second attachment
    // turns the message into multipart/mixed.
    TmsMessage single;
    single.Attachments().Add(Att("p.png"));
    EXPECT_EQ(single.ContentType(), "image/png");
    single.Attachments().Add(Att("q.png"));
    EXPECT_EQ(single.ContentType(), "multipart/mixed");

    // Assigning an empty attachment list leaves the default text/plain.
    TmsMessage set;
    TmsAttList none;
    set.SetAttachments(none);
    EXPECT_EQ(set.ContentType(), "text/plain");
}

// A line starting with a blank or tab continues the previous field, so Subject reads "a b" and To
// spans two lines. Lookups ignore case and a trailing colon, and a missing field gives an empty
// string. An encoded word is decoded in a plain field such as X-Word but kept verbatim inside a
// quoted Content-Type parameter.
TEST(Headers, FieldAccess) {
    TmsHeaders h;
    for (const char* line :
         {"Received: from a", "Subject: a", "\tb", "To: \"Smith, John\" <j@x>, b@y,", " c@z",
          "Cc: \"Pat O\\\"Neil\" <p@x>, \"back\\\\\" <q@x>, r@x", "Token: not-a-recipient",
          "Content-Type: text/plain; name=\"=?utf-8?q?x?=\"", "X-Word: =?utf-8?q?Caf=C3=A9?= au lait"})
        h.Add(line);
    EXPECT_EQ(h.GetFieldValue("Subject"), "a b");
    EXPECT_EQ(h.GetFieldValue("subject:"), "a b");
    EXPECT_EQ(h.GetFieldValue("Missing"), "");
    EXPECT_EQ(h.GetFieldValue("Content-Type"), "text/plain; name=\"=?utf-8?q?x?=\"");
    EXPECT_EQ(h.GetFieldValue("X-Word"), "Caf\xC3\xA9 au lait");

    // The field name matches only whole names, so "Token" does not count as To. Commas inside a
    // quoted name do not split an entry. The trailing comma before the continuation line yields no
    // empty entry, and the continuation supplies "c@z".
    TStringList list;
    h.GetFieldList("TO", list);
    EXPECT_EQ(list, (TStringList{"\"Smith, John\" <j@x>", "b@y", "c@z"}));
    // A quote or a backslash escaped inside a quoted name ends nothing.
    h.GetFieldList("CC", list);
    EXPECT_EQ(list, (TStringList{"\"Pat O\\\"Neil\" <p@x>", "\"back\\\\\" <q@x>", "r@x"}));

    // Deleting Subject also removes its "\tb" continuation, which is why index 1 now holds the
    // first To line: Received stays at index 0.
    h.DeleteField("subject");
    EXPECT_EQ(h.GetFieldValue("Subject"), "");
    EXPECT_EQ(h[1], "To: \"Smith, John\" <j@x>, b@y,");
}

// Validate checks the sender address first. It then requires at least one recipient, CC or BCC
// entry with a non-empty address. A name-only entry and a blank entry do not count, while a single
// BCC address is enough.
TEST(Validate, Messages) {
    TmsMessage m;
    try {
        m.Validate();
        FAIL();
    } catch (const EMessageError& e) {
        EXPECT_EQ(e.Message(), "The address of sender is required");
    }
    m.Sender().SetAddress("me@x");
    m.Recipients().AddAddress("", "Nobody");
    m.CC().AddAddress("", "");
    try {
        m.Validate();
        FAIL();
    } catch (const EMessageError& e) {
        EXPECT_EQ(e.Message(), "At least one Recipient, CC or BCC must be entered");
    }
    m.BCC().AddAddress("hidden@x", "");
    EXPECT_NO_THROW(m.Validate());

    // An article with a sender but no news groups still fails. Once groups are set, a subject
    // becomes the next requirement.
    TmsArticle a;
    a.Sender().SetAddress("me@x");
    EXPECT_THROW(a.Validate(), EMessageError);
    a.SetNewsGroups("comp.lang");
    try {
        a.Validate();
        FAIL();
    } catch (const EMessageError& e) {
        EXPECT_EQ(e.Message(), "Subject header is required");
    }
}

// Each case starts from a valid message and puts a CR or an LF into one text that leaves the
// program. Validate must name that text in its message. EncodeToStream must throw before writing
// anything, so the stream stays at size zero. An empty header line is refused with the same
// wording as a line break.
TEST(Validate, LineBreaksInOutsideTextAreRefused) {
    // A factory is used so that every case starts from an untouched valid message rather than one
    // spoiled by an earlier case.
    auto base = [] {
        auto m = std::make_unique<TmsMessage>();
        m->Sender().SetAddress("me@x");
        m->Recipients().AddAddress("you@y", "You");
        return m;
    };
    std::vector<std::pair<const char*, std::function<void(TmsMessage&)>>> cases = {
        {"the sender's name", [](TmsMessage& m) { m.Sender().SetName("Eve\r\nBcc: x@y"); }},
        {"the sender's address", [](TmsMessage& m) { m.Sender().SetAddress("me@x>\r\nRCPT TO:<x@y"); }},
        {"a recipient's name", [](TmsMessage& m) { m.CC().AddAddress("c@y", "C\nX: y"); }},
        {"a recipient's address", [](TmsMessage& m) { m.BCC().AddAddress("b@y\r", ""); }},
        {"the subject", [](TmsMessage& m) { m.SetSubject("Hi\r\n\r\nbody"); }},
        {"a header line", [](TmsMessage& m) { m.Headers().Add("X-Extra: a\nb"); }},
        {"a header line", [](TmsMessage& m) { m.Headers().Add(""); }},
        {"an attachment's file name", [](TmsMessage& m) { m.Attachments().Add(Att("a\r\n.txt")); }},
    };
    for (const auto& [what, spoil] : cases) {
        auto m = base();
        spoil(*m);
        try {
            m->Validate();
            FAIL() << what;
        } catch (const EMessageError& e) {
            EXPECT_EQ(e.Message(), std::string("A line break is not allowed in ") + what);
        }
        TMemoryStream out;
        EXPECT_THROW(m->EncodeToStream(out), EMessageError) << what;
        EXPECT_EQ(out.Size(), 0) << what;
    }
}

// Assign copies every field set here, including the tag, headers and attachments. The copy's
// content type is worked out again, giving multipart/mixed for a body plus an attachment.
TEST(MessageLifecycle, ClearAndAssign) {
    TmsMessage m;
    m.Sender() = TmsMailAddress("me@x", "Me");
    m.SetSubject("S");
    m.Recipients().AddAddress("a@x", "A");
    m.CC().AddAddress("c@x", "C");
    m.SetPriority(ptHigh);
    m.SetReturnReceipt(true);
    m.SetCharSet(csISO8859);
    m.Headers().Add("X-A: 1");
    m.Body().Add("line");
    m.Attachments().Add(Att("a.png"));
    m.SetTag(7);

    TmsMessage copy;
    copy.Assign(m);
    EXPECT_EQ(copy.Sender(), m.Sender());
    EXPECT_EQ(copy.Recipients()[0], m.Recipients()[0]);
    EXPECT_EQ(copy.CC().Count(), 1);
    EXPECT_EQ(copy.Priority(), ptHigh);
    EXPECT_TRUE(copy.ReturnReceipt());
    EXPECT_EQ(copy.CharSet(), csISO8859);
    EXPECT_EQ(copy.Headers(), m.Headers());
    EXPECT_EQ(copy.Body(), m.Body());
    EXPECT_EQ(copy.Attachments().Count(), 1);
    EXPECT_EQ(copy.Tag(), 7);
    EXPECT_EQ(copy.ContentType(), "multipart/mixed");

    // A TmsArticle accepts Assign from a plain message and takes at least its subject.
    TmsArticle article;
    article.Assign(m);
    EXPECT_EQ(article.Subject(), "S");

    // Clear empties the body, the attachments, all three address lists and the sender, and resets
    // the charset to csUSASCII, yet the priority survives.
    m.Clear();
    EXPECT_TRUE(m.Body().Empty());
    EXPECT_EQ(m.Attachments().Count(), 0);
    EXPECT_EQ(m.Recipients().Count() + m.CC().Count() + m.BCC().Count(), 0);
    EXPECT_EQ(m.Sender().Address(), "");
    EXPECT_EQ(m.CharSet(), csUSASCII);
    EXPECT_EQ(m.Priority(), ptHigh) << "Clear leaves the priority";
}

// ParseHeaders appends To addresses after those already present: kept@x stays first, so "B" lands
// at index 2. X-Priority 5 maps to ptLow, Return-receipt-to sets ReturnReceipt, and the parsed
// lines become the message's headers. The encoded subject comes back as bytes of its declared
// charset.
TEST(MessageLifecycle, ParseHeaders) {
    TmsHeaders h;
    for (const char* line :
         {"From: \"Ann Other\" <ann@x>", "To: a@x, B <b@x>", "Cc: c@x", "Bcc: d@x",
          "Subject: =?iso-8859-1?q?Gr=FC=DFe?=", "X-Priority: 5", "Return-receipt-to: ann@x"})
        h.Add(line);
    TmsMessage m;
    m.Recipients().AddAddress("kept@x", "");
    m.ParseHeaders(h);
    EXPECT_EQ(m.Sender(), TmsMailAddress("ann@x", "Ann Other"));
    ASSERT_EQ(m.Recipients().Count(), 3);
    EXPECT_EQ(m.Recipients()[2], TmsMailAddress("b@x", "B"));
    EXPECT_EQ(m.CC()[0].Address(), "c@x");
    EXPECT_EQ(m.BCC()[0].Address(), "d@x");
    // The literal is split because a hex escape takes every following hex digit, so \xDF followed
    // directly by e would read as one longer escape.
    EXPECT_EQ(m.Subject(), "Gr\xFC\xDF"
                           "e");
    EXPECT_EQ(m.Priority(), ptLow);
    EXPECT_TRUE(m.ReturnReceipt());
    EXPECT_EQ(m.Headers(), h);

    // Article parsing also reads Path, Newsgroups and Message-ID verbatim, angle brackets
    // included.
    TmsHeaders news{"From: poster@x", "Path: a!b", "Newsgroups: comp.x,comp.y", "Message-ID: <1@x>"};
    TmsArticle a;
    a.ParseHeaders(news);
    EXPECT_EQ(a.Path(), "a!b");
    EXPECT_EQ(a.NewsGroups(), "comp.x,comp.y");
    EXPECT_EQ(a.MessageID(), "<1@x>");
}

// Each address is written as its name and then its address, in single quotes, with any inner quote
// doubled. Tabs, CR, LF, DEL and a high byte in the second name must survive the round trip.
// ReadItems replaces what the list held, so stale@x disappears. An empty list writes an empty
// string, which reads back as no items.
TEST(Items, AddressesRoundTrip) {
    TmsAddressList list;
    list.AddAddress("j@x", "John 'Jack' Smith");
    list.AddAddress("odd@x", std::string("tab\there\r\n\x7f") + "\xE9");
    const std::string text = WriteItems(list);
    // rfind with position 0 succeeds only when the text starts with this prefix.
    EXPECT_EQ(text.rfind("Items = (\n  'John ''Jack'' Smith'\n  'j@x'\n", 0), 0u) << text;
    TmsAddressList back;
    back.AddAddress("stale@x", "");
    ReadItems(text, back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0], list[0]);
    EXPECT_EQ(back[1], list[1]);
    EXPECT_EQ(WriteItems(TmsAddressList()), "");
    ReadItems("", back);
    EXPECT_EQ(back.Count(), 0);
}

// The Items form stores each attachment's file name, type and encoding but not its bytes. LoadData
// later reads every file from its stored path. The explicit text/x-special and kEncBase64 survive
// instead of what the .txt name would give.
TEST(Items, AttachmentsKeepStoredTypeAndEncoding) {
    TTempFile file("att", ".txt");
    WriteFileBytes(file.Path(), "data");
    TmsAttList list;
    list.AddFile(file.Path());
    list[0].SetContentType("text/x-special");
    list[0].SetEncoding(kEncBase64);
    TmsAttList back;
    ReadItems(WriteItems(list), back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0].FileName(), file.Path());
    EXPECT_EQ(back[0].ContentType(), "text/x-special");
    EXPECT_EQ(back[0].Encoding(), kEncBase64);
    EXPECT_EQ(back[0].Data().Size(), 0) << "bytes are not stored";
    back.LoadData();
    EXPECT_EQ(back[0].Data().AsString(), "data");
}

// The folder is built past kShortStringMax and includes non-ASCII characters. A decoy file at the
// path's first kShortStringMax characters would be read if AddFile used a cut path.
TEST(MailModel, AddFileReadsTheFileGivenWhateverItsPath) {
    // A path longer than a short string, with a file at its first 255 characters
    // that must not be the one attached.
    std::string folder = RunFolder() + "long path \xC3\xA9";
    while (folder.size() < 250) folder += "/sub folder";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/report.pdf";
    ASSERT_GT(path.size(), kShortStringMax);
    WriteFileBytes(path, "the report");
    // The cut path names a file only when the folder part is shorter than the limit; otherwise the
    // cut falls inside a folder name and no decoy is written.
    if (folder.size() < kShortStringMax) WriteFileBytes(path.substr(0, kShortStringMax), "a stranger");

    TmsAttList list;
    list.AddFile(path);
    EXPECT_EQ(list[0].Data().AsString(), "the report");
    // FileName keeps the full path, and the type comes from the .pdf extension.
    EXPECT_EQ(ExtractFileName(list[0].FileName()), "report.pdf");
    EXPECT_EQ(list[0].ContentType(), "application/pdf");

    // A folder or a missing file is one clear error that names it.
    for (const std::string& bad : {folder, folder + "/missing.pdf"}) {
        try {
            list.AddFile(bad);
            FAIL() << bad;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message().rfind("Cannot open file \"" + bad + "\". ", 0), 0u) << e.Message();
        }
    }
    EXPECT_EQ(list.Count(), 1);
    RemoveTreeQuietly(RunFolder() + "long path \xC3\xA9");
}

// ReadItems refuses an odd number of strings for addresses, a missing ")" or "=", text after the
// list, a #300 item, and an unterminated string.
TEST(Items, BadTextIsRefused) {
    TmsAddressList list;
    for (const char* text : {"Items = ('a')", "Items = ('a' 'b'", "Items ('a' 'b')", "Items = ('a' 'b') x",
                             "Items = ('a' #300)", "Items = ('unterminated)"}) {
        EXPECT_THROW(ReadItems(text, list), EReadError) << text;
    }
    // For attachments, both three-value forms are refused: three strings, and two strings followed
    // by 9.
    TmsAttList atts;
    EXPECT_THROW(ReadItems("Items = ('a' 'b' 'c')", atts), EReadError);
    EXPECT_THROW(ReadItems("Items = ('a' 'b' 9)", atts), EReadError);
}

// With no editor installed, Edit returns false. An editor works on a copy, and its change reaches
// the address only when it returns true. SetAddressEditor hands back the editor it replaced, which
// is restored at the end so other tests see the original setting.
TEST(MailAddress, EditGoesThroughTheInstalledEditor) {
    TmsMailAddress a("old@x", "Old");
    EXPECT_FALSE(a.Edit()) << "no editor installed";
    auto previous = SetAddressEditor([](TmsMailAddress& copy) {
        copy.SetName("New");
        return true;
    });
    EXPECT_TRUE(a.Edit());
    EXPECT_EQ(a.Name(), "New");
    SetAddressEditor([](TmsMailAddress& copy) {
        copy.SetName("Discarded");
        return false;
    });
    EXPECT_FALSE(a.Edit());
    EXPECT_EQ(a.Name(), "New");
    SetAddressEditor(std::move(previous));
}

} // namespace
} // namespace qv
