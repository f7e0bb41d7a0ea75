// quorvel-order send as publishers run it: a record in an odd folder sent to
// aiosmtpd over STARTTLS, read back by Python's email package; and its one-line
// errors, also for a server that offers no encryption or says nothing.
#include "BarCodeReader.h" // ShellQuote
#include "SendPeers.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "mail/SmtpSink.h"
#include "order/OrderDocument.h"
#include "order/OrderRecordJson.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// What the progress says when an order without card data goes where the server offers no encryption.
constexpr const char* kInTheClear =
    "Sending order without encryption: the server offers none, and the order holds no payment details\n";

// Builds a card order (payment type 1 by default) whose name, address and answer hold bytes
// outside ASCII, with spaces around the price and after the address and answer. The sends below
// must carry these as they are.
TOrderRecord Record(const std::string& price = "  19.95", int paymentType = 1) {
    TOrderRecord r;
    // The literal is split so the hex escape ends before the next letter; written as one literal,
    // the escape would swallow the "e" as a further hex digit.
    r.First = "Ren\xe9"
              "e";
    r.Last = "M\xfcller";
    r.Address = "12 Rue de l'\xc9glise ";
    r.City = "Lyon";
    r.Country = "France";
    r.Email = "renee@example.fr";
    r.Phone = "+33 4 78 00 00 00";
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2031";
    r.Quantity = "3";
    r.PaymentType = paymentType;
    r.FaxMailOrders = true;
    r.EmailOrders = true;
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = price;
    r.ControlNumber = "7QX-4K2-ZP9AB";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend \x80   ";
    return r;
}

class QuorvelOrderSend : public ::testing::Test {
protected:
    void SetUp() override {
        // The marker file reserves a unique name. The test folder is that name plus a space,
        // quotes and non-ASCII letters, which checks the tool's handling of odd paths. TearDown
        // removes the folder before the marker so the name stays reserved until the end.
        marker = CreateUniqueFile(TempFolder(), "tool");
        folder = marker + " Заказ 'é'/";
        // Makes the test folder and its tmp child in one call. Run points TMPDIR at tmp so the
        // tests can check that the tool leaves nothing there.
        std::filesystem::create_directories(folder + "tmp");
        record = folder + "record é.json";
        WriteFileBytes(record, OrderRecordToJson(Record()));
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    // The tool with a temporary folder of its own, to see what it leaves there.
    TCommandResult Run(const std::string& args) {
        // Every path is shell-quoted because the folder name holds spaces and quotes. The TMPDIR
        // prefix applies to this one command only.
        return RunCommand("TMPDIR=" + ShellQuote(folder + "tmp") + " " + ShellQuote(QV_QUORVEL_ORDER_BIN) +
                              " send " + args,
                          true);
    }

    std::string marker, folder, record;
};

TEST_F(QuorvelOrderSend, SendsTheRecordsOnlineOrderAsTheProgramDoes) {
    // The sink offers STARTTLS with a certificate for localhost and 127.0.0.1. Its CA file is
    // passed as --ca-file below so the tool can check the server.
    TSmtpSink sink({"--starttls", "DNS:localhost,IP:127.0.0.1"});
    const auto r =
        Run("--record " + ShellQuote(record) + " --server localhost:" + std::to_string(sink.Port()) +
            " --ca-file " + ShellQuote(sink.CAFile()) + " --timeout 20");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Sending order\nOrder sent to orders@kestrune.example over an encrypted connection\n");

    // The expected message is the stored record plus what the tool adds for an online send: method
    // 23 and the card scrambled with the control number.
    TOrderRecord sent = Record();
    sent.Method = 23;
    sent.ScrambledCard = ScrambleCardNumber(sent.ControlNumber, sent.CardNumber);
    EXPECT_EQ(sink.File("0.tls"), "yes");
    EXPECT_EQ(sink.File("0.subject"), "Order");
    EXPECT_EQ(sink.File("0.to"), "Kestrune Software\torders@kestrune.example\n");
    EXPECT_EQ(sink.File("0.from"), "Renée Müller\nrenee@example.fr");
    // The body read back ends with one CRLF more than the document text.
    EXPECT_EQ(sink.File("0.body"), OrderDocumentText(sent) + "\r\n");
    // The document lived only for the send.
    EXPECT_TRUE(std::filesystem::is_empty(folder + "tmp"));

    // A free order goes where the server offers no encryption, and says so.
    TSmtpSink plain;
    // A price of "0.00" with payment type 0 holds no card, so the plain sink may take it. No
    // --ca-file or --timeout is needed.
    WriteFileBytes(record, OrderRecordToJson(Record("0.00", 0)));
    const auto free = Run("--record " + ShellQuote(record) + " --server " + plain.Server());
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(free.out, "Sending order\n" + std::string(kInTheClear) +
                            "Order sent to orders@kestrune.example without encryption\n");
    EXPECT_EQ(plain.File("0.tls"), "no");
}

// Each case must end with status 1 and exactly one stderr line behind the tool's prefix. That
// holds for argument errors found before any connection as well as for a refused card order and a
// server that never greets.
TEST_F(QuorvelOrderSend, SaysWhatWentWrongInOneLine) {
    TSmtpSink plain;
    TScriptServer silent(SilentSmtp());
    const std::string rec = "--record " + ShellQuote(record);
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"", "send: --record is missing"},
        {rec, "send: --server is missing"},
        {rec + " --server", "send: --server needs a value"},
        {rec + " --server ''", "send: --server is empty"},
        {rec + " --server a --server b", "send: --server given twice"},
        {rec + " --server a --port 25", "send: unknown argument \"--port\" (see --help)"},
        {rec + " --server a --timeout 0",
         "send: --timeout needs a number of seconds from 1 to 86400, not \"0\""},
        {rec + " --server a --timeout 5s",
         "send: --timeout needs a number of seconds from 1 to 86400, not \"5s\""},
        {rec + " --server a --ca-file " + ShellQuote(folder),
         "send: --ca-file \"" + folder + "\" is not a readable file"},
        {"--record " + ShellQuote(folder) + " --server a",
         "cannot read the record: \"" + folder + "\" is a folder"},
        {rec + " --server " + plain.Server(),
         "Email send error. -- The server offers no encrypted connection (STARTTLS). Your order holds your "
         "card "
         "details, so it was not sent. Please order by fax or by postal mail instead."},
        {rec + " --server " + silent.Server() + " --timeout 1",
         "Email send error. -- Operation timed out. Please try again later, or order by fax or by postal mail "
         "instead."},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "quorvel-order: " + c.message + "\n") << c.args;
    }
    // The plain sink never got a message, because the card order was refused before any data went
    // out.
    EXPECT_FALSE(plain.Has("0.eml"));
    EXPECT_TRUE(std::filesystem::is_empty(folder + "tmp"));
}

// A server that takes the whole message and then says nothing.
TEST_F(QuorvelOrderSend, AServerSilentAfterTheMessageNeitherHoldsItNorKeepsTheOrderOnDisk) {
    // The server thread sets this flag and the helper threads below read it, so it must be atomic.
    std::atomic<bool> taken = false;
    TScriptServer quiet([&](TScriptPeer& peer) {
        peer.Line("220 test.example ESMTP");
        // Every command except DATA gets "250 ok", so the tool gets as far as DATA. After the
        // message has been read, the server sends no reply and only waits for the client to hang
        // up.
        for (std::string line = peer.ReadLine(); !peer.eof; line = peer.ReadLine()) {
            if (line != "DATA") {
                peer.Line("250 ok");
                continue;
            }
            peer.Line("354 go ahead");
            peer.ReadData();
            taken = true;
            peer.WaitForClose();
            return;
        }
    });
    // Payment type 5 with a price holds no card, so the unencrypted server is allowed and the
    // in-the-clear notice is printed.
    WriteFileBytes(record, OrderRecordToJson(Record("19.95", 5)));
    const std::string args = "--record " + ShellQuote(record) + " --server " + quiet.Server();

    // --timeout bounds the wait for the server's word on the message too.
    const auto r = Run(args + " --timeout 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Sending order\n" + std::string(kInTheClear));
    EXPECT_EQ(r.err, "quorvel-order: Email send error. -- Operation timed out. Please try again later, or order "
                     "by fax or by postal mail instead.\n");
    // Shows that the timeout came after the whole message was sent, not during the dialogue before
    // it.
    EXPECT_TRUE(taken);

    // Stopped while it waits, or crashed: nothing of the order is left in the temporary folder,
    // and the process still ends by its signal.
    const struct {
        const char* name;
        int status;
    } signals[] = {{"TERM", 143}, {"SEGV", 139}, {"ABRT", 134}, {"BUS", 135}};
    for (const auto& sig : signals) {
        SCOPED_TRACE(sig.name);
        taken = false;
        const std::string flag = folder + "taken";
        DeleteFileQuietly(flag);
        // Polls at most 600 × 50 ms = 30 s for the server to take the message. It then creates the
        // flag whether or not the message came, so the shell loop always ends.
        std::thread signal([&] {
            for (int i = 0; i < 600 && !taken; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WriteFileBytes(flag, "");
        });
        // The shell starts the tool in the background, waits for the flag, sends the signal, waits
        // for the tool and echoes its status. Stdout therefore holds the tool's progress followed
        // by the status line.
        const auto stopped =
            RunCommand("TMPDIR=" + ShellQuote(folder + "tmp") + " " + ShellQuote(QV_QUORVEL_ORDER_BIN) +
                       " send " + args + " --timeout 30 & pid=$!; while [ ! -e " + ShellQuote(flag) +
                       " ]; do sleep 0.05; done; kill -" + sig.name + " $pid; wait $pid; echo $?");
        signal.join();
        EXPECT_EQ(stopped.out, "Sending order\n" + std::string(kInTheClear) + std::to_string(sig.status) + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(folder + "tmp"));
    }
}

} // namespace
