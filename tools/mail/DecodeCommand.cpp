/*
 * Decodes one message file and prints it on standard output. The default output is the raw header
 * lines, the body and a summary of the attachments; --json prints one JSON object instead.
 * DecodeCommand reads the arguments, decodes the file into a TmsMessage, and passes it to
 * PrintText or PrintJson. The JSON path unfolds headers through Fields and escapes every string
 * through Json. Attachment contents are never printed, only their name, type, encoding, size and
 * SHA-256. The exit status is 1 when flushing standard output fails.
 */
#include "Commands.h"
#include "base/Sha256.h"

#include "base/Utf8.h"
#include "mail/msmsg.h"

#include <cstdio>
#include <utility>

namespace qv {

namespace {

std::string EncodingName(std::uint8_t code) {
    return LowerCase(TransferEncodingName(code));
}

// A JSON string. The core's text is 8-bit: valid UTF-8 stays, any other byte is
// taken as Latin-1.
std::string Json(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            if (const std::size_t n = Utf8SequenceLength(s, i)) {
                out.append(s.substr(i, n));
                i += n;
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

// Every field as [name, unfolded value].
std::vector<std::pair<std::string, std::string>> Fields(const TmsHeaders& headers) {
    // A line starting with a space or tab continues the previous field: it is trimmed and joined
    // with one space, so "Subject: a" then "\tb" gives ["Subject", "a b"]. A continuation before
    // any field is dropped. A line without a colon becomes a name with an empty value.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& line : headers) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!fields.empty()) {
                fields.back().second += ' ';
                fields.back().second += Trim(line);
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            fields.emplace_back(Trim(line), "");
        else
            fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return fields;
}

std::string AddressJson(const TmsMailAddress& a) {
    return "{\"name\": " + Json(a.Name()) + ", \"address\": " + Json(a.Address()) + "}";
}

std::string AddressListJson(const TmsAddressList& list) {
    std::string out = "[";
    for (int i = 0; i < list.Count(); ++i) out += (i ? ", " : "") + AddressJson(list[i]);
    return out + "]";
}

std::string_view Bytes(const TmsAttItem& item) {
    // The view points into the item's stream memory and is valid only while the message lives.
    auto& data = const_cast<TMemoryStream&>(item.Data());
    return {reinterpret_cast<const char*>(data.Memory()), static_cast<std::size_t>(data.Size())};
}

void PrintJson(const TmsMessage& m) {
    std::string out = "{\n  \"headers\": [";
    const auto fields = Fields(m.Headers());
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? ",\n    [" : "\n    [") + Json(fields[i].first) + ", " + Json(fields[i].second) + "]";
    // With no fields the list is printed as "[]" on the same line; the attachments list at the end
    // follows the same rule.
    out += fields.empty() ? "],\n" : "\n  ],\n";
    out += "  \"subject\": " + Json(m.Subject()) + ",\n";
    out += "  \"from\": " + AddressJson(m.Sender()) + ",\n";
    out += "  \"to\": " + AddressListJson(m.Recipients()) + ",\n";
    out += "  \"cc\": " + AddressListJson(m.CC()) + ",\n";
    std::string body;
    // Body lines are joined with "\n" and no newline is added at the end.
    for (int i = 0; i < m.Body().Count(); ++i) body += (i ? "\n" : "") + m.Body()[i];
    out += "  \"body\": " + Json(body) + ",\n";
    out += "  \"attachments\": [";
    for (int i = 0; i < m.Attachments().Count(); ++i) {
        const TmsAttItem& a = m.Attachments()[i];
        const std::string_view bytes = Bytes(a);
        out += std::string(i ? ",\n" : "\n") + "    {\"file_name\": " + Json(ExtractFileName(a.FileName())) +
               ", \"content_type\": " + Json(a.ContentType()) +
               ", \"encoding\": " + Json(EncodingName(a.Encoding())) +
               ", \"size\": " + std::to_string(bytes.size()) + ", \"sha256\": " + Json(Sha256Hex(bytes)) +
               "}";
    }
    out += m.Attachments().Count() ? "\n  ]\n}\n" : "]\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintText(const TmsMessage& m) {
    // Header lines are printed as stored, folded lines included, followed by one blank line and
    // the body.
    for (const auto& line : m.Headers()) std::printf("%s\n", line.c_str());
    std::printf("\n");
    for (const auto& line : m.Body()) std::printf("%s\n", line.c_str());
    for (int i = 0; i < m.Attachments().Count(); ++i) {
        const TmsAttItem& a = m.Attachments()[i];
        const std::string_view bytes = Bytes(a);
        std::printf("\nAttachment %d: %s (%s, %s, %zu bytes, sha256 %s)\n", i + 1,
                    ExtractFileName(a.FileName()).c_str(), a.ContentType().c_str(),
                    EncodingName(a.Encoding()).c_str(), bytes.size(), Sha256Hex(bytes).c_str());
    }
}

} // namespace

int DecodeCommand(const std::vector<std::string>& args) {
    std::string file;
    bool json = false;
    for (const auto& a : args) {
        // --json may appear anywhere. The first word not starting with '-' is the file, and any
        // further word is reported as an unknown option.
        if (a == "--json")
            json = true;
        else if (file.empty() && (a.empty() || a[0] != '-'))
            file = a;
        else
            throw Exception("Unknown option " + a);
    }
    if (file.empty()) throw Exception("decode needs a FILE");
    TFileStream input(file, FileMode::OpenRead);
    TmsMessage message;
    message.DecodeFromStream(input);
    json ? PrintJson(message) : PrintText(message);
    // The flush catches write errors that the buffered output would otherwise hide, such as a full
    // disk.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace qv
