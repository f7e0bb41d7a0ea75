// TLaterDlg: the three-page order form. Page 1 asks how to reach the customer,
// page 2 for the postal address and the payment, page 3 the vendor's questions;
// each page is checked on the way to the next one, and the one finish button of
// the chosen order method closes the form with that method's code. Whatever way
// it closes, the customer's details are stored for the next order.
#pragma once

#include "order/OrderChecks.h"
#include "order/OrderData.h"

#include <QDialog>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qv {

class TEdit;
class TMemo;
class TUpDown;

class TLaterDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLaterDlg(QWidget* parent = nullptr);
    ~TLaterDlg() override;

    // The main window's show handler: title, questions and unit price from the payload.
    void PrepareOrder(const TOrderValues& values);
    // Before each showing: the order method (20 to 23) and what follows from it.
    void PrepareWizard(int method);
    // The next showing returns to the last page as the customer left it (after the
    // save dialog was cancelled), instead of starting afresh on the first.
    void ResumeAtLastPage() { resume_ = true; }
    // Whether the customer has typed or chosen anything since the form was shown.
    bool Changed() const;
    // The entries as the controls hold them now.
    TOrderEntries Entries() const;

    // Every change of page goes through here; false when a check refused it.
    bool ChangePage(int page);
    bool CheckContact();
    bool CheckPayment();
    bool CheckAnswers();
    void UpdatePaymentType();
    int Quantity() const { return quantity_; }

    int Tag = 0; // the order method of this showing
    bool AnswersRequired = false;
    std::string UnitPrice;
    QPushButton* FinishButton = nullptr;
    int PaymentType = 0; // 0 none, 1 Visa, 2 MasterCard, 3 American Express, 4 Discover, 5 Check
    // The clock of the expiry check.
    std::function<TLocalTime()> Now = LocalNow;

    QTabWidget* Tabs;
    QWidget *StartPage, *PaymentPage, *FinishPage;

    // Page 1
    QLabel* ContactST;
    TEdit *FnameTE, *LNameTE, *CompanyTE, *EmailTE, *PhoneTE, *FaxTE;
    QLabel* EmailWarningST;

    // Page 2
    QLabel* Label2;
    QGroupBox* NoteBox;
    QLabel *NoteMarkST, *NoteST1, *NoteST2;
    QLabel *AddressLabel, *CityLabel, *StateLabel, *ZipLabel, *CountryLabel;
    TMemo* AddressMemo;
    TEdit *CityTE, *StateTE, *ZipTE;
    QComboBox* CountryCombo;
    QLabel *PaymtLabel, *CardLabel, *ExpiryLabel, *MonthLabel, *YearLabel;
    QComboBox* PaymtCombo;
    TEdit* CardTE;
    QComboBox *MonthCombo, *YearCombo;
    QLabel *QtyLabel, *QtyST, *TotalLabel, *TotalST, *TaxST;
    TUpDown* QtyAjdust;

    // Page 3
    QLabel *HdrCaption, *Static1, *Static2;
    std::array<QLabel*, 4> QCaption;
    std::array<TMemo*, 4> Answer;

    QPushButton *CancelBtn, *NextBtn, *FaxBtn, *SaveEmailBtn, *SaveMailBtn, *EmailBtn;

    // Event handlers, by their controls.
    void NextBtnClick();
    void CancelBtnClick();
    void FinishBtnClick(int code);
    void PhoneTEExit();
    void FaxTEEnter();
    void StateTEExit();
    void PaymtComboChange();
    void QtyAjdustClick(int delta);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildStartPage();
    void BuildPaymentPage();
    void BuildFinishPage();
    void BuildButtons();
    void FormShow();
    void FormClose();
    void LayoutQuestions();
    void ShowPaymentControls(bool shown);
    void ShowCardControls(bool shown);
    void ShowPage(int page);
    void Refuse(const TCheckFailure& failure);
    bool CheckLetters(std::initializer_list<QWidget*> fields);
    void FocusControl(const std::string& name);
    void ShowTotal();

    TOrderValues values_;
    bool paymentShown_ = true;
    bool resume_ = false;
    bool prepared_ = false;
    std::size_t shownState_ = 0; // what the form held when shown, as a hash
    std::size_t StateHash() const;
    bool changingPage_ = false;
    int shownPage_ = 0;
    int quantity_ = 1;
    QString label2Paid_;
    QRect label2Place_;
};

} // namespace qv
