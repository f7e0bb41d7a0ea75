// The order form's controls and their places. The pages keep fixed places, as
// the questions page's layouts are given in pixels of the page.
#include "order/Later.h"
#include "base/Seams.h"

#include "order/Looks.h"
#include "order/OrderControls.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace qv {

namespace {

// The captions are padded with blanks to widen the tabs. The constructor turns off eliding and
// expanding so the padding shows in full, and trims it for the accessible names.
constexpr const char* kStartCaption = "       1. Start      ";
constexpr const char* kPaymentCaption = "       2. Payment       ";
constexpr const char* kFinishCaption = "       3. Finish             ";

// PlainText keeps any caption from being taken as rich text.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(place);
    return l;
}

// A label beside its control, centred on the control's line.
QLabel* FieldLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    // A height of 22 matches the edits and combos, so the vertically centred caption lines up with
    // its control's text.
    QLabel* l = NewLabel(parent, name, text, {left, top, width, 22});
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QLabel* Wrapped(QLabel* l) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

TEdit* NewEdit(QWidget* parent, const char* name, int maxLength, QRect place) {
    auto* e = new TEdit(parent, name, maxLength);
    e->setGeometry(place);
    return e;
}

// A typed combo accepts a value that is not in its list, and NoInsert keeps that entry out of the
// list itself.
QComboBox* NewCombo(QWidget* parent, const char* name, QRect place, bool typed = false) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(typed);
    if (typed) {
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setValidator(new TLineValidator(c));
    }
    c->setGeometry(place);
    return c;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(place);
    return b;
}

void Fill(QComboBox* combo, const std::vector<std::string>& entries) {
    // Clearing first makes a second fill replace the list rather than add to it.
    combo->clear();
    for (const std::string& e : entries) combo->addItem(QString::fromStdString(e));
}

// The font is taken by value, so the caller's font is unchanged. The size scales from the point
// size: a factor of 1.2 on 9 pt gives 10.8 pt.
QFont Scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

void Colour(QWidget* w, const QColor& colour) {
    SetTextColour(w, colour);
}

// A box that shows a value, framed like the fields beside it and in their colours.
void ValueBox(QLabel* l) {
    // Right-aligned because these boxes hold the quantity and the total.
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet("QLabel { border: 1px solid #a8a8a8; border-radius: 2px; background: palette(base); "
                     "color: palette(text); padding: 0 4px; }");
}

} // namespace

TLaterDlg::TLaterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("LaterDlg");
    setWindowTitle("Order Form");
    // CustomizeWindowHint shows only the hints named with it: a title, the system menu and the
    // close button, and no minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The size is fixed because every control below has a fixed pixel place.
    setFixedSize(560, 368);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName("Tabs");
    Tabs->setGeometry(6, 6, 548, 320);
    Tabs->setElideMode(Qt::ElideNone);
    Tabs->tabBar()->setExpanding(false);
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    StartPage = new QWidget;
    StartPage->setObjectName("StartPage");
    PaymentPage = new QWidget;
    PaymentPage->setObjectName("PaymentPage");
    FinishPage = new QWidget;
    FinishPage->setObjectName("FinishPage");
    Tabs->addTab(StartPage, kStartCaption);
    Tabs->addTab(PaymentPage, kPaymentCaption);
    Tabs->addTab(FinishPage, kFinishCaption);
    // The blanks that space the tabs out are not read out.
    for (int i = 0; i < Tabs->count(); ++i) Tabs->tabBar()->setAccessibleTabName(i, Tabs->tabText(i).trimmed());

    // The builders must run before the tab order is set, because setTabOrder needs both widgets to
    // exist.
    BuildStartPage();
    BuildPaymentPage();
    BuildFinishPage();
    BuildButtons();

    // A click on a tab (or its keys) asks the page change rule first: the tab
    // widget has already moved, so it is put back before the rule decides.
    connect(Tabs, &QTabWidget::currentChanged, this, [this](int page) {
        // A change made while changingPage_ is set passes through untouched. Any other change is
        // undone by showing shownPage_ again and is then put to ChangePage.
        if (changingPage_) return;
        ShowPage(shownPage_);
        ChangePage(page);
    });

    // These form two chains: the contact fields of page 1, and page 2 from the address through the
    // expiry year.
    setTabOrder(FnameTE, LNameTE);
    setTabOrder(LNameTE, CompanyTE);
    setTabOrder(CompanyTE, EmailTE);
    setTabOrder(EmailTE, PhoneTE);
    setTabOrder(PhoneTE, FaxTE);
    setTabOrder(AddressMemo, CityTE);
    setTabOrder(CityTE, StateTE);
    setTabOrder(StateTE, ZipTE);
    setTabOrder(ZipTE, CountryCombo);
    setTabOrder(CountryCombo, PaymtCombo);
    setTabOrder(PaymtCombo, CardTE);
    setTabOrder(CardTE, MonthCombo);
    setTabOrder(MonthCombo, YearCombo);
}

TLaterDlg::~TLaterDlg() = default;

void TLaterDlg::BuildStartPage() {
    QWidget* p = StartPage;
    ContactST = NewLabel(p, "ContactST", "Please tell us how to contact you.", {16, 12, 500, 24});
    ContactST->setFont(Scaled(font(), 1.2, true));

    // Each row gives the member that receives the new edit, its object and label names, caption,
    // maximum length and width.
    struct Row {
        TEdit** edit;
        const char *name, *label, *caption;
        int maxLength, width;
    } rows[] = {
        {&FnameTE, "FnameTE", "FnameLabel", "&First Name", 15, 200},
        {&LNameTE, "LNameTE", "LNameLabel", "&Last Name", 19, 230},
        {&CompanyTE, "CompanyTE", "CompanyLabel", "&Company", 39, 330},
        {&EmailTE, "EmailTE", "EmailLabel", "&Email address", 128, 330},
        {&PhoneTE, "PhoneTE", "PhoneLabel", "&Phone", 18, 200},
        {&FaxTE, "FaxTE", "FaxLabel", "Fa&x", 18, 200},
    };
    // The rows step down by 30 from 52, so the sixth sits at 202 and ends at 224, above the
    // warning at 238.
    int top = 52;
    for (const Row& r : rows) {
        QLabel* label = FieldLabel(p, r.label, r.caption, 28, top, 112);
        *r.edit = NewEdit(p, r.name, r.maxLength, {150, top, r.width, 22});
        LabelField(label, *r.edit);
        top += 30;
    }
    // The handlers are set after the loop, because only the loop fills PhoneTE and FaxTE.
    PhoneTE->OnExit = [this] { PhoneTEExit(); };
    FaxTE->OnEnter = [this] { FaxTEEnter(); };

    EmailWarningST =
        Wrapped(NewLabel(p, "EmailWarningST",
                         "Please use your permanent email address. We are unable to process orders "
                         "from temporary addresses such as hotmail, yahoo, etc.",
                         {28, 238, 490, 40}));
    Colour(EmailWarningST, QColor(0xC0, 0x00, 0x00));
}

void TLaterDlg::BuildPaymentPage() {
    QWidget* p = PaymentPage;
    // The paid-order text and the label's first rectangle are kept in members, apart from the
    // label's own text and geometry.
    label2Paid_ = "You must enter the address to which your credit card statement is mailed. We use address "
                  "verification on all orders. If the address you enter does not match the billing address, "
                  "your order will be declined.";
    Label2 = Wrapped(NewLabel(p, "Label2", label2Paid_, {12, 6, 306, 84}));
    label2Place_ = Label2->geometry();

    NoteBox = new QGroupBox("Note", p);
    NoteBox->setObjectName("NoteBox");
    NoteBox->setGeometry(330, 2, 202, 84);
    NoteBox->setStyleSheet(
        "QGroupBox#NoteBox { border: 1px solid #a8a8a8; border-radius: 3px; margin-top: 7px; }"
        "QGroupBox#NoteBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }");
    // The mark is 3.2 times the form's font, centred in a 22 × 58 cell to the left of the two note
    // lines.
    NoteMarkST = NewLabel(NoteBox, "NoteMarkST", "!", {4, 20, 22, 58});
    NoteMarkST->setFont(Scaled(font(), 3.2, true));
    NoteMarkST->setAlignment(Qt::AlignCenter);
    Colour(NoteMarkST, QColor(0xD0, 0x00, 0x00));
    NoteST1 = NewLabel(NoteBox, "NoteST1", "All payment information", {28, 20, 172, 16});
    NoteST1->setFont(Scaled(font(), 1.0, true));
    NoteST2 = Wrapped(NewLabel(NoteBox, "NoteST2",
                               "is fully encrypted when sent electronically, to protect your privacy.",
                               {28, 36, 172, 48}));

    AddressLabel = Wrapped(NewLabel(
        p, "AddressLabel", "Enter &address as it appears on your credit card statement", {12, 92, 306, 32}));
    AddressMemo = new TMemo(p, "AddressMemo");
    AddressMemo->setGeometry(12, 124, 306, 46);
    AddressMemo->FitWholeLines(48); // down to the city's line
    AddressMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The memo ends at 170 and the city row starts at 176. The city, state and country rows then
    // follow 28 pixels apart, at 176, 204 and 232.
    CityLabel = FieldLabel(p, "CityLabel", "C&ity", 12, 176, 54);
    CityTE = NewEdit(p, "CityTE", 63, {68, 176, 250, 22});
    StateLabel = FieldLabel(p, "StateLabel", "&State", 12, 204, 54);
    StateTE = NewEdit(p, "StateTE", 7, {68, 204, 76, 22});
    StateTE->SetUpperCase();
    StateTE->OnExit = [this] { StateTEExit(); };
    ZipLabel = FieldLabel(p, "ZipLabel", "&ZIP", 158, 204, 34);
    ZipTE = NewEdit(p, "ZipTE", 11, {194, 204, 124, 22});
    CountryLabel = FieldLabel(p, "CountryLabel", "Co&untry", 12, 232, 54);
    CountryCombo = NewCombo(p, "CountryCombo", {68, 232, 250, 22}, true);
    // The country table is copied into a vector of strings for Fill.
    Fill(CountryCombo, {kCountries.begin(), kCountries.end()});

    // The payment column: each control under its label, the amounts at the foot.
    PaymtLabel = NewLabel(p, "PaymtLabel", "&Payment Method", {330, 90, 202, 18});
    PaymtCombo = NewCombo(p, "PaymtCombo", {330, 108, 202, 22});
    // activated fires only on the customer's choice, not when code sets the index, so filling or
    // resetting the combo does not run PaymtComboChange.
    connect(PaymtCombo, &QComboBox::activated, this, [this] { PaymtComboChange(); });
    CardLabel = NewLabel(p, "CardLabel", "&Credit Card Number", {330, 134, 202, 18});
    CardTE = NewEdit(p, "CardTE", 40, {330, 152, 202, 22});
    ExpiryLabel = NewLabel(p, "ExpiryLabel", "Expiration Date", {330, 178, 202, 18});
    MonthLabel = FieldLabel(p, "MonthLabel", "&Month", 330, 196, 44);
    MonthCombo = NewCombo(p, "MonthCombo", {374, 196, 56, 22});
    YearLabel = FieldLabel(p, "YearLabel", "&Year", 440, 196, 32);
    YearCombo = NewCombo(p, "YearCombo", {472, 196, 60, 22});
    Fill(MonthCombo, ExpiryMonths());
    // The year list is built once, from the current year at the time the form is made.
    Fill(YearCombo, ExpiryYears(QDate::currentDate().year()));
    // Index −1 leaves both combos blank until the customer picks a value, instead of showing the
    // first month and year.
    MonthCombo->setCurrentIndex(-1);
    YearCombo->setCurrentIndex(-1);

    QtyLabel = FieldLabel(p, "QtyLabel", "&Quantity", 330, 228, 80);
    // The shown quantity starts at 1, the same as quantity_.
    QtyST = NewLabel(p, "QtyST", "1", {412, 228, 44, 22});
    ValueBox(QtyST);
    QtyAjdust = new TUpDown(p, "QtyAjdust", 1, 100, 1);
    QtyAjdust->setGeometry(456, 228, 17, 22);
    QtyAjdust->OnClick = [this](int delta) { QtyAjdustClick(delta); };
    TotalLabel = NewLabel(p, "TotalLabel", "Total", {330, 254, 80, 16});
    TaxST = NewLabel(p, "TaxST", "(Excluding Tax)", {330, 269, 80, 14});
    TaxST->setFont(Scaled(font(), 0.8, false));
    TotalST = NewLabel(p, "TotalST", "", {412, 254, 80, 22});
    ValueBox(TotalST);

    QtyAjdust->Shows = QtyST;
    LabelField(AddressLabel, AddressMemo);
    LabelField(CityLabel, CityTE);
    LabelField(StateLabel, StateTE);
    LabelField(ZipLabel, ZipTE);
    LabelField(CountryLabel, CountryCombo);
    LabelField(PaymtLabel, PaymtCombo);
    LabelField(CardLabel, CardTE);
    LabelField(MonthLabel, MonthCombo);
    LabelField(YearLabel, YearCombo);
    LabelField(QtyLabel, QtyAjdust);
}

void TLaterDlg::BuildFinishPage() {
    QWidget* p = FinishPage;
    // The finish page's texts start empty. The header and the four question pairs stay hidden, and
    // the pairs are made with an empty rectangle, so LayoutQuestions runs last to place them.
    HdrCaption = Wrapped(NewLabel(p, "HdrCaption", "", {12, 4, 516, 34}));
    HdrCaption->setFont(Scaled(font(), 1.0, true));
    Static1 = NewLabel(p, "Static1", "", {12, 38, 516, 17});
    Static2 = NewLabel(p, "Static2", "", {12, 55, 516, 17});
    for (int k = 0; k < 4; ++k) {
        // The object names run Q1Caption to Q4Caption and Answer1 to Answer4, following k + 1.
        const std::string caption = "Q" + std::to_string(k + 1) + "Caption";
        const std::string answer = "Answer" + std::to_string(k + 1);
        QCaption[k] = Wrapped(NewLabel(p, caption.c_str(), "", {}));
        QCaption[k]->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        Answer[k] = new TMemo(p, answer.c_str(), 255);
        QCaption[k]->hide();
        Answer[k]->hide();
    }
    HdrCaption->hide();
    LayoutQuestions();
}

void TLaterDlg::BuildButtons() {
    // Back and Next sit at the foot of the dialog, below the tabs, whose rectangle ends at 326.
    CancelBtn = NewButton(this, "CancelBtn", "< &Back", {322, 332, 112, 28});
    NextBtn = NewButton(this, "NextBtn", "&Next >", {440, 332, 114, 28});
    NextBtn->setDefault(true);
    const char* save = "Save order to disk.";
    // Each finish button takes Next's exact rectangle and starts hidden, so a finish button that
    // is shown stands where Next was.
    FaxBtn = NewButton(this, "FaxBtn", "&Save Fax", {440, 332, 114, 28});
    FaxBtn->setToolTip(save);
    SaveEmailBtn = NewButton(this, "SaveEmailBtn", "&Save Email", {440, 332, 114, 28});
    SaveEmailBtn->setToolTip(save);
    SaveMailBtn = NewButton(this, "SaveMailBtn", "&Save Mail", {440, 332, 114, 28});
    SaveMailBtn->setToolTip(save);
    EmailBtn = NewButton(this, "EmailBtn", "&Send Email", {440, 332, 114, 28});
    EmailBtn->setToolTip("Send order immediately. Requires internet connection.");
    struct Finish {
        QPushButton* button;
        int code;
    } finishes[] = {
        {FaxBtn, mrFax}, {SaveEmailBtn, mrSaveEmail}, {SaveMailBtn, mrMail}, {EmailBtn, mrEmailNow}};
    for (const Finish& f : finishes) {
        f.button->hide();
        // The code is captured by value, so each button passes its own order method's result code
        // to FinishBtnClick.
        connect(f.button, &QPushButton::clicked, this, [this, code = f.code] { FinishBtnClick(code); });
    }
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

} // namespace qv
