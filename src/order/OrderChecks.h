// The order form's rules without its screen: the checks of each page with the
// text and the control a refusal names, the card number and expiry rules, the
// quantity and total, the fixed lists and the state code aid. Text is Windows-1252.
#pragma once

#include "order/OrderData.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The payment entries in the order of their PaymentMethods bits; PaymentType is the index + 1.
inline constexpr std::array<std::string_view, 5> kPaymentNames = {"Visa", "MasterCard", "American Express",
                                                                  "Discover", "Check"};
// The entries the payment list offers for these flags, in order.
std::vector<std::string> PaymentChoices(int paymentMethods);
// 1 Visa ... 5 Check; 0 for text that is no payment entry.
int PaymentTypeOf(std::string_view choice);

inline constexpr std::array<std::string_view, 25> kCountries = {
    "United States", "Australia", "Austria",        "Belgium",  "Brazil",    "Canada", "Denmark",
    "Finland",       "France",    "Germany",        "Greece",   "Israel",    "Italy",  "Kuwait",
    "Netherlands",   "Norway",    "Oman",           "Portugal", "Singapore", "Spain",  "Sweden",
    "Switzerland",   "Turkey",    "United Kingdom", "Other"};

// The two-letter codes run together; the state field looks its text up anywhere in it.
inline constexpr std::string_view kStateCodes =
    "AKAZALARCOCTCADEDCFLGAHIIDINILIAKYKSLAMEMNMOMAMIMSNEMDNCNDNJNY"
    "NHNMOKOHNVTXMTORPRPARISCSDTNUTVAVTWIWAWVWY";
// True when a state text names the United States: any non-empty substring of the codes.
bool IsStateCode(std::string_view state);

// The month list "01".."12", and twelve years from the given one.
std::vector<std::string> ExpiryMonths();
std::vector<std::string> ExpiryYears(int firstYear);

// A refused check: the box text and the objectName of the control that gets the focus.
struct TCheckFailure {
    std::string Message;
    std::string Focus;
    bool operator==(const TCheckFailure&) const = default;
};

// A local date and time, to the second.
struct TLocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
TLocalTime LocalNow();

// Entering the payment page: name, phone, and the address the method needs.
std::optional<TCheckFailure> CheckContact(const TOrderEntries& e, int method);
// Entering the questions page: payment (only while it is asked for), address, state and ZIP.
std::optional<TCheckFailure> CheckPayment(const TOrderEntries& e, int method, bool paymentShown,
                                          std::string_view paymentChoice, const TLocalTime& now);
// At least 13 characters typed, a first digit that fits the card, and the Luhn check digit.
bool CheckCardNumber(std::string_view card, std::string_view paymentChoice);
bool LuhnValid(std::string_view digits);
// A card is good through the last day of its expiry month.
bool CheckExpiry(std::string_view month, std::string_view year, const TLocalTime& now);

// The first question (0..3) with a caption and no answer while answers are required, or -1.
int FirstUnanswered(bool required, const std::array<std::string, 4>& captions,
                    const std::array<std::string, 4>& answers);
std::string MissingAnswerText(std::string_view caption);

// The quantity after one press of the up/down pair, kept within lo..hi.
int StepQuantity(int quantity, int delta, int lo, int hi);
// Unit price times quantity with two decimals and "." as the separator, rounded half away
// from zero; nothing when the price is not a number. A comma before three digits groups
// thousands ("1,234"); another is a decimal comma ("19,95").
std::optional<std::string> TotalText(std::string_view unitPrice, int quantity);

// The questions page's instruction lines for a method (20 to 23); Static2 is set only with a header.
struct TInstructions {
    std::string Static1, Static2;
    bool SetsStatic2 = false;
};
TInstructions Instructions(int method, bool hasHeader);

// The payment page's note on what becomes of the card details, true for the method:
// an order e-mailed by the customer carries the card only scrambled. phone and online
// are the other ways the vendor takes card orders.
struct TPaymentNote {
    std::string Heading, Text;
};
TPaymentNote PaymentNote(int method, bool phone, bool online);

// An address a mail server would take: local part, "@", a domain of two labels or more.
bool IsMailAddress(std::string_view address);

} // namespace qv
