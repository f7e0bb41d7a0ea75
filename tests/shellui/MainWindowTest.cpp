// The main window's start-up rules, the buy flow's branches, the help dialog and
// the web link, on the real windows.
#include "ShellUiFixture.h"
#include "base/Exception.h"
#include "base/TempFiles.h"
#include "order/OrderScreens.h"
#include "shell/ui/ControlsBridge.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/UrlLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

using namespace qv;
using namespace qvtest;

// Only a price that is "0.00" once leading spaces go counts as free. "0" and "0.0" are priced, and
// the caption keeps the price as given, spaces included. The "&&" in the slogans is an escaped
// ampersand.
TEST_F(ShellUi, CaptionAndBuyButtonFollowThePrice) {
    struct Case {
        const char* price;
        const char* caption;
        const char* buy;
        const char* slogan;
    } cases[] = {
        {"0.00", "Unlock Orrery for free!", "&Unlock it", "Unlock the"},
        {"  0.00", "Unlock Orrery for free!", "&Unlock it", "Unlock the"},
        {"0", "Unlock Orrery for 0!", "&Buy it", "Purchase && Unlock the"},
        {"0.0", "Unlock Orrery for 0.0!", "&Buy it", "Purchase && Unlock the"},
        {" 19.95", "Unlock Orrery for  19.95!", "&Buy it", "Purchase && Unlock the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        // Each case is bracketed by its own SetUp and TearDown, so every Start runs on a fresh
        // fixture.
        SetUp();
        auto p = Product();
        p.fields.push_back({"Price", c.price});
        auto& w = Start(p);
        EXPECT_EQ(w.MainFrm->windowTitle().toStdString(), c.caption);
        EXPECT_EQ(w.MainFrm->UnlockBtn->text().toStdString(), c.buy);
        EXPECT_EQ(EffectCaption(w.MainFrm->LabelEffect4).toStdString(), c.slogan);
        TearDown();
    }
}

TEST_F(ShellUi, StartUpFillsTheWindowFromThePayload) {
    auto p = Product();
    p.text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Orrery shows the planets.\\par}";
    auto& w = Start(p);
    EXPECT_TRUE(w.MainFrm->TryBtn->isVisible());
    EXPECT_TRUE(w.MainFrm->TryLabel->isVisible());
    EXPECT_EQ(w.MainFrm->TryBtn->text(), "&Try it");
    EXPECT_TRUE(w.MainFrm->TryBtn->icon().isNull()); // no glyph outside preview mode
    // The logo box has a fixed 138-pixel square size.
    EXPECT_EQ(w.MainFrm->Logo->size(), QSize(138, 138));
    EXPECT_FALSE(w.MainFrm->Logo->pixmap().isNull());
    EXPECT_TRUE(
        static_cast<QTextEdit*>(w.MainFrm->InstRich)->toPlainText().contains("Orrery shows the planets."));
    EXPECT_TRUE(static_cast<QTextEdit*>(w.MainFrm->InstRich)->isReadOnly());
    // Start-up shows no message boxes and leaves the program running.
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_FALSE(Quitting);
}

TEST_F(ShellUi, NoDemoHidesTryAndPreviewModeRenamesIt) {
    auto p = Product();
    // Both the demo list and the demo archive are cleared; the Try button and its label are
    // hidden.
    p.demoList.clear();
    p.demoArchive.clear();
    auto& w = Start(p);
    EXPECT_FALSE(w.MainFrm->TryBtn->isVisible());
    EXPECT_FALSE(w.MainFrm->TryLabel->isVisible());

    // A fresh fixture for the second payload, in which this InstallOptions value turns Try into
    // Listen with an icon.
    SetUp();
    p = Product();
    p.fields.push_back({"InstallOptions", "32"});
    auto& w2 = Start(p);
    EXPECT_EQ(w2.MainFrm->TryBtn->text(), "&Listen");
    EXPECT_FALSE(w2.MainFrm->TryBtn->icon().isNull());
    EXPECT_EQ(EffectCaption(w2.MainFrm->TryLabel), "  Hear a preview now");
}

// With OrderMethods 7 the method dialog appears, e-mail checked. Cancel leaves the main window up;
// OK with telephone goes on to the destination folder.
TEST_F(ShellUi, BuyWithSeveralMethodsAsksAndBackReturnsToTheMainWindow) {
    auto p = Product();
    p.fields.push_back({"OrderMethods", "7"});
    auto& w = Start(p);
    // The handler is registered before the click, because the dialog appears during it.
    WhenShown("MethDlg", [](QWidget* d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "EmailRadio")->isChecked()); // the default choice
        Find<QPushButton>(d, "CancelBtn")->click();
    });
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_FALSE(Quitting);

    // Choosing the telephone goes on to the full installation.
    WhenShown("MethDlg", [this](QWidget* d) {
        Find<QRadioButton>(d, "PhoneRadio")->setChecked(true);
        Find<QPushButton>(d, "OKBtn")->click();
        // Queues the target folder as the answer the destination dialog will get.
        ChooseFolderWhenAsked(target);
    });
    w.MainFrm->UnlockBtn->click();
    // stars.txt comes from the full archive, so the full installation ran and then the program
    // quit.
    EXPECT_TRUE(FileExists(target + "/stars.txt"));
    EXPECT_TRUE(Quitting);
}

// Closing the dialog by its frame, unlike Cancel, ends the program and hides the main window.
TEST_F(ShellUi, ClosingTheMethodDialogEndsTheProgram) {
    auto p = Product();
    p.fields.push_back({"OrderMethods", "3"});
    auto& w = Start(p);
    WhenShown("MethDlg", [](QWidget* d) {
        EXPECT_TRUE(Find<QRadioButton>(d, "PhoneRadio")->isChecked()); // no e-mail: telephone first
        d->close();
    });
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(w.MainFrm->isVisible());
}

// With OrderMethods 6, the telephone labels, caption, second order button and bevel stay hidden;
// the first order button shows. OK returns to the main window.
TEST_F(ShellUi, HelpShowsContactsAndHidesTheTelephoneBlockWithoutPhoneOrders) {
    auto p = Product();
    p.fields.push_back({"OrderMethods", "6"});
    auto& w = Start(p);
    WhenShown("HelpDlg", [](QWidget* d) {
        auto* help = static_cast<THelpDlg*>(d);
        EXPECT_EQ(help->windowTitle(), "Help");
        EXPECT_EQ(help->ProdST->text(), "Orrery");
        EXPECT_EQ(help->CompanyST->text(), "Kestrune");
        for (QWidget* hidden : std::initializer_list<QWidget*>{
                 help->CallST1, help->CallST2, help->CallCaption, help->OrderBtn2, help->CallBevel})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        EXPECT_TRUE(help->OrderBtn1->isVisible());
        help->OKBtn->click();
    });
    w.MainFrm->HelpBtn->click();
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_FALSE(Quitting);
}

TEST_F(ShellUi, HelpsSecondOrderButtonStartsTheBuyFlowWithTheTelephone) {
    auto p = Product();
    p.fields.push_back({"OrderMethods", "7"});
    auto& w = Start(p);
    // The method dialog's handler is set inside the help dialog's handler, since that dialog only
    // opens from the help's second order button.
    WhenShown("HelpDlg", [this](QWidget* d) {
        auto* help = static_cast<THelpDlg*>(d);
        EXPECT_EQ(help->CallST1->text(), "Call Kestrune at +44 20 7946 0000");
        EXPECT_TRUE(help->CallBevel->isVisible());
        WhenShown("MethDlg", [this](QWidget* m) {
            EXPECT_TRUE(Find<QRadioButton>(m, "PhoneRadio")->isChecked());
            EXPECT_FALSE(Find<QRadioButton>(m, "EmailRadio")->isChecked());
            Find<QPushButton>(m, "OKBtn")->click();
            ChooseFolderWhenAsked(target);
        });
        help->OrderBtn2->click();
    });
    w.MainFrm->HelpBtn->click();
    EXPECT_TRUE(FileExists(target + "/orrery.sh"));
    // The buy flow clears PreselectPhone once it has used it.
    EXPECT_FALSE(w.MainFrm->PreselectPhone); // used up by the buy flow
}

TEST_F(ShellUi, HelpsFirstOrderButtonPreselectsEmailOnlyWhereItIsOffered) {
    struct Case {
        const char* orderMethods;
        bool email, phone; // checked in the method dialog
    } cases[] = {{"7", true, false}, {"3", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("OrderMethods ") + c.orderMethods);
        SetUp();
        auto p = Product();
        p.fields.push_back({"OrderMethods", c.orderMethods});
        auto& w = Start(p);
        // Telephone is checked beforehand, so the first order button must override it. With 7
        // e-mail becomes checked; with 3 telephone stays.
        w.Order->SetPhoneChecked(true);
        WhenShown("HelpDlg", [&c](QWidget* d) {
            WhenShown("MethDlg", [&c](QWidget* m) {
                EXPECT_EQ(Find<QRadioButton>(m, "EmailRadio")->isChecked(), c.email);
                EXPECT_EQ(Find<QRadioButton>(m, "PhoneRadio")->isChecked(), c.phone);
                Find<QPushButton>(m, "CancelBtn")->click();
            });
            static_cast<THelpDlg*>(d)->OrderBtn1->click();
        });
        w.MainFrm->HelpBtn->click();
        // A cancelled order leaves the help dialog's Tag at -1 and PreselectEmail cleared.
        EXPECT_EQ(w.HelpDlg()->Tag, -1);
        EXPECT_FALSE(w.MainFrm->PreselectEmail);
        EXPECT_TRUE(w.MainFrm->isVisible());
        TearDown();
    }
}

TEST_F(ShellUi, WebLinkOpensItsAddressOrItsCaptionAndCopiesTheCaption) {
    EnsureApplication();
    TUrlLabel link("Visit our web site");
    link.resize(120, 20);
    const QPointF inside(5, 5);
    // Sends a synthetic left-button event: buttons held is LeftButton on press and none on
    // release.
    const auto press = [&](QEvent::Type type) {
        QMouseEvent e(type, inside, link.mapToGlobal(inside), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&link, &e);
    };
    const QColor blue = link.palette().color(QPalette::WindowText);
    EXPECT_EQ(blue, QColor(0, 0, 255));
    EXPECT_TRUE(link.font().underline());

    // The spaces around the address are dropped when it opens. The release at 300 opens it, and
    // Open with a blank URL opens the caption instead, giving the two recorded entries.
    link.URL = " https://www.kestrune.com ";
    press(QEvent::MouseButtonPress);
    // The link shows this colour while pressed and returns to blue on release.
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x80)); // the press colour
    press(QEvent::MouseButtonRelease);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), blue);
    link.URL = "  ";
    link.Open();
    EXPECT_EQ(rec->opened, (std::vector<std::string>{"https://www.kestrune.com", "Visit our web site"}));

    // Copies the caption, not the URL, to the clipboard.
    link.CopyCaption();
    EXPECT_EQ(QApplication::clipboard()->text(), "Visit our web site");
}

TEST_F(ShellUi, PositionsFollowTheActiveWindowUnlessItTouchesTheEdge) {
    auto& w = Start(Product());
    w.MainFrm->move(200, 150);
    w.HelpDlg()->show();
    w.HelpDlg()->activateWindow();
    // Made active explicitly so SyncPositions takes the help dialog as the window to follow.
    QApplication::setActiveWindow(w.HelpDlg());
    // At x 0 the dialog touches the edge, so the main window keeps its place. At (1, 1) the main
    // and destination windows both follow.
    w.HelpDlg()->move(0, 40);
    w.SyncPositions();
    EXPECT_EQ(w.MainFrm->pos(), QPoint(200, 150));
    w.HelpDlg()->move(1, 1);
    w.SyncPositions();
    EXPECT_EQ(w.MainFrm->pos(), QPoint(1, 1));
    EXPECT_EQ(w.DestDlg()->pos(), QPoint(1, 1));
    w.HelpDlg()->hide();
}

TEST_F(ShellUi, ExceptionsReachingTheLoopShowTheStandardBox) {
    // Both messages end up with one full stop: it is added only when missing. The boxes carry the
    // program caption and the error icon.
    TQuorvelApplication::ShowException(Exception("Disk full"));
    TQuorvelApplication::ShowException(Exception("Disk full."));
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_EQ(rec->boxes[0].text, "Disk full.");
    EXPECT_EQ(rec->boxes[1].text, "Disk full.");
    EXPECT_EQ(rec->boxes[0].caption, "Quorvel 4.0");
    EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
}
