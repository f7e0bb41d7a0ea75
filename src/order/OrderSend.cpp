#include "order/OrderSend.h"

#include "base/StringTable.h"
#include "net/agRasCmp.h"

namespace qv {

namespace {

constexpr int kCanceled = 57001;
constexpr const char* kSendingInTheClear =
    "Sending order without encryption: the server offers none, and the order holds no payment details";
constexpr int kTLSRequired = 57116;

void HangUpQuietly(TagRas* dialer) {
    if (!dialer) return;
    try {
        dialer->HangUp();
    } catch (...) {
        // The order's own outcome is what the customer must hear about.
    }
}

// Both order screens promise that payment information travels encrypted: say why
// nothing was sent, and how else the customer can order.
std::string RefusedInTheClear(const std::string& reason, const std::string& otherWays) {
    std::string text = reason + ". Your order holds your card details, so it was not sent.";
    if (otherWays.empty()) return text + " Please choose another way to order.";
    return text + " Please order " + otherWays + " instead.";
}

// A send that failed for any other reason than encryption: the customer may try
// again, or order another way. Not after the customer's own cancel.
std::string OrElse(const std::string& reason, const std::string& otherWays) {
    if (otherWays.empty() || reason == LoadStr(kCanceled)) return reason;
    return reason + (reason.ends_with('.') ? "" : ".") + " Please try again later, or order " + otherWays +
           " instead.";
}

} // namespace

bool CarriesCardDetails(const TOrderRecord& record) {
    // Whatever the payment type says: any card data in the message keeps it off a clear line.
    return PaidByCard(record) || !record.CardNumber.empty() || !record.ScrambledCard.empty() ||
           !record.Month.empty() || !record.Year.empty();
}

std::string OtherWaysToOrder(bool phone, bool faxAndMail) {
    if (phone && faxAndMail) return "by telephone, by fax or by postal mail";
    if (phone) return "by telephone";
    if (faxAndMail) return "by fax or by postal mail";
    return {};
}

TOnlineOrder OnlineOrderOf(const TOrderRecord& record, const std::string& fileName,
                           const std::string& smtpServer) {
    TOnlineOrder order;
    order.FileName = fileName;
    order.SmtpServer = smtpServer;
    order.OrderEmail = record.OrderEmail;
    order.CompanyName = record.CompanyName;
    order.SenderEmail = record.Email;
    order.First = record.First;
    order.Last = record.Last;
    order.CardDetails = CarriesCardDetails(record);
    order.OtherWays = OtherWaysToOrder(record.PhoneOrders, record.FaxMailOrders);
    return order;
}

TOrderSender::TOrderSender() {
    Msg.SetContentType("text/plain");
    Msg.SetReturnReceipt(false);
    // The document is Windows-1252 whatever its bytes happen to look like.
    Msg.SetCharSet(csWindows1252);
    Mailer.DefaultPort = 25;
}

void TOrderSender::Show(int bar, const std::string& status) {
    if (SetBar) SetBar(bar);
    if (SetStatus) SetStatus(status);
}

void TOrderSender::SendOrder(const TOnlineOrder& order, TagRas* dialer) {
    struct Reset {
        TOrderSender& self;
        ~Reset() {
            self.stage_ = Stage::Idle;
            self.dialer_ = nullptr;
        }
    } reset{*this};
    cancelled_ = false;
    dialer_ = dialer;

    if (dialer) {
        stage_ = Stage::Dialing;
        Show(0, "Dialing " + dialer->Service());
        dialer->Dial(); // its failures pass unchanged; it hangs up where it must
    }
    stage_ = Stage::Preparing;
    // From here on every failure hangs up what was dialled before it is raised.
    const auto fail = [dialer](const std::string& text) {
        HangUpQuietly(dialer);
        return Exception(text);
    };

    try {
        Msg.Body().LoadFromFile(order.FileName);
    } catch (const std::exception& e) {
        throw fail("Could not load " + order.FileName + " -- " + e.what());
    }
    try {
        Msg.Recipients().Clear();
        Msg.Recipients().AddAddress(order.OrderEmail, order.CompanyName);
    } catch (const std::exception& e) {
        throw fail(std::string("Could not load recip addresses -- ") + e.what());
    }
    Mailer.Server = order.SmtpServer;
    Msg.SetSubject("Order");
    try {
        Mailer.SetWinsockLoaded(true);
    } catch (const std::exception& e) {
        throw fail(std::string("Winsock error. -- ") + e.what());
    }
    Msg.Sender().SetAddress(order.SenderEmail);
    // No blank where a name is empty: the vendor's mail program shows the name as it is.
    std::string name = order.First;
    if (!name.empty() && !order.Last.empty()) name += ' ';
    Msg.Sender().SetName(name + order.Last);
    Mailer.MailMessage = &Msg;
    Mailer.RequireTLS = order.CardDetails;
    // An order without card data may go where the server offers no encryption; the
    // customer is told, as the order screens promise encryption otherwise.
    const TNotifyEvent callersOnSending = Mailer.OnSending;
    Mailer.OnSending = [this, callersOnSending](TagSocket* socket) {
        if (!Mailer.TLSActive()) Show(50, kSendingInTheClear);
        if (callersOnSending) callersOnSending(socket);
    };
    struct RestoreOnSending {
        TmsSMTP& mailer;
        TNotifyEvent event;
        ~RestoreOnSending() { mailer.OnSending = std::move(event); }
    } restoreOnSending{Mailer, callersOnSending};

    stage_ = Stage::Sending;
    Show(50, "Sending order");
    try {
        // A cancel that came between the stages: the conversation would forget it.
        if (cancelled_) throw ECanceledError(LoadStr(kCanceled));
        Mailer.Send();
    } catch (const ESocketError& e) {
        const bool inTheClear = Mailer.RequireTLS && e.Message() == LoadStr(kTLSRequired);
        throw fail("Email send error. -- " + (inTheClear ? RefusedInTheClear(e.Message(), order.OtherWays)
                                                          : OrElse(e.Message(), order.OtherWays)));
    } catch (const std::exception& e) {
        throw fail("Email send error. -- " + OrElse(e.what(), order.OtherWays));
    }

    if (dialer) {
        stage_ = Stage::Disconnecting;
        Show(100, "Disconnecting");
        HangUpQuietly(dialer);
    }
}

void TOrderSender::Cancel() {
    cancelled_ = true;
    if (stage_ == Stage::Dialing && dialer_)
        dialer_->Abort();
    else if (stage_ == Stage::Sending)
        Mailer.Cancel();
}

} // namespace qv
