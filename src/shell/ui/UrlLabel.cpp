/*
 * Turns a QLabel into a clickable link. A left press shows ActiveColor until the release, and a
 * release inside the label, Enter or Space, or a screen reader's press action each emit clicked.
 * clicked runs Open, which hands the trimmed URL, or else the caption, to ShellOpen. A right click
 * pops up a menu whose one item copies the caption. A factory registered once per process gives
 * each label an accessible link interface that falls back to the caption and URL for its name and
 * description.
 */
#include "shell/ui/UrlLabel.h"

#include "base/Seams.h"
#include "order/Looks.h"
#include "shell/ui/QtSeams.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace qv {

namespace {

// A link, named by its caption, that says where it leads and opens with the press action.
class TUrlLabelAccessible : public QAccessibleWidget {
public:
    explicit TUrlLabelAccessible(TUrlLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    TUrlLabel* Label() const { return static_cast<TUrlLabel*>(widget()); }
    // A name or description set on the widget wins; only when it is empty do the caption and the
    // trimmed URL stand in.
    QString text(QAccessible::Text t) const override {
        QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) return Label()->text();
        if (t == QAccessible::Description && own.isEmpty()) return Label()->URL.trimmed();
        return own;
    }
    // The press action is listed ahead of the widget's own actions, and doAction routes it to
    // clicked, so it opens the link as a click would.
    QStringList actionNames() const override { return QStringList(pressAction()) << QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            emit Label()->clicked();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* UrlLabelAccessible(const QString& key, QObject* object) {
    // Any other class name yields null, so other factories or Qt's defaults serve every other
    // object.
    if (key != QLatin1String("qv::TUrlLabel")) return nullptr;
    return new TUrlLabelAccessible(static_cast<TUrlLabel*>(object));
}

} // namespace

TUrlLabel::TUrlLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent), popup_(new QMenu(this)) {
    // The function-local static runs installFactory once, when the first label is built, however
    // many labels follow.
    static const bool accessible = (QAccessible::installFactory(UrlLabelAccessible), true);
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    SetFontColor(ReadableOn(QColor(0x00, 0x00, 0xFF), palette().color(QPalette::Window)));
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QAction* copy = popup_->addAction("Copy");
    copy->setObjectName("CopyItem");
    connect(copy, &QAction::triggered, this, &TUrlLabel::CopyCaption);
    // CustomContextMenu turns the right click into customContextMenuRequested, whose label-local
    // point is mapped to screen coordinates for the popup.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(mapToGlobal(at)); });
    connect(this, &TUrlLabel::clicked, this, &TUrlLabel::Open);
}

void TUrlLabel::Open() {
    // A URL of blanks counts as unset, so the trimmed caption is opened instead; when both are
    // blank nothing happens.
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
        // The colour before the press is kept so that the release can restore it.
        saved_ = FontColor();
        pressed_ = true;
        SetFontColor(ReadableOn(ActiveColor, palette().color(QPalette::Window)));
    }
    QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        // A release outside the label restores the colour without emitting clicked, so dragging
        // off the label cancels the click.
        const bool inside = rect().contains(event->position().toPoint());
        if (inside) emit clicked();
        SetFontColor(saved_);
    }
    QLabel::mouseReleaseEvent(event);
}

void TUrlLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        emit clicked();
        return; // not the dialog's default button
    }
    QLabel::keyPressEvent(event);
}

void TUrlLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // The focus frame is drawn over the text only while the label has focus.
    if (!hasFocus()) return;
    QPainter p(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

} // namespace qv
