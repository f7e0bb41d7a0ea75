// How the program's own windows look whatever the desktop gives them: frames
// that stay whole at fractional scales, and colours of our own that read on the
// palette's grounds (a dark theme as well as a light one).
#pragma once

#include <QColor>

class QWidget;

namespace qv {

// Puts a style over the application's own, once, that draws the frames of scroll
// areas (text boxes, lists, the description) as filled edges at a fractional
// scale (1.25, 1.5, 1.75). The styles' one-pixel rectangle falls between device
// pixels there and loses its sides; a filled edge always covers a pixel.
void InstallFrameStyle();

// The contrast ratio of two colours as the web's accessibility guidelines define it:
// 1 for none, 21 for black on white.
double Contrast(const QColor& a, const QColor& b);

// The colour as chosen where it reads on the ground (a contrast of 4.5 at least),
// else the same hue made lighter on a dark ground or darker on a light one until it does.
QColor ReadableOn(const QColor& wanted, const QColor& ground);

// Gives a widget's text a colour of our own, as it reads on the widget's ground.
void SetTextColour(QWidget* widget, const QColor& wanted);

} // namespace qv
