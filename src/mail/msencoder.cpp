/*
 * Turns a message or article into the line-by-line text that SMTP or a news server takes. Execute
 * drives it: the subclass's WriteHeaders writes the fixed header fields, then the body goes out
 * either as plain text with uuencoded attachments or as one of the MIME shapes picked from the
 * content type and the attachment count. Every line passes through WriteLine and WriteOneLine,
 * which cut at NUL and line breaks, dot-stuff for SMTP and gather output in pending_ until Flush.
 * The constructor settles once whether MIME is needed, and OutgoingEncoding is asked again
 * wherever a part's transfer encoding matters, so headers and data agree.
 */
#include "mail/msencoder.h"

#include "mail/msmime.h"
#include "mail/mstext.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace qv {

namespace {

// RFC 2047 holds lines with encoded words to 76 characters; every generated
// field is folded to that where it has blanks to fold at.
constexpr std::size_t kFoldWidth = 76;
// Encoded words short enough to follow the longest field name we write
// ("Subject: ") on its line: readers take a field folded right after its name
// for a value that begins with a blank.
constexpr std::size_t kHeaderWord = kFoldWidth - 9;
// RFC 5321: the longest line SMTP carries, without its CR LF.
constexpr std::size_t kMaxSmtpLine = 998;
// The longest RFC 2231 parameter segment we write.
constexpr std::size_t kParamSegment = 60;
// pending_ is handed to the stream once it holds at least this many bytes (64 KiB), and once more
// at the end of Execute.
constexpr std::size_t kFlushSize = 1 << 16;

// Lower-cased so that the body names such as "_htmbody.htm" match whatever case the stored file
// name has.
std::string NameOf(const TmsAttItem& item) {
    return LowerCase(ExtractFileName(item.FileName()));
}

// "To:" becomes "To:" plus seven blanks; a label of 10 or more characters stays as it is.
std::string Pad10(std::string label) {
    if (label.size() < 10) label.resize(10, ' ');
    return label;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A header field cut at blanks into lines of at most kFoldWidth characters; no
// piece is left with only blanks, and the field name keeps the start of its value.
std::vector<std::string_view> Fold(std::string_view line) {
    // Each cut falls just before a blank, so the next piece starts with that blank and reads as a
    // continuation line.
    std::vector<std::string_view> lines;
    const std::size_t colon = line.find(':');
    // Blanks before the value's first character are never a fold point, so the field name is never
    // left alone on a line.
    std::size_t valueStart = colon == std::string_view::npos ? 0 : colon + 1;
    while (line.size() > kFoldWidth) {
        // npos when the value is only blanks; then no index passes text < i and the field stays
        // whole.
        const std::size_t text = line.find_first_not_of(" \t", valueStart);
        auto foldable = [&](std::size_t i) {
            return IsBlank(line[i]) && text < i && line.find_first_not_of(" \t", i) != std::string_view::npos;
        };
        std::size_t cut = 0;
        // First the rightmost blank at or before column 76, which keeps the piece within the
        // width; index 0 is never taken.
        for (std::size_t i = kFoldWidth; i > 0 && cut == 0; --i)
            if (foldable(i)) cut = i;
        // With none there, the first later blank is taken, which gives an over-long piece but the
        // shortest one possible.
        for (std::size_t i = kFoldWidth + 1; i < line.size() && cut == 0; ++i)
            if (foldable(i)) cut = i;
        // A field with no usable blank, such as one long encoded word, goes out as a single line.
        if (cut == 0) break;
        lines.push_back(line.substr(0, cut));
        line.remove_prefix(cut);
        // After the first cut the rest has no field name, so any non-blank character starts the
        // value.
        valueStart = 0;
    }
    lines.push_back(line);
    return lines;
}

// A field that must be folded loses the blanks that only line up its value.
std::string Unpadded(std::string_view field) {
    // "From:     Ann <a@b>" becomes "From: Ann <a@b>", and a continuation line starting with ten
    // blanks keeps one.
    std::size_t from = 0;
    if (!field.empty() && IsBlank(field[0])) {
        from = 0;
    } else if (const auto colon = field.find(':'); colon != std::string_view::npos) {
        from = colon + 1;
    } else {
        return std::string(field);
    }
    const std::size_t text = field.find_first_not_of(" \t", from);
    // Fields with at most one blank before the value, or with an all-blank value, are returned
    // unchanged.
    if (text == std::string_view::npos || text - from <= 1) return std::string(field);
    return std::string(field.substr(0, from)) + " " + std::string(field.substr(text));
}

// RFC 5322 specials: a display name that holds one must be a quoted string.
bool IsSpecial(char c) {
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case ':':
    case ';':
    case '@':
    case '\\':
    case ',':
    case '.':
    case '"':
        return true;
    default:
        // Control characters other than tab also force quoting.
        return static_cast<unsigned char>(c) < 32 && c != '\t';
    }
}

// Quotes at both ends and every quote and backslash inside escaped.
bool IsQuotedString(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        // A backslash takes the next character with it; an escape that would swallow the closing
        // quote makes the string not quoted.
        if (s[i] == '\\') {
            if (++i + 1 >= s.size()) return false;
        } else if (s[i] == '"') {
            return false;
        }
    }
    return true;
}

// For example a"b\c becomes "a\"b\\c", with quotes at both ends.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// RFC 2231 value bytes: attribute characters stand, everything else is %XX.
std::string PercentEncoded(std::string_view bytes) {
    // For example the UTF-8 bytes of "é" become "%C3%A9", and a space becomes "%20".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// File names come from the system's paths, which are UTF-8 here, and so does
// the text of files; other 8-bit text is in the message's 8-bit set.
TCharSet FileCharSet(std::string_view text, TCharSet declared) {
    // Text that is not valid UTF-8 keeps the declared set if that is ISO-8859 or Windows-1252, and
    // otherwise gets Windows-1252.
    if (IsUtf8(text)) return csUTF8;
    return declared == csISO8859 || declared == csWindows1252 ? declared : csWindows1252;
}

bool IsDomainText(std::string_view s) {
    // Only letters, digits, dots and hyphens, not empty, no dot at either end and no leading
    // hyphen.
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.front() == '-') return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.'))
            return false;
    return true;
}

} // namespace

std::uint8_t OutgoingEncoding(const TmsAttItem& item) {
    // Base64 and quoted-printable are kept; any other encoding is checked against what 7-bit data
    // may hold.
    if (item.Encoding() == kEncBase64 || item.Encoding() == kEncQuotedPrintable) return item.Encoding();
    auto& data = const_cast<TMemoryStream&>(item.Data());
    const auto* bytes = data.Memory();
    const std::size_t size = static_cast<std::size_t>(data.Size());
    std::size_t line = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == 0 || b >= 0x80) return kEncBase64;
        // Counts characters since the last CR or LF, so a run of 999 non-break bytes forces base64
        // while 998 do not.
        line = b == '\r' || b == '\n' ? 0 : line + 1;
        if (line > kMaxSmtpLine) return kEncBase64;
    }
    return kEnc7Bit;
}

std::string RfcDate(std::time_t when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&when, &tm);
    // tm_gmtoff is in seconds east of UTC: 7200 gives 120 minutes and "+0200", -16200 gives
    // "-0430".
    long offset = tm.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[96];
    // The modulo keeps the day and month indexes inside their tables.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, offset / 60, offset % 60);
    return text;
}

std::string NewMessageId(std::string_view senderAddress) {
    // Seeded once per process; each call takes the next 64-bit value, and the current time in
    // seconds is joined with it in hex.
    static std::mt19937_64 engine{std::random_device{}()};
    std::string_view domain;
    if (const auto at = senderAddress.rfind('@'); at != std::string_view::npos)
        domain = senderAddress.substr(at + 1);
    // An address with no '@', or a domain with other characters, falls back to "localhost".
    if (!IsDomainText(domain)) domain = "localhost";
    char unique[64];
    std::snprintf(unique, sizeof unique, "%llx.%016llx", static_cast<unsigned long long>(std::time(nullptr)),
                  static_cast<unsigned long long>(engine()));
    return "<" + std::string(unique) + "@" + std::string(domain) + ">";
}

TmsCustomEncoder::TmsCustomEncoder(TmsCustomMessage& message, TStream& output, TEncodeForm form)
    : message_(message), output_(output), form_(form) {
    bool plainCannotCarry = false;
    for (const auto& line : message.Body()) {
        // longLines_ later makes a plain text body quoted-printable.
        if (line.size() > 255) longLines_ = true;
        if (line.size() > kMaxSmtpLine || Has8BitOrNul(line)) plainCannotCarry = true;
    }
    // Plain text can carry neither such a line nor name the set of 8-bit text: the
    // message goes as MIME instead.
    mime_ = message.Encoding() == meMIME || plainCannotCarry;
}

void TmsCustomEncoder::WriteOneLine(std::string_view text) {
    // SMTP transparency: the receiver takes one leading dot off every line.
    if (form_ == TEncodeForm::Smtp && !text.empty() && text[0] == '.') pending_ += '.';
    pending_ += text;
    pending_ += "\r\n";
    // Writes happen in large blocks, not one per line.
    if (pending_.size() >= kFlushSize) Flush();
}

void TmsCustomEncoder::WriteLine(std::string_view text) {
    // Anything after a NUL is dropped.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        WriteOneLine(text.substr(start, i - start));
        // CR LF counts as one break, so "a\r\nb" gives two lines while "a\n\nb" gives three, the
        // middle one empty.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text ending in a break writes a last empty line; empty text writes one empty line.
    WriteOneLine(text.substr(start));
}

void TmsCustomEncoder::WriteField(std::string_view field) {
    // A field that fits is written with its padding untouched.
    if (field.size() <= kFoldWidth) return WriteLine(field);
    const std::string unpadded = Unpadded(field);
    for (const std::string_view line : Fold(unpadded)) WriteLine(line);
}

void TmsCustomEncoder::Flush() {
    output_.WriteBuffer(pending_.data(), pending_.size());
    pending_.clear();
}

void TmsCustomEncoder::Execute() {
    // Checked before the stream is touched, so a refused message writes nothing.
    message_.CheckLineBreaks();
    // Output always starts at the stream's beginning, replacing what was there.
    output_.SetPosition(0);
    try {
        WriteHeaders();
        if (!mime_) {
            WriteUU();
        } else {
            const bool attachments = message_.Attachments().Count() > 0;
            // A uuencoded message forced into MIME gets multipart/mixed when it has attachments
            // and text/plain otherwise.
            const std::string type = message_.Encoding() == meUU
                                         ? std::string(attachments ? "multipart/mixed" : "text/plain")
                                         : message_.ContentType();
            if (type == "multipart/mixed")
                attachments ? WriteMultipart(false) : WriteTextBody();
            else if (type == "text/plain")
                attachments ? WriteSinglePart() : WriteTextBody();
            else if (type == "text/html" || type == "text/rtf")
                // A lone attachment is the whole content (as "_htmbody.htm" or a single HTML file).
                attachments ? WriteSinglePart() : WriteFormatted();
            else if (type == "multipart/alternative")
                WriteMultipart(true);
            else
                attachments ? WriteSinglePart() : WriteTextBody();
        }
    } catch (...) {
        // What was written so far stays in the stream; the caller discards it.
        Flush();
        throw;
    }
    Flush();
}

std::string TmsCustomEncoder::HeaderText(const std::string& text) const {
    // kHeaderWord (67) keeps each encoded word short enough to follow "Subject: " on one line.
    return EncodeHeaderText(text, message_.CharSet(), kHeaderWord);
}

std::string TmsCustomEncoder::DisplayName(const std::string& name) const {
    // Encoded words take precedence; a name that is already a quoted string is kept, and "Doe,
    // John" becomes "\"Doe, John\"".
    if (NeedsEncodedWords(name, message_.CharSet())) return HeaderText(name);
    if (IsQuotedString(name)) return name;
    for (const char c : name)
        if (IsSpecial(c)) return Quoted(name);
    return name;
}

void TmsCustomEncoder::WriteExtraHeaders() {
    // These fields are written by WriteHeaders or the body writers; removing them from the
    // message's own headers keeps them from going out twice.
    for (const char* name : {"From", "To", "CC", "BCC", "Return-Receipt-To", "X-Priority", "Subject",
                             "Mime-Version", "Content-Type", "X-Encoding", "Content-Transfer-Encoding"})
        message_.Headers().DeleteField(name);
    for (const auto& line : message_.Headers()) WriteLine(line);
}

void TmsCustomEncoder::WriteDateAndId() {
    // A Date or Message-ID the caller set in the headers is written by WriteExtraHeaders instead.
    if (!message_.Headers().HasField("Date")) WriteField("Date: " + RfcDate(std::time(nullptr)));
    if (!message_.Headers().HasField("Message-ID"))
        WriteField("Message-ID: " + NewMessageId(message_.Sender().Address()));
}

std::string TmsCustomEncoder::BodyText() const {
    std::string text;
    for (int i = 0; i < message_.Body().Count(); ++i) {
        // Lines are joined with CR LF between them, with none after the last.
        if (i > 0) text += "\r\n";
        text += message_.Body()[i];
    }
    return text;
}

void TmsCustomEncoder::WriteTextBody() {
    const std::string text = BodyText();
    const TCharSet declared = message_.CharSet();
    // 8-bit text needs both its label and an encoding that keeps its bytes.
    const bool qp = declared == csISO8859 || longLines_ || Has8BitOrNul(text);
    WriteLine(std::string("Content-Type: text/plain; charset=\"") + CharSetName(TextCharSet(text, declared)) +
              "\"");
    WriteLine(qp ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit");
    WriteLine("");
    if (!qp) {
        // Without quoted-printable the body lines go out as stored, each split further by
        // WriteLine.
        for (const auto& line : message_.Body()) WriteLine(line);
        return;
    }
    WriteQuotedPrintableBody();
}

void TmsCustomEncoder::WriteQuotedPrintableBody() {
    // The whole body is encoded as one text, so line breaks come out as the encoder writes them.
    TMemoryStream stream(BodyText());
    TStringList lines;
    TQuotedPrintable(stream, lines).Encode();
    for (const auto& line : lines) WriteLine(line);
}

std::string TmsCustomEncoder::PartType(const TmsAttItem& item, std::string type) const {
    // A message or multipart type may not be base64; the bytes matter more than the type.
    if (OutgoingEncoding(item) != item.Encoding() &&
        (StartsText(type, "message/") || StartsText(type, "multipart/")))
        return "application/octet-stream";
    // Readers take unlabelled text for ASCII: 8-bit text is named by the set it is in.
    if (StartsText(type, "text/") && type.find(';') == std::string::npos) {
        // The data is read in place to look for 8-bit bytes.
        auto& data = const_cast<TMemoryStream&>(item.Data());
        const std::string_view bytes(reinterpret_cast<const char*>(data.Memory()),
                                     static_cast<std::size_t>(data.Size()));
        if (Has8Bit(bytes))
            type += std::string("; charset=\"") + CharSetName(FileCharSet(bytes, message_.CharSet())) + "\"";
    }
    return type;
}

void TmsCustomEncoder::WritePartHeaders(const TmsAttItem& item, bool named) {
    const std::uint8_t encoding = OutgoingEncoding(item);
    const std::string type = PartType(item, item.ContentType());
    const std::string transfer = std::string("Content-Transfer-Encoding: ") + TransferEncodingName(encoding);
    // Unnamed parts, used inside alternative groups and for HTML or RTF bodies, get no name and no
    // Content-Disposition.
    if (!named) {
        WriteField("Content-Type: " + type);
        WriteField(transfer);
        return;
    }
    const std::string name = ExtractFileName(item.FileName());
    // An ASCII name goes as a plain quoted string in both name= and filename=.
    if (!Has8Bit(name)) {
        WriteField("Content-Type: " + type + "; name=" + Quoted(name));
        WriteField(transfer);
        WriteField("Content-Disposition: attachment; filename=" + Quoted(name));
        return;
    }
    // Current readers take the RFC 2231 file name; older ones the encoded words in name=.
    const TCharSet charSet = FileCharSet(name, message_.CharSet());
    // Words short enough that a folded line ' name="word"' stays within the fold width.
    WriteField("Content-Type: " + type + "; name=\"" + EncodeHeaderText(name, charSet, kFoldWidth - 8) +
               "\"");
    WriteField(transfer);
    // The RFC 2231 form charset''value, for example "utf-8''%C3%A9t%C3%A9.txt" when the set's name
    // is utf-8.
    const std::string value = std::string(CharSetName(charSet)) + "''" + PercentEncoded(name);
    if (value.size() <= kParamSegment) {
        WriteField("Content-Disposition: attachment; filename*=" + value);
        return;
    }
    // Longer values are split into filename*0*=, filename*1*= and so on, each on its own line and
    // each but the last ending in ';'.
    WriteLine("Content-Disposition: attachment;");
    std::size_t pos = 0;
    for (int n = 0; pos < value.size(); ++n) {
        std::size_t end = std::min(value.size(), pos + kParamSegment);
        // A %XX escape stays whole.
        if (end < value.size() && value[end - 1] == '%')
            end -= 1;
        else if (end < value.size() && value[end - 2] == '%')
            end -= 2;
        WriteLine(" filename*" + std::to_string(n) + "*=" + value.substr(pos, end - pos) +
                  (end < value.size() ? ";" : ""));
        pos = end;
    }
}

void TmsCustomEncoder::WriteMultipart(bool alternative) {
    TmsAttList& atts = message_.Attachments();
    // With an empty body, an "_htmbody.htm" or "_rtfbody.rtf" first attachment is the message text
    // and goes out without a name.
    const bool firstHtml = atts.Count() > 0 && message_.Body().Empty() && NameOf(atts[0]) == "_htmbody.htm";
    const bool firstRtf = atts.Count() > 0 && message_.Body().Empty() && NameOf(atts[0]) == "_rtfbody.rtf";
    const std::string type =
        message_.Encoding() == meUU ? std::string("multipart/mixed") : message_.ContentType();

    // b is the boundary now in use; outer keeps the outer one while a nested alternative group is
    // open.
    std::string b = NewBoundary();
    std::string outer;
    bool groupOpen = false;
    WriteLine("Content-Type: " + type + "; boundary=\"" + b + "\"");
    WriteLine("");
    WriteLine("This is a multipart message in MIME format");
    WriteLine("");
    WriteLine("--" + b);
    // Leading attachments named "_alt.*" are put into a nested multipart/alternative group inside
    // the mixed message.
    if (!alternative && atts.Count() > 0 && StartsWith(NameOf(atts[0]), "_alt.")) {
        outer = b;
        b = NewBoundary();
        WriteLine("Content-Type:  multipart/alternative; boundary=\"" + b + "\"");
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine("");
        WriteLine("--" + b);
        groupOpen = true;
    }
    // The body text, if any, is the first part.
    if (!message_.Body().Empty()) {
        WriteTextBody();
        WriteLine("");
        WriteLine("--" + b);
    }
    bool previousBase64 = false;
    for (int i = 0; i < atts.Count(); ++i) {
        TmsAttItem& item = atts[i];
        if (i > 0) {
            // The line end before a delimiter belongs to the delimiter; only base64
            // data can take an extra empty line there without changing.
            if (previousBase64) WriteLine("");
            WriteLine("--" + b);
        }
        // Parts of an alternative group and the body attachment are written without a name or
        // disposition.
        const bool bare = alternative || groupOpen || (i == 0 && (firstHtml || firstRtf));
        WritePartHeaders(item, !bare);
        WriteLine("");
        WriteAttachmentData(item);
        previousBase64 = OutgoingEncoding(item) == kEncBase64;
        if (previousBase64) WriteLine("");
        // After the last attachment the current boundary is closed.
        if (i + 1 == atts.Count()) {
            WriteLine("--" + b + "--");
        } else if (groupOpen && !StartsWith(NameOf(atts[i + 1]), "_alt.")) {
            WriteLine("--" + b + "--");
            groupOpen = false;
            b = outer;
            previousBase64 = true; // after a closed group an empty line is harmless
        }
    }
}

void TmsCustomEncoder::WriteSinglePart() {
    TmsAttItem& item = message_.Attachments()[0];
    const std::string lower = NameOf(item);
    // The special body files get a fixed text type and no name; any other single attachment is
    // written as a named part.
    if (lower == "_htmbody.htm" || lower == "_rtfbody.rtf") {
        WriteLine("Content-Type: " + PartType(item, lower == "_htmbody.htm" ? "text/html" : "text/rtf"));
        WriteLine(std::string("Content-Transfer-Encoding: ") + TransferEncodingName(OutgoingEncoding(item)));
    } else {
        WritePartHeaders(item, true);
    }
    WriteLine("");
    WriteAttachmentData(item);
}

void TmsCustomEncoder::WriteFormatted() {
    const std::string text = BodyText();
    const TCharSet charSet = TextCharSet(text, message_.CharSet());
    std::string type =
        message_.ContentType() == "text/html" ? "Content-Type: text/html" : "Content-Type: text/rtf";
    // ASCII text is written without a charset parameter.
    if (charSet != csUSASCII) type += std::string("; charset=\"") + CharSetName(charSet) + "\"";
    WriteLine(type);
    WriteLine("Content-Transfer-Encoding: quoted-printable");
    WriteLine("");
    WriteQuotedPrintableBody();
}

void TmsCustomEncoder::WriteChunks(TmsAttItem& item, std::size_t chunk,
                                   std::string (*encode)(std::string_view)) {
    const auto* data = reinterpret_cast<const char*>(item.Data().Memory());
    const std::size_t size = static_cast<std::size_t>(item.Data().Size());
    std::size_t pos = 0;
    for (;;) {
        // Example with chunk 57: 114 bytes give lines of 57, 57 and 0 bytes, 100 bytes give 57 and
        // 43, and empty data gives one empty line.
        const std::size_t n = std::min(chunk, size - pos);
        WriteLine(encode(std::string_view(data + pos, n)));
        pos += n;
        if (n < chunk) break;
    }
}

void TmsCustomEncoder::WriteUU() {
    // The empty line ends the header block.
    WriteLine("");
    for (const auto& line : message_.Body()) WriteLine(line);
    TmsAttList& atts = message_.Attachments();
    for (int i = 0; i < atts.Count(); ++i) {
        TmsAttItem& item = atts[i];
        WriteLine("");
        // Each file gets "begin 600" and its name, 45-byte data lines, the zero-length "`" line
        // and "end".
        WriteLine("begin 600 " + ExtractFileName(item.FileName()));
        WriteChunks(item, 45, UUEncodeLine);
        WriteLine("`");
        WriteLine("end");
    }
}

void TmsCustomEncoder::WriteAttachmentData(TmsAttItem& item) {
    const auto* data = reinterpret_cast<const char*>(item.Data().Memory());
    const std::size_t size = static_cast<std::size_t>(item.Data().Size());
    switch (OutgoingEncoding(item)) {
    case kEncBase64:
        WriteChunks(item, 57, Base64EncodeLine);
        break;
    case kEncQuotedPrintable: {
        TStringList lines;
        TQuotedPrintable(item.Data(), lines).Encode();
        for (const auto& line : lines) WriteLine(line);
        break;
    }
    default: {
        // Text lines; data that ends in a line end keeps it as a last empty line.
        std::size_t i = 0;
        while (i < size) {
            const std::size_t start = i;
            while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
            WriteLine(std::string_view(data + start, i - start));
            if (i < size && data[i] == '\r') ++i;
            if (i < size && data[i] == '\n') ++i;
            // "a\r\nb\r\n" gives "a", "b" and a last empty line; empty data writes nothing.
            if (i == size && size > 0 && (data[size - 1] == '\r' || data[size - 1] == '\n')) WriteLine("");
        }
        break;
    }
    }
}

// ---------------------------------------------------------------- header writers

void TmsMessageEncoder::WriteAddressList(std::string label, const TmsAddressList& list) {
    if (list.Count() == 0) return;
    // "To" becomes "To:" and then "To:" padded to 10 characters.
    if (label.empty() || label.back() != ':') label += ':';
    label = Pad10(label);
    for (int i = 0; i < list.Count(); ++i) {
        // Later addresses start with ten blanks, so each reads as a continuation of the same
        // field.
        std::string line = i == 0 ? label : std::string(10, ' ');
        line += DisplayName(list[i].Name()) + " <" + list[i].Address() + ">";
        // Each address goes through WriteField on its own, with a comma after all but the last.
        if (i + 1 < list.Count()) line += ',';
        WriteField(line);
    }
}

void TmsMessageEncoder::WriteHeaders() {
    WriteField("From:     " + DisplayName(msg_.Sender().Name()) + " <" + msg_.Sender().Address() + ">");
    WriteAddressList("To", msg_.Recipients());
    WriteAddressList("CC", msg_.CC());
    if (msg_.ReturnReceipt()) WriteField("Return-Receipt-To: <" + msg_.Sender().Address() + ">");
    // Low priority writes 5, high writes 1, and normal writes no X-Priority line.
    if (msg_.Priority() == ptLow) WriteLine("X-Priority: 5");
    if (msg_.Priority() == ptHigh) WriteLine("X-Priority: 1");
    // The message's own remaining headers come after the address fields and before Subject.
    WriteExtraHeaders();
    if (!msg_.Subject().empty()) WriteField("Subject: " + HeaderText(msg_.Subject()));
    WriteDateAndId();
    // Mime() was settled in the constructor, before any body writer runs.
    if (Mime()) WriteLine("Mime-Version: 1.0");
}

void TmsArticleEncoder::WriteHeaders() {
    WriteField("From:     " + DisplayName(article_.Sender().Name()) + " <" + article_.Sender().Address() +
               ">");
    // The group list is written as given, without folding at commas.
    WriteField("Newsgroups: " + article_.NewsGroups());
    // A decoded article carries its own Newsgroups line; a second one would be refused.
    article_.Headers().DeleteField("Newsgroups");
    WriteExtraHeaders();
    // The subject is padded to match the ten-column alignment of From.
    if (!article_.Subject().empty()) WriteField("Subject:  " + HeaderText(article_.Subject()));
    WriteDateAndId();
    if (Mime()) WriteLine("Mime-Version: 1.0");
}

// ---------------------------------------------------------------- entry points

void TmsMessage::EncodeToStream(TStream& stream, TEncodeForm form) {
    // The encoder lives only for this call, so the pending buffer is written out before it
    // returns.
    TmsMessageEncoder(*this, stream, form).Execute();
}

void TmsArticle::EncodeToStream(TStream& stream, TEncodeForm form) {
    TmsArticleEncoder(*this, stream, form).Execute();
}

} // namespace qv
