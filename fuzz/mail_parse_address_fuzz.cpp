// Address text: parses or fails with the mail layer's error; results stay short strings.
#include "mail/msmsg.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv::TmsMailAddress address;
    try {
        qv::ParseAddress(text, address);
    } catch (const qv::EMessageError&) {
        return 0;
    }
    if (address.Name().size() > qv::kShortStringMax || address.Address().size() > qv::kShortStringMax)
        __builtin_trap();
    return 0;
}
