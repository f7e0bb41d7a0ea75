/*
 * Decodes received message text into headers, body lines and attachments. Execute reads the top
 * headers, lets the subclass apply them, then takes one of four paths: multipart MIME, a single
 * non-text part, a text body, or plain text with uuencoded blocks. Multipart decoding keeps the
 * current delimiter in boundary_ and the delimiters of enclosing groups in outer_, entering nested
 * groups as their first parts appear and leaving them when closing delimiters are read. The first
 * part normally becomes the body and later parts become attachments, whose bytes ReadData or
 * ReadUUAttachment decode line by line through a TDataSink. Structural errors thrown as
 * EMessageParserError end in Fail.
 */
#include "mail/msdecoder.h"

#include "base/StringTable.h"
#include "mail/mstext.h"

#include <map>
#include <tuple>

namespace qv {

namespace {

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

// Case-insensitive search that tries each window with SameText; an empty needle gives npos rather
// than 0, e.g. FindText("Charset=x", "charset") is 0.
std::size_t FindText(std::string_view s, std::string_view what) {
    if (what.empty() || s.size() < what.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + what.size() <= s.size(); ++i)
        if (SameText(s.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

// Trimmed and lowercased so callers can compare with "base64" or "quoted-printable" whatever the
// sender's spelling.
std::string TransferEncoding(const TmsHeaders& headers) {
    return LowerCase(Trim(headers.GetFieldValue("Content-Transfer-Encoding")));
}

bool IsJapanese(const TmsHeaders& headers) {
    return SameText(HeaderParam(headers.GetFieldValue("Content-Type"), "charset"), "iso-2022-jp");
}

// Decoded bytes gather here and go to the item's stream in large writes.
class TDataSink {
public:
    explicit TDataSink(TStream& out) : out_(out) {}
    std::string& Buffer() { return buffer_; }
    // Writes once the buffer holds 65536 bytes or more.
    void Check() {
        if (buffer_.size() >= (1 << 16)) Flush();
    }
    void Flush() {
        out_.WriteBuffer(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    TStream& out_;
    std::string buffer_;
};

} // namespace

namespace {

// Turns "%41" into 'A'; a '%' not followed by two hex digits is copied as it stands.
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A parameter in the extended form (name*=charset'language'text, or split into
// name*0*=, name*1*= ...), with the percent escapes decoded; the charset is not used.
std::string ExtendedParam(std::string_view value, std::string_view name) {
    // Each ';' outside double quotes closes one parameter; the extra pass at k == size closes the
    // last one. Segments are keyed by index so they join in numeric order, e.g.
    // filename*0*=utf-8''a%20b; filename*1=c gives "a b" then "c" → "a bc". A repeated index keeps
    // the later segment.
    std::map<int, std::string> segments;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= value.size(); ++k) {
        if (k < value.size() && value[k] == '"') quoted = !quoted;
        if (k < value.size() && (value[k] != ';' || quoted)) continue;
        const std::string param = Trim(value.substr(from, k - from));
        from = k + 1;
        const auto eq = param.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = LowerCase(Trim(std::string_view(param).substr(0, eq)));
        std::string text = Trim(std::string_view(param).substr(eq + 1));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        const std::string stem = LowerCase(name) + "*";
        // Only keys that begin with the name and '*' count; the rest of the key is the segment
        // number with an optional trailing '*' marking percent encoding.
        if (key.rfind(stem, 0) != 0) continue;
        std::string rest = key.substr(stem.size());
        const bool encoded = rest.empty() || rest.back() == '*';
        if (!rest.empty() && rest.back() == '*') rest.pop_back();
        int index = 0;
        if (!rest.empty()) {
            // Segment numbers longer than three digits or with non-digits skip the parameter,
            // which also keeps std::stoi from throwing.
            if (rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
            index = std::stoi(rest);
        }
        // Only the first encoded segment carries the charset'language' prefix; if there are not
        // two quotes the text is kept whole.
        if (encoded && index == 0) {
            // charset'language'text
            const auto q1 = text.find('\'');
            const auto q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
            if (q2 != std::string::npos) text = text.substr(q2 + 1);
        }
        segments[index] = encoded ? PercentDecode(text) : text;
    }
    std::string out;
    for (const auto& [index, text] : segments) out += text;
    return out;
}

} // namespace

// Skips the name and one more character, taken to be '='. Example: in text/plain; charset="utf-8"
// the name is found at 12, from is 20, and the quoted text yields utf-8. A '*' right after the
// name hands the value to ExtendedParam instead.
std::string HeaderParam(std::string_view value, std::string_view name) {
    const std::size_t at = FindText(value, name);
    if (at == std::string_view::npos) return {};
    if (at + name.size() < value.size() && value[at + name.size()] == '*') return ExtendedParam(value, name);
    const std::size_t from = at + name.size() + 1;
    if (from >= value.size()) return {};
    const std::string rest = Trim(value.substr(from));
    std::string result;
    if (!rest.empty() && rest[0] == '"') {
        // A quoted string: up to the closing quote, with its escapes undone.
        for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i)
            result += rest[i] == '\\' && i + 1 < rest.size() ? rest[++i] : rest[i];
    } else {
        // An unquoted value ends at a blank, tab or ';', or runs to the end.
        result = rest.substr(0, rest.find_first_of(" \t;"));
    }
    return result;
}

// E.g. "attachment; filename=x" → "attachment".
std::string FirstToken(std::string_view value) {
    const std::string v = Trim(value);
    return Trim(std::string_view(v).substr(0, v.find_first_of(" ;")));
}

// The name is matched without regard to case; more than eight characters are needed, so "begin
// 644" alone passes but "begin 64" does not.
bool IsUUBeginLine(std::string_view line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line.size() > 8 && SameText(line.substr(0, 5), "begin") && line[5] == ' ' && digit(line[6]) &&
           digit(line[7]) && digit(line[8]);
}

TmsCustomDecoder::TmsCustomDecoder(TmsCustomMessage& message, TStream& input)
    : message_(message), lines_(input) {}

// Stops at the first empty line, the one separating headers from the body, and consumes it.
void TmsCustomDecoder::ReadHeaders(TmsHeaders& headers) {
    headers.Clear();
    std::string line;
    while (lines_.ReadLine(line) && !line.empty()) headers.Add(line);
}

// Needs an exact match; every line before it, such as a multipart preamble, is dropped.
bool TmsCustomDecoder::SkipTo(const std::string& wanted) {
    std::string line;
    while (lines_.ReadLine(line))
        if (line == wanted) return true;
    return false;
}

// Numbered by the attachments already added, e.g. the third attachment becomes "att.2", or
// "_alt.2" inside an alternative group or an alternative message.
std::string TmsCustomDecoder::GeneratedName() const {
    const std::string n = std::to_string(message_.Attachments().Count());
    return (inAlternative_ || alternativeMessage_ ? "_alt." : "att.") + n;
}

// Reset makes each run start from the beginning of the input.
void TmsCustomDecoder::Execute() {
    lines_.Reset();
    ReadHeaders(headers_);
    ApplyHeaders();
    try {
        if (Contains(headers_.GetFieldValue("MIME-VERSION"), "1.0"))
            DecodeMime();
        else
            DecodePlain();
    } catch (const EMessageParserError& e) {
        Fail(e);
    }
    TStringList& body = message_.Body();
    // Drops one final "." line left from the transmission's end marker.
    if (body.Count() > 0 && body[body.Count() - 1] == ".") body.Delete(body.Count() - 1);
}

// The body is replaced by a message from the string table and the error's text, and the full input
// is copied from position 0 into an attachment rewound for reading.
void TmsCustomDecoder::Fail(const EMessageParserError& error) {
    TStringList& body = message_.Body();
    body.Clear();
    body.Add(LoadStr(57113));
    body.Add(error.Message());
    body.Add(LoadStr(57114));
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName("original.eml");
    item->SetContentType("message/rfc822");
    item->SetEncoding(kEnc7Bit);
    TStream& input = lines_.Source();
    input.SetPosition(0);
    item->Data().CopyFrom(input, input.Size());
    item->Data().SetPosition(0);
    message_.Attachments().Add(std::move(item));
}

void TmsCustomDecoder::DecodeMime() {
    // For this one mailer the Content-Type is removed from both header sets, so the empty type
    // below falls through to DecodeText.
    if (headers_.GetFieldValue("X-Mailer") == "V Mailsystem R #0001") {
        headers_.DeleteField("Content-Type");
        message_.Headers().DeleteField("Content-Type");
    }
    const std::string contentType = headers_.GetFieldValue("Content-type");
    const std::string lower = LowerCase(contentType);
    // The alternative test must come first, because "multipart/alternative" also contains
    // "multipart".
    if (Contains(lower, "multipart/alternative")) {
        alternativeMessage_ = true;
        DecodeMultipart(contentType);
    } else if (Contains(lower, "multipart")) {
        DecodeMultipart(contentType);
    } else if (!lower.empty() && !Contains(lower, "text/")) {
        DecodeSingle(contentType);
    } else {
        // A text part with a name parameter is treated as an attachment, except the name
        // "cc:Mail".
        const std::string name = HeaderParam(contentType, "name");
        if (!name.empty() && !SameText(name, "cc:Mail"))
            DecodeSingle(contentType);
        else
            DecodeText(contentType);
    }
}

// Overwrites partHeaders_; later steps read the part's encoding and disposition from there.
std::string TmsCustomDecoder::ReadPartHeaders() {
    ReadHeaders(partHeaders_);
    if (IsJapanese(partHeaders_)) message_.SetCharSet(csISO2022jp);
    return partHeaders_.GetFieldValue("Content-Type");
}

// The current delimiter and alternative flag are saved before being replaced, so LeaveGroup can
// restore them.
std::string TmsCustomDecoder::EnterGroup(const std::string& groupType) {
    outer_.emplace_back(boundary_, inAlternative_);
    boundary_ = "--" + HeaderParam(groupType, "boundary");
    if (!SkipTo(boundary_)) throw EMessageParserError(LoadStr(57107));
    inAlternative_ = Contains(LowerCase(groupType), "multipart/alternative");
    return ReadPartHeaders();
}

// E.g. a first part of multipart/alternative whose first part is text/plain enters one group and
// returns the text/plain type.
std::string TmsCustomDecoder::EnterGroups(std::string partType) {
    // A multipart part without a boundary has no parts to find: it stays one part.
    while (Contains(LowerCase(partType), "multipart/") && !HeaderParam(partType, "boundary").empty())
        partType = EnterGroup(partType);
    return partType;
}

// Precondition: outer_ is not empty. Lines of the enclosing group are skipped up to its next
// delimiter; StartsWith accepts trailing text after it. Running out of input throws.
TmsCustomDecoder::TPartEnd TmsCustomDecoder::LeaveGroup() {
    std::tie(boundary_, inAlternative_) = outer_.back();
    outer_.pop_back();
    std::string line;
    while (lines_.ReadLine(line))
        if (StartsWith(line, boundary_))
            return StartsWith(line, boundary_ + "--") ? TPartEnd::Closed : TPartEnd::Next;
    throw EMessageParserError(LoadStr(57108));
}

// E.g. a nested group ends with "--inner--": LeaveGroup restores the outer delimiter and reads on
// to "--outer" (Next); if that too is "--outer--", the loop leaves the next group out.
TmsCustomDecoder::TPartEnd TmsCustomDecoder::AfterPart(TPartEnd end) {
    // The closing delimiter of a nested group: the outer delimiter comes next.
    while (end == TPartEnd::Closed && !outer_.empty()) end = LeaveGroup();
    return end;
}

// Only utf-8 and windows-1252 labels are recognised; any other label changes the charset only for
// quoted-printable text, which then becomes ISO-8859.
void TmsCustomDecoder::TakeCharSet(const std::string& contentType, bool quotedPrintable) {
    const std::string label = LowerCase(HeaderParam(contentType, "charset"));
    if (label == "utf-8")
        message_.SetCharSet(csUTF8);
    else if (label == "windows-1252")
        message_.SetCharSet(csWindows1252);
    else if (quotedPrintable)
        message_.SetCharSet(csISO8859);
}

// Delimiters must equal the line exactly here, unlike ReadPart's prefix test.
TmsCustomDecoder::TPartEnd TmsCustomDecoder::ReadBodyPart(const std::string& partType) {
    TStringList lines;
    std::string line;
    const std::string close = boundary_ + "--";
    TPartEnd end = TPartEnd::Input;
    while (end == TPartEnd::Input && lines_.ReadLine(line)) {
        if (line == boundary_)
            end = TPartEnd::Next;
        else if (line == close)
            end = TPartEnd::Closed;
        else
            lines.Add(line);
    }
    // Reaching the end of input without either delimiter is a structural error.
    if (end == TPartEnd::Input) throw EMessageParserError(LoadStr(57107));
    // The line end before the delimiter belongs to the delimiter.
    if (lines.Count() > 0 && lines[lines.Count() - 1].empty()) lines.Delete(lines.Count() - 1);
    const std::string transfer = TransferEncoding(partHeaders_);
    TakeCharSet(partType, transfer == "quoted-printable");
    TStringList& body = message_.Body();
    body.Clear();
    if (transfer == "quoted-printable") {
        TMemoryStream bytes;
        TQuotedPrintable(bytes, lines).Decode();
        SetLines(body, bytes.AsString());
    } else if (transfer == "base64") {
        std::string bytes;
        for (const auto& l : lines) Base64DecodeLine(l, bytes);
        SetLines(body, bytes);
    } else {
        body = lines;
    }
    // The body is never left empty: at least one empty line.
    if (body.Empty()) body.Add({});
    return end;
}

// Top-level entry: outer_ is empty here, and EnterGroups may push nested groups.
void TmsCustomDecoder::DecodeMultipart(const std::string& contentType) {
    boundary_ = "--" + HeaderParam(contentType, "boundary");
    if (!SkipTo(boundary_)) throw EMessageParserError(LoadStr(57107));
    const std::string partType = EnterGroups(ReadPartHeaders());

    // The first part is the body unless it is base64 in a set other than ISO-2022-JP,
    // or its sender declared it an attachment.
    if (TransferEncoding(partHeaders_) == "base64" && message_.CharSet() != csISO2022jp) {
        // The first part's already read headers become the first attachment via
        // ReadAttachmentParts(true).
        partHeaders_.Add("Content-Transfer-Encoding: Base64");
        ReadAttachmentParts(true);
        return;
    }
    if (SameText(FirstToken(partHeaders_.GetFieldValue("Content-Disposition")), "attachment")) {
        ReadAttachmentParts(true);
        return;
    }
    const TPartEnd end = ReadBodyPart(partType);
    // A single-part group at the top level: the message takes the part's type, e.g. "text/html;
    // charset=x" gives "text/html".
    if (end == TPartEnd::Closed && outer_.empty()) {
        message_.SetContentType(FirstToken(partType));
        return;
    }
    // Nested groups that closed with the body part are left first; attachments follow only at a
    // next delimiter.
    if (AfterPart(end) == TPartEnd::Next) ReadAttachmentParts(false);
}

void TmsCustomDecoder::ReadAttachmentParts(bool headersRead) {
    // The loop step clears headersRead, so only the first pass reuses headers read by the caller.
    for (;; headersRead = false) {
        if (!headersRead) {
            ReadHeaders(partHeaders_);
            // End of input with no headers left ends the attachments without error.
            if (lines_.Eof() && partHeaders_.Empty()) return;
            // The returned type is unused; EnterGroup has already refreshed partHeaders_, which
            // ReadPart reads.
            EnterGroups(partHeaders_.GetFieldValue("Content-Type"));
        }
        // Stops at a top-level closing delimiter or the end of input.
        if (AfterPart(ReadPart()) != TPartEnd::Next) return;
    }
}

std::string TmsCustomDecoder::PartFileName(const TmsHeaders& headers, const std::string& contentType) const {
    // Older writers put encoded words in the name, newer ones RFC 2231 parameters.
    std::string name = HeaderParam(contentType, "name");
    if (name.empty()) name = HeaderParam(headers.GetFieldValue("Content-Disposition"), "filename");
    return DecodeHeaderWords(name);
}

// A part without Content-type is taken as text/plain; without a file name it gets a generated one.
TmsCustomDecoder::TPartEnd TmsCustomDecoder::ReadPart() {
    auto item = std::make_unique<TmsAttItem>();
    const std::string partType = partHeaders_.GetFieldValue("Content-type");
    const std::string type = partType.empty() ? std::string("text/plain") : FirstToken(partType);
    std::string name = PartFileName(partHeaders_, partType);
    if (name.empty()) name = GeneratedName();
    const std::string transfer = TransferEncoding(partHeaders_);
    std::string stop;
    bool stopped;
    try {
        item->SetFileName(name);
        item->SetContentType(type);
        stopped = ReadData(
            *item, transfer, [&](const std::string& line) { return StartsWith(line, boundary_); }, stop);
    } catch (const EMessageParserError&) {
        throw;
    } catch (const std::exception&) {
        throw EMessageParserError(LoadStr(57110));
    }
    message_.Attachments().Add(std::move(item));
    if (!stopped) return TPartEnd::Input;
    // The stop line began with the delimiter; a trailing "--" marks the group's close.
    return StartsWith(stop, boundary_ + "--") ? TPartEnd::Closed : TPartEnd::Next;
}

// Returns whether isEnd matched, with that line in stopLine; the item is rewound to 0 on return.
bool TmsCustomDecoder::ReadData(TmsAttItem& item, const std::string& transfer,
                                const std::function<bool(const std::string&)>& isEnd, std::string& stopLine) {
    std::uint8_t code = kEnc7Bit;
    bool uu = false;
    // x-uue variants are labelled as base64 but decoded as uuencoding.
    if (transfer == "base64")
        code = kEncBase64;
    else if (StartsWith(transfer, "x-uue"))
        code = kEncBase64, uu = true;
    else if (transfer == "quoted-printable")
        code = kEncQuotedPrintable;
    item.SetEncoding(code);

    TDataSink sink(item.Data());
    std::string& out = sink.Buffer();
    std::string line;
    bool stopped = false;
    // E.g. text lines "a", "b" give "a\r\nb", with no line end after the last line.
    bool pendingBreak = false; // the line end of the last text line belongs to what follows
    while (lines_.ReadLine(line)) {
        if (isEnd(line)) {
            stopped = true;
            stopLine = line;
            break;
        }
        if (uu) {
            // Begin lines, "`", "end" and empty lines carry no data.
            if (IsUUBeginLine(line) || line == "`" || SameText(line, "end") || line.empty()) continue;
            UUDecodeLine(line, out);
        } else if (code == kEncBase64) {
            Base64DecodeLine(line, out);
        } else if (code == kEncQuotedPrintable) {
            if (pendingBreak) out += "\r\n";
            const bool soft = QPDecodeLine(line, out);
            // A soft break (a line ending in '=') joins the next line; a line whose last byte is
            // 26 also adds no line end.
            pendingBreak = !soft && !(!line.empty() && static_cast<unsigned char>(line.back()) == 26);
        } else {
            if (pendingBreak) out += "\r\n";
            out += line;
            pendingBreak = true;
        }
        sink.Check();
    }
    sink.Flush();
    item.Data().SetPosition(0);
    return stopped;
}

// The whole message body is one attachment. For base64 or uuencoding a lone "." ends the data;
// otherwise data runs to the end of input.
void TmsCustomDecoder::DecodeSingle(const std::string& contentType) {
    if (contentType.empty()) throw EMessageParserError(LoadStr(57109));
    auto item = std::make_unique<TmsAttItem>();
    std::string name = PartFileName(headers_, contentType);
    if (name.empty()) name = "att." + std::to_string(message_.Attachments().Count());
    const std::string transfer = TransferEncoding(headers_);
    const bool dotEnds = transfer == "base64" || StartsWith(transfer, "x-uue");
    std::string stop;
    try {
        item->SetFileName(name);
        item->SetContentType(FirstToken(contentType));
        ReadData(
            *item, transfer, [&](const std::string& line) { return dotEnds && line == "."; }, stop);
    } catch (const EMessageParserError&) {
        throw;
    } catch (const std::exception&) {
        throw EMessageParserError(LoadStr(57110));
    }
    message_.Attachments().Add(std::move(item));
}

void TmsCustomDecoder::DecodeText(const std::string& contentType) {
    const std::string lower = LowerCase(contentType);
    // Types other than HTML and RTF leave the message's content type as it was.
    if (Contains(lower, "text/html"))
        message_.SetContentType("text/html");
    else if (Contains(lower, "text/rtf"))
        message_.SetContentType("text/rtf");
    if (SameText(HeaderParam(contentType, "charset"), "iso-2022-jp")) message_.SetCharSet(csISO2022jp);
    const std::string transfer = TransferEncoding(headers_);
    // A header saying the text was converted to quoted-printable counts as quoted-printable too.
    const bool qp = transfer == "quoted-printable" ||
                    Contains(LowerCase(headers_.GetFieldValue("X-MIME-Autoconverted")), "quoted-printable");
    TakeCharSet(contentType, qp);
    TStringList lines;
    std::string line;
    if (transfer == "base64") {
        std::string bytes;
        while (lines_.ReadLine(line))
            if (!line.empty() && line != ".") Base64DecodeLine(line, bytes);
        TStringList decoded;
        SetLines(decoded, bytes);
        for (const auto& l : decoded) message_.Body().Add(l);
        return;
    }
    while (lines_.ReadLine(line)) {
        // Restarts from the top: headers are read again only to skip them, MIME fields are removed
        // from both header sets, and the text is decoded as plain.
        if (IsUUBeginLine(line)) {
            // Not MIME after all: plain text with uuencoded attachments.
            lines_.Reset();
            TmsHeaders skipped;
            ReadHeaders(skipped);
            message_.Body().Clear();
            for (TmsHeaders* h : {&headers_, &message_.Headers()})
                for (const char* name : {"MIME-VERSION", "CONTENT-TYPE", "CONTENT-TRANSFER-ENCODING"})
                    h->DeleteField(name);
            DecodePlain();
            return;
        }
        lines.Add(line);
    }
    if (qp) {
        TMemoryStream bytes;
        TQuotedPrintable(bytes, lines).Decode();
        TStringList decoded;
        SetLines(decoded, bytes.AsString());
        lines = decoded;
    }
    for (const auto& l : lines) message_.Body().Add(l);
}

// Text before the first uuencoded block goes straight to the body.
void TmsCustomDecoder::DecodePlain() {
    std::string line;
    // Text between and after the blocks joins the body unless it is only the empty
    // lines that separate them.
    TStringList between;
    bool inBlocks = false;
    // E.g. between holding "", "" is dropped, while "", "note" is added whole, empty line
    // included.
    auto flush = [&] {
        for (const auto& l : between)
            if (!l.empty()) {
                for (const auto& b : between) message_.Body().Add(b);
                break;
            }
        between.Clear();
    };
    while (lines_.ReadLine(line)) {
        if (IsUUBeginLine(line)) {
            flush();
            message_.SetEncoding(meUU);
            ReadUUAttachment(line);
            inBlocks = true;
        } else if (inBlocks) {
            between.Add(line);
        } else {
            message_.Body().Add(line);
        }
    }
    flush();
}

// The blank after the mode is searched from position 6; "begin 644 my file.txt" gives "my", and
// "begin 644 \"my file.txt\"" gives "my file.txt".
void TmsCustomDecoder::ReadUUAttachment(const std::string& beginLine) {
    // The name follows the mode: up to the closing quote when quoted, else up to a blank.
    std::string name;
    const std::size_t afterMode = beginLine.find(' ', 6);
    if (afterMode != std::string::npos) {
        const std::string rest = beginLine.substr(afterMode + 1);
        if (!rest.empty() && rest[0] == '"') {
            const auto close = rest.find('"', 1);
            name = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            name = rest.substr(0, rest.find(' '));
        }
    }
    if (name.empty()) name = "att." + std::to_string(message_.Attachments().Count());
    auto item = std::make_unique<TmsAttItem>();
    try {
        item->SetFileName(name);
        TDataSink sink(item->Data());
        std::string line;
        while (lines_.ReadLine(line)) {
            if (SameText(line, "end")) break;
            // Further "`" lines are consumed; a following line that is neither "`" nor "end" is
            // pushed back so DecodePlain reads it.
            if (line == "`") {
                // The zero-length line ends the data; "end" normally follows.
                bool more;
                while ((more = lines_.ReadLine(line)) && line == "`") {
                }
                if (more && !SameText(line, "end")) lines_.Unread();
                break;
            }
            UUDecodeLine(line, sink.Buffer());
            sink.Check();
        }
        sink.Flush();
        item->Data().SetPosition(0);
    } catch (const EMessageParserError&) {
        throw;
    } catch (const std::exception&) {
        throw EMessageParserError(LoadStr(57110));
    }
    message_.Attachments().Add(std::move(item));
}

// ---------------------------------------------------------------- entry points

void TmsMessage::DecodeFromStream(TStream& stream) {
    // A fresh decoder per call, reading the stream from its start.
    TmsMessageDecoder(*this, stream).Execute();
}

void TmsArticle::DecodeFromStream(TStream& stream) {
    TmsArticleDecoder(*this, stream).Execute();
}

} // namespace qv
