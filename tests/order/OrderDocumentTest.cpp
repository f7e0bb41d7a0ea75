// The order document's exact bytes for every method, paid and free, and its tagged block.
#include "order/OrderDocument.h"

#include "base/Exception.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "support/Hex.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// Builds order records from one paid fax order, changes a few fields per case, and compares
// OrderDocumentText byte for byte with the expected lines joined by CR LF. The e-mail methods add
// a tagged block after kDoNotChange, in which each value follows its bracketed tag in HexForm and
// the card number is written scrambled with the control number. The remaining tests cover
// SaveOrderDocument and WriteOrderDocumentFile: mode 0600 on the written file, refusing unwritable
// targets with one message box each, writing into a pipe only when it is private to the user, and
// removing a file whose write stops part way.
const char* const kSeparator = "-  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -";
// Marks the start of the tagged block; only the e-mail documents below contain it, after two empty
// lines.
const char* const kDoNotChange = " - - - - Please Do Not Change Anything Below This Line - - - - ";

// A paid fax order with all three order flags on, PaymentType 1 (written "VISA:"), a price with
// leading blanks that prints as $19.95, an address ending in a blank, and a long-past expiry that
// the document writes without judging it.
TOrderRecord PaidFaxOrder() {
    TOrderRecord r;
    r.Method = mrFax;
    r.Quantity = "1";
    r.PhoneOrders = true;
    r.FaxMailOrders = true;
    r.EmailOrders = true;
    r.PaymentType = 1;
    r.First = "Ada";
    r.Last = "Lovelace";
    r.Company = "Analytical Engines Ltd";
    r.Address = "12 Saint James's Square ";
    r.City = "London";
    r.ZIP = "SW1Y 4JH";
    r.Country = "United Kingdom";
    r.Email = "ada@example.org";
    r.Phone = "(020) 7946-0000";
    r.Fax = "(020) 7946-0001";
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2009";
    r.VendorPhone = "1-800-555-0100";
    r.VendorFax = "1-800-555-0101";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.ControlNumber = "ABC-DEF-GHIJK";
    // The scrambled card depends on both the control number and the card number, so any case that
    // changes the card must compute it again.
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    return r;
}

// Builds an expected tagged line with the test's own hex helper, so the cases need not spell hex
// by hand.
std::string Tag(const char* tag, std::string_view value) {
    return "[" + std::string(tag) + "]" + test::ToHex(value, true);
}

// change edits a fresh copy of PaidFaxOrder; lines are the expected document lines without their
// line ends.
struct Case {
    const char* name;
    std::function<void(TOrderRecord&)> change;
    std::vector<std::string> lines;
};

// Lines every e-mail document puts after its "Email this order to" line; the third names
// ContactEmail, not OrderEmail.
const std::vector<std::string> kEmailHead = {
    "IMPORTANT: Do not paste more than one order into an email.",
    "You must use a separate email for each product ordered.",
    "Please address any questions or comments to help@kestrune.example",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Built once as a function-local static; ValuesIn copies each case into the suite.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"FaxPaidVisaOneLineAddressQuantity1",
         [](TOrderRecord&) {},
         {"",
          "Fax this order to: 1-800-555-0101",
          "Or call us at: 1-800-555-0100",
          "Or mail this order to the address below.",
          "",
          kSeparator,
          "",
          "A Fax from: Ada Lovelace",
          "To: Kestrune Software",
          "1 Long Road",
          "Springfield, IL 62701",
          "I wish to order Tessarn for just $19.95.",
          "",
          "Ada Lovelace",
          "Analytical Engines Ltd",
          "12 Saint James's Square ",
          "London,  SW1Y 4JH United Kingdom",
          "ada@example.org",
          "(020) 7946-0000 (Voice)",
          "(020) 7946-0001 (Fax)",
          "VISA: 4111 1111 1111 1111 X 09/2009",
          "",
          "My control number is: ABC-DEF-GHIJK",
          "",
          ""}},
        {"FaxPaidWithoutCardChoiceFreeQuantity3",
         [](TOrderRecord& r) {
             // PaymentType 0 drops the card line's type prefix but still writes the card; quantity
             // 3 switches the sentence to "copies ... each"; PhoneOrders false drops the call
             // line.
             r.PaymentType = 0;
             r.Quantity = "3";
             r.PhoneOrders = false;
         },
         {"",
          "Fax this order to: 1-800-555-0101",
          "Or mail this order to the address below.",
          "",
          kSeparator,
          "",
          "A Fax from: Ada Lovelace",
          "To: Kestrune Software",
          "1 Long Road",
          "Springfield, IL 62701",
          "I wish to order 3 copies of Tessarn for just $19.95 each.",
          "",
          "Ada Lovelace",
          "Analytical Engines Ltd",
          "12 Saint James's Square ",
          "London,  SW1Y 4JH United Kingdom",
          "ada@example.org",
          "(020) 7946-0000 (Voice)",
          "(020) 7946-0001 (Fax)",
          "4111 1111 1111 1111 X 09/2009",
          "",
          "My control number is: ABC-DEF-GHIJK",
          "",
          ""}},
        {"MailCheckTwoLineAddressNoCompanyNoFaxAnswers",
         [](TOrderRecord& r) {
             // A check on a mail order replaces the card line with "My check is enclosed." and
             // adds the payable-to line; the cleared company and fax leave no lines. Each asked
             // question is followed by its answer indented five blanks, trailing blanks kept.
             r.Method = mrMail;
             r.Quantity = "3";
             r.PaymentType = 5;
             r.PhoneOrders = false;
             r.Company.clear();
             r.Fax.clear();
             r.Address = "Flat 2 12 High Street";
             r.Question1 = "Where did you hear of us?";
             r.Answer1 = "A friend   ";
             r.Answer2 = "not asked   "; // no question 2: neither written nor tagged
             r.Question3 = "Which platform?";
             r.Answer3 = "Linux   ";
         },
         {"",
          "",
          "Mail this order along with payment to: ",
          "Kestrune Software",
          "1 Long Road",
          "Springfield, IL 62701",
          "",
          "Make check payable to Kestrune Software.",
          "",
          "",
          kSeparator,
          "",
          "I wish to order 3 copies of Tessarn for just $19.95 each.",
          "",
          "Ada Lovelace",
          "Flat 2 12 High Street",
          "London,  SW1Y 4JH United Kingdom",
          "ada@example.org",
          "(020) 7946-0000 (Voice)",
          "My check is enclosed.",
          "",
          "My control number is: ABC-DEF-GHIJK",
          "",
          "Where did you hear of us?",
          "     A friend   ",
          "",
          "Which platform?",
          "     Linux   ",
          "",
          ""}},
        {"MailPaidByCardAsksForNoCheck",
         [](TOrderRecord& r) {
             // Mail with a card: the heading still says "along with payment" but no check line
             // appears, and the call line is back because PhoneOrders is on.
             r.Method = mrMail;
             r.Month = "12";
             r.Year = "2026";
         },
         {"",
          "",
          "Mail this order along with payment to: ",
          "Kestrune Software",
          "1 Long Road",
          "Springfield, IL 62701",
          "",
          "Or call us at: 1-800-555-0100",
          "",
          kSeparator,
          "",
          "I wish to order Tessarn for just $19.95.",
          "",
          "Ada Lovelace",
          "Analytical Engines Ltd",
          "12 Saint James's Square ",
          "London,  SW1Y 4JH United Kingdom",
          "ada@example.org",
          "(020) 7946-0000 (Voice)",
          "(020) 7946-0001 (Fax)",
          "VISA: 4111 1111 1111 1111 X 12/2026", // the expiry as the block writes it
          "",
          "My control number is: ABC-DEF-GHIJK",
          "",
          ""}},
        {"MailFreeQuantity3AsksForNoPayment",
         [](TOrderRecord& r) {
             // A zero price, even with leading blanks, reads "for free" and drops "along with
             // payment" and the card line, though the card fields are still set.
             r.Method = mrMail;
             r.Price = "   0.00";
             r.Quantity = "3";
         },
         {"",
          "",
          "Mail this order to: ",
          "Kestrune Software",
          "1 Long Road",
          "Springfield, IL 62701",
          "",
          "Or call us at: 1-800-555-0100",
          "",
          kSeparator,
          "",
          "I wish to order 3 copies of Tessarn for free.",
          "",
          "Ada Lovelace",
          "Analytical Engines Ltd",
          "12 Saint James's Square ",
          "London,  SW1Y 4JH United Kingdom",
          "ada@example.org",
          "(020) 7946-0000 (Voice)",
          "(020) 7946-0001 (Fax)",
          "",
          "My control number is: ABC-DEF-GHIJK",
          "",
          ""}},
        {"EmailLaterPaidMasterCardQuantity3Comments",
         [](TOrderRecord& r) {
             // Save Email gets the e-mail head and a tagged block but no [EMNW] line, and no
             // control number text line, since [KSNO] carries it. Answer1 is written indented and
             // tagged as [OEM1] though Question1 is empty, unlike Answer2 in the mail case.
             r.Method = mrSaveEmail;
             r.Quantity = "3";
             r.PaymentType = 2;
             r.CardNumber = "5555 5555 5555 4444";
             r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
             r.Answer1 = "Great   ";
         },
         Join({{"", "Email this order to =====> orders@kestrune.example"},
               kEmailHead,
               {"Or call us at: 1-800-555-0100",
                "",
                kSeparator,
                "",
                "I wish to order 3 copies of Tessarn for just $19.95 each.",
                "",
                "Ada Lovelace",
                "Analytical Engines Ltd",
                "12 Saint James's Square ",
                "London,  SW1Y 4JH United Kingdom",
                "ada@example.org",
                "(020) 7946-0000 (Voice)",
                "(020) 7946-0001 (Fax)",
                "",
                "     Great   ",
                "",
                "",
                kDoNotChange,
                "[KSOF]",
                "[PLAT]57494E3935",
                "[VERS]343130",
                Tag("NAMF", "Ada"),
                Tag("NAML", "Lovelace"),
                Tag("COMP", "Analytical Engines Ltd"),
                Tag("ADD1", "12 Saint James's Square "),
                Tag("CIT3", "London"),
                "[STAT]",
                Tag("ZIP3", "SW1Y 4JH"),
                Tag("COUN", "United Kingdom"),
                Tag("EML1", "ada@example.org"),
                Tag("PHN1", "(020) 7946-0000"),
                Tag("FAX1", "(020) 7946-0001"),
                "[QTY1]33",
                Tag("KSNO", "ABC-DEF-GHIJK"),
                Tag("OEM1", "Great   "),
                "[CTYP]4D415354455243415244",
                "[CCN4]A32E25A31925A32E25942E25A32E10A02D24A0",
                "[CEX4]30392F32303039"}})},
        {"OnlineFreeTwoLineAddressEmptyAnswerTagged",
         [](TOrderRecord& r) {
             // Send now adds [EMNW]; empty fields are still tagged with nothing after the tag,
             // including [OEM2] for Question2, whose empty answer is not written in the text. In
             // this free order without card data, [CCLR] takes the place of the card tags.
             r.Method = mrEmailNow;
             r.Price = "0.00";
             r.PaymentType = 0;
             r.CardNumber.clear();
             r.ScrambledCard.clear();
             r.Month.clear();
             r.Year.clear();
             r.PhoneOrders = false;
             r.Company.clear();
             r.Fax.clear();
             r.Address = "Flat 2 12 High Street";
             r.Question1 = "Which platform?";
             r.Answer1 = "Linux   ";
             r.Question2 = "Version?";
         },
         Join({{"", "Email this order to =====> orders@kestrune.example"},
               kEmailHead,
               {"",
                kSeparator,
                "",
                "I wish to order Tessarn for free.",
                "",
                "Ada Lovelace",
                "Flat 2 12 High Street",
                "London,  SW1Y 4JH United Kingdom",
                "ada@example.org",
                "(020) 7946-0000 (Voice)",
                "Which platform?",
                "     Linux   ",
                "",
                "",
                kDoNotChange,
                "[KSOF]",
                "[EMNW]",
                "[PLAT]57494E3935",
                "[VERS]343130",
                Tag("NAMF", "Ada"),
                Tag("NAML", "Lovelace"),
                "[COMP]",
                Tag("ADD1", "Flat 2 12 High Street"),
                Tag("CIT3", "London"),
                "[STAT]",
                Tag("ZIP3", "SW1Y 4JH"),
                Tag("COUN", "United Kingdom"),
                Tag("EML1", "ada@example.org"),
                Tag("PHN1", "(020) 7946-0000"),
                "[FAX1]",
                "[QTY1]31",
                Tag("KSNO", "ABC-DEF-GHIJK"),
                Tag("OEM1", "Linux   "),
                "[OEM2]",
                "[CCLR]"}})},
        {"OnlinePaidAmexShortCardOddQuantity",
         [](TOrderRecord& r) {
             // A quantity that is not a number is written as a single copy in the text while
             // [QTY1] is still written; [CCN4] stays empty for the unscrambled card, and [CEX4] is
             // written though month and year are both cleared.
             r.Method = mrEmailNow;
             r.PaymentType = 3;
             r.Quantity = "x";
             r.CardNumber = "3782 8224 6"; // too short to scramble
             r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
             r.Month.clear();
             r.Year.clear();
         },
         Join({{"", "Email this order to =====> orders@kestrune.example"},
               kEmailHead,
               {"Or call us at: 1-800-555-0100",
                "",
                kSeparator,
                "",
                "I wish to order Tessarn for just $19.95.",
                "",
                "Ada Lovelace",
                "Analytical Engines Ltd",
                "12 Saint James's Square ",
                "London,  SW1Y 4JH United Kingdom",
                "ada@example.org",
                "(020) 7946-0000 (Voice)",
                "(020) 7946-0001 (Fax)",
                "",
                kDoNotChange,
                "[KSOF]",
                "[EMNW]",
                "[PLAT]57494E3935",
                "[VERS]343130",
                Tag("NAMF", "Ada"),
                Tag("NAML", "Lovelace"),
                Tag("COMP", "Analytical Engines Ltd"),
                Tag("ADD1", "12 Saint James's Square "),
                Tag("CIT3", "London"),
                "[STAT]",
                Tag("ZIP3", "SW1Y 4JH"),
                Tag("COUN", "United Kingdom"),
                Tag("EML1", "ada@example.org"),
                Tag("PHN1", "(020) 7946-0000"),
                Tag("FAX1", "(020) 7946-0001"),
                "[QTY1]78",
                Tag("KSNO", "ABC-DEF-GHIJK"),
                "[CTYP]414D4558",
                "[CCN4]",
                "[CEX4]2F"}})},
    };
    return cases;
}

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Every line, the last included, ends in CR LF, so the trailing empty entries of a case become the
// document's final empty lines.
std::string Document(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

} // namespace

class OrderDocumentCase : public ::testing::TestWithParam<Case> {};

TEST_P(OrderDocumentCase, WritesExactlyTheseBytes) {
    TOrderRecord r = PaidFaxOrder();
    // Each run starts from a new base record, so one case's change never reaches another.
    GetParam().change(r);
    EXPECT_EQ(OrderDocumentText(r), Document(GetParam().lines));
}

// The case name becomes the test name; gtest needs it unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(OrderDocument, OrderDocumentCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither the text line nor the tag trims the address's trailing blank.
TEST(OrderDocument, OneLineAddressEndsInABlankInTheTaggedBlock) {
    TOrderRecord r = PaidFaxOrder();
    r.Method = mrSaveEmail;
    r.Address = "12 Main St ";
    const std::string text = OrderDocumentText(r);
    EXPECT_NE(text.find("\r\n12 Main St \r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[ADD1]3132204D61696E20537420\r\n"), std::string::npos);
}

TEST(OrderDocument, HexFormIsUpperCaseWithNothingBetween) {
    EXPECT_EQ(HexForm("WIN95"), "57494E3935");
    // The explicit length 3 keeps the leading NUL in the string; NUL and bytes above 0x7F are
    // written like any other byte.
    EXPECT_EQ(HexForm(std::string("\x00\xff\xe9", 3)), "00FFE9");
    EXPECT_EQ(HexForm(""), "");
}

TEST(OrderDocument, FileIsWrittenOwnerOnlyAndOverwritten) {
    TTempFile dir("docdir");
    const std::string file = dir.Path() + " order form.txt";
    // A longer file already there, with mode 0644, must be cut back: after saving, the content
    // equals the document exactly.
    WriteFileBytes(file, std::string(5000, 'x'));
    ::chmod(file.c_str(), 0644);
    const TOrderRecord r = PaidFaxOrder();
    SaveOrderDocument(file, OrderDocumentText(r));
    EXPECT_EQ(ReadFileBytes(file), OrderDocumentText(r));
    DeleteFileQuietly(file);

    // After the deletion the file is created anew, and a new file gets mode 0600, read and write
    // for the owner only.
    SaveOrderDocument(file, "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DeleteFileQuietly(file);
}

TEST(OrderDocument, AFileThatCannotBeWrittenIsReportedNotClaimed) {
    // Records message boxes instead of showing them; the three failed writes below must leave
    // exactly three boxes.
    TRecordingSeams rec;
    const std::string folder = TempFolder();
    EXPECT_FALSE(WriteOrderDocumentFile(folder, "text")); // a folder where the file belongs
    EXPECT_FALSE(WriteOrderDocumentFile(folder + "no such folder/order.txt", "text"));
    // A pipe that nobody reads: refused at once rather than waited on, and left in place.
    TTempFile marker("docfifo");
    const std::string fifo = marker.Path() + ".fifo";
    // Opening a FIFO for writing with no reader normally blocks; the write must fail at once and
    // leave the FIFO where it is.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(WriteOrderDocumentFile(fifo, "text"));
    EXPECT_TRUE(std::filesystem::exists(fifo));
    ::unlink(fifo.c_str());
    ASSERT_EQ(rec.boxes.size(), 3u);
    EXPECT_EQ(rec.boxes[0].text, "Cannot save order form file");
    EXPECT_EQ(rec.boxes[0].caption, "");
    EXPECT_EQ(rec.boxes[0].icon, BoxIcon::Error);
}

// A pipe with a reader is written into, but only one of the user's own that nobody else may read.
TEST(OrderDocument, APipeIsWrittenIntoOnlyWhereNobodyElseCanRead) {
    TTempFile marker("docpipe");
    const struct {
        mode_t mode;
        uid_t owner;
        bool written;
    } cases[] = {{0600, ::getuid(), true}, {0644, ::getuid(), false}, {0600, 4242, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        const std::string fifo = marker.Path() + ".fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(fifo.c_str(), c.mode), 0);
        if (c.owner != ::getuid() && ::chown(fifo.c_str(), c.owner, c.owner) != 0) {
            ::unlink(fifo.c_str());
            continue; // not root: no other owner to give it
        }
        // A non-blocking reader is opened first so the FIFO has a reader and the save does not
        // wait; the read returns at once, with bytes only if the save wrote.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        bool written = true;
        try {
            SaveOrderDocument(fifo, "VISA: 4111 1111 1111 1111");
        } catch (const EFCreateError& e) {
            written = false;
            EXPECT_NE(e.Message().find("belongs to another user, or others may read it"), std::string::npos);
        }
        char buffer[64];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(got > 0, c.written) << "what the pipe's reader got";
        ::close(reader);
        ::unlink(fifo.c_str());
    }
}

TEST(OrderDocument, AWriteThatStopsShortLeavesNoHalfDocument) {
    // A file size limit stands in for a full disk.
    TTempFile dir("docdir");
    const std::string file = dir.Path() + ".txt";
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignored so that passing the limit makes the write fail with an error instead of the signal
    // ending the test process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        SaveOrderDocument(file, OrderDocumentText(PaidFaxOrder()));
    } catch (const EWriteError&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(raised);
    // A write cut short must throw EWriteError and remove the partial file rather than leave half
    // a document.
    EXPECT_FALSE(FileExists(file));
}
