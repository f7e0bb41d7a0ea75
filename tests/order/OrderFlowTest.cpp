// The buy flow of the real program through the real method dialog and order
// form, for every order method, up to the saving of the order; and the
// customer's details at the next start.
#include "OrderUi.h"
#include "ShellUiFixture.h"
#include "base/TempFiles.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"
#include "order/OrderForms.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace qv;
using namespace qvtest;

namespace {

class OrderFlow : public ShellUi {
protected:
    TProgramWindows& StartProduct(const char* orderMethods) {
        auto p = Product();
        p.fields.push_back({"OrderMethods", orderMethods});
        p.fields.push_back({"PaymentMethods", "31"});
        p.fields.push_back({"Question1", "How did you hear about Orrery?"});
        return Start(p);
    }
    TOrderForms& Forms() { return *static_cast<TOrderForms*>(windows->Order.get()); }
};

} // namespace

TEST_F(OrderFlow, EveryMethodRunsTheRealScreensUpToTheSavedOrder) {
    struct Case {
        const char* radio;
        int method;
        const char* finish;
    } cases[] = {
        {"FaxRadio", mrFax, "FaxBtn"},
        {"SaveEmailRadio", mrSaveEmail, "SaveEmailBtn"},
        {"MailRadio", mrMail, "SaveMailBtn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        SetUp();
        auto& w = StartProduct("15");
        bool filled = false;
        WhenShown("MethDlg", [&](QWidget* m) {
            Find<QRadioButton>(m, c.radio)->click();
            WhenShown("LaterDlg", [&](QWidget* d) {
                auto& dlg = *static_cast<TLaterDlg*>(d);
                EXPECT_EQ(dlg.windowTitle(), "Unlock Orrery for 19.95!");
                EXPECT_EQ(dlg.Tag, c.method);
                EXPECT_EQ(dlg.FinishButton->objectName(), c.finish);
                FillContact(dlg);
                dlg.NextBtn->click();
                FillAddress(dlg);
                FillCard(dlg);
                dlg.QtyAjdust->UpBtn->click();
                dlg.NextBtn->click();
                ASSERT_EQ(dlg.Tabs->currentIndex(), 2);
                dlg.Answer[0]->setPlainText("From a friend");
                Find<QPushButton>(d, c.finish)->click();
                filled = true;
            });
            Find<QPushButton>(m, "OKBtn")->click();
        });
        w.MainFrm->UnlockBtn->click();
        EXPECT_TRUE(filled);
        EXPECT_TRUE(rec->boxes.empty()) << rec->boxes[0].text;
        // What the order document is made of.
        EXPECT_EQ(Forms().Entries.First, "Ana");
        EXPECT_EQ(Forms().Entries.Address, "12 Main Street\r\nApt 4");
        EXPECT_EQ(Forms().Entries.Quantity, "2");
        EXPECT_EQ(Forms().Entries.PaymentType, 1);
        EXPECT_EQ(Forms().Entries.Answers[0], "From a friend");
        // Until their order document is written, saving stops here and ends as a
        // cancelled save does (the order sent online has tests of its own).
        EXPECT_FALSE(w.MainFrm->isVisible());
        EXPECT_TRUE(Quitting);
        TearDown();
    }
}

TEST_F(OrderFlow, TheTelephoneGoesStraightToTheInstallation) {
    auto& w = StartProduct("15");
    int asked = 0;
    bool destination = false;
    std::function<void(QWidget*)> method = [&](QWidget* m) {
        if (++asked == 2) {
            EXPECT_TRUE(Find<QRadioButton>(m, "PhoneRadio")->isChecked());
            Find<QPushButton>(m, "CancelBtn")->click();
            return;
        }
        Find<QRadioButton>(m, "PhoneRadio")->click();
        // The full product's destination, not the order form; "< Back" there asks again.
        WhenShown("DestDlg", [&](QWidget* d) {
            destination = true;
            EXPECT_FALSE(Forms().Later->isVisible());
            Find<QPushButton>(d, "CancelBtn")->click();
        });
        WhenShown("MethDlg", method);
        Find<QPushButton>(m, "OKBtn")->click();
    };
    WhenShown("MethDlg", method);
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(destination);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.MainFrm->isVisible());
}

TEST_F(OrderFlow, BackFromTheFormAsksForTheMethodAgain) {
    auto& w = StartProduct("15");
    int asked = 0;
    std::function<void(QWidget*)> method = [&](QWidget* m) {
        ++asked;
        if (asked == 2) {
            EXPECT_TRUE(Find<QRadioButton>(m, "MailRadio")->isChecked()); // the choice stays
            Find<QPushButton>(m, "CancelBtn")->click();
            return;
        }
        Find<QRadioButton>(m, "MailRadio")->click();
        WhenShown("LaterDlg", [](QWidget* d) { Find<QPushButton>(d, "CancelBtn")->click(); });
        WhenShown("MethDlg", method);
        Find<QPushButton>(m, "OKBtn")->click();
    };
    WhenShown("MethDlg", method);
    w.MainFrm->UnlockBtn->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_FALSE(Quitting);
}

TEST_F(OrderFlow, TheCustomersDetailsComeBackAtTheNextStart) {
    auto& first = StartProduct("15");
    WhenShown("MethDlg", [](QWidget* m) {
        Find<QRadioButton>(m, "MailRadio")->click();
        WhenShown("LaterDlg", [](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            FillContact(dlg);
            dlg.FnameTE->setText("Zoë");
            dlg.NextBtn->click();
            FillAddress(dlg);
            dlg.CityTE->setText("Liège");
            dlg.close(); // the close box ends the program, and the details stay
        });
        Find<QPushButton>(m, "OKBtn")->click();
    });
    first.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(Quitting);

    windows.reset();
    Quitting = false;
    auto& again = StartProduct("15");
    bool seen = false;
    WhenShown("MethDlg", [&](QWidget* m) {
        Find<QRadioButton>(m, "FaxRadio")->click();
        WhenShown("LaterDlg", [&](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            EXPECT_EQ(dlg.FnameTE->text(), "Zoë");
            EXPECT_EQ(dlg.LNameTE->text(), "Lima");
            EXPECT_EQ(dlg.PhoneTE->text(), "(555) 123-4567");
            EXPECT_EQ(dlg.AddressMemo->toPlainText(), "12 Main Street\nApt 4");
            EXPECT_EQ(dlg.CityTE->text(), "Liège");
            EXPECT_EQ(dlg.StateTE->text(), "NY");
            EXPECT_EQ(dlg.CountryCombo->currentText(), "United States");
            seen = true;
            dlg.CancelBtn->click();
        });
        Find<QPushButton>(m, "OKBtn")->click();
        WhenShown("MethDlg", [](QWidget* m2) { Find<QPushButton>(m2, "CancelBtn")->click(); });
    });
    again.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(seen);
}

TEST_F(OrderFlow, HelpsOrderNowKeepsTheTelephoneWhenEmailIsNotOffered) {
    auto& w = StartProduct("3");
    bool checked = false;
    WhenShown("HelpDlg", [&](QWidget* d) {
        WhenShown("MethDlg", [&](QWidget* m) {
            EXPECT_FALSE(Find<QRadioButton>(m, "EmailRadio")->isChecked());
            EXPECT_TRUE(Find<QRadioButton>(m, "PhoneRadio")->isChecked());
            checked = true;
            Find<QPushButton>(m, "CancelBtn")->click();
        });
        static_cast<THelpDlg*>(d)->OrderBtn1->click();
    });
    w.MainFrm->HelpBtn->click();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(w.MainFrm->isVisible());
}
