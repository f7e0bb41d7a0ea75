// How the order screens look: frames whole, whole lines in the address box, long
// questions wrapped in a readable face, and text that reads on its ground in a dark
// palette. screens.cmake runs these once more at 1.5 times, where frames fell apart.
#include "OrderUi.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"
#include "support/ScreenLooks.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBlock>
#include <cmath>

using namespace qv;
using namespace qvtest;

namespace {

const TQuestions kFour = {"Help us serve you better", "How did you hear about Orrery?",
                          "Your operating system?", "What would you like the next version of Orrery to show?",
                          "May we write to you?"};

// The longest questions a payload holds: 127 characters.
const std::string kLong127 =
    "Which of our products do you already own, and which of their features would you like "
    "to see in the next release of Orrery?";

// A widget's place on a picture of its window, in the picture's pixels.
QRect DeviceRect(const QImage& picture, QWidget* window, QWidget* w) {
    const qreal r = picture.devicePixelRatio();
    const QRect g(w->mapTo(window, QPoint(0, 0)), w->size());
    return QRect(
        QPoint(std::lround(g.left() * r), std::lround(g.top() * r)),
        QPoint(std::lround((g.left() + g.width()) * r) - 1, std::lround((g.top() + g.height()) * r) - 1));
}

// The sides of a box (left, right, top, bottom) along which a frame line shows: a
// pixel clearly darker than the box's ground within a pixel or two of the edge, along
// nine tenths of the side.
std::string FramedSides(const QImage& picture, QRect box) {
    const int ground = qGray(picture.pixel(box.center()));
    std::string sides;
    for (int side = 0; side < 4; ++side) {
        const int length = side < 2 ? box.height() : box.width();
        int shown = 0, n = 0;
        for (int i = length / 10; i < length - length / 10; ++i, ++n) {
            bool found = false;
            for (int d = -1; d <= 2 && !found; ++d) {
                const QPoint p = side == 0   ? QPoint(box.left() + d, box.top() + i)
                                 : side == 1 ? QPoint(box.right() - d, box.top() + i)
                                 : side == 2 ? QPoint(box.left() + i, box.top() + d)
                                             : QPoint(box.left() + i, box.bottom() - d);
                found = picture.rect().contains(p) && std::abs(qGray(picture.pixel(p)) - ground) >= 30;
            }
            shown += found;
        }
        if (shown * 10 >= n * 9) sides += "LRTB"[side];
    }
    return sides;
}

// Every label of the shown page with text, and the value boxes, read on their ground.
void ExpectTextReads(QWidget* window, const std::string& what) {
    const QImage picture = window->grab().toImage();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty() || !label->isEnabled()) continue;
        const QRect area = DeviceRect(picture, window, label).adjusted(2, 2, -2, -2); // inside a box's border
        EXPECT_GE(TextContrast(picture, area), 4.5) << what << ": " << label->objectName().toStdString()
                                                    << " \"" << label->text().toStdString() << "\"";
    }
}

// Restores the palette a test changed.
struct TPaletteScope {
    explicit TPaletteScope(const QPalette& p) : old(QApplication::palette()) { QApplication::setPalette(p); }
    ~TPaletteScope() { QApplication::setPalette(old); }
    QPalette old;
};

} // namespace

TEST_F(OrderUi, LooksFramesOfTheTextBoxesAreWholeOnEverySide) {
    TLaterDlg dlg;
    Open(dlg, Values("19.95", 0x1F, 0x07, kFour), mrFax);
    FillContact(dlg);
    ASSERT_TRUE(dlg.ChangePage(1));
    FillAddress(dlg);
    FillCard(dlg);
    QImage picture = dlg.grab().toImage();
    EXPECT_EQ(FramedSides(picture, DeviceRect(picture, &dlg, dlg.AddressMemo)), "LRTB");
    ASSERT_TRUE(dlg.ChangePage(2));
    picture = dlg.grab().toImage();
    for (TMemo* answer : dlg.Answer)
        EXPECT_EQ(FramedSides(picture, DeviceRect(picture, &dlg, answer)), "LRTB")
            << answer->objectName().toStdString();
    dlg.done(mrCancel);
}

TEST_F(OrderUi, LooksTheAddressBoxShowsWholeLinesOnly) {
    TLaterDlg dlg;
    Open(dlg, Values(), mrMail);
    FillContact(dlg);
    ASSERT_TRUE(dlg.ChangePage(1));
    dlg.AddressMemo->setPlainText("Flat 2\nHarbour House\n12 Quay Street\nNorth Wing");
    dlg.AddressMemo->moveCursor(QTextCursor::Start);
    int whole = 0, cut = 0;
    for (int line = 0; line < 4; ++line) {
        QTextCursor at(dlg.AddressMemo->document()->findBlockByNumber(line));
        const QRect r = dlg.AddressMemo->cursorRect(at);
        const int height = dlg.AddressMemo->viewport()->height();
        if (r.top() >= 0 && r.bottom() < height)
            ++whole;
        else if (r.bottom() >= 0 && r.top() < height)
            ++cut;
    }
    EXPECT_EQ(cut, 0);
    EXPECT_GE(whole, 2);
    // Above the city's line, as before.
    EXPECT_LE(dlg.AddressMemo->geometry().bottom(), dlg.CityTE->geometry().top());
    dlg.done(mrCancel);
}

TEST_F(OrderUi, LooksLongQuestionsWrapInTheFormsOwnFace) {
    const TQuestions layouts[] = {
        {"", kLong127, "", "", ""},                               // one question, across the page
        {"", kLong127, kLong127, "", ""},                         // two side by side
        {"Tell us more", kLong127, "Short?", kLong127, kLong127}, // four, two rows
    };
    for (const TQuestions& q : layouts) {
        TLaterDlg dlg;
        Open(dlg, Values("19.95", 0x1F, 0x07, q), mrEmailNow);
        FillContact(dlg);
        ASSERT_TRUE(dlg.ChangePage(1));
        FillAddress(dlg);
        FillCard(dlg);
        ASSERT_TRUE(dlg.ChangePage(2));
        const double face = dlg.FinishPage->font().pointSizeF();
        for (int k = 0; k < 4; ++k) {
            if (dlg.Answer[k]->isHidden()) continue;
            SCOPED_TRACE(k);
            QLabel* caption = dlg.QCaption[k];
            EXPECT_GE(caption->font().pointSizeF(), face);
            const QRect room(0, 0, caption->width(), 10000);
            EXPECT_LE(
                QFontMetrics(caption->font()).boundingRect(room, Qt::TextWordWrap, caption->text()).height(),
                caption->height());
            // The box below the question, still room for two lines of answer.
            EXPECT_LE(caption->geometry().bottom(), dlg.Answer[k]->geometry().top());
            EXPECT_GE(dlg.Answer[k]->viewport()->height(), 2 * QFontMetrics(dlg.Answer[k]->font()).height());
            EXPECT_LE(dlg.Answer[k]->geometry().bottom(), dlg.FinishPage->height());
        }
        // Boxes side by side stay level.
        if (!dlg.Answer[1]->isHidden() && !dlg.Answer[0]->isHidden()) {
            EXPECT_EQ(dlg.Answer[0]->y(), dlg.Answer[1]->y());
        }
        dlg.done(mrCancel);
    }
}

TEST_F(OrderUi, LooksTextReadsOnItsGroundInADarkPalette) {
    const TPaletteScope dark(DarkPalette());
    TLaterDlg dlg;
    Open(dlg, Values("19.95", 0x1F, 0x17, kFour), mrFax); // with the address warning
    FillContact(dlg);
    ExpectTextReads(&dlg, "contact page");
    ASSERT_TRUE(dlg.ChangePage(1));
    FillAddress(dlg);
    FillCard(dlg);
    dlg.QtyAjdust->Press(+1);
    ExpectTextReads(&dlg, "payment page");
    dlg.done(mrCancel);

    TMethDlg methods;
    methods.SetOrderMethods(true, true, true, true);
    methods.show();
    for (QRadioButton* choice : methods.findChildren<QRadioButton*>()) {
        choice->setChecked(true);
        ExpectTextReads(&methods, choice->objectName().toStdString());
    }
    methods.hide();
}
