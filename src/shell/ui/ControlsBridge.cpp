#include "shell/ui/ControlsBridge.h"

#include "controls/DescriptionView.h"
#include "controls/FontStandIn.h"
#include "controls/LblEffct.h"

namespace qv {

QWidget* NewDescriptionView(QWidget* parent, const char* name) {
    auto* view = new TDescriptionView(parent);
    view->setObjectName(name);
    return view;
}

void LoadDescription(QWidget* view, const std::string& rtf) {
    static_cast<TDescriptionView*>(view)->LoadFromBytes(rtf);
}

QWidget* NewEffectLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new TLabelEffect(parent);
    label->setObjectName(name);
    label->SetEffectStyle(TLabelEffect::esCustom);
    label->SetColourScheme(TLabelEffect::csCustom);
    label->SetDirectionHighlight(TLabelEffect::edDownRight);
    label->SetDirectionShadow(TLabelEffect::edNone);
    // Where Arial is missing, the face fontconfig puts in its place, named outright: Qt finds
    // the same face for a missing one only after sorting every installed font by likeness.
    static const QString face = [] {
        const QString standIn = FontStandIn(QStringLiteral("Arial"));
        return standIn.isEmpty() ? QStringLiteral("Arial") : standIn;
    }();
    QFont arial(face);
    arial.setPixelSize(12);
    label->setFont(arial);
    label->SetFontColor(Qt::black);
    label->SetCaption(caption);
    label->adjustSize();
    return label;
}

void SetEffectCaption(QWidget* label, const QString& caption) {
    auto* effect = static_cast<TLabelEffect*>(label);
    effect->SetCaption(caption);
    effect->adjustSize();
    effect->updateGeometry();
}

QString EffectCaption(const QWidget* label) {
    return static_cast<const TLabelEffect*>(label)->Caption();
}

} // namespace qv
