// The order screens worked from the keyboard on the offscreen platform, with the keys
// sent to the real widgets: Enter presses the focused button and the default one only
// where no button has the focus, Alt and a letter reach every field and button, one tab
// order, and the method dialog starts each showing on its choice.
#include "OrderUi.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>

using namespace qv;
using namespace qvtest;

namespace {

class Keyboard : public OrderUi {};

// The form on the page given, every entry good so far, nothing focused in particular.
void FormOnPage(TLaterDlg& dlg, int method, int page) {
    Open(dlg, Values(), method);
    FillContact(dlg);
    FillAddress(dlg);
    FillCard(dlg);
    for (int p = 1; p <= page; ++p) dlg.NextBtn->click();
    ASSERT_EQ(dlg.Tabs->currentIndex(), page);
}

// The letter Alt works with in a caption, lower case; none for a caption without one.
QChar Mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] != '&') return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

// Alt and a letter, and the time a button's shortcut takes to press it.
void Alt(QWidget* window, char letter) {
    QTest::keyClick(window, Qt::Key(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
    QTest::qWait(200);
}

QWidget* Focused() {
    QWidget* w = QApplication::focusWidget();
    // An editable list has the focus in its line.
    if (w && w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) return w->parentWidget();
    return w;
}

// Runs the method dialog modally; act works on it once it shows.
int RunModal(TMethDlg& dlg, const std::function<void(TMethDlg&)>& act) {
    QTimer::singleShot(0, &dlg, [&] {
        dlg.activateWindow();
        if (!QTest::qWaitForWindowActive(&dlg)) ADD_FAILURE() << "the dialog never became active";
        act(dlg);
    });
    QTimer::singleShot(5000, &dlg, [&] {
        if (dlg.isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            dlg.done(mrCancel);
        }
    });
    return dlg.Execute();
}

bool FocusShown(QWidget* w) {
    QStyleOption option;
    option.initFrom(w);
    return w->hasFocus() && (option.state & QStyle::State_HasFocus) &&
           (option.state & QStyle::State_KeyboardFocusChange);
}

} // namespace

TEST_F(Keyboard, EnterPressesTheFocusedButtonOfTheOrderFormElseItsDefault) {
    struct Case {
        const char* what;
        int method, page;
        std::function<QWidget*(TLaterDlg&)> focus;
        int pageAfter; // -1: the form closed with the finish button's code
    } cases[] = {
        {"back focused", mrFax, 1, [](TLaterDlg& d) { return d.CancelBtn; }, 0},
        {"back focused on the last page", mrFax, 2, [](TLaterDlg& d) { return d.CancelBtn; }, 1},
        {"send email focused", mrEmailNow, 2, [](TLaterDlg& d) { return d.EmailBtn; }, -1},
        {"save mail focused", mrMail, 2, [](TLaterDlg& d) { return d.SaveMailBtn; }, -1},
        {"next focused", mrFax, 0, [](TLaterDlg& d) { return d.NextBtn; }, 1},
        {"in a field: next", mrFax, 0, [](TLaterDlg& d) { return d.PhoneTE; }, 1},
        {"in a field of the payment page: next", mrFax, 1, [](TLaterDlg& d) { return d.ZipTE; }, 2},
        {"on the tabs of the last page: finish", mrSaveEmail, 2, [](TLaterDlg& d) { return d.Tabs->tabBar(); },
         -1},
    };
    for (const Case& c : cases) {
        for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(c.what) + (key == Qt::Key_Enter ? ", keypad" : ""));
            TLaterDlg dlg;
            FormOnPage(dlg, c.method, c.page);
            QWidget* target = c.focus(dlg);
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(target->hasFocus());
            QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            if (c.pageAfter < 0) {
                EXPECT_FALSE(dlg.isVisible());
                EXPECT_EQ(dlg.result(), c.method);
            } else {
                EXPECT_TRUE(dlg.isVisible());
                EXPECT_EQ(dlg.Tabs->currentIndex(), c.pageAfter);
            }
            dlg.done(mrCancel);
        }
    }
}

TEST_F(Keyboard, AltAndTheUnderlinedLetterReachEachFieldOfTheOrderForm) {
    struct Case {
        int page;
        char letter;
        const char* field;
    } cases[] = {
        {0, 'f', "FnameTE"},     {0, 'l', "LNameTE"},    {0, 'c', "CompanyTE"},   {0, 'e', "EmailTE"},
        {0, 'p', "PhoneTE"},     {0, 'x', "FaxTE"},      {1, 'a', "AddressMemo"}, {1, 'i', "CityTE"},
        {1, 's', "StateTE"},     {1, 'z', "ZipTE"},      {1, 'u', "CountryCombo"}, {1, 'p', "PaymtCombo"},
        {1, 'c', "CardTE"},      {1, 'm', "MonthCombo"}, {1, 'y', "YearCombo"},   {1, 'q', "QtyAjdust"},
    };
    TLaterDlg dlg;
    FormOnPage(dlg, mrFax, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " Alt+" + c.letter);
        if (dlg.Tabs->currentIndex() != c.page) dlg.NextBtn->click();
        ASSERT_EQ(dlg.Tabs->currentIndex(), c.page);
        dlg.NextBtn->setFocus();
        Alt(&dlg, c.letter);
        ASSERT_NE(Focused(), nullptr);
        EXPECT_EQ(Focused()->objectName().toStdString(), c.field);
    }
}

TEST_F(Keyboard, AltMovesThroughTheOrderFormAndFinishesIt) {
    TLaterDlg dlg;
    FormOnPage(dlg, mrFax, 0);
    dlg.FnameTE->setFocus();
    Alt(&dlg, 'n');
    EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
    Alt(&dlg, 'n');
    EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
    Alt(&dlg, 'b');
    EXPECT_EQ(dlg.Tabs->currentIndex(), 1);
    Alt(&dlg, 'n');
    Alt(&dlg, 's'); // "Save Fax"
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrFax);
}

// Two controls that show the same underlined letter at once: Alt would take the first only.
TEST_F(Keyboard, NoLetterIsTakenTwiceOnAnyPageOrInTheMethodDialog) {
    const auto letters = [](QWidget* window, std::map<QChar, QString>& taken) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window)) continue;
            QString caption;
            if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
                caption = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                caption = button->text();
            const QChar letter = Mnemonic(caption);
            if (letter.isNull()) continue;
            EXPECT_FALSE(taken.count(letter))
                << "Alt+" << QString(letter).toStdString() << ": " << taken[letter].toStdString() << " and "
                << w->objectName().toStdString();
            taken[letter] = w->objectName();
        }
    };
    for (const int method : {mrFax, mrSaveEmail, mrMail, mrEmailNow}) {
        TLaterDlg dlg;
        FormOnPage(dlg, method, 0);
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE("method " + std::to_string(method) + " page " + std::to_string(page));
            if (page > 0) dlg.NextBtn->click();
            ASSERT_EQ(dlg.Tabs->currentIndex(), page);
            std::map<QChar, QString> taken;
            letters(&dlg, taken);
            EXPECT_GE(taken.size(), page == 2 ? 2u : 8u); // Back, and Next or the finish button
        }
        dlg.done(mrCancel);
    }
    TMethDlg methods;
    methods.SetOrderMethods(true, true, true, true);
    methods.ListDialupEntries({"Office ISDN"});
    methods.DialupCombo->setCurrentIndex(1); // the password field shows
    std::map<QChar, QString> taken;
    letters(&methods, taken);
    EXPECT_EQ(taken.size(), 9u);
}

TEST_F(Keyboard, TheMethodDialogTakesAltEnterAndTabLikeTheForm) {
    TMethDlg dlg;
    dlg.SetOrderMethods(true, true, true, false);
    const std::pair<char, QRadioButton*> choices[] = {{'p', dlg.MailRadio},  {'f', dlg.FaxRadio},
                                                      {'l', dlg.SaveEmailRadio}, {'t', dlg.PhoneRadio},
                                                      {'e', dlg.EmailRadio}};
    EXPECT_EQ(RunModal(dlg,
                       [&](TMethDlg& d) {
                           for (const auto& [letter, radio] : choices) {
                               Alt(&d, letter);
                               EXPECT_TRUE(radio->isChecked()) << radio->objectName().toStdString();
                           }
                           Alt(&d, 'p');
                           Alt(&d, 'n');
                       }),
              mrMail);

    // Back before Next, both ways round; Enter on Back goes back.
    EXPECT_EQ(RunModal(dlg,
                       [](TMethDlg& d) {
                           d.CancelBtn->setFocus(Qt::TabFocusReason);
                           QTest::keyClick(d.CancelBtn, Qt::Key_Tab);
                           EXPECT_TRUE(d.OKBtn->hasFocus());
                           QTest::keyClick(d.OKBtn, Qt::Key_Backtab, Qt::ShiftModifier);
                           EXPECT_TRUE(d.CancelBtn->hasFocus());
                           QTest::keyClick(d.CancelBtn, Qt::Key_Return);
                       }),
              mrBack);
    EXPECT_EQ(RunModal(dlg,
                       [](TMethDlg& d) {
                           d.CancelBtn->setFocus(Qt::TabFocusReason);
                           Alt(&d, 'b');
                       }),
              mrBack);
}

// Shown again on the way back from the order form, the dialog is where the customer
// left it: on the choice, the focus shown, and the first arrow key moves the choice.
TEST_F(Keyboard, EachShowingOfTheMethodDialogStartsOnItsChoice) {
    TMethDlg dlg;
    dlg.SetOrderMethods(true, true, false, false); // no e-mail now: the telephone is chosen
    EXPECT_EQ(RunModal(dlg,
                       [](TMethDlg& d) {
                           EXPECT_TRUE(FocusShown(d.PhoneRadio));
                           QTest::keyClick(d.PhoneRadio, Qt::Key_Up);
                           EXPECT_TRUE(d.MailRadio->isChecked());
                           QTest::mouseClick(d.OKBtn, Qt::LeftButton); // the mouse hides the focus
                       }),
              mrMail);
    EXPECT_EQ(RunModal(dlg,
                       [](TMethDlg& d) {
                           EXPECT_TRUE(FocusShown(d.MailRadio));
                           QTest::keyClick(d.MailRadio, Qt::Key_Up);
                           EXPECT_TRUE(d.FaxRadio->isChecked());
                           QTest::keyClick(d.FaxRadio, Qt::Key_Up);
                           EXPECT_TRUE(d.SaveEmailRadio->isChecked());
                           QTest::keyClick(d.SaveEmailRadio, Qt::Key_Return);
                       }),
              mrSaveEmail);
}
