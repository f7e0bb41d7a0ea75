// A message made of outside text (names, subject, body lines, file names and
// bytes in any set) is written and read back: nothing is refused but line breaks,
// every line stays within what SMTP carries, and the sender's name, the subject,
// the body, the file names and the attachment bytes come back as they went.
#include "mail/msmime.h"
#include "mail/msmsg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Text that header unfolding and encoded-word decoding give back unchanged: no
// leading or trailing blank, no run of blanks, no control characters (which a
// header cannot carry), nothing like an encoded word.
bool Plain(const std::string& s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return s.find("  ") == std::string::npos && s.find("=?") == std::string::npos;
}

std::vector<std::string> Split(const std::string& s, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == at) {
            parts.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    return parts;
}

std::string Canonical(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if ((c == '\r' || c == '\n') && i + 1 < data.size()) {
            if (c == '\r' && data[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static constexpr qv::TCharSet kSets[] = {qv::csUSASCII, qv::csISO8859, qv::csISO2022jp, qv::csWindows1252,
                                             qv::csUTF8};
    const qv::TCharSet charSet = kSets[data[0] % 5];
    const bool uu = data[0] & 0x80;
    // name NUL subject NUL body NUL file name NUL bytes (the rest, NULs included)
    std::vector<std::string> fields =
        Split(std::string(reinterpret_cast<const char*>(data + 1), size - 1), '\0');
    if (fields.size() < 5) return 0;
    std::string bytes = fields[4];
    for (std::size_t i = 5; i < fields.size(); ++i) bytes += '\0' + fields[i];

    qv::TmsMessage m;
    m.SetCharSet(charSet);
    m.SetEncoding(uu ? qv::meUU : qv::meMIME);
    m.Sender() = qv::TmsMailAddress("from@example.com", fields[0]);
    m.Recipients().AddAddress("to@example.com", "");
    m.SetSubject(fields[1]);
    for (const std::string& line : Split(fields[2], '\n')) m.Body().Add(line);
    const std::string fileName = qv::ShortString(fields[3].empty() ? std::string("x") : fields[3]);
    auto item = std::make_unique<qv::TmsAttItem>();
    item->SetFileName(fileName);
    item->Data().WriteString(bytes);
    const std::uint8_t encoding = item->Encoding();
    m.Attachments().Add(std::move(item));

    qv::TMemoryStream out;
    try {
        m.EncodeToStream(out, qv::TEncodeForm::Text);
    } catch (const qv::EMessageError&) {
        return 0; // a line break in the name, the subject or the file name
    }
    const std::string text = out.AsString();
    for (const std::string& line : Split(text, '\n')) Check(line.size() <= 999);
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    for (const char c : head) Check(static_cast<unsigned char>(c) < 0x80);

    qv::TmsMessage back;
    qv::TMemoryStream in(text);
    back.DecodeFromStream(in);

    const std::string name = qv::ShortString(fields[0]);
    // A name in double quotes is taken as quoted already: it comes back without them.
    const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (Plain(name) && !quoted) Check(back.Sender().Name() == name);
    Check(back.Sender().Address() == "from@example.com");
    if (Plain(m.Subject())) Check(back.Subject() == m.Subject());
    // Plain text keeps no file names outside ASCII and no exact line ends; names
    // beginning with "_" make bodies and alternatives of their own.
    if (uu || fileName[0] == '_') return 0;
    // A body of lines without line breaks, not ending in an empty line or a lone dot.
    const auto& body = m.Body();
    const std::string& last = body[body.Count() - 1];
    if (fields[2].find_first_of("\r") == std::string::npos && !last.empty() && last != ".")
        Check(back.Body() == body);
    Check(back.Attachments().Count() == 1);
    const qv::TmsAttItem& got = back.Attachments()[0];
    const std::string base = qv::ExtractFileName(fileName);
    if (Plain(base) && base == fileName) Check(got.FileName() == base);
    const std::string gotBytes = const_cast<qv::TMemoryStream&>(got.Data()).AsString();
    if (encoding == qv::kEncQuotedPrintable)
        Check(gotBytes == Canonical(bytes));
    else if (encoding == qv::kEncBase64)
        Check(gotBytes == bytes);
    return 0;
}
