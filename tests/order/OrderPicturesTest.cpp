// Pictures of the order form's pages and of the order method dialog in
// build/screens/, for people to look at (also at double scale, see screens.cmake).
#include "OrderUi.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace qv;
using namespace qvtest;

namespace {

// The first of the five texts sits in the title slot, and the other four are questions; the shots
// below take single slots from it and leave the rest empty, to picture forms that ask different
// numbers of questions.
const TQuestions kFour = {"Help us serve you better", "How did you hear about Orrery?",
                          "Which operating system do you use at home and at work, and which version of it?",
                          "What would you like the next version of Orrery to show on the night sky map?",
                          "May we tell you about upgrades?"};

// The longest texts a payload holds: 127 characters each.
const std::string kLong127 =
    "Which of our products do you already own, and which of their features would you like "
    "to see in the next release of Orrery?";
// Two questions are 127 characters long, so this picture shows the form with the longest texts a
// payload holds.
const TQuestions kLong = {
    "Before you send your order, please take a moment to answer these few questions; your "
    "answers help us plan the next release.",
    kLong127, "Your operating system?", kLong127, "May we tell you about upgrades?"};

} // namespace

// Each shot gets a fresh dialog. Only the paid and free shots also picture the first two pages;
// every shot pictures page three.
TEST_F(OrderUi, PicturesOfTheOrderFormPages) {
    struct Shot {
        const char* name;
        std::string price;
        int method;
        TQuestions questions;
    } shots[] = {
        {"order-form-paid", "19.95", mrEmailNow, {"", kFour.q1, "", "", ""}},
        {"order-form-free", "  0.00", mrFax, {"", "", "", "", ""}},
        {"order-form-questions-2",
         "19.95",
         mrSaveEmail,
         {"Help us serve you better", "", kFour.q2, "", kFour.q4}},
        {"order-form-questions-3", "19.95", mrMail, {"", kFour.q1, kFour.q2, kFour.q3, ""}},
        {"order-form-questions-4", "19.95", mrFax, kFour},
        {"order-form-questions-long", "19.95", mrEmailNow, kLong},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        TLaterDlg dlg;
        Open(dlg, Values(s.price, 0x1F, 0x1F, s.questions), s.method);
        FillContact(dlg);
        const std::string name = s.name;
        // The first page is pictured before ChangePage moves on, because it cannot be seen
        // afterwards.
        if (name == "order-form-paid" || name == "order-form-free") SaveOrderScreen(&dlg, name + "-1");
        // ASSERT rather than EXPECT, because filling the address and card needs page 1 to be
        // showing.
        ASSERT_TRUE(dlg.ChangePage(1));
        FillAddress(dlg);
        FillCard(dlg);
        if (name == "order-form-paid" || name == "order-form-free") {
            // Pressing the quantity button once makes the second picture show a changed quantity
            // rather than the starting one.
            dlg.QtyAjdust->Press(+1);
            SaveOrderScreen(&dlg, name + "-2");
        }
        // If the page does not change, the last message box the recorder caught is printed, since
        // that box usually says which entry was refused.
        ASSERT_TRUE(dlg.ChangePage(2)) << (rec->boxes.empty() ? "" : rec->boxes.back().text);
        SaveOrderScreen(&dlg, name + "-3");
        // Closing with mrCancel ends the dialog without an order before the next shot opens its
        // own.
        dlg.done(mrCancel);
    }
}

// The first dialog offers every method and lists two dial-up entries, and it is pictured before
// and after choosing the second entry and typing a password.
TEST_F(OrderUi, PictureOfTheMethodDialog) {
    TMethDlg dlg;
    dlg.ListDialupEntries({"Office ISDN", "Mobile broadband (Vodafone)"});
    dlg.SetOrderMethods(true, true, true, true);
    dlg.show();
    SaveOrderScreen(&dlg, "order-method");
    dlg.DialupCombo->setCurrentIndex(1);
    dlg.PasswordTE->setText("secret");
    SaveOrderScreen(&dlg, "order-method-dialup");
    dlg.hide();

    // SetOrderMethods offers only the first method here, but the fax radio is enabled by hand, so
    // the picture shows that mix.
    TMethDlg some;
    some.SetOrderMethods(true, false, false, false);
    some.FaxRadio->setEnabled(true);
    some.show();
    SaveOrderScreen(&some, "order-method-few");
    some.hide();
}
