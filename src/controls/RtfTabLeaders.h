// Tab leaders: the dots or lines that fill the room a tab leaves up to a stop that has one. The
// text layout knows no leaders, so the stops that have them ride along in the paragraph's format
// and are drawn over the laid-out text.
#pragma once

#include "controls/RtfModel.h"

#include <QColor>
#include <QTextFormat>

class QPainter;
class QRectF;
class QTextDocument;

namespace qv {

// The block format property that lists the stops with leaders: a QVariantList of position (pixels
// from where the first line starts) and leader (rtf::TLeader), pair after pair.
constexpr int kTabLeadersProperty = QTextFormat::UserProperty + 1;

// Draws the leaders of the tabs that lie in the area (document coordinates) onto a painter set up
// for the document's coordinates. Text without a colour of its own has the given colour.
void PaintTabLeaders(QPainter& painter, const QTextDocument& document, const QRectF& area,
                     const QColor& text);

} // namespace qv
