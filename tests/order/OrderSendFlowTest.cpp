// The buy flow of the real program for an order sent online, from the main
// window through the method dialog, the order form and the progress dialog to
// the end of the program or back to the main window: against aiosmtpd (with
// STARTTLS under a certificate authority made for the run), scripted servers
// and the stand-in pppd. And the telephone order, to the installed product.
#include "OrderUi.h"
#include "SendPeers.h"
#include "ShellUiFixture.h"
#include "base/TempFiles.h"
#include "mail/SmtpSink.h"
#include "net/agRasCmp.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"
#include "order/OrderForms.h"
#include "order/OrderSend.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

using namespace qv;
using namespace qvtest;
using qv::test::TNmPeer;
using qv::test::TPppdStandIn;
using qv::test::TScopedEnv;
using qv::test::TScriptServer;
using qv::test::TSmtpSink;

namespace {

// What the progress dialog showed while the message went out.
struct TDuringSend {
    bool seen = false, progressVisible = false, cancelVisible = false;
    QString title, status;
    int bar = -1;
    std::string fileName, document;
};

class OnlineOrder : public ShellUi {
protected:
    void SetUp() override {
        ShellUi::SetUp();
        // The program's waits service its event queue; so do they here.
        rec->onProcessMessages = [] { QCoreApplication::processEvents(); };
    }

    TProgramWindows& StartProduct(const std::string& smtpServer, const std::string& price = "19.95") {
        auto p = Product();
        for (auto& field : p.fields)
            if (field.first == "Price") field.second = price;
        p.fields.push_back({"OrderMethods", "15"});
        p.fields.push_back({"PaymentMethods", "31"});
        p.fields.push_back({"Question1", "How did you hear about Orrery?"});
        p.fields.push_back({"OrderEmail", "orders@kestrune.example"});
        p.fields.push_back({"ContactEmail", "help@kestrune.example"});
        p.fields.push_back({"SmtpServer", smtpServer});
        auto& w = Start(p);
        Forms().Sender->Mailer.SetTimeOut(10);
        Forms().Sender->Mailer.OnSending = [this](TagSocket*) {
            during.seen = true;
            during.progressVisible = windows->ProgDlg()->isVisible();
            during.title = windows->ProgDlg()->windowTitle();
            during.status = windows->ProgDlg()->MsgST->text();
            during.bar = windows->ProgDlg()->Bar->value();
            during.cancelVisible = windows->ProgDlg()->CancelBtn->isVisible();
            during.fileName = Forms().OrderFileName();
            during.document = ReadText(during.fileName);
        };
        return w;
    }
    TOrderForms& Forms() { return *static_cast<TOrderForms*>(windows->Order.get()); }

    // Chooses "Via Email Now" (and the dial-up entry, when given), fills the order
    // form with a typical customer and sends it with "Send Email".
    void Buy(const std::string& dialupEntry = {}, bool paid = true) {
        bool filled = false;
        WhenShown("MethDlg", [&](QWidget* m) {
            Find<QRadioButton>(m, "EmailRadio")->click();
            if (!dialupEntry.empty()) {
                auto* combo = Find<QComboBox>(m, "DialupCombo");
                combo->setCurrentIndex(combo->findText(QString::fromStdString(dialupEntry)));
                Find<QLineEdit>(m, "PasswordTE")->setText("dial secret");
            }
            WhenShown("LaterDlg", [&](QWidget* d) {
                auto& dlg = *static_cast<TLaterDlg*>(d);
                FillContact(dlg);
                dlg.FnameTE->setText("Zoë");
                dlg.NextBtn->click();
                FillAddress(dlg);
                if (paid) FillCard(dlg);
                dlg.NextBtn->click();
                dlg.Answer[0]->setPlainText("From a friend");
                filled = true;
                Find<QPushButton>(d, "EmailBtn")->click();
            });
            Find<QPushButton>(m, "OKBtn")->click();
        });
        windows->MainFrm->UnlockBtn->click();
        EXPECT_TRUE(filled);
    }

    // The program ended after the box that says the order went.
    void ExpectSent() {
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, "");
        EXPECT_EQ(
            rec->boxes[0].text,
            "Your order has been successfully sent.\r\nRun your email program in a few minutes and check "
            "your mail.");
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Information);
        EXPECT_TRUE(Quitting);
        EXPECT_FALSE(windows->MainFrm->isVisible());
        EXPECT_FALSE(windows->ProgDlg()->isVisible());
        EXPECT_FALSE(FileExists(Forms().OrderFileName()));
    }
    // The warning box, and the customer back at the main window to choose again.
    void ExpectFailed(const std::string& text) {
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, "Error sending order");
        EXPECT_EQ(rec->boxes[0].text, text);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Warning);
        EXPECT_FALSE(Quitting);
        EXPECT_TRUE(windows->MainFrm->isVisible());
        EXPECT_FALSE(windows->ProgDlg()->isVisible());
        EXPECT_FALSE(windows->ProgDlg()->CancelBtn->isVisible());
        EXPECT_FALSE(Forms().OrderFileName().empty());
        EXPECT_FALSE(FileExists(Forms().OrderFileName()));
    }

    TDuringSend during;
};

} // namespace

TEST_F(OnlineOrder, ArrivesEncryptedInTheVendorsMailboxAsTheDocumentAndEndsTheProgram) {
    // Already connected, or dialled by pppd or by NetworkManager first.
    for (const std::string dial : {"", "pppd", "networkmanager"}) {
        SCOPED_TRACE(dial.empty() ? "already connected" : dial);
        SetUp();
        TPppdStandIn pppd;
        pppd.Course(std::string("password\n") + TPppdStandIn::kConnects);
        TScopedEnv env;
        std::unique_ptr<TNmPeer> nm;
        if (dial == "networkmanager") {
            nm = std::make_unique<TNmPeer>(
                R"({"connections": [{"id": "Mobile ISP", "type": "gsm", "password": "dial secret", "flags": 1}]})");
            env.Set("QUORVEL_DIALUP", "networkmanager");
            env.Set("DBUS_SYSTEM_BUS_ADDRESS", nm->Address());
        }
        TSmtpSink sink({"--starttls", "DNS:localhost,IP:127.0.0.1"});
        // The authority made for the run, trusted as OpenSSL lets a user add one.
        env.Set("SSL_CERT_FILE", sink.CAFile());
        StartProduct("localhost:" + std::to_string(sink.Port()));
        Buy(dial == "pppd" ? TPppdStandIn::kEntry : dial == "networkmanager" ? "Mobile ISP" : "");

        ASSERT_TRUE(during.seen) << (rec->boxes.empty() ? "" : rec->boxes[0].text);
        EXPECT_TRUE(during.progressVisible);
        EXPECT_EQ(during.title, "Communication session progress");
        EXPECT_EQ(during.status, "Sending order");
        EXPECT_EQ(during.bar, 50);
        EXPECT_TRUE(during.cancelVisible);
        ExpectSent();
        EXPECT_EQ(windows->ProgDlg()->Bar->value(), dial.empty() ? 50 : 100);

        // As Python's email package reads it: the vendor from the customer, and
        // the document whole (with the empty line the conversation ends on).
        EXPECT_EQ(sink.File("0.tls"), "yes");
        EXPECT_EQ(sink.File("0.subject"), "Order");
        EXPECT_EQ(sink.File("0.to"), "Kestrune\torders@kestrune.example\n");
        EXPECT_EQ(sink.File("0.from"), "Zoë Lima\nana@example.com");
        EXPECT_EQ(sink.File("0.body"), during.document + "\r\n");
        EXPECT_NE(during.document.find("Zo\xeb Lima\r\n"), std::string::npos);
        EXPECT_NE(during.document.find("[EMNW]\r\n"), std::string::npos);

        // The password typed in the method dialog reached the service, and the line went down.
        EXPECT_EQ(pppd.Dialled(), dial == "pppd");
        if (dial == "pppd") {
            EXPECT_TRUE(pppd.Logged("password dial secret"));
            EXPECT_TRUE(pppd.HungUp());
        }
        if (nm) {
            EXPECT_TRUE(nm->Saw("secrets Mobile ISP gsm dial secret"));
            EXPECT_TRUE(nm->Saw("deactivate Mobile ISP"));
        }
        TearDown();
    }
}

TEST_F(OnlineOrder, WithoutEncryptionACardOrderIsRefusedAndAFreeOneGoes) {
    TSmtpSink plain;
    StartProduct(plain.Server());
    Buy();
    ExpectFailed(
        "Email send error. -- The server offers no encrypted connection (STARTTLS). Your order holds your "
        "card details, so it was not sent. Please order by telephone, by fax or by postal mail instead.");
    EXPECT_FALSE(during.seen);
    EXPECT_FALSE(plain.Has("0.eml"));

    SetUp();
    StartProduct(plain.Server(), "0.00");
    Buy({}, false);
    ExpectSent();
    EXPECT_EQ(plain.File("0.tls"), "no");
    EXPECT_EQ(plain.File("0.body"), during.document + "\r\n");
}

TEST_F(OnlineOrder, ARefusalATimeOutOrACancelReturnsToTheMainWindow) {
    TScriptServer refusing(
        qv::test::PlainSmtp("220 test.example ESMTP",
                            {{"RCPT", "550 5.1.1 <orders@kestrune.example>: Recipient address rejected"}}));
    TScriptServer silent(qv::test::SilentSmtp());
    struct Case {
        const char* what;
        TScriptServer& server;
        std::string expected;
        const char* cancel; // how the customer gives up: the button or the window's close box
        bool shortTimeOut;
    } cases[] = {
        // A failure the customer did not choose: try again, or order another way.
        {"recipient refused", refusing,
         "Email send error. -- 550 5.1.1 <orders@kestrune.example>: Recipient address rejected. Please try "
         "again later, or order by telephone, by fax or by postal mail instead.",
         nullptr, false},
        {"silent until the time-out", silent,
         "Email send error. -- Operation timed out. Please try again later, or order by telephone, by fax or by "
         "postal mail instead.",
         nullptr, true},
        {"cancelled", silent, "Email send error. -- Operation has been canceled", "button", false},
        {"window closed", silent, "Email send error. -- Operation has been canceled", "close box", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        StartProduct(c.server.Server(), "0.00");
        if (c.shortTimeOut) Forms().Sender->Mailer.SetTimeOut(1);
        if (c.cancel) {
            // The customer gives up while the server keeps quiet.
            const bool button = std::string(c.cancel) == "button";
            rec->onProcessMessages = [this, button] {
                QCoreApplication::processEvents();
                auto* dlg = windows->ProgDlg();
                if (!dlg->CancelBtn->isVisible() || !dlg->CancelBtn->isEnabled()) return;
                if (button)
                    dlg->CancelBtn->click();
                else
                    dlg->close();
            };
        }
        Buy({}, false);
        ExpectFailed(c.expected);
        TearDown();
    }
}

TEST_F(OnlineOrder, ADialThatFailsSendsNothingAndAFailedSendHangsUpBeforeTheBox) {
    TPppdStandIn pppd;
    TScriptServer noService(qv::test::PlainSmtp("554 5.3.2 No service here"));

    pppd.Course(TPppdStandIn::kBusy);
    StartProduct(noService.Server(), "0.00");
    Buy(TPppdStandIn::kEntry, false);
    ExpectFailed("The line is busy.");
    EXPECT_EQ(noService.Connections(), 0);

    SetUp();
    ::unlink((pppd.folder / "log").c_str());
    pppd.Course(TPppdStandIn::kConnects);
    StartProduct(noService.Server(), "0.00");
    std::size_t boxesAtHangUp = 99;
    Forms().Methods()->Dialer->OnDisconnected = [&](TagRas*) { boxesAtHangUp = rec->boxes.size(); };
    Buy(TPppdStandIn::kEntry, false);
    ExpectFailed("Email send error. -- 554 5.3.2 No service here. Please try again later, or order by telephone, "
                 "by fax or by postal mail instead.");
    EXPECT_EQ(boxesAtHangUp, 0u);
    EXPECT_TRUE(pppd.HungUp());
    EXPECT_EQ(noService.Connections(), 1);
}

TEST_F(OnlineOrder, ATelephoneOrderInstallsTheFullProductAndEndsTheProgram) {
    auto& w = StartProduct("");
    WhenShown("MethDlg", [this](QWidget* m) {
        Find<QRadioButton>(m, "PhoneRadio")->click();
        ChooseFolderWhenAsked(target);
        Find<QPushButton>(m, "OKBtn")->click();
    });
    w.MainFrm->UnlockBtn->click();
    ASSERT_TRUE(FileExists(target + "/stars.txt")) << (rec->boxes.empty() ? "" : rec->boxes[0].text);
    EXPECT_TRUE(ReadText(target + "/stars.txt") == ReadText(fullDir + "/stars.txt"));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].caption, "Success");
    EXPECT_EQ(rec->boxes[0].text, "Orrery was successfully unlocked.\r\nIt was installed in " + target);
    EXPECT_FALSE(Forms().Later()->isVisible());
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(w.MainFrm->isVisible());
}
