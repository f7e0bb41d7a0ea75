/*
 * Paints a label's caption with a relief look: copies of the text in a shadow and a highlight
 * colour, offset by a depth in one of eight directions, then the face on top, plain or graduated,
 * level, rotated whole, or rotated with upright letters. Presets tie the setters together: an
 * effect style sets directions and depths, a colour scheme sets the three colours, and a hand
 * change to a depth, direction, highlight or shadow colour turns the preset to its custom value,
 * except while a preset applies itself. Each paint rebuilds a TLayout and renders an offscreen
 * image; sizeHint reads the same layout. In button mode, left presses switch the style between
 * sunken and raised instead of reaching the mouse-down, move and up callbacks.
 */
#include "controls/LblEffct.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

// Unit offsets indexed by direction: entry 0 moves nothing, entries 1 to 8 step one pixel
// clockwise from straight up, with y growing downward.
constexpr int kUnit[9][2] = {{0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// Highlight, shadow and face of each fixed scheme (csCustom's row lives in the control).
const QColor kSchemes[6][3] = {
    {QColor(255, 255, 255), QColor(0, 0, 0), QColor(128, 128, 128)},
    {QColor(255, 255, 255), QColor(128, 128, 128), QColor(0, 0, 0)},
    {QColor(255, 255, 255), QColor(0, 0, 0), QColor(128, 128, 128)},
    {QColor(255, 255, 255), QColor(0, 0, 0), QColor(192, 192, 192)},
    {QColor(255, 255, 0), QColor(0, 0, 0), QColor(128, 128, 0)},
    {QColor(0, 255, 255), QColor(0, 0, 128), QColor(0, 128, 128)},
};

// from + (to - from) * num / den per channel, rounded.
QColor Blend(const QColor& from, const QColor& to, int num, int den) {
    // Example: black to white at 1 of 2 gives 127.5 per channel, rounded to 128. The callers here
    // never pass a zero den: d - 1 with d of at least 2, or a span checked nonzero.
    auto ch = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * double(num) / den)); };
    return QColor(ch(from.red(), to.red()), ch(from.green(), to.green()), ch(from.blue(), to.blue()));
}

// The caption as a plain string: "&&" shows as "&", a lone "&" only marks the accelerator.
QString WithoutMnemonics(const QString& caption) {
    QString out;
    // "&File" gives "File", "Fish && Chips" gives "Fish & Chips", and a trailing lone "&" is
    // dropped.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) {
            out += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
            out += QLatin1Char('&');
            ++i;
        }
    }
    return out;
}

// Monotone chain over points sorted by x then y: a lower chain, then an upper one, popping any
// point that does not turn strictly, so collinear and repeated points fall out; the last point
// repeats the first and is cut off. Fewer than three points come back sorted as they are.
QPolygonF ConvexHull(std::vector<QPointF> pts) {
    std::sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    if (pts.size() < 3) return QPolygonF(QList<QPointF>(pts.begin(), pts.end()));
    auto cross = [](const QPointF& o, const QPointF& a, const QPointF& b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<QPointF> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    hull.resize(k - 1);
    return QPolygonF(QList<QPointF>(hull.begin(), hull.end()));
}

// setProperty hands any integer to the enumeration setters; the tables are indexed by them.
template <class E> bool InRange(E value, E first, E last) {
    return static_cast<int>(value) >= static_cast<int>(first) &&
           static_cast<int>(value) <= static_cast<int>(last);
}

} // namespace

// Where the caption goes: computed once per paint from the font, the caption and the effects.
struct TLabelEffect::TLayout {
    enum Mode { Unrotated, Whole, Letters } mode = Unrotated;
    // The most negative and most positive offset any copy takes, on either axis, with 0 included.
    // Raised at depth 1: highlight up-left gives -1, shadow down-right gives 1, so lo is -1,
    // spread 2, and the face sits at (1, 1) with the highlight at (0, 0).
    int lo = 0, hi = 0;
    QString caption; // with accelerators when unrotated, plain otherwise
    QRect textRect;  // unrotated: the client rectangle moved left by the alignment shift
    int flags = 0;   // unrotated: the drawing flags
    QPointF origin;  // rotated: the text origin (top left of the text cell)
    int ascent = 0;
    std::vector<QString> letters;
    std::vector<QPointF> letterAt; // letter by letter: each letter's top left, relative to origin
    QPolygonF background;          // rotated: the area filled when not transparent
    QRectF faceExtent;             // the face's text extent, at the face's position
};

TLabelEffect::TLabelEffect(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText); // the caption is drawn as it stands, never as markup
    resize(142, 33);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(20);
    setFont(f);
    // The face colour starts as the csWindows scheme's, and graduation starts from that same
    // colour until it is set.
    SetFontColor(kSchemes[csWindows][2]);
    graduateFrom_ = FontColor();
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
}

// ---- properties

void TLabelEffect::SetCaption(const QString& caption) {
    setText(caption);
    setAccessibleName(WithoutMnemonics(caption).trimmed());
}

void TLabelEffect::Changed() {
    update();
}

// A depth or direction set by hand marks the effect style custom; styleChanging_ skips that while
// SetEffectStyle applies its own values.
template <class T> void TLabelEffect::SetStyleField(T& field, T value) {
    if (value == field) return;
    field = value;
    if (!styleChanging_) SetEffectStyle(esCustom);
    Changed();
}

void TLabelEffect::SetDepthHighlight(int depth) {
    SetStyleField(depthHighlight_, std::clamp(depth, 0, 10));
}

void TLabelEffect::SetDepthShadow(int depth) {
    SetStyleField(depthShadow_, std::clamp(depth, 0, 10));
}

void TLabelEffect::SetDirectionHighlight(TEffectDirection direction) {
    if (InRange(direction, edNone, edUpLeft)) SetStyleField(directionHighlight_, direction);
}

void TLabelEffect::SetDirectionShadow(TEffectDirection direction) {
    if (InRange(direction, edNone, edUpLeft)) SetStyleField(directionShadow_, direction);
}

void TLabelEffect::SetColourHighlight(const QColor& colour) {
    if (colour == colourHighlight_) return;
    colourHighlight_ = colour;
    // The colour is kept in the custom row too, so a later switch to csCustom shows the colours
    // last set by hand.
    custom_[0] = colour;
    if (!schemeChanging_) SetColourScheme(csCustom);
    Changed();
}

void TLabelEffect::SetColourShadow(const QColor& colour) {
    if (colour == colourShadow_) return;
    colourShadow_ = colour;
    custom_[1] = colour;
    if (!schemeChanging_) SetColourScheme(csCustom);
    Changed();
}

void TLabelEffect::SetGraduateFace(TGraduateOption option) {
    if (option == graduateFace_ || !InRange(option, goNone, goHorizontal)) return;
    graduateFace_ = option;
    Changed();
}

void TLabelEffect::SetGraduateFrom(const QColor& colour) {
    if (colour == graduateFrom_) return;
    graduateFrom_ = colour;
    if (graduateFace_ != goNone) Changed();
}

void TLabelEffect::SetStyleHighlight(TEffectOption option) {
    if (option == styleHighlight_ || !InRange(option, eoNormal, eoGraduated)) return;
    styleHighlight_ = option;
    Changed();
}

void TLabelEffect::SetStyleShadow(TEffectOption option) {
    if (option == styleShadow_ || !InRange(option, eoNormal, eoGraduated)) return;
    styleShadow_ = option;
    Changed();
}

void TLabelEffect::SetEffectStyle(TEffectStyle style) {
    if (style == effectStyle_ || !InRange(style, esNone, esFlying)) return;
    // Both flags keep the setters called below from turning the style or the scheme to custom
    // while the preset applies itself.
    styleChanging_ = schemeChanging_ = true;
    effectStyle_ = style;
    // Restored first because esFlying replaces the highlight colour with the scheme's shadow
    // colour.
    SetColourHighlight(SchemeColours(colourScheme_)[0]);
    switch (style) {
    case esNone:
        SetDirectionHighlight(edNone), SetDirectionShadow(edNone);
        SetDepthHighlight(0), SetDepthShadow(0);
        SetAsButton(false);
        break;
    case esCustom:
        SetAsButton(false);
        break;
    // Raised and sunken leave button mode as it is, since the button's own mouse handling swaps
    // between these two.
    case esRaised:
        SetDirectionHighlight(edUpLeft), SetDirectionShadow(edDownRight);
        SetDepthHighlight(1), SetDepthShadow(1);
        break;
    case esSunken:
        SetDirectionHighlight(edDownRight), SetDirectionShadow(edUpLeft);
        SetDepthHighlight(1), SetDepthShadow(1);
        break;
    case esShadow:
        SetDirectionHighlight(edNone), SetDirectionShadow(edDownRight);
        SetDepthHighlight(0), SetDepthShadow(2);
        SetAsButton(false);
        break;
    case esFlying:
        SetDirectionHighlight(edDownRight), SetDirectionShadow(edDownRight);
        SetDepthHighlight(1), SetDepthShadow(5);
        SetColourHighlight(SchemeColours(colourScheme_)[1]);
        SetAsButton(false);
        break;
    }
    styleChanging_ = schemeChanging_ = false;
    Changed();
}

void TLabelEffect::SetColourScheme(TColourScheme scheme) {
    if (scheme == colourScheme_ || !InRange(scheme, csCustom, csSteel)) return;
    schemeChanging_ = true;
    colourScheme_ = scheme;
    const std::array<QColor, 3> colours = SchemeColours(scheme);
    SetColourHighlight(colours[0]);
    SetFontColor(colours[2]);
    SetColourShadow(colours[1]);
    // A fixed scheme copies its colours into the custom row, so choosing csCustom afterwards
    // starts from them.
    if (scheme != csCustom) custom_ = colours;
    schemeChanging_ = false;
    Changed();
}

std::array<QColor, 3> TLabelEffect::SchemeColours(TColourScheme scheme) const {
    if (scheme == csCustom) return custom_;
    return {kSchemes[scheme][0], kSchemes[scheme][1], kSchemes[scheme][2]};
}

void TLabelEffect::SetAsButton(bool asButton) {
    if (asButton == asButton_) return;
    asButton_ = asButton;
    // Turning button mode on also shows the control raised.
    if (asButton) SetEffectStyle(esRaised);
}

void TLabelEffect::SetAngle(int angle) {
    angle = std::clamp(angle, 0, 360);
    if (angle == angle_) return;
    angle_ = angle;
    // Cosine, sine and their squares are cached for Layout, which reads them on every paint and
    // size query.
    double theta = angle * M_PI / 180.0;
    cos_ = std::cos(theta);
    sin_ = std::sin(theta);
    cos2_ = cos_ * cos_;
    sin2_ = sin_ * sin_;
    // Any angle but 0, 360 included, forces left alignment, keeping the vertical bits.
    if (angle != 0) setAlignment((alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft);
    Changed();
}

void TLabelEffect::SetKeepLettersVertical(bool keep) {
    if (keep == keepLettersVertical_) return;
    keepLettersVertical_ = keep;
    // The setting only affects rotated captions, so a level one is not repainted.
    if (angle_ != 0) Changed();
}

QColor TLabelEffect::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TLabelEffect::SetFontColor(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    Changed();
}

QColor TLabelEffect::Color() const {
    return palette().color(QPalette::Window);
}

void TLabelEffect::SetColor(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    Changed();
}

void TLabelEffect::SetTransparent(bool transparent) {
    if (transparent == transparent_) return;
    transparent_ = transparent;
    Changed();
}

// ---- layout

TLabelEffect::TLayout TLabelEffect::Layout() const {
    TLayout l;
    const int dH = depthHighlight_, dS = depthShadow_;
    const int* uH = kUnit[directionHighlight_];
    const int* uS = kUnit[directionShadow_];
    l.lo = std::min({0, uH[0] * dH, uH[1] * dH, uS[0] * dS, uS[1] * dS});
    l.hi = std::max({0, uH[0] * dH, uH[1] * dH, uS[0] * dS, uS[1] * dS});
    const int spread = l.hi - l.lo;
    const QFontMetrics fm(font());
    l.ascent = fm.ascent();
    const QPointF face(-l.lo, -l.lo);

    if (angle_ == 0 || angle_ == 360) {
        l.mode = TLayout::Unrotated;
        l.caption = text();
        const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
        // Right alignment moves the text left by the whole spread, centring by half, so copies
        // reaching right of the face stay inside: with spread 2, the shadow ends at the control's
        // right edge.
        const int shift = h & Qt::AlignRight ? spread : h & Qt::AlignHCenter ? spread / 2 : 0;
        l.textRect = rect().translated(-shift, 0);
        // The caption wraps at the control's width whether or not wordWrap() is set: that only
        // decides whether the natural size grows wide or tall.
        l.flags = int(h ? h : Qt::AlignLeft) | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextShowMnemonic |
                  Qt::TextWordWrap;
        l.faceExtent = QRectF(fm.boundingRect(l.textRect, l.flags, l.caption)).translated(face);
        return l;
    }

    l.caption = WithoutMnemonics(text());
    const double w = fm.horizontalAdvance(l.caption), h = fm.height();
    if (!keepLettersVertical_) {
        l.mode = TLayout::Whole;
        // The origin is chosen so the cell's centre, once turned, lands at (c, c). At 90° with w
        // 100, h 20 and c 60, the origin is (50, 110), and the centre (50, 10) maps to (60, 60).
        const int c = fm.horizontalAdvance(l.caption + QStringLiteral("   ")) / 2;
        l.origin = QPointF(c - std::trunc(w / 2 * cos_) - std::trunc(h / 2 * sin_),
                           c + std::trunc(w / 2 * sin_) - std::trunc(h / 2 * cos_));
        // The text cell rotated counter-clockwise about its top left corner.
        auto at = [&](double x, double y) {
            // Positive angles turn counter-clockwise on screen, matching DrawCaption's
            // rotate(-angle).
            return l.origin + QPointF(x * cos_ + y * sin_, -x * sin_ + y * cos_);
        };
        QPolygonF cell{at(0, 0), at(w, 0), at(w, h), at(0, h)};
        // Every corner pushed out by 4 pixels plus the spread on both axes, so the filled hull
        // covers the face and all copies.
        const double m = 4 + spread;
        std::vector<QPointF> around;
        for (const QPointF& p : cell)
            for (double dx : {-m, m})
                for (double dy : {-m, m}) around.emplace_back(p + QPointF(dx, dy) + face);
        l.background = ConvexHull(std::move(around));
        // A tall caption with few letters reaches past the top left corner: move it in.
        const QRectF all = l.background.boundingRect();
        const QPointF in(std::ceil(std::max(0.0, -all.left())), std::ceil(std::max(0.0, -all.top())));
        l.origin += in;
        l.background.translate(in);
        l.faceExtent = cell.boundingRect().translated(face + in);
        return l;
    }

    l.mode = TLayout::Letters;
    for (qsizetype i = 0; i < l.caption.size(); ++i) {
        // A surrogate pair stays one letter, so characters outside the basic plane are not split.
        qsizetype n = l.caption[i].isHighSurrogate() && i + 1 < l.caption.size() ? 2 : 1;
        l.letters.push_back(l.caption.mid(i, n));
        i += n - 1;
    }
    QString before;
    double roomLeft = 0, roomUp = 0;
    for (size_t i = 0; i < l.letters.size(); ++i) {
        // The distance along the turned baseline blends the text's advance (at 0°) with one line
        // per letter (at 90°). At 90°, letter i sits i line heights above the first, a column
        // reading upward; at 180°, each letter sits its preceding advance to the left.
        const double r = std::round(fm.horizontalAdvance(before) * cos2_ + double(i) * h * sin2_);
        const QPointF d(std::round(r * cos_), -std::round(r * sin_));
        l.letterAt.push_back(d);
        roomLeft = std::max(roomLeft, -d.x());
        roomUp = std::max(roomUp, -d.y());
        before += l.letters[i];
    }
    // Offsets reach up and left of the first letter, so the origin moves in by the farthest one
    // plus 10 pixels.
    l.origin = QPointF(10 + roomLeft, 10 + roomUp);
    std::vector<QPointF> boxes;
    QRectF extent;
    for (size_t i = 0; i < l.letters.size(); ++i) {
        QRectF box(l.origin + l.letterAt[i], QSizeF(fm.horizontalAdvance(l.letters[i]), h));
        extent = extent.united(box);
        for (const QPointF& p : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            boxes.push_back(p + face);
    }
    l.faceExtent = extent.translated(face);
    std::vector<QPointF> around;
    const double m = 4 + spread;
    for (const QPointF& p : boxes)
        for (double dx : {-m, m})
            for (double dy : {-m, m}) around.emplace_back(p + QPointF(dx, dy));
    l.background = ConvexHull(std::move(around));
    return l;
}

// ---- painting

namespace {

// Draws the caption once in the painter's pen, shifted by offset; every copy and the face go
// through it, so all share one layout.
template <class TLayout> void DrawCaption(QPainter& p, const TLayout& l, QPointF offset, double angle) {
    switch (l.mode) {
    case TLayout::Unrotated:
        p.drawText(QRectF(l.textRect).translated(offset), l.flags, l.caption);
        break;
    case TLayout::Whole:
        p.save();
        p.translate(l.origin + offset);
        p.rotate(-angle);
        p.drawText(QPointF(0, l.ascent), l.caption);
        p.restore();
        break;
    case TLayout::Letters:
        for (size_t i = 0; i < l.letters.size(); ++i)
            p.drawText(l.origin + offset + l.letterAt[i] + QPointF(0, l.ascent), l.letters[i]);
        break;
    }
}

QImage Blank(QSize size, qreal dpr) {
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage TLabelEffect::RenderImage() const {
    const qreal dpr = devicePixelRatioF();
    const TLayout l = Layout();
    // The working bitmap starts clear: what lies under a transparent label is composed by the
    // toolkit when the bitmap is put on the control, and see-through copies are drawn at half
    // opacity so that they halve (or whiten) whatever they end up over.
    QImage work = Blank(size(), dpr);
    QPainter p(&work);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());

    // A level caption fills the whole control; a rotated one fills only the hull around its text.
    if (!transparent_) {
        if (l.mode == TLayout::Unrotated) {
            p.fillRect(rect(), Color());
        } else {
            p.save();
            // Antialiasing is off for a hard edge on the polygon.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(Color());
            p.drawPolygon(l.background);
            p.restore();
        }
    }

    const QColor face = FontColor();
    // The silhouette is the caption drawn in black on a clear image; through keeps a fill only
    // where that image has alpha, antialiased edges included.
    auto silhouette = [&](QPointF offset) {
        QImage mask = Blank(size(), dpr);
        QPainter m(&mask);
        m.setRenderHint(QPainter::TextAntialiasing);
        m.setFont(font());
        m.setPen(Qt::black);
        DrawCaption(m, l, offset, angle_);
        return mask;
    };
    auto through = [&](const QImage& mask, const QImage& fill) {
        QImage layer = fill;
        QPainter lp(&layer);
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(0, 0, mask);
        return layer;
    };
    auto pass = [&](const QColor& colour, TEffectDirection direction, int d, TEffectOption style, bool glow) {
        const int* u = kUnit[direction];
        auto step = [&](int k) { return QPointF(u[0] * k - l.lo, u[1] * k - l.lo); };
        // A real copy ignores the colour: one copy at the full depth, white for the highlight and
        // black for the shadow, at half opacity.
        if (style == eoReal) {
            QImage tint = Blank(size(), dpr);
            tint.fill(glow ? Qt::white : Qt::black);
            p.save();
            p.setOpacity(0.5);
            p.drawImage(0, 0, through(silhouette(step(d)), tint));
            p.restore();
            return;
        }
        // Depth 0 draws this one copy where the face goes.
        if (style == eoNormal || d < 2) {
            p.setPen(colour);
            DrawCaption(p, l, step(d), angle_);
            return;
        }
        // Copies run from the farthest to the nearest, each painted over the last. Graduated at
        // depth 3: k 3 takes the colour, k 2 half way to the face, k 1 the face colour.
        for (int k = d; k >= 1; --k) {
            p.setPen(style == eoGraduated ? Blend(colour, face, d - k, d - 1) : colour);
            DrawCaption(p, l, step(k), angle_);
        }
    };
    // Shadow first, then highlight, then the face, each painted over what came before.
    pass(colourShadow_, directionShadow_, depthShadow_, styleShadow_, false);
    pass(colourHighlight_, directionHighlight_, depthHighlight_, styleHighlight_, true);

    const QPointF faceAt(-l.lo, -l.lo);
    if (graduateFace_ == goNone) {
        p.setPen(face);
        DrawCaption(p, l, faceAt, angle_);
    } else {
        // One band per pixel row (vertical) or column (horizontal) across the text's extent.
        QImage bands = Blank(size(), dpr);
        QPainter bp(&bands);
        const QRect extent = l.faceExtent.toAlignedRect();
        const bool vertical = graduateFace_ == goVertical;
        // Rows or columns before the text keep the start colour and those after it the face
        // colour. Vertical, with the extent's top at 5 and height 11: span 10, row 10 is half way,
        // rows from 15 on take the face colour.
        const int span = std::max(0, (vertical ? extent.height() : extent.width()) - 1);
        const int first = vertical ? extent.top() : extent.left();
        const int count = vertical ? height() : width();
        for (int at = 0; at < count; ++at) {
            const int i = std::clamp(at - first, 0, span);
            const QColor c = span == 0 ? graduateFrom_ : Blend(graduateFrom_, face, i, span);
            bp.fillRect(vertical ? QRect(0, at, width(), 1) : QRect(at, 0, 1, height()), c);
        }
        bp.end();
        p.drawImage(0, 0, through(silhouette(faceAt), bands));
    }
    return work;
}

void TLabelEffect::paintEvent(QPaintEvent*) {
    // The whole state is rendered again on every paint.
    QPainter p(this);
    p.drawImage(0, 0, RenderImage());
}

QSize TLabelEffect::sizeHint() const {
    const TLayout l = Layout();
    const int spread = l.hi - l.lo;
    if (l.mode == TLayout::Unrotated) {
        QFontMetrics fm(font());
        // Without wordWrap the box is so wide that only the caption's own line breaks split it;
        // the spread and one pixel are added so every copy fits.
        QRect r = fm.boundingRect(QRect(0, 0, wordWrap() ? std::max(width(), 1) : 100000, 100000), l.flags,
                                  l.caption);
        return QSize(r.width() + spread + 1, r.height() + spread + 1);
    }
    QRectF all = l.background.boundingRect();
    // The hull's right and bottom edges, plus one pixel, bound the rotated drawing.
    return QSize(int(std::ceil(all.right())) + 1, int(std::ceil(all.bottom())) + 1);
}

// ---- mouse

void TLabelEffect::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Recorded so a release counts as a click only after a left press on this control.
    if (event->button() == Qt::LeftButton) pressed_ = true;
    const QPoint at = event->position().toPoint();
    if (asButton_) {
        // Button mode ends here, so OnMouseDown is never called while the label acts as a button.
        if (event->button() == Qt::LeftButton && isEnabled() && effectStyle_ != esSunken)
            SetEffectStyle(esSunken);
        return;
    }
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TLabelEffect::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    if (asButton_) {
        if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
            // Edges count as inside: x equal to width() keeps the button sunken.
            const bool outside = at.x() < 0 || at.x() > width() || at.y() < 0 || at.y() > height();
            SetEffectStyle(outside ? esRaised : esSunken);
        }
        return;
    }
    if (OnMouseMove) OnMouseMove(this, event->modifiers(), at.x(), at.y());
}

void TLabelEffect::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    // Worked out before pressed_ is cleared; rect().contains excludes x equal to width(), unlike
    // the button checks.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(at);
    if (event->button() == Qt::LeftButton) pressed_ = false;
    if (asButton_) {
        if (at.x() >= 0 && at.x() <= width() && at.y() >= 0 && at.y() <= height()) SetEffectStyle(esRaised);
    } else if (OnMouseUp) {
        OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
    }
    // The click follows the up callback, and it also comes in button mode.
    if (click) {
        if (OnClick) OnClick(this);
        emit clicked();
    }
}

} // namespace qv
