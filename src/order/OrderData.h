// The plain values an order is made of: what the payload gives the order
// screens, and what the customer entered in the order form. Text is
// Windows-1252, as in the payload and the order document.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qv {

// The payload's values that the order screens and the order document need,
// handed over by the main window each time it is shown.
struct TOrderValues {
    std::string Caption; // the main window's caption, for the wizard
    std::string ProductName, UnitPrice, CompanyName, Phone, Fax, OrderEmail, ContactEmail, MailAddress,
        SmtpServer;
    std::string QuestionsHeader, Question1, Question2, Question3, Question4;
    int PaymentMethods = 0; // the payload's flag words
    int OrderMethods = 0;
};

// The order form's entries as it holds them when it closes.
struct TOrderEntries {
    std::string First, Last, Company, Email, Phone, Fax;
    std::string Address; // the whole street address box, lines separated by CR LF
    std::string City, State, ZIP, Country;
    std::string Quantity; // as shown, "1" at the least
    int PaymentType = 0;  // 0 none, 1 Visa, 2 MasterCard, 3 American Express, 4 Discover, 5 Check
    std::string CardNumber, Month, Year; // as typed and chosen
    std::array<std::string, 4> Answers;  // each answer box whole, lines separated by CR LF
};

// A price text that reads "0.00" after its leading blanks marks a free product.
bool IsFreePrice(std::string_view price);

} // namespace qv
