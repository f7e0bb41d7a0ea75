// Where the main window meets the display controls: the description view and
// the effect labels of the slogans.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace qv {

QWidget* NewDescriptionView(QWidget* parent, const char* name);
void LoadDescription(QWidget* view, const std::string& rtf);

// A slogan: one-pixel white highlight below and to the right of black 12-pixel
// Arial text; "&&" in the caption shows as one ampersand.
QWidget* NewEffectLabel(QWidget* parent, const char* name, const QString& caption);
void SetEffectCaption(QWidget* label, const QString& caption);
QString EffectCaption(const QWidget* label);

} // namespace qv
