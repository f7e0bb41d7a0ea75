// SendOrder against real peers: aiosmtpd with and without STARTTLS, scripted
// SMTP servers on loopback, and the stand-in pppd as the dial-up service.
#include "order/OrderSend.h"

#include "SendPeers.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "mail/SmtpSink.h"
#include "net/RasProvider.h"
#include "net/agRasCmp.h"
#include "order/OrderDocument.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

TOrderRecord Record(const std::string& price = "19.95", int paymentType = 1) {
    TOrderRecord r;
    r.Method = mrEmailNow;
    r.First = "Zo\xeb";
    r.Last = "Lima";
    r.Address = "12 Main Street Apt 4";
    r.City = "Li\xe8ge";
    r.Country = "Belgium";
    r.Email = "zoe@example.be";
    r.Phone = "(555) 123-4567";
    r.Quantity = "1";
    r.PaymentType = paymentType;
    r.CardNumber = paymentType >= 1 && paymentType <= 4 ? "4111 1111 1111 1111" : "";
    r.Month = "12";
    r.Year = "2031";
    r.PhoneOrders = true;
    r.EmailOrders = true;
    r.VendorPhone = "+44 20 7946 0000";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.CompanyName = "Kestrune";
    r.ProductName = "Orrery";
    r.Price = price;
    r.ControlNumber = "7QX-4K2-ZP9AB";
    SettleCardFields(r); // as every record the program makes or reads
    r.Question1 = "How did you hear about Orrery?";
    r.Answer1 = "From a friend \x80 ";
    return r;
}

class OrderSend : public ::testing::Test {
protected:
    void SetUp() override {
        Winsock().LoadWinsock();
        document = pppd.folder / "order \xc3\xa9 \xd0\x96.txt";
        text = OrderDocumentText(Record());
        SaveOrderDocument(document, text);
        sender.SetBar = [this](int bar) { trace.push_back(std::to_string(bar)); };
        sender.SetStatus = [this](const std::string& status) { trace.push_back(status); };
        sender.Mailer.SetTimeOut(10);
    }

    TOnlineOrder Order(const std::string& server, const TOrderRecord& record = Record()) {
        return OnlineOrderOf(record, document, server);
    }
    // A dialer of the stand-in's entry that follows the course.
    TagRas& Dialer(const std::string& course) {
        pppd.Course(course);
        dialer = std::make_unique<TagRas>(MakePppdProvider());
        dialer->SetService(TPppdStandIn::kEntry);
        dialer->Password = "dial secret";
        dialer->SetTimeOut(10);
        dialer->OnDisconnected = [this](TagRas*) { events.push_back("hung up"); };
        return *dialer;
    }
    // The exception's text; empty when the order went.
    std::string Send(const TOnlineOrder& order, TagRas* ras) {
        try {
            sender.SendOrder(order, ras);
        } catch (const std::exception& e) {
            events.push_back("raised");
            return e.what();
        }
        return {};
    }

    TRecordingSeams seams;
    TPppdStandIn pppd;
    std::string document, text;
    TOrderSender sender;
    std::unique_ptr<TagRas> dialer;
    std::vector<std::string> trace, events;
};

TEST_F(OrderSend, DialsSendsTheDocumentEncryptedAndHangsUp) {
    TSmtpSink sink({"--starttls", "DNS:localhost,IP:127.0.0.1"});
    sender.Mailer.CAFile = sink.CAFile();
    TagRas& ras = Dialer(TPppdStandIn::kConnects);
    EXPECT_EQ(Send(Order("localhost:" + std::to_string(sink.Port())), &ras), "");
    EXPECT_EQ(trace, (std::vector<std::string>{"0", "Dialing work isp", "50", "Sending order", "100",
                                               "Disconnecting"}));
    EXPECT_EQ(events, std::vector<std::string>{"hung up"});
    EXPECT_TRUE(pppd.HungUp());

    EXPECT_EQ(sink.File("0.tls"), "yes");
    EXPECT_EQ(sink.File("0.subject"), "Order");
    EXPECT_EQ(sink.File("0.to"), "Kestrune\torders@kestrune.example\n");
    EXPECT_EQ(sink.File("0.from"), "Zo\xc3\xab Lima\nzoe@example.be");
    EXPECT_EQ(sink.File("0.envelope"), "zoe@example.be\norders@kestrune.example\n");
    // Every byte of the document, and the empty line the conversation puts before its final dot.
    EXPECT_EQ(sink.File("0.body"), text + "\r\n");

    // Already connected: no dial, no hang-up, the gauge left at half way; the
    // recipients do not pile up from one send to the next.
    trace.clear();
    EXPECT_EQ(Send(Order(sink.Server()), nullptr), "");
    EXPECT_EQ(trace, (std::vector<std::string>{"50", "Sending order"}));
    EXPECT_EQ(sink.File("1.envelope"), "zoe@example.be\norders@kestrune.example\n");
    EXPECT_EQ(sink.File("1.body"), text + "\r\n");
    EXPECT_EQ(pppd.Log().size(), 2u); // the one dial: its start and its end
}

TEST_F(OrderSend, CardDetailsGoOnlyEncryptedAFreeOrderMayGoPlain) {
    TSmtpSink plain;
    const std::string refused = "Email send error. -- The server offers no encrypted connection (STARTTLS). "
                                "Your order holds your card "
                                "details, so it was not sent. Please order by telephone instead.";
    EXPECT_EQ(Send(Order(plain.Server()), nullptr), refused);
    EXPECT_FALSE(plain.Has("0.eml"));

    // What the script server hears: the greeting and goodbye, nothing of the order.
    TScriptServer script(PlainSmtp());
    EXPECT_EQ(Send(Order(script.Server()), nullptr), refused);
    script.Stop();
    for (const std::string& line : script.Received())
        EXPECT_TRUE(line.starts_with("EHLO ") || line == "QUIT") << line;

    // Paid by check: nothing of a card to protect, and the customer is told it goes in the clear.
    EXPECT_FALSE(CarriesCardDetails(Record("19.95", 5)));
    trace.clear();
    EXPECT_EQ(Send(Order(plain.Server(), Record("19.95", 5)), nullptr), "");
    EXPECT_EQ(plain.File("0.tls"), "no");
    EXPECT_NE(std::find(trace.begin(), trace.end(),
                        "Sending order without encryption: the server offers none, and the order holds no "
                        "payment details"),
              trace.end());

    // A record not settled by the program, with card data under any payment type, is protected.
    for (const int type : {0, 5}) {
        TOrderRecord stray = Record("19.95", type);
        stray.CardNumber = "4111 1111 1111 1111";
        EXPECT_TRUE(CarriesCardDetails(stray)) << type;
        stray.CardNumber.clear();
        stray.Month = "12";
        EXPECT_TRUE(CarriesCardDetails(stray)) << type;
    }

    // Free, and a customer without a first name: no blank before the last name.
    TOrderRecord free = Record("  0.00", 0);
    free.First.clear();
    EXPECT_FALSE(CarriesCardDetails(free));
    EXPECT_EQ(Send(Order(plain.Server(), free), nullptr), "");
    EXPECT_EQ(plain.File("1.tls"), "no");
    EXPECT_EQ(sender.Msg.Sender().Name(), "Lima");

    EXPECT_EQ(OtherWaysToOrder(true, true), "by telephone, by fax or by postal mail");
    EXPECT_EQ(OtherWaysToOrder(false, true), "by fax or by postal mail");
    TOrderRecord emailOnly = Record();
    emailOnly.PhoneOrders = false;
    EXPECT_EQ(
        Send(Order(plain.Server(), emailOnly), nullptr),
        "Email send error. -- The server offers no encrypted connection (STARTTLS). Your order holds your "
        "card details, so it was not sent. Please choose another way to order.");
}

TEST_F(OrderSend, EveryFailureAfterTheDialNamesItsStageAndHangsUpFirst) {
    TScriptServer rejecting(
        PlainSmtp("220 test.example ESMTP",
                  {{"RCPT", "550 5.1.1 <orders@kestrune.example>: Recipient address rejected"}}));
    TScriptServer closed(PlainSmtp("554 5.3.2 No service here"));
    TScriptServer silent(SilentSmtp());
    const TOrderRecord free = Record("0.00", 0);
    struct Case {
        const char* what;
        TOnlineOrder order;
        std::string expected;
        std::function<void()> before = nullptr;
    };
    const std::vector<Case> cases{
        {"order file gone", Order(rejecting.Server(), free),
         "Could not load " + document + " -- Cannot open file \"" + document +
             "\". No such file or directory",
         [&] { DeleteFileQuietly(document); }},
        {"no server", Order("", free), "Email send error. -- Server property is required"},
        {"recipient refused", Order(rejecting.Server(), free),
         "Email send error. -- 550 5.1.1 <orders@kestrune.example>: Recipient address rejected"},
        {"no service", Order(closed.Server(), free), "Email send error. -- 554 5.3.2 No service here"},
        {"silent server", Order(silent.Server(), free), "Email send error. -- Operation timed out",
         [&] { sender.Mailer.SetTimeOut(1); }},
        {"cancelled", Order(silent.Server(), free), "Email send error. -- Operation has been canceled",
         [&] {
             seams.onProcessMessages = [&] {
                 if (!trace.empty() && trace.back() == "Sending order") sender.Cancel();
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveOrderDocument(document, text);
        TagRas& ras = Dialer(TPppdStandIn::kConnects);
        events.clear();
        trace.clear();
        if (c.before) c.before();
        // A failure the customer did not choose suggests the other ways to order.
        const bool suggests = c.expected.starts_with("Email send error. -- ") && !c.expected.ends_with("canceled");
        EXPECT_EQ(Send(c.order, &ras),
                  c.expected + (suggests ? ". Please try again later, or order by telephone instead." : ""));
        EXPECT_EQ(events, (std::vector<std::string>{"hung up", "raised"}));
        EXPECT_TRUE(pppd.HungUp());
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "Disconnecting"), 0);
        ::unlink((pppd.folder / "log").c_str());
        seams.onProcessMessages = nullptr;
        sender.Mailer.SetTimeOut(10);
    }
}

TEST_F(OrderSend, ADialThatFailsTimesOutOrIsCancelledSendsNothingAndLeavesNoLineUp) {
    TSmtpSink sink;
    const TOnlineOrder order = Order(sink.Server(), Record("0.00", 0));

    // The service's own error, as the dial-up component gives it; it hung up itself.
    TagRas& busy = Dialer(TPppdStandIn::kBusy);
    EXPECT_EQ(Send(order, &busy), "The line is busy.");
    EXPECT_EQ(trace, (std::vector<std::string>{"0", "Dialing work isp"}));

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "timed out");
        ::unlink((pppd.folder / "log").c_str());
        TagRas& ras = Dialer(TPppdStandIn::kNeverConnects);
        events.clear();
        if (cancel) {
            // Once pppd is under way, as a customer sees it dialling.
            seams.onProcessMessages = [&] {
                if (pppd.Dialled()) sender.Cancel();
            };
        } else {
            ras.SetTimeOut(1);
        }
        EXPECT_EQ(Send(order, &ras), cancel ? "Operation has been canceled" : "Operation timed out");
        EXPECT_EQ(events, (std::vector<std::string>{"hung up", "raised"}));
        EXPECT_TRUE(pppd.HungUp());
        seams.onProcessMessages = nullptr;
    }
    EXPECT_FALSE(sink.Has("0.eml"));
}

} // namespace
