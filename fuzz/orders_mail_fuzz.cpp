// Orders in any mail: whatever the message, reading it ends with orders or
// problems, never a crash or an exception.
#include "MailOrders.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::OrdersInMail(std::string_view(reinterpret_cast<const char*>(data), size));
    qv::HtmlToText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
