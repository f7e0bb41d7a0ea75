/*
 * The message model behind the MIME codecs: mail addresses and their parsing, attachments typed
 * from the system's MIME table, lookups in a header block whose fields may be folded over several
 * lines, and mail messages and news articles that check, copy and parse themselves. Parsing runs
 * from ParseHeaders through GetFieldValue or GetFieldList, which join continuation lines, to
 * SplitAddress and DecodeHeaderWords. Validate calls CheckLineBreaks before it checks the required
 * fields. Two function-local statics are shared by every caller: the address editor and the MIME
 * table, which is loaded on first use. ContentType both derives the message's type from its body
 * and attachments and stores it.
 */
#include "mail/msmsg.h"

#include "base/StringTable.h"
#include "mail/msmime.h"
#include "mail/mstext.h"

#include <fstream>
#include <map>
#include <mutex>

namespace qv {

namespace {

// The one editor that Edit and SetAddressEditor share; it stays empty until SetAddressEditor is
// called.
TAddressEditor& AddressEditor() {
    static TAddressEditor editor;
    return editor;
}

// A line that begins with a blank or a tab continues the field above it.
bool IsContinuation(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Blanks and tabs only: an ISO-2022-JP name begins with an escape, which must stay.
std::string TrimBlanks(std::string_view text) {
    // A text that is empty or all blanks gives an empty string; otherwise the result runs from the
    // first to the last non-blank, so "  a b\t" gives "a b".
    const std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

// Trims, then drops every leading and trailing double quote.
std::string Unquote(std::string_view text) {
    std::string s = TrimBlanks(text);
    // Quotes are stripped whether or not they pair up: "\"\"x\"" gives "x", and a text of quotes
    // alone gives an empty string.
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == '"') ++b;
    while (e > b && s[e - 1] == '"') --e;
    return s.substr(b, e - b);
}

// A display name: a whole quoted string loses its quotes and its escapes, any
// other text is unquoted as above.
std::string UnquoteName(std::string_view text) {
    const std::string s = TrimBlanks(text);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Unquote(s);
    std::string name;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        // The test i + 2 < size keeps the closing quote from being escaped: "a\"b" in quotes gives
        // a"b, while a backslash just before the closing quote is kept as a plain character.
        if (s[i] == '\\' && i + 2 < s.size()) {
            name += s[++i];
        } else if (s[i] == '"') {
            // For example "a" "b" falls back to Unquote and gives a" "b.
            return Unquote(s); // not one quoted string after all
        } else {
            name += s[i];
        }
    }
    return name;
}

// The text after "name:" when the line is a field of that name (blanks may stand before the colon).
bool FieldValueStart(std::string_view line, std::string_view name, std::size_t& valueStart) {
    // The name must begin the line, and only blanks may stand between it and the colon, so "To"
    // does not match "To-X:". For "Subject :x", valueStart is 9, and the value is not trimmed.
    if (!StartsText(line, name)) return false;
    std::size_t i = name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != ':') return false;
    valueStart = i + 1;
    return true;
}

std::string LastComponentLower(std::string_view path) {
    return LowerCase(ExtractFileName(path));
}

} // namespace

const char* CharSetName(TCharSet charSet) {
    static constexpr const char* kNames[] = {"us-ascii", "iso-8859-1", "iso-2022-jp", "windows-1252",
                                             "utf-8"};
    return kNames[charSet];
}

const char* TransferEncodingName(std::uint8_t code) {
    static constexpr const char* kNames[] = {"7bit", "Base64", "Quoted-Printable"};
    // Any code past the table is named "7bit".
    return code <= kEncQuotedPrintable ? kNames[code] : kNames[kEnc7Bit];
}

std::string ShortString(std::string_view s) {
    if (s.size() <= kShortStringMax) return std::string(s);
    // The input is longer than kShortStringMax here, so s[cut] exists. The cut steps back over
    // continuation bytes to the lead byte of a character that would be split. For example, if a
    // two-byte character starts at byte 254 of a 255 limit, the result keeps 254 bytes.
    std::size_t cut = kShortStringMax;
    // UTF-8 text is cut between characters, so that it stays UTF-8.
    if (IsUtf8(s))
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut));
}

std::string ExtractFileName(std::string_view path) {
    // Both slash kinds separate path components. A path with neither slash is returned whole.
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// ---------------------------------------------------------------- addresses

void TmsMailAddress::Assign(const TmsMailAddress& source) {
    // Only the name and the address are copied.
    name_ = source.name_;
    address_ = source.address_;
}

bool TmsMailAddress::Edit() {
    // Without an editor the call returns false. The editor works on a copy, so when it returns
    // false this address stays unchanged.
    const TAddressEditor& editor = AddressEditor();
    if (!editor) return false;
    TmsMailAddress copy(*this);
    if (!editor(copy)) return false;
    Assign(copy);
    return true;
}

TAddressEditor SetAddressEditor(TAddressEditor editor) {
    // The previous editor is handed back so that a caller can put it back later.
    TAddressEditor previous = std::move(AddressEditor());
    AddressEditor() = std::move(editor);
    return previous;
}

int TmsAddressList::AddAddress(std::string_view address, std::string_view name) {
    return Add(std::make_unique<TmsMailAddress>(address, name));
}

namespace {
// The name and the address of address text, whole. Raises EMessageError.
void SplitAddress(std::string_view text, std::string& name, std::string& address) {
    // The address in angle brackets is the last "<" of the text: a display name
    // may hold brackets of its own ("a>b" <x@y>).
    const auto p = text.rfind('<');
    // The text between the last "<" and the next ">" is the address, unquoted. The text before and
    // after the brackets, joined, is the name: "\"Ann\" <a@b>" gives the name Ann.
    if (p != std::string_view::npos) {
        const auto q = text.find('>', p);
        // A "<" with no ">" after it makes the text unparsable, and this throws EMessageError.
        if (q == std::string_view::npos) throw EMessageError(LoadStr(57100));
        address = Unquote(text.substr(p + 1, q - p - 1));
        std::string rest(text.substr(0, p));
        rest += text.substr(q + 1);
        name = UnquoteName(rest);
        return;
    }
    // For the form "a@b (Ann)", the text before "(" is the address. The name is the text after "("
    // with its last character dropped, whatever that character is.
    const auto paren = text.find('(');
    if (paren != std::string_view::npos) {
        address = Unquote(text.substr(0, paren));
        std::string_view after = text.substr(paren + 1);
        if (!after.empty()) after.remove_suffix(1);
        name = Unquote(after);
        return;
    }
    // With neither brackets nor parentheses, the whole text, untrimmed, is the address and the
    // name is empty.
    address = text;
    name.clear();
}
} // namespace

// Unlike ParseOrKeep, this passes the EMessageError on to the caller.
void ParseAddress(std::string_view text, TmsMailAddress& address) {
    std::string name, mailbox;
    SplitAddress(text, name, mailbox);
    address.SetAddress(mailbox);
    address.SetName(name);
}

// ---------------------------------------------------------------- attachments

namespace {

const std::map<std::string, std::string>& MimeTable() {
    // The table is built once, on the first call. If the file cannot be opened, the table stays
    // empty and every file is typed application/octet-stream.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        std::ifstream in("/etc/mime.types");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::size_t i = 0;
            // Reads the next whitespace-separated word of the line, moving the shared index i
            // forward; false when the line has no more words.
            auto next = [&](std::string& word) {
                while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
                const std::size_t b = i;
                while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
                word = line.substr(b, i - b);
                return !word.empty();
            };
            std::string type, ext;
            if (!next(type)) continue;
            // The first type named for an extension wins, as in the system's own readers.
            while (next(ext)) {
                // Keys are "." plus the lower-cased extension, the same form that
                // ContentTypeOfFile looks up. Because emplace leaves an existing key alone, the
                // first type listed for an extension is the one kept.
                std::string key(1, '.');
                key.append(LowerCase(ext));
                t.emplace(std::move(key), type);
            }
        }
        return t;
    }();
    return table;
}

} // namespace

std::string ContentTypeOfFile(std::string_view fileName) {
    const std::string name = ExtractFileName(fileName);
    // Only the last dot of the file name counts, not dots in directory names: "dir.v2/report.PDF"
    // is looked up as ".pdf".
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        const auto& table = MimeTable();
        if (const auto it = table.find(LowerCase(std::string_view(name).substr(dot))); it != table.end())
            return it->second;
    }
    return "application/octet-stream";
}

void TmsAttItem::SetFileName(std::string_view fileName) {
    // An empty name after shortening leaves the content type and the encoding as they were.
    fileName_ = ShortString(fileName);
    if (fileName_.empty()) return;
    SetContentType(ContentTypeOfFile(fileName_));
    // The three text types get quoted-printable, message/rfc822 gets 7bit, and every other type
    // gets base64.
    if (SameText(contentType_, "TEXT/PLAIN") || SameText(contentType_, "TEXT/RTF") ||
        SameText(contentType_, "TEXT/HTML"))
        encoding_ = kEncQuotedPrintable;
    else if (SameText(contentType_, "MESSAGE/RFC822"))
        encoding_ = kEnc7Bit;
    else
        encoding_ = kEncBase64;
}

void TmsAttItem::Assign(const TmsAttItem& source) {
    // The guard is needed because data_ is cleared before the source's bytes are copied. Without
    // it, assigning an item to itself would empty it.
    if (this == &source) return;
    data_.Clear();
    auto& bytes = const_cast<TMemoryStream&>(source.data_);
    data_.WriteBuffer(bytes.Memory(), static_cast<std::size_t>(bytes.Size()));
    // The stream is rewound so that later reads of the copy start at its first byte.
    data_.SetPosition(0);
    fileName_ = source.fileName_;
    contentType_ = source.contentType_;
    encoding_ = source.encoding_;
}

void TmsAttItem::LoadData() {
    LoadData(fileName_);
}

void TmsAttItem::LoadData(const std::string& path) {
    // Whatever was loaded before is discarded, and the stream is rewound after loading.
    data_.Clear();
    data_.LoadFromFile(path);
    data_.SetPosition(0);
}

int TmsAttList::AddFile(const std::string& fileName) {
    auto item = std::make_unique<TmsAttItem>();
    // A path too long for the short string keeps its file name, which is all a
    // message shows; the file read is always the one given.
    item->SetFileName(fileName.size() > kShortStringMax ? ExtractFileName(fileName) : fileName);
    // The data is read from the full path, even when the stored name was cut to its last
    // component.
    item->LoadData(fileName);
    return Add(std::move(item));
}

void TmsAttList::LoadData() {
    for (auto& item : items_) item->LoadData();
}

// ---------------------------------------------------------------- headers

std::string TmsHeaders::GetFieldValue(std::string_view name, bool decodeWords) const {
    std::string key(name);
    // "Subject" and "Subject:" both give the same bare name.
    if (key.empty() || key.back() != ':') key += ':';
    const std::string_view bare = std::string_view(key).substr(0, key.size() - 1);
    for (int i = 0; i < Count(); ++i) {
        std::size_t start;
        if (!FieldValueStart((*this)[i], bare, start)) continue;
        // Only the first field of that name is used. Its continuation lines are trimmed and joined
        // with one blank: "Subject: a" followed by " b" gives "a b".
        std::string value = Trim(std::string_view((*this)[i]).substr(start));
        for (int j = i + 1; j < Count() && IsContinuation((*this)[j]); ++j) {
            // A field folded right after its name has nothing to separate yet.
            if (!value.empty()) value += ' ';
            value += Trim((*this)[j]);
        }
        // Structured fields carry no encoded words, and their parameters may be longer than a short string.
        if (!decodeWords || SameText(bare, "CONTENT-TYPE") || SameText(bare, "CONTENT-DISPOSITION") ||
            SameText(bare, "X-UIDL"))
            return value;
        return DecodeHeaderWords(value);
    }
    // A field that is absent gives an empty string.
    return {};
}

// Unlike GetFieldValue, this gathers every field of the name, and it splits each value into
// elements at the commas that stand outside quotes.
void TmsHeaders::GetFieldList(std::string_view name, TStringList& list, bool decodeWords) const {
    list.Clear();
    std::string_view bare = name;
    if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    for (int i = 0; i < Count(); ++i) {
        std::size_t start;
        if (!FieldValueStart((*this)[i], bare, start)) continue;
        std::string value = (*this)[i].substr(start);
        for (int j = i + 1; j < Count() && IsContinuation((*this)[j]); ++j) {
            value += ' ';
            value += Trim((*this)[j]);
        }
        bool quoted = false;
        std::size_t from = 0;
        // k runs up to value.size() so that the element after the last comma is flushed too. For
        // example "\"Doe, J\" <j@x>, k@y" gives two elements, and empty elements such as the gap
        // in "a,,b" are skipped.
        for (std::size_t k = 0; k <= value.size(); ++k) {
            // Inside quotes a backslash takes the next character as it is, quote or not.
            if (quoted && k + 1 < value.size() && value[k] == '\\') {
                ++k;
                continue;
            }
            if (k < value.size() && value[k] == '"') quoted = !quoted;
            if (k == value.size() || (value[k] == ',' && !quoted)) {
                const std::string element = Trim(std::string_view(value).substr(from, k - from));
                if (!element.empty()) list.Add(decodeWords ? DecodeHeaderWords(element) : element);
                from = k + 1;
            }
        }
    }
}

bool TmsHeaders::HasField(std::string_view name) const {
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    std::size_t start;
    for (const auto& line : *this)
        if (FieldValueStart(line, name, start)) return true;
    return false;
}

// Only the first field of the name is removed, together with its continuation lines; later fields
// of the same name stay. Delete shifts the lines that follow, so i keeps pointing at the next
// line.
void TmsHeaders::DeleteField(std::string_view name) {
    std::string_view bare = name;
    if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    for (int i = 0; i < Count(); ++i) {
        std::size_t start;
        if (!FieldValueStart((*this)[i], bare, start)) continue;
        Delete(i);
        while (i < Count() && IsContinuation((*this)[i])) Delete(i);
        return;
    }
}

// ---------------------------------------------------------------- messages

void TmsCustomMessage::SetHeaders(const TStringList& headers) {
    headers_.Clear();
    for (const auto& line : headers) headers_.Add(line);
}

void TmsCustomMessage::SetAttachments(const TmsAttList& attachments) {
    attachments_.Assign(attachments);
    // This is a first guess only: ContentType derives the type again from the body and the
    // attachments.
    contentType_ = attachments_.Count() == 0 ? "text/plain" : "multipart/mixed";
}

void TmsCustomMessage::SetContentType(std::string_view contentType) {
    contentType_ = LowerCase(ShortString(contentType));
}

// The cases are tried in order, and the result is stored in contentType_ as well as returned.
// Attachment names are compared as their lower-cased last path component, so a lone attachment
// "C:\\x\\_HTMBODY.HTM" with an empty body gives text/html. A body that stands alone keeps a type
// set earlier, or becomes text/plain.
std::string TmsCustomMessage::ContentType() {
    const int count = attachments_.Count();
    auto nameOf = [&](int i) { return LastComponentLower(attachments_[i].FileName()); };
    auto allAlt = [&] {
        for (int i = 0; i < count; ++i)
            if (nameOf(i).rfind("_alt.", 0) != 0) return false;
        return true;
    };
    if (encoding_ == meUU)
        contentType_.clear();
    else if (count > 0 && allAlt())
        contentType_ = "multipart/alternative";
    else if (count == 1 && body_.Empty() && nameOf(0) == "_rtfbody.rtf")
        contentType_ = "text/rtf";
    else if (count == 1 && body_.Empty() && nameOf(0) == "_htmbody.htm")
        contentType_ = "text/html";
    else if (!body_.Empty()) {
        // With no body, a single attachment lends the message its own type.
        if (count > 0)
            contentType_ = "multipart/mixed";
        else if (contentType_.empty())
            contentType_ = "text/plain";
    } else if (count == 1)
        contentType_ = attachments_[0].ContentType();
    else
        contentType_ = count == 0 ? "text/plain" : "multipart/mixed";
    return contentType_;
}

void TmsCustomMessage::Validate() {
    CheckLineBreaks();
    // A message must have a sender address.
    if (sender_.Address().empty()) throw EMessageError(LoadStr(57101));
}

void TmsCustomMessage::CheckNoLineBreak(std::string_view text, const char* what) {
    // A CR or an LF anywhere in the text is rejected, and what names the offending text in the
    // error message.
    if (text.find_first_of("\r\n") != std::string_view::npos) throw EMessageError(LoadStrFmt(57115, what));
}

void TmsCustomMessage::CheckLineBreaks() const {
    CheckNoLineBreak(sender_.Name(), "the sender's name");
    CheckNoLineBreak(sender_.Address(), "the sender's address");
    CheckNoLineBreak(subject_, "the subject");
    // Header lines are also rejected when they are empty or hold only blanks.
    for (const auto& line : headers_) {
        CheckNoLineBreak(line, "a header line");
        // An empty line would end the header block early.
        if (Trim(line).empty()) throw EMessageError(LoadStrFmt(57115, "a header line"));
    }
    for (int i = 0; i < attachments_.Count(); ++i) {
        CheckNoLineBreak(attachments_[i].FileName(), "an attachment's file name");
        CheckNoLineBreak(attachments_[i].ContentType(), "an attachment's content type");
    }
}

void TmsCustomMessage::Clear() {
    body_.Clear();
    attachments_.Clear();
    sender_ = TmsMailAddress();
    headers_.Clear();
    subject_.clear();
    // Clearing goes back to MIME encoding and US-ASCII.
    encoding_ = meMIME;
    charSet_ = csUSASCII;
    contentType_.clear();
}

void TmsCustomMessage::Assign(const TmsCustomMessage& source) {
    if (this == &source) return;
    sender_.Assign(source.sender_);
    subject_ = source.subject_;
    encoding_ = source.encoding_;
    charSet_ = source.charSet_;
    SetHeaders(source.headers_);
    body_ = source.body_;
    attachments_.Assign(source.attachments_);
    // The content type is taken from the source's ContentType. That method is not const and stores
    // its result in the source, hence the const_cast.
    contentType_ = const_cast<TmsCustomMessage&>(source).ContentType();
    tag_ = source.tag_;
}

namespace {
// Applies check to the name and the address of every entry in the list.
void CheckList(const TmsAddressList& list, const char* nameWhat, const char* addressWhat,
               void (*check)(std::string_view, const char*)) {
    for (int i = 0; i < list.Count(); ++i) {
        check(list[i].Name(), nameWhat);
        check(list[i].Address(), addressWhat);
    }
}
} // namespace

void TmsMessage::CheckLineBreaks() const {
    TmsCustomMessage::CheckLineBreaks();
    CheckList(recipients_, "a recipient's name", "a recipient's address", &CheckNoLineBreak);
    CheckList(cc_, "a recipient's name", "a recipient's address", &CheckNoLineBreak);
    CheckList(bcc_, "a recipient's name", "a recipient's address", &CheckNoLineBreak);
}

void TmsMessage::Validate() {
    TmsCustomMessage::Validate();
    // One non-empty address in To, Cc or Bcc is enough to pass; the method returns at the first
    // one found.
    for (const TmsAddressList* list : {&recipients_, &cc_, &bcc_})
        for (int i = 0; i < list->Count(); ++i)
            if (!(*list)[i].Address().empty()) return;
    throw EMessageError(LoadStr(57103));
}

void TmsMessage::Clear() {
    TmsCustomMessage::Clear();
    cc_.Clear();
    bcc_.Clear();
    recipients_.Clear();
}

void TmsMessage::Assign(const TmsCustomMessage& source) {
    if (this == &source) return;
    // The fields of this class are copied first, then the base part.
    if (const auto* m = dynamic_cast<const TmsMessage*>(&source)) {
        recipients_.Assign(m->recipients_);
        cc_.Assign(m->cc_);
        bcc_.Assign(m->bcc_);
        priority_ = m->priority_;
        returnReceipt_ = m->returnReceipt_;
    } else if (dynamic_cast<const TmsArticle*>(&source)) {
        SetHeaders(source.Headers());
    }
    TmsCustomMessage::Assign(source);
}

namespace {
// Parses an address as it stands in the header, then decodes the encoded words
// of its name, so that decoded quotes and brackets cannot confuse the parse. One
// unusual address must not lose the message: what cannot be parsed is kept as text.
void ParseOrKeep(std::string_view raw, TmsMailAddress& address) {
    // When SplitAddress throws, the name is left empty and the whole raw text, decoded, becomes
    // the address.
    try {
        std::string name, mailbox;
        SplitAddress(raw, name, mailbox);
        address.SetAddress(mailbox);
        // Encoded words may take more than a short string before they are decoded.
        address.SetName(DecodeHeaderWords(name));
    } catch (const EMessageError&) {
        address.SetName({});
        address.SetAddress(DecodeHeaderWords(raw));
    }
}
} // namespace

void TmsMessage::ParseHeaders(const TmsHeaders& headers) {
    // From is read without decoding, so that ParseOrKeep can split the address first and decode
    // the name afterwards.
    ParseOrKeep(headers.GetFieldValue("FROM", false), Sender());
    TStringList list;
    const std::pair<const char*, TmsAddressList*> lists[] = {
        {"TO", &recipients_}, {"CC", &cc_}, {"BCC", &bcc_}};
    // Each element becomes one address, appended to the list; the lists are not cleared first.
    for (const auto& [name, target] : lists) {
        headers.GetFieldList(name, list, false);
        for (const auto& element : list) {
            auto address = std::make_unique<TmsMailAddress>();
            ParseOrKeep(element, *address);
            target->Add(std::move(address));
        }
    }
    // The subject is set only when one is found, so a subject set earlier survives a header block
    // that has none.
    if (std::string subject = headers.GetFieldValue("Subject"); !subject.empty()) SetSubject(subject);
    const std::string priority = headers.GetFieldValue("X-Priority");
    // The value must match exactly: "1" gives high and "5" gives low. Anything else, including "1
    // (Highest)" or no field at all, gives normal.
    priority_ = priority == "1" ? ptHigh : priority == "5" ? ptLow : ptNormal;
    // Here the flag is only ever set, never cleared.
    if (!headers.GetFieldValue("Return-receipt-to").empty()) returnReceipt_ = true;
    SetHeaders(headers);
}

void TmsArticle::CheckLineBreaks() const {
    TmsCustomMessage::CheckLineBreaks();
    CheckNoLineBreak(newsGroups_, "the newsgroups");
}

void TmsArticle::Validate() {
    TmsCustomMessage::Validate();
    // An article needs both newsgroups and a subject.
    if (newsGroups_.empty()) throw EMessageError(LoadStr(57104));
    if (Subject().empty()) throw EMessageError(LoadStr(57105));
}

void TmsArticle::Clear() {
    newsGroups_.clear();
    TmsCustomMessage::Clear();
}

void TmsArticle::Assign(const TmsCustomMessage& source) {
    if (this == &source) return;
    // Newsgroups are copied only when the source is an article; a mail source leaves them as they
    // are.
    if (const auto* a = dynamic_cast<const TmsArticle*>(&source)) newsGroups_ = a->newsGroups_;
    TmsCustomMessage::Assign(source);
}

void TmsArticle::ParseHeaders(const TmsHeaders& headers) {
    ParseOrKeep(headers.GetFieldValue("FROM", false), Sender());
    path_ = headers.GetFieldValue("PATH");
    newsGroups_ = headers.GetFieldValue("NEWSGROUPS");
    messageId_ = headers.GetFieldValue("MESSAGE-ID");
    if (std::string subject = headers.GetFieldValue("Subject"); !subject.empty()) SetSubject(subject);
    SetHeaders(headers);
}

} // namespace qv
