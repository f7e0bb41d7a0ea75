/*
 * Draws the order method dialog's decorative panel with QPainter on every paint, so nothing is
 * loaded from a file. NewOrderPicture is the only thing this file exports; it returns a
 * TOrderPicture, whose paintEvent fills a rounded gradient background and lays two translucent
 * circles over it. It then calls the static helpers at offsets from a point 14 pixels above the
 * panel's centre. Shapes are painted in call order, so later ones cover earlier ones; the badge,
 * for example, lands on the envelope's upper right corner.
 */
#include "order/MethodsPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace qv {

namespace {

class TOrderPicture : public QWidget {
public:
    // Always 132 pixels wide and at least 300 tall; the Expanding vertical policy lets a layout
    // stretch it, and every shape is placed relative to the centre, so the drawing stays centred.
    explicit TOrderPicture(QWidget* parent) : QWidget(parent) {
        setFixedWidth(132);
        setMinimumHeight(300);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1-pixel border is stroked on pixel centres and stays inside
        // the widget.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

        QLinearGradient sky(area.topLeft(), area.bottomLeft());
        sky.setColorAt(0, QColor(0x1E, 0x3F, 0x86));
        sky.setColorAt(1, QColor(0x2F, 0x9C, 0x98));
        p.setPen(QPen(QColor(0x17, 0x30, 0x66), 1));
        p.setBrush(sky);
        p.drawRoundedRect(area, 8, 8);

        // Soft rings for depth.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 22));
        p.drawEllipse(QPointF(area.right() - 10, area.top() + 40), 58, 58);
        p.drawEllipse(QPointF(area.left() + 14, area.bottom() - 30), 46, 46);

        // The form on its way out in the envelope, in the middle of the panel.
        const QPointF c = area.center() - QPointF(0, 14);
        DrawSparkle(p, c + QPointF(40, -92), 6);
        DrawSparkle(p, c + QPointF(-44, -70), 4);
        DrawForm(p, c + QPointF(-4, -38));
        DrawEnvelope(p, c + QPointF(4, 44));
        DrawBadge(p, c + QPointF(38, 20));
        DrawTrail(p, c + QPointF(-48, 86));
    }

private:
    static void DrawForm(QPainter& p, QPointF centre) {
        // save and restore bracket the translate and rotate, so the next helper draws in the
        // widget's own coordinates again.
        p.save();
        p.translate(centre);
        p.rotate(-7);
        // A 68 by 92 sheet around the shifted origin; its shadow is the same shape drawn first, 3
        // pixels down and right, so the white sheet covers all but its edge.
        const QRectF sheet(-34, -46, 68, 92);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawRoundedRect(sheet.translated(3, 3), 3, 3);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        p.drawRoundedRect(sheet, 3, 3);
        p.setBrush(QColor(0x1E, 0x3F, 0x86));
        p.drawRect(QRectF(sheet.left(), sheet.top() + 6, sheet.width(), 9));
        for (int i = 0; i < 4; ++i) {
            const double y = sheet.top() + 26 + i * 15;
            p.setPen(QPen(QColor(0x55, 0x5E, 0x6E), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(sheet.left() + 7, y - 4, 8, 8));
            p.setPen(QPen(QColor(0xB8, 0xC0, 0xCC), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(sheet.left() + 20, y), QPointF(sheet.right() - 7 - (i % 2) * 12, y));
            if (i < 3) {
                p.setPen(QPen(QColor(0x1B, 0x9E, 0x4B), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPainterPath tick;
                tick.moveTo(sheet.left() + 7.5, y);
                tick.lineTo(sheet.left() + 10.5, y + 3.5);
                tick.lineTo(sheet.left() + 17, y - 6);
                p.drawPath(tick);
            }
        }
        p.restore();
    }

    static void DrawEnvelope(QPainter& p, QPointF centre) {
        p.save();
        p.translate(centre);
        p.rotate(5);
        const QRectF env(-42, -27, 84, 54);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 55));
        p.drawRoundedRect(env.translated(3, 3), 3, 3);
        p.setPen(QPen(QColor(0xC9, 0xB2, 0x7C), 1));
        p.setBrush(QColor(0xFD, 0xF4, 0xDC));
        p.drawRoundedRect(env, 3, 3);
        QPainterPath folds;
        folds.moveTo(env.bottomLeft() + QPointF(2, -2));
        folds.lineTo(env.center() + QPointF(0, 6));
        folds.lineTo(env.bottomRight() + QPointF(-2, -2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(folds);
        QPainterPath flap;
        flap.moveTo(env.topLeft());
        flap.lineTo(env.center() + QPointF(0, 4));
        flap.lineTo(env.topRight());
        flap.closeSubpath();
        p.setBrush(QColor(0xF6, 0xE6, 0xBE));
        p.drawPath(flap);
        p.restore();
    }

    // There is no save/restore here, so the pen, brush and bold 19-pixel font set below stay on
    // the painter; each drawing after it sets its own pen.
    static void DrawBadge(QPainter& p, QPointF centre) {
        p.setPen(QPen(QColor(255, 255, 255), 2));
        p.setBrush(QColor(0xF0, 0x8A, 0x24));
        p.drawEllipse(centre, 15, 15);
        QFont f = p.font();
        f.setPixelSize(19);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255));
        p.drawText(QRectF(centre.x() - 15, centre.y() - 16, 30, 30), Qt::AlignCenter, "@");
    }

    // Four quadratic curves run from tip to tip with the centre as their control point, tracing a
    // four-pointed star with inward-curving sides, r pixels from centre to tip.
    static void DrawSparkle(QPainter& p, QPointF at, double r) {
        QPainterPath star;
        star.moveTo(at + QPointF(0, -r));
        star.quadTo(at, at + QPointF(r, 0));
        star.quadTo(at, at + QPointF(0, r));
        star.quadTo(at, at + QPointF(-r, 0));
        star.quadTo(at, at + QPointF(0, -r));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawPath(star);
    }

    static void DrawTrail(QPainter& p, QPointF start) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 2.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const double y = start.y() + i * 9;
            p.drawLine(QPointF(start.x() + i * 8, y), QPointF(start.x() + 26 + i * 8, y));
        }
    }
};

} // namespace

QWidget* NewOrderPicture(QWidget* parent) {
    return new TOrderPicture(parent);
}

} // namespace qv
