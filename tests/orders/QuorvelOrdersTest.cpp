// quorvel-orders as a publisher runs it: documents that quorvel-order renders,
// mailboxes and mails that Python writes, orders delivered to aiosmtpd, the
// exports read back by Python's csv module, and card numbers kept out of sight.
#include "mail/SmtpSink.h"
#include "support/Command.h"

#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/OrderDocument.h"
#include "order/OrderRecordJson.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::test::RunCommand;
using qv::test::ShellQuote;
using qv::test::TCommandResult;

namespace {

// Paths to the built list, order and mail tools and to the Python helper that builds mailboxes and
// checks exports; the directory macros come from the build.
const std::string kOrders = std::string(QV_BINARY_DIR) + "/tools/orders/quorvel-orders";
const std::string kOrder = std::string(QV_BINARY_DIR) + "/tools/order/quorvel-order";
const std::string kMail = std::string(QV_BINARY_DIR) + "/tools/mail/quorvel-mail";
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/orders/mailboxes.py";

// The order most tests write, with all three ways of ordering enabled and a two-line postal
// address holding CRLF. It sets neither ControlNumber nor Method: Records gives each copy a
// control number, and the tests set Method. ScrambledCard stays empty; tests writing a document
// with OrderDocumentText compute it after any change to card or control number.
TOrderRecord BaseRecord() {
    TOrderRecord r;
    // Split because 'e' would join the hex escape.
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
    r.Quantity = "1";
    r.PaymentType = 1;
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2029";
    r.PhoneOrders = true;
    r.FaxMailOrders = true;
    r.EmailOrders = true;
    r.VendorPhone = "1-800-555-0100";
    r.VendorFax = "1-800-555-0101";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    return r;
}

// Six orders that differ where reading them back could go wrong.
std::vector<TOrderRecord> Records() {
    // Six copies of BaseRecord, each changed below and given its own control number, so their rows
    // can be told apart.
    std::vector<TOrderRecord> all(6, BaseRecord());
    all[0].ControlNumber = "AAA-111-BBBBB";
    all[1].ControlNumber = "CCC-222-DDDDD"; // American Express, three copies, no company or fax
    all[1].PaymentType = 3;
    all[1].CardNumber = "3782 8224 6310 005";
    all[1].Quantity = "3";
    all[1].Company.clear();
    all[1].Fax.clear();
    all[1].ProductName = "Tessarn Deluxe Edition for the whole family, with the printed manual";
    all[2].ControlNumber = "EEE-333-FFFFF"; // free
    all[2].Price = "0.00";
    all[2].PaymentType = 0;
    all[2].CardNumber.clear();
    all[2].Month.clear();
    all[2].Year.clear();
    // In the mailbox test this record is rendered but left out of the expected rows, and it is
    // checked through its reported problem.
    all[3].ControlNumber = "GGG-444-HHHHH"; // damaged on the way
    all[3].PaymentType = 2;
    all[3].CardNumber = "5555 5555 5555 4444";
    all[4].ControlNumber = "JJJ-555-KKKKK"; // Discover, every question answered
    all[4].PaymentType = 4;
    all[4].CardNumber = "6011 0009 9013 9424";
    all[4].First = "\x8atefan";
    all[4].Question2 = "Platform?";
    all[4].Answer2 = "Linux, \x93of course\x94    ";
    all[4].Question3 = "Seats?";
    all[4].Answer3 = "12   ";
    all[4].Question4 = "Anything else?";
    all[4].Answer4 = "\x80 prices please   ";
    all[5].ControlNumber = "LLL-666-MMMMM";
    all[5].CardNumber = "4012 8888 8888 1881";
    all[5].Address = "PO Box 7, \"The Old Mill\", Main Street, Over-the-Hill-and-far-away ";
    all[5].Company = "=HYPERLINK(\"http://example.com\";\"Open\")"; // a spreadsheet must not run it
    // A value beginning with a minus, another kind a spreadsheet can take as a formula.
    all[5].Answer1 = "-1+A1   ";
    return all;
}

// Each test gets its own folder whose name holds blanks, a quote and non-ASCII letters, so every
// command must quote paths and the tools must carry such names into messages and exports.
// recordArgs collects, in order, the records that Rows checks an export against.
class QuorvelOrders : public ::testing::Test {
protected:
    // The unique file reserves the name; the folder shares its prefix and ends in a slash, so file
    // names can be appended directly.
    void SetUp() override {
        marker = CreateUniqueFile(TempFolder(), "orders");
        folder = marker + " Bestellungen 'é' Жк/";
        std::filesystem::create_directory(folder);
    }
    // Files in shmFiles lie outside the folder, so remove_all would not reach them; they are
    // unlinked one by one.
    void TearDown() override {
        for (const auto& f : shmFiles) ::unlink(f.c_str());
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    // Writes the record file and the document quorvel-order renders from it; the
    // record is among those Rows() expects unless told otherwise.
    std::string Render(const TOrderRecord& record, int method, const std::string& name,
                       bool expected = true) {
        const std::string json = folder + name + ".json";
        WriteFileBytes(json, OrderRecordToJson(record));
        const std::string doc = folder + name + ".txt";
        const auto r = RunCommand(kOrder + " render --record " + ShellQuote(json) + " --method " +
                                      std::to_string(method) + " --out " + ShellQuote(doc),
                                  true);
        EXPECT_EQ(r.status, 0) << r.err;
        // Each expected record goes to the script as "record.json:method".
        if (expected) recordArgs += " " + ShellQuote(json + ":" + std::to_string(method));
        return doc;
    }

    // Arguments are spliced into a shell command line, so callers ShellQuote every path. Callers
    // check the status themselves: in these tests 0 means read cleanly, 1 that problems were
    // reported and 2 that the run was refused.
    TCommandResult List(const std::string& args) { return RunCommand(kOrders + " list " + args, true); }

    // The script's verdict on the rows of a JSON export against the records rendered so far.
    std::string Rows(const std::string& json, bool masked = false) {
        // Only the script's output is compared; its exit status is not checked here.
        return RunCommand("/usr/bin/python3 " + ShellQuote(kScript) + " rows " + ShellQuote(json) +
                          (masked ? " --masked" : "") + recordArgs)
            .out;
    }

    // Unlike Rows, a failing script fails the test here.
    std::string Python(const std::string& args) {
        const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(kScript) + " " + args, true);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string marker, folder, recordArgs;
    // Files a test makes in /dev/shm, removed in TearDown even when the test stops midway.
    std::vector<std::string> shmFiles;
};

#ifdef QV_HAVE_RENDER

// Renders all six records with each of methods 21 and 23 and lists them with and without
// --reveal-card. The script checks the JSON row by row against the records and the CSV against the
// JSON.
TEST_F(QuorvelOrders, ReadsBackEveryRenderedEmailDocumentIntoItsRecord) {
    std::string docs;
    for (const int method : {21, 23}) {
        auto records = Records();
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The second round would otherwise repeat the six control numbers; changing the first
            // character keeps twelve distinct orders.
            records[i].ControlNumber[0] = method == 21 ? 'P' : 'Q'; // one order per document
            docs += " " + ShellQuote(Render(records[i], method,
                                            "order " + std::to_string(i) + "-" + std::to_string(method)));
        }
    }
    const std::string json = folder + "orders é.json", csv = folder + "orders é.csv";
    // With --reveal-card the table on standard output shows a card whole.
    const auto revealed =
        List("--reveal-card --json " + ShellQuote(json) + " --csv " + ShellQuote(csv) + docs);
    EXPECT_EQ(revealed.status, 0) << revealed.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_EQ(Python("csv " + ShellQuote(csv) + " " + ShellQuote(json)), "same\n");
    EXPECT_NE(revealed.out.find("VISA 4111 1111 1111 1111"), std::string::npos) << revealed.out;

    const auto masked = List("--json " + ShellQuote(json) + " --csv " + ShellQuote(csv) + docs);
    EXPECT_EQ(masked.status, 0) << masked.err;
    EXPECT_EQ(Rows(json, true), "ok\n");
    // Masked runs are checked everywhere a card could leak: standard output, standard error, the
    // JSON and the CSV. Neither a card's first nine characters with blanks, as "4111 1111", nor
    // its first eight digits, as "41111111", may appear. Records without a card are skipped.
    const std::string everything = masked.out + masked.err + ReadFileBytes(json) + ReadFileBytes(csv);
    for (const auto& r : Records()) {
        if (r.CardNumber.empty()) continue;
        std::string digits;
        for (const char c : r.CardNumber)
            if (c != ' ') digits += c;
        EXPECT_EQ(everything.find(r.CardNumber.substr(0, 9)), std::string::npos) << r.CardNumber;
        EXPECT_EQ(everything.find(digits.substr(0, 8)), std::string::npos) << r.CardNumber;
    }
    EXPECT_NE(masked.out.find("VISA **** **** **** 1111"), std::string::npos) << masked.out;
}

// The script builds an mbox, a Maildir and single .eml files from the rendered documents. Records
// 1 and 4 are rendered with method 23, the others with 21, and record 3 is left out of the
// expected rows.
TEST_F(QuorvelOrders, ReadsMailboxesAndMailsThatPythonWrote) {
    const auto records = Records();
    std::string docs;
    for (std::size_t i = 0; i < records.size(); ++i) // the damaged fourth is checked on its own
        docs += " " + ShellQuote(Render(records[i], i == 1 || i == 4 ? 23 : 21, "doc" + std::to_string(i + 1),
                                        i != 3));
    Python("build " + ShellQuote(folder) + docs);
    // The 1-based number of the [NAMF] line in the fourth document. The problem for message 6 must
    // name the same number, so body lines are counted from the body's first line.
    const auto docLines = TextLines(ReadFileBytes(folder + "doc4.txt"));
    const auto namf =
        std::find_if(docLines.begin(), docLines.end(), [](auto& l) { return l.rfind("[NAMF]", 0) == 0; });
    const std::string namfLine = std::to_string(namf - docLines.begin() + 1);

    const std::string json = folder + "rows.json", csv = folder + "rows.csv";
    const auto mbox = List("--reveal-card --json " + ShellQuote(json) + " --csv " + ShellQuote(csv) + " " +
                           ShellQuote(folder + "orders.mbox"));
    // Status 1 because one order has a problem; the exports are still written and checked.
    EXPECT_EQ(mbox.status, 1) << mbox.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_EQ(Python("csv " + ShellQuote(csv) + " " + ShellQuote(json)), "same\n");
    const std::string rows = ReadFileBytes(json);
    // The order and the vendor's reply that quotes it: one row, both sources.
    EXPECT_NE(rows.find("\"Source\": [\"" + folder + "orders.mbox, message 1\", \"" + folder +
                        "orders.mbox, message 3\"]"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("\"MailFrom\": \"Renée Müller <renee@example.fr>\""), std::string::npos);
    EXPECT_NE(rows.find("\"MailFrom\": \"Renée François <rf@example.fr>\""), std::string::npos);
    EXPECT_NE(rows.find("\"MailDate\": \"2024-05-07T09:22:05"), std::string::npos);
    EXPECT_NE(rows.find("\"Source\": [\"" + folder + "orders.mbox, message 4\", \"" + folder +
                        "orders.mbox, message 9\"]"),
              std::string::npos)
        << rows;
    // Six orders, the unrelated question none.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 8) << rows;
    // Message 2 holds no order, so no row lists it.
    EXPECT_EQ(rows.find("orders.mbox, message 2\""), std::string::npos);
    const std::string damaged = folder + "orders.mbox, message 6, the body, line " + namfLine +
                                ": [NAMF] has an odd number of hex digits";
    EXPECT_NE(mbox.err.find(damaged), std::string::npos) << mbox.err;
    // The problem stands both on standard error and among the row's problems; the damaged order
    // still gets its row.
    EXPECT_NE(rows.find(damaged), std::string::npos);
    EXPECT_NE(rows.find("\"ControlNumber\": \"GGG-444-HHHHH\""), std::string::npos);

    // The same mail as a Maildir and as single files.
    const auto maildir =
        List("--reveal-card --json " + ShellQuote(json) + " " + ShellQuote(folder + "Maildir"));
    EXPECT_EQ(maildir.status, 1) << maildir.err;
    EXPECT_EQ(Rows(json), "ok\n");
    // In a Maildir, messages are named by their files under new/.
    EXPECT_NE(maildir.err.find(folder + "Maildir/new/"), std::string::npos) << maildir.err;
    std::string emls;
    // The same nine messages, one file each; the damage is reported by file name.
    for (int i = 1; i <= 9; ++i) emls += " " + ShellQuote(folder + "eml/" + std::to_string(i) + ".eml");
    const auto singles = List("--reveal-card --json " + ShellQuote(json) + emls);
    EXPECT_EQ(singles.status, 1) << singles.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_NE(singles.err.find(folder + "eml/6.eml, the body, line " + namfLine + ": [NAMF]"),
              std::string::npos);
}

TEST_F(QuorvelOrders, ReadsBackOrdersSentOnlineAsTheyReachTheMailbox) {
    // The server delivers into an mbox and a Maildir, as a publisher's mail host does.
    const std::string mbox = folder + "Eingang é.mbox", maildir = folder + "Post fach/";
    qv::test::TSmtpSink sink(
        {"--starttls", "DNS:localhost,IP:127.0.0.1", "--mbox", mbox, "--maildir", maildir});
    auto records = Records();
    // Gives this order its own sender address, so its MailFrom can be found by name.
    records[4].Email = "stefan@example.sk"; // Štefan
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string json = folder + "sent " + std::to_string(i) + ".json";
        WriteFileBytes(json, OrderRecordToJson(records[i]));
        const auto r = RunCommand(kOrder + " send --timeout 20 --record " + ShellQuote(json) +
                                      " --server localhost:" + std::to_string(sink.Port()) + " --ca-file " +
                                      ShellQuote(sink.CAFile()),
                                  true);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("over an encrypted connection"), std::string::npos) << r.out;
        // Orders sent this way are checked as method 23.
        recordArgs += " " + ShellQuote(json + ":23");
    }
    // Among them a mail that is no order, and an order Python's smtplib sent in the clear.
    WriteFileBytes(folder + "question.txt", "Do you sell site licences?\r\n");
    const auto question = RunCommand(
        kMail + " send --quiet --timeout 20 --server " + sink.Server() + " --ca-file " +
            ShellQuote(sink.CAFile()) +
            " --from 'Bob <bob@example.com>' --to orders@kestrune.example --subject Hello --body " +
            ShellQuote(folder + "question.txt"),
        true);
    ASSERT_EQ(question.status, 0) << question.err;
    auto other = records[0];
    other.ControlNumber = "NNN-777-PPPPP";
    other.CardNumber = "4012 8888 8888 1881";
    // Render adds this record to recordArgs, so Rows expects seven records.
    Python("smtp " + std::to_string(sink.Port()) + " " + ShellQuote(Render(other, 23, "python")));
    ASSERT_TRUE(sink.Has("7.eml"));

    const std::string json = folder + "rows.json", csv = folder + "rows.csv";
    for (const std::string& box : {mbox, maildir}) {
        const auto r = List("--reveal-card --json " + ShellQuote(json) + " --csv " + ShellQuote(csv) + " " +
                            ShellQuote(box));
        EXPECT_EQ(r.status, 0) << box << ": " << r.err;
        // Exactly seven orders: the unrelated mail adds none.
        EXPECT_EQ(r.err, "quorvel-orders: 7 orders\n") << box;
        EXPECT_EQ(Rows(json), "ok\n") << box;
        EXPECT_EQ(Python("csv " + ShellQuote(csv) + " " + ShellQuote(json)), "same\n") << box;
        const std::string rows = ReadFileBytes(json);
        EXPECT_NE(rows.find("\"MailFrom\": \"Renée Müller <renee@example.fr>\""), std::string::npos) << rows;
        EXPECT_NE(rows.find("\"MailFrom\": \"Štefan Müller <stefan@example.sk>\""), std::string::npos)
            << rows;
        // No row may lack a mail date.
        EXPECT_EQ(rows.find("\"MailDate\": \"\""), std::string::npos) << rows;
        EXPECT_NE(r.out.find("AMEX 3782 8224 6310 005"), std::string::npos) << r.out;
    }
    // The Maildir names its message files; the mbox numbers its messages.
    EXPECT_NE(ReadFileBytes(json).find("\"Source\": [\"" + maildir + "new/"), std::string::npos);
    // Without --reveal-card the table shows only the last four digits.
    const auto masked = List(ShellQuote(mbox));
    EXPECT_EQ(masked.status, 0) << masked.err;
    EXPECT_NE(masked.out.find("VISA **** **** **** 1111"), std::string::npos) << masked.out;
    EXPECT_EQ(masked.out.find("4111 1111"), std::string::npos) << masked.out;
    // However long the path, the table keeps the message's place.
    EXPECT_NE(masked.out.find("Eingang é.mbox, message 1\n"), std::string::npos) << masked.out;
}

#endif

// With cards, an export replaces a symbolic link by a new regular file instead of writing through
// it, and is created 0600; without cards it gets the usual mode. Bad arguments are refused with
// status 2 before anything is touched. Pipes and standard output take the export as a stream.
TEST_F(QuorvelOrders, WritesExportsWholeAndOwnerOnlyWithCards) {
    // A document made by the core writer is enough here.
    const std::string doc = folder + "order.txt";
    {
        auto r = Records()[0];
        r.Method = 21;
        r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
        WriteFileBytes(doc, OrderDocumentText(r));
    }
    const std::string csv = folder + "out.csv", json = folder + "out.json", other = folder + "other.txt";
    WriteFileBytes(other, "keep me");
    std::filesystem::create_symlink(other, csv);
    auto r = List("--reveal-card --csv " + ShellQuote(csv) + " --json " + ShellQuote(json) + " " +
                  ShellQuote(doc));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(csv.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)); // the link was replaced, not followed
    // Owner-only: only the owner may read or write an export holding cards.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(json.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(other), "keep me");

    r = List("--csv " + ShellQuote(csv) + " " + ShellQuote(doc));
    ASSERT_EQ(r.status, 0) << r.err;
    // umask can only be read by setting it, so it is set to 0 and restored at once; with umask 022
    // the masked export must be 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(csv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // Refused before anything is read or written.
    const std::string readOnly = folder + "kept.csv", maildir = folder + "Maildir/";
    WriteFileBytes(readOnly, "kept");
    ::chmod(readOnly.c_str(), 0444);
    // "" creates Maildir itself first, then cur, new and tmp inside, so the folder reads as a
    // Maildir.
    for (const char* sub : {"", "cur", "new", "tmp"}) std::filesystem::create_directory(maildir + sub);
    struct Case {
        std::string args, error;
    };
    const std::vector<Case> refused = {
        {"--csv " + ShellQuote(readOnly) + " " + ShellQuote(doc), "it is read-only"},
        // It would turn up as a message, or replace one.
        {"--json " + ShellQuote(maildir + "new/rows.json") + " " + ShellQuote(folder + "Maildir"),
         "lies in the folder"},
        {"--csv " + ShellQuote(doc) + " " + ShellQuote(doc), "is one of the files to read"},
        {"--csv " + ShellQuote(csv) + " --json " + ShellQuote(csv) + " " + ShellQuote(doc), "the same file"},
        {"--json " + ShellQuote(folder) + " " + ShellQuote(doc), "it is a folder"},
        {"--json " + ShellQuote(folder + "no such folder/x.json") + " " + ShellQuote(doc), "cannot write"},
        {"--csv", "needs a file name"},
        {"--bogus " + ShellQuote(doc), "unknown option"},
        {"", "no files given"},
    };
    // Snapshots taken to show that the refused runs changed nothing.
    const std::string before = ReadFileBytes(doc), csvBefore = ReadFileBytes(csv);
    for (const auto& c : refused) {
        r = List(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(ReadFileBytes(doc), before);
    EXPECT_EQ(ReadFileBytes(csv), csvBefore);
    EXPECT_EQ(ReadFileBytes(readOnly), "kept");
    EXPECT_TRUE(std::filesystem::is_empty(maildir + "new"));
    // The check assumes temporary files begin with a dot; none may remain after the refusals.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file was left: " << e.path();

    // A pipe (or a device such as /dev/stdout) is written into, never replaced by a file.
    const std::string fifo = folder + "rows.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux a read-write open of a FIFO does not wait for a writer, and O_NONBLOCK keeps the
    // later read from waiting. With this reader open, the tool's open for writing can go ahead.
    const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = List("--csv " + ShellQuote(fifo) + " " + ShellQuote(doc));
    EXPECT_EQ(r.status, 0) << r.err;
    char buffer[65536];
    // One read of up to 64 KiB; n is -1 when nothing came, so the length falls back to 0.
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_NE(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0).find("\"AAA-111-BBBBB\""),
              std::string::npos);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Exported to standard output, the export is all that comes out there.
    r = List("--csv " + ShellQuote(csv) + " " + ShellQuote(doc));
    ASSERT_EQ(r.status, 0) << r.err;
    // Writing to /dev/stdout must give the same bytes as the file export and nothing else on
    // standard output.
    const auto piped = List("--csv /dev/stdout " + ShellQuote(doc));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadFileBytes(csv));
    // Redirected to a file, standard output must begin with the JSON array's opening line.
    const auto redirected = List("--json /dev/stdout " + ShellQuote(doc) + " >" + ShellQuote(json));
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(ReadFileBytes(json).substr(0, 2), "[\n") << ReadFileBytes(json);

    r = RunCommand(kOrders + " --help", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--reveal-card"), std::string::npos);
}

// Exports with cards are refused where another user could read them. That covers files and pipes
// another user owns, which only root can plant here, and a pipe of one's own that others may read.
// Standard output redirected to a readable file is refused too, and nothing may reach any of them.
// Masked exports may go anywhere, and a readable file of one's own in /dev/shm is replaced by an
// owner-only one.
TEST_F(QuorvelOrders, WritesCardNumbersNowhereAnotherUserCouldReadThem) {
    const std::string doc = folder + "order.txt";
    {
        auto r = Records()[0];
        r.Method = 21;
        r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
        WriteFileBytes(doc, OrderDocumentText(r));
    }
    const bool root = ::geteuid() == 0;
    // Another user's files, planted where everybody may create files.
    const std::string shared = folder + "shared/";
    // Made sticky and writable by everybody, like /tmp.
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string planted = shared + "rows.csv", plantedFifo = shared + "rows.fifo";
    // Named after the unique marker, so parallel runs do not meet; listed in shmFiles before they
    // are made, so TearDown removes them.
    const std::string shm = "/dev/shm/" + std::filesystem::path(marker).filename().string() + ".csv";
    shmFiles = {shm, shm + ".own"};
    const std::string ownFifo = folder + "open.fifo", readable = folder + "readable.json";
    for (const std::string& f : {planted, shm}) {
        WriteFileBytes(f, "planted");
        ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    }
    ASSERT_EQ(::mkfifo(plantedFifo.c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(ownFifo.c_str(), 0644), 0);
    // mkfifo's mode is reduced by the umask, so chmod sets 0644 exactly.
    ASSERT_EQ(::chmod(ownFifo.c_str(), 0644), 0);
    WriteFileBytes(readable, "");
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    // Only root can give files to another uid (4242 here); without root they stay the test's own,
    // and the cases needing root are skipped below.
    if (root) {
        for (const std::string& f : {planted, plantedFifo, shm}) ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0);
    }
    // Readers on the pipes, so that a wrong write would not block but show.
    std::vector<int> readers;
    // Each FIFO gets a non-blocking reader, so a write the tool should not make completes and
    // shows in the read below instead of hanging.
    for (const std::string& f : {plantedFifo, ownFifo}) readers.push_back(::open(f.c_str(), O_RDWR | O_NONBLOCK));

    struct Case {
        std::string target, why;
        bool needsRoot;
    };
    const std::vector<Case> refused = {
        {planted, "it belongs to another user", true},
        {plantedFifo, "it belongs to another user", true},
        {shm, "it belongs to another user", true},
        {ownFifo, "others may read it", false},
    };
    for (const auto& c : refused) {
        if (c.needsRoot && !root) continue;
        const auto r = List("--reveal-card --csv " + ShellQuote(c.target) + " " + ShellQuote(doc));
        EXPECT_EQ(r.status, 2) << c.target;
        EXPECT_EQ(r.err, "quorvel-orders: will not write card numbers to \"" + c.target + "\": " + c.why +
                             (c.why == "others may read it" ? " (name a new file instead: it is made owner-only)"
                                                            : "") +
                             "\n")
            << c.target;
        // Nothing on standard output: the refusal comes before the orders are read.
        EXPECT_EQ(r.out, ""); // refused before reading
    }
    // Standard output sent to a file others may read.
    auto r = List("--reveal-card --json /dev/stdout " + ShellQuote(doc) + " >" + ShellQuote(readable));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("others may read it"), std::string::npos) << r.err;
    if (root) {
        EXPECT_EQ(ReadFileBytes(planted), "planted");
        EXPECT_EQ(ReadFileBytes(shm), "planted");
    }
    EXPECT_EQ(ReadFileBytes(readable), "");
    char buffer[256];
    for (const int fd : readers) {
        // On an empty FIFO read returns 0 or -1; one byte or more means card data was written.
        EXPECT_LT(::read(fd, buffer, sizeof buffer), 1) << "card numbers went into a pipe";
        ::close(fd);
    }

    // Masked, the same places take the export; with cards, the user's own places do.
    r = List("--csv " + ShellQuote(readable) + " " + ShellQuote(doc));
    EXPECT_EQ(r.status, 0) << r.err;
    // A file of one's own in /dev/shm is replaced by an owner-only one, not appended to.
    WriteFileBytes(shm + ".own", "yesterday");
    ::chmod((shm + ".own").c_str(), 0644);
    r = List("--reveal-card --csv " + ShellQuote(shm + ".own") + " " + ShellQuote(doc));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string exported = ReadFileBytes(shm + ".own");
    EXPECT_EQ(exported.find("yesterday"), std::string::npos);
    EXPECT_NE(exported.find("4111 1111 1111 1111"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((shm + ".own").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // /dev/stdout and /dev/null are accepted with cards; r.out is from the /dev/null run, whose
    // table on standard output shows the card.
    for (const char* target : {"/dev/stdout", "/dev/null"}) {
        r = List("--reveal-card --csv " + std::string(target) + " " + ShellQuote(doc));
        EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    }
    EXPECT_NE(r.out.find("4111 1111 1111 1111"), std::string::npos) << r.out;
}

// A value of 64 MiB of hex digits is fed as plain text, as a mail body and as the first message of
// an mbox, each followed by a good document, under a data limit of half that size. The value must
// be reported as over the bound with its place. The damaged order's control number must still be
// listed, and the good order read.
TEST_F(QuorvelOrders, ReadsAHostileTagValueInLittleMemory) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string good = OrderDocumentText(record);
    record.ControlNumber = "BAD-000-HUGEE";
    std::string hostile = OrderDocumentText(record);
    // 64 MiB of hex digits in one value, twice the memory the run is given.
    const auto namf = hostile.find("[NAMF]") + 6;
    hostile.replace(namf, hostile.find("\r\n", namf) - namf, std::string(64 << 20, 'A'));
    struct Case {
        std::string file, text, where;
    };
    const std::vector<Case> cases = {
        {"hostile.txt", hostile, "hostile.txt, line "},
        {"hostile.eml", "From: a@example.com\r\nSubject: Order\r\n\r\n" + hostile, "hostile.eml, the body, line "},
        {"hostile.mbox",
         "From a@example.com Tue May  7 10:22:05 2024\nSubject: Order\n\n" + hostile +
             "\nFrom b@example.com Tue May  7 10:22:06 2024\nSubject: Order\n\n" + good,
         "hostile.mbox, message 1, the body, line "},
    };
    // The cases hold their own copies; the original is released to spare memory.
    hostile.clear();
    WriteFileBytes(folder + "good.txt", good);
    const std::string json = folder + "rows.json";
#ifdef __SANITIZE_ADDRESS__
    const std::string limit; // the sanitizer's own memory is far beyond the bound
#else
    // ulimit -d counts KiB: 32768 KiB is 32 MiB, half the value.
    const std::string limit = "ulimit -d 32768 && ";
#endif
    for (const auto& c : cases) {
        WriteFileBytes(folder + c.file, c.text);
        const auto r = RunCommand(limit + kOrders + " list --json " + ShellQuote(json) + " " +
                                      ShellQuote(folder + c.file) + " " + ShellQuote(folder + "good.txt"),
                                  true);
        // The 64 MiB file is removed before the next case writes its own.
        std::filesystem::remove(folder + c.file);
        // Status 1: a problem was reported, and the run still finished.
        EXPECT_EQ(r.status, 1) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": [NAMF] holds more than 4096 bytes, more than any field of an order: the block is "
                             "damaged\n"),
                  std::string::npos)
            << c.file << ": " << r.err;
        const std::string rows = ReadFileBytes(json);
        EXPECT_NE(rows.find("\"ControlNumber\": \"BAD-000-HUGEE\""), std::string::npos) << c.file;
        EXPECT_NE(rows.find("\"ControlNumber\": \"AAA-111-BBBBB\""), std::string::npos) << c.file;
    }
}

TEST_F(QuorvelOrders, WritesControlCharactersIntoCsvCellsAsTheirPictures) {
    auto record = Records()[0];
    record.Method = 21;
    record.Company = "Evil\x1b[2J\x07 Corp\x7f";
    record.Address = "\tTab Street";
    // The length is given because the literal holds a NUL: built from a char pointer the string
    // would end at "two". 3 + 2 + 3 + 1 + 5 = 14.
    record.Answer1 = std::string("one\r\ntwo\0three", 14);
    record.Answer2 = "=1+2\x1b";
    record.Question2 = "Anything?";
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt", csv = folder + "rows.csv", json = folder + "rows.json";
    WriteFileBytes(doc, OrderDocumentText(record));
    const auto r = List("--csv " + ShellQuote(csv) + " --json " + ShellQuote(json) + " " + ShellQuote(doc));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string cells = ReadFileBytes(csv), rows = ReadFileBytes(json);
    // The data is all there: exact in JSON, as pictures in the CSV.
    EXPECT_NE(rows.find("\"Company\": \"Evil\\u001b[2J\\u0007 Corp\\u007f\""), std::string::npos) << rows;
    EXPECT_NE(cells.find("\"Evil␛[2J␇ Corp␡\""), std::string::npos) << cells;
    EXPECT_NE(cells.find("\"␉Tab Street\""), std::string::npos) << cells;
    EXPECT_NE(cells.find("\"one\r\ntwo␀three\""), std::string::npos) << cells;
    EXPECT_NE(cells.find("\"'=1+2␛\""), std::string::npos) << cells;
    for (const char c : {'\x1b', '\x07', '\x7f', '\t', '\0'})
        EXPECT_EQ(cells.find(c), std::string::npos) << static_cast<int>(c);
    // The script's CSV reader must find the same data as the JSON holds.
    EXPECT_EQ(Python("csv " + ShellQuote(csv) + " " + ShellQuote(json)), "same\n");
}

// An mbox written by mutt, which counts each body in a Content-Length field and
// leaves its lines that begin with "From " as they are.
TEST_F(QuorvelOrders, ReadsAnMboxByItsContentLengthWhereTheFileAgrees) {
    const std::string written = ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/mutt-content-length.mbox");
    // "Content-Length: 1037" is 20 characters, so replacing 20 keeps its newline; the expectation
    // fails if the file states another length.
    auto withLength = [&](const std::string& length) {
        std::string text = written;
        const auto at = text.find("Content-Length: 1037\n");
        EXPECT_NE(at, std::string::npos);
        return text.replace(at, 20, "Content-Length: " + length);
    };
    struct Case {
        const char* name;
        std::string text;
        int first, second; // the messages the two orders are found in
    };
    // As written, the two orders are in messages 1 and 3. When one stated length disagrees with
    // the file, both numbers move up by two.
    const std::vector<Case> cases = {
        {"as written", written, 1, 3},
        {"no empty line at the end", written.substr(0, written.size() - 1), 1, 3},
        // A length the file does not agree with: that message is read by its "From "
        // lines (three pieces), the others still by their lengths.
        {"a length one short", withLength("1036"), 3, 5},
        {"a length past the end", withLength("999999"), 3, 5},
    };
    const std::string box = folder + "mutt.mbox", json = folder + "rows.json";
    for (const auto& c : cases) {
        WriteFileBytes(box, c.text);
        const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(box));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "quorvel-orders: 2 orders\n") << c.name;
        const std::string rows = ReadFileBytes(json);
        for (const auto& [control, number] :
             {std::pair<std::string, int>{"MUT-111-AAAAA", c.first}, {"MUT-222-BBBBB", c.second}}) {
            const auto at = rows.find("\"ControlNumber\": \"" + control + "\"");
            ASSERT_NE(at, std::string::npos) << c.name << rows;
            // Each row stands on one line of the JSON, so a row runs from its control number to
            // the next newline.
            const std::string row = rows.substr(at, rows.find('\n', at) - at);
            EXPECT_NE(row.find("\"Source\": [\"" + box + ", message " + std::to_string(number) + "\"]"),
                      std::string::npos)
                << c.name << ": " << row;
            // The first message's row must also carry its mail date, sender, product and price.
            if (number == 1) {
                EXPECT_NE(row.find("\"MailDate\": \"2024-05-07T10:22:05+02:00\", \"MailFrom\": \"Renée Müller "
                                   "<renee@example.fr>\", \"ProductName\": \"Tessarn\", \"Price\": \"19.95\""),
                          std::string::npos)
                    << row;
            }
        }
    }
}

// A mail program that sends format=flowed keeps the blank that ends the order's
// separator line: a soft break by the letter of RFC 3676, a hard one in fact.
TEST_F(QuorvelOrders, ReadsAFlowedOrderCleanlyAndNamesTheLinesOfItsMail) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string document = OrderDocumentText(record);
    ASSERT_NE(document.find(" - - - - \r\n[KSOF]"), std::string::npos);
    struct Case {
        const char* name;
        bool delsp, damaged;
    };
    const std::string json = folder + "rows.json";
    // Four cases: flowed with and without delsp=yes, each clean and damaged.
    for (const Case c : {Case{"flowed", false, false}, Case{"flowed, delsp=yes", true, false},
                         Case{"flowed, damaged", false, true}, Case{"flowed, delsp=yes, damaged", true, true}}) {
        SCOPED_TRACE(c.name);
        std::string body = document;
        // Long lines broken as senders break them: at a blank, or (delsp=yes) anywhere with a blank added.
        const std::string orderLine = "I wish to order Tessarn for just $19.95.";
        // Without delsp the break follows a blank that joining keeps ("Tessarn " + "for"). With
        // delsp=yes the added blank is removed, joining "Tes" and "sarn". Either way the product
        // name must come back whole.
        body.replace(body.find(orderLine), orderLine.size(),
                     c.delsp ? "I wish to order Tes \r\nsarn for just $19.95." : "I wish to order Tessarn \r\nfor just $19.95.");
        // 14 characters from the tag's start is its 6 plus 8 more: the [ADD1] line is broken
        // inside its value, with a blank that delsp=yes removes on joining.
        if (c.delsp) body.insert(body.find("[ADD1]") + 14, " \r\n");
        // Removes the character just before the [NAMF] line's CRLF, its last hex digit, leaving an
        // odd count.
        if (c.damaged) body.erase(body.find("\r\n", body.find("[NAMF]")) - 1, 1);
        // Line numbers are taken from the body as written, before flowed lines are joined; the
        // reported line must match.
        const auto lines = TextLines(body);
        const auto namf = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("[NAMF]", 0) == 0; });
        const std::string mail = folder + "flowed.eml";
        WriteFileBytes(mail, std::string("From: a@example.com\r\nMIME-Version: 1.0\r\n") +
                                 "Content-Type: text/plain; charset=windows-1252; format=flowed" +
                                 (c.delsp ? "; delsp=yes" : "") + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body);
        const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(mail));
        const std::string rows = ReadFileBytes(json);
        EXPECT_NE(rows.find("\"ProductName\": \"Tessarn\", \"Price\": \"19.95\""), std::string::npos) << rows;
        EXPECT_NE(rows.find("\"Address\": \"12 Rue de l'Église \""), std::string::npos) << rows;
        if (!c.damaged) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(rows.find("\"First\": \"Renée\""), std::string::npos) << rows;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("flowed.eml, the body, line " + std::to_string(namf - lines.begin() + 1) +
                             ": [NAMF] has an odd number of hex digits\n"),
                  std::string::npos)
            << r.err;
    }
}

// A first name ">From" must read back unchanged from a plain document, from an mbox whose writer
// left the line alone, and from one whose writer quoted it as ">>From". A sender header carrying
// only the last name must show it without a leading blank, in the JSON and in the table.
TEST_F(QuorvelOrders, ReadsNamesAsTheirMailsShowThem) {
    auto record = Records()[0];
    record.Method = 21;
    record.First = ">From";
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string document = OrderDocumentText(record);
    std::string lf;
    // The mbox copies use LF line ends, like the mbox header lines here.
    for (const auto& line : TextLines(document)) lf += line + "\n";
    auto mbox = [&](const std::string& body) {
        return "From renee@example.fr Tue May  7 10:22:05 2024\nFrom: renee@example.fr\nSubject: Order\n\n" + body +
               "\n";
    };
    auto quoted = lf; // an mboxrd writer quotes the line; an mboxo writer leaves it
    // Quotes only the first line beginning ">From M", as an mboxrd writer would; the 6 characters
    // "\n>From" are replaced.
    quoted.replace(quoted.find("\n>From M"), 6, "\n>>From");
    const std::string json = folder + "rows.json";
    // A line beginning ">From" in an mbox may have been quoted or not: the
    // mailbox cannot tell, so the readable part is not held against the block.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"order.txt", document}, {"mboxo.mbox", mbox(lf)}, {"mboxrd.mbox", mbox(quoted)}}) {
        WriteFileBytes(folder + file, text);
        const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + file));
        EXPECT_EQ(r.status, 0) << file << ": " << r.err;
        EXPECT_NE(ReadFileBytes(json).find("\"First\": \">From\", \"Last\": \"Müller\""), std::string::npos)
            << file << ReadFileBytes(json);
    }

    // The order program names the sender "First Last": without a first name, " Müller".
    record.First.clear();
    record.ControlNumber = "ZZZ-999-YYYYY";
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    // In the encoded word the underscore stands for a blank, so the header's name begins with one
    // where the first name would be.
    WriteFileBytes(folder + "sent.eml", "From: =?windows-1252?Q?_M=FCller?= <renee@example.fr>\r\nSubject: Order\r\n"
                                        "Content-Type: text/plain; charset=windows-1252\r\n\r\n" +
                                            OrderDocumentText(record));
    const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + "sent.eml"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFileBytes(json).find("\"MailFrom\": \"Müller <renee@example.fr>\""), std::string::npos)
        << ReadFileBytes(json);
    // The table row: the control number, then the last name.
    EXPECT_NE(r.out.find("\nZZZ-999-YYYYY         Müller  "), std::string::npos) << r.out;
}

// Six mails are named out of order. Rows come sorted by mail date with the undated one last. The
// order sent twice sits at its earlier copy's place with that copy's date and sender, while its
// sources keep the order in which the files were named.
TEST_F(QuorvelOrders, ListsRowsByMailDateAndARepeatedOrderByItsFirst) {
    auto mailWith = [&](const std::string& control, const std::string& from, const std::string& date,
                        const std::string& file, bool quoted = false) {
        auto record = Records()[0];
        record.Method = 21;
        record.ControlNumber = control;
        record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
        std::string body;
        // With quoted set every line gets "> ", as in a reply that quotes the order.
        for (const auto& line : TextLines(OrderDocumentText(record))) body += (quoted ? "> " : "") + line + "\r\n";
        const std::string path = folder + file;
        WriteFileBytes(path, (date.empty() ? "" : "Date: " + date + "\r\n") + "From: " + from +
                                 "\r\nSubject: Order\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\n" + body);
        return ShellQuote(path);
    };
    // Named in another order than they were sent; the vendor's reply to the first comes first.
    const std::string args =
        mailWith("000-000-00001", "a@example.com", "", "undated.eml") + " " +
        mailWith("CCC-333-CCCCC", "Kestrune <orders@kestrune.example>", "Fri, 10 May 2024 09:00:00 +0000",
                 "reply.eml", true) +
        " " + mailWith("BBB-222-BBBBB", "b@example.com", "Thu, 9 May 2024 09:00:00 +0000", "late.eml") + " " +
        mailWith("ZZZ-000-00000", "z@example.com", "Wed, 8 May 2024 12:00:00 +0200", "noon.eml") + " " +
        mailWith("AAA-000-00000", "y@example.com", "Wed, 8 May 2024 10:00:00 +0000", "same time.eml") + " " +
        mailWith("CCC-333-CCCCC", "Renee <renee@example.fr>", "Mon, 6 May 2024 18:00:00 +0200", "first.eml");
    const std::string json = folder + "rows.json";
    const auto r = List("--json " + ShellQuote(json) + " " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string rows = ReadFileBytes(json);
    std::size_t at = 0;
    // 12:00 at +0200 is the same instant as 10:00 at +0000; at that tie AAA comes before ZZZ,
    // though ZZZ was named first.
    for (const char* control : {"CCC-333-CCCCC", "AAA-000-00000", "ZZZ-000-00000", "BBB-222-BBBBB", "000-000-00001"}) {
        const auto next = rows.find(std::string("\"ControlNumber\": \"") + control + "\"");
        EXPECT_NE(next, std::string::npos) << control;
        EXPECT_GT(next, at) << control << " out of order:\n" << rows;
        at = next;
    }
    EXPECT_NE(rows.find("\"ControlNumber\": \"CCC-333-CCCCC\", \"MailDate\": \"2024-05-06T18:00:00+02:00\", "
                        "\"MailFrom\": \"Renee <renee@example.fr>\""),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("\"Source\": [\"" + folder + "reply.eml\", \"" + folder + "first.eml\"]"), std::string::npos);
}

// Mails whose multipart structure has no boundary and hold no order are only counted in the
// summary, and --verbose names each one. An order in such a mail is read as plain text and
// reported as a problem, making the status 1.
TEST_F(QuorvelOrders, CountsUndecodableMailWithoutAnOrderAsNoise) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string order = OrderDocumentText(record);
    auto message = [](const std::string& subject, const std::string& body, bool broken) {
        return "From x@example.com Tue May  7 10:22:05 2024\nFrom: x@example.com\nSubject: " + subject +
               "\nMIME-Version: 1.0\nContent-Type: " +
               (broken ? "multipart/mixed; boundary=\"zz\"" : "text/plain; charset=windows-1252") + "\n\n" + body +
               "\n";
    };
    const std::string spam = message("Cheap watches", "no boundary ever\nbuy now\n", true) +
                             message("Order", order, false) + message("Prizes", "no boundary\n", true);
    const std::string box = folder + "inbox.mbox", json = folder + "rows.json";
    WriteFileBytes(box, spam);
    auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quorvel-orders: 1 order, 2 messages without an order that did not decode (--verbose names "
                     "them)\n");
    r = List("--verbose --json " + ShellQuote(json) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* number : {"1", "3"})
        EXPECT_NE(r.err.find("quorvel-orders: " + box + ", message " + number +
                             ": the message's MIME structure is damaged (Cannot find boundary); it holds no order\n"),
                  std::string::npos)
            << r.err;
    EXPECT_NE(r.err.find("(named above)\n"), std::string::npos) << r.err;

    // An order in a mail that does not decode may be damaged: a problem.
    WriteFileBytes(box, spam + message("Order", order, true));
    r = List("--json " + ShellQuote(json) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(box + ", message 4: the message's MIME structure is damaged (Cannot find boundary); it was "
                               "read as plain text\n"),
              std::string::npos)
        << r.err;
    // The two noise messages are still counted beside the problem.
    EXPECT_NE(r.err.find("2 messages without an order that did not decode"), std::string::npos) << r.err;
}

// An identical order in two files gives one row with both sources and no problems. The same file
// named twice, or a mail holding the order twice, gives one source. A copy with another quantity
// and card stays one row but is flagged, with no digit of the new card in any output.
TEST_F(QuorvelOrders, ListsAResentOrderOnceAndFlagsAChangedCopy) {
    auto record = Records()[0];
    record.Method = 23;
    auto write = [&](const TOrderRecord& r, const std::string& name) {
        TOrderRecord w = r;
        w.ScrambledCard = ScrambleCardNumber(w.ControlNumber, w.CardNumber);
        WriteFileBytes(folder + name, OrderDocumentText(w));
        return ShellQuote(folder + name);
    };
    const std::string first = write(record, "first.txt"), again = write(record, "again.txt");
    auto changed = record;
    changed.Quantity = "2";
    changed.CardNumber = "4012 8888 8888 1881";
    const std::string other = write(changed, "changed.txt");
    const std::string json = folder + "rows.json";

    auto r = List("--json " + ShellQuote(json) + " " + first + " " + again);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string rows = ReadFileBytes(json);
    EXPECT_NE(
        rows.find("\"Source\": [\"" + folder + "first.txt\", \"" + folder + "again.txt\"], \"Problems\": []"),
        std::string::npos)
        << rows;

    // The same file named twice is no resent order.
    r = List("--json " + ShellQuote(json) + " " + first + " " + ShellQuote(folder + "./first.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    // "./first.txt" names the same file by another path; it must be recognised and read once.
    EXPECT_NE(r.err.find("first.txt was named before; it is read once\n"), std::string::npos) << r.err;
    EXPECT_NE(ReadFileBytes(json).find("\"Source\": [\"" + folder + "first.txt\"]"), std::string::npos)
        << ReadFileBytes(json);
    // Nor is a mail that holds it in its text and attached.
    const std::string text = ReadFileBytes(folder + "first.txt");
    WriteFileBytes(folder + "both.eml",
                   "From: a@example.com\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\n" +
                       text + "\r\n--b\r\nContent-Type: text/plain; name=\"order.txt\"\r\n\r\n" + text +
                       "\r\n--b--\r\n");
    r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + "both.eml"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quorvel-orders: 1 order\n");
    EXPECT_NE(ReadFileBytes(json).find("\"Source\": [\"" + folder + "both.eml\"]"), std::string::npos)
        << ReadFileBytes(json);

    r = List("--json " + ShellQuote(json) + " " + first + " " + other);
    EXPECT_EQ(r.status, 1);
    const std::string flag = "came again with another quantity and card";
    EXPECT_NE(r.err.find(folder + "changed.txt, line "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": the order AAA-111-BBBBB " + flag + "\n"), std::string::npos) << r.err;
    rows = ReadFileBytes(json);
    EXPECT_NE(rows.find("\"Problems\": [\"" + folder + "changed.txt: " + flag + "\"]"), std::string::npos)
        << rows;
    // Three line ends: the opening line, one row and the closing line.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows; // one row
    // "4012" begins the changed card, which must appear nowhere.
    EXPECT_EQ((r.err + rows + r.out).find("4012"), std::string::npos);
}

// Each unreadable input is named on standard error and makes the status 1, while the order is
// still found in four of the files and exported once.
TEST_F(QuorvelOrders, ReportsUnreadableInputsAndStillListsTheRest) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt";
    WriteFileBytes(doc, OrderDocumentText(record));
    std::filesystem::create_directory(folder + "just a folder");
    WriteFileBytes(folder + "empty.txt", "");
    WriteFileBytes(folder + "binary.bin", std::string("\0\xff\x01\r\n[KSOF]\r\n\xfe\0", 14));
    WriteFileBytes(folder + "broken.eml", "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                                          "boundary=\"zz\"\r\n\r\nno boundary ever\r\n" +
                                              OrderDocumentText(record));
    // No Date field (the order program's old versions wrote none): the date the
    // server stamped, after a route longer than a short string.
    WriteFileBytes(folder + "bad sender.eml",
                   "Received: from relay.example (relay.example [192.0.2.1])\r\n\tby mx" +
                       std::string(300, 'x') +
                       ".example with ESMTP;\r\n\tTue, 7 May 2024 10:22:05 +0200\r\n"
                       "From: abc>def<\r\nSubject: x\r\n\r\n" +
                       OrderDocumentText(record));
    // A first line that reads as a header field, and no empty line: all "header".
    std::string squeezed = "Note: for our office\r\n";
    // Blank lines are dropped, so no empty line ends what reads as a header, and the order must
    // still be found in it.
    for (const auto& line : TextLines(OrderDocumentText(record)))
        if (!line.empty()) squeezed += line + "\r\n";
    WriteFileBytes(folder + "note.txt", squeezed);
    const std::string json = folder + "rows.json";
    const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + "missing.txt") + " " +
                        ShellQuote(folder + "just a folder") + " " + ShellQuote(folder + "empty.txt") + " " +
                        ShellQuote(folder + "binary.bin") + " " + ShellQuote(folder + "bad sender.eml") +
                        " " + ShellQuote(folder + "broken.eml") + " " + ShellQuote(folder + "note.txt") +
                        " " + ShellQuote(doc));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt\": No such file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is a folder but no Maildir"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("broken.eml: the message's MIME structure is damaged (Cannot find boundary)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("binary.bin, line 2: the block holds none of the order's lines"), std::string::npos)
        << r.err;
    // The order, seen in four files.
    const std::string rows = ReadFileBytes(json);
    // Four sources: the missing file, the folder, the empty file and the binary yield none.
    EXPECT_NE(rows.find("\"Source\": [\"" + folder + "bad sender.eml\", \"" + folder + "broken.eml\", \"" +
                        folder + "note.txt\", \"" + doc + "\"]"),
              std::string::npos)
        << rows;
    // The date comes from the Received field, and the malformed sender is kept as written.
    EXPECT_NE(rows.find("\"MailDate\": \"2024-05-07T10:22:05+02:00\", \"MailFrom\": \"abc>def<\""),
              std::string::npos)
        << rows;
}

// The script builds, from one document, mails that hide the order in various ways. Each case gives
// the expected status, a text expected on standard error, and whether the order must come out
// whole.
TEST_F(QuorvelOrders, FindsOrdersWhereMailProgramsHideThem) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt";
    WriteFileBytes(doc, OrderDocumentText(record));
    Python("odd " + ShellQuote(folder) + " " + ShellQuote(doc));
    struct Case {
        std::string file;
        int status;
        std::string said; // on standard error
        bool read;        // the order comes out whole
    };
    const std::vector<Case> cases = {
        {"signed.eml", 0, "1 order\n", true},
        {"nested.eml", 0, "1 order\n", true},
        {"entities.eml", 0, "1 order\n", true},
        {"utf16.eml", 0, "1 order\n", true},
        {"crlf.mbox", 0, "1 order\n", true},
        // The last message cut off, as by a full disk: named, and the first still read.
        {"truncated.mbox", 1, "truncated.mbox, message 2, the body, line ", true},
        // Groups of parts the decoder enters however deep they go.
        {"deep.eml", 0, "1 order\n", true},
        // Forwarded mails are entered eight deep; deeper, the order is found only
        // where it stands as plain text, and an encoded one is named, not passed over.
        {"forwards8.eml", 0, "1 order\n", true},
        {"forwards-plain.eml", 0, "1 order\n", true},
        {"forwards9.eml", 1, "is nested too deeply to read", false},
        {"forwards.eml", 1, "is nested too deeply to read", false},
    };
    const std::string json = folder + "rows.json";
    for (const auto& c : cases) {
        const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + c.file));
        EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.file << ": " << r.err;
        if (!c.read) continue;
        const std::string rows = ReadFileBytes(json);
        EXPECT_NE(rows.find("\"ControlNumber\": \"AAA-111-BBBBB\""), std::string::npos) << c.file << rows;
        EXPECT_NE(rows.find("\"First\": \"Renée\", \"Last\": \"Müller\""), std::string::npos)
            << c.file << rows;
        EXPECT_NE(rows.find("\"Price\": \"19.95\""), std::string::npos) << c.file << rows;
    }
}

// A box of 2500 messages must report its progress ending at 100%.
TEST_F(QuorvelOrders, ShowsProgressForLargeMailboxes) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt";
    WriteFileBytes(doc, OrderDocumentText(record));
    Python("many " + ShellQuote(folder + "big.mbox") + " 2500 " + ShellQuote(doc));
    const std::string json = folder + "rows.json";
    const auto r = List("--json " + ShellQuote(json) + " " + ShellQuote(folder + "big.mbox"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("big.mbox: 100% (2500 messages)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(2000 messages)"), std::string::npos) << r.err; // small boxes stay quiet
    std::string sources;
    // The expected sources show the order in every 500th message from the first, all merged into
    // one row.
    for (const int n : {1, 501, 1001, 1501, 2001})
        sources +=
            std::string(n == 1 ? "" : ", ") + "\"" + folder + "big.mbox, message " + std::to_string(n) + "\"";
    EXPECT_NE(ReadFileBytes(json).find("\"Source\": [" + sources + "]"), std::string::npos)
        << ReadFileBytes(json);
}

// The tool is started directly and killed with SIGTERM once its first progress line appears. It
// must leave the earlier export untouched and no dot-named temporary file behind.
TEST_F(QuorvelOrders, LeavesThePreviousExportWhenInterrupted) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt", box = folder + "big.mbox", json = folder + "rows.json";
    WriteFileBytes(doc, OrderDocumentText(record));
    Python("many " + ShellQuote(box) + " 20000 " + ShellQuote(doc));
    WriteFileBytes(json, "the export of yesterday");

    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to the pipe, to watch the progress; standard output goes to /dev/null,
    // so it cannot fill up and block the tool.
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {kOrders.c_str(), "list", "--json", json.c_str(), box.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    // The first progress line comes while thousands of messages are still to read.
    std::string seen;
    // The parent's write end is closed first, so read returns 0 if the tool ends without printing
    // progress, and the loop cannot hang.
    char c;
    while (seen.find('%') == std::string::npos && ::read(err[0], &c, 1) == 1) seen += c;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    // The tool must die from the signal, so the run checked is an interrupted one, not a finished
    // one.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << seen;
    EXPECT_EQ(ReadFileBytes(json), "the export of yesterday");
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

} // namespace
