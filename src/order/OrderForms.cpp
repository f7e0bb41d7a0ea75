#include "order/OrderForms.h"

#include "base/Exception.h"
#include "base/Seams.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderSave.h"
#include "order/OrderSendUi.h"

#include <QRadioButton>

namespace qv {

TOrderForms::TOrderForms() : Sender(std::make_unique<TOrderSender>()) {}

TOrderForms::~TOrderForms() {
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

// Only the online order is saved here so far: its private temporary file.
// Fax, postal and e-mail-later orders stop as a cancelled save does.
bool TOrderForms::SaveOrder(int method) {
    orderFileName_.clear();
    if (method != mrEmailNow) return false;
    TOrderSaver saver(nullptr);
    const std::unique_ptr<QWidget> unowned(saver.SaveDlg);
    if (!saver.SaveOrder(method, Entries, Values)) return false;
    orderFileName_ = saver.OrderFileName();
    return true;
}

std::string TOrderForms::OrderFileName() const {
    return orderFileName_;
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
