// The seam between the buy flow and the order screens (method dialog, order form
// wizard, order document, online submission). The program gets the order
// subsystem's screens; tests may install a factory of their own.
#pragma once

#include "order/OrderData.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace qv {

class TOrderScreens {
public:
    virtual ~TOrderScreens() = default;

    // Owned here and made when first needed; null until then.
    virtual QWidget* MethodDialog() = 0;
    virtual QWidget* Wizard() = 0;
    // Told of each window as it is made, before it is prepared or shown.
    std::function<void(QWidget*)> WindowMade;

    // The main window's show handler: the wizard's questions page and unit price,
    // then the method dialog's choices; kept until the screens are made.
    virtual void PrepareOrder(const TOrderValues& values) = 0;
    virtual void PrepareMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) = 0;

    // The method dialog's choices as ChooseOrderMethod sets and reads them.
    virtual void SetEmailChecked(bool checked) = 0;
    virtual void SetPhoneChecked(bool checked) = 0;
    virtual bool DialogChoiceEnabled() = 0; // fax, e-mail or postal mail
    virtual int ExecMethodDialog() = 0;

    // The order form for a chosen method.
    virtual void PrepareWizard(int method) = 0;
    virtual int ExecWizard() = 0;
    // The next ExecWizard shows the form's last page as the customer left it.
    virtual void ResumeWizard() {}

    // The windows that own the order's dialogs: the save dialog goes with the main
    // window, the print dialog with the progress dialog.
    virtual void SetOwners(QWidget* /*mainWindow*/, QWidget* /*progress*/) {}

    // The order document and its online submission. SaveOrder raises when the
    // saved document cannot be printed; the message is UTF-8, as it may name files.
    virtual bool SaveOrder(int method) = 0;
    virtual std::string OrderFileName() const = 0; // as the file system names it (UTF-8)
    // Where the saved order's printout went (a file or a printer); empty when not printed.
    virtual std::string PrintedTo() const { return {}; }
    virtual void SendOrder(QWidget* progress) = 0; // raises on failure
};

// The order screens: the order subsystem's own unless a factory is installed.
std::unique_ptr<TOrderScreens> NewOrderScreens();
using TOrderScreensFactory = std::unique_ptr<TOrderScreens> (*)();
void SetOrderScreensFactory(TOrderScreensFactory factory);

} // namespace qv
