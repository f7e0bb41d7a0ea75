// Header values: encoded-word decoding, field look-up over folded lines and
// parameter parsing never crash, decoded values stay short strings, and text
// written as encoded words comes back whole from words of at most 75 characters,
// each closed and (in ISO-2022-JP) ending in ASCII.
#include "mail/msdecoder.h"
#include "mail/msmime.h"

#include <cstdint>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The bytes of every encoded word of an EncodeHeaderText result.
std::vector<std::string> WordBytes(const std::string& encoded) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from <= encoded.size()) {
        const std::size_t blank = std::min(encoded.find(' ', from), encoded.size());
        const std::string word = encoded.substr(from, blank - from);
        Check(word.size() <= qv::kMaxEncodedWord && word.size() > 8);
        Check(word.compare(0, 2, "=?") == 0 && word.compare(word.size() - 2, 2, "?=") == 0);
        const std::size_t text = word.find("?B?");
        Check(text != std::string::npos);
        words.push_back(qv::Base64DecodeLine(word.substr(text + 3, word.size() - text - 5)));
        from = blank + 1;
    }
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check(qv::DecodeHeaderWords(text).size() <= qv::kShortStringMax);

    const std::string shortText = qv::ShortString(text);
    for (const qv::TCharSet cs :
         {qv::csUSASCII, qv::csISO8859, qv::csISO2022jp, qv::csWindows1252, qv::csUTF8}) {
        const std::string encoded = qv::EncodeHeaderText(shortText, cs);
        if (!qv::NeedsEncodedWords(shortText, cs)) {
            Check(encoded == shortText);
            continue;
        }
        std::string joined;
        for (const std::string& bytes : WordBytes(encoded)) {
            if (cs == qv::csISO2022jp) {
                // The last escape that switches sets leaves the word in ASCII.
                std::size_t last = std::string::npos;
                for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
                    if (bytes[i] == '\x1b' && (bytes[i + 1] == '$' || bytes[i + 1] == '(')) last = i;
                Check(last == std::string::npos || bytes.compare(last, 3, "\x1b(B") == 0);
            }
            joined += bytes;
        }
        if (cs != qv::csISO2022jp) {
            Check(joined == shortText);
            Check(qv::DecodeHeaderWords(encoded) == shortText);
        }
    }

    qv::TmsHeaders headers;
    headers.SetText(text);
    for (const char* name : {"Subject", "To", "Content-Type", "From"}) {
        const std::string value = headers.GetFieldValue(name);
        qv::TStringList list;
        headers.GetFieldList(name, list);
        qv::HeaderParam(value, "boundary");
        qv::HeaderParam(value, "name");
        qv::FirstToken(value);
    }
    headers.DeleteField("To");
    return 0;
}
