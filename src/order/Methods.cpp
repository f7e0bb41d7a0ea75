/*
 * A dialog that asks how an order is to be sent: five exclusive choices, each but the last with
 * its description, and a dial-up connection with a password for sending at once. The constructor
 * builds the widgets and a fixed-size layout, then fills the connection list from the dialer. A
 * caller first calls SetOrderMethods to enable the allowed choices and pick one, then Execute;
 * when none of fax, mail or email-now is enabled, Execute returns the telephone code without
 * showing anything. Next copies the password, and any chosen connection, into the dialer and
 * closes with the method's code; Back and Escape close with mrBack, and the close box closes with
 * mrCancel.
 */
#include "order/Methods.h"

#include "base/Seams.h"
#include "net/agRasCmp.h"
#include "order/Looks.h"
#include "order/MethodsPicture.h"
#include "order/OrderControls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qv {

namespace {

// This entry always sits at index 0, so an index above 0 means a real dial-up entry.
constexpr const char* kAlreadyConnected = "<I'm already connected>";

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A description under its choice: a quieter colour, greyed with the choice.
QLabel* Description(QWidget* parent, const char* name, const QString& text) {
    QLabel* l = NewLabel(parent, name, text);
    SetTextColour(l, QColor(0x40, 0x40, 0x48));
    return l;
}

// A dial-up entry's name for the screen: the system's names are UTF-8 text.
QString EntryName(const std::string& entry) {
    const QString utf8 = QString::fromUtf8(entry);
    // A name that is not valid UTF-8 decodes with replacement characters and is then read as
    // Windows-1252 instead.
    return utf8.contains(QChar::ReplacementCharacter) ? FromCp1252(entry) : utf8;
}

} // namespace

TMethDlg::TMethDlg(std::unique_ptr<TagRas> dialer, QWidget* parent)
    : QDialog(parent), Dialer(dialer ? std::move(dialer) : std::make_unique<TagRas>()) {
    setObjectName("MethDlg");
    setWindowTitle("Order Method");
    // Only a title, a system menu and a close box: there is no minimise or maximise button, and on
    // Windows the frame cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    OrderImage = NewOrderPicture(this);
    OrderImage->setObjectName("OrderImage");

    HeadingST = NewLabel(this, "HeadingST", "How would you like your order sent?");
    QFont heading = HeadingST->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    heading.setBold(true);
    HeadingST->setFont(heading);

    auto radio = [this](const char* name, const char* caption) {
        auto* r = new QRadioButton(caption, this);
        r->setObjectName(name);
        QFont f = r->font();
        f.setBold(true);
        r->setFont(f);
        return r;
    };
    EmailRadio = radio("EmailRadio", "Via &Email Now");
    EmailST = Description(this, "EmailST",
                          "Your order is sent automatically.\nAll payment information is encrypted for your "
                          "protection.");
    AutoEmailST = NewLabel(this, "AutoEmailST", "Recommended: orders sent this way get the fastest reply.");
    {
        SetTextColour(AutoEmailST, QColor(0x00, 0x6B, 0x3C));
        QFont f = AutoEmailST->font();
        f.setItalic(true);
        AutoEmailST->setFont(f);
    }
    ConnectST = NewLabel(this, "ConnectST", "&Connect using");
    DialupCombo = new QComboBox(this);
    DialupCombo->setObjectName("DialupCombo");
    DialupCombo->setMinimumWidth(210);
    PswLabel = NewLabel(this, "PswLabel", "Dialup pass&word:");
    PasswordTE = new QLineEdit(this);
    PasswordTE->setObjectName("PasswordTE");
    PasswordTE->setEchoMode(QLineEdit::Password);
    for (QWidget* w : std::initializer_list<QWidget*>{PswLabel, PasswordTE}) {
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true); // the dialog keeps its size when the field comes and goes
        w->setSizePolicy(keep);
    }

    SaveEmailRadio = radio("SaveEmailRadio", "Email &Later");
    SaveEmailST =
        Description(this, "SaveEmailST",
                    "Your order is saved on your hard drive. Use your own\nemail program (Eudora, AOL, "
                    "etc.) to send the order later.");
    FaxRadio = radio("FaxRadio", "&Fax");
    FaxST = Description(this, "FaxST", "Your order is printed, ready to fax.");
    MailRadio = radio("MailRadio", "&Postal Mail");
    MailST = Description(this, "MailST", "Your order is printed, ready to mail.");
    PhoneRadio = radio("PhoneRadio", "By &telephone");
    // A choice is read out with the lines under it.
    const std::pair<QRadioButton*, QLabel*> described[] = {
        {EmailRadio, EmailST}, {SaveEmailRadio, SaveEmailST}, {FaxRadio, FaxST}, {MailRadio, MailST}};
    // The line break becomes a space so the description is read as a single run of text.
    for (const auto& [choice, lines] : described)
        choice->setAccessibleDescription(QString(lines->text()).replace('\n', ' '));
    LabelField(ConnectST, DialupCombo);
    LabelField(PswLabel, PasswordTE);

    OKBtn = new QPushButton("&Next >", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("< &Back", this);
    CancelBtn->setObjectName("CancelBtn");
    for (QPushButton* b : {OKBtn, CancelBtn}) b->setMinimumWidth(104);
    // Back comes before Next in tab order, although Next is the default button.
    setTabOrder(CancelBtn, OKBtn); // as the order form has them

    // Choices at the left edge, their descriptions and the dial-up fields indented.
    auto* choices = new QGridLayout;
    choices->setHorizontalSpacing(6);
    choices->setVerticalSpacing(2);
    choices->setColumnMinimumWidth(0, 22);
    choices->setColumnStretch(1, 1);
    int row = 0;
    // The three helpers share one row counter. Email takes row 0, its two descriptions rows 1 and
    // 2, a gap row 3, the dial-up grid row 4, another gap row 5, and Email Later row 6.
    auto gap = [&](int height) { choices->setRowMinimumHeight(row++, height); };
    // A choice spans both columns; a description goes in column 1, indented by column 0's minimum
    // width of 22.
    auto choice = [&](QRadioButton* r) { choices->addWidget(r, row++, 0, 1, 2); };
    auto below = [&](QWidget* w) { choices->addWidget(w, row++, 1); };
    choice(EmailRadio);
    below(EmailST);
    below(AutoEmailST);
    gap(4);
    auto* dial = new QGridLayout;
    dial->setContentsMargins(0, 0, 0, 0);
    dial->setHorizontalSpacing(8);
    dial->setVerticalSpacing(4);
    dial->addWidget(ConnectST, 0, 0);
    dial->addWidget(DialupCombo, 0, 1);
    dial->addWidget(PswLabel, 1, 0);
    dial->addWidget(PasswordTE, 1, 1);
    // The empty stretching column keeps the combo box and the password field at their own widths.
    dial->setColumnStretch(2, 1);
    choices->addLayout(dial, row++, 1);
    gap(10);
    choice(SaveEmailRadio);
    below(SaveEmailST);
    gap(10);
    choice(FaxRadio);
    below(FaxST);
    gap(10);
    choice(MailRadio);
    below(MailST);
    gap(10);
    choice(PhoneRadio);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OKBtn);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(HeadingST);
    right->addLayout(choices);
    right->addStretch(1);
    right->addLayout(buttons);

    auto* all = new QHBoxLayout(this);
    all->setContentsMargins(12, 12, 14, 12);
    all->setSpacing(16);
    all->addWidget(OrderImage);
    all->addLayout(right, 1);
    // The dialog takes the layout's size and cannot be resized; the password row keeps its room
    // while hidden, so the size stays put when it shows.
    all->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrBack); });
    connect(DialupCombo, &QComboBox::currentIndexChanged, this, [this] { DialupComboChange(); });

    // The dialer is asked for its entries once, at construction.
    ListDialupEntries(Dialer->GetEntries());
}

TMethDlg::~TMethDlg() = default;

void TMethDlg::ListDialupEntries(const TStringList& entries) {
    DialupCombo->clear();
    DialupCombo->addItem(kAlreadyConnected);
    for (const std::string& entry : entries)
        DialupCombo->addItem(EntryName(entry), QByteArray::fromStdString(entry));
    DialupCombo->setCurrentIndex(0);
    // Called directly so the password fields are hidden for the first entry whether or not a
    // change signal fired.
    DialupComboChange();
}

void TMethDlg::SetOrderMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) {
    PhoneRadio->setEnabled(phone);
    FaxRadio->setEnabled(faxAndMail);
    MailRadio->setEnabled(faxAndMail);
    EmailRadio->setEnabled(email);
    // Email Later is enabled for every set of allowed methods.
    SaveEmailRadio->setEnabled(true);
    FaxST->setEnabled(faxAndMail);
    MailST->setEnabled(faxAndMail);
    EmailST->setEnabled(email);
    AutoEmailST->setEnabled(email);
    // The connection matters only for an order sent at once.
    for (QWidget* w : std::initializer_list<QWidget*>{ConnectST, DialupCombo, PswLabel, PasswordTE})
        w->setEnabled(email);
    AutoEmailST->setVisible(fastReplyNote);
    (email ? EmailRadio : phone ? PhoneRadio : FaxRadio)->setChecked(true);
}

void TMethDlg::SetChecked(QRadioButton* radio, bool checked) {
    // This only ever checks a radio button: a request to uncheck, or one for a disabled choice,
    // changes nothing.
    if (checked && radio->isEnabled()) radio->setChecked(true);
}

bool TMethDlg::DialogChoiceEnabled() const {
    // Telephone and Email Later do not count. With email only, the dialog is shown; with phone
    // only, Execute returns mrPhone without showing it.
    return FaxRadio->isEnabled() || EmailRadio->isEnabled() || MailRadio->isEnabled();
}

int TMethDlg::Execute() {
    if (!DialogChoiceEnabled()) return mrPhone;
    return exec();
}

int TMethDlg::ChosenMethod() const {
    // If no choice is checked, the telephone code is returned.
    if (EmailRadio->isChecked()) return mrEmailNow;
    if (MailRadio->isChecked()) return mrMail;
    if (FaxRadio->isChecked()) return mrFax;
    if (SaveEmailRadio->isChecked()) return mrSaveEmail;
    return mrPhone;
}

void TMethDlg::OKBtnClick() {
    const int code = ChosenMethod();
    // The password is copied even with the already-connected entry selected; the dialer's service
    // changes only for a real entry.
    Dialer->Password = PasswordTE->text().toStdString();
    if (DialupCombo->currentIndex() > 0)
        Dialer->SetService(DialupCombo->currentData().toByteArray().toStdString());
    done(code);
}

void TMethDlg::DialupComboChange() {
    const bool entry = DialupCombo->currentIndex() > 0;
    PswLabel->setVisible(entry);
    PasswordTE->setVisible(entry);
}

void TMethDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing sets the password fields again to match the selected entry.
    DialupComboChange();
    // Each showing, the first one and on the way back from the order form, starts on
    // the choice, marked as having the focus: the arrow keys move it at once.
    for (QRadioButton* r : {EmailRadio, SaveEmailRadio, FaxRadio, MailRadio, PhoneRadio}) {
        if (!r->isChecked() || !r->isEnabled()) continue;
        // This attribute makes the style draw the focus mark on the radio button, as it would
        // after a Tab press.
        setAttribute(Qt::WA_KeyboardFocusChange);
        r->setFocus(Qt::TabFocusReason);
        break;
    }
}

void TMethDlg::closeEvent(QCloseEvent* event) {
    // The close box gives mrCancel, unlike Back, and done() runs only while the dialog is still
    // shown.
    if (isVisible()) done(mrCancel);
    event->accept();
}

void TMethDlg::reject() {
    // Escape behaves as the Back button, not as a cancel.
    done(mrBack); // Escape is "< Back"
}

} // namespace qv
