// Where orders hide in a mail: the body, a quoted reply, an attached text file,
// a forwarded message, and as a last resort an HTML part. The mail is read with
// the project's MIME decoder.
#pragma once

#include "order/OrderReading.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TFoundOrder {
    TReceivedOrder Order;
    std::string
        Where; // the part of the mail, UTF-8: "the body", "attachment \"order.txt\""; empty in a document
};

struct TMailOrders {
    std::string Date, From; // UTF-8, empty when the mail has none
    std::vector<TFoundOrder> Orders;
    std::vector<std::string> Problems; // with the mail itself
    // What did not decode in a mail that holds no order (spam with a broken
    // structure): no problem, but noise to count. In a mail with an order it is
    // among Problems, as the order may be damaged.
    std::vector<std::string> Undecoded;
};

TMailOrders OrdersInMail(std::string_view message);
std::vector<TFoundOrder> OrdersInDocument(std::string_view text);

// HTML as the lines a reader sees: tags gone, line breaks where blocks end, the
// common entities decoded.
std::string HtmlToText(std::string_view html);

} // namespace qv
