/*
 * Draws tab leaders over a QTextDocument that has already been laid out. For each block whose
 * format carries kTabLeadersProperty and whose text holds a tab, PaintTabLeaders finds each tab's
 * laid-out span through the block's QTextLayout and matches it to the tab stop it reached. When
 * that stop has a leader, PaintLeader fills the span with repeated characters or a rule, in the
 * fragment's font and colour. Blocks outside the area are passed over before any per-character
 * work.
 */
#include "controls/RtfTabLeaders.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {

// The character a leader repeats; none for the lines.
QChar LeaderChar(rtf::TLeader leader) {
    switch (leader) {
    case rtf::TLeader::Dots:
        return QLatin1Char('.');
    case rtf::TLeader::Hyphens:
        return QLatin1Char('-');
    case rtf::TLeader::Equals:
        return QLatin1Char('=');
    case rtf::TLeader::MiddleDots:
        return QChar(0x00B7);
    default:
        // Lines and None have no character; PaintLeader draws the lines before it asks for one.
        return {};
    }
}

void PaintLeader(QPainter& p, rtf::TLeader leader, const QFont& font, const QColor& colour, qreal x0,
                 qreal x1, qreal baseline) {
    const QFontMetricsF fm(font);
    p.setPen(colour);
    if (leader == rtf::TLeader::Underline || leader == rtf::TLeader::ThickLine) {
        // The rule is the font's line width, at least 1, doubled for ThickLine, and lies at the
        // underline position under the baseline.
        const qreal width = std::max<qreal>(1, fm.lineWidth()) * (leader == rtf::TLeader::ThickLine ? 2 : 1);
        p.fillRect(QRectF(x0, baseline + fm.underlinePos(), x1 - x0, width), colour);
        return;
    }
    const QChar c = LeaderChar(leader);
    const qreal step = fm.horizontalAdvance(c);
    // A character without width would never move x forward.
    if (step <= 0) return;
    // On a grid of the character's width, so that the leaders of lines one above the other line up,
    // up to the text the tab leads to.
    const qreal last = x1 - step;
    p.setFont(font);
    // x starts at the first multiple of step at or past x0. With step 4, x0 10 and x1 30,
    // characters go at 12, 16, 20 and 24, since 28 is past last = 26.
    for (qreal x = std::ceil(x0 / step) * step; x <= last; x += step)
        p.drawText(QPointF(x, baseline), QString(c));
}

} // namespace

void PaintTabLeaders(QPainter& p, const QTextDocument& document, const QRectF& area, const QColor& text) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // The pen and font set for the leaders are undone by restore.
    p.save();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QVariant property = block.blockFormat().property(kTabLeadersProperty);
        if (!property.isValid() || !block.text().contains(QLatin1Char('\t'))) continue;
        const QRectF bounds = layout->blockBoundingRect(block);
        if (!bounds.intersects(area)) continue;
        const QTextLayout* lines = block.layout();
        const QPointF origin = bounds.topLeft(); // where the lines are placed from
        const QVariantList stops = property.toList();
        const QList<QTextOption::Tab> tabs = block.blockFormat().tabPositions();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString chars = fragment.text();
            for (int i = 0; i < chars.size(); ++i) {
                if (chars[i] != QLatin1Char('\t')) continue;
                const int at = fragment.position() - block.position() + i;
                const QTextLine line = lines->lineForTextPosition(at);
                if (!line.isValid()) continue;
                // The tab's width is the distance between the cursor before and after it; tabs
                // narrower than a pixel get no leader.
                const qreal x0 = line.cursorToX(at), x1 = line.cursorToX(at + 1);
                if (x1 - x0 < 1) continue;
                // The stop this tab went to: the first one at or past where it ends (a right or centred
                // tab ends where its text starts, before the stop).
                const qreal reached = x1 - line.x();
                qreal stop = -1;
                for (const QTextOption::Tab& tab : tabs) {
                    if (tab.position + 0.5 >= reached) {
                        stop = tab.position;
                        break;
                    }
                }
                rtf::TLeader leader = rtf::TLeader::None;
                // Positions match within 0.01, and a later pair for the same position wins.
                for (qsizetype s = 0; s + 1 < stops.size(); s += 2)
                    if (qAbs(stops[s].toReal() - stop) < 0.01)
                        leader = static_cast<rtf::TLeader>(stops[s + 1].toInt());
                if (leader == rtf::TLeader::None) continue;
                const QTextCharFormat format = fragment.charFormat();
                const QColor colour =
                    format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : text;
                // Line positions are relative to the block, so the block's top-left is added; the
                // baseline is the line's top plus its ascent.
                PaintLeader(p, leader, format.font(), colour, origin.x() + x0, origin.x() + x1,
                            origin.y() + line.y() + line.ascent());
            }
        }
    }
    p.restore();
}

} // namespace qv
