/*
 * Serves the buy flow's order screens. The method dialog and the wizard are made on first use and
 * kept until destruction. Values and method choices handed over before they exist are stored and
 * replayed as each is made. After every wizard run its entries are copied into Entries, the
 * previous copy wiped first. Saving and sending then work from Entries and Values. A replaceable
 * factory decides which screens object NewOrderScreens returns.
 */
#include "order/OrderForms.h"

#include "base/Exception.h"
#include "base/Seams.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderSave.h"
#include "order/OrderSendUi.h"

#include <QRadioButton>
#include <QWidget>

namespace qv {

TOrderForms::TOrderForms() : Sender(std::make_unique<TOrderSender>()) {}

// Card data is wiped before the object goes; the save dialog is deleted only when no window owns
// it, and the QPointer is null if it is already gone.
TOrderForms::~TOrderForms() {
    WipeCardFields(Entries);
    if (saveDlg_ && !saveDlg_->parent()) delete saveDlg_;
    delete methods_;
    delete later_;
}

// Neither is on the first screen: making them at start-up would cost more than the rest of it.
TLaterDlg* TOrderForms::Later() {
    // WindowMade lets the caller see each window as it is made; the order values are replayed only
    // if PrepareOrder has already run.
    if (!later_) {
        later_ = new TLaterDlg;
        if (WindowMade) WindowMade(later_);
        if (orderPrepared_) later_->PrepareOrder(Values);
    }
    return later_;
}

TMethDlg* TOrderForms::Methods() {
    if (!methods_) {
        methods_ = new TMethDlg;
        if (WindowMade) WindowMade(methods_);
        if (methodsPrepared_) methods_->SetOrderMethods(phone_, faxAndMail_, email_, fastReplyNote_);
    }
    return methods_;
}

// Returns null before the dialog is first made rather than making it.
QWidget* TOrderForms::MethodDialog() {
    return methods_;
}

QWidget* TOrderForms::Wizard() {
    return later_;
}

void TOrderForms::PrepareOrder(const TOrderValues& values) {
    Values = values;
    orderPrepared_ = true;
    if (later_) later_->PrepareOrder(values);
}

void TOrderForms::PrepareMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) {
    phone_ = phone;
    faxAndMail_ = faxAndMail;
    email_ = email;
    fastReplyNote_ = fastReplyNote;
    methodsPrepared_ = true;
    if (methods_) methods_->SetOrderMethods(phone, faxAndMail, email, fastReplyNote);
}

void TOrderForms::SetEmailChecked(bool checked) {
    Methods()->SetChecked(Methods()->EmailRadio, checked);
}

void TOrderForms::SetPhoneChecked(bool checked) {
    Methods()->SetChecked(Methods()->PhoneRadio, checked);
}

bool TOrderForms::DialogChoiceEnabled() {
    return Methods()->DialogChoiceEnabled();
}

int TOrderForms::ExecMethodDialog() {
    return Methods()->Execute();
}

void TOrderForms::PrepareWizard(int method) {
    Later()->PrepareWizard(method);
}

// The old entries are wiped before they are replaced by the wizard's fresh copy.
int TOrderForms::ExecWizard() {
    const int result = Later()->exec();
    WipeCardFields(Entries);
    Entries = later_->Entries();
    return result;
}

void TOrderForms::SetOwners(QWidget* mainWindow, QWidget* progress) {
    // A dialog left over from an earlier saver is deleted before the saver that made it is
    // replaced.
    if (saveDlg_ && !saveDlg_->parent()) delete saveDlg_;
    Saver = std::make_unique<TOrderSaver>(mainWindow);
    Saver->PrintDialog = [mainWindow, progress, print = StandardPrintDialog(progress)](QPrinter& printer) {
        // The print dialog opens over its owner, which has not been shown yet: over
        // where the customer was, rather than in a corner of the screen.
        if (mainWindow && progress && !progress->isVisible()) {
            progress->adjustSize();
            progress->move(mainWindow->geometry().center() - progress->rect().center());
        }
        return print(printer);
    };
    // Kept so the destructor can delete the dialog when nothing owns it.
    saveDlg_ = Saver->SaveDlg;
}

bool TOrderForms::SaveOrder(int method) {
    // Saving before SetOwners makes a saver with no owner windows.
    if (!Saver) SetOwners(nullptr, nullptr);
    return Saver->SaveOrder(method, Entries, Values);
}

void TOrderForms::ResumeWizard() {
    Later()->ResumeAtLastPage();
}

// Empty until a saver exists.
std::string TOrderForms::PrintedTo() const {
    return Saver ? Saver->PrintedTo() : std::string();
}

std::string TOrderForms::OrderFileName() const {
    return Saver ? Saver->OrderFileName() : std::string();
}

void TOrderForms::SendOrder(QWidget* progress) {
    SendOnlineOrder(*Sender, progress, *Methods(), Entries, Values, OrderFileName());
}

namespace {

// Held in a function-local static, so it is null until set and never depends on static
// initialisation order.
TOrderScreensFactory& Factory() {
    static TOrderScreensFactory factory = nullptr;
    return factory;
}

} // namespace

// A factory that has been set takes precedence over the standard TOrderForms.
std::unique_ptr<TOrderScreens> NewOrderScreens() {
    if (Factory()) return Factory()();
    return std::make_unique<TOrderForms>();
}

void SetOrderScreensFactory(TOrderScreensFactory factory) {
    Factory() = factory;
}

} // namespace qv
