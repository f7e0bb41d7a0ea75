/*
 * Builds the saved order record from the form's entries and the payload's values, and holds the
 * helpers the rest of the order code leans on: splitting text into lines, grouping, masking and
 * wiping card numbers, scrambling the card number for the e-mail block and reading the quantity.
 * MakeOrderRecord copies the fields, joins the address and answer boxes into single lines and
 * groups the card number. It then ends with SettleCardFields, which needs PaymentType, Price,
 * ControlNumber and CardNumber already set because it decides on card payment and writes
 * ScrambledCard from them. The scramble is keyed on the control number, so UnscrambleCardNumber
 * only gives the number back when handed the same control number.
 */
#include "order/OrderRecord.h"

#include "base/Secrets.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

// At least `count` lines (missing ones empty) with one blank between each two.
// Lines past `count` that hold text go on after a blank rather than being
// dropped: the customer wrote them for the vendor to read.
std::string JoinedLines(std::string_view text, std::size_t count) {
    // Trailing empty lines beyond count are dropped, so a box ending in blank lines adds no
    // blanks; empty lines inside the text or within the first count stay, so "a\nb\n\n" with count
    // 4 gives ["a","b",""].
    auto lines = TextLines(text);
    while (lines.size() > count && lines.back().empty()) lines.pop_back();
    // Padding keeps lines[0] valid even for empty text (count is 2 or 4 here) and fixes the number
    // of blanks: an empty address still comes out as one blank, and ["a","b",""] joins as "a b  ".
    lines.resize(std::max(lines.size(), count));
    std::string out = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) out += " " + lines[i];
    return out;
}

// An empty box stays empty rather than becoming three blanks from four padded lines.
std::string JoinedAnswer(std::string_view box) {
    return box.empty() ? std::string() : JoinedLines(box, 4);
}

} // namespace

// Splits on each CR, LF or CR LF and keeps empty lines between breaks: "a\r\nb\n" gives ["a","b"],
// "\n" gives one empty line, and empty text gives none.
std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // A CR directly followed by LF is one break, so the LF is skipped rather than making an
        // empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last break is a line of its own; text ending in a break adds nothing here.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Keeps only digits and puts a blank after each fourth one up to the twelfth:
// "4111-1111-1111-1111" gives "4111 1111 1111 1111"; digits past the sixteenth follow with no
// further blank.
std::string GroupCardNumber(std::string_view typed) {
    std::string out;
    out.reserve(typed.size() + 3); // no copy left behind by growing
    for (const char c : typed) {
        if (c < '0' || c > '9') continue;
        out += c;
        // Sizes 4, 9 and 14 are the ends of the first three groups, counting the blanks already
        // added.
        if (out.size() == 4 || out.size() == 9 || out.size() == 14) out += ' ';
    }
    return out;
}

namespace {

// The key of the scrambling: the codes of the control number's last two
// characters once its dashes are gone.
int ScrambleKey(std::string_view controlNumber) {
    // Dashes are dropped first, so the key comes from the last two characters that are not dashes.
    std::string control;
    for (const char c : controlNumber)
        if (c != '-') control += c;
    // Fewer than two such characters give -1, which both scramble directions treat as no key and
    // answer with empty text.
    if (control.size() < 2) return -1;
    const int a = static_cast<std::uint8_t>(control[control.size() - 1]);
    const int b = static_cast<std::uint8_t>(control[control.size() - 2]);
    // For example, last two characters '1' and '2' (codes 49 and 50) give a key of 91.
    return a + b - 8;
}

// What position i (from 1) is XORed with, and what was taken off before.
int ScrambleMask(int k, std::size_t i) {
    // Positions cycle through three masks drawn from different bits of the key: with key 91
    // (0x5B), position 1 uses 91, position 2 uses bits 8 to 15 (here 0) and position 3 uses bits 4
    // to 11 (here 5).
    switch (i % 3) {
    case 1:
        return k & 255;
    case 2:
        return (k & 65280) >> 8;
    default:
        return (k & 4080) >> 4;
    }
}

// Positions that are multiples of three have 8 taken off before the XOR; the others have 7.
int ScrambleShift(std::size_t i) {
    return i % 3 == 0 ? 8 : 7;
}

} // namespace

std::string ScrambleCardNumber(std::string_view controlNumber, std::string_view cardNumber) {
    // The length limits apply to the text as given, so the blanks of a grouped number count toward
    // the twelve and are scrambled like the digits.
    if (cardNumber.size() < 12 || controlNumber.size() < 13) return {};
    const int k = ScrambleKey(controlNumber);
    if (k < 0) return {};
    std::string out;
    out.reserve(cardNumber.size());
    for (std::size_t i = 1; i <= cardNumber.size(); ++i) {
        const int ch = static_cast<std::uint8_t>(cardNumber[i - 1]);
        // Each byte has the shift taken off modulo 256 and is then XORed: with key 91, '4' (52) at
        // position 1 becomes 52 - 7 = 45, and 45 XOR 91 = 118.
        out += static_cast<char>((((ch - ScrambleShift(i)) & 0xFF) ^ ScrambleMask(k, i)) & 0xFF);
    }
    return out;
}

// Unlike ScrambleCardNumber, the scrambled text's length is not checked, so empty scrambled text
// gives empty text back.
std::string UnscrambleCardNumber(std::string_view controlNumber, std::string_view scrambled) {
    if (controlNumber.size() < 13) return {};
    const int k = ScrambleKey(controlNumber);
    if (k < 0) return {};
    std::string out;
    out.reserve(scrambled.size());
    for (std::size_t i = 1; i <= scrambled.size(); ++i) {
        const int byte = static_cast<std::uint8_t>(scrambled[i - 1]);
        // Undoes the steps in reverse order, XOR then adding the shift modulo 256: 118 XOR 91 =
        // 45, plus 7 gives 52, the '4' again.
        out += static_cast<char>(((byte ^ ScrambleMask(k, i)) + ScrambleShift(i)) & 0xFF);
    }
    return out;
}

// Fields are copied as they stand except Address and the answers, which are joined into one line
// each, and CardNumber, which is grouped.
TOrderRecord MakeOrderRecord(const TOrderEntries& entries, const TOrderValues& values, int method,
                             const std::string& controlNumber) {
    TOrderRecord r;
    r.Quantity = entries.Quantity;
    // OrderMethods is a bit set: a value of 5 sets PhoneOrders and EmailOrders and leaves
    // FaxMailOrders false.
    r.PhoneOrders = (values.OrderMethods & 1) != 0;
    r.FaxMailOrders = (values.OrderMethods & 2) != 0;
    r.EmailOrders = (values.OrderMethods & 4) != 0;
    r.Method = method;
    r.PaymentType = entries.PaymentType;
    r.Company = entries.Company;
    r.Address = JoinedLines(entries.Address, 2);
    r.City = entries.City;
    r.Email = entries.Email;
    r.Phone = entries.Phone;
    r.Fax = entries.Fax;
    r.CardNumber = GroupCardNumber(entries.CardNumber);
    r.ControlNumber = controlNumber;
    r.First = entries.First;
    r.Last = entries.Last;
    r.State = entries.State;
    r.ZIP = entries.ZIP;
    r.Country = entries.Country;
    r.Month = entries.Month;
    r.Year = entries.Year;
    r.VendorPhone = values.Phone;
    r.VendorFax = values.Fax;
    r.OrderEmail = values.OrderEmail;
    r.ContactEmail = values.ContactEmail;
    r.MailAddress = values.MailAddress;
    r.CompanyName = values.CompanyName;
    r.ProductName = values.ProductName;
    r.Price = values.UnitPrice;
    r.Question1 = values.Question1;
    r.Question2 = values.Question2;
    r.Question3 = values.Question3;
    r.Question4 = values.Question4;
    // Answer1 is kept whatever Question1 holds; only answers 2 to 4 depend on their question.
    r.Answer1 = JoinedAnswer(entries.Answers[0]);
    // A box whose question is gone holds an answer to nothing.
    r.Answer2 = r.Question2.empty() ? std::string() : JoinedAnswer(entries.Answers[1]);
    r.Answer3 = r.Question3.empty() ? std::string() : JoinedAnswer(entries.Answers[2]);
    r.Answer4 = r.Question4.empty() ? std::string() : JoinedAnswer(entries.Answers[3]);
    // Must come last: it reads PaymentType, Price, ControlNumber and CardNumber as set above, and
    // may wipe the card fields before writing ScrambledCard.
    SettleCardFields(r);
    return r;
}

bool PaidByCard(const TOrderRecord& record) {
    // A free price rules out card payment even when a card type is chosen; types 0 (none) and 5
    // (check) never count.
    return record.PaymentType >= 1 && record.PaymentType <= 4 && !IsFreeOrder(record);
}

void SettleCardFields(TOrderRecord& record) {
    if (!PaidByCard(record)) WipeCardFields(record);
    // Runs after the wipe, so ScrambledCard is built from whatever CardNumber then holds; text
    // under twelve characters gives an empty scramble.
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
}

// Keeps a running window of the last four digits seen, dropping the oldest when a fifth arrives:
// "4111 1111 1111 1234" gives "**** **** **** 1234", and "12" gives "**** **** **** 12".
std::string MaskedCardNumber(std::string_view cardNumber) {
    std::string last; // the last four digits only: no whole copy to wipe
    for (const char c : cardNumber) {
        if (c < '0' || c > '9') continue;
        last += c;
        if (last.size() > 4) last.erase(0, 1);
    }
    return last.empty() ? std::string() : "**** **** **** " + last;
}

void WipeCardFields(TOrderRecord& record) {
    // ScrambledCard is wiped along with the number, since UnscrambleCardNumber gives the number
    // back to anyone holding the control number.
    for (std::string* s : {&record.CardNumber, &record.ScrambledCard, &record.Month, &record.Year}) Wipe(*s);
}

void WipeCardFields(TOrderEntries& entries) {
    for (std::string* s : {&entries.CardNumber, &entries.Month, &entries.Year}) Wipe(*s);
}

// Gives 1 for empty text, a lone sign, any other character (trailing blanks included) or a value
// outside int: "  -5" gives -5 and "3x" gives 1.
int OrderQuantity(const TOrderRecord& record) {
    // As the runtime reads a whole number: leading blanks, a sign, digits, nothing after.
    std::string_view s = record.Quantity;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 1;
    long long n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + (c - '0');
        // The limit lets 2147483648 through so that "-2147483648" reaches int's minimum; the loop
        // stops as soon as the value passes it, so long digit strings cannot overflow n.
        if (n > 2147483648LL) return 1;
    }
    if (negative) n = -n;
    // A positive 2147483648 is caught here and gives 1.
    if (n > 2147483647LL) return 1;
    return static_cast<int>(n);
}

bool IsFreeOrder(const TOrderRecord& record) {
    return IsFreePrice(record.Price);
}

} // namespace qv
