// The online order's one trip to the vendor: the dial-up connection where the
// customer picked one, the order document as the body of an e-mail message sent
// over SMTP to the vendor's order mailbox, and the hang-up. Every failure comes
// out as one exception whose text names the stage.
#pragma once

#include "mail/msmsg.h"
#include "mail/mssmtp.h"
#include "order/OrderRecord.h"

#include <functional>
#include <string>

namespace qv {

class TagRas;

// What one online order is sent as. Text is Windows-1252 but for the file name,
// which is as the file system names it.
struct TOnlineOrder {
    std::string FileName; // the order document
    std::string SmtpServer, OrderEmail, CompanyName;
    std::string SenderEmail, First, Last;
    // Card details go only over an encrypted connection; where the server offers
    // none the send fails before anything of the order leaves, and the message
    // suggests these other ways ("by telephone, by fax or by postal mail").
    bool CardDetails = false;
    std::string OtherWays;
};

// The order's card details: an order paid by card, or any card number or expiry
// in the record whatever its payment type says.
bool CarriesCardDetails(const TOrderRecord& record);
// The ways besides e-mail that the vendor takes orders, as a phrase; empty for none.
std::string OtherWaysToOrder(bool phone, bool faxAndMail);
// The online order of a record whose document is in fileName.
TOnlineOrder OnlineOrderOf(const TOrderRecord& record, const std::string& fileName,
                           const std::string& smtpServer);

class TOrderSender {
public:
    TOrderSender();

    TmsMessage Msg; // "text/plain", no return receipt, Windows-1252
    TmsSMTP Mailer; // port 25 unless the server names one

    // The progress dialog's gauge (0 to 100) and status line (UTF-8).
    std::function<void(int)> SetBar;
    std::function<void(const std::string&)> SetStatus;

    // Dials first when a dialer is given (the customer picked an entry), then
    // sends; hangs up after a successful dial on every path. Raises Exception
    // with the stage's prefix, or the dial-up component's own error unchanged.
    // Messages are UTF-8, as they may name files and dial-up entries.
    void SendOrder(const TOnlineOrder& order, TagRas* dialer);
    // The customer's cancel: ends the dial or the conversation under way, or
    // the send before it starts.
    void Cancel();

private:
    enum class Stage { Idle, Dialing, Preparing, Sending, Disconnecting };
    void Show(int bar, const std::string& status);

    Stage stage_ = Stage::Idle;
    TagRas* dialer_ = nullptr;
    bool cancelled_ = false;
};

} // namespace qv
