// TMethDlg: the first step of buying, "How would you like your order sent?". It
// offers the ways the payload allows, one radio button each, and the dial-up
// connection to use for an order sent at once; its result tells the buy flow
// which way was chosen.
#pragma once

#include "base/StringList.h"
#include "net/agRasCmp.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class TMethDlg : public QDialog {
    Q_OBJECT
public:
    // Without a dial-up component one is made for the system's dial-up service.
    explicit TMethDlg(std::unique_ptr<TagRas> dialer = nullptr, QWidget* parent = nullptr);
    ~TMethDlg() override;

    // "<I'm already connected>" and then the phone book's entries; entry 0 selected.
    void ListDialupEntries(const TStringList& entries);
    // The main window's show handler: the choices the order methods offer, the
    // note, and the default choice.
    void SetOrderMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote);
    // A preselection from the help dialog. Selecting a disabled choice is ignored,
    // and clearing never leaves the dialog without a choice: the choice made stays.
    void SetChecked(QRadioButton* radio, bool checked);
    // Fax, e-mail or postal mail is offered; else the dialog is not shown at all.
    bool DialogChoiceEnabled() const;
    // Shows the dialog modally; the telephone (24) without showing it when it has nothing to ask.
    int Execute();
    // The result "Next >" gives for the choice made.
    int ChosenMethod() const;

    std::unique_ptr<TagRas> Dialer;

    QWidget* OrderImage;
    QLabel* HeadingST;
    QRadioButton *EmailRadio, *SaveEmailRadio, *FaxRadio, *MailRadio, *PhoneRadio;
    QLabel *EmailST, *SaveEmailST, *FaxST, *MailST;
    QLabel* AutoEmailST;
    QLabel* ConnectST;
    QComboBox* DialupCombo;
    QLabel* PswLabel;
    QLineEdit* PasswordTE;
    QPushButton *OKBtn, *CancelBtn;

    void OKBtnClick();
    void DialupComboChange();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace qv
