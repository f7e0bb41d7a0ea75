/*
 * A style layered over the application's own redraws only panel frames, and only at a fractional
 * device pixel ratio, as four filled edges; every other element passes through to the base style.
 * Colour contrast is built up in steps: a colour's relative luminance gives the contrast ratio of
 * two colours, that ratio decides how far a wanted text colour is shifted, and the shifted colour
 * is set in a widget's palette. The style has to be installed before frames are drawn; the colour
 * helpers need no set-up.
 */
#include "order/Looks.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

class TFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Whole ratios such as 1.0 or 2.0 give floor(ratio) == ratio and keep the base drawing; at
        // 1.5 a StyledPanel frame is drawn here instead.
        if (element != CE_ShapedFrame || !frame || frame->frameShape != QFrame::StyledPanel ||
            ratio == std::floor(ratio)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Fusion's outline colour for a panel.
        const QColor edge = option->palette.window().color().darker(140).lighter(108);
        const QRect r = option->rect;
        // Top row, bottom row, left column, right column: each is a filled rectangle one pixel
        // wide, and the corners are filled twice in the same colour.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), edge);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), edge);
    }
};

double Luminance(const QColor& c) {
    const auto linear = [](double v) {
        // Each sRGB channel is made linear before weighting, so the sum runs from 0 for black to 1
        // for white.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

void InstallFrameStyle() {
    // A program without a QApplication has no widget style to replace, and a style that is already
    // this proxy is not wrapped a second time.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        dynamic_cast<TFrameStyle*>(QApplication::style()))
        return;
    // Built from the current style's name, the proxy wraps a fresh instance of that style;
    // QApplication takes ownership of the new style.
    QApplication::setStyle(new TFrameStyle(QApplication::style()->name()));
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // White (1.0) against black (0.0) gives 1.05 / 0.05 = 21; two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& ground) {
    constexpr double kReadable = 4.5;
    if (Contrast(wanted, ground) >= kReadable) return wanted;
    // Towards white on a dark ground, towards black on a light one; and readable on the
    // somewhat lighter or darker grounds a style lays inside a window (a tab's page).
    const bool lighten = Contrast(Qt::white, ground) > Contrast(Qt::black, ground);
    const QColor near = lighten ? ground.lighter(140) : ground.darker(120);
    float h = 0, s = 0, l = 0, a = 1;
    wanted.getHslF(&h, &s, &l, &a);
    // At 0.02 a step, 50 steps cover the whole lightness range from either end; a colour must read
    // on both the ground and the nearby shade, and if none does, plain white or black is returned.
    for (int step = 0; step < 50; ++step) {
        l = std::clamp(l + (lighten ? 0.02f : -0.02f), 0.0f, 1.0f);
        const QColor c = QColor::fromHslF(h, s, l, a);
        if (Contrast(c, ground) >= kReadable && Contrast(c, near) >= kReadable) return c;
    }
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}

void SetTextColour(QWidget* widget, const QColor& wanted) {
    // The disabled colours stay the palette's: greyed as every other text.
    QPalette p = widget->palette();
    // Only the active and inactive groups are set, so text in a disabled widget keeps the
    // palette's grey.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, widget->foregroundRole(),
                   ReadableOn(wanted, p.color(group, widget->backgroundRole())));
    widget->setPalette(p);
}

} // namespace qv
