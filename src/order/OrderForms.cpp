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

TOrderForms::~TOrderForms() {
    if (saveDlg_ && !saveDlg_->parent()) delete saveDlg_;
    delete Methods;
    delete Later;
}

void TOrderForms::CreateWizard() {
    Later = new TLaterDlg;
}

void TOrderForms::CreateMethodDialog() {
    Methods = new TMethDlg;
}

QWidget* TOrderForms::MethodDialog() {
    return Methods;
}

QWidget* TOrderForms::Wizard() {
    return Later;
}

void TOrderForms::PrepareOrder(const TOrderValues& values) {
    Values = values;
    Later->PrepareOrder(values);
}

void TOrderForms::PrepareMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) {
    Methods->SetOrderMethods(phone, faxAndMail, email, fastReplyNote);
}

void TOrderForms::SetEmailChecked(bool checked) {
    Methods->SetChecked(Methods->EmailRadio, checked);
}

void TOrderForms::SetPhoneChecked(bool checked) {
    Methods->SetChecked(Methods->PhoneRadio, checked);
}

bool TOrderForms::DialogChoiceEnabled() const {
    return Methods->DialogChoiceEnabled();
}

int TOrderForms::ExecMethodDialog() {
    return Methods->Execute();
}

void TOrderForms::PrepareWizard(int method) {
    Later->PrepareWizard(method);
}

int TOrderForms::ExecWizard() {
    const int result = Later->exec();
    Entries = Later->Entries();
    return result;
}

void TOrderForms::SetOwners(QWidget* mainWindow, QWidget* progress) {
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
    saveDlg_ = Saver->SaveDlg;
}

bool TOrderForms::SaveOrder(int method) {
    if (!Saver) SetOwners(nullptr, nullptr);
    return Saver->SaveOrder(method, Entries, Values);
}

std::string TOrderForms::OrderFileName() const {
    return Saver ? Saver->OrderFileName() : std::string();
}

void TOrderForms::SendOrder(QWidget* progress) {
    SendOnlineOrder(*Sender, progress, *Methods, Entries, Values, OrderFileName());
}

namespace {

TOrderScreensFactory& Factory() {
    static TOrderScreensFactory factory = nullptr;
    return factory;
}

} // namespace

std::unique_ptr<TOrderScreens> NewOrderScreens() {
    if (Factory()) return Factory()();
    return std::make_unique<TOrderForms>();
}

void SetOrderScreensFactory(TOrderScreensFactory factory) {
    Factory() = factory;
}

} // namespace qv
