// TOrderForms: the order subsystem's screens behind the buy flow's seam: the order
// method dialog and the order form wizard, made when first needed and kept for the run.
#pragma once

#include "order/OrderScreens.h"

#include <QPointer>
#include <memory>

class QFileDialog;

namespace qv {

class TOrderSender;
class TLaterDlg;
class TMethDlg;
class TOrderSaver;

class TOrderForms : public TOrderScreens {
public:
    TOrderForms();
    ~TOrderForms() override;

    QWidget* MethodDialog() override;
    QWidget* Wizard() override;

    void PrepareOrder(const TOrderValues& values) override;
    void PrepareMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) override;

    void SetEmailChecked(bool checked) override;
    void SetPhoneChecked(bool checked) override;
    bool DialogChoiceEnabled() override;
    int ExecMethodDialog() override;

    void PrepareWizard(int method) override;
    int ExecWizard() override;
    void ResumeWizard() override;

    void SetOwners(QWidget* mainWindow, QWidget* progress) override;
    bool SaveOrder(int method) override;
    std::string OrderFileName() const override;
    std::string PrintedTo() const override;
    void SendOrder(QWidget* progress) override;

    // The wizard and the method dialog, made on the first call with the values last handed over.
    TLaterDlg* Later();
    TMethDlg* Methods();
    // Sends the online order: its message and its mail client.
    std::unique_ptr<TOrderSender> Sender;
    TOrderValues Values;   // the payload's values, as the main window last handed them over
    TOrderEntries Entries; // the order form's entries when it last closed
    // Saves the order: its save dialog, print dialog and program folder.
    std::unique_ptr<TOrderSaver> Saver;

private:
    QPointer<QFileDialog> saveDlg_; // deleted here when no window owns it
    TLaterDlg* later_ = nullptr;
    TMethDlg* methods_ = nullptr;
    bool orderPrepared_ = false;
    bool methodsPrepared_ = false;
    bool phone_ = false, faxAndMail_ = false, email_ = false, fastReplyNote_ = false;
};

} // namespace qv
