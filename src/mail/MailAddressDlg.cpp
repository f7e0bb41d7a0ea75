#include "mail/MailAddressDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {
// Addresses are 8-bit text in the core; the screen shows them as Latin-1.
QString ToQt(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string FromQt(const QString& s) {
    return s.toLatin1().toStdString();
}
} // namespace

TMailAddressDlg::TMailAddressDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("MailAddressDlg");
    setWindowTitle("Address");
    NameTE = new QLineEdit(this);
    NameTE->setObjectName("NameTE");
    NameTE->setMaxLength(static_cast<int>(kShortStringMax));
    AddressTE = new QLineEdit(this);
    AddressTE->setObjectName("AddressTE");
    AddressTE->setMaxLength(static_cast<int>(kShortStringMax));
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* fields = new QVBoxLayout;
    auto* nameLabel = new QLabel("Name", this);
    nameLabel->setBuddy(NameTE);
    auto* addressLabel = new QLabel("Address", this);
    addressLabel->setBuddy(AddressTE);
    fields->addWidget(nameLabel);
    fields->addWidget(NameTE);
    fields->addWidget(addressLabel);
    fields->addWidget(AddressTE);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMailAddressDlg::SetAddress(const TmsMailAddress& address) {
    address_.Assign(address);
    NameTE->setText(ToQt(address_.Name()));
    AddressTE->setText(ToQt(address_.Address()));
}

void TMailAddressDlg::OKBtnClick() {
    address_.SetName(FromQt(NameTE->text()));
    address_.SetAddress(FromQt(AddressTE->text()));
    accept();
}

void InstallMailAddressDlg() {
    SetAddressEditor([](TmsMailAddress& address) {
        TMailAddressDlg dlg;
        dlg.SetAddress(address);
        if (dlg.exec() != QDialog::Accepted) return false;
        address.Assign(dlg.Address());
        return true;
    });
}

} // namespace qv
