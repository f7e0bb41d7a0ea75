// Pictures of every window and dialog in build/screens/, for people to look at.
#include "ShellUiFixture.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/QtSeams.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace qv;
using namespace qvtest;

namespace {

// Rich text with a bold title, a bold heading, bullets and paragraph breaks, set as the product's
// text so the main window's picture shows a formatted description.
const char* kDescription =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 "
    "{\\b\\fs28 Orrery 2.1}\\par\\par "
    "Watch the solar system move on your desktop. Orrery draws the planets on their true orbits, "
    "day by day, and shows where each one stands tonight.\\par\\par "
    "{\\b What you get}\\par "
    "\\bullet  All eight planets and their larger moons\\par "
    "\\bullet  Rise and set times for your town\\par "
    "\\bullet  A star map with 9,000 stars\\par\\par "
    "The demo shows the inner planets. Unlock the full product to see them all.\\par}";

// One pass of processEvents can post new events, such as layout and paint requests after a show or
// a text change, so five passes let them land before the grab.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

} // namespace

// The destination and progress dialogs are shown directly with text set by hand, so they need no
// user flow. The help dialog opens modally from its button, and the click does not return until
// the dialog closes. That is why the WhenShown action is registered first: it takes the picture
// and presses OK.
TEST_F(ShellUi, SavesAPictureOfEveryWindow) {
    auto p = Product();
    p.text = kDescription;
    p.logo = MakeBitmap(128, 128);
    p.fields.push_back({"OrderMethods", "15"});
    auto& w = Start(p);
    Settle();
    SaveScreen(w.MainFrm, "main-window");

    w.DestDlg()->Label1->setText("Orrery will be unlocked in the folder below:");
    w.DestDlg()->DirectoryListBox1->SetDirectory(QString::fromStdString(target));
    w.DestDlg()->show();
    Settle();
    SaveScreen(w.DestDlg(), "destination-dialog");
    w.DestDlg()->hide();

    w.ProgDlg()->setWindowTitle("Installing Orrery");
    w.ProgDlg()->SetStatus("Expanding");
    w.ProgDlg()->SetProgress(66);
    w.ProgDlg()->show();
    Settle();
    SaveScreen(w.ProgDlg(), "progress-dialog");
    w.ProgDlg()->hide();

    WhenShown("HelpDlg", [](QWidget* d) {
        Settle();
        SaveScreen(d, "help-dialog");
        static_cast<THelpDlg*>(d)->OKBtn->click();
    });
    w.MainFrm->HelpBtn->click();

    // QtMessageDlg blocks in the box's own event loop, so this timer is armed first. After 50 ms
    // it grabs and accepts whatever QMessageBox is then the active modal widget; if none is up by
    // then, no message-box picture is saved.
    QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            SaveScreen(box, "message-box");
            box->accept();
        }
    });
    QtMessageDlg("Orrery was successfully unlocked.\r\nIt was installed in " + target, "Success",
                 static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
}

TEST_F(ShellUi, SavesAPictureOfTheHelpDialogWithoutTelephone) {
    auto p = Product();
    // Adds a second OrderMethods field after the "1" that Product() already sets.
    p.fields.push_back({"OrderMethods", "6"});
    auto& w = Start(p);
    WhenShown("HelpDlg", [](QWidget* d) {
        Settle();
        SaveScreen(d, "help-dialog-no-telephone");
        static_cast<THelpDlg*>(d)->OKBtn->click();
    });
    w.MainFrm->HelpBtn->click();
}
