// The small dialog that edits one mail address (name and mailbox).
#pragma once

#include "mail/msmsg.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

class TMailAddressDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMailAddressDlg(QWidget* parent = nullptr);

    // The dialog's copy of the address: loaded into the fields, filled from them on OK.
    void SetAddress(const TmsMailAddress& address);
    const TmsMailAddress& Address() const { return address_; }

    QLineEdit* NameTE = nullptr;
    QLineEdit* AddressTE = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void OKBtnClick();

    TmsMailAddress address_;
};

// Makes TmsMailAddress::Edit show this dialog.
void InstallMailAddressDlg();

} // namespace qv
