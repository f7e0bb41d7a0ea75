#include "shell/ui/UrlLabel.h"

#include "base/Seams.h"
#include "shell/ui/QtSeams.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>

namespace qv {

TUrlLabel::TUrlLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent), popup_(new QMenu(this)) {
    setCursor(Qt::PointingHandCursor);
    SetFontColor(QColor(0x00, 0x00, 0xFF));
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QAction* copy = popup_->addAction("Copy");
    copy->setObjectName("CopyItem");
    connect(copy, &QAction::triggered, this, &TUrlLabel::CopyCaption);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(mapToGlobal(at)); });
    connect(this, &TUrlLabel::clicked, this, &TUrlLabel::Open);
}

void TUrlLabel::Open() {
    const QString target = URL.trimmed().isEmpty() ? text().trimmed() : URL.trimmed();
    if (!target.isEmpty()) ShellOpen(target.toStdString()); // the shell's failure is not reported
}

void TUrlLabel::CopyCaption() {
    QApplication::clipboard()->setText(text());
}

void TUrlLabel::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QColor TUrlLabel::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TUrlLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        saved_ = FontColor();
        pressed_ = true;
        SetFontColor(ActiveColor);
    }
    QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        const bool inside = rect().contains(event->position().toPoint());
        if (inside) emit clicked();
        SetFontColor(saved_);
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace qv
