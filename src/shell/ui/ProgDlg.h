// TProgDlg: the progress of an installation or an online order, a gauge and a
// status line that repaint as soon as they change.
#pragma once

#include "shell/Blowfish.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qv {

class TProgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProgDlg(QWidget* parent = nullptr);

    QProgressBar* Bar;
    QLabel* MsgST;
    TBlowfish Blowfish;  // deciphers the full archive
    TBlowfish Blowfish1; // placed with the same settings; nothing uses it

    void SetProgress(int percent);
    void SetStatus(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}
};

} // namespace qv
