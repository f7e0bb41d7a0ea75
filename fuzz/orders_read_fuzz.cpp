// Order blocks in any text: every order read comes with problems on lines of the
// text, and its masked card shows no more than four digits.
#include "order/OrderReading.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto lines = static_cast<int>(qv::TextLines(text).size());
    for (const auto& order : qv::ReadOrders(text)) {
        for (const auto& p : order.Problems)
            if (p.Line < 1 || p.Line > lines || p.Text.empty()) __builtin_trap();
        int digits = 0;
        for (const char c : qv::MaskCardNumber(order.Record.CardNumber)) digits += c >= '0' && c <= '9';
        if (digits > 4) __builtin_trap();
    }
    return 0;
}
