// How the program's own windows look: frames whole on every side (CMakeLists.txt runs
// these once more at 1.5 times, where they fell apart) and text that reads on its ground
// in a dark palette.
#include "ShellUiFixture.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "support/ScreenLooks.h"

#include <QLabel>
#include <QTextBrowser>
#include <QTreeView>
#include <cmath>

using namespace qv;
using namespace qvtest;

namespace {

// Maps the widget into the window, then scales each edge by the picture's device pixel ratio. The
// right and bottom edges are the rounded far edge minus one. Example at ratio 1.5, for x 10 and
// width 101: left is lround(15) = 15, right is lround(166.5) - 1 = 166.
QRect DeviceRect(const QImage& picture, QWidget* window, QWidget* w) {
    const qreal r = picture.devicePixelRatio();
    const QRect g(w->mapTo(window, QPoint(0, 0)), w->size());
    return QRect(
        QPoint(std::lround(g.left() * r), std::lround(g.top() * r)),
        QPoint(std::lround((g.left() + g.width()) * r) - 1, std::lround((g.top() + g.height()) * r) - 1));
}

// How many of a box's four sides show a frame line along nine tenths of their length.
int FramedSides(const QImage& picture, QRect box, QPoint inside) {
    // The pixel at the inside point sets the ground. A frame pixel is any pixel whose grey differs
    // from it by 30 or more.
    const int ground = qGray(picture.pixel(inside));
    int sides = 0;
    for (int side = 0; side < 4; ++side) {
        // Sides 0 and 1 (left, right) are walked along the height; sides 2 and 3 (top, bottom)
        // along the width.
        const int length = side < 2 ? box.height() : box.width();
        int shown = 0, n = 0;
        // The first and last tenth are skipped so corners don't count. For length 100, i runs
        // 10..89 and n ends at 80.
        for (int i = length / 10; i < length - length / 10; ++i, ++n) {
            bool found = false;
            // Looks one pixel outside to two inside each edge. This tolerates rounding at
            // fractional scales; right and bottom subtract d so a positive d always points inward.
            for (int d = -1; d <= 2 && !found; ++d) {
                const QPoint p = side == 0   ? QPoint(box.left() + d, box.top() + i)
                                 : side == 1 ? QPoint(box.right() - d, box.top() + i)
                                 : side == 2 ? QPoint(box.left() + i, box.top() + d)
                                             : QPoint(box.left() + i, box.bottom() - d);
                // Points off the picture never count as frame.
                found = picture.rect().contains(p) && std::abs(qGray(picture.pixel(p)) - ground) >= 30;
            }
            shown += found;
        }
        // A side counts when at least nine tenths of the samples were found; 80 samples need 72.
        sides += shown * 10 >= n * 9;
    }
    return sides;
}

const char* kPlainDescription = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 "
                                "{\\b\\fs28 Orrery 2.1}\\par\\par Watch the solar system move.\\par}";

} // namespace

TEST_F(ShellUi, LooksFramesOfTheDescriptionAndTheFolderTreeAreWhole) {
    auto p = Product();
    p.text = kPlainDescription;
    auto& w = Start(p);
    const QImage main = w.MainFrm->grab().toImage();
    QWidget* view = w.MainFrm->findChild<QTextBrowser*>("InstRich");
    ASSERT_NE(view, nullptr);
    const QRect box = DeviceRect(main, w.MainFrm, view);
    // The description's centre is its ground.
    EXPECT_EQ(FramedSides(main, box, box.center()), 4);

    w.DestDlg()->show();
    // The folder tree is looked up by type alone, so it is the first tree view the dialog has.
    QTreeView* tree = w.DestDlg()->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    const QImage dest = w.DestDlg()->grab().toImage();
    const QRect treeBox = DeviceRect(dest, w.DestDlg(), tree);
    // Inside, below the rows: the tree's own ground.
    EXPECT_EQ(FramedSides(dest, treeBox, treeBox.bottomLeft() + QPoint(treeBox.width() / 2, -6)), 4);
    w.DestDlg()->hide();
}

TEST_F(ShellUi, LooksTextReadsOnItsGroundInADarkPalette) {
    const QPalette old = QApplication::palette();
    // The palette applies to the whole application, so the old one is saved above and restored at
    // the end for later tests.
    QApplication::setPalette(DarkPalette());
    auto p = Product();
    p.text = kPlainDescription;
    auto& w = Start(p);
    THelpDlg* help = w.HelpDlg();
    help->show();
    const QImage picture = help->grab().toImage();
    for (QLabel* label : help->findChildren<QLabel*>()) {
        // Hidden and blank labels have no text to judge.
        if (!label->isVisibleTo(help) || label->text().trimmed().isEmpty()) continue;
        // The failure message names the label by object name and text.
        EXPECT_GE(TextContrast(picture, DeviceRect(picture, help, label)), 4.5)
            << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
    }
    help->hide();
    QApplication::setPalette(old);
}
