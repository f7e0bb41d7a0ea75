// The printout on a real QPrinter, as PDF, read back with pdftoppm and zbarimg.
#include "BarCodeReader.h"
#include "shellui/UiDriver.h"

#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/OrderDocument.h"
#include "order/OrderPrint.h"
#include "order/OrderPrintout.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace qv;
using namespace qv::test;

namespace {

// Order fills every field a paid order prints. Address and Answer1 end in blanks, so the scanned
// codes must carry trailing blanks unchanged.
TOrderRecord Order(int method) {
    TOrderRecord r;
    r.Method = method;
    r.Quantity = "3";
    r.PhoneOrders = true;
    r.PaymentType = 2;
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
    r.CardNumber = "5555 5555 5555 4444";
    r.Month = "09";
    r.Year = "2009";
    r.VendorPhone = "1-800-555-0100";
    r.VendorFax = "1-800-555-0101";
    r.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.ControlNumber = "7QX-4K2-ZP9AB";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    r.Question2 = "Which platform?";
    r.Answer2 = "Linux   ";
    return r;
}

class OrderPrint : public ::testing::Test {
protected:
    // The folder name extends the unique marker file's name with Cyrillic letters, an accented
    // letter and a space, so every path the print code builds has to cope with them.
    void SetUp() override {
        qvtest::EnsureApplication();
        marker = CreateUniqueFile(TempFolder(), "print");
        folder = marker + " Жк é/";
        std::filesystem::create_directory(folder);
    }
    // The folder goes first and the marker after it, reversing SetUp's order.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    // Writes the document and prints it to a PDF file as the tests' print dialog.
    std::string Print(const TOrderRecord& r, const std::string& name) {
        // The document is saved to disk first, because PrintOrder is given its path and reads the
        // text from there.
        const std::string doc = folder + name + " order form.txt";
        SaveOrderDocument(doc, OrderDocumentText(r));
        const std::string pdf = folder + name + ".pdf";
        PrintOrder(doc, r, ToPdf(pdf));
        return pdf;
    }
    // The returned function sets the printer to write a PDF at the given path and returns true, as
    // accepting the dialog would, so no window appears.
    static TPrintDialogFn ToPdf(const std::string& pdf) {
        return [pdf](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return true;
        };
    }
    static std::string Screens() { return std::string(QV_BINARY_DIR) + "/../screens/"; }

    std::string marker, folder;
};

// BarCodeTexts returns a fixed array of nineteen texts, and this copies them into a vector so they
// can be compared with scan results.
std::vector<std::string> Texts(const TOrderRecord& r) {
    const auto t = BarCodeTexts(r);
    return {t.begin(), t.end()};
}

} // namespace

TEST_F(OrderPrint, EveryCodeOfAPaidFaxOrderReadsBackAsItsField) {
    const TOrderRecord r = Order(mrFax);
    const std::string pdf = Print(r, "paid");
    const auto scan = ScanPrintout(pdf, Screens() + "order-printout-fax.png");
    EXPECT_EQ(scan.pages, 1);
    EXPECT_EQ(scan.codes, Expected(Texts(r)));
    // It carries the card number, so it is the owner's alone, as the document is.
    namespace fs = std::filesystem;
    // Masking with perms::all keeps only the permission bits, so the check is exactly owner read
    // and write.
    EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OrderPrint, AFreeMailOrderPrintsItsCodesToo) {
    TOrderRecord r = Order(mrMail);
    r.Price = "0.00";
    r.PaymentType = 0;
    r.CardNumber.clear();
    r.Month.clear();
    r.Year.clear();
    r.Company.clear();
    r.Fax.clear();
    const auto scan = ScanPrintout(Print(r, "free"));
    EXPECT_EQ(scan.codes, Expected(Texts(r)));
    // The expiry code joins month and year with a slash ("09/2009"). With both cleared, that code
    // reads as a lone "/", which shows the empty field still gets its code.
    EXPECT_NE(std::find(scan.codes.begin(), scan.codes.end(), "/"), scan.codes.end());
}

TEST_F(OrderPrint, AccentedLettersScanAsTheirPlainLetters) {
    TOrderRecord r = Order(mrFax);
    r.First = "Ren\xe9"
              "e";
    r.Last = "M\xfcller-\xc5str\xf6m";
    r.Company = "\xc6gir & S\xf8n";
    r.Address = "7 Stra\xdf"
                "e ";
    r.City = "Besan\xe7on";
    r.Answer1 = "\x93Great\x94 \x80 5   ";
    const auto scan = ScanPrintout(Print(r, "accents"), Screens() + "order-printout-accents.png");
    auto expected = Texts(r);
    // Indices 0 to 4 are First, Last, Company, Address and City, and index 15 is Answer1, in the
    // code order BarCodeTexts uses.
    expected[0] = "Renee";
    expected[1] = "Muller-Astrom";
    expected[2] = "AEgir & Son";
    expected[3] = "7 Strasse ";
    expected[4] = "Besancon";
    expected[15] = "\"Great\" E 5   ";
    EXPECT_EQ(scan.codes, Expected(expected));
}

TEST_F(OrderPrint, ALongOrderGoesOnToASecondPageAndStillScans) {
    TOrderRecord r = Order(mrMail);
    // Thirty extra address lines push the text past one page, so the codes have to follow onto the
    // second.
    for (int i = 0; i < 30; ++i) r.MailAddress += "\r\nAddress line " + std::to_string(i);
    const auto scan = ScanPrintout(Print(r, "long"), Screens() + "order-printout-long.png");
    EXPECT_EQ(scan.pages, 2);
    EXPECT_EQ(scan.codes, Expected(Texts(r)));
}

// What the codes read make: whole texts as they are, and the long texts as far
// as the other codes, laid end to end, make them. Counts the pieces of each.
std::vector<std::string> ReadBack(const std::vector<std::string>& codes, std::vector<std::string> texts,
                                  const std::vector<std::string>& longTexts,
                                  std::vector<std::size_t>& pieces) {
    // Long texts are dropped from the whole-text list, so they can only be rebuilt from pieces
    // below.
    for (const std::string& t : longTexts) std::erase(texts, t);
    std::vector<std::string> read, rest;
    for (const std::string& code : codes)
        (std::find(texts.begin(), texts.end(), code) != texts.end() ? read : rest).push_back(code);
    pieces.clear();
    for (const std::string& t : longTexts) {
        std::size_t at = 0, n = 0;
        // Greedy matching: each pass takes any unused code that matches at the current offset,
        // moves past it, and stops when no code fits or the text is used up. For "abcdef" with
        // codes {"def", "abc"}, "abc" moves the offset to 3, "def" moves it to 6, and n is 2.
        for (bool more = true; more && at < t.size();) {
            more = false;
            for (auto code = rest.begin(); code != rest.end(); ++code)
                if (!code->empty() && t.compare(at, code->size(), *code) == 0) {
                    at += code->size();
                    rest.erase(code);
                    more = true;
                    ++n;
                    break;
                }
        }
        // Only the covered prefix is kept, so a missing or unreadable piece shows up as a
        // shortened text in the comparison.
        read.push_back(t.substr(0, at));
        pieces.push_back(n);
    }
    // Codes that match nothing are labelled rather than dropped, so the failure output shows them.
    for (const std::string& code : rest) read.push_back("a code of nothing printed: " + code);
    // Sorting makes the result independent of the order the scanner reported the codes in.
    std::sort(read.begin(), read.end());
    return read;
}

TEST_F(OrderPrint, EveryCodeReadsBackFromAScannerAndFromAFaxInFineAndStandardMode) {
    TOrderRecord r = Order(mrFax);
    r.Email.clear();
    for (int i = 0; r.Email.size() < 116; ++i) r.Email += "m" + std::to_string(100 + i) + ".";
    r.Email += "@example.org"; // 128 characters, as many as the form takes
    r.Answer1.clear();
    // Answer1 grows past 250 characters, far wider than one code holds on the page.
    for (int i = 0; r.Answer1.size() < 250; ++i) r.Answer1 += "part " + std::to_string(100 + i) + " ";
    r.Answer1 += "end   ";
    const std::string pdf = Print(r, "long entries");

    for (const TScanResolution at :
         {kPrinterScan, TScanResolution{200, 200, true}, TScanResolution{204, 98, true}}) {
        SCOPED_TRACE(Name(at));
        // Only a scan at 300 dots across saves a picture. The fax-mode scans are checked without
        // one.
        const auto scan =
            ScanPrintout(pdf, at.dotsX == 300 ? Screens() + "order-printout-long-entries.png" : "", at);
        std::vector<std::size_t> pieces;
        EXPECT_EQ(ReadBack(scan.codes, Texts(r), {r.Email, r.Answer1}, pieces), Expected(Texts(r)));
        for (const std::size_t n : pieces) EXPECT_GT(n, 1u); // each went on in further codes
    }
}

TEST_F(OrderPrint, ACancelledDialogPrintsNothingAndAMissingDocumentFails) {
    const TOrderRecord r = Order(mrFax);
    int asked = 0;
    // With the dialog declined, a missing document raises nothing, which shows the dialog is asked
    // before the document is opened.
    PrintOrder(folder + "missing.txt", r, [&](QPrinter&) { return ++asked, false; });
    EXPECT_EQ(asked, 1);

    try {
        PrintOrder(folder + "missing.txt", r, ToPdf(folder + "missing.pdf"));
        ADD_FAILURE() << "printed a missing document";
    } catch (const EOrderPrintError& e) {
        EXPECT_EQ(e.Message(), "Cannot open order form.");
    }
    EXPECT_FALSE(FileExists(folder + "missing.pdf"));
    // A folder given as the document fails like a missing file.
    EXPECT_THROW(PrintOrder(folder, r, ToPdf(folder + "missing.pdf")), EOrderPrintError); // a folder

    const std::string doc = folder + "doc.txt";
    SaveOrderDocument(doc, OrderDocumentText(r));
    EXPECT_THROW(PrintOrder(doc, r, ToPdf(folder + "no folder/x.pdf")), EOrderPrintError);
}

TEST_F(OrderPrint, APrintoutCutShortIsReportedNotPassedOff) {
    const TOrderRecord r = Order(mrFax);
    const std::string doc = folder + "doc.txt";
    SaveOrderDocument(doc, OrderDocumentText(r));
    const std::string pdf = folder + "full disk.pdf";
    // A file size limit stands in for a full disk.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The limit would otherwise raise SIGXFSZ and end the test process. With the signal ignored,
    // the write just fails and PrintOrder must notice.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        PrintOrder(doc, r, ToPdf(pdf));
    } catch (const EOrderPrintError& e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(message, "Cannot write the printout \"" + pdf + "\".");
    // A partly written PDF must not be left behind as if it were a whole printout.
    EXPECT_FALSE(FileExists(pdf));
}

TEST_F(OrderPrint, WithoutAPrinterTheDialogOffersAPdfFileBesideTheDocument) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed";
    const TOrderRecord r = Order(mrFax);
    const std::string doc = folder + "Tessarn Fax order form.txt";
    SaveOrderDocument(doc, OrderDocumentText(r));
    for (const bool accept : {false, true}) {
        std::string offered;
        // The hook answers the dialog named "PrintDlg" and records the file name it proposes. The
        // round that declines comes first, so the file can only come from the round that accepts.
        qvtest::WhenShown("PrintDlg", [&](QWidget* w) {
            auto* dlg = static_cast<QPrintDialog*>(w);
            offered = dlg->printer()->outputFileName().toStdString();
            if (accept)
                dlg->accept();
            else
                dlg->reject();
        });
        PrintOrder(doc, r, StandardPrintDialog(nullptr));
        EXPECT_EQ(offered, folder + "Tessarn Fax order form.pdf");
        EXPECT_EQ(FileExists(offered), accept);
    }
    // The PDF written by the standard dialog must carry the same codes as one written through
    // ToPdf.
    EXPECT_EQ(ScanPrintout(folder + "Tessarn Fax order form.pdf").codes, Expected(Texts(r)));
}
