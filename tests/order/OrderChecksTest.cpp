// The order form's rules without a screen: the page checks with their texts and
// the control they name, the card number and expiry rules, quantity and total.
#include "order/OrderChecks.h"
#include "base/Seams.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Tests the order form rules as plain functions over a TOrderEntries value, with no widgets.
// CheckContact and CheckPayment return an empty optional on success, or a TCheckFailure holding
// the message and the object name of the control to focus. Each table case starts from Filled(),
// where every rule passes, and changes one field through a member pointer, so only the rule under
// test can fail. The card, expiry, question, quantity, total, list and mail-address helpers are
// checked on their own, with a fixed local time passed in as now.
TOrderEntries Filled() {
    TOrderEntries e;
    e.First = "Ana";
    e.Last = "Lima";
    e.Phone = "(555) 123-4567";
    e.Email = "ana@example.com";
    e.Fax = "(555) 123-4568";
    e.Address = "12 Main Street\r\nApt 4";
    e.City = "Springfield";
    e.State = "NY";
    e.ZIP = "10001";
    e.Country = "United States";
    // Starts with 4 and has a good check digit, so with Visa chosen it passes CheckCardNumber; the
    // blanks are allowed.
    e.CardNumber = "4111 1111 1111 1111";
    e.Month = "03";
    // With kMidMarch as now, 03/2026 is the current month and so still valid.
    e.Year = "2026";
    return e;
}

// 15 March 2026 at noon; the fields run year, month, day, hour, minute, second.
const TLocalTime kMidMarch{2026, 3, 15, 12, 0, 0};

} // namespace

TEST(OrderChecks, ContactNeedsNamePhoneAndWhatTheMethodSendsTo) {
    // Missing first name, last name or phone all give one message focusing FnameTE, and a single
    // blank counts as filled. Both e-mail methods need an e-mail address, fax does not; only mrFax
    // needs a fax number.
    struct Case {
        const char* what;
        // A pointer to one string member lets each row change any single field of the filled
        // entries.
        std::string TOrderEntries::*field;
        const char* value;
        int method;
        const char* message; // nullptr: passes
        const char* focus;
    } cases[] = {
        {"no first name", &TOrderEntries::First, "", mrMail, "Please verify your name and phone number.",
         "FnameTE"},
        {"no last name", &TOrderEntries::Last, "", mrMail, "Please verify your name and phone number.",
         "FnameTE"},
        {"no phone", &TOrderEntries::Phone, "", mrEmailNow, "Please verify your name and phone number.",
         "FnameTE"},
        {"a blank is text", &TOrderEntries::First, " ", mrMail, nullptr, nullptr},
        {"e-mail later", &TOrderEntries::Email, "", mrSaveEmail, "Please verify your email address.",
         "EmailTE"},
        {"e-mail now", &TOrderEntries::Email, "", mrEmailNow, "Please verify your email address.", "EmailTE"},
        {"fax needs no e-mail", &TOrderEntries::Email, "", mrFax, nullptr, nullptr},
        {"fax", &TOrderEntries::Fax, "", mrFax, "Please verify your fax number.", "FaxTE"},
        {"mail needs no fax", &TOrderEntries::Fax, "", mrMail, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOrderEntries e = Filled();
        e.*c.field = c.value;
        const auto failure = CheckContact(e, c.method);
        // A null message means the row must pass, so the returned optional must be empty.
        if (!c.message)
            EXPECT_FALSE(failure);
        else
            EXPECT_EQ(failure, (TCheckFailure{c.message, c.focus}));
    }
    // The name is looked at before the e-mail address.
    TOrderEntries e;
    EXPECT_EQ(CheckContact(e, mrEmailNow)->Focus, "FnameTE");
}

TEST(OrderChecks, PaymentAddressStateAndZipInTheirOrder) {
    // Rows follow the check order: payment, then address, then state and ZIP. A check is refused
    // unless the method is mrMail, and then no card is needed; with paymentShown false neither the
    // card nor the choice is looked at.
    struct Case {
        const char* what;
        std::string TOrderEntries::*field;
        const char* value;
        int method;
        bool paymentShown;
        const char* choice;
        // The address needs at least 8 characters, CR LF included: "1 Rd\r\nX" has 7 and fails, "1
        // Rd\r\nXY" passes. A missing city or country focuses its own control, while a bad state
        // or a bad ZIP both focus StateTE.
        const char* message;
        const char* focus;
    } cases[] = {
        {"all good", &TOrderEntries::First, "Ana", mrFax, true, "Visa", nullptr, nullptr},
        {"check by fax", &TOrderEntries::First, "Ana", mrFax, true, "Check",
         "Sorry, only postal mail orders can be paid by check.", "PaymtCombo"},
        {"check by e-mail", &TOrderEntries::First, "Ana", mrEmailNow, true, "Check",
         "Sorry, only postal mail orders can be paid by check.", "PaymtCombo"},
        {"check by post needs no card", &TOrderEntries::CardNumber, "", mrMail, true, "Check", nullptr,
         nullptr},
        {"bad card", &TOrderEntries::CardNumber, "4111 1111 1111 1112", mrMail, true, "Visa",
         "Please verify your credit card type and number.", "CardTE"},
        {"card of another kind", &TOrderEntries::CardNumber, "4111 1111 1111 1111", mrMail, true,
         "MasterCard", "Please verify your credit card type and number.", "CardTE"},
        {"expired", &TOrderEntries::Year, "2025", mrMail, true, "Visa",
         "Please verify your credit card expiration date.", "MonthCombo"},
        {"no month", &TOrderEntries::Month, "", mrMail, true, "Visa",
         "Please verify your credit card expiration date.", "MonthCombo"},
        {"free: no card asked", &TOrderEntries::CardNumber, "", mrFax, false, "", nullptr, nullptr},
        {"free: check asked by nobody", &TOrderEntries::CardNumber, "", mrFax, false, "Check", nullptr,
         nullptr},
        {"7 characters of address", &TOrderEntries::Address, "1 Rd\r\nX", mrFax, true, "Visa",
         "Please verify your street address, city and country", "AddressMemo"},
        {"8 characters of address", &TOrderEntries::Address, "1 Rd\r\nXY", mrFax, true, "Visa", nullptr,
         nullptr},
        {"no city", &TOrderEntries::City, "", mrFax, false, "",
         "Please verify your street address, city and country", "CityTE"},
        {"no country", &TOrderEntries::Country, "", mrFax, false, "",
         "Please verify your street address, city and country", "CountryCombo"},
        {"one-letter state", &TOrderEntries::State, "N", mrFax, false, "",
         "Please verify your state and ZIP code.", "StateTE"},
        {"short ZIP", &TOrderEntries::ZIP, "1000", mrFax, false, "", "Please verify your state and ZIP code.",
         "StateTE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOrderEntries e = Filled();
        e.*c.field = c.value;
        const auto failure = CheckPayment(e, c.method, c.paymentShown, c.choice, kMidMarch);
        if (!c.message)
            EXPECT_FALSE(failure);
        else
            EXPECT_EQ(failure, (TCheckFailure{c.message, c.focus}));
    }
    // State and ZIP are asked of "United States" only, spelled exactly so.
    for (const char* country : {"Canada", "united states"}) {
        TOrderEntries e = Filled();
        e.Country = country;
        e.State = e.ZIP = "";
        EXPECT_FALSE(CheckPayment(e, mrFax, false, "", kMidMarch)) << country;
    }
}

TEST(OrderChecks, CardNumberLengthFirstDigitAndCheckDigit) {
    // Length counts characters, separators included, and must reach 13: twelve digits fail despite
    // a good check digit, while "42-22-22-22-4" has 13 characters and is then judged on its
    // digits. The first digit must fit the chosen type (4 Visa, 5 MasterCard); a leading 7 fits
    // neither rule, so only the check digit decides.
    struct Case {
        const char* card;
        const char* choice;
        bool good;
    } cases[] = {
        {"4111111111111111", "Visa", true},
        {"5555555555554444", "MasterCard", true},
        {"378282246310005", "American Express", true},
        {"6011111111111117", "Discover", true},
        {"4111111111111111", "MasterCard", false}, // 4 is Visa
        {"5555555555554444", "Visa", false},       // 5 is MasterCard
        {"4111111111111112", "Visa", false},       // wrong check digit
        {"422222222222", "Visa", false},           // 12 characters, though the digits check out
        {"42-22-22-22-4", "Visa", true},           // 13 characters, judged on the digits
        {"4222222222222", "Visa", true},
        {"7000000000003", "MasterCard", true}, // 7: the check digit alone decides
        {"7000000000003", "Visa", true},
        {"7000000000004", "Visa", false},
        {"-------------", "Visa", false},   // no digits
        {"4111 1111 1111 1111", "", false}, // nothing chosen
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckCardNumber(c.card, c.choice), c.good) << c.card << " " << c.choice;
}

TEST(OrderChecks, ACardIsGoodThroughTheLastDayOfItsMonth) {
    // A card stays good up to and including the first instant of the next month: 12/2026 passes at
    // 2027-01-01 00:00:00 and fails one second later. Empty parts, month 13 or a non-digit month
    // fail.
    struct Case {
        const char *month, *year;
        TLocalTime now;
        bool good;
    } cases[] = {
        {"03", "2026", kMidMarch, true},  // this month
        {"02", "2026", kMidMarch, false}, // last month
        {"01", "2027", kMidMarch, true},
        {"12", "2025", kMidMarch, false},
        {"12", "2026", {2026, 12, 31, 23, 59, 59}, true},
        {"12", "2026", {2027, 1, 1, 0, 0, 0}, true}, // the very moment the next year starts
        {"12", "2026", {2027, 1, 1, 0, 0, 1}, false},
        {"", "2026", kMidMarch, false},
        {"03", "", kMidMarch, false},
        {"13", "2026", kMidMarch, false},
        {"3a", "2026", kMidMarch, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckExpiry(c.month, c.year, c.now), c.good)
            << c.month << "/" << c.year << " at " << c.now.Year << "-" << c.now.Month << "-" << c.now.Day;
}

TEST(OrderChecks, TheFirstUnansweredQuestionIsReported) {
    // Caption 1 is empty, so question 1 is not asked and its empty answer is never reported.
    const std::array<std::string, 4> captions = {"Where did you hear of us?", "", "Your OS?", "Age?"};
    // Gives the index of the first asked question with an empty answer: all empty gives 0; with
    // the first answered, index 1 is skipped and 2 is reported; -1 once every asked one is
    // answered or when the first argument is false.
    EXPECT_EQ(FirstUnanswered(true, captions, {"", "", "", ""}), 0);
    EXPECT_EQ(FirstUnanswered(true, captions, {"Radio", "", "", ""}), 2);
    EXPECT_EQ(FirstUnanswered(true, captions, {"Radio", "", "Linux", "42"}), -1);
    EXPECT_EQ(FirstUnanswered(false, captions, {"", "", "", ""}), -1);
    EXPECT_EQ(MissingAnswerText("Your OS?"), "Please enter a response to \"Your OS?\"");
}

TEST(OrderChecks, QuantityAndTotal) {
    // In these calls the quantity moves by the step and stays within 1 to 100: 3 - 1 gives 2,
    // while 1 - 1 and 100 + 1 stay put.
    EXPECT_EQ(StepQuantity(1, -1, 1, 100), 1);
    EXPECT_EQ(StepQuantity(3, -1, 1, 100), 2);
    EXPECT_EQ(StepQuantity(100, +1, 1, 100), 100);

    struct Case {
        // TotalText trims blanks, multiplies, rounds to two places (0.005 gives 0.01, 0.004 gives
        // 0.00) and prints two decimals without grouping; non-numbers give nullopt. A comma is a
        // decimal point unless three digits follow it: "19,95" times 2 is 39.90, "1,5" times 2 is
        // 3.00.
        const char* price;
        int quantity;
        std::optional<std::string> total;
    } cases[] = {
        {"  19.95", 3, "59.85"},
        {"19.95", 1, "19.95"},
        {"10", 2, "20.00"},
        {"  19.95  ", 1, "19.95"},
        {"19,95", 2, "39.90"},
        {"0.005", 1, "0.01"},
        {"0.004", 1, "0.00"},
        {"9999999", 100, "999999900.00"},
        {"abc", 2, std::nullopt},
        {"", 1, std::nullopt},
        {"1.2.3", 1, std::nullopt},
        {"   ", 1, std::nullopt},
        // A comma before three digits groups thousands, as in a dollar price.
        {"1,234", 2, "2468.00"},
        {"1,234.5", 2, "2469.00"},
        {"1,234,567.50", 1, "1234567.50"},
        {"1,5", 2, "3.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(TotalText(c.price, c.quantity), c.total) << "[" << c.price << "]";
}

TEST(OrderChecks, ListsAndLookUps) {
    // Bits 0 to 4 of the mask pick Visa, MasterCard, American Express, Discover and Check in that
    // order: 0x12 has bits 1 and 4, so MasterCard and Check.
    EXPECT_EQ(PaymentChoices(0x1F),
              (std::vector<std::string>{"Visa", "MasterCard", "American Express", "Discover", "Check"}));
    EXPECT_EQ(PaymentChoices(0x12), (std::vector<std::string>{"MasterCard", "Check"}));
    EXPECT_TRUE(PaymentChoices(0).empty());
    // The 1-based place in the full list, and 0 for a name not matched exactly, as "visa" shows.
    EXPECT_EQ(PaymentTypeOf("American Express"), 3);
    EXPECT_EQ(PaymentTypeOf("Check"), 5);
    EXPECT_EQ(PaymentTypeOf("visa"), 0);

    EXPECT_EQ(ExpiryMonths().front(), "01");
    EXPECT_EQ(ExpiryMonths().size(), 12u);
    // Twelve years starting at the given one, as four-digit strings.
    EXPECT_EQ(ExpiryYears(2026), (std::vector<std::string>{"2026", "2027", "2028", "2029", "2030", "2031",
                                                           "2032", "2033", "2034", "2035", "2036", "2037"}));

    // Case-sensitive match: one-letter "A" is accepted, while "ny" and "XX" are not.
    for (const char* state : {"NY", "A", "ZA", "WY", "AK"}) EXPECT_TRUE(IsStateCode(state)) << state;
    for (const char* state : {"", "XX", "ny", "ONT"}) EXPECT_FALSE(IsStateCode(state)) << state;
}

TEST(OrderChecks, InstructionLinesOfEachMethod) {
    // With a header, Static1 names the button and Static2 holds the next step, empty for
    // mrEmailNow; without one, only Static1 is set and SetsStatic2 is false.
    struct Case {
        int method;
        const char *withHeader1, *withHeader2, *without;
    } cases[] = {
        {mrFax, "After answering the questions below, click the \"Save Fax\" button.",
         "Then fax the order form.", "Click the \"Save Fax\" button."},
        {mrSaveEmail, "After answering the questions below, click the \"Save Email\" button.",
         "Then send us the order form using your email application.", "Click the \"Save Email\" button."},
        {mrMail, "After answering the questions below, click the \"Save Mail\" button.",
         "Then mail us the order form.", "Click the \"Save Mail\" button."},
        {mrEmailNow, "After answering the questions below, click the \"Send Email\" button.", "",
         "Click the \"Send Email\" button."},
    };
    for (const Case& c : cases) {
        const TInstructions with = Instructions(c.method, true);
        EXPECT_EQ(with.Static1, c.withHeader1);
        EXPECT_EQ(with.Static2, c.withHeader2);
        EXPECT_TRUE(with.SetsStatic2);
        const TInstructions without = Instructions(c.method, false);
        EXPECT_EQ(without.Static1, c.without);
        EXPECT_FALSE(without.SetsStatic2);
    }
}

// Where the vendor answers by e-mail, the address must be one a mail server would take.
TEST(OrderChecks, MailAddressesAMailServerWouldTake) {
    // Accepted: a plus tag, a multi-level domain, a hyphen inside a label, an apostrophe, and
    // bytes above 0x7F in both parts.
    for (const char* good : {"zoe@example.fr", "ana.lima+orders@mail.example.co.uk", "x@a-b.example",
                             "o'brien@example.ie", "ren\xe9@caf\xe9.example"})
        EXPECT_TRUE(IsMailAddress(good)) << good;
    // Refused: a missing part, a domain without a dot, a blank, a dot at either end of or doubled
    // in the local part, a hyphen at a label's edge, an underscore or doubled dot in the domain,
    // angle brackets, and two addresses.
    for (const char* bad : {"not-an-email", "@example.com", "zoe@", "zoe@example", "zoe@@example.com",
                            "zo e@example.com", ".zoe@example.com", "zoe.@example.com", "zo..e@example.com",
                            "zoe@-example.com", "zoe@example-.com", "zoe@example..com", "zoe@exa_mple.com",
                            "<zoe@example.com>", "zoe@example.com,ana@example.com"})
        EXPECT_FALSE(IsMailAddress(bad)) << bad;
    TOrderEntries e;
    e.First = "Zo\xeb";
    e.Last = "Lima";
    e.Phone = "(555) 123-4567";
    e.Email = "not-an-email";
    // Both e-mail methods reject the malformed address and focus EmailTE, so CheckContact tests
    // its form and not only its presence.
    for (const int method : {mrSaveEmail, mrEmailNow}) {
        const auto failure = CheckContact(e, method);
        ASSERT_TRUE(failure) << method;
        EXPECT_EQ(failure->Focus, "EmailTE");
    }
    // The fax number lets mrFax pass its own rule, and the bad e-mail is never looked at.
    e.Fax = "(555) 123-4568";
    EXPECT_FALSE(CheckContact(e, mrFax)) << "a fax order is answered by fax";
}

