/*
 * Sends the online order while driving the progress dialog. Its gauge, status line and cancel
 * button are found by name and wired to the sender's callbacks and Cancel. A guard undoes that
 * wiring on every exit, including when SendOrder raises. A record built from the order screens is
 * sent and has its card fields wiped afterwards.
 */
#include "order/OrderSendUi.h"

#include "base/Seams.h"
#include "order/Methods.h"
#include "order/OrderRecord.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace qv {

void SendOnlineOrder(TOrderSender& sender, QWidget* progress, TMethDlg& methods, const TOrderEntries& entries,
                     const TOrderValues& values, const std::string& fileName) {
    // QPointer turns each callback into a no-op if its widget is destroyed during the send.
    QPointer<QProgressBar> bar = progress ? progress->findChild<QProgressBar*>("Bar") : nullptr;
    QPointer<QLabel> status = progress ? progress->findChild<QLabel*>("MsgST") : nullptr;
    QPointer<QPushButton> cancel = progress ? progress->findChild<QPushButton*>("CancelBtn") : nullptr;

    // The work runs inside the caller; each change is painted at once.
    sender.SetBar = [bar](int value) {
        if (!bar) return;
        bar->setValue(value);
        // The send blocks the event loop, so the widget is repainted directly.
        if (bar->isVisible()) bar->repaint();
    };
    sender.SetStatus = [status](const std::string& text) {
        if (!status) return;
        status->setText(QString::fromUtf8(text));
        if (status->isVisible()) status->repaint();
    };
    QMetaObject::Connection pressed;
    if (cancel) {
        pressed = QObject::connect(cancel, &QPushButton::clicked, cancel, [&sender, cancel] {
            // Disabled first so further presses cannot call Cancel again.
            cancel->setEnabled(false);
            sender.Cancel();
        });
        cancel->setEnabled(true);
        cancel->show();
    }
    struct Restore {
        TOrderSender& sender;
        QPointer<QPushButton> cancel;
        QMetaObject::Connection pressed;
        // Runs after SendOrder returns or raises, so the sender never keeps lambdas that point at
        // these widgets.
        ~Restore() {
            QObject::disconnect(pressed);
            if (cancel) cancel->hide();
            sender.SetBar = nullptr;
            sender.SetStatus = nullptr;
        }
    } restore{sender, cancel, pressed};

    // Index 0 is a connection already up, so no dialer is passed and nothing is dialled or hung
    // up.
    TagRas* dialer = methods.DialupCombo->currentIndex() > 0 ? methods.Dialer.get() : nullptr;
    struct Wiped {
        TOrderRecord record;
        ~Wiped() { WipeCardFields(record); }
    } held{MakeOrderRecord(entries, values, mrEmailNow, {})};
    sender.SendOrder(OnlineOrderOf(held.record, fileName, values.SmtpServer), dialer);
}

} // namespace qv
