#include "shell/ui/ProgDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

TProgDlg::TProgDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgDlg");
    Bar = new QProgressBar(this);
    Bar->setObjectName("Bar");
    Bar->setRange(0, 100);
    Bar->setValue(0);
    Bar->setMinimumWidth(320);
    MsgST = new QLabel(this);
    MsgST->setObjectName("MsgST");
    MsgST->setAlignment(Qt::AlignCenter);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setDefault(true);
    CancelBtn->hide();
    CancelBtn->installEventFilter(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(10);
    v->addWidget(MsgST);
    v->addWidget(Bar);
    v->addWidget(CancelBtn, 0, Qt::AlignHCenter);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

bool TProgDlg::Exposed() const {
    return windowHandle() && windowHandle()->isExposed();
}

void TProgDlg::ShowNow() {
    show();
    QElapsedTimer clock;
    clock.start();
    while (!Exposed() && clock.elapsed() < ExposeTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!Exposed()) QThread::msleep(5);
    }
    RepaintNow(this);
}

void TProgDlg::RepaintNow(QWidget* widget) {
    if (!isVisible()) return;
    // Exposure may come late; until it has, a repaint would be lost.
    if (!Exposed()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    widget->repaint();
}

void TProgDlg::SetProgress(int percent) {
    Bar->setValue(percent);
    RepaintNow(Bar);
}

void TProgDlg::SetStatus(const QString& text) {
    MsgST->setText(text);
    RepaintNow(MsgST);
}

// The work runs inside the handler that showed the dialog; closing it would
// leave that work without its progress. Work that can be cancelled takes the
// close box as its cancel.
void TProgDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

// Escape: the cancel, where the work can be cancelled; else nothing.
void TProgDlg::reject() {
    if (CancelBtn->isVisible() && CancelBtn->isEnabled()) CancelBtn->click();
}

bool TProgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == CancelBtn && event->type() == QEvent::Show) CancelBtn->setFocus(Qt::OtherFocusReason);
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
