#include "mail/msencoder.h"

#include "mail/msmime.h"

namespace qv {

namespace {

constexpr const char* kEncodingNames[] = {"7bit", "Base64", "Quoted-Printable"};

const char* EncodingName(std::uint8_t code) {
    return code <= 2 ? kEncodingNames[code] : kEncodingNames[0];
}

std::string NameOf(const TmsAttItem& item) {
    return LowerCase(ExtractFileName(item.FileName()));
}

bool BeginsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string Pad10(std::string label) {
    if (label.size() < 10) label.resize(10, ' ');
    return label;
}

constexpr std::size_t kFlushSize = 1 << 16;

} // namespace

TmsCustomEncoder::TmsCustomEncoder(TmsCustomMessage& message, TStream& output, TEncodeForm form)
    : message_(message), output_(output), form_(form) {
    for (const auto& line : message.Body())
        if (line.size() > 255) {
            longLines_ = true;
            break;
        }
}

void TmsCustomEncoder::WriteLine(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    // SMTP transparency: the receiver takes one leading dot off every line.
    if (form_ == TEncodeForm::Smtp && !text.empty() && text[0] == '.') pending_ += '.';
    pending_ += text;
    pending_ += "\r\n";
    if (pending_.size() >= kFlushSize) Flush();
}

void TmsCustomEncoder::Flush() {
    output_.WriteBuffer(pending_.data(), pending_.size());
    pending_.clear();
}

void TmsCustomEncoder::Execute() {
    message_.CheckLineBreaks();
    output_.SetPosition(0);
    try {
        WriteHeaders();
        if (message_.Encoding() == meUU) {
            WriteUU();
        } else {
            const std::string type = message_.ContentType();
            const bool attachments = message_.Attachments().Count() > 0;
            if (type == "multipart/mixed")
                attachments ? WriteMultipart(false) : WritePlain();
            else if (type == "text/plain")
                attachments ? WriteSinglePart() : WritePlain();
            else if (type == "text/html" || type == "text/rtf")
                // A lone attachment is the whole content (as "_htmbody.htm" or a single HTML file).
                attachments ? WriteSinglePart() : WriteFormatted();
            else if (type == "multipart/alternative")
                WriteMultipart(true);
            else
                attachments ? WriteSinglePart() : WritePlain();
        }
    } catch (...) {
        // What was written so far stays in the stream; the caller discards it.
        Flush();
        throw;
    }
    Flush();
}

std::string TmsCustomEncoder::HeaderText(const std::string& text) const {
    if (message_.CharSet() == csISO2022jp && message_.Encoding() == meMIME) return EncodeHeaderText(text);
    return text;
}

std::string TmsCustomEncoder::HeaderName(const std::string& name, bool quote) const {
    std::string n = name;
    if (quote && n.find('.') != std::string::npos && n.find('"') == std::string::npos) n = "\"" + n + "\"";
    return HeaderText(n);
}

void TmsCustomEncoder::WriteExtraHeaders() {
    for (const char* name : {"From", "To", "CC", "BCC", "Return-Receipt-To", "X-Priority", "Subject",
                             "Mime-Version", "Content-Type", "X-Encoding", "Content-Transfer-Encoding"})
        message_.Headers().DeleteField(name);
    for (const auto& line : message_.Headers()) WriteLine(line);
}

void TmsCustomEncoder::WriteTextBody() {
    static constexpr const char* kCharsets[] = {"us-ascii", "iso-8859-1", "iso-2022-jp"};
    const TCharSet cs = message_.CharSet();
    const bool qp = cs == csISO8859 || longLines_;
    WriteLine(std::string("Content-Type: text/plain; charset=\"") + kCharsets[cs] + "\"");
    WriteLine(qp ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit");
    WriteLine("");
    if (!qp) {
        for (const auto& line : message_.Body()) WriteLine(line);
        return;
    }
    WriteQuotedPrintableBody();
}

void TmsCustomEncoder::WriteQuotedPrintableBody() {
    std::string text;
    for (int i = 0; i < message_.Body().Count(); ++i) {
        if (i > 0) text += "\r\n";
        text += message_.Body()[i];
    }
    TMemoryStream stream(std::move(text));
    TStringList lines;
    TQuotedPrintable(stream, lines).Encode();
    for (const auto& line : lines) WriteLine(line);
}

void TmsCustomEncoder::WriteMultipart(bool alternative) {
    TmsAttList& atts = message_.Attachments();
    const bool firstHtml = atts.Count() > 0 && message_.Body().Empty() && NameOf(atts[0]) == "_htmbody.htm";
    const bool firstRtf = atts.Count() > 0 && message_.Body().Empty() && NameOf(atts[0]) == "_rtfbody.rtf";

    std::string b = NewBoundary();
    std::string outer;
    bool groupOpen = false;
    WriteLine("Content-Type: " + message_.ContentType() + "; boundary=\"" + b + "\"");
    WriteLine("");
    WriteLine("This is a multipart message in MIME format");
    WriteLine("");
    WriteLine("--" + b);
    if (!alternative && atts.Count() > 0 && BeginsWith(NameOf(atts[0]), "_alt.")) {
        outer = b;
        b = NewBoundary();
        WriteLine("Content-Type:  multipart/alternative; boundary=\"" + b + "\"");
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine("");
        WriteLine("--" + b);
        groupOpen = true;
    }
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
        const bool bare = alternative || groupOpen || (i == 0 && (firstHtml || firstRtf));
        const std::string name = ExtractFileName(item.FileName());
        std::string type = "Content-Type: " + item.ContentType();
        if (!bare) type += "; name=\"" + name + "\"";
        WriteLine(type);
        WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingName(item.Encoding()));
        if (!bare) WriteLine("Content-Disposition: attachment; filename=\"" + name + "\"");
        WriteLine("");
        WriteAttachmentData(item);
        previousBase64 = item.Encoding() == kEncBase64;
        if (previousBase64) WriteLine("");
        if (i + 1 == atts.Count()) {
            WriteLine("--" + b + "--");
        } else if (groupOpen && !BeginsWith(NameOf(atts[i + 1]), "_alt.")) {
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
    const std::string name = ExtractFileName(item.FileName());
    const bool bodyName = lower == "_htmbody.htm" || lower == "_rtfbody.rtf";
    if (lower == "_htmbody.htm")
        WriteLine("Content-Type: text/html");
    else if (lower == "_rtfbody.rtf")
        WriteLine("Content-Type: text/rtf");
    else
        WriteLine("Content-Type: " + item.ContentType() + "; name=\"" + name + "\"");
    WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingName(item.Encoding()));
    if (!bodyName) WriteLine("Content-Disposition: attachment; filename=\"" + name + "\"");
    WriteLine("");
    WriteAttachmentData(item);
}

void TmsCustomEncoder::WriteFormatted() {
    std::string type =
        message_.ContentType() == "text/html" ? "Content-Type: text/html" : "Content-Type: text/rtf";
    if (message_.CharSet() != csUSASCII) type += "; charset=\"iso-8859-1\"";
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
        const std::size_t n = std::min(chunk, size - pos);
        WriteLine(encode(std::string_view(data + pos, n)));
        pos += n;
        if (n < chunk) break;
    }
}

void TmsCustomEncoder::WriteUU() {
    WriteLine("");
    for (const auto& line : message_.Body()) WriteLine(line);
    TmsAttList& atts = message_.Attachments();
    for (int i = 0; i < atts.Count(); ++i) {
        TmsAttItem& item = atts[i];
        WriteLine("");
        WriteLine("begin 600 " + ExtractFileName(item.FileName()));
        WriteChunks(item, 45, UUEncodeLine);
        WriteLine("`");
        WriteLine("end");
    }
}

void TmsCustomEncoder::WriteAttachmentData(TmsAttItem& item) {
    const auto* data = reinterpret_cast<const char*>(item.Data().Memory());
    const std::size_t size = static_cast<std::size_t>(item.Data().Size());
    switch (item.Encoding()) {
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
            if (i == size && size > 0 && (data[size - 1] == '\r' || data[size - 1] == '\n')) WriteLine("");
        }
        break;
    }
    }
}

// ---------------------------------------------------------------- header writers

void TmsMessageEncoder::WriteAddressList(std::string label, const TmsAddressList& list) {
    if (list.Count() == 0) return;
    if (label.empty() || label.back() != ':') label += ':';
    label = Pad10(label);
    for (int i = 0; i < list.Count(); ++i) {
        std::string line = i == 0 ? label : std::string(10, ' ');
        line += HeaderName(list[i].Name(), true) + " <" + list[i].Address() + ">";
        if (i + 1 < list.Count()) line += ',';
        WriteLine(line);
    }
}

void TmsMessageEncoder::WriteHeaders() {
    WriteLine("From:     " + HeaderName(msg_.Sender().Name(), true) + " <" + msg_.Sender().Address() + ">");
    WriteAddressList("To", msg_.Recipients());
    WriteAddressList("CC", msg_.CC());
    if (msg_.ReturnReceipt()) WriteLine("Return-Receipt-To: <" + msg_.Sender().Address() + ">");
    if (msg_.Priority() == ptLow) WriteLine("X-Priority: 5");
    if (msg_.Priority() == ptHigh) WriteLine("X-Priority: 1");
    WriteExtraHeaders();
    if (!msg_.Subject().empty()) WriteLine("Subject: " + HeaderText(msg_.Subject()));
    if (msg_.Encoding() == meMIME) WriteLine("Mime-Version: 1.0");
}

void TmsArticleEncoder::WriteHeaders() {
    WriteLine("From:     " + HeaderName(article_.Sender().Name(), false) + " <" +
              article_.Sender().Address() + ">");
    WriteLine("Newsgroups: " + article_.NewsGroups());
    // A decoded article carries its own Newsgroups line; a second one would be refused.
    article_.Headers().DeleteField("Newsgroups");
    WriteExtraHeaders();
    if (!article_.Subject().empty()) WriteLine("Subject:  " + HeaderText(article_.Subject()));
    if (article_.Encoding() == meMIME) WriteLine("Mime-Version: 1.0");
}

// ---------------------------------------------------------------- entry points

void TmsMessage::EncodeToStream(TStream& stream, TEncodeForm form) {
    TmsMessageEncoder(*this, stream, form).Execute();
}

void TmsArticle::EncodeToStream(TStream& stream, TEncodeForm form) {
    TmsArticleEncoder(*this, stream, form).Execute();
}

} // namespace qv
