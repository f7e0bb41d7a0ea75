// The order form on the offscreen platform, driven by its controls' names: the
// set-up from the payload, each check with its box and the control it focuses,
// the page change rule, the free-product form, the question layouts, quantity
// and total, the field aids and the closing rule.
#include "OrderUi.h"
#include "base/TempFiles.h"
#include "order/Later.h"
#include "order/OrderControls.h"
#include "order/Reg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace qv;
using namespace qvtest;

namespace {

// Five empty entries, so no header and no question. The form then asks for comments, which may
// stay empty.
const TQuestions kNone = {"", "", "", "", ""};
// The first entry is the header caption; the other four are the questions over answer boxes 0 to
// 3.
const TQuestions kFour = {"A few questions", "How did you hear about us?", "Your operating system?",
                          "What should the next version do?", "May we write to you?"};

// The object name of the widget with application focus, or an empty string when none has it, so
// cases can compare by name.
QString FocusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

// Clicks the centre of the tab itself instead of setting the index, so the tab bar's own click
// path, with its page change checks, is exercised.
void ClickTab(TLaterDlg& dlg, int page) {
    QTabBar* bar = dlg.Tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
}

// The form on the payment page, every entry good so far.
void ToPayment(TLaterDlg& dlg) {
    FillContact(dlg);
    // Next runs the contact check; the assertion stops the calling test when the filled contact
    // does not pass.
    dlg.NextBtn->click();
    ASSERT_EQ(dlg.Tabs->currentIndex(), 1);
    // Address and card are filled only after arriving on page 1, which leaves the payment check to
    // the caller's next Next.
    FillAddress(dlg);
    FillCard(dlg);
}

// The tests use the OrderUi fixture's rec, which records each message box and hands out queued
// answers. SetUp gives the tests a fresh store.
class LaterDlg : public OrderUi {};

} // namespace

TEST_F(LaterDlg, SetUpShowsTheQuestionsThePayloadAsks) {
    TLaterDlg dlg;
    // A fresh dialog has no questions yet, so this text meets new questions and must be cleared,
    // as the loop below checks.
    dlg.Answer[0]->setPlainText("left from before");
    // Values here takes the price, the payment flags, the order method flags and the questions.
    // The price keeps its leading blanks in the title and in UnitPrice.
    dlg.PrepareOrder(Values("  19.95", 0x1F, 0x07, {"Tell us more", "", "Your OS?", "", "Age?"}));
    EXPECT_EQ(dlg.windowTitle(), "Unlock Orrery for   19.95!");
    EXPECT_EQ(dlg.UnitPrice, "  19.95");
    EXPECT_TRUE(dlg.AnswersRequired);
    EXPECT_FALSE(dlg.HdrCaption->isHidden());
    EXPECT_EQ(dlg.HdrCaption->text(), "Tell us more");
    // Only questions with text show. The payload's first and third questions are empty, so boxes 0
    // and 2 stay hidden and their captions are empty.
    const bool shown[] = {false, true, false, true};
    const char* captions[] = {"", "Your OS?", "", "Age?"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(dlg.QCaption[k]->isHidden(), !shown[k]) << k;
        EXPECT_EQ(dlg.Answer[k]->isHidden(), !shown[k]) << k;
        EXPECT_EQ(dlg.QCaption[k]->text(), captions[k]) << k;
        EXPECT_TRUE(dlg.Answer[k]->toPlainText().isEmpty()) << k;
    }

    // Without questions the first box asks for comments, which may stay empty.
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kNone));
    EXPECT_FALSE(dlg.AnswersRequired);
    EXPECT_TRUE(dlg.HdrCaption->isHidden());
    // The comments caption begins with a blank, and it is compared with that blank included.
    EXPECT_EQ(dlg.QCaption[0]->text(), " We welcome your comments:");
    EXPECT_FALSE(dlg.Answer[0]->isHidden());
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(dlg.Answer[k]->isHidden()) << k;
}

TEST_F(LaterDlg, EachMethodGetsItsFinishButtonAndInstructions) {
    struct Case {
        int method;
        const char* button;
        const char *withHeader, *then, *without;
    } cases[] = {
        {mrFax, "FaxBtn", "After answering the questions below, click the \"Save Fax\" button.",
         "Then fax the order form.", "Click the \"Save Fax\" button."},
        {mrSaveEmail, "SaveEmailBtn", "After answering the questions below, click the \"Save Email\" button.",
         "Then send us the order form using your email application.", "Click the \"Save Email\" button."},
        {mrMail, "SaveMailBtn", "After answering the questions below, click the \"Save Mail\" button.",
         "Then mail us the order form.", "Click the \"Save Mail\" button."},
        {mrEmailNow, "EmailBtn", "After answering the questions below, click the \"Send Email\" button.", "",
         "Click the \"Send Email\" button."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TLaterDlg dlg;
        dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kFour));
        // PrepareWizard takes the chosen method, stores it in Tag and picks which of the four
        // finish buttons takes the Next button's place.
        dlg.PrepareWizard(c.method);
        EXPECT_EQ(dlg.Tag, c.method);
        ASSERT_NE(dlg.FinishButton, nullptr);
        EXPECT_EQ(dlg.FinishButton->objectName(), c.button);
        EXPECT_EQ(dlg.FinishButton->pos(), QPoint(440, 332));
        EXPECT_EQ(dlg.FinishButton->pos(), dlg.NextBtn->pos());
        // All four finish buttons are hidden on the first page, the chosen one included; it shows
        // only on the last page.
        for (QPushButton* b : {dlg.FaxBtn, dlg.SaveEmailBtn, dlg.SaveMailBtn, dlg.EmailBtn})
            EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
        EXPECT_EQ(dlg.Static1->text(), c.withHeader);
        EXPECT_EQ(dlg.Static2->text(), c.then);
        // The instructions name the button as it reads.
        EXPECT_TRUE(dlg.Static1->text().contains('"' + dlg.FinishButton->text().remove('&') + '"'));

        // Without questions the instruction is one line, and the second label is empty for every
        // method.
        TLaterDlg plain;
        plain.PrepareOrder(Values("19.95", 0x1F, 0x07, kNone));
        plain.PrepareWizard(c.method);
        EXPECT_EQ(plain.Static1->text(), c.without);
        EXPECT_EQ(plain.Static2->text(), "");
    }
    EXPECT_EQ(TLaterDlg().EmailBtn->toolTip(), "Send order immediately. Requires internet connection.");
    EXPECT_EQ(TLaterDlg().SaveMailBtn->text(), "&Save Mail");

    // The address warning follows bit 4 of the order methods.
    TLaterDlg dlg;
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kNone));
    dlg.PrepareWizard(mrFax);
    EXPECT_TRUE(dlg.EmailWarningST->isHidden());
    // 0x17 is 0x07 with bit 4 added; only the flags differ between the two preparations.
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x17, kNone));
    dlg.PrepareWizard(mrFax);
    EXPECT_FALSE(dlg.EmailWarningST->isHidden());
}

// The card is encrypted on its way only where the order goes online; an order the
// customer e-mails carries it scrambled, and the note says so and how else to order.
TEST_F(LaterDlg, ThePaymentNoteSaysWhatBecomesOfTheCardForEachMethod) {
    const std::string kEncrypted = "is fully encrypted when sent electronically, to protect your privacy.";
    const std::string kScrambled = "is only scrambled, not encrypted, in an order you e-mail.";
    // By these cases, 0x01 among the order method flags adds the telephone and 0x04 adds online
    // ordering to the advice for an e-mailed order. 0x02 alone adds no advice.
    const struct {
        int method, orderMethods;
        const char* heading;
        std::string text;
    } cases[] = {
        {mrEmailNow, 0x07, "All payment information", kEncrypted},
        {mrFax, 0x07, "All payment information", kEncrypted},
        {mrMail, 0x07, "All payment information", kEncrypted},
        {mrSaveEmail, 0x07, "Your card number", kScrambled + " To keep it out of e-mail, order online or by telephone."},
        {mrSaveEmail, 0x06, "Your card number", kScrambled + " To keep it out of e-mail, order online."},
        {mrSaveEmail, 0x03, "Your card number", kScrambled + " To keep it out of e-mail, order by telephone."},
        {mrSaveEmail, 0x02, "Your card number", kScrambled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TLaterDlg dlg;
        dlg.PrepareOrder(Values("19.95", 0x1F, c.orderMethods, kNone));
        dlg.PrepareWizard(c.method);
        EXPECT_EQ(dlg.NoteST1->text().toStdString(), c.heading);
        EXPECT_EQ(dlg.NoteST2->text().toStdString(), c.text);
        // Whole in its box, however long.
        const QRect room(0, 0, dlg.NoteST2->width(), 10000);
        EXPECT_LE(QFontMetrics(dlg.NoteST2->font()).boundingRect(room, Qt::TextWordWrap, dlg.NoteST2->text()).height(),
                  dlg.NoteST2->height());
    }
}

TEST_F(LaterDlg, ContactIsCheckedOnTheWayToPayment) {
    struct Case {
        const char* what;
        int method;
        const char* clear; // the field left empty
        const char* message;
        const char* focus;
    } cases[] = {
        {"first name", mrMail, "FnameTE", "Please verify your name and phone number.", "FnameTE"},
        {"last name", mrMail, "LNameTE", "Please verify your name and phone number.", "FnameTE"},
        {"phone", mrMail, "PhoneTE", "Please verify your name and phone number.", "FnameTE"},
        {"e-mail later", mrSaveEmail, "EmailTE", "Please verify your email address.", "EmailTE"},
        {"e-mail now", mrEmailNow, "EmailTE", "Please verify your email address.", "EmailTE"},
        {"fax", mrFax, "FaxTE", "Please verify your fax number.", "FaxTE"},
        {"no fax by post", mrMail, "FaxTE", nullptr, nullptr},
        {"no company", mrEmailNow, "CompanyTE", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no recorded boxes, so the size check below counts only what this
        // Next showed.
        rec->boxes.clear();
        TLaterDlg dlg;
        Open(dlg, Values(), c.method);
        FillContact(dlg);
        // The field is found by object name and cleared after FillContact filled every field.
        dlg.findChild<TEdit*>(c.clear)->clear();
        // The focus is moved away first, so the focus assertion proves that the check placed it.
        dlg.PhoneTE->setFocus(); // the focus starts elsewhere
        dlg.NextBtn->click();
        // A case without a message expects page 1 and no box at all.
        if (!c.message) {
            EXPECT_TRUE(rec->boxes.empty());
            EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
            continue;
        }
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text, c.message);
        EXPECT_EQ(rec->boxes[0].caption, "");
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(FocusName(), c.focus);
        EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
        // On failure the form stays on page 0 with Next still shown.
        EXPECT_FALSE(dlg.NextBtn->isHidden());
        dlg.done(mrCancel);
    }
}

TEST_F(LaterDlg, PaymentAndAddressAreCheckedOnTheWayToTheQuestions) {
    struct Case {
        const char* what;
        int method;
        std::function<void(TLaterDlg&)> change;
        const char* message;
        const char* focus;
    } cases[] = {
        {"check by fax", mrFax, [](TLaterDlg& d) { d.PaymtCombo->setCurrentText("Check"); },
         "Sorry, only postal mail orders can be paid by check.", "PaymtCombo"},
        {"check by post", mrMail, [](TLaterDlg& d) { d.PaymtCombo->setCurrentText("Check"); }, nullptr,
         nullptr},
        {"wrong card", mrFax, [](TLaterDlg& d) { d.PaymtCombo->setCurrentText("MasterCard"); },
         "Please verify your credit card type and number.", "CardTE"},
        {"short card", mrFax, [](TLaterDlg& d) { d.CardTE->setText("411111111111"); },
         "Please verify your credit card type and number.", "CardTE"},
        {"no month", mrFax, [](TLaterDlg& d) { d.MonthCombo->setCurrentIndex(-1); },
         "Please verify your credit card expiration date.", "MonthCombo"},
        {"short address", mrFax, [](TLaterDlg& d) { d.AddressMemo->setPlainText("1 Rd"); },
         "Please verify your street address, city and country", "AddressMemo"},
        // The cursor goes to the field that needs attention.
        {"no city", mrFax, [](TLaterDlg& d) { d.CityTE->clear(); },
         "Please verify your street address, city and country", "CityTE"},
        {"no country", mrFax, [](TLaterDlg& d) { d.CountryCombo->setEditText(""); },
         "Please verify your street address, city and country", "CountryCombo"},
        {"one-letter state", mrFax, [](TLaterDlg& d) { d.StateTE->setText("N"); },
         "Please verify your state and ZIP code.", "StateTE"},
        {"short ZIP", mrFax, [](TLaterDlg& d) { d.ZipTE->setText("1234"); },
         "Please verify your state and ZIP code.", "StateTE"},
        {"Canada", mrFax,
         [](TLaterDlg& d) {
             // With Canada chosen, neither state nor ZIP is needed. For the default country, a
             // one-letter state or a four-digit ZIP fails.
             d.CountryCombo->setCurrentText("Canada");
             d.StateTE->clear();
             d.ZipTE->clear();
         },
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLaterDlg dlg;
        Open(dlg, Values(), c.method);
        ToPayment(dlg);
        // Boxes are cleared after ToPayment, whose Next already passed the contact check, so only
        // this case's Next is counted.
        rec->boxes.clear();
        c.change(dlg);
        // The focus starts on page 0's first field, so the expected focus proves that the check
        // moved it.
        dlg.FnameTE->setFocus();
        dlg.NextBtn->click();
        // A passing case reaches page 2, where Next is hidden and the finish button shows.
        if (!c.message) {
            EXPECT_TRUE(rec->boxes.empty()) << rec->boxes[0].text;
            EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
            EXPECT_TRUE(dlg.NextBtn->isHidden());
            EXPECT_FALSE(dlg.FinishButton->isHidden());
            dlg.done(mrCancel);
            continue;
        }
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text, c.message);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(FocusName(), c.focus);
        EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
        dlg.done(mrCancel);
    }
}

TEST_F(LaterDlg, LettersTheOrderCannotCarryAreRefusedWhereTyped) {
    // The order document is Windows-1252: a letter outside it would reach the
    // vendor as "?", so the customer is asked to write it otherwise.
    struct Case {
        int page; // where the field is
        std::function<void(TLaterDlg&)> type;
        const char* letter; // reported; nullptr when the page passes
        const char* focus;
    } cases[] = {
        {0, [](TLaterDlg& d) { d.FnameTE->setText("Иван"); }, "И", "FnameTE"},
        {0, [](TLaterDlg& d) { d.LNameTE->setText("Zoë 😀"); }, "😀", "LNameTE"},
        {0, [](TLaterDlg& d) { d.EmailTE->setText("zoë@exämple.com"); }, nullptr, nullptr},
        // Pasted from a web page with a character that cannot be seen: named by its number.
        {0, [](TLaterDlg& d) { d.EmailTE->setText("ana\u200b@example.com"); }, "U+200B", "EmailTE"},
        // "ë" spelt as "e" plus a combining accent, as some systems paste it.
        {0, [](TLaterDlg& d) { d.LNameTE->setText("Zoe\u0308"); }, nullptr, nullptr},
        {1, [](TLaterDlg& d) { d.AddressMemo->setPlainText("12 Main Street\nул. Ленина"); }, "у",
         "AddressMemo"},
        {1, [](TLaterDlg& d) { d.CityTE->setText("Łódź"); }, "Ł", "CityTE"},
        {1, [](TLaterDlg& d) { d.CountryCombo->setEditText("Россия"); }, "Р", "CountryCombo"},
        {1, [](TLaterDlg& d) { d.CityTE->setText("Liège €"); }, nullptr, nullptr},
        {1, [](TLaterDlg& d) { d.CityTE->setText("New\u2003York"); }, "U+2003", "CityTE"},
        {1, [](TLaterDlg& d) { d.StateTE->setText("q\u0308"); }, "U+0308", "StateTE"},
        {2, [](TLaterDlg& d) { d.Answer[1]->setPlainText("東京"); }, "東", "Answer2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter ? c.letter : "passes");
        TLaterDlg dlg;
        Open(dlg, Values("19.95", 0x1F, 0x07, kFour), mrMail);
        FillContact(dlg);
        // Every asked question gets an answer, so on page 2 only the typed letter can stop the
        // finish.
        for (int k = 0; k < 4; ++k) dlg.Answer[k]->setPlainText("Yes");
        // ToPayment's Next leaves the form on page 1, and the extra Next reaches page 2; page 0
        // cases call neither.
        if (c.page > 0) ToPayment(dlg);
        if (c.page > 1) dlg.NextBtn->click();
        ASSERT_EQ(dlg.Tabs->currentIndex(), c.page);
        rec->boxes.clear();
        c.type(dlg);
        // Pages 0 and 1 are checked by Next, and page 2 by the mail method's finish button.
        if (c.page < 2)
            dlg.NextBtn->click();
        else
            dlg.SaveMailBtn->click();
        if (!c.letter) {
            EXPECT_TRUE(rec->boxes.empty()) << rec->boxes[0].text;
            // A passing page moves the form one page on.
            EXPECT_EQ(dlg.Tabs->currentIndex(), c.page + 1);
            dlg.done(mrCancel);
            continue;
        }
        ASSERT_EQ(rec->boxes.size(), 1u);
        // By the cases, the first letter that cannot be carried is quoted as typed. An invisible
        // blank, or a combining accent with no precomposed form in Windows-1252 (as on q), is
        // named by its code point. "e" with the same accent passes as ë.
        EXPECT_EQ(rec->boxes[0].text, "The order form cannot carry \"" + std::string(c.letter) +
                                          "\". Please write it with plain Latin letters.");
        // The box text is UTF-8, so the refused letter shows as typed.
        EXPECT_EQ(rec->boxes[0].encoding, BoxText::Utf8);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(dlg.Tabs->currentIndex(), c.page);
        EXPECT_TRUE(dlg.isVisible());
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The country box's own line edit holds the focus for it.
        EXPECT_TRUE(focus->objectName() == c.focus || focus->parentWidget()->objectName() == c.focus)
            << focus->objectName().toStdString();
        dlg.done(mrCancel);
    }
}

// The close box ends the program: where the customer typed anything, they are asked first.
TEST_F(LaterDlg, TheCloseBoxAsksBeforeTypedEntriesAreLostAndAnswersStayForAnotherTry) {
    TLaterDlg dlg;
    Open(dlg, Values(), mrMail);
    dlg.close(); // nothing typed: closes at once
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(rec->boxes.empty());

    Open(dlg, Values(), mrMail);
    dlg.CompanyTE->setText("Lima & Filhos");
    // rec answers the next question box with No, so the close is refused and the form stays open.
    rec->answers = {mrNo};
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "Cancel your order? What you typed will be lost.");
    EXPECT_EQ(rec->boxes[0].buttons, BoxButtons::YesNo);
    // Yes lets the close go through. The result is mrCancel, not the back code.
    rec->answers = {mrYes};
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrCancel);

    // The form prepared again with the same questions (after a failed send) keeps the answers.
    dlg.Answer[1]->setPlainText("Debian");
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kFour));
    dlg.Answer[1]->setPlainText("Debian");
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kFour));
    EXPECT_EQ(dlg.Answer[1]->toPlainText(), "Debian");
    // Different questions clear the answers, while the same questions kept them.
    dlg.PrepareOrder(Values("19.95", 0x1F, 0x07, kNone));
    EXPECT_EQ(dlg.Answer[1]->toPlainText(), "") << "other questions, other answers";
}

TEST_F(LaterDlg, TabClicksGoThroughThePageChangeRule) {
    TLaterDlg dlg;
    Open(dlg, Values(), mrMail);
    // Nothing entered: the contact check keeps the first page.
    ClickTab(dlg, 1);
    // The contact check refused the tab click, so the page did not change.
    EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "Please verify your name and phone number.");

    // Straight to the last page runs only the payment check: it sends the
    // customer to the payment page, whose own check now passes.
    FillContact(dlg);
    rec->boxes.clear();
    ClickTab(dlg, 2);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "Please verify your credit card type and number.");
    // The payment check sends the customer to page 1 with the focus on the card number.
    EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
    EXPECT_EQ(FocusName(), "CardTE");

    FillAddress(dlg);
    FillCard(dlg);
    // Back to page 0 with nothing checked, since going back needs no check.
    dlg.Tabs->setCurrentIndex(0);
    dlg.FnameTE->clear(); // the contact page is not asked again on the way to the last one
    rec->boxes.clear();
    ClickTab(dlg, 2);
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
    EXPECT_TRUE(dlg.NextBtn->isHidden());
    EXPECT_FALSE(dlg.SaveMailBtn->isHidden());
    // ...but the finish checks every page: no order leaves without a first name.
    dlg.Answer[0]->setPlainText("From a friend");
    // The finish runs the contact check again, so the name cleared above sends the form back to
    // page 0 with the focus in it.
    dlg.SaveMailBtn->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "Please verify your name and phone number.");
    EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
    EXPECT_EQ(FocusName(), "FnameTE");
    rec->boxes.clear();

    // Going back needs no check; "< Back" walks the pages down, then leaves.
    ClickTab(dlg, 0);
    EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
    EXPECT_FALSE(dlg.NextBtn->isHidden());
    EXPECT_TRUE(dlg.SaveMailBtn->isHidden());
    dlg.FnameTE->setText("Ana");
    // Two Nexts walk back up to page 2, and each check now passes.
    dlg.NextBtn->click();
    dlg.NextBtn->click();
    EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
    // Above page 0 the back button steps down one page; on page 0 it closes the form with mrBack.
    dlg.CancelBtn->click();
    EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
    dlg.CancelBtn->click();
    EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
    EXPECT_TRUE(dlg.isVisible());
    dlg.CancelBtn->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrBack);
}

TEST_F(LaterDlg, TheFirstUnansweredQuestionStopsTheFinish) {
    struct Case {
        TQuestions questions;
        std::array<const char*, 4> answers;
        const char* missing; // nullptr: the form closes
        int box;
    } cases[] = {
        {kFour, {"", "", "", ""}, "How did you hear about us?", 0},
        {kFour, {"Radio", "", "", "Yes"}, "Your operating system?", 1},
        {kFour, {"Radio", "Linux", "Faster maps", ""}, "May we write to you?", 3},
        {kFour, {"Radio", "Linux", "Faster maps", "Yes"}, nullptr, -1},
        {{"", "", "Your OS?", "", ""}, {"", "", "", ""}, "Your OS?", 1},
        {kNone, {"", "", "", ""}, nullptr, -1}, // comments are welcome, not required
    };
    // kFour puts its questions over boxes 0 to 3. The payload with only its third entry set puts
    // that question over box 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "passes");
        rec->boxes.clear();
        TLaterDlg dlg;
        Open(dlg, Values("19.95", 0x1F, 0x07, c.questions), mrEmailNow);
        ToPayment(dlg);
        dlg.NextBtn->click();
        ASSERT_EQ(dlg.Tabs->currentIndex(), 2);
        for (int k = 0; k < 4; ++k) dlg.Answer[k]->setPlainText(c.answers[k]);
        dlg.EmailBtn->click();
        // With every asked question answered, or none asked, the send closes the form with the
        // method's code as result.
        if (!c.missing) {
            EXPECT_TRUE(rec->boxes.empty());
            EXPECT_EQ(dlg.result(), mrEmailNow);
            continue;
        }
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, "Missing Info");
        // The message names the first question, in box order, whose box is empty, and that box
        // gets the focus.
        EXPECT_EQ(rec->boxes[0].text, std::string("Please enter a response to \"") + c.missing + "\"");
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(QApplication::focusWidget(), dlg.Answer[c.box]);
        EXPECT_TRUE(dlg.isVisible());
        dlg.done(mrCancel);
    }
}

TEST_F(LaterDlg, EveryWayOutStoresTheCustomerRecord) {
    struct Case {
        const char* what;
        int method;
        std::function<void(TLaterDlg&)> leave;
        int result;
    } cases[] = {
        {"back", mrFax, [](TLaterDlg& d) { d.CancelBtn->click(); }, mrBack},
        {"escape", mrFax, [](TLaterDlg& d) { QTest::keyClick(d.FnameTE, Qt::Key_Escape); }, mrBack},
        {"close box", mrFax, [](TLaterDlg& d) { d.close(); }, mrCancel},
        {"save fax", mrFax, [](TLaterDlg& d) { d.Tabs->setCurrentIndex(2), d.FaxBtn->click(); }, mrFax},
        {"save email", mrSaveEmail, [](TLaterDlg& d) { d.Tabs->setCurrentIndex(2), d.SaveEmailBtn->click(); },
         mrSaveEmail},
        {"save mail", mrMail, [](TLaterDlg& d) { d.Tabs->setCurrentIndex(2), d.SaveMailBtn->click(); },
         mrMail},
        {"send email", mrEmailNow, [](TLaterDlg& d) { d.Tabs->setCurrentIndex(2), d.EmailBtn->click(); },
         mrEmailNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp(); // a store of its own for each way out
        TLaterDlg dlg;
        Open(dlg, Values(), c.method);
        FillContact(dlg);
        FillAddress(dlg);
        FillCard(dlg);
        dlg.AddressMemo->setPlainText("12 Main Street\nApt 4\nBack door");
        // A country that is not in the list is kept as typed, and the empty state is stored empty.
        dlg.CountryCombo->setEditText("Ruritania");
        dlg.StateTE->clear();
        // Discover with its card number: PaymentType must read 4 after every way out, even Back
        // and the close box.
        dlg.PaymtCombo->setCurrentText("Discover");
        dlg.CardTE->setText("6011 1111 1111 1117");
        c.leave(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
        EXPECT_EQ(dlg.PaymentType, 4);

        // Twelve values in the order the store's readers fill them: the name, then the address
        // with two street lines, then e-mail, phone and fax.
        QString v[12];
        TReg reg;
        reg.ReadName(v[0], v[1], v[2]);
        reg.ReadAddress(v[3], v[4], v[5], v[6], v[7], v[8]);
        reg.ReadContact(v[9], v[10], v[11]);
        const char* stored[] = {
            // A third street line goes on the second rather than being lost.
            "Ana", "Lima",  "Lima & Filhos", "12 Main Street",  "Apt 4 Back door", "Springfield",
            "",    "10001", "Ruritania",     "ana@example.com", "(555) 123-4567",  "(555) 123-4568"};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i], stored[i]) << i;
    }
}

TEST_F(LaterDlg, ShowingFillsTheFormFromTheStore) {
    {
        TReg reg;
        // The store holds letters outside ASCII, Ł among them, which Windows-1252 lacks, yet the
        // form shows them unchanged.
        reg.WriteName("Zoë", "O'Brien-Łukasiewicz", "");
        reg.WriteAddress("Rue de l'Église 3", "", "Liège", "", "4000", "Belgium");
        reg.WriteContact("zoe@example.be", "+32 4 123 45 67", "");
    }
    TLaterDlg dlg;
    // A stray item in the payment list must be replaced by the payload's items, as the count of
    // two below shows.
    dlg.PaymtCombo->addItem("left over");
    Open(dlg, Values("19.95", 0x0A, 0x07, kNone), mrMail);
    EXPECT_EQ(dlg.Tabs->currentIndex(), 0);
    EXPECT_EQ(FocusName(), "FnameTE");
    EXPECT_EQ(dlg.FnameTE->text(), "Zoë");
    EXPECT_EQ(dlg.LNameTE->text(), "O'Brien-Łukasiewicz");
    EXPECT_EQ(dlg.AddressMemo->toPlainText(), "Rue de l'Église 3");
    EXPECT_EQ(dlg.CityTE->text(), "Liège");
    EXPECT_EQ(dlg.ZipTE->text(), "4000");
    // The stored country chooses its entry in the list; Belgium is at index 3.
    EXPECT_EQ(dlg.CountryCombo->currentIndex(), 3);
    EXPECT_EQ(dlg.EmailTE->text(), "zoe@example.be");
    EXPECT_EQ(dlg.PhoneTE->text(), "+32 4 123 45 67");
    // The quantity starts at one, so the total is the price as given.
    EXPECT_EQ(dlg.TotalST->text(), "19.95");
    // Payment flags 0x0A: MasterCard and Discover, the first one chosen.
    ASSERT_EQ(dlg.PaymtCombo->count(), 2);
    EXPECT_EQ(dlg.PaymtCombo->itemText(0), "MasterCard");
    EXPECT_EQ(dlg.PaymtCombo->itemText(1), "Discover");
    EXPECT_EQ(dlg.PaymtCombo->currentIndex(), 0);
    EXPECT_EQ(dlg.PaymentType, 0); // the choice made by the showing is not the customer's
    dlg.done(mrCancel);

    // An empty store gives an empty form and the first country.
    SetUp();
    TLaterDlg empty;
    Open(empty, Values(), mrMail);
    EXPECT_EQ(empty.FnameTE->text(), "");
    EXPECT_EQ(empty.AddressMemo->toPlainText(), "");
    EXPECT_EQ(empty.CountryCombo->currentText(), "United States");
    // Reading an empty store creates its settings file.
    EXPECT_TRUE(FileExists(SettingsFile(config))); // the read made the store
    empty.done(mrCancel);
}

TEST_F(LaterDlg, AFreeProductAsksForTheAddressOnly) {
    // So does a product whose payload offers no way to pay: no card could pass.
    const std::pair<const char*, int> cases[] = {{"0.00", 0x1F}, {"   0.00", 0x1F}, {"19.95", 0}};
    for (const auto& [price, paymentMethods] : cases) {
        SCOPED_TRACE(price);
        TLaterDlg dlg;
        Open(dlg, Values(price, paymentMethods, 0x07, kNone), mrFax);
        // The tab caption is padded with blanks, and the payment caption below has more of them.
        EXPECT_EQ(dlg.Tabs->tabText(1), "    2. Address    ");
        EXPECT_TRUE(dlg.Label2->text().startsWith("Please enter your mailing address accurately."));
        EXPECT_EQ(dlg.AddressLabel->text(), "Enter your mailing &address"); // no card, no statement
        // With the payment fields hidden, the explanation label moves from x 12 to 47 and gets a
        // width of 440.
        EXPECT_EQ(dlg.Label2->x(), 47);
        EXPECT_EQ(dlg.Label2->width(), 440);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dlg.PaymtCombo, dlg.CardTE, dlg.MonthCombo, dlg.YearCombo, dlg.PaymtLabel, dlg.CardLabel,
                 dlg.ExpiryLabel, dlg.MonthLabel, dlg.YearLabel, dlg.NoteBox})
            EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
        // The payment list is left empty as well as hidden, so no payment type can be chosen.
        EXPECT_EQ(dlg.PaymtCombo->count(), 0);
        FillContact(dlg);
        dlg.NextBtn->click();
        FillAddress(dlg);
        dlg.NextBtn->click(); // no card asked for
        EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
        dlg.FaxBtn->click();
        EXPECT_EQ(dlg.result(), mrFax);
        // No payment means no payment type: PaymentType stays 0.
        EXPECT_EQ(dlg.PaymentType, 0);
    }
    // "0" is a price, not a free product.
    TLaterDlg paid;
    // Of the prices tried, "0.00" with or without leading blanks makes the product free; "0" keeps
    // the payment page.
    Open(paid, Values("0", 0x1F, 0x07, kNone), mrFax);
    EXPECT_EQ(paid.Tabs->tabText(1), "       2. Payment       ");
    EXPECT_FALSE(paid.PaymtCombo->isHidden());
    EXPECT_EQ(paid.Label2->x(), 12);
    paid.done(mrCancel);
}

TEST_F(LaterDlg, QuestionsAreLaidOutByHowManyThereAre) {
    struct Case {
        TQuestions questions;
        std::vector<std::pair<int, QRect>> boxes; // answer box k: its place
        std::vector<std::pair<int, QPoint>> captions;
    } cases[] = {
        {kNone, {{0, {12, 111, 504, 160}}}, {{0, {12, 74}}}},
        {{"", "", "", "Only three?", ""}, {{2, {12, 219, 249, 60}}}, {{2, {12, 184}}}},
        {{"", "", "Two?", "", "Four?"},
         {{1, {12, 111, 249, 160}}, {3, {275, 111, 249, 160}}},
         {{1, {12, 74}}, {3, {275, 74}}}},
        {{"", "One?", "", "Three?", "Four?"},
         {{0, {12, 111, 249, 60}}, {2, {12, 219, 249, 60}}, {3, {275, 219, 249, 60}}},
         {{0, {12, 74}}, {2, {12, 184}}, {3, {275, 184}}}},
        {kFour,
         {{0, {12, 111, 249, 60}},
          {1, {275, 111, 249, 60}},
          {2, {12, 219, 249, 60}},
          {3, {275, 219, 249, 60}}},
         {{0, {12, 74}}, {1, {275, 74}}, {2, {12, 184}}, {3, {275, 184}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxes.size());
        TLaterDlg dlg;
        // Which answer boxes show decides their places. With no questions there is one comments
        // box, 504 by 160. Two questions give two columns 160 high. One, three or four questions
        // use a grid of 249 by 60 cells at rows 111 and 219, each box in its own cell.
        Open(dlg, Values("19.95", 0x1F, 0x07, c.questions), mrFax);
        int shown = 0;
        for (int k = 0; k < 4; ++k) shown += !dlg.Answer[k]->isHidden();
        EXPECT_EQ(shown, static_cast<int>(c.boxes.size()));
        for (const auto& [k, place] : c.boxes) EXPECT_EQ(dlg.Answer[k]->geometry(), place) << k;
        // Captions sit at x 12 or 275, 37 units above a top-row box and 35 above a second-row box.
        for (const auto& [k, at] : c.captions) EXPECT_EQ(dlg.QCaption[k]->pos(), at) << k;
        dlg.done(mrCancel);
    }
}

TEST_F(LaterDlg, QuantityAndTotal) {
    TLaterDlg dlg;
    Open(dlg, Values("  19.95", 0x1F, 0x07, kNone), mrFax);
    EXPECT_EQ(dlg.QtyST->text(), "1");
    EXPECT_EQ(dlg.TotalST->text(), "  19.95"); // as stored until the quantity changes
    // Down at a quantity of one leaves it at one.
    dlg.QtyAjdust->DownBtn->click();
    EXPECT_EQ(dlg.QtyST->text(), "1");
    dlg.QtyAjdust->UpBtn->click();
    QTest::keyClick(dlg.QtyAjdust, Qt::Key_Up); // the keyboard works it too
    // One click and one Up key make three, and 3 × 19.95 = 59.85.
    EXPECT_EQ(dlg.QtyST->text(), "3");
    EXPECT_EQ(dlg.TotalST->text(), "59.85");
    EXPECT_EQ(dlg.Entries().Quantity, "3");

    // The default locale is saved, set to German for one step and then restored, so later totals
    // use the decimal point.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    dlg.QtyAjdust->DownBtn->click();
    // 2 × 19.95 = 39.90, written with the German decimal comma.
    EXPECT_EQ(dlg.TotalST->text(), "39,90");
    QLocale::setDefault(before);
    // 150 clicks from 2 stop at the limit of 100, and 100 × 19.95 = 1995.00.
    for (int i = 0; i < 150; ++i) dlg.QtyAjdust->UpBtn->click();
    EXPECT_EQ(dlg.QtyST->text(), "100"); // the up/down's limit
    EXPECT_EQ(dlg.TotalST->text(), "1995.00");
    dlg.done(mrCancel);

    // The next showing keeps the quantity and shows its total.
    dlg.show();
    EXPECT_EQ(dlg.QtyST->text(), "100");
    EXPECT_EQ(dlg.TotalST->text(), "1995.00");
    dlg.done(mrCancel);

    // A price that is no number leaves the total alone.
    TLaterDlg odd;
    // A price that does not read as a number stays as the total while the quantity still counts.
    Open(odd, Values("call us", 0x1F, 0x07, kNone), mrFax);
    odd.QtyAjdust->UpBtn->click();
    EXPECT_EQ(odd.QtyST->text(), "2");
    EXPECT_EQ(odd.TotalST->text(), "call us");
    odd.done(mrCancel);
}

TEST_F(LaterDlg, EntriesKeepTheirLimitsAndReachTheOrderAsWindows1252) {
    TLaterDlg dlg;
    const std::pair<TEdit*, int> limits[] = {{dlg.FnameTE, 15},  {dlg.LNameTE, 19}, {dlg.CompanyTE, 39},
                                             {dlg.EmailTE, 128}, {dlg.PhoneTE, 18}, {dlg.FaxTE, 18},
                                             {dlg.CityTE, 63},   {dlg.StateTE, 7},  {dlg.ZipTE, 11}};
    for (const auto& [edit, limit] : limits) {
        // 300 characters are cut to each field's limit.
        edit->setText(QString(300, 'x'));
        EXPECT_EQ(edit->text().size(), limit) << edit->objectName().toStdString();
    }
    dlg.Answer[2]->setPlainText(QString(300, 'a'));
    // Answer boxes stop at 255 characters.
    EXPECT_EQ(dlg.Answer[2]->toPlainText().size(), 255);
    for (QComboBox* pick : {dlg.PaymtCombo, dlg.MonthCombo, dlg.YearCombo}) EXPECT_FALSE(pick->isEditable());
    EXPECT_TRUE(dlg.CountryCombo->isEditable());
    EXPECT_EQ(dlg.CountryCombo->count(), 25);
    EXPECT_EQ(dlg.CountryCombo->itemText(24), "Other");
    EXPECT_EQ(dlg.MonthCombo->currentIndex(), -1); // no expiry chosen to begin with
    // The year list starts with the current year and holds twelve years.
    EXPECT_EQ(dlg.YearCombo->itemText(0), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(dlg.YearCombo->count(), 12);

    // Letters Windows-1252 has keep their code; others become "?".
    dlg.FnameTE->setText("Zoë");
    dlg.LNameTE->setText("Łukasz 東京");
    dlg.AddressMemo->setPlainText("Rue de l'Église 3\nBoîte 2");
    dlg.CityTE->setText("Lie\u0300ge"); // the accent apart, as some systems paste it
    const TOrderEntries e = dlg.Entries();
    EXPECT_EQ(e.First, "Zo\xEB");
    EXPECT_EQ(e.City, "Li\xE8ge");
    // Ł and the two Han characters have no Windows-1252 code, so each becomes one '?' and the
    // blank between them stays.
    EXPECT_EQ(e.Last, "?ukasz ??");
    // The address line break reaches the order as CR LF.
    EXPECT_EQ(e.Address, "Rue de l'\xC9glise 3\r\nBo\xEEte 2");
}

TEST_F(LaterDlg, LineBreaksPastedIntoAOneLineFieldBecomeBlanks) {
    // Each entry keeps to its own line of the order document.
    TLaterDlg dlg;
    Open(dlg, Values(), mrFax);
    const std::pair<QLineEdit*, const char*> fields[] = {{dlg.FnameTE, "Ana Maria X"},
                                                         {dlg.CityTE, "Ana Maria X"},
                                                         {dlg.StateTE, "ANA MA"}, // at most 7
                                                         {dlg.CountryCombo->lineEdit(), "Ana Maria X"}};
    for (const auto& [edit, expected] : fields) {
        // CR LF, LF and a trailing CR are all on the clipboard; the inner breaks become blanks and
        // the trailing CR is dropped.
        QApplication::clipboard()->setText("Ana\r\nMaria\nX\r");
        edit->clear();
        edit->setFocus();
        edit->paste();
        EXPECT_EQ(edit->text().toStdString(), expected) << edit->objectName().toStdString();
    }
    // Also what comes back from the store; a break at either end goes.
    dlg.done(mrCancel);
    {
        TReg reg;
        // A stored first name with a break inside and one at the end: the inner LF becomes a blank
        // and the trailing CR LF goes.
        reg.WriteName("Ana\nMaria\r\n", "Lima", "");
    }
    dlg.show();
    EXPECT_EQ(dlg.FnameTE->text().toStdString(), "Ana Maria");
    const TOrderEntries e = dlg.Entries();
    EXPECT_EQ(e.First, "Ana Maria");
    // The country still holds the text pasted above, since showing the form again did not replace
    // it.
    EXPECT_EQ(e.Country, "Ana Maria X");
    dlg.done(mrCancel);
}

TEST_F(LaterDlg, FieldAids) {
    TLaterDlg dlg;
    Open(dlg, Values(), mrFax);
    struct Phone {
        const char *phone, *fax;
    } phones[] = {
        {"(555) 123-4567", "(555)"},
        {"555-123-4567", "555-"},
        {"+44 20 7946 0000", "+44 20 7946 0000"},
        {"555", "555"},
        {"55", ""},
        {"(55) 123", "(55) 123"},
    };
    // By the table, a three-digit area code in parentheses or before a dash is carried over alone.
    // Any other phone of three or more characters is copied whole, and a two-character phone
    // leaves the fax empty.
    for (const Phone& p : phones) {
        dlg.FaxTE->clear();
        dlg.PhoneTE->setFocus();
        dlg.PhoneTE->setText(p.phone);
        // The fax is filled when the focus leaves the phone field.
        dlg.LNameTE->setFocus();
        EXPECT_EQ(dlg.FaxTE->text(), p.fax) << p.phone;
    }
    // A fax already there is left alone.
    dlg.FaxTE->setText("0800 FAX");
    dlg.PhoneTE->setFocus();
    dlg.LNameTE->setFocus();
    EXPECT_EQ(dlg.FaxTE->text(), "0800 FAX");

    // Tabbing into the fax field puts the caret at the end rather than selecting it all.
    dlg.PhoneTE->setFocus();
    QTest::keyClick(dlg.PhoneTE, Qt::Key_Tab);
    ASSERT_EQ(FocusName(), "FaxTE");
    // Tab focus would normally select the whole text; the fax field puts the caret after the last
    // character instead.
    EXPECT_FALSE(dlg.FaxTE->hasSelectedText());
    EXPECT_EQ(dlg.FaxTE->cursorPosition(), dlg.FaxTE->text().size());

    // The state field is upper case, and a state code names the United States.
    FillContact(dlg);
    dlg.NextBtn->click();
    ASSERT_EQ(dlg.Tabs->currentIndex(), 1);
    struct State {
        const char* typed;
        const char* country;
    } states[] = {{"ny", "United States"}, {"A", "United States"}, {"ZA", "United States"},
                  {"", "Canada"},          {"ONT", "Canada"},      {"QC", "Canada"}};
    for (const State& s : states) {
        // Each case starts from Canada, so only the typed state can move the country.
        dlg.CountryCombo->setCurrentText("Canada");
        dlg.StateTE->setFocus();
        dlg.StateTE->clear();
        QTest::keyClicks(dlg.StateTE, s.typed);
        dlg.ZipTE->setFocus();
        // The state shows upper case whatever case was typed.
        EXPECT_EQ(dlg.StateTE->text(), QString(s.typed).toUpper());
        EXPECT_EQ(dlg.CountryCombo->currentText(), s.country) << s.typed;
    }
    dlg.done(mrCancel);
}

TEST_F(LaterDlg, PickingAPaymentShowsTheCardFieldsItNeeds) {
    TLaterDlg dlg;
    // Flags 0x11 offer Visa first and Check second, as the picks below show.
    Open(dlg, Values("19.95", 0x11, 0x07, kNone), mrMail);
    FillContact(dlg);
    dlg.NextBtn->click();
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand, as a
    // customer's pick would emit it.
    const auto pick = [&](int index) {
        dlg.PaymtCombo->setCurrentIndex(index);
        emit dlg.PaymtCombo->activated(index);
    };
    EXPECT_EQ(dlg.AddressLabel->text(), "Enter &address as it appears on your credit card statement");
    EXPECT_TRUE(dlg.Label2->text().startsWith("You must enter the address to which your credit card statement"));
    pick(1); // Check
    // Check is payment type 5, and Visa is payment type 1.
    EXPECT_EQ(dlg.PaymentType, 5);
    for (QWidget* w :
         std::initializer_list<QWidget*>{dlg.CardTE, dlg.MonthCombo, dlg.YearCombo, dlg.CardLabel,
                                         dlg.ExpiryLabel, dlg.MonthLabel, dlg.YearLabel})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // A check has no card statement for the address to match.
    EXPECT_EQ(dlg.AddressLabel->text(), "Enter your mailing &address");
    // The explanation also switches to the mailing-address wording.
    EXPECT_TRUE(dlg.Label2->text().startsWith("Please enter your mailing address accurately."));
    pick(0); // Visa
    EXPECT_EQ(dlg.PaymentType, 1);
    EXPECT_FALSE(dlg.CardTE->isHidden());
    EXPECT_EQ(dlg.AddressLabel->text(), "Enter &address as it appears on your credit card statement");
    pick(1);
    dlg.done(mrCancel);

    // The next showing chooses Visa again, and its card fields come with it.
    dlg.show();
    EXPECT_EQ(dlg.PaymtCombo->currentText(), "Visa");
    EXPECT_FALSE(dlg.CardTE->isHidden());
    EXPECT_EQ(dlg.PaymentType, 5); // kept until the customer picks again or the form closes
    dlg.done(mrCancel);
    // Closing the form sets PaymentType to the shown choice, Visa's 1.
    EXPECT_EQ(dlg.PaymentType, 1);

    // A payload that takes only checks lets postal orders through, and no other.
    for (int method : {mrMail, mrFax}) {
        rec->boxes.clear();
        TLaterDlg check;
        Open(check, Values("19.95", 0x10, 0x07, kNone), method);
        ToPayment(check);
        check.NextBtn->click();
        // Only the mail order passes the payment page with a check; the fax order stays on page 1
        // and shows a box.
        EXPECT_EQ(check.Tabs->currentIndex(), method == mrMail ? 2 : 1) << method;
        EXPECT_EQ(rec->boxes.empty(), method == mrMail) << method;
        check.done(mrCancel);
    }
}
