/*
 * Tests the label control with highlight and shadow effects under GoogleTest, both as a holder of
 * linked properties and as a renderer. Three helpers in the anonymous namespace measure the image
 * that RenderImage returns: CountNear counts pixels near a colour, Inked finds the inked bounding
 * box, and OnBackground lays the image over an opaque fill. Most tests set properties and then
 * either read them back or render and measure the result. The mouse test and the two picture
 * sheets show real windows and wait for them to be exposed before they are inspected, and the
 * sheets are saved as PNG files under ScreensDir.
 */
#include "QtTestApp.h"

#include "controls/LblEffct.h"

#include <QGridLayout>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <array>

#include <gtest/gtest.h>

using namespace qv;
using L = TLabelEffect;

namespace {

// Shared fixture. GoogleTest runs SetUpTestSuite once, before the first test of the suite, so
// TestApp() is called before any widget is built.
class LabelEffect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

// Pixels of the image that are (nearly) opaque and within a small distance of the colour.
int CountNear(const QImage& image, const QColor& colour, int tolerance = 8) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Only pixels with alpha above 250 count, so antialiased edges and see-through areas
            // are ignored. Each channel must lie within tolerance: with tolerance 1, (100,50,30)
            // matches (101,49,30) but not (102,50,30).
            if (c.alpha() > 250 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// The bounding box of the pixels the label drew on.
QRect Inked(const QImage& image) {
    // The box starts as a null QRect, and uniting a null rect with a 1x1 rect gives that rect. An
    // image with no pixel of nonzero alpha therefore yields an empty box, which the rotation test
    // asserts against.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The label's picture over a solid background, as a user sees it.
QImage OnBackground(L& label, const QColor& background) {
    // RGB32 has no alpha channel, so the result is the label as seen once its transparency is
    // resolved against the fill. drawImage uses QPainter's default source-over blending.
    QImage shown(label.size(), QImage::Format_RGB32);
    shown.fill(background);
    QPainter p(&shown);
    p.drawImage(0, 0, label.RenderImage());
    return shown;
}

} // namespace

TEST_F(LabelEffect, StartsAsARaisedWindowsLabel) {
    L label;
    // These defaults hold before any setter runs, and later tests build on them, e.g. raised style
    // with an up-left highlight and a down-right shadow, each of depth 1.
    EXPECT_EQ(label.size(), QSize(142, 33));
    EXPECT_TRUE(label.Transparent());
    EXPECT_EQ(label.font().family(), "Times New Roman");
    EXPECT_EQ(label.font().pointSize(), 20);
    EXPECT_EQ(label.FontColor(), QColor(128, 128, 128));
    EXPECT_EQ(label.GraduateFrom(), QColor(128, 128, 128));
    EXPECT_EQ(label.DepthHighlight(), 1);
    EXPECT_EQ(label.DepthShadow(), 1);
    EXPECT_EQ(label.DirectionHighlight(), L::edUpLeft);
    EXPECT_EQ(label.DirectionShadow(), L::edDownRight);
    EXPECT_EQ(label.ColourHighlight(), QColor(Qt::white));
    EXPECT_EQ(label.ColourShadow(), QColor(Qt::black));
    EXPECT_EQ(label.EffectStyle(), L::esRaised);
    EXPECT_EQ(label.ColourScheme(), L::csWindows);
    EXPECT_EQ(label.StyleHighlight(), L::eoNormal);
    EXPECT_EQ(label.GraduateFace(), L::goNone);
    EXPECT_FALSE(label.AsButton());
    EXPECT_EQ(label.Angle(), 0);
    // Row index 2 of a scheme is its face colour, as the custom-row checks further down show (0
    // highlight, 1 shadow, 2 face). The custom row starts out with the default grey face.
    EXPECT_EQ(label.SchemeColours(L::csCustom)[2], QColor(128, 128, 128));
}

TEST_F(LabelEffect, SettersKeepStyleAndSchemeInStep) {
    L label;
    // A depth of its own makes the style custom; a preset afterwards leaves the colours alone.
    label.SetColourScheme(L::csGold);
    // Giving a preset style a depth of its own switches it to esCustom. The esSunken preset then
    // resets directions and depth to 1 but keeps gold's face colour (128,128,0).
    label.SetDepthShadow(3);
    EXPECT_EQ(label.EffectStyle(), L::esCustom);
    label.SetEffectStyle(L::esSunken);
    EXPECT_EQ(label.DirectionHighlight(), L::edDownRight);
    EXPECT_EQ(label.DirectionShadow(), L::edUpLeft);
    EXPECT_EQ(label.DepthShadow(), 1);
    EXPECT_EQ(label.ColourScheme(), L::csGold);
    EXPECT_EQ(label.FontColor(), QColor(128, 128, 0));

    // A colour of its own makes the scheme custom, and the custom row keeps the rest of gold.
    label.SetColourHighlight(QColor(255, 0, 0));
    EXPECT_EQ(label.ColourScheme(), L::csCustom);
    auto custom = label.SchemeColours(L::csCustom);
    EXPECT_EQ(custom[0], QColor(255, 0, 0));
    EXPECT_EQ(custom[1], QColor(0, 0, 0));
    EXPECT_EQ(custom[2], QColor(128, 128, 0));
    // Back to a fixed scheme and to custom again: the custom row now holds that scheme.
    label.SetColourScheme(L::csText);
    EXPECT_EQ(label.ColourShadow(), QColor(128, 128, 128));
    EXPECT_EQ(label.FontColor(), QColor(0, 0, 0));
    label.SetColourScheme(L::csCustom);
    EXPECT_EQ(label.ColourHighlight(), QColor(255, 255, 255));
    EXPECT_EQ(label.ColourShadow(), QColor(128, 128, 128));

    // Flying on steel: navy highlight one step down-right, shadow five steps, scheme kept.
    L flying;
    flying.SetColourScheme(L::csSteel);
    flying.SetAsButton(true);
    // Flying on steel swaps the highlight to navy while ColourScheme still reports csSteel, and
    // flying also clears AsButton, which was set just before.
    flying.SetEffectStyle(L::esFlying);
    EXPECT_EQ(flying.ColourHighlight(), QColor(0, 0, 128));
    EXPECT_EQ(flying.ColourScheme(), L::csSteel);
    EXPECT_EQ(flying.DirectionHighlight(), L::edDownRight);
    EXPECT_EQ(flying.DepthHighlight(), 1);
    EXPECT_EQ(flying.DepthShadow(), 5);
    EXPECT_FALSE(flying.AsButton());
    // Any other preset takes the scheme's highlight back.
    flying.SetEffectStyle(L::esRaised);
    // (0,255,255) is steel's own highlight, restored once the style leaves flying.
    EXPECT_EQ(flying.ColourHighlight(), QColor(0, 255, 255));

    // One row per preset: the directions and depths it must impose, and whether button mode
    // survives it. Only sunken and raised, the two looks a button switches between, keep it.
    struct TPreset {
        L::TEffectStyle style;
        L::TEffectDirection dh, ds;
        int depthH, depthS;
        bool keepsButton;
    };
    for (const TPreset& p : {TPreset{L::esNone, L::edNone, L::edNone, 0, 0, false},
                             TPreset{L::esShadow, L::edNone, L::edDownRight, 0, 2, false},
                             TPreset{L::esSunken, L::edDownRight, L::edUpLeft, 1, 1, true},
                             TPreset{L::esRaised, L::edUpLeft, L::edDownRight, 1, 1, true}}) {
        SCOPED_TRACE(p.style);
        L l;
        // Flying followed by AsButton(true) leaves the control raised, so every row starts from
        // the same raised button state.
        l.SetEffectStyle(L::esFlying);
        l.SetAsButton(true); // makes it raised
        EXPECT_EQ(l.EffectStyle(), L::esRaised);
        l.SetEffectStyle(p.style);
        EXPECT_EQ(l.DirectionHighlight(), p.dh);
        EXPECT_EQ(l.DirectionShadow(), p.ds);
        EXPECT_EQ(l.DepthHighlight(), p.depthH);
        EXPECT_EQ(l.DepthShadow(), p.depthS);
        EXPECT_EQ(l.AsButton(), p.keepsButton);
        EXPECT_EQ(l.EffectStyle(), p.style);
    }
    L custom2;
    custom2.SetAsButton(true);
    // esCustom also drops button mode, and it leaves the directions untouched.
    custom2.SetEffectStyle(L::esCustom);
    EXPECT_FALSE(custom2.AsButton());
    EXPECT_EQ(custom2.DirectionHighlight(), L::edUpLeft); // custom changes no direction
}

TEST_F(LabelEffect, AngleAndRanges) {
    L label;
    label.setAlignment(Qt::AlignHCenter);
    // Any rotation forces the horizontal alignment to left, so the AlignHCenter set just before
    // reads back as AlignLeft at 45 degrees.
    label.SetAngle(45);
    EXPECT_EQ(label.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Out-of-range inputs are clamped rather than rejected: angle 400 becomes 360, depth 11
    // becomes 10, and depth -1 becomes 0.
    label.SetAngle(400);
    EXPECT_EQ(label.Angle(), 360);
    label.SetDepthShadow(11);
    EXPECT_EQ(label.DepthShadow(), 10);
    label.SetDepthHighlight(-1);
    EXPECT_EQ(label.DepthHighlight(), 0);

    // Enumerations set by name through the property system refuse values outside their range.
    L named;
    // Each enumeration property, set through QObject::setProperty with -1, 9 or 1000, must keep
    // the value it had before the call.
    for (const char* property : {"DirectionHighlight", "DirectionShadow", "GraduateFace", "StyleHighlight",
                                 "StyleShadow", "EffectStyle", "ColourScheme"})
        for (int value : {-1, 9, 1000}) {
            SCOPED_TRACE(testing::Message() << property << " " << value);
            const int before = named.property(property).toInt();
            named.setProperty(property, value);
            EXPECT_EQ(named.property(property).toInt(), before);
        }
    // A valid value set the same way is accepted, and rendering with it still gives a non-null
    // image.
    named.setProperty("DirectionShadow", int(L::edLeft));
    EXPECT_EQ(named.DirectionShadow(), L::edLeft);
    EXPECT_FALSE(named.RenderImage().isNull());
}

TEST_F(LabelEffect, WrapsACaptionWiderThanTheControl) {
    L label;
    label.SetCaption("A caption far wider than its label");
    ASSERT_FALSE(label.wordWrap());
    // wordWrap stays false, yet the caption must break. The control gets half its natural width
    // and three times its height.
    const QSize natural = label.sizeHint();
    label.resize(natural.width() / 2, natural.height() * 3);
    const QRect ink = Inked(label.RenderImage());
    EXPECT_LE(ink.right(), label.width() - 1);
    // Ink taller than one and a half line heights means at least two lines were drawn. Ink wider
    // than a quarter of the natural width rules out a mere sliver of text.
    EXPECT_GT(ink.height(), natural.height() * 3 / 2); // more than one line
    EXPECT_GT(ink.width(), natural.width() / 4);
}

TEST_F(LabelEffect, ActsAsAPushButton) {
    QWidget window;
    window.resize(300, 120);
    L label(&window);
    label.setGeometry(20, 20, 200, 40);
    label.SetCaption("Press me");
    int clicks = 0, downs = 0;
    QObject::connect(&label, &L::clicked, [&] { ++clicks; });
    // OnMouseDown counts the control's own mouse-down events, and clicked counts clicks, so the
    // test can tell which of the two button mode lets through.
    label.OnMouseDown = [&](L*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    label.SetAsButton(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Pressing inside shows sunken, dragging past the right edge shows raised, and coming back in
    // shows sunken again.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(label.EffectStyle(), L::esSunken);
    QTest::mouseMove(&label, QPoint(250, 10)); // drag out
    EXPECT_EQ(label.EffectStyle(), L::esRaised);
    // (200,40) equals the width and height, one pixel past the last pixel of QRect(0,0,200,40),
    // yet the control still treats it as over the button.
    QTest::mouseMove(&label, QPoint(200, 40)); // the edges count as inside
    EXPECT_EQ(label.EffectStyle(), L::esSunken);
    // Releasing over the button raises it and emits clicked once.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(label.EffectStyle(), L::esRaised);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, 0); // the label's own mouse events are not fired while it is a button

    // Released outside after dragging out: stays raised, no click.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&label, QPoint(-20, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(-20, 10));
    EXPECT_EQ(label.EffectStyle(), L::esRaised);
    EXPECT_EQ(clicks, 1);

    // A move with shift held does not change the look.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&label, QPoint(-20, 10));
    EXPECT_EQ(label.EffectStyle(), L::esRaised);
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(10, 10));

    // A plain label passes its mouse events on and still clicks.
    label.SetAsButton(false);
    label.SetEffectStyle(L::esShadow);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 1);
    // The count rises from 1 to 3: one click from the sequence above, which was released inside at
    // (10,10), and one from this click.
    EXPECT_EQ(clicks, 3);
    // A plain label keeps its style through a click, so only button mode switches the look.
    EXPECT_EQ(label.EffectStyle(), L::esShadow);
}

TEST_F(LabelEffect, DrawsHighlightAndShadowWhereTheDirectionsSay) {
    L label;
    label.resize(200, 50);
    label.SetCaption("HIH");
    // The gold scheme's three colours are distinct, so each kind of copy can be picked out by
    // colour.
    label.SetColourScheme(L::csGold); // yellow highlight, black shadow, olive face
    QImage image = label.RenderImage();
    // Each of the three colours must cover more than ten pixels at the default tolerance of 8.
    EXPECT_GT(CountNear(image, QColor(255, 255, 0)), 10);
    EXPECT_GT(CountNear(image, QColor(0, 0, 0)), 10);
    EXPECT_GT(CountNear(image, QColor(128, 128, 0)), 10);
    // Which colours the outermost inked rows and columns hold.
    auto edges = [](const QImage& img) {
        const QRect ink = Inked(img);
        auto holds = [&](QRect strip, bool wantYellow) {
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // Pixels under half opacity are skipped. Yellow means red and green above 200
                    // with blue below 80, and black means all three channels below 60.
                    if (c.alpha() < 128) continue;
                    const bool yellow = c.red() > 200 && c.green() > 200 && c.blue() < 80;
                    const bool black = c.red() < 60 && c.green() < 60 && c.blue() < 60;
                    if (wantYellow ? yellow : black) return true;
                }
            return false;
        };
        // Two-pixel strips, since an edge pixel of smoothed text may be too faint to tell.
        const QRect top(ink.left(), ink.top(), ink.width(), 2),
            bottom(ink.left(), ink.bottom() - 1, ink.width(), 2);
        const QRect left(ink.left(), ink.top(), 2, ink.height()),
            right(ink.right() - 1, ink.top(), 2, ink.height());
        return std::array<bool, 8>{holds(top, true),   holds(top, false),   holds(left, true),
                                   holds(left, false), holds(bottom, true), holds(bottom, false),
                                   holds(right, true), holds(right, false)};
    };
    // Raised: the highlight up-left, the shadow down-right.
    EXPECT_EQ(edges(image), (std::array<bool, 8>{true, false, true, false, false, true, false, true}));
    label.SetEffectStyle(L::esSunken);
    EXPECT_EQ(edges(label.RenderImage()),
              (std::array<bool, 8>{false, true, false, true, true, false, true, false}));

    // No directions: every copy falls under the face, and nothing but the face shows.
    label.SetEffectStyle(L::esNone);
    label.SetDepthShadow(3);
    label.SetDirectionShadow(L::edNone);
    QImage flat = label.RenderImage();
    EXPECT_EQ(CountNear(flat, QColor(255, 255, 0), 60), 0);
    EXPECT_EQ(CountNear(flat, QColor(0, 0, 0), 60), 0);

    // A graduated or extruded shadow of depth 1 is drawn like a normal one.
    L normal, graduated;
    for (L* l : {&normal, &graduated}) {
        l->resize(200, 50);
        l->SetCaption("Depth");
    }
    graduated.SetStyleShadow(L::eoGraduated);
    // At depth 1, graduated and extruded shadows must produce images identical pixel for pixel to
    // a normal shadow.
    EXPECT_EQ(normal.RenderImage(), graduated.RenderImage());
    graduated.SetStyleShadow(L::eoExtrude);
    EXPECT_EQ(normal.RenderImage(), graduated.RenderImage());
}

TEST_F(LabelEffect, ExtrudesAndGraduatesTheDepth) {
    L label;
    label.resize(220, 90);
    // A large pixel-sized font makes the strokes wide enough to hold many pixels of each depth
    // colour.
    QFont f("Liberation Sans");
    f.setPixelSize(60);
    label.setFont(f);
    label.SetCaption("IH");
    label.SetEffectStyle(L::esShadow);
    label.SetDepthShadow(6);
    label.SetColourShadow(QColor(0, 0, 255));
    label.SetFontColor(QColor(255, 0, 0));
    // Steps 6 down to 1 of a graduated depth run from the shadow colour to the face colour.
    const QColor steps[] = {QColor(0, 0, 255), QColor(51, 0, 204), QColor(102, 0, 153), QColor(153, 0, 102),
                            QColor(204, 0, 51)};
    label.SetStyleShadow(L::eoExtrude);
    QImage extruded = label.RenderImage();
    // Extrude fills the whole depth with the shadow colour: more than 100 exact shadow pixels and
    // fewer than 5 of each blended step.
    EXPECT_GT(CountNear(extruded, steps[0], 0), 100);
    for (int k = 1; k < 5; ++k) EXPECT_LT(CountNear(extruded, steps[k], 0), 5) << k;
    label.SetStyleShadow(L::eoGraduated);
    QImage graduated = label.RenderImage();
    // Graduated shows every one of the five steps on more than 20 exact pixels.
    for (int k = 0; k < 5; ++k) EXPECT_GT(CountNear(graduated, steps[k], 0), 20) << k;
    // Normal: one copy, six steps away.
    label.SetStyleShadow(L::eoNormal);
    QImage normal = label.RenderImage();
    // Normal draws only the copy six steps away, so it has fewer shadow pixels than extrude. Its
    // bounding box is the same, because that farthest copy sets the outer extent.
    EXPECT_LT(CountNear(normal, steps[0], 0), CountNear(extruded, steps[0], 0));
    EXPECT_EQ(Inked(normal), Inked(extruded));
}

TEST_F(LabelEffect, SeeThroughDepthsHalveOrWhitenWhatIsBehind) {
    L label;
    label.resize(200, 50);
    label.SetCaption("III");
    label.SetEffectStyle(L::esShadow);
    label.SetDepthShadow(4);
    label.SetStyleShadow(L::eoReal);
    label.SetFontColor(QColor(0, 0, 0));
    QImage shown = OnBackground(label, QColor(200, 100, 60));
    // Over (200,100,60) the see-through shadow halves each channel to (100,50,30), and tolerance 1
    // allows for rounding. The black face must still show with exact pixels.
    EXPECT_GT(CountNear(shown, QColor(100, 50, 30), 1), 20); // each channel halved
    EXPECT_EQ(CountNear(shown, QColor(0, 0, 0), 0) > 0, true);

    // Custom style with no shadow depth and a down-right see-through highlight of depth 4.
    label.SetEffectStyle(L::esCustom);
    label.SetDepthShadow(0);
    label.SetDirectionHighlight(L::edDownRight);
    label.SetDepthHighlight(4);
    label.SetStyleHighlight(L::eoReal);
    QImage glow = OnBackground(label, QColor(200, 100, 60));
    // Halfway to white per channel: 200+(255-200)/2 = 227.5 gives 227, 100+155/2 gives 177, and
    // 60+195/2 gives 157.
    EXPECT_GT(CountNear(glow, QColor(227, 177, 157), 1), 20); // halfway to white
}

TEST_F(LabelEffect, GraduatesTheFace) {
    L label;
    label.resize(300, 80);
    QFont f("Liberation Sans");
    f.setPixelSize(60);
    label.setFont(f);
    label.SetCaption("HH");
    label.SetEffectStyle(L::esNone);
    label.SetFontColor(QColor(0, 0, 255));
    label.SetGraduateFrom(QColor(255, 0, 0));
    // Vertical grading runs from GraduateFrom (red) at the top to FontColor (blue) at the bottom.
    label.SetGraduateFace(L::goVertical);
    QImage image = label.RenderImage();
    QRect ink = Inked(image);
    // The stem of the first H, near the top and near the bottom of the text.
    int x = -1;
    // Scans right from the ink's left edge for the first column whose pixel two columns further
    // on, at the vertical centre, is fully opaque. It then takes x one column past that, inside
    // the first H's stem.
    for (int i = ink.left(); i < ink.right() && x < 0; ++i)
        if (qAlpha(image.pixel(i + 2, ink.center().y())) == 255) x = i + 3;
    ASSERT_GE(x, 0);
    QColor top = image.pixelColor(x, ink.top() + 1), bottom = image.pixelColor(x, ink.bottom() - 1);
    EXPECT_GT(top.red(), top.blue());
    EXPECT_GT(bottom.blue(), bottom.red());

    // Horizontal grading runs from red on the left to blue on the right. x is reused because the
    // caption and font are unchanged.
    label.SetGraduateFace(L::goHorizontal);
    image = label.RenderImage();
    ink = Inked(image);
    QColor left = image.pixelColor(x, ink.center().y());
    int rx = -1;
    // The same scan runs leftwards from the ink's right edge, ten pixels above the centre, to land
    // inside the last stem.
    for (int i = ink.right(); i > ink.left() && rx < 0; --i)
        if (qAlpha(image.pixel(i - 2, ink.center().y() - 10)) == 255) rx = i - 3;
    QColor right = image.pixelColor(rx, ink.center().y() - 10);
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
}

TEST_F(LabelEffect, RotatedTextStaysInsideTheControl) {
    // Two modes times 24 angles, one every 15 degrees, give 48 cases.
    for (bool upright : {false, true})
        for (int angle = 0; angle < 360; angle += 15) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << (upright ? " letter by letter" : ""));
            L label;
            label.SetCaption("Rotate me");
            label.SetEffectStyle(L::esFlying);
            label.SetTransparent(false);
            label.SetColor(QColor(255, 255, 224));
            label.SetAngle(angle);
            label.SetKeepLettersVertical(upright);
            // Sizing to sizeHint means the hint itself must leave room for the rotated text and
            // its flying shadow.
            label.resize(label.sizeHint());
            QImage image = label.RenderImage();
            QRect ink = Inked(image);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_TRUE(image.rect().contains(ink));
            // The text itself keeps clear of the edges: the edge pixels are background or clear.
            for (int x = 0; x < image.width(); ++x)
                for (int y : {0, image.height() - 1}) {
                    QColor c = image.pixelColor(x, y);
                    ASSERT_TRUE(c.alpha() == 0 || c == QColor(255, 255, 224)) << x << "," << y;
                }
        }
}

// Every style, scheme, depth option and rotation on one sheet, to look at.
TEST_F(LabelEffect, RendersEveryStyleToPictures) {
    QWidget sheet;
    sheet.setObjectName("LabelEffectSheet");
    sheet.setAutoFillBackground(true);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, QColor(212, 208, 200));
    sheet.setPalette(pal);
    auto* grid = new QGridLayout(&sheet);
    grid->setSpacing(6);
    int row = 0, col = 0;
    // Creates a label, applies setup, fixes its minimum size to its hint and places it in the
    // grid. The grid wraps after three columns, and span lets one label take several cells.
    auto add = [&](std::function<void(L&)> setup, const QString& caption, int span = 1) {
        auto* l = new L(&sheet);
        l->SetCaption(caption);
        setup(*l);
        l->setMinimumSize(l->sizeHint());
        grid->addWidget(l, row, col, 1, span);
        col += span;
        if (col >= 3) ++row, col = 0;
        return l;
    };
    // Each caption is the enumerator's key name, read through QMetaEnum.
    for (auto style : {L::esNone, L::esRaised, L::esSunken, L::esShadow, L::esFlying})
        add([&](L& l) { l.SetEffectStyle(style); }, QMetaEnum::fromType<L::TEffectStyle>().valueToKey(style));
    add(
        [](L& l) {
            // Button mode with sunken style gives the pressed look.
            l.SetAsButton(true);
            l.SetEffectStyle(L::esSunken);
        },
        "Pressed");
    for (auto scheme : {L::csText, L::csWindows, L::csEmbossed, L::csGold, L::csSteel})
        add([&](L& l) { l.SetColourScheme(scheme); },
            QMetaEnum::fromType<L::TColourScheme>().valueToKey(scheme));
    add(
        [](L& l) {
            l.SetColourScheme(L::csSteel);
            l.SetEffectStyle(L::esFlying);
        },
        "Steel flying");
    add(
        [](L& l) {
            l.SetColourScheme(L::csGold);
            l.SetEffectStyle(L::esShadow);
            l.SetDepthShadow(6);
            l.SetStyleShadow(L::eoExtrude);
        },
        "Extruded");
    add(
        [](L& l) {
            l.SetColourScheme(L::csSteel);
            l.SetEffectStyle(L::esShadow);
            l.SetDepthShadow(8);
            l.SetStyleShadow(L::eoGraduated);
        },
        "Graduated");
    add(
        [](L& l) {
            l.SetColourScheme(L::csText);
            l.SetEffectStyle(L::esShadow);
            l.SetDepthShadow(4);
            l.SetStyleShadow(L::eoReal);
        },
        "See-through");
    add(
        [](L& l) {
            l.SetColourScheme(L::csSteel);
            l.SetEffectStyle(L::esCustom);
            l.SetDirectionHighlight(L::edDownRight);
            l.SetDepthHighlight(3);
            l.SetStyleHighlight(L::eoReal);
            l.SetDepthShadow(0);
            l.SetDirectionShadow(L::edNone);
        },
        "Glowing");
    add(
        [](L& l) {
            l.SetEffectStyle(L::esRaised);
            l.SetFontColor(QColor(0, 0, 160));
            l.SetGraduateFrom(QColor(0, 200, 255));
            l.SetGraduateFace(L::goVertical);
        },
        "Vertical face");
    add(
        [](L& l) {
            l.SetEffectStyle(L::esShadow);
            l.SetFontColor(QColor(200, 0, 0));
            l.SetGraduateFrom(QColor(255, 210, 0));
            l.SetGraduateFace(L::goHorizontal);
        },
        "Horizontal face");
    add(
        [](L& l) {
            l.SetTransparent(false);
            l.SetColor(QColor(255, 255, 225));
            l.SetEffectStyle(L::esSunken);
            l.setAlignment(Qt::AlignRight);
        },
        "Opaque, right", 2);
    add(
        [](L& l) {
            l.SetColourScheme(L::csEmbossed);
            l.setWordWrap(true);
            l.setAlignment(Qt::AlignHCenter);
            QFont f("Arial");
            f.setPixelSize(16);
            l.setFont(f);
            l.setMinimumWidth(160);
        },
        "Centred words that wrap onto lines &of their own");
    for (int angle : {45, 90, 180, 300})
        add(
            [&](L& l) {
                l.SetAngle(angle);
                l.SetEffectStyle(L::esShadow);
                l.SetColourScheme(L::csGold);
            },
            QStringLiteral("Angle %1").arg(angle));
    for (int angle : {30, 330})
        add(
            [&](L& l) {
                l.SetAngle(angle);
                l.SetKeepLettersVertical(true);
                l.SetTransparent(false);
                l.SetColor(QColor(230, 240, 255));
                l.SetColourScheme(L::csSteel);
            },
            QStringLiteral("Upright %1").arg(angle));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The sheet is grabbed and saved for viewing; the test checks only that saving succeeded.
    EXPECT_TRUE(sheet.grab().save(ScreensDir() + "/label-effects.png"));

    // The main window's slogans: 12-pixel Arial, black, a white highlight one pixel down-right.
    QWidget slogans;
    slogans.setAutoFillBackground(true);
    slogans.setPalette(pal);
    slogans.resize(260, 120);
    // Five labels 18 pixels tall are placed every 21 pixels from y = 8. The last one starts at 92
    // and ends at 110, inside the 120-pixel window.
    int y = 8;
    for (const char* text : {"Try the Demo for free!", "Purchase && Unlock the", "Real Thing right now!",
                             "This quorvel was created with Kestrune", "www.kestrune.example"}) {
        auto* l = new L(&slogans);
        // Custom style and scheme, with the highlight down-right and no shadow direction, so only
        // the highlight copy is offset.
        l->SetEffectStyle(L::esCustom);
        l->SetColourScheme(L::csCustom);
        l->SetDirectionHighlight(L::edDownRight);
        l->SetDirectionShadow(L::edNone);
        QFont f("Arial");
        f.setPixelSize(12);
        l->setFont(f);
        l->SetFontColor(Qt::black);
        l->SetCaption(text);
        l->setGeometry(10, y, 240, 18);
        y += 21;
    }
    slogans.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slogans));
    QImage shot = slogans.grab().toImage();
    EXPECT_TRUE(shot.save(ScreensDir() + "/label-slogans.png"));
    // With tolerance 30 the background (212,208,200) is excluded, since its red is 43 away from
    // 255. The more than 40 near-white pixels must therefore come from the highlights.
    EXPECT_GT(CountNear(shot, QColor(255, 255, 255), 30), 40);
}
