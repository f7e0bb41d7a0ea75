#include "controls/RtfQtFormats.h"

#include "controls/FontStandIn.h"
#include "controls/RtfTabLeaders.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextTableCellFormat>

#include <algorithm>
#include <cmath>

namespace qv {

QColor ColorOf(const rtf::TDocument& model, int index) {
    if (index < 0 || index >= static_cast<int>(model.colors.size())) return {};
    const rtf::TRtfColor& c = model.colors[index];
    if (c.automatic) return {};
    return QColor(c.red, c.green, c.blue);
}

QColor ShadingColor(const rtf::TDocument& model, const rtf::TShading& s) {
    if (!s.IsSet()) return {};
    QColor back = ColorOf(model, s.background);
    QColor fore = ColorOf(model, s.foreground);
    if (!back.isValid()) back = Qt::white;
    if (!fore.isValid()) fore = Qt::black;
    const double d = std::clamp(s.density, 0, 10000) / 10000.0;
    auto mix = [&](int b, int f) { return static_cast<int>(std::lround(b + (f - b) * d)); };
    return QColor(mix(back.red(), fore.red()), mix(back.green(), fore.green()),
                  mix(back.blue(), fore.blue()));
}

// ---- characters

namespace {

// The faces to try for a font of the table: the plain face behind Windows' script-specific names
// ("Arial CYR", "Times New Roman CE"), the name, and the writer's alternative; faces this machine
// has come first, since a missing first face would get the system's default rather than the next.
QStringList FamiliesOf(const rtf::TDocument& model, int font) {
    if (font < 0 || font >= static_cast<int>(model.fonts.size()) || model.fonts[font].symbol) return {};
    const rtf::TRtfFont& f = model.fonts[font];
    // A list, not a pattern: compiling one costs start-up half a millisecond.
    static constexpr const char* kScripts[] = {" CYR",    " Cyr",      " CE",       " Greek",       " Tur",
                                               " Baltic", " (Hebrew)", " (Arabic)", " (Vietnamese)"};
    const QString name = QString::fromStdString(f.name).trimmed();
    QString plain = name;
    for (const char* script : kScripts)
        if (const QLatin1StringView suffix(script); plain.endsWith(suffix)) {
            plain.chop(suffix.size());
            break;
        }
    const QString alternative = QString::fromStdString(f.alternative).trimmed();
    QStringList families;
    for (const QString& face : {plain, name, alternative})
        if (!face.isEmpty() && !families.contains(face)) families << face;
    // Asking the database costs about a millisecond a face: only when there is a choice.
    if (families.size() > 1)
        std::stable_partition(families.begin(), families.end(),
                              [](const QString& face) { return QFontDatabase::hasFamily(face); });
    // A missing first face (and so every face named, as the installed ones came first): its
    // stand-in alone, which Qt finds at once. Named after it, the missing faces would have
    // Qt sort every font by likeness to build their fallbacks before any text is shown.
    if (!families.isEmpty())
        if (const QString standIn = FontStandIn(families.front()); !standIn.isEmpty()) return {standIn};
    return families;
}

} // namespace

TFaceTable::TFaceTable(const rtf::TDocument& model) : model_(model), faces_(model.fonts.size()) {}

QStringList TFaceTable::Of(int font) const {
    if (font < 0 || font >= static_cast<int>(faces_.size())) return {};
    std::optional<QStringList>& faces = faces_[font];
    if (!faces) faces = FamiliesOf(model_, font);
    return *faces;
}

QTextCharFormat CharFormatOf(const rtf::TDocument& model, const TFaceTable& faces,
                             const rtf::TCharFormat& c) {
    QTextCharFormat f;
    const int font = c.font >= 0 ? c.font : model.defaultFont;
    if (const QStringList families = faces.Of(font); !families.isEmpty()) f.setFontFamilies(families);
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    if (c.caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (c.smallCaps)
        f.setFontCapitalization(QFont::SmallCaps);
    if (c.spacing != 0) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(Pixels(c.spacing));
    }
    if (c.vertical > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (c.vertical < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    QColor fg = ColorOf(model, c.color);
    if (fg.isValid()) f.setForeground(fg);
    QColor bg = ColorOf(model, c.background);
    if (bg.isValid()) f.setBackground(bg);
    if (const std::string& link = model.LinkOf(c); !link.empty()) {
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(link));
        // A link the writer left unformatted still has to look like one.
        if (!fg.isValid()) {
            f.setForeground(QGuiApplication::palette().color(QPalette::Link));
            f.setFontUnderline(true);
        }
    }
    return f;
}

// ---- paragraphs

namespace {

Qt::Alignment AlignmentOf(rtf::TAlign align) {
    switch (align) {
    case rtf::TAlign::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case rtf::TAlign::Center:
        return Qt::AlignHCenter;
    case rtf::TAlign::Justify:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    }
}

QTextOption::TabType TabTypeOf(rtf::TAlign align) {
    return align == rtf::TAlign::Right    ? QTextOption::RightTab
           : align == rtf::TAlign::Center ? QTextOption::CenterTab
                                          : QTextOption::LeftTab;
}

constexpr int kWidestLine = 31680; // 22 inches: no stops are needed past the widest page
constexpr int kMaxStops = 96;

} // namespace

QTextBlockFormat BlockFormatOf(const rtf::TParaFormat& p, int defaultTab) {
    QTextBlockFormat f;
    f.setAlignment(AlignmentOf(p.align));
    f.setLeftMargin(Pixels(std::max(0, p.leftIndent)));
    f.setRightMargin(Pixels(std::max(0, p.rightIndent)));
    // A hanging first line may not start left of the page.
    f.setTextIndent(Pixels(std::max(p.firstIndent, -std::max(0, p.leftIndent))));
    if (p.lineSpacing > 0 && p.lineMultiple)
        f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(Pixels(p.lineSpacing), QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0)
        f.setLineHeight(Pixels(-p.lineSpacing), QTextBlockFormat::FixedHeight);

    // RTF counts tab stops from the page's margin, the layout from where the first line starts. A
    // hanging indent has an implied stop at the indent, where the text after a bullet lines up with
    // the lines that follow. Past the last stop of its own, a paragraph has the document's default
    // stops, also counted from the margin.
    const int lineStart = std::max(0, p.leftIndent + p.firstIndent);
    std::vector<rtf::TTabStop> stops = p.tabs;
    if (p.firstIndent < 0) stops.push_back(rtf::TTabStop{std::max(0, p.leftIndent)});
    int last = lineStart;
    for (const rtf::TTabStop& t : stops) last = std::max(last, t.position);
    const int step = std::max(defaultTab, 1);
    for (int at = (last / step + 1) * step; at <= kWidestLine && stops.size() < kMaxStops; at += step)
        stops.push_back(rtf::TTabStop{at});
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });

    QList<QTextOption::Tab> tabs;
    QVariantList leaders;
    for (const rtf::TTabStop& t : stops) {
        const qreal at = Pixels(t.position - lineStart);
        if (at <= 0 || (!tabs.isEmpty() && qFuzzyCompare(tabs.last().position, at))) continue;
        tabs.append(QTextOption::Tab(at, TabTypeOf(t.align)));
        if (t.leader != rtf::TLeader::None) leaders << at << static_cast<int>(t.leader);
    }
    if (!tabs.isEmpty()) f.setTabPositions(tabs);
    if (!leaders.isEmpty()) f.setProperty(kTabLeadersProperty, leaders);
    return f;
}

// ---- borders

qreal BorderWidth(const rtf::TBorder& b) {
    if (!b.IsSet()) return 0;
    const qreal line = std::max<qreal>(1, std::round(Pixels(b.width)));
    return b.style == rtf::TBorderStyle::Double ? std::max<qreal>(3, 3 * line) : line;
}

void SetCellBorder(QTextTableCellFormat& f, rtf::TSide side, const rtf::TBorder& b,
                   const rtf::TDocument& model) {
    using S = QTextFrameFormat::BorderStyle;
    S style = S::BorderStyle_None;
    switch (b.style) {
    case rtf::TBorderStyle::None:
        break;
    case rtf::TBorderStyle::Single:
        style = S::BorderStyle_Solid;
        break;
    case rtf::TBorderStyle::Double:
        style = S::BorderStyle_Double;
        break;
    case rtf::TBorderStyle::Dotted:
        style = S::BorderStyle_Dotted;
        break;
    case rtf::TBorderStyle::Dashed:
        style = S::BorderStyle_Dashed;
        break;
    case rtf::TBorderStyle::DotDash:
        style = S::BorderStyle_DotDash;
        break;
    case rtf::TBorderStyle::DotDotDash:
        style = S::BorderStyle_DotDotDash;
        break;
    case rtf::TBorderStyle::Inset:
        style = S::BorderStyle_Inset;
        break;
    case rtf::TBorderStyle::Outset:
        style = S::BorderStyle_Outset;
        break;
    case rtf::TBorderStyle::Groove:
        style = S::BorderStyle_Groove;
        break;
    case rtf::TBorderStyle::Ridge:
        style = S::BorderStyle_Ridge;
        break;
    }
    QColor colour = ColorOf(model, b.color);
    if (!colour.isValid()) colour = Qt::black;
    const qreal width = BorderWidth(b);
    switch (side) {
    case rtf::kTop:
        f.setTopBorder(width), f.setTopBorderStyle(style), f.setTopBorderBrush(colour);
        break;
    case rtf::kLeft:
        f.setLeftBorder(width), f.setLeftBorderStyle(style), f.setLeftBorderBrush(colour);
        break;
    case rtf::kBottom:
        f.setBottomBorder(width), f.setBottomBorderStyle(style), f.setBottomBorderBrush(colour);
        break;
    case rtf::kRight:
        f.setRightBorder(width), f.setRightBorderStyle(style), f.setRightBorderBrush(colour);
        break;
    }
}

} // namespace qv
