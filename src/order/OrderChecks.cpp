/*
 * Checks and formats the order form's entries on plain strings, with no widget involved.
 * CheckContact and CheckPayment test fields in a fixed order and stop at the first problem,
 * returning the message and the objectName of the control to focus. CheckPayment relies on
 * CheckCardNumber, which ends in LuhnValid, and on CheckExpiry, which takes the current time as an
 * argument, so LocalNow is called only by the screen. TotalText parses the price into a scaled
 * integer rather than a floating-point number, so totals round exactly. The other functions build
 * fixed lists and texts from a method constant or payment flags and keep no state.
 */
#include "order/OrderChecks.h"

#include "base/Seams.h"
#include "base/Secrets.h"

#include <cstdint>
#include <ctime>
#include <tuple>

namespace qv {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole text of digits as a number; nothing for anything else.
std::optional<int> Number(std::string_view text) {
    // At most six digits keeps n within int; for example "2027" gives 2027, while "", "20a7" or
    // "-1" give nothing.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// After a comma: three digits and then the end, a blank, a point or another
// comma make it a thousands separator ("1,234"), anything else a decimal comma ("19,95").
bool IsThousands(std::string_view rest) {
    // For example "234" or "234.50" after the comma count as grouping, "95" or "9500" do not.
    if (rest.size() < 3 || !IsDigit(rest[0]) || !IsDigit(rest[1]) || !IsDigit(rest[2])) return false;
    return rest.size() == 3 || rest[3] == '.' || rest[3] == ',' || rest[3] == ' ' || rest[3] == '\t';
}

TCheckFailure Failure(const char* message, const char* focus) {
    return {message, focus};
}

} // namespace

// Bit i selects kPaymentNames[i]; for example flags 0b10011 give Visa, MasterCard and Check, in
// that order.
std::vector<std::string> PaymentChoices(int paymentMethods) {
    std::vector<std::string> out;
    for (std::size_t bit = 0; bit < kPaymentNames.size(); ++bit)
        if (paymentMethods & (1 << bit)) out.emplace_back(kPaymentNames[bit]);
    return out;
}

// For example "Discover" gives 4; any text that is not an exact entry gives 0.
int PaymentTypeOf(std::string_view choice) {
    for (std::size_t i = 0; i < kPaymentNames.size(); ++i)
        if (choice == kPaymentNames[i]) return static_cast<int>(i) + 1;
    return 0;
}

bool IsStateCode(std::string_view state) {
    // An empty text is refused first, because find would report an empty view as found at 0.
    return !state.empty() && kStateCodes.find(state) != std::string_view::npos;
}

std::vector<std::string> ExpiryMonths() {
    std::vector<std::string> out;
    for (int m = 1; m <= 12; ++m) out.push_back((m < 10 ? "0" : "") + std::to_string(m));
    return out;
}

std::vector<std::string> ExpiryYears(int firstYear) {
    std::vector<std::string> out;
    for (int y = firstYear; y < firstYear + 12; ++y) out.push_back(std::to_string(y));
    return out;
}

TLocalTime LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r is the POSIX form; tm_year counts from 1900 and tm_mon from 0, hence the
    // adjustments below.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<TCheckFailure> CheckContact(const TOrderEntries& e, int method) {
    // Name and phone are checked first for every method; the e-mail and fax checks apply only to
    // those methods, so a mail order needs neither address.
    if (e.First.empty() || e.Last.empty() || e.Phone.empty())
        return Failure("Please verify your name and phone number.", "FnameTE");
    // The vendor answers by e-mail: an address no mail server would take is asked again.
    if ((method == mrSaveEmail || method == mrEmailNow) && !IsMailAddress(e.Email))
        return Failure("Please verify your email address.", "EmailTE");
    if (method == mrFax && e.Fax.empty()) return Failure("Please verify your fax number.", "FaxTE");
    return std::nullopt;
}

std::optional<TCheckFailure> CheckPayment(const TOrderEntries& e, int method, bool paymentShown,
                                          std::string_view paymentChoice, const TLocalTime& now) {
    // Card details are checked only while the payment fields are shown and the choice is not
    // "Check"; the address checks below run in either case.
    if (paymentShown) {
        const bool check = paymentChoice == "Check";
        if (method != mrMail && check)
            return Failure("Sorry, only postal mail orders can be paid by check.", "PaymtCombo");
        if (!check) {
            if (!CheckCardNumber(e.CardNumber, paymentChoice))
                return Failure("Please verify your credit card type and number.", "CardTE");
            if (!CheckExpiry(e.Month, e.Year, now))
                return Failure("Please verify your credit card expiration date.", "MonthCombo");
        }
    }
    // The focus goes to the first failing field in the order address, city, country; for example a
    // 10-character address with an empty city focuses CityTE.
    if (e.Address.size() < 8 || e.City.empty() || e.Country.empty())
        return Failure("Please verify your street address, city and country",
                       e.Address.size() < 8 ? "AddressMemo" : e.City.empty() ? "CityTE" : "CountryCombo");
    // Only for "United States": a state of at least 2 characters and a ZIP of at least 5, and both
    // failures focus the state field.
    if (e.Country == "United States" && (e.State.size() < 2 || e.ZIP.size() < 5))
        return Failure("Please verify your state and ZIP code.", "StateTE");
    return std::nullopt;
}

bool IsMailAddress(std::string_view address) {
    // rfind takes the last '@', so any earlier '@' falls in the local part and is refused by the
    // character test below; at > 64 limits the local part to 64 characters.
    const std::size_t at = address.rfind('@');
    if (address.size() > 254 || at == std::string_view::npos || at == 0 || at > 64) return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
    for (const char c : local) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= ' ' || b == 0x7F || std::string_view("()<>[]\\,;:\"@").find(c) != std::string_view::npos)
            return false;
    }
    // Labels of letters, digits and hyphens (letters of other scripts too), at least two.
    if (domain.empty() || domain.find('.') == std::string_view::npos || domain.size() > 253) return false;
    std::size_t start = 0;
    // A leading, trailing or doubled dot gives an empty label, which fails; each label is at most
    // 63 characters and cannot start or end with a hyphen.
    while (start <= domain.size()) {
        std::size_t end = domain.find('.', start);
        if (end == std::string_view::npos) end = domain.size();
        const std::string_view label = domain.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const auto b = static_cast<unsigned char>(c);
            // The OR with 0x20 folds A-Z onto a-z; bytes from 0xC0 up pass as letters.
            if (!(IsDigit(c) || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || c == '-' || b >= 0xC0)) return false;
        }
        start = end + 1;
    }
    return true;
}

bool CheckCardNumber(std::string_view card, std::string_view paymentChoice) {
    // The 13-character minimum counts the typed text, blanks and dashes included; only the digits
    // are kept for the checks that follow.
    if (card.size() < 13) return false;
    TWipedText held;
    std::string& digits = held.Text;
    digits.reserve(card.size()); // no copy left behind by growing
    for (const char c : card)
        if (IsDigit(c)) digits += c;
    if (digits.empty()) return false;
    const char* required = nullptr;
    // The first digit fixes which choice the card must match, so a "4..." number with "MasterCard"
    // chosen fails; other first digits accept any choice.
    switch (digits[0]) {
    case '3':
        required = "American Express";
        break;
    case '4':
        required = "Visa";
        break;
    case '5':
        required = "MasterCard";
        break;
    case '6':
        required = "Discover";
        break;
    default:
        break;
    }
    if (required && paymentChoice != required) return false;
    return LuhnValid(digits);
}

bool LuhnValid(std::string_view digits) {
    if (digits.empty()) return false;
    int sum = 0;
    bool doubled = true; // the digit left of the check digit is the first one doubled
    // Starts at the digit left of the check digit and alternates leftwards. For "79927398713":
    // 1→2, 7, 8→16→7, 9, 3→6, 7, 2→4, 9, 9→18→9, 7 sum to 67, and (10 - 7) % 10 = 3 matches the
    // last digit.
    for (std::size_t i = digits.size() - 1; i-- > 0;) {
        int d = digits[i] - '0';
        if (doubled) {
            d *= 2;
            if (d >= 10) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return digits.back() - '0' == (10 - sum % 10) % 10;
}

bool CheckExpiry(std::string_view month, std::string_view year, const TLocalTime& now) {
    const auto m = Number(month);
    const auto y = Number(year);
    if (!m || !y || *m < 1 || *m > 12) return false;
    // The first moment after the card's last day.
    const int endYear = *m == 12 ? *y + 1 : *y;
    const int endMonth = *m == 12 ? 1 : *m + 1;
    return std::tie(now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second) <=
           std::make_tuple(endYear, endMonth, 1, 0, 0, 0);
}

int FirstUnanswered(bool required, const std::array<std::string, 4>& captions,
                    const std::array<std::string, 4>& answers) {
    if (!required) return -1;
    // Questions without a caption are skipped; captions {"A", "", "C", ""} with answers {"x", "",
    // "", ""} give 2.
    for (int k = 0; k < 4; ++k)
        if (!captions[k].empty() && answers[k].empty()) return k;
    return -1;
}

std::string MissingAnswerText(std::string_view caption) {
    return "Please enter a response to \"" + std::string(caption) + "\"";
}

int StepQuantity(int quantity, int delta, int lo, int hi) {
    const int q = quantity + delta;
    // For example (1, -1, 1, 99) stays at 1 and (99, +1, 1, 99) stays at 99.
    return q < lo ? lo : q > hi ? hi : q;
}

std::optional<std::string> TotalText(std::string_view unitPrice, int quantity) {
    std::size_t i = 0;
    // The lambda reads i by reference, so it skips blanks both before the sign and after the
    // number.
    const auto blank = [&] { return i < unitPrice.size() && (unitPrice[i] == ' ' || unitPrice[i] == '\t'); };
    while (blank()) ++i;
    bool negative = false;
    if (i < unitPrice.size() && (unitPrice[i] == '-' || unitPrice[i] == '+'))
        negative = unitPrice[i++] == '-';
    // The price as a whole number of 10^-scale units; a payload price has at most seven characters.
    std::int64_t units = 0;
    int digits = 0, scale = 0;
    bool point = false;
    for (; i < unitPrice.size(); ++i) {
        const char c = unitPrice[i];
        if (IsDigit(c)) {
            // Fifteen digits keep units below 10^15, well within int64_t.
            if (++digits > 15) return std::nullopt;
            units = units * 10 + (c - '0');
            if (point) ++scale;
        } else if (c == ',' && !point && digits > 0 && IsThousands(unitPrice.substr(i + 1))) {
            continue;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (blank()) ++i;
    // Trailing text other than blanks, or a price without digits, makes the whole price
    // unreadable.
    if (digits == 0 || i != unitPrice.size()) return std::nullopt;

    // Rounded to hundredths, half away from zero.
    std::int64_t cents = units * quantity;
    // "19,95" × 3: units 1995, scale 2, so cents = 5985 → "59.85". "1,234" × 2: scale 0, 2468 ×
    // 100 → "2468.00". "0.125" × 1: scale 3, divisor 10, (125 + 5) / 10 = 13 → "0.13".
    if (scale < 2) {
        for (int s = scale; s < 2; ++s) cents *= 10;
    } else {
        std::int64_t divisor = 1;
        for (int s = 2; s < scale; ++s) divisor *= 10;
        cents = (cents + divisor / 2) / divisor;
    }
    std::string whole = std::to_string(cents / 100);
    const std::int64_t rest = cents % 100;
    std::string text = whole + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
    // The sign is added to the magnitude afterwards, which makes the rounding half away from zero;
    // "-0.001" rounds to 0 cents and prints "0.00" with no sign.
    if (negative && cents != 0) text = "-" + text;
    return text;
}

TInstructions Instructions(int method, bool hasHeader) {
    struct Row {
        const char *button, *then;
    };
    // Methods other than fax, save e-mail and mail keep "Send Email" and no second line.
    Row row{"Send Email", ""};
    switch (method) {
    case mrFax:
        row = {"Save Fax", "Then fax the order form."};
        break;
    case mrSaveEmail:
        row = {"Save Email", "Then send us the order form using your email application."};
        break;
    case mrMail:
        row = {"Save Mail", "Then mail us the order form."};
        break;
    default:
        break;
    }
    const std::string button = std::string("click the \"") + row.button + "\" button.";
    // For fax with a header: "After answering the questions below, click the "Save Fax" button."
    // plus "Then fax the order form."; without one only Static1 is set.
    if (hasHeader) return {"After answering the questions below, " + button, row.then, true};
    return {"Click the \"" + std::string(row.button) + "\" button.", {}, false};
}

TPaymentNote PaymentNote(int method, bool phone, bool online) {
    if (method != mrSaveEmail)
        return {"All payment information", "is fully encrypted when sent electronically, to protect your privacy."};
    std::string text = "is only scrambled, not encrypted, in an order you e-mail.";
    // For save e-mail with online and phone both true the text ends " To keep it out of e-mail,
    // order online or by telephone."; with neither, no sentence is added.
    if (online || phone)
        text += std::string(" To keep it out of e-mail, order ") +
                (online && phone ? "online or by telephone." : online ? "online." : "by telephone.");
    return {"Your card number", text};
}

} // namespace qv
