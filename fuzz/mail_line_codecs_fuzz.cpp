// The line codecs: encoding then decoding gives the bytes back (quoted-printable
// up to its canonical CR LF line ends), and decoding any line fails cleanly at worst.
#include "mail/msmime.h"

#include <cstdint>
#include <string>

namespace {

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

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    for (std::size_t i = 0; i < bytes.size() || i == 0; i += 57) {
        const std::string chunk = bytes.substr(i, 57);
        Check(qv::Base64DecodeLine(qv::Base64EncodeLine(chunk)) == chunk);
        if (i + 57 >= bytes.size()) break;
    }
    for (std::size_t i = 0; i < bytes.size() || i == 0; i += 45) {
        const std::string chunk = bytes.substr(i, 45);
        Check(qv::UUDecodeLine(qv::UUEncodeLine(chunk)) == chunk);
        if (i + 45 >= bytes.size()) break;
    }
    {
        // Any text encodes, in lines of at most 76 characters, and every line end
        // (blank lines too) comes back.
        qv::TMemoryStream in(bytes);
        qv::TStringList lines;
        qv::TQuotedPrintable(in, lines).Encode();
        for (const auto& l : lines) Check(l.size() <= 76);
        qv::TMemoryStream out;
        qv::TQuotedPrintable(out, lines).Decode();
        Check(out.AsString() == Canonical(bytes));
    }
    // Arbitrary text as encoded lines.
    try {
        qv::Base64DecodeLine(bytes);
    } catch (const qv::EMessageParserError&) {
    }
    try {
        qv::UUDecodeLine(bytes);
    } catch (const qv::EMessageParserError&) {
    }
    qv::TStringList lines;
    lines.SetText(bytes);
    qv::TMemoryStream out;
    qv::TQuotedPrintable(out, lines).Decode();
    return 0;
}
