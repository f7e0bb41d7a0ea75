// The program's own windows worked from the keyboard on the offscreen platform, with
// the keys sent to the real widgets: the main window's Enter, Escape and Alt letters,
// the help dialog's link as a tab stop, the destination dialog's tab order and the
// sending progress dialog's cancel.
#include "ShellUiFixture.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/UrlLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

using namespace qv;
using namespace qvtest;

namespace {

// Where the key would go: the focused widget, else the active window.
QWidget* KeyTarget(QWidget* window) {
    QWidget* w = QApplication::focusWidget();
    return w && w->window() == window ? w : window;
}

// True once done() is, within a few seconds of events (a shortcut presses its button late).
bool Eventually(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 3000) QTest::qWait(10);
    return done();
}

void Activate(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

TEST_F(ShellUi, EnterAltAndEscapeInTheMainWindow) {
    struct Case {
        const char* what;
        std::function<QWidget*(TMainFrm&)> focus; // Enter there
        char letter;                              // or Alt and this letter
        const char* opens;                        // the window that follows; nullptr: the program ends
    } cases[] = {
        {"Enter on Try it", [](TMainFrm& m) { return m.TryBtn; }, 0, "DestDlg"},
        {"Enter on Help", [](TMainFrm& m) { return m.HelpBtn; }, 0, "HelpDlg"},
        {"Enter on Buy it", [](TMainFrm& m) { return m.UnlockBtn; }, 0, "MethDlg"},
        {"Enter on Quit", [](TMainFrm& m) { return m.QuitBtn; }, 0, nullptr},
        {"Enter in the description: Buy", [](TMainFrm& m) { return m.InstRich; }, 0, "MethDlg"},
        {"Alt+T", nullptr, 't', "DestDlg"},
        {"Alt+H", nullptr, 'h', "HelpDlg"},
        {"Alt+B", nullptr, 'b', "MethDlg"},
        {"Alt+Q", nullptr, 'q', nullptr},
        {"Escape", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto p = Product();
        p.fields.push_back({"OrderMethods", "7"});
        auto& w = Start(p);
        Activate(w.MainFrm);
        bool opened = false;
        if (c.opens) {
            WhenShown(c.opens, [&opened](QWidget* d) {
                opened = true;
                // Back where the window offers it, else its OK.
                auto* back = Find<QPushButton>(d, "CancelBtn");
                (back ? back : Find<QPushButton>(d, "OKBtn"))->click();
            });
        }
        if (c.focus) {
            QWidget* target = c.focus(*w.MainFrm);
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(target->hasFocus());
            QTest::keyClick(target, Qt::Key_Return);
        } else if (c.letter) {
            QTest::keyClick(KeyTarget(w.MainFrm), Qt::Key(Qt::Key_A + (c.letter - 'a')), Qt::AltModifier);
        } else {
            QTest::keyClick(KeyTarget(w.MainFrm), Qt::Key_Escape);
        }
        if (c.opens) {
            EXPECT_TRUE(Eventually([&] { return opened; })) << c.opens << " did not open";
            EXPECT_TRUE(w.MainFrm->isVisible());
            EXPECT_FALSE(Quitting);
        } else {
            EXPECT_TRUE(Eventually([&] { return !w.MainFrm->isVisible(); })) << "the program goes on";
            EXPECT_TRUE(Quitting);
        }
        TearDown();
    }
}

TEST_F(ShellUi, TheHelpDialogsLinkIsATabStopThatEnterAndSpaceOpen) {
    auto& w = Start(Product());
    bool shown = false;
    WhenShown("HelpDlg", [&](QWidget* d) {
        shown = true;
        auto* help = static_cast<THelpDlg*>(d);
        Activate(help);
        help->OrderBtn2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(help->OrderBtn2, Qt::Key_Tab);
        EXPECT_TRUE(help->WebUrl->hasFocus());
        QTest::keyClick(help->WebUrl, Qt::Key_Return);
        QTest::keyClick(help->WebUrl, Qt::Key_Space);
        EXPECT_EQ(rec->opened,
                  (std::vector<std::string>{"https://www.kestrune.com/orrery", "https://www.kestrune.com/orrery"}));
        EXPECT_TRUE(help->isVisible()); // the link is no way out of the dialog
        QTest::keyClick(help->WebUrl, Qt::Key_Tab);
        EXPECT_TRUE(help->OKBtn->hasFocus());
        QTest::keyClick(help->OKBtn, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(help->WebUrl->hasFocus());
        help->OKBtn->click();
    });
    w.MainFrm->HelpBtn->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(w.HelpDlg()->Tag, 0);
}

TEST_F(ShellUi, TheDestinationDialogHasBackBeforeNextAndEnterPressesTheFocusedOne) {
    auto& w = Start(Product());
    bool shown = false;
    WhenShown("DestDlg", [&](QWidget* d) {
        shown = true;
        auto* dest = static_cast<TDestDlg*>(d);
        Activate(dest);
        dest->CancelBtn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dest->CancelBtn, Qt::Key_Tab);
        EXPECT_TRUE(dest->OKBtn->hasFocus());
        QTest::keyClick(dest->OKBtn, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(dest->CancelBtn->hasFocus());
        QTest::keyClick(dest->CancelBtn, Qt::Key_Return); // Cancel, not the default Save
    });
    w.MainFrm->TryBtn->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_FALSE(Quitting);
}

TEST_F(ShellUi, TheSendingProgressTakesEscapeEnterAndSpaceAsCancel) {
    // An installation cannot be cancelled: its dialog takes none of these keys.
    TProgDlg installing;
    int pressed = 0;
    QObject::connect(installing.CancelBtn, &QPushButton::clicked, [&pressed] { ++pressed; });
    installing.ShowNow();
    Activate(&installing);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(KeyTarget(&installing), key);
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(installing.isVisible());
    installing.hide();

    // The send shows Cancel once the dialog is up, as the online order does; the focus goes to it.
    TProgDlg sending;
    QObject::connect(sending.CancelBtn, &QPushButton::clicked, [&pressed] { ++pressed; });
    sending.ShowNow();
    Activate(&sending);
    sending.CancelBtn->show();
    EXPECT_TRUE(sending.CancelBtn->hasFocus());
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                              {Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier},
                                                              {Qt::Key_Space, Qt::NoModifier}};
    int expected = 0;
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(KeyTarget(&sending), key, modifiers);
        EXPECT_EQ(pressed, ++expected) << QKeySequence(key).toString().toStdString();
    }
    // Pressed once, the send is ending: a disabled Cancel takes no more.
    sending.CancelBtn->setEnabled(false);
    QTest::keyClick(KeyTarget(&sending), Qt::Key_Escape);
    EXPECT_EQ(pressed, expected);
    EXPECT_TRUE(sending.isVisible());
}
