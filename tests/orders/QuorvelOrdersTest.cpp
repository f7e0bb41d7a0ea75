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
using qv::test::TCommandResult;

namespace {

const std::string kOrders = std::string(QV_BINARY_DIR) + "/tools/orders/quorvel-orders";
const std::string kOrder = std::string(QV_BINARY_DIR) + "/tools/order/quorvel-order";
const std::string kMail = std::string(QV_BINARY_DIR) + "/tools/mail/quorvel-mail";
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/orders/mailboxes.py";

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TOrderRecord BaseRecord() {
    TOrderRecord r;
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
    all[5].Answer1 = "-1+A1   ";
    return all;
}

class QuorvelOrders : public ::testing::Test {
protected:
    void SetUp() override {
        marker = CreateUniqueFile(TempFolder(), "orders");
        folder = marker + " Bestellungen 'é' Жк/";
        std::filesystem::create_directory(folder);
    }
    void TearDown() override {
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
        const auto r = RunCommand(kOrder + " render --record " + Quote(json) + " --method " +
                                      std::to_string(method) + " --out " + Quote(doc),
                                  true);
        EXPECT_EQ(r.status, 0) << r.err;
        if (expected) recordArgs += " " + Quote(json + ":" + std::to_string(method));
        return doc;
    }

    TCommandResult List(const std::string& args) { return RunCommand(kOrders + " list " + args, true); }

    // The script's verdict on the rows of a JSON export against the records rendered so far.
    std::string Rows(const std::string& json, bool masked = false) {
        return RunCommand("/usr/bin/python3 " + Quote(kScript) + " rows " + Quote(json) +
                          (masked ? " --masked" : "") + recordArgs)
            .out;
    }

    std::string Python(const std::string& args) {
        const auto r = RunCommand("/usr/bin/python3 " + Quote(kScript) + " " + args, true);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string marker, folder, recordArgs;
};

#ifdef QV_HAVE_RENDER

TEST_F(QuorvelOrders, ReadsBackEveryRenderedEmailDocumentIntoItsRecord) {
    std::string docs;
    for (const int method : {21, 23}) {
        auto records = Records();
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].ControlNumber[0] = method == 21 ? 'P' : 'Q'; // one order per document
            docs += " " + Quote(Render(records[i], method,
                                       "order " + std::to_string(i) + "-" + std::to_string(method)));
        }
    }
    const std::string json = folder + "orders é.json", csv = folder + "orders é.csv";
    const auto revealed = List("--reveal-card --json " + Quote(json) + " --csv " + Quote(csv) + docs);
    EXPECT_EQ(revealed.status, 0) << revealed.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_EQ(Python("csv " + Quote(csv) + " " + Quote(json)), "same\n");
    EXPECT_NE(revealed.out.find("VISA 4111 1111 1111 1111"), std::string::npos) << revealed.out;

    const auto masked = List("--json " + Quote(json) + " --csv " + Quote(csv) + docs);
    EXPECT_EQ(masked.status, 0) << masked.err;
    EXPECT_EQ(Rows(json, true), "ok\n");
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

TEST_F(QuorvelOrders, ReadsMailboxesAndMailsThatPythonWrote) {
    const auto records = Records();
    std::string docs;
    for (std::size_t i = 0; i < records.size(); ++i) // the damaged fourth is checked on its own
        docs += " " +
                Quote(Render(records[i], i == 1 || i == 4 ? 23 : 21, "doc" + std::to_string(i + 1), i != 3));
    Python("build " + Quote(folder) + docs);
    const auto docLines = TextLines(ReadFileBytes(folder + "doc4.txt"));
    const auto namf =
        std::find_if(docLines.begin(), docLines.end(), [](auto& l) { return l.rfind("[NAMF]", 0) == 0; });
    const std::string namfLine = std::to_string(namf - docLines.begin() + 1);

    const std::string json = folder + "rows.json", csv = folder + "rows.csv";
    const auto mbox = List("--reveal-card --json " + Quote(json) + " --csv " + Quote(csv) + " " +
                           Quote(folder + "orders.mbox"));
    EXPECT_EQ(mbox.status, 1) << mbox.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_EQ(Python("csv " + Quote(csv) + " " + Quote(json)), "same\n");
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
    EXPECT_EQ(rows.find("orders.mbox, message 2\""), std::string::npos);
    const std::string damaged = folder + "orders.mbox, message 6, the body, line " + namfLine +
                                ": [NAMF] has an odd number of hex digits";
    EXPECT_NE(mbox.err.find(damaged), std::string::npos) << mbox.err;
    EXPECT_NE(rows.find(damaged), std::string::npos);
    EXPECT_NE(rows.find("\"ControlNumber\": \"GGG-444-HHHHH\""), std::string::npos);

    // The same mail as a Maildir and as single files.
    const auto maildir = List("--reveal-card --json " + Quote(json) + " " + Quote(folder + "Maildir"));
    EXPECT_EQ(maildir.status, 1) << maildir.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_NE(maildir.err.find(folder + "Maildir/new/"), std::string::npos) << maildir.err;
    std::string emls;
    for (int i = 1; i <= 9; ++i) emls += " " + Quote(folder + "eml/" + std::to_string(i) + ".eml");
    const auto singles = List("--reveal-card --json " + Quote(json) + emls);
    EXPECT_EQ(singles.status, 1) << singles.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_NE(singles.err.find(folder + "eml/6.eml, the body, line " + namfLine + ": [NAMF]"),
              std::string::npos);
}

TEST_F(QuorvelOrders, ReadsOrdersDeliveredToAnSmtpServer) {
    qv::test::TSmtpSink sink;
    const auto records = Records();
    // What the program's online order sends: the document as the body.
    // (Once quorvel-order send exists, it belongs here as well.)
    const std::string first = Render(records[0], 23, "online");
    const auto sent = RunCommand(kMail + " send --quiet --timeout 20 --server " + sink.Server() +
                                     " --from 'Renee Mueller <renee@example.fr>' --to orders@kestrune.example"
                                     " --subject Order --body " +
                                     Quote(first),
                                 true);
    ASSERT_EQ(sent.status, 0) << sent.err;
    auto second = records[1];
    Python("smtp " + std::to_string(sink.Port()) + " " + Quote(Render(second, 23, "python")));
    std::string emls;
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(sink.Has(std::to_string(n) + ".eml"));
        const std::string eml = folder + "received " + std::to_string(n) + ".eml";
        WriteFileBytes(eml, sink.File(std::to_string(n) + ".eml"));
        emls += " " + Quote(eml);
    }
    const std::string json = folder + "rows.json";
    const auto r = List("--reveal-card --json " + Quote(json) + emls);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Rows(json), "ok\n");
    EXPECT_NE(ReadFileBytes(json).find("\"MailFrom\": \"Renee Mueller <renee@example.fr>\""),
              std::string::npos);
}

#endif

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
    auto r = List("--reveal-card --csv " + Quote(csv) + " --json " + Quote(json) + " " + Quote(doc));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(csv.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)); // the link was replaced, not followed
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(json.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(other), "keep me");

    r = List("--csv " + Quote(csv) + " " + Quote(doc));
    ASSERT_EQ(r.status, 0) << r.err;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(csv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // Refused before anything is read or written.
    struct Case {
        std::string args, error;
    };
    const std::vector<Case> refused = {
        {"--csv " + Quote(doc) + " " + Quote(doc), "is one of the files to read"},
        {"--csv " + Quote(csv) + " --json " + Quote(csv) + " " + Quote(doc), "the same file"},
        {"--json " + Quote(folder) + " " + Quote(doc), "it is a folder"},
        {"--json " + Quote(folder + "no such folder/x.json") + " " + Quote(doc), "cannot write"},
        {"--csv", "needs a file name"},
        {"--bogus " + Quote(doc), "unknown option"},
        {"", "no files given"},
    };
    const std::string before = ReadFileBytes(doc), csvBefore = ReadFileBytes(csv);
    for (const auto& c : refused) {
        r = List(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(ReadFileBytes(doc), before);
    EXPECT_EQ(ReadFileBytes(csv), csvBefore);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file was left: " << e.path();

    r = RunCommand(kOrders + " --help", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--reveal-card"), std::string::npos);
}

TEST_F(QuorvelOrders, ListsAResentOrderOnceAndFlagsAChangedCopy) {
    auto record = Records()[0];
    record.Method = 23;
    auto write = [&](const TOrderRecord& r, const std::string& name) {
        TOrderRecord w = r;
        w.ScrambledCard = ScrambleCardNumber(w.ControlNumber, w.CardNumber);
        WriteFileBytes(folder + name, OrderDocumentText(w));
        return Quote(folder + name);
    };
    const std::string first = write(record, "first.txt"), again = write(record, "again.txt");
    auto changed = record;
    changed.Quantity = "2";
    changed.CardNumber = "4012 8888 8888 1881";
    const std::string other = write(changed, "changed.txt");
    const std::string json = folder + "rows.json";

    auto r = List("--json " + Quote(json) + " " + first + " " + again);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string rows = ReadFileBytes(json);
    EXPECT_NE(
        rows.find("\"Source\": [\"" + folder + "first.txt\", \"" + folder + "again.txt\"], \"Problems\": []"),
        std::string::npos)
        << rows;

    r = List("--json " + Quote(json) + " " + first + " " + other);
    EXPECT_EQ(r.status, 1);
    const std::string flag = "came again with another quantity and card";
    EXPECT_NE(r.err.find(folder + "changed.txt, line "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": the order AAA-111-BBBBB " + flag + "\n"), std::string::npos) << r.err;
    rows = ReadFileBytes(json);
    EXPECT_NE(rows.find("\"Problems\": [\"" + folder + "changed.txt: " + flag + "\"]"), std::string::npos)
        << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows; // one row
    EXPECT_EQ((r.err + rows + r.out).find("4012"), std::string::npos);
}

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
    WriteFileBytes(folder + "bad sender.eml",
                   "From: abc>def<\r\nSubject: x\r\n\r\n" + OrderDocumentText(record));
    const std::string json = folder + "rows.json";
    const auto r = List("--json " + Quote(json) + " " + Quote(folder + "missing.txt") + " " +
                        Quote(folder + "just a folder") + " " + Quote(folder + "empty.txt") + " " +
                        Quote(folder + "binary.bin") + " " + Quote(folder + "bad sender.eml") + " " +
                        Quote(folder + "broken.eml") + " " + Quote(doc));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt\": No such file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is a folder but no Maildir"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("broken.eml: the message's MIME structure is damaged (Cannot find boundary)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("binary.bin, line 2: the block holds none of the order's lines"), std::string::npos)
        << r.err;
    // The order, seen in three files.
    const std::string rows = ReadFileBytes(json);
    EXPECT_NE(rows.find("\"Source\": [\"" + folder + "bad sender.eml\", \"" + folder + "broken.eml\", \"" +
                        doc + "\"]"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("\"MailFrom\": \"abc>def<\""), std::string::npos) << rows;
}

TEST_F(QuorvelOrders, ShowsProgressForLargeMailboxes) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt";
    WriteFileBytes(doc, OrderDocumentText(record));
    Python("many " + Quote(folder + "big.mbox") + " 2500 " + Quote(doc));
    const std::string json = folder + "rows.json";
    const auto r = List("--json " + Quote(json) + " " + Quote(folder + "big.mbox"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("big.mbox: 100% (2500 messages)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(2000 messages)"), std::string::npos) << r.err; // small boxes stay quiet
    std::string sources;
    for (const int n : {1, 501, 1001, 1501, 2001})
        sources +=
            std::string(n == 1 ? "" : ", ") + "\"" + folder + "big.mbox, message " + std::to_string(n) + "\"";
    EXPECT_NE(ReadFileBytes(json).find("\"Source\": [" + sources + "]"), std::string::npos)
        << ReadFileBytes(json);
}

TEST_F(QuorvelOrders, LeavesThePreviousExportWhenInterrupted) {
    auto record = Records()[0];
    record.Method = 21;
    record.ScrambledCard = ScrambleCardNumber(record.ControlNumber, record.CardNumber);
    const std::string doc = folder + "order.txt", box = folder + "big.mbox", json = folder + "rows.json";
    WriteFileBytes(doc, OrderDocumentText(record));
    Python("many " + Quote(box) + " 20000 " + Quote(doc));
    WriteFileBytes(json, "the export of yesterday");

    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {kOrders.c_str(), "list", "--json", json.c_str(), box.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    // The first progress line comes while thousands of messages are still to read.
    std::string seen;
    char c;
    while (seen.find('%') == std::string::npos && ::read(err[0], &c, 1) == 1) seen += c;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << seen;
    EXPECT_EQ(ReadFileBytes(json), "the export of yesterday");
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

} // namespace
