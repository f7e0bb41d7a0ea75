// The order record: everything one saved order says, gathered from the order
// form's entries and the payload's values. Text is Windows-1252.
#pragma once

#include "order/OrderData.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TOrderRecord {
    std::string Quantity;
    bool PhoneOrders = false;   // bit 0 of the payload's order methods
    bool FaxMailOrders = false; // bit 1
    bool EmailOrders = false;   // bit 2
    int Method = 0;             // 20 fax, 21 e-mail later, 22 postal mail, 23 online
    int PaymentType = 0;        // 0 none, 1 Visa, 2 MasterCard, 3 American Express, 4 Discover, 5 Check
    std::string Company;
    std::string Address; // line 1, one blank, line 2
    std::string City, Email, Phone, Fax;
    std::string CardNumber;    // grouped by four
    std::string ScrambledCard; // bytes, only ever written in hex
    std::string First, Last, State, ZIP, Country;
    std::string Month, Year;
    std::string VendorPhone, VendorFax, OrderEmail, ContactEmail, MailAddress, CompanyName, ProductName;
    std::string Price; // as stored, leading blanks and all
    std::string ControlNumber;
    std::string Question1, Question2, Question3, Question4;
    std::string Answer1, Answer2, Answer3, Answer4;
};

// The record of one order; the control number is the caller's, fresh for each save.
TOrderRecord MakeOrderRecord(const TOrderEntries& entries, const TOrderValues& values, int method,
                             const std::string& controlNumber);

// A box's or a document's text as its lines: CR LF, LF or CR end a line, and a
// break at the very end makes no further line.
std::vector<std::string> TextLines(std::string_view text);

// The card's digits in groups of four from the left, a blank after each of the
// first three groups; the empty text when there are no digits.
std::string GroupCardNumber(std::string_view typed);

// The card number as the e-mail orders carry it, keyed on the control number;
// empty when either is too short to scramble.
std::string ScrambleCardNumber(std::string_view controlNumber, std::string_view cardNumber);
// The card number back from its scrambled form and the same control number;
// empty when the control number is too short to have scrambled anything.
std::string UnscrambleCardNumber(std::string_view controlNumber, std::string_view scrambled);

// An order paid by card: one of the four cards, for a price. Any other order (a
// check, a free one, one without payment) carries no card number or expiry in any
// of its forms: document, block, bar codes or the record kept for the send.
bool PaidByCard(const TOrderRecord& record);
// Empties the card number and expiry of an order not paid by card, then scrambles
// what is left for the e-mail block.
void SettleCardFields(TOrderRecord& record);
// The card number as a copy meant for other eyes shows it: "**** **** **** 1111";
// empty for no digits.
std::string MaskedCardNumber(std::string_view cardNumber);
// Overwrites the card number and expiry once the program is done with them.
void WipeCardFields(TOrderRecord& record);
void WipeCardFields(TOrderEntries& entries);

// The quantity as a whole number; 1 when the text does not read as one.
int OrderQuantity(const TOrderRecord& record);
bool IsFreeOrder(const TOrderRecord& record);

} // namespace qv
