// The order method dialog on the offscreen platform: which choices the order
// methods enable, the default and preselected choice, skipping the dialog, the
// result of each button, and the dial-up connection and password.
#include "OrderUi.h"
#include "order/Methods.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace qv;
using namespace qvtest;

namespace {

// Exercises the order method dialog through its public widgets: SetOrderMethods decides which
// radio buttons are enabled, which one is checked and whether the auto-e-mail note shows. Execute
// returns an mr result code for the way the dialog was left, or returns mrPhone without showing
// anything when neither fax/mail nor e-mail is on. RunModal queues the test's action on the event
// loop that Execute starts, and a second timer closes a dialog left open. The dial-up test reuses
// one dialog across two Execute calls to check that the connection choice and password persist.
class MethDlg : public OrderUi {};

// Runs the dialog modally; act works on it once it shows. A dialog still open
// after a while is closed and the test fails.
int RunModal(TMethDlg& dlg, std::function<void(TMethDlg&)> act) {
    // Set inside the zero-delay callback, so it tells whether Execute had already shown the dialog
    // when act ran; it is checked only after Execute returns.
    bool shown = false;
    // A zero-delay timer fires only once an event loop runs, here the one Execute starts, so act
    // works on the shown dialog; tying the timer to the dialog drops it if the dialog is destroyed
    // first.
    QTimer::singleShot(0, &dlg, [&] {
        shown = dlg.isVisible();
        act(dlg);
    });
    // If act did not end the dialog within 5000 ms, the dialog is closed so Execute returns and
    // the test fails instead of hanging.
    QTimer::singleShot(5000, &dlg, [&] {
        if (dlg.isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            dlg.close();
        }
    });
    // Blocks until a button, key or close ends the dialog, then returns the code for that way out.
    const int result = dlg.Execute();
    EXPECT_TRUE(shown);
    return result;
}

} // namespace

TEST_F(MethDlg, TheOrderMethodsSetTheChoicesAndTheDefault) {
    // Each row gives telephone, fax-and-mail (one flag drives both radios), e-mail, the note flag,
    // and the radio expected checked. E-mail wins when enabled (rows 1, 4, 5), then telephone (row
    // 2), then fax (row 3).
    struct Case {
        bool phone, faxAndMail, email, note;
        const char* chosen;
    } cases[] = {
        {true, true, true, false, "EmailRadio"},  {true, true, false, false, "PhoneRadio"},
        {false, true, false, true, "FaxRadio"},   {false, false, true, true, "EmailRadio"},
        {true, false, true, false, "EmailRadio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        TMethDlg dlg;
        dlg.SetOrderMethods(c.phone, c.faxAndMail, c.email, c.note);
        EXPECT_EQ(dlg.PhoneRadio->isEnabled(), c.phone);
        EXPECT_EQ(dlg.FaxRadio->isEnabled(), c.faxAndMail);
        EXPECT_EQ(dlg.MailRadio->isEnabled(), c.faxAndMail);
        EXPECT_EQ(dlg.EmailRadio->isEnabled(), c.email);
        // Save Email stays enabled whatever the flags, which is why every row still offers a
        // choice and DialogChoiceEnabled stays true.
        EXPECT_TRUE(dlg.SaveEmailRadio->isEnabled());
        EXPECT_EQ(dlg.AutoEmailST->isHidden(), !c.note);
        // findChild looks the button up by object name, so each chosen string must match a radio's
        // object name exactly.
        EXPECT_TRUE(dlg.findChild<QRadioButton*>(c.chosen)->isChecked());
        EXPECT_TRUE(dlg.DialogChoiceEnabled());
    }

    // The default comes back each time the main window is shown.
    TMethDlg dlg;
    dlg.SetOrderMethods(true, true, true, false);
    dlg.MailRadio->setChecked(true);
    dlg.SetOrderMethods(true, true, true, false);
    EXPECT_TRUE(dlg.EmailRadio->isChecked());
}

TEST_F(MethDlg, NothingButTheTelephoneSkipsTheDialog) {
    for (bool phone : {true, false}) {
        TMethDlg dlg;
        // Neither fax/mail nor e-mail is on, so with or without telephone there is nothing to
        // choose between.
        dlg.SetOrderMethods(phone, false, false, true);
        EXPECT_FALSE(dlg.DialogChoiceEnabled()); // although "Email Later" is always there
        // Fails the test if Execute shows the dialog; in the passing case Execute returns mrPhone
        // at once and this timer dies with the dialog.
        QTimer::singleShot(2000, &dlg, [&] {
            if (dlg.isVisible()) {
                ADD_FAILURE() << "shown";
                dlg.close();
            }
        });
        EXPECT_EQ(dlg.Execute(), mrPhone);
    }
}

TEST_F(MethDlg, EachWayOutGivesItsCode) {
    // With every method on, the default choice is e-mail, so OK and Return both give mrEmailNow.
    // The comma operator clicks a radio before OK. Cancel and Escape give mrBack, while closing
    // the window gives the different code mrCancel.
    struct Case {
        const char* what;
        std::function<void(TMethDlg&)> act;
        int result;
    } cases[] = {
        {"e-mail now", [](TMethDlg& d) { d.OKBtn->click(); }, mrEmailNow},
        {"e-mail later", [](TMethDlg& d) { d.SaveEmailRadio->click(), d.OKBtn->click(); }, mrSaveEmail},
        {"fax", [](TMethDlg& d) { d.FaxRadio->click(), d.OKBtn->click(); }, mrFax},
        {"postal mail", [](TMethDlg& d) { d.MailRadio->click(), d.OKBtn->click(); }, mrMail},
        {"telephone", [](TMethDlg& d) { d.PhoneRadio->click(), d.OKBtn->click(); }, mrPhone},
        {"enter", [](TMethDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, mrEmailNow},
        {"back", [](TMethDlg& d) { d.CancelBtn->click(); }, mrBack},
        {"escape", [](TMethDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, mrBack},
        {"close box", [](TMethDlg& d) { d.close(); }, mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMethDlg dlg;
        dlg.SetOrderMethods(true, true, true, true);
        EXPECT_EQ(RunModal(dlg, c.act), c.result);
        EXPECT_EQ(dlg.windowTitle(), "Order Method");
    }
}

TEST_F(MethDlg, APreselectionOfADisabledChoiceIsIgnored) {
    // SaveEmailRadio is checked first as the last choice; then the preselected button is checked
    // and the other unchecked. A disabled preselection leaves SaveEmailRadio checked.
    struct Case {
        bool phone, email;
        const char* preselect; // selected, then the other one cleared
        const char* chosen;
    } cases[] = {
        {true, true, "EmailRadio", "EmailRadio"},  {true, true, "PhoneRadio", "PhoneRadio"},
        {true, false, "EmailRadio", "PhoneRadio"}, {false, true, "PhoneRadio", "EmailRadio"},
        {false, false, "EmailRadio", "FaxRadio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preselect) + " phone " + (c.phone ? "on" : "off") + " email " +
                     (c.email ? "on" : "off"));
        TMethDlg dlg;
        dlg.SetOrderMethods(c.phone, true, c.email, false);
        dlg.SaveEmailRadio->setChecked(true); // the customer's last choice
        const bool email = std::string(c.preselect) == "EmailRadio";
        dlg.SetChecked(email ? dlg.EmailRadio : dlg.PhoneRadio, true);
        dlg.SetChecked(email ? dlg.PhoneRadio : dlg.EmailRadio, false);
        // Example: row three has e-mail off and preselects EmailRadio, so taken is false,
        // SaveEmailRadio stays checked and ChosenMethod gives mrSaveEmail.
        const bool taken = email ? c.email : c.phone;
        EXPECT_TRUE(taken ? dlg.findChild<QRadioButton*>(c.preselect)->isChecked()
                          : dlg.SaveEmailRadio->isChecked());
        const int expected = !taken ? mrSaveEmail : email ? mrEmailNow : mrPhone;
        EXPECT_EQ(dlg.ChosenMethod(), expected);
    }
}

TEST_F(MethDlg, TheDialupConnectionAndItsPassword) {
    TMethDlg dlg;
    EXPECT_EQ(dlg.DialupCombo->count(), 1); // no dial-up service here
    EXPECT_EQ(dlg.DialupCombo->itemText(0), "<I'm already connected>");

    // Entries are appended after the already-connected item, which keeps index 0 and is still
    // current after SetOrderMethods.
    dlg.ListDialupEntries({"Office ISDN", "Mobilfunk Müller"});
    dlg.SetOrderMethods(true, true, true, false);
    ASSERT_EQ(dlg.DialupCombo->count(), 3);
    EXPECT_EQ(dlg.DialupCombo->itemText(2), "Mobilfunk Müller");
    EXPECT_EQ(dlg.DialupCombo->currentIndex(), 0);
    EXPECT_TRUE(dlg.PasswordTE->isHidden());
    EXPECT_TRUE(dlg.PswLabel->isHidden());
    EXPECT_EQ(dlg.PasswordTE->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.PswLabel->text(), "Dialup pass&word:");

    dlg.DialupCombo->setCurrentIndex(2);
    EXPECT_FALSE(dlg.PasswordTE->isHidden());
    EXPECT_FALSE(dlg.PswLabel->isHidden());
    dlg.PasswordTE->setText("sésame");

    // Back to "already connected": the field goes, and what was typed still counts.
    dlg.DialupCombo->setCurrentIndex(0);
    EXPECT_TRUE(dlg.PasswordTE->isHidden());
    EXPECT_EQ(RunModal(dlg, [](TMethDlg& d) { d.OKBtn->click(); }), mrEmailNow);
    EXPECT_EQ(dlg.Dialer->Password, "sésame");
    // Index 0 names no service, so Service() is empty even though a password is stored.
    EXPECT_EQ(dlg.Dialer->Service(), "");

    // The choice and the password stay for the next showing.
    EXPECT_EQ(RunModal(dlg,
                       [](TMethDlg& d) {
                           EXPECT_EQ(d.PasswordTE->text(), "sésame");
                           d.CancelBtn->click();
                       }),
              mrBack);
}
