// The order record made from the order form: card grouping and scrambling,
// addresses, answers, quantity, and control numbers.
#include "order/OrderRecord.h"
#include "order/ControlNumber.h"

#include "base/Seams.h"
#include "support/Hex.h"

#include <gtest/gtest.h>
#include <set>

using namespace qv;

TEST(OrderRecord, GroupsTheCardDigitsByFourFromTheLeft) {
    const struct {
        const char* typed;
        const char* grouped;
    } cases[] = {
        {"4111-1111 1111-1111", "4111 1111 1111 1111"},
        {" 41 11111-11111 1 111 ", "4111 1111 1111 1111"},
        {"378282246310005", "3782 8224 6310 005"}, // fifteen digits: 4, 4, 4, 3
        {"123456789012", "1234 5678 9012 "},       // the blank after the third group stays
        {"1234", "1234 "},
        {"12a3/4b5", "1234 5"},
        {"abc - ", ""},
        {"", ""},
        {"12345678901234567890", "1234 5678 9012 34567890"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupCardNumber(c.typed), c.grouped) << c.typed;
}

TEST(OrderRecord, ScramblesTheCardOnTheControlNumbersLastTwoCharacters) {
    // "K" 75 and "J" 74: k = 141, so the keys are 0x8D, 0x00 and 0x08.
    EXPECT_EQ(test::ToHex(ScrambleCardNumber("ABC-DEF-GHIJK", "4111 1111 1111 1111"), true),
              "A02A21A71921A72A21942A21A72A10A72A21A7");
    // Subtraction wraps at 256, and a key above 255 puts its high byte to work:
    // two 0xFF give k = 502, keys 0xF6, 0x01 and 0x1F.
    EXPECT_EQ(
        test::ToHex(ScrambleCardNumber("AAA-AAA-AAA\xff\xff", std::string("\x03\x03\x03\x03\x03\x03\x03\x03"
                                                                          "\x03\x03\x03\x03",
                                                                          12)),
                    true),
        "0AFDE40AFDE40AFDE40AFDE4");
    // Too short on either side: nothing.
    EXPECT_EQ(ScrambleCardNumber("ABC-DEF-GHIJK", "3782 8224 6"), "");
    EXPECT_EQ(ScrambleCardNumber("ABC-DEF-GHIJ", "4111 1111 1111 1111"), "");
    EXPECT_EQ(ScrambleCardNumber("ABC-DEF-GHIJK", ""), "");
}

TEST(OrderRecord, TakesTheFormsEntriesAndThePayloadsValues) {
    TOrderEntries e;
    e.First = "Ren\xe9"
              "e";
    e.Last = "M\xfcller";
    e.Company = "Acme";
    e.Address = "Flat 2\r\n12 High Street\r\nthird line";
    e.City = "Lyon";
    e.State = "RH";
    e.ZIP = "69001";
    e.Country = "France";
    e.Email = "r@example.fr";
    e.Phone = "0478";
    e.Fax = "0479";
    e.Quantity = "2";
    e.PaymentType = 4;
    e.CardNumber = "6011-0000-0000-0004";
    e.Month = "12";
    e.Year = "2009";
    e.Answers = {"one\r\ntwo\r\nthree\r\nfour\r\nfive", "\r\n", "unasked", ""};
    TOrderValues v;
    v.ProductName = "Tessarn";
    v.UnitPrice = " 9.50";
    v.CompanyName = "Kestrune";
    v.Phone = "555-0100";
    v.Fax = "555-0101";
    v.OrderEmail = "orders@k.example";
    v.ContactEmail = "help@k.example";
    v.MailAddress = "1 Road";
    v.Question1 = "Q1";
    v.Question2 = "Q2";
    v.Question4 = "Q4";
    v.OrderMethods = 0x1D; // telephone, e-mail, the note and the warning; no fax or post

    const TOrderRecord r = MakeOrderRecord(e, v, mrSaveEmail, "ABC-DEF-GHIJK");
    EXPECT_EQ(r.Method, mrSaveEmail);
    EXPECT_TRUE(r.PhoneOrders);
    EXPECT_FALSE(r.FaxMailOrders);
    EXPECT_TRUE(r.EmailOrders);
    EXPECT_EQ(r.PaymentType, 4);
    EXPECT_EQ(r.First, "Ren\xe9"
                       "e");
    EXPECT_EQ(r.Address, "Flat 2 12 High Street third line"); // a third line is not lost
    EXPECT_EQ(r.CardNumber, "6011 0000 0000 0004");
    EXPECT_EQ(r.ScrambledCard, ScrambleCardNumber("ABC-DEF-GHIJK", "6011 0000 0000 0004"));
    EXPECT_EQ(r.Price, " 9.50");
    EXPECT_EQ(r.VendorPhone, "555-0100");
    EXPECT_EQ(r.VendorFax, "555-0101");
    EXPECT_EQ(r.ControlNumber, "ABC-DEF-GHIJK");
    EXPECT_EQ(r.Answer1, "one two three four five"); // a fifth line is not lost
    EXPECT_EQ(r.Answer2, "   ");                     // only a line break: answered with blanks
    EXPECT_EQ(r.Answer3, "");                        // no question 3
    EXPECT_EQ(r.Answer4, "");                        // an empty box

    e.Address = "12 Main St";
    e.Answers = {"x", "", "", ""};
    const TOrderRecord one = MakeOrderRecord(e, v, mrFax, "ABC-DEF-GHIJK");
    EXPECT_EQ(one.Address, "12 Main St ");
    EXPECT_EQ(one.Answer1, "x   ");
    // Empty lines past the fixed count add nothing; a box of breaks alone is still answered.
    e.Address = "12 Main St\r\nApt 4\r\n\r\n";
    e.Answers = {"x\r\n\r\n\r\n\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n\r\n\r\n", "", ""};
    const TOrderRecord trailing = MakeOrderRecord(e, v, mrFax, "ABC-DEF-GHIJK");
    EXPECT_EQ(trailing.Address, "12 Main St Apt 4");
    EXPECT_EQ(trailing.Answer1, "x   ");
    EXPECT_EQ(trailing.Answer2, "   ");
}

TEST(OrderRecord, ReadsTheQuantityAsAWholeNumberOrOne) {
    const struct {
        const char* text;
        int quantity;
    } cases[] = {{"3", 3}, {" 12", 12}, {"1", 1}, {"0", 0},   {"-2", -2},
                 {"", 1},  {"3 ", 1},   {"x", 1}, {"2.5", 1}, {"99999999999", 1}};
    for (const auto& c : cases) {
        TOrderRecord r;
        r.Quantity = c.text;
        EXPECT_EQ(OrderQuantity(r), c.quantity) << '"' << c.text << '"';
    }
}

TEST(ControlNumber, IsThreeThreeFiveOfDigitsAndCapitalsAndNeverRepeats) {
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 3000; ++i) {
        const std::string c = NewControlNumber();
        ASSERT_TRUE(IsControlNumber(c)) << c;
        EXPECT_TRUE(seen.insert(c).second) << c;
        characters.insert(c.begin(), c.end());
    }
    EXPECT_EQ(characters.size(), 37u); // all 36 and the dash
    for (const char* bad : {"ABC-DEF-GHIJ", "abc-def-ghijk", "ABCDEF-GHIJKL", "ABC-DEF-GHIJ ", ""})
        EXPECT_FALSE(IsControlNumber(bad)) << bad;
}
