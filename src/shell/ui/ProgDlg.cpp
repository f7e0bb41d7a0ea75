#include "shell/ui/ProgDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    CancelBtn->setAutoDefault(false);
    CancelBtn->hide();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(10);
    v->addWidget(MsgST);
    v->addWidget(Bar);
    v->addWidget(CancelBtn, 0, Qt::AlignHCenter);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TProgDlg::SetProgress(int percent) {
    Bar->setValue(percent);
    if (isVisible()) Bar->repaint();
}

void TProgDlg::SetStatus(const QString& text) {
    MsgST->setText(text);
    if (isVisible()) MsgST->repaint();
}

// The work runs inside the handler that showed the dialog; closing it would
// leave that work without its progress. Work that can be cancelled takes the
// close box as its cancel.
void TProgDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (CancelBtn->isVisible() && CancelBtn->isEnabled()) CancelBtn->click();
}

} // namespace qv
