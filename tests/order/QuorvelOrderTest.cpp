// quorvel-order render as publishers run it: record files in odd folders, the
// document it writes, the printout's bar codes, and its one-line errors.
#include "BarCodeReader.h"

#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/OrderDocument.h"
#include "order/OrderRecordJson.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Unlike the send test's record, this one adds a ZIP, a company, phone orders, vendor numbers and
// a postal address with a CRLF. Its expiry year also shows up in the printout codes below.
TOrderRecord Record() {
    TOrderRecord r;
    // Split so the hex escape stops before the letter that follows it.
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
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2009";
    r.Quantity = "3";
    r.PaymentType = 1;
    r.PhoneOrders = true;
    r.VendorPhone = "1-800-555-0100";
    r.VendorFax = "1-800-555-0101";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.ControlNumber = "7QX-4K2-ZP9AB";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    return r;
}

class QuorvelOrder : public ::testing::Test {
protected:
    void SetUp() override {
        marker = CreateUniqueFile(TempFolder(), "tool");
        folder = marker + " Заказ 'é'/";
        std::filesystem::create_directory(folder);
        record = folder + "record é.json";
        WriteFileBytes(record, OrderRecordToJson(Record()));
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    static TCommandResult Run(const std::string& args) {
        // The tool runs with QT_QPA_PLATFORM set to empty instead of inheriting the platform the
        // test runner chose.
        return RunCommand("QT_QPA_PLATFORM= " + ShellQuote(QV_QUORVEL_ORDER_BIN) + " " + args, true);
    }

    std::string marker, folder, record;
};

} // namespace

TEST_F(QuorvelOrder, RendersTheDocumentOfEachMethod) {
    // Methods 20 to 23 are fax, e-mail later, postal mail and online, as the tool's own error
    // message lists them.
    for (const int method : {20, 21, 22, 23}) {
        const std::string out = folder + "order " + std::to_string(method) + ".txt";
        const auto r = Run("render --record " + ShellQuote(record) + " --method " + std::to_string(method) +
                           " --out " + ShellQuote(out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        TOrderRecord expected = Record();
        expected.Method = method;
        // The tool's output must equal the library's OrderDocumentText byte for byte, for the same
        // method and the card scrambled with the control number.
        expected.ScrambledCard = ScrambleCardNumber(expected.ControlNumber, expected.CardNumber);
        EXPECT_EQ(ReadFileBytes(out), OrderDocumentText(expected)) << method;
    }
}

TEST_F(QuorvelOrder, PrintsBarCodesThatReadBackAndCardsOnlyForCardPayments) {
    const struct {
        int paymentType;
        const char* price;
        std::vector<std::string> card; // the card's two codes
        // Null when the case checks no payment line at all.
        const char* paymentLine;
    } cases[] = {
        {1, "  19.95", {"4111 1111 1111 1111", "09/2009"}, "VISA: 4111 1111 1111 1111 X 09/2009"},
        // A check, with the card fields a record may still hold: no card anywhere.
        {5, "  19.95", {"/"}, "My check is enclosed."},
        {1, "0.00", {"/"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paymentType);
        TOrderRecord in = Record();
        in.PaymentType = c.paymentType;
        in.Price = c.price;
        WriteFileBytes(record, OrderRecordToJson(in));
        const std::string out = folder + "order.txt", pdf = folder + "printout é.pdf";
        const auto r = Run("render --pdf " + ShellQuote(pdf) + " --method 22 --out " + ShellQuote(out) +
                           " --record " + ShellQuote(record));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto scan = ScanPrintout(pdf);
        EXPECT_EQ(scan.pages, 1);
        // The codes read back are the record's fields in ASCII letters, in printed order, with
        // trailing spaces kept. The card's codes come last.
        std::vector<std::string> codes = {"Renee", "Muller", "Asa Trading", "12 Rue de l'Eglise ", "Lyon", "69001",
                                          "France", "renee@example.fr", "+33 4 78 00 00 00", "7QX-4K2-ZP9AB", "3",
                                          "A friend   "};
        codes.insert(codes.end(), c.card.begin(), c.card.end());
        EXPECT_EQ(scan.codes, Expected(codes));
        const std::string document = ReadFileBytes(out);
        if (c.paymentLine) {
            EXPECT_NE(document.find(std::string("\r\n") + c.paymentLine + "\r\n"), std::string::npos);
        }
        // With no card payment, or a price starting with '0', neither a group of the card's digits
        // nor the expiry year may appear anywhere in the document.
        if (c.paymentType != 1 || c.price[0] == '0') {
            EXPECT_EQ(document.find("1111"), std::string::npos);
            EXPECT_EQ(document.find("2009"), std::string::npos);
        }
    }
}

TEST_F(QuorvelOrder, SaysWhatIsWrongInOneLine) {
    // This JSON holds only First, so the first missing field reported is Last.
    WriteFileBytes(folder + "bad.json", "{\"First\": \"Ada\"}");
    const std::string rec = " --record " + ShellQuote(record);
    const std::string out = " --out " + ShellQuote(folder + "o.txt");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"", "no command given (see --help)"},
        {"print", "unknown command \"print\" (see --help)"},
        {"render --method 20" + out, "render: --record is missing"},
        {"render --method" + rec + out,
         "render: unknown argument \"" + folder + "record é.json\" (see --help)"},
        {"render --method 24" + rec + out,
         "--method must be 20 (fax), 21 (e-mail later), 22 (postal mail) or 23 (online), not \"24\""},
        {"render --method 20 --method 21" + rec + out, "render: --method given twice"},
        {"render --method 20 --out ''" + rec, "render: --out is empty"},
        {"render --method 20 --record " + ShellQuote(folder + "bad.json") + out,
         folder + "bad.json: missing field \"Last\""},
        {"render --method 20 --record " + ShellQuote(folder + "none.json") + out,
         "cannot read the record: Cannot open file \"" + folder + "none.json\". No such file or directory"},
        {"render --method 20 --record " + ShellQuote(folder) + out,
         "cannot read the record: \"" + folder + "\" is a folder"},
        {"render --method 20" + rec + " --out " + ShellQuote(folder),
         "Cannot create file \"" + folder + "\". Is a directory"},
        {"render --method 20" + rec + out + " --pdf " + ShellQuote(folder + "x/../o.txt"),
         "render: --pdf and --out name the same file"},
        {"render --method 20" + rec + " --out " + ShellQuote(folder + "./record é.json"),
         "render: --out and --record name the same file"},
        {"render --method 20" + rec + out + " --pdf " + ShellQuote(record),
         "render: --pdf and --record name the same file"},
        {"render --method 20" + rec + out + " --pdf " + ShellQuote(folder + "gone/p.pdf"),
         "Cannot write the printout \"" + folder + "gone/p.pdf\"."},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "quorvel-order: " + c.message + "\n") << c.args;
    }
    // Even the runs that named the record as an output must leave it byte-for-byte as written in
    // SetUp.
    EXPECT_EQ(ReadFileBytes(record), OrderRecordToJson(Record())); // the record is untouched
    const auto help = Run("--help");
    EXPECT_EQ(help.status, 0);
    // --help ends with status 0 and prints the render usage line on stdout.
    EXPECT_NE(help.out.find("quorvel-order render --record RECORD.json --method 20|21|22|23 --out ORDER.txt"),
              std::string::npos);
}
