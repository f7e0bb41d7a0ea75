// Orders read back from their documents: the card number unscrambled, the block
// as mail programs leave it (quoted, re-wrapped, other line ends, UTF-8), damaged
// blocks named by line, and readable parts that disagree with their block.
#include "order/OrderReading.h"

#include "base/Cp1252.h"
#include "base/Seams.h"
#include "order/ControlNumber.h"
#include "order/OrderDocument.h"
#include "support/Hex.h"

#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using namespace qv;

namespace {

// Builds a paid order whose values test the round trip through a document: bytes above 0x7F in
// names, address and answers, trailing blanks that must come back, and a price with leading blanks
// that ExpectSameOrder expects back as "19.95". ScrambledCard is computed last because it depends
// on both ControlNumber and CardNumber. Any record that changes either must compute it again, as
// OnlineAmexOrder does.
TOrderRecord PaidOrder() {
    TOrderRecord r;
    r.Method = mrSaveEmail;
    r.Quantity = "1";
    r.PhoneOrders = true;
    r.EmailOrders = true;
    r.PaymentType = 1;
    // The literal is split because a hex escape takes every hex digit after it: written as one
    // string, the 'e' would join the escape and give a value too large for a char.
    r.First = "Ren\xe9"
              "e";
    r.Last = "M\xfcller";
    r.Company = "\xc5sa Trading";
    r.Address = "12 Rue de l'\xc9glise ";
    r.City = "Lyon";
    r.ZIP = "69001";
    r.Country = "France";
    r.Email = "renee@example.fr";
    r.Phone = "+33 4 78 00 00 00";
    r.Fax = "+33 4 78 00 00 01";
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2029";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.VendorPhone = "1-800-555-0100";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn Deluxe Edition for Windows and friends";
    r.Price = "  19.95";
    r.ControlNumber = "7QX-4K2-ZP9AB";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    r.Question2 = "Which version?";
    // Split for the same reason: 'D' is a hex digit and would lengthen the escape.
    r.Answer2 = "\x93"
                "Deluxe\x94 \x80 edition  ";
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    return r;
}

// Differs from PaidOrder where reading can go wrong: method mrEmailNow, which ExpectSameOrder
// checks as Online, and payment type 3, which the read-back test expects as card type "AMEX". It
// also has a 15-digit card, three copies, and no company or fax. Both control number and card
// change, so the scrambled card is computed again.
TOrderRecord OnlineAmexOrder() {
    TOrderRecord r = PaidOrder();
    r.Method = mrEmailNow;
    r.PaymentType = 3;
    r.CardNumber = "3782 8224 6310 005";
    r.Quantity = "3";
    r.Company.clear();
    r.Fax.clear();
    // 'e' is a hex digit, hence the split.
    r.Address = "Hauptstra\xdf"
                "e 5 Hinterhaus";
    r.ControlNumber = "ZZ9-A0B-1C2D3";
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    return r;
}

// A free order: price "0.00", payment type 0 and every card field empty, ScrambledCard included,
// so the document carries no card; question 2 and its answer are removed too.
TOrderRecord FreeOrder() {
    TOrderRecord r = PaidOrder();
    r.Price = "0.00";
    r.PaymentType = 0;
    r.CardNumber.clear();
    r.ScrambledCard.clear();
    r.Month.clear();
    r.Year.clear();
    r.Question2.clear();
    r.Answer2.clear();
    r.ControlNumber = "000-111-22233";
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    return TextLines(text);
}

// Ends every line, the last one included, so a joined document can be followed directly by another
// and each block still starts on its own line, as the damage test needs when it appends a good
// document.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// Returns the 0-based index of the first line starting with prefix; compare stops at a short
// line's end, so a line shorter than the prefix never matches. When none matches it records a
// non-fatal failure and returns 0, so the test goes on with a wrong line. Callers add 1 to get the
// 1-based numbers that problems carry.
std::size_t LineOfPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    ADD_FAILURE() << "no line begins with " << prefix;
    return 0;
}

// One "line N: text" line per problem, so an empty result means none, and a failed expectation
// shows every problem at once.
std::string Problems(const TReceivedOrder& o) {
    std::string out;
    for (const auto& p : o.Problems) out += "line " + std::to_string(p.Line) + ": " + p.Text + "\n";
    return out;
}

// Questions and vendor details are not compared. Answers and the address keep their trailing
// blanks, but the price is compared with "19.95" whatever want.Price holds, so a paid record
// priced otherwise cannot pass. Card fields are checked only on paid orders; a free one must read
// back with no card and no card type.
void ExpectSameOrder(const TOrderRecord& want, const TReceivedOrder& got) {
    const TOrderRecord& r = got.Record;
    EXPECT_EQ(r.First, want.First);
    EXPECT_EQ(r.Last, want.Last);
    EXPECT_EQ(r.Company, want.Company);
    EXPECT_EQ(r.Address, want.Address);
    EXPECT_EQ(r.City, want.City);
    EXPECT_EQ(r.State, want.State);
    EXPECT_EQ(r.ZIP, want.ZIP);
    EXPECT_EQ(r.Country, want.Country);
    EXPECT_EQ(r.Email, want.Email);
    EXPECT_EQ(r.Phone, want.Phone);
    EXPECT_EQ(r.Fax, want.Fax);
    EXPECT_EQ(r.Quantity, want.Quantity);
    EXPECT_EQ(r.ControlNumber, want.ControlNumber);
    EXPECT_EQ(r.Answer1, want.Answer1);
    EXPECT_EQ(r.Answer2, want.Answer2);
    EXPECT_EQ(r.Answer3, want.Answer3);
    EXPECT_EQ(r.Answer4, want.Answer4);
    EXPECT_EQ(r.ProductName, want.ProductName);
    EXPECT_EQ(got.Online, want.Method == mrEmailNow);
    EXPECT_EQ(got.Free, IsFreeOrder(want));
    if (IsFreeOrder(want)) {
        EXPECT_EQ(r.Price, "0.00");
        EXPECT_EQ(r.CardNumber, "");
        EXPECT_EQ(got.CardType, "");
    } else {
        EXPECT_EQ(r.Price, "19.95");
        EXPECT_EQ(r.CardNumber, want.CardNumber);
        EXPECT_EQ(r.PaymentType, want.PaymentType);
        EXPECT_EQ(r.Month, want.Month);
        EXPECT_EQ(r.Year, want.Year);
    }
}

// Each control number is paired with each card: the scrambled text keeps the card's length,
// differs from it and unscrambles back exactly; NewControlNumber adds one the test does not fix.
TEST(UnscrambleCardNumber, UndoesTheScramblingForAnyCardAndControlNumber) {
    std::string everyByte;
    // One character of each of the 256 byte values, so reversibility is shown for every byte, not
    // only digits and blanks.
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::vector<std::string> cards = {"4111 1111 1111 1111", "3782 8224 6310 005",
                                            "6011 0009 9013 9424", "1234 5678 9012", everyByte};
    const std::vector<std::string> controls = {"7QX-4K2-ZP9AB", "ZZZ-ZZZ-ZZZZZ", "000-000-00000",
                                               NewControlNumber()};
    for (const auto& control : controls)
        for (const auto& card : cards) {
            const std::string scrambled = ScrambleCardNumber(control, card);
            ASSERT_EQ(scrambled.size(), card.size()) << control;
            EXPECT_NE(scrambled, card);
            EXPECT_EQ(UnscrambleCardNumber(control, scrambled), card) << control;
        }
    // A control number one character short gives no wrong card but an empty string.
    EXPECT_EQ(UnscrambleCardNumber("7QX-4K2-ZP9A", ScrambleCardNumber("7QX-4K2-ZP9AB", cards[0])), "");
    // The key comes from the last two characters: another control number gives another card.
    EXPECT_NE(UnscrambleCardNumber("7QX-4K2-ZP9AC", ScrambleCardNumber("7QX-4K2-ZP9AB", cards[0])), cards[0]);
}

// Each kind of order must give exactly one order with no problems; SCOPED_TRACE puts the control
// number into any failure, so the failing record is known.
TEST(ReadOrders, ReadsBackTheRecordOfEveryEmailDocument) {
    for (const TOrderRecord& record : {PaidOrder(), OnlineAmexOrder(), FreeOrder()}) {
        SCOPED_TRACE(record.ControlNumber);
        const auto orders = ReadOrders(OrderDocumentText(record));
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(Problems(orders[0]), "");
        ExpectSameOrder(record, orders[0]);
    }
    const auto amex = ReadOrders(OrderDocumentText(OnlineAmexOrder()));
    EXPECT_EQ(amex[0].CardType, "AMEX");
    EXPECT_EQ(amex[0].Record.Method, mrEmailNow);
}

// A document rendered for fax yields no order, nor does plain text holding a bracketed word, nor
// empty input.
TEST(ReadOrders, FindsNoOrderInFaxOrPostalDocumentsOrPlainText) {
    TOrderRecord fax = PaidOrder();
    fax.Method = mrFax;
    EXPECT_TRUE(ReadOrders(OrderDocumentText(fax)).empty());
    EXPECT_TRUE(ReadOrders("Hello,\r\nplease send me the brochure.\r\n[Note] not a tag\r\n").empty());
    EXPECT_TRUE(ReadOrders("").empty());
}

// Word-wraps every line at the width as mail programs do, breaking words longer
// than the width where they must.
std::string Rewrap(const std::string& text, std::size_t width) {
    // rfind(' ', width) finds the last blank at or before column width; the line breaks there and
    // the blank is dropped. With no blank, or one only at column 0, the line is cut hard at width.
    // Example: width 30, a 45-character line whose last blank within reach is at index 28 gives a
    // 28-character line and a 16-character rest.
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
        while (line.size() > width) {
            std::size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) {
                out.push_back(line.substr(0, width));
                line = line.substr(width);
            } else {
                out.push_back(line.substr(0, cut));
                line = line.substr(cut + 1);
            }
        }
        out.push_back(line);
    }
    return Join(out);
}

// Applies f to each line and ends it with end; with an identity f only the line ends change.
std::string EachLine(const std::string& text, const std::function<std::string(const std::string&)>& f,
                     const std::string& end = "\r\n") {
    std::string out;
    for (const auto& l : Lines(text)) out += f(l) + end;
    return out;
}

// Every change is applied to the whole rendered document, and each must still yield the one order
// with the same values. Only the case with inserted text may produce a problem, and exactly one.
TEST(ReadOrders, ReadsBlocksThatMailProgramsChanged) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"LF line ends",
         [](const std::string& t) {
             return EachLine(
                 t, [](auto& l) { return l; }, "\n");
         }},
        {"CR line ends",
         [](const std::string& t) {
             return EachLine(
                 t, [](auto& l) { return l; }, "\r");
         }},
        {"CR CR LF line ends",
         [](const std::string& t) {
             return EachLine(
                 t, [](auto& l) { return l; }, "\r\r\n");
         }},
        {"quoted once", [](const std::string& t) { return EachLine(t, [](auto& l) { return "> " + l; }); }},
        {"quoted twice", [](const std::string& t) { return EachLine(t, [](auto& l) { return ">> " + l; }); }},
        {"quoted then re-wrapped",
         [](const std::string& t) { return Rewrap(EachLine(t, [](auto& l) { return "> > " + l; }), 40); }},
        {"re-wrapped at 30 columns", [](const std::string& t) { return Rewrap(t, 30); }},
        {"trailing blanks stripped",
         [](const std::string& t) {
             // find_last_not_of returns npos on an all-blank line; npos + 1 wraps to 0, so such a
             // line becomes empty instead of throwing.
             return EachLine(t, [](auto& l) { return l.substr(0, l.find_last_not_of(' ') + 1); });
         }},
        {"indented, blanks added at the end",
         [](const std::string& t) { return EachLine(t, [](auto& l) { return "   " + l + " "; }); }},
        {"in UTF-8", [](const std::string& t) { return Cp1252ToUtf8(t); }},
        {"signature below",
         [](const std::string& t) {
             return t + "\r\n-- \r\nRen\xe9"
                        "e\r\nABCDEF\r\n";
         }},
        {"text put inside the block",
         [](const std::string& t) {
             std::string s = t;
             // The tag begins its line, so the insertion makes a whole new line inside the block
             // just above [NAML].
             s.insert(s.find("[NAML]"), "(my last name is below)\r\n");
             return s;
         }},
    };
    const TOrderRecord record = PaidOrder();
    const std::string document = OrderDocumentText(record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto orders = ReadOrders(c.change(document));
        ASSERT_EQ(orders.size(), 1u);
        ExpectSameOrder(record, orders[0]);
        if (std::string(c.name) == "text put inside the block")
            EXPECT_EQ(orders[0].Problems.size(), 1u) << Problems(orders[0]);
        else
            EXPECT_EQ(Problems(orders[0]), "");
    }
}

TEST(ReadOrders, ReadsEveryOrderOfATextAndEachOnesReadablePart) {
    const TOrderRecord a = PaidOrder(), b = OnlineAmexOrder(), c = FreeOrder();
    // Two pasted one after the other, the third with its separator gone.
    std::string third = OrderDocumentText(c);
    // Erases from the separator text up to the [KSOF] tag, the length being the distance between
    // the two finds, so the third block begins straight with [KSOF].
    third.erase(third.find(" - - - - Please"), third.find("[KSOF]") - third.find(" - - - - Please"));
    const auto orders = ReadOrders(OrderDocumentText(a) + OrderDocumentText(b) + third);
    ASSERT_EQ(orders.size(), 3u);
    ExpectSameOrder(a, orders[0]);
    ExpectSameOrder(b, orders[1]);
    ExpectSameOrder(c, orders[2]);
    // None of the three may show a problem although they were pasted together.
    for (const auto& o : orders) EXPECT_EQ(Problems(o), "");
}

// Each damaged block is rendered from PaidOrder and followed by a good OnlineAmexOrder block. The
// damage must be reported at the right line in the first order and must not reach the second,
// which reads with no problems. No problem text may contain the card's digits "1111 1111".
TEST(ReadOrders, NamesEachDamageByItsLineAndStillReadsTheNextOrder) {
    const TOrderRecord record = PaidOrder();
    const std::string card = "1111 1111";
    struct Case {
        const char* name;
        const char* tag; // the line the problem is on, its last one; "" for the block's first line
        std::function<void(std::vector<std::string>&, std::size_t)> change;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"odd-length hex", "[NAMF]", [](auto& l, std::size_t i) { l[i].pop_back(); },
         "odd number of hex digits"},
        {"no hex digit", "[NAMF]", [](auto& l, std::size_t i) { l[i][8] = 'G'; }, "no hex digits"},
        {"unknown tag", "[ABCD]",
         [](auto& l, std::size_t) {
             // A tag the reader does not know, with a valid hex value, inserted as its own line
             // before [NAML]; the problem is on that line.
             l.insert(l.begin() + static_cast<long>(LineOfPrefix(l, "[NAML]")), "[ABCD]41");
         },
         "unknown tag [ABCD]"},
        {"repeated tag", "[NAML]",
         [](auto& l, std::size_t) {
             const auto at = LineOfPrefix(l, "[NAML]");
             // Copies the [NAML] line right after itself; the tag lookup keeps the last line
             // starting with [NAML], so the problem must be reported on the copy.
             l.insert(l.begin() + static_cast<long>(at) + 1, l[at]);
         },
         "[NAML] appears twice"},
        {"no [KSOF]", "",
         [](auto& l, std::size_t) { l.erase(l.begin() + static_cast<long>(LineOfPrefix(l, "[KSOF]"))); },
         "no [KSOF] line"},
        {"no [KSNO]", "",
         [](auto& l, std::size_t) { l.erase(l.begin() + static_cast<long>(LineOfPrefix(l, "[KSNO]"))); },
         "no [KSNO] line"},
        {"control number without dashes", "[KSNO]",
         [](auto& l, std::size_t) {
             // Digits stand in place of the dashes, so the value has the right length but the
             // wrong form.
             l[LineOfPrefix(l, "[KSNO]")] = "[KSNO]" + test::ToHex("7QX04K20ZP9AB", true);
         },
         "is not of the form XXX-XXX-XXXXX"},
        {"another control number", "[CCN4]",
         [](auto& l, std::size_t) {
             // Only the last two characters change, the ones the key comes from, so the card
             // unscrambles to other digits; this is reported at [CCN4], not at [KSNO].
             l[LineOfPrefix(l, "[KSNO]")] = "[KSNO]" + test::ToHex("7QX-4K2-ZP9QQ", true);
         },
         "the card number"},
        {"card type changed", "[CCN4]",
         [](auto& l, std::size_t) {
             // The card's digits stay; only the stated type changes, and the mismatch is reported
             // at [CCN4], not at [CTYP].
             l[LineOfPrefix(l, "[CTYP]")] = "[CTYP]" + test::ToHex("MASTERCARD", true);
         },
         "does not fit the card type MASTERCARD"},
        // Longer than any field: damaged, whether on one line or broken over many.
        {"a value over the bound", "[NAMF]",
         [](auto& l, std::size_t i) { l[i] = "[NAMF]" + std::string(2 * kMaxTagValue + 2, '4'); },
         "[NAMF] holds more than 4096 bytes"},
        {"a value over the bound, broken", "[NAMF]",
         [](auto& l, std::size_t i) {
             // 200 lines of 64 hex digits after [NAMF] make 12800 digits, 6400 bytes once joined
             // to its value, over the bound; the problem must still be reported on the [NAMF]
             // line.
             l.insert(l.begin() + static_cast<long>(i) + 1, 200, std::string(64, 'A'));
         },
         "[NAMF] holds more than 4096 bytes"},
        {"a block that runs on", "",
         [](auto& l, std::size_t i) { l.insert(l.begin() + static_cast<long>(i) + 1, 2500, "41"); },
         "the block runs on for more than 2000 lines"},
        {"cut off after the card", "",
         [](auto& l, std::size_t) {
             // Cuts off [CEX4] and everything after it, so the good second block follows at once.
             l.erase(l.begin() + static_cast<long>(LineOfPrefix(l, "[CEX4]")), l.end());
         },
         "no [CEX4] line"},
    };
    const std::string good = OrderDocumentText(OnlineAmexOrder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = Lines(OrderDocumentText(record));
        c.change(lines, LineOfPrefix(lines, "[NAMF]"));
        // The 1-based number of the separator line, which counts as the block's first line; it is
        // used when the case has no tag. Otherwise the last line starting with the tag wins.
        std::size_t line = LineOfPrefix(lines, " - - - - Please Do Not Change") + 1;
        for (std::size_t i = 0; *c.tag && i < lines.size(); ++i)
            if (lines[i].rfind(c.tag, 0) == 0) line = i + 1;
        // The appended good block must come out as a second order.
        const auto orders = ReadOrders(Join(lines) + good);
        ASSERT_EQ(orders.size(), 2u);
        bool found = false;
        for (const auto& p : orders[0].Problems) {
            found =
                found || (p.Text.find(c.problem) != std::string::npos && p.Line == static_cast<int>(line));
            EXPECT_EQ(p.Text.find(card), std::string::npos) << "a card number in: " << p.Text;
        }
        EXPECT_TRUE(found) << "expected line " << line << ": " << c.problem << "\ngot:\n"
                           << Problems(orders[0]);
        ExpectSameOrder(OnlineAmexOrder(), orders[1]);
        EXPECT_EQ(Problems(orders[1]), "");
    }
    // A value at the bound is still read.
    TOrderRecord longest = record;
    // Boundary: a value of exactly kMaxTagValue bytes is read whole without a problem.
    longest.Answer1 = std::string(kMaxTagValue, 'x');
    const auto orders = ReadOrders(OrderDocumentText(longest));
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(Problems(orders[0]), "");
    EXPECT_EQ(orders[0].Record.Answer1, longest.Answer1);
}

// Each case edits only the readable part above the block; exactly one problem must name the
// disagreement, and the record keeps the block's values.
TEST(ReadOrders, FlagsAReadablePartThatDisagreesWithItsBlock) {
    struct Case {
        const char* from;
        const char* to;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"Ren\xe9"
         "e M\xfcller",
         "Renee Mueller",
         "gives the name as \"Renee Mueller\", the block as \"Ren\xe9"
         "e M\xfcller\""},
        {"I wish to order Tessarn", "I wish to order 2 copies of Tessarn", "orders 2 copies, the block 1"},
        {"renee@example.fr\r\n", "other@example.fr\r\n", "gives the e-mail address as \"other@example.fr\""},
        {" for just $19.95.", " for free.", "orders for free, the block does not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = OrderDocumentText(PaidOrder());
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        const auto orders = ReadOrders(text);
        ASSERT_EQ(orders.size(), 1u);
        ASSERT_EQ(orders[0].Problems.size(), 1u) << Problems(orders[0]);
        EXPECT_NE(orders[0].Problems[0].Text.find(c.problem), std::string::npos) << Problems(orders[0]);
        EXPECT_EQ(orders[0].Record.First, PaidOrder().First); // the block's values stand
    }
    // Without its order line, cut or edited away, nobody knows what was bought.
    const std::string text = OrderDocumentText(PaidOrder());
    const std::string orderLine = "I wish to order Tessarn Deluxe Edition for Windows and friends for just $19.95.\r\n";
    ASSERT_NE(text.find(orderLine), std::string::npos);
    std::string edited = text;
    edited.erase(edited.find(orderLine), orderLine.size());
    const std::size_t separator = LineOfPrefix(Lines(text), " - - - - Please") + 1;
    for (const auto& [name, changed, line] :
         {std::tuple<const char*, std::string, std::size_t>{"only the block", text.substr(text.find(" - - - - Please")), 1},
          {"the order line edited away", edited, separator - 1}}) {
        SCOPED_TRACE(name);
        const auto orders = ReadOrders(changed);
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(Problems(orders[0]), "line " + std::to_string(line) +
                                           ": no order line (\"I wish to order ...\") above the block: the "
                                           "product and the price are unknown\n");
        EXPECT_EQ(orders[0].Record.ProductName, "");
        EXPECT_EQ(orders[0].Record.First, PaidOrder().First);
    }
}

TEST(ReadOrders, TakesAValueBeginningWithAQuoteMarkAsItsReadableLineShowsIt) {
    // A line beginning ">From" reads as a quoted "From " line: the readable part
    // cannot tell, so quote marks at the start of a line are not compared.
    for (const char* first : {">From", ">", "> Ann"}) {
        SCOPED_TRACE(first);
        TOrderRecord record = PaidOrder();
        record.First = first;
        const auto orders = ReadOrders(OrderDocumentText(record));
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(Problems(orders[0]), "");
        EXPECT_EQ(orders[0].Record.First, first);
    }
}

TEST(ReadOrders, ChecksTheCardAsTheOrderFormDid) {
    TOrderRecord r = PaidOrder();
    // A card changed in its last digit fails the check-digit test but is still read back whole;
    // the problem is on the [CCN4] line.
    r.CardNumber = "4111 1111 1111 1112";
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    auto orders = ReadOrders(OrderDocumentText(r));
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(Problems(orders[0]),
              "line " + std::to_string(LineOfPrefix(Lines(OrderDocumentText(r)), "[CCN4]") + 1) +
                  ": the card number fails the Luhn check\n");
    EXPECT_EQ(orders[0].Record.CardNumber, r.CardNumber); // still shown to the vendor, who may phone

    // A card shorter than twelve characters was never scrambled: [CCN4] is bare.
    r.CardNumber = "4111 1111";
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    orders = ReadOrders(OrderDocumentText(r));
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_NE(Problems(orders[0]).find("no card number: [CCN4] is empty"), std::string::npos)
        << Problems(orders[0]);
}

// The last four are counted over digits only, with blanks kept in place, so a 15-digit card shows
// "0 005". An 11-digit card shows no digit, nor does a card holding a letter. Empty stays empty.
TEST(MaskCardNumber, ShowsOnlyTheLastFourDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"4111 1111 1111 1234", "**** **** **** 1234"},
        {"3782 8224 6310 005", "**** **** ***0 005"},
        {"1234 5678 901", "**** **** ***"},
        {"4111 11x1 1111 1234", "**** **** **** ****"},
        {"", ""},
    };
    for (const auto& [card, masked] : cases) EXPECT_EQ(MaskCardNumber(card), masked) << card;
}

} // namespace
