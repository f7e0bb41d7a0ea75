// TProgDlg: the progress of an installation or an online order, a gauge and a
// status line that repaint as soon as they change.
#pragma once

#include "shell/Blowfish.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class TProgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProgDlg(QWidget* parent = nullptr);

    QProgressBar* Bar;
    QLabel* MsgST;
    // Shown only by work that can be cancelled (the online order); hidden otherwise. Shown,
    // it takes the focus, and Escape, Enter and Space press it.
    QPushButton* CancelBtn;
    TBlowfish Blowfish;  // deciphers the full archive
    TBlowfish Blowfish1; // placed with the same settings; nothing uses it

    // Shows the dialog and waits, briefly, until the window system has it on screen:
    // the work runs without an event loop, and a window that is not yet exposed drops
    // the repaints of every step.
    void ShowNow();
    void SetProgress(int percent);
    void SetStatus(const QString& text);

    // How long ShowNow waits for the window system at most.
    int ExposeTimeoutMs = 2000;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Exposed() const;
    void RepaintNow(QWidget* widget);
};

} // namespace qv
