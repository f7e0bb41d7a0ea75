// Header values: encoded-word decoding, field look-up over folded lines and
// parameter parsing never crash, and decoded values stay short strings.
#include "mail/msdecoder.h"
#include "mail/msmime.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qv::DecodeHeaderWords(text).size() > qv::kShortStringMax) __builtin_trap();
    if (qv::EncodeHeaderText(text).size() > qv::kShortStringMax) __builtin_trap();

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
