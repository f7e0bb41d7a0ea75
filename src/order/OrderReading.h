// The vendor's side of the order document: finds the tagged blocks of e-mail
// orders in a text (a saved document, a mail's body, an attached file), decodes
// them and checks them against the readable part above them, as customers' mail
// programs may have quoted, re-wrapped or re-encoded them. Text is Windows-1252.
#pragma once

#include "order/OrderRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TOrderProblem {
    int Line = 0; // the text's line (from 1) the problem is on
    std::string Text;
};

// One order as the vendor receives it.
struct TReceivedOrder {
    // The block's values, CardNumber unscrambled and grouped; ProductName and
    // Price from the readable part where it gives them (Price without leading
    // blanks, "0.00" for a free order). Method is 23 for an online order, else 21.
    TOrderRecord Record;
    std::string CardType; // the [CTYP] text: VISA, MASTERCARD, AMEX, DISCOVER
    bool Free = false;    // [CCLR]
    bool Online = false;  // [EMNW]
    int Line = 0;         // the block's first line
    std::vector<TOrderProblem> Problems;
};

// The most a tag's value may hold. The longest field of an order is 255
// characters; a block with a longer value is damaged (and costs no memory).
constexpr std::size_t kMaxTagValue = 4096;

// Every order block in the text, in order. Line ends may be CR LF, LF or CR;
// quote marks ("> ") and blanks around lines are ignored, hex values broken over
// several lines are joined, and a readable part in UTF-8 is read as such.
std::vector<TReceivedOrder> ReadOrders(std::string_view text);

// The card number with every digit but the last four replaced by "*"; blanks
// stay. Shorter than twelve digits, or holding anything else, it is all masked.
std::string MaskCardNumber(std::string_view cardNumber);

} // namespace qv
