#include "mail/msdecoder.h"

#include "base/StringTable.h"

namespace qv {

namespace {

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::size_t FindText(std::string_view s, std::string_view what) {
    if (what.empty() || s.size() < what.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + what.size() <= s.size(); ++i)
        if (SameText(s.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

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

std::string HeaderParam(std::string_view value, std::string_view name) {
    const std::size_t at = FindText(value, name);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + name.size() + 1;
    if (from >= value.size()) return {};
    const std::string rest = Trim(value.substr(from));
    std::string result;
    if (!rest.empty() && rest[0] == '"') {
        const std::size_t close = rest.find('"', 1);
        result = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        result = rest.substr(0, rest.find_first_of(" \t;"));
    }
    if (!result.empty() && result.back() == ';') result.pop_back();
    return result;
}

std::string FirstToken(std::string_view value) {
    const std::string v = Trim(value);
    return Trim(std::string_view(v).substr(0, v.find_first_of(" ;")));
}

bool IsUUBeginLine(std::string_view line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line.size() > 8 && SameText(line.substr(0, 5), "begin") && line[5] == ' ' && digit(line[6]) &&
           digit(line[7]) && digit(line[8]);
}

TmsCustomDecoder::TmsCustomDecoder(TmsCustomMessage& message, TStream& input)
    : message_(message), lines_(input) {}

void TmsCustomDecoder::ReadHeaders(TmsHeaders& headers) {
    headers.Clear();
    std::string line;
    while (lines_.ReadLine(line) && !line.empty()) headers.Add(line);
}

bool TmsCustomDecoder::SkipTo(const std::string& wanted) {
    std::string line;
    while (lines_.ReadLine(line))
        if (line == wanted) return true;
    return false;
}

std::string TmsCustomDecoder::GeneratedName() const {
    const std::string n = std::to_string(message_.Attachments().Count());
    return (inAlternative_ || alternativeMessage_ ? "_alt." : "att.") + n;
}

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
    if (body.Count() > 0 && body[body.Count() - 1] == ".") body.Delete(body.Count() - 1);
}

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
    if (headers_.GetFieldValue("X-Mailer") == "V Mailsystem R #0001") {
        headers_.DeleteField("Content-Type");
        message_.Headers().DeleteField("Content-Type");
    }
    const std::string contentType = headers_.GetFieldValue("Content-type");
    const std::string lower = LowerCase(contentType);
    if (Contains(lower, "multipart/alternative")) {
        alternativeMessage_ = true;
        DecodeMultipart(contentType);
    } else if (Contains(lower, "multipart")) {
        DecodeMultipart(contentType);
    } else if (!lower.empty() && !Contains(lower, "text/")) {
        DecodeSingle(contentType);
    } else {
        const std::string name = HeaderParam(contentType, "name");
        if (!name.empty() && !SameText(name, "cc:Mail"))
            DecodeSingle(contentType);
        else
            DecodeText(contentType);
    }
}

void TmsCustomDecoder::DecodeMultipart(const std::string& contentType) {
    boundary_ = "--" + HeaderParam(contentType, "boundary");
    if (!SkipTo(boundary_)) throw EMessageParserError(LoadStr(57107));
    ReadHeaders(partHeaders_);
    if (IsJapanese(partHeaders_)) message_.SetCharSet(csISO2022jp);
    std::string partType = partHeaders_.GetFieldValue("Content-Type");
    if (Contains(LowerCase(partType), "multipart/alternative")) {
        outerBoundary_ = boundary_;
        boundary_ = "--" + HeaderParam(partType, "boundary");
        if (!SkipTo(boundary_)) throw EMessageParserError(LoadStr(57107));
        ReadHeaders(partHeaders_);
        if (IsJapanese(partHeaders_)) message_.SetCharSet(csISO2022jp);
        partType = partHeaders_.GetFieldValue("Content-Type");
        inAlternative_ = true;
    }

    // After a part that ended with the closing delimiter of the nested group, the
    // outer delimiter follows; false when that is the outer closing one.
    auto leaveGroup = [&]() {
        boundary_ = outerBoundary_;
        inAlternative_ = false;
        std::string line;
        while (lines_.ReadLine(line))
            if (StartsWith(line, boundary_)) return !StartsWith(line, boundary_ + "--");
        throw EMessageParserError(LoadStr(57108));
    };

    bool firstIsAttachment = false;
    const std::string transfer = TransferEncoding(partHeaders_);
    if (transfer != "base64" || message_.CharSet() == csISO2022jp) {
        TStringList lines;
        std::string line;
        bool found = false, closed = false;
        const std::string close = boundary_ + "--";
        while (lines_.ReadLine(line)) {
            if (line == boundary_ || line == close) {
                found = true;
                closed = line == close;
                break;
            }
            lines.Add(line);
        }
        if (!found) throw EMessageParserError(LoadStr(57107));
        // The line end before the delimiter belongs to the delimiter.
        if (lines.Count() > 0 && lines[lines.Count() - 1].empty()) lines.Delete(lines.Count() - 1);
        TStringList& body = message_.Body();
        body.Clear();
        if (transfer == "quoted-printable") {
            message_.SetCharSet(csISO8859);
            TMemoryStream bytes;
            TQuotedPrintable(bytes, lines).Decode();
            body.SetText(bytes.AsString());
        } else if (transfer == "base64") {
            std::string bytes;
            for (const auto& l : lines) Base64DecodeLine(l, bytes);
            body.SetText(bytes);
        } else {
            body = lines;
        }
        if (body.Empty()) body.Add({});
        if (closed) {
            if (!inAlternative_) {
                message_.SetContentType(FirstToken(partType));
                return;
            }
            if (!leaveGroup()) return;
        }
    } else {
        partHeaders_.Add("Content-Transfer-Encoding: Base64");
        firstIsAttachment = true;
    }

    for (;;) {
        if (!firstIsAttachment) {
            ReadHeaders(partHeaders_);
            if (lines_.Eof() && partHeaders_.Empty()) return;
        }
        firstIsAttachment = false;
        std::string stop;
        if (!ReadPart(stop)) return;
        if (StartsWith(stop, boundary_ + "--")) {
            if (!inAlternative_) return;
            if (!leaveGroup()) return;
        }
    }
}

bool TmsCustomDecoder::ReadPart(std::string& stop) {
    auto item = std::make_unique<TmsAttItem>();
    const std::string partType = partHeaders_.GetFieldValue("Content-type");
    const std::string type = partType.empty() ? std::string("text/plain") : FirstToken(partType);
    std::string name = HeaderParam(partType, "name");
    if (name.empty()) name = HeaderParam(partHeaders_.GetFieldValue("Content-Disposition"), "filename");
    if (name.empty()) name = GeneratedName();
    const std::string transfer = TransferEncoding(partHeaders_);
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
    return stopped;
}

bool TmsCustomDecoder::ReadData(TmsAttItem& item, const std::string& transfer,
                                const std::function<bool(const std::string&)>& isEnd, std::string& stopLine) {
    std::uint8_t code = kEnc7Bit;
    bool uu = false;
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
    bool pendingBreak = false; // the line end of the last text line belongs to what follows
    while (lines_.ReadLine(line)) {
        if (isEnd(line)) {
            stopped = true;
            stopLine = line;
            break;
        }
        if (uu) {
            if (IsUUBeginLine(line) || line == "`" || SameText(line, "end") || line.empty()) continue;
            UUDecodeLine(line, out);
        } else if (code == kEncBase64) {
            Base64DecodeLine(line, out);
        } else if (code == kEncQuotedPrintable) {
            if (pendingBreak) out += "\r\n";
            const bool soft = QPDecodeLine(line, out);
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

void TmsCustomDecoder::DecodeSingle(const std::string& contentType) {
    if (contentType.empty()) throw EMessageParserError(LoadStr(57109));
    auto item = std::make_unique<TmsAttItem>();
    std::string name = HeaderParam(contentType, "name");
    if (name.empty()) name = HeaderParam(headers_.GetFieldValue("Content-Disposition"), "filename");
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
    if (Contains(lower, "text/html"))
        message_.SetContentType("text/html");
    else if (Contains(lower, "text/rtf"))
        message_.SetContentType("text/rtf");
    if (SameText(HeaderParam(contentType, "charset"), "iso-2022-jp")) message_.SetCharSet(csISO2022jp);
    const std::string transfer = TransferEncoding(headers_);
    const bool qp = transfer == "quoted-printable" ||
                    Contains(LowerCase(headers_.GetFieldValue("X-MIME-Autoconverted")), "quoted-printable");
    if (qp) message_.SetCharSet(csISO8859);
    TStringList lines;
    std::string line;
    if (transfer == "base64") {
        std::string bytes;
        while (lines_.ReadLine(line))
            if (!line.empty() && line != ".") Base64DecodeLine(line, bytes);
        TStringList decoded;
        decoded.SetText(bytes);
        for (const auto& l : decoded) message_.Body().Add(l);
        return;
    }
    while (lines_.ReadLine(line)) {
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
        decoded.SetText(bytes.AsString());
        lines = decoded;
    }
    for (const auto& l : lines) message_.Body().Add(l);
}

void TmsCustomDecoder::DecodePlain() {
    std::string line;
    // Text between and after the blocks joins the body unless it is only the empty
    // lines that separate them.
    TStringList between;
    bool inBlocks = false;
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
    TmsMessageDecoder(*this, stream).Execute();
}

void TmsArticle::DecodeFromStream(TStream& stream) {
    TmsArticleDecoder(*this, stream).Execute();
}

} // namespace qv
