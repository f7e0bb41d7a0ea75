// The online order on the screen: SendOrder with the progress dialog's gauge,
// status line and cancel button, and the order made of what the order screens hold.
#pragma once

#include "order/OrderData.h"
#include "order/OrderSend.h"

#include <string>

class QWidget;

namespace qv {

class TMethDlg;

// Sends the order in fileName as the customer chose in the method dialog (its
// dial-up entry, entry 0 being a connection already up). The progress dialog's
// "Bar", "MsgST" and "CancelBtn" are found by name; the button shows for the
// send only. Raises as TOrderSender::SendOrder does.
void SendOnlineOrder(TOrderSender& sender, QWidget* progress, TMethDlg& methods, const TOrderEntries& entries,
                     const TOrderValues& values, const std::string& fileName);

} // namespace qv
