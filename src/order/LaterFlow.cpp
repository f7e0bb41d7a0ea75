// The order form's behaviour: set-up, showing, the page change rule and its
// checks, the field aids, the quantity and total, and the closing rule.
#include "base/Seams.h"
#include "base/Secrets.h"
#include "order/Later.h"
#include "order/OrderControls.h"
#include "order/OrderRecord.h"
#include "order/Reg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <functional>

namespace qv {

namespace {

constexpr const char* kPaymentCaption = "       2. Payment       ";
constexpr const char* kAddressCaption = "    2. Address    ";
constexpr const char* kLabel2Free =
    "Please enter your mailing address accurately. We will not give or sell your address to any person or "
    "company. Rather, we will use it to contact you about product upgrades and special discounts on other "
    "products.";
// Where no card pays, there is no card statement to match.
constexpr const char* kAddressOfCard = "Enter &address as it appears on your credit card statement";
constexpr const char* kAddressOfMail = "Enter your mailing &address";
constexpr const char* kWelcome = " We welcome your comments:";
// A question is read with ease down to this size, in points.
constexpr double kSmallestQuestion = 8.0;

// A text longer than its place takes a smaller face rather than run into what lies
// below, down to the smallest size given.
void FitCaption(QLabel* caption, double smallest = 6.5) {
    QFont f = caption->parentWidget()->font();
    const QString text = caption->text();
    const QRect room(0, 0, caption->width(), 10000);
    for (double size = f.pointSizeF(); size >= smallest; size -= 0.5) {
        f.setPointSizeF(size);
        if (QFontMetrics(f).boundingRect(room, Qt::TextWordWrap, text).height() <= caption->height()) break;
    }
    caption->setFont(f);
    caption->setToolTip(f.pointSizeF() < caption->parentWidget()->font().pointSizeF() ? text : QString());
}

} // namespace

void TLaterDlg::PrepareOrder(const TOrderValues& values) {
    setWindowTitle(FromCp1252(values.Caption));
    // The same questions asked again (the form shown once more after a failed send)
    // keep what the customer answered.
    const std::array<std::string, 4> asked = {values.Question1, values.Question2, values.Question3,
                                              values.Question4};
    const bool sameQuestions = asked == std::array<std::string, 4>{values_.Question1, values_.Question2,
                                                                   values_.Question3, values_.Question4} &&
                               values.QuestionsHeader == values_.QuestionsHeader && prepared_;
    values_ = values;
    prepared_ = true;
    for (int k = 0; k < 4; ++k) {
        if (!sameQuestions) Answer[k]->clear();
        QCaption[k]->clear();
        QCaption[k]->hide();
        Answer[k]->hide();
    }
    AnswersRequired = true;
    HdrCaption->setText(FromCp1252(values.QuestionsHeader));
    HdrCaption->setVisible(!values.QuestionsHeader.empty());
    const std::string* questions[] = {&values.Question1, &values.Question2, &values.Question3,
                                      &values.Question4};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (questions[k]->empty()) continue;
        QCaption[k]->setText(FromCp1252(*questions[k]));
        QCaption[k]->show();
        Answer[k]->show();
        any = true;
    }
    if (!any) {
        QCaption[0]->setText(kWelcome);
        QCaption[0]->show();
        Answer[0]->show();
        AnswersRequired = false;
    }
    // Each box is read out with its question.
    for (int k = 0; k < 4; ++k) Answer[k]->setAccessibleName(QCaption[k]->text().trimmed());
    UnitPrice = values.UnitPrice;
}

void TLaterDlg::PrepareWizard(int method) {
    for (QPushButton* b : {FaxBtn, SaveEmailBtn, SaveMailBtn, EmailBtn}) b->hide();
    Tag = method;
    EmailWarningST->setVisible(values_.OrderMethods & 0x10);

    // Payment is asked for only where there is one to make: a payload that offers
    // no way to pay would leave no card that could pass.
    const bool pay = !IsFreePrice(values_.UnitPrice) && !PaymentChoices(values_.PaymentMethods).empty();
    ShowPaymentControls(pay);
    const TPaymentNote note = PaymentNote(method, values_.OrderMethods & 1, values_.OrderMethods & 4);
    NoteST1->setText(QString::fromStdString(note.Heading));
    NoteST2->setText(QString::fromStdString(note.Text));
    FitCaption(NoteST2);
    Label2->setGeometry(pay ? label2Place_ : QRect(47, label2Place_.y(), 440, label2Place_.height()));

    FinishButton = method == mrFax         ? FaxBtn
                   : method == mrSaveEmail ? SaveEmailBtn
                   : method == mrMail      ? SaveMailBtn
                                           : EmailBtn;
    FinishButton->move(440, 332);

    const TInstructions lines = Instructions(method, !HdrCaption->text().isEmpty());
    Static1->setText(QString::fromStdString(lines.Static1));
    if (lines.SetsStatic2) Static2->setText(QString::fromStdString(lines.Static2));
}

void TLaterDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (resume_) {
        // Everything as the customer left it, on the page they finished from.
        resume_ = false;
        ShowPage(2);
        if (FinishButton) FinishButton->setFocus(Qt::OtherFocusReason);
        return;
    }
    FormShow();
    shownState_ = StateHash();
}

std::size_t TLaterDlg::StateHash() const {
    TOrderEntries e = Entries();
    std::string all;
    for (const std::string* s : {&e.First, &e.Last, &e.Company, &e.Email, &e.Phone, &e.Fax, &e.Address, &e.City,
                                 &e.State, &e.ZIP, &e.Country, &e.Quantity, &e.CardNumber, &e.Month, &e.Year,
                                 &e.Answers[0], &e.Answers[1], &e.Answers[2], &e.Answers[3]})
        all += *s + '\0';
    all += std::to_string(PaymtCombo->currentIndex());
    const std::size_t hash = std::hash<std::string>{}(all);
    Wipe(all);
    WipeCardFields(e);
    return hash;
}

bool TLaterDlg::Changed() const {
    return StateHash() != shownState_;
}

void TLaterDlg::FormShow() {
    ShowPage(0); // entering the first page needs no check
    FnameTE->setFocus();

    QString first = FnameTE->text(), last = LNameTE->text(), company = CompanyTE->text();
    QString street1 = AddressMemo->Line(0), street2 = AddressMemo->Line(1), city = CityTE->text(),
            state = StateTE->text(), zip = ZipTE->text(), country = CountryCombo->currentText();
    QString email = EmailTE->text(), phone = PhoneTE->text(), fax = FaxTE->text();
    {
        TReg reg;
        reg.ReadName(first, last, company);
        reg.ReadAddress(street1, street2, city, state, zip, country);
        reg.ReadContact(email, phone, fax);
    }
    FnameTE->setText(first);
    LNameTE->setText(last);
    CompanyTE->setText(company);
    AddressMemo->setPlainText(street2.isEmpty() ? street1 : street1 + "\n" + street2);
    CityTE->setText(city);
    StateTE->setText(state);
    ZipTE->setText(zip);
    EmailTE->setText(email);
    PhoneTE->setText(phone);
    FaxTE->setText(fax);

    // The quantity stays from the last showing; so does its total.
    if (quantity_ == 1)
        TotalST->setText(FromCp1252(UnitPrice));
    else
        ShowTotal();

    PaymtCombo->clear();
    if (paymentShown_) {
        for (const std::string& choice : PaymentChoices(values_.PaymentMethods))
            PaymtCombo->addItem(QString::fromStdString(choice));
        if (PaymtCombo->count() > 0) PaymtCombo->setCurrentIndex(0);
        // The card fields follow the entry shown, even one picked in an earlier showing.
        ShowCardControls(PaymtCombo->currentText() != "Check");
        Tabs->setTabText(1, kPaymentCaption);
    } else {
        Tabs->setTabText(1, kAddressCaption);
    }
    Tabs->tabBar()->setAccessibleTabName(1, Tabs->tabText(1).trimmed());

    CountryCombo->setCurrentIndex(0);
    if (country.isEmpty() && !country.isNull()) {
        CountryCombo->setEditText(""); // emptied by the customer: asked for, not replaced
    } else if (!country.isEmpty()) {
        const int at = CountryCombo->findText(country, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            CountryCombo->setCurrentIndex(at);
        else
            CountryCombo->setEditText(country); // a country typed in earlier comes back as typed
    }
    LayoutQuestions();
}

void TLaterDlg::LayoutQuestions() {
    std::vector<int> shown;
    for (int k = 0; k < 4; ++k)
        if (!Answer[k]->isHidden()) shown.push_back(k);
    const QPoint captions[] = {{12, 74}, {275, 74}, {12, 184}, {275, 184}};
    const QPoint boxes[] = {{12, 111}, {275, 111}, {12, 219}, {275, 219}};
    for (int k = 0; k < 4; ++k) {
        QCaption[k]->setGeometry(QRect(captions[k], QSize(249, 35)));
        Answer[k]->setGeometry(QRect(boxes[k], QSize(249, 60)));
    }
    if (shown.size() == 1 && shown[0] == 0) {
        QCaption[0]->setGeometry(12, 74, 504, 35);
        Answer[0]->setGeometry(12, 111, 504, 160);
    } else if (shown.size() == 2) {
        for (int i = 0; i < 2; ++i) {
            QCaption[shown[i]]->setGeometry(QRect(captions[i], QSize(249, 35)));
            Answer[shown[i]]->setGeometry(QRect(boxes[i], QSize(249, 160)));
        }
    }
    // A long question wraps onto the lines it needs in the form's own face, and its
    // answer box, with the box beside it, makes room below it down to two lines of
    // its own; only where even that leaves too little does the question take a
    // smaller face.
    const QFont face = FinishPage->font();
    const auto needed = [&face](const QLabel* caption) {
        return QFontMetrics(face)
            .boundingRect(QRect(0, 0, caption->width(), 10000), Qt::TextWordWrap, caption->text())
            .height();
    };
    std::array<int, 4> grow{};
    for (const int k : shown) {
        int room = 10000;
        for (const int j : shown) {
            if (QCaption[j]->y() != QCaption[k]->y()) continue; // not in the same row
            grow[k] = std::max(grow[k], needed(QCaption[j]) - QCaption[j]->height());
            room = std::min(room, Answer[j]->height() - Answer[j]->WholeLinesHeight(2));
        }
        grow[k] = std::clamp(grow[k], 0, std::max(room, 0));
    }
    for (const int k : shown) {
        QCaption[k]->setFont(face);
        QCaption[k]->setGeometry(QCaption[k]->geometry().adjusted(0, 0, 0, grow[k]));
        Answer[k]->setGeometry(Answer[k]->geometry().adjusted(0, grow[k], 0, 0));
    }
    for (QLabel* caption : QCaption) FitCaption(caption, kSmallestQuestion);
}

void TLaterDlg::ShowPaymentControls(bool shown) {
    paymentShown_ = shown;
    for (QWidget* w : std::initializer_list<QWidget*>{PaymtCombo, PaymtLabel, NoteBox}) w->setVisible(shown);
    ShowCardControls(shown);
}

void TLaterDlg::ShowCardControls(bool shown) {
    for (QWidget* w : std::initializer_list<QWidget*>{CardTE, MonthCombo, YearCombo, CardLabel, ExpiryLabel,
                                                      MonthLabel, YearLabel})
        w->setVisible(shown && paymentShown_);
    const bool card = shown && paymentShown_;
    Label2->setText(card ? label2Paid_ : kLabel2Free);
    AddressLabel->setText(card ? kAddressOfCard : kAddressOfMail);
}

TOrderEntries TLaterDlg::Entries() const {
    TOrderEntries e;
    e.First = ToCp1252(FnameTE->text());
    e.Last = ToCp1252(LNameTE->text());
    e.Company = ToCp1252(CompanyTE->text());
    e.Email = ToCp1252(EmailTE->text());
    e.Phone = ToCp1252(PhoneTE->text());
    e.Fax = ToCp1252(FaxTE->text());
    e.Address = AddressMemo->AnsiText();
    e.City = ToCp1252(CityTE->text());
    e.State = ToCp1252(StateTE->text());
    e.ZIP = ToCp1252(ZipTE->text());
    e.Country = ToCp1252(CountryCombo->currentText());
    e.Quantity = ToCp1252(QtyST->text());
    e.PaymentType = PaymentType;
    e.CardNumber = ToCp1252(CardTE->text());
    e.Month = ToCp1252(MonthCombo->currentText());
    e.Year = ToCp1252(YearCombo->currentText());
    for (int k = 0; k < 4; ++k) e.Answers[k] = Answer[k]->AnsiText();
    return e;
}

void TLaterDlg::ShowPage(int page) {
    changingPage_ = true;
    Tabs->setCurrentIndex(page);
    changingPage_ = false;
    shownPage_ = page;
    NextBtn->setVisible(page < 2);
    if (FinishButton) FinishButton->setVisible(page == 2);
    // Enter outside a button presses the one that moves the order on.
    (page == 2 && FinishButton ? FinishButton : NextBtn)->setDefault(true);
}

bool TLaterDlg::ChangePage(int page) {
    if (page == shownPage_) return true;
    if (page == 1 && !CheckContact()) return false;
    if (page == 2 && !CheckPayment()) return false;
    ShowPage(page);
    return true;
}

void TLaterDlg::FocusControl(const std::string& name) {
    auto* w = findChild<QWidget*>(QString::fromStdString(name));
    if (!w) return;
    const int page = StartPage->isAncestorOf(w) ? 0 : PaymentPage->isAncestorOf(w) ? 1 : 2;
    if (!ChangePage(page)) return;
    w->setFocus(Qt::OtherFocusReason);
}

void TLaterDlg::Refuse(const TCheckFailure& failure) {
    ShowBox(failure.Message, "", 2);
    FocusControl(failure.Focus);
}

// The order document is Windows-1252: a letter it cannot carry would reach the
// vendor as "?", so the customer is asked to write it otherwise.
bool TLaterDlg::CheckLetters(std::initializer_list<QWidget*> fields) {
    for (QWidget* field : fields) {
        if (field->isHidden()) continue;
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            text = edit->text();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
            text = memo->toPlainText();
        else if (auto* combo = qobject_cast<QComboBox*>(field))
            text = combo->currentText();
        QString letter = FirstUncarried(text);
        if (letter.isEmpty()) continue;
        // A character that cannot be seen on its own (a zero-width or odd blank, a
        // lone accent) is named by its number so the customer can find it.
        const char32_t code = letter.toUcs4().value(0);
        const auto kind = QChar::category(code);
        if (!QChar::isPrint(code) || kind == QChar::Other_Format || QChar::isSpace(code) ||
            QChar::isMark(code))
            letter = QString("U+%1").arg(static_cast<uint>(code), 4, 16, QChar('0')).toUpper();
        ShowBoxUtf8(
            ("The order form cannot carry \"" + letter + "\". Please write it with plain Latin letters.")
                .toStdString(),
            "", 2);
        FocusControl(field->objectName().toStdString());
        return false;
    }
    return true;
}

bool TLaterDlg::CheckContact() {
    TOrderEntries entries = Entries();
    const auto failure = qv::CheckContact(entries, Tag);
    WipeCardFields(entries);
    if (failure) {
        Refuse(*failure);
        return false;
    }
    return CheckLetters({FnameTE, LNameTE, CompanyTE, EmailTE, PhoneTE, FaxTE});
}

bool TLaterDlg::CheckPayment() {
    TOrderEntries entries = Entries();
    const auto failure =
        qv::CheckPayment(entries, Tag, paymentShown_, ToCp1252(PaymtCombo->currentText()), Now());
    WipeCardFields(entries);
    if (failure) {
        Refuse(*failure);
        return false;
    }
    return CheckLetters({AddressMemo, CityTE, StateTE, ZipTE, CountryCombo, CardTE});
}

bool TLaterDlg::CheckAnswers() {
    std::array<std::string, 4> captions, answers;
    for (int k = 0; k < 4; ++k) {
        captions[k] = ToCp1252(QCaption[k]->text());
        answers[k] = Answer[k]->AnsiText();
    }
    const int k = FirstUnanswered(AnswersRequired, captions, answers);
    if (k < 0) return CheckLetters({Answer[0], Answer[1], Answer[2], Answer[3]});
    ShowBox(MissingAnswerText(captions[k]), "Missing Info", 2);
    if (ChangePage(2)) Answer[k]->setFocus(Qt::OtherFocusReason);
    return false;
}

void TLaterDlg::UpdatePaymentType() {
    if (PaymtCombo->currentIndex() >= 0) PaymentType = PaymentTypeOf(ToCp1252(PaymtCombo->currentText()));
}

void TLaterDlg::NextBtnClick() {
    if (shownPage_ < 2) ChangePage(shownPage_ + 1);
}

void TLaterDlg::CancelBtnClick() {
    if (shownPage_ == 0)
        done(mrBack);
    else
        ChangePage(shownPage_ - 1);
}

void TLaterDlg::FinishBtnClick(int code) {
    // Every page, however the customer came here (the tabs can be clicked past a page).
    if (!CheckContact() || !CheckPayment() || !CheckAnswers()) return;
    done(code);
}

void TLaterDlg::PhoneTEExit() {
    const QString phone = PhoneTE->text();
    if (phone.size() < 3 || !FaxTE->text().isEmpty()) return;
    QString fax = phone;
    if (phone.size() >= 5 && phone[0] == '(' && phone[4] == ')')
        fax = phone.left(5);
    else if (phone.size() >= 4 && phone[3] == '-')
        fax = phone.left(4);
    FaxTE->setText(fax);
}

void TLaterDlg::FaxTEEnter() {
    if (FaxTE->text().isEmpty()) return;
    FaxTE->deselect();
    FaxTE->end(false);
}

void TLaterDlg::StateTEExit() {
    if (IsStateCode(ToCp1252(StateTE->text()))) CountryCombo->setCurrentIndex(0);
}

void TLaterDlg::PaymtComboChange() {
    ShowCardControls(PaymtCombo->currentText() != "Check");
    UpdatePaymentType();
}

void TLaterDlg::QtyAjdustClick(int delta) {
    quantity_ = StepQuantity(quantity_, delta, 1, QtyAjdust->Max);
    QtyST->setText(QString::number(quantity_));
    ShowTotal();
}

void TLaterDlg::ShowTotal() {
    // A price that is no number leaves the total as it stands.
    if (const auto total = TotalText(UnitPrice, quantity_))
        TotalST->setText(QString::fromStdString(*total).replace('.', QLocale().decimalPoint()));
}

void TLaterDlg::done(int result) {
    if (isVisible()) FormClose();
    QDialog::done(result);
}

void TLaterDlg::FormClose() {
    TReg reg;
    reg.WriteName(FnameTE->text(), LNameTE->text(), CompanyTE->text());
    // The store has two street lines: further ones go on the second, as in the order.
    QStringList rest;
    for (int i = 1; i < AddressMemo->blockCount(); ++i) rest << AddressMemo->Line(i);
    while (rest.size() > 1 && rest.back().isEmpty()) rest.removeLast();
    reg.WriteAddress(AddressMemo->Line(0), rest.join(' '), CityTE->text(), StateTE->text(), ZipTE->text(),
                     CountryCombo->currentText());
    reg.WriteContact(EmailTE->text(), PhoneTE->text(), FaxTE->text());
    UpdatePaymentType();
}

void TLaterDlg::closeEvent(QCloseEvent* event) {
    // The close box ends the program: what the customer typed is not lost unasked.
    if (isVisible() && Changed() &&
        MessageDlg({"Cancel your order? What you typed will be lost.", ToCp1252(windowTitle()), BoxIcon::Question,
                    BoxButtons::YesNo}) != mrYes) {
        event->ignore();
        return;
    }
    if (isVisible()) done(mrCancel);
    event->accept();
}

void TLaterDlg::reject() {
    CancelBtnClick(); // Escape is "< Back"
}

} // namespace qv
