#include "mail/MailAddressDlg.h"

#include "base/Cp1252.h"
#include "mail/mstext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {
// Addresses are 8-bit text in the core: UTF-8 where it reads as UTF-8 (as names
// decoded from mail often are), the program's Windows-1252 otherwise.
QString ToQt(const std::string& s) {
    return QString::fromStdString(IsUtf8(s) ? s : Cp1252ToUtf8(s));
}
// Unchanged text keeps its bytes; typed text stays in the set the name was in,
// and letters that Windows-1252 cannot hold go as UTF-8, which the writer labels so.
std::string FromQt(const QString& text, const std::string& original) {
    if (text == ToQt(original)) return original;
    const std::string utf8 = text.toStdString();
    if (Has8Bit(original) && IsUtf8(original)) return utf8;
    return Utf8ToCp1252(utf8).value_or(utf8);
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
    address_.SetName(FromQt(NameTE->text(), address_.Name()));
    address_.SetAddress(FromQt(AddressTE->text(), address_.Address()));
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
