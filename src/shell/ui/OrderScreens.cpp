/*
 * Builds the default order screens: a method dialog with five radio choices, and a wizard whose
 * Next button is disabled, so it can only be left by Back, Escape or the close box.
 * NewOrderScreens returns what the registered factory makes, or these built-in screens when no
 * factory is set. CreateMethodDialog and CreateWizard must run before the Prepare, Set, Exec and
 * query methods, because those use the widgets they build. Each dialog reports its outcome through
 * exec's result: mrCancel from the close box, mrBack from Back or Escape, and a method code from
 * Next.
 */
#include "shell/ui/OrderScreens.h"

#include "base/Exception.h"
#include "base/Seams.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// A dialog whose close box gives mrCancel, as every order screen's does.
class TOrderDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // The close box ends exec with mrCancel instead of QDialog's usual rejection result. Accepting
    // the event lets the window actually close.
    void closeEvent(QCloseEvent* event) override {
        done(mrCancel);
        event->accept();
    }
    void reject() override { done(mrBack); } // Escape is "< Back"
};

// Checking an auto-exclusive radio unchecks its siblings on its own. Unchecking one is refused
// while it is auto-exclusive, so exclusivity is switched off around the change, which can leave no
// choice in the group checked.
void SetChecked(QRadioButton* radio, bool checked) {
    if (checked) {
        radio->setChecked(true);
        return;
    }
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

// Builds a right-aligned row with Back, then Next, and hands both buttons back through the
// reference parameters so the caller can wire Next. Back always ends the dialog with mrBack. Next
// is the default button, so Enter presses it.
QHBoxLayout* BackNextRow(QDialog* dlg, QPushButton*& ok, QPushButton*& back) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    back = new QPushButton("< Back", dlg);
    back->setObjectName("CancelBtn");
    row->addWidget(back);
    ok = new QPushButton("Next >", dlg);
    ok->setObjectName("OKBtn");
    ok->setDefault(true);
    row->addWidget(ok);
    QObject::connect(back, &QPushButton::clicked, dlg, [dlg] { dlg->done(mrBack); });
    return row;
}

// Stand-ins until the order subsystem brings its screens: the method dialog with
// its five choices, and an order form that only leads back.
class TStandInOrderScreens : public TOrderScreens {
public:
    // Next is disabled and never connected, so this dialog ends only with mrBack (Back or Escape)
    // or mrCancel (the close box).
    void CreateWizard() override {
        wizard_ = new TOrderDialog;
        wizard_->setObjectName("LaterDlg");
        wizard_->setWindowTitle("Order Form");
        auto* v = new QVBoxLayout(wizard_);
        auto* text = new QLabel("The order form for this way of ordering is not available in this version.\n"
                                "Please go back and choose another way to order.",
                                wizard_);
        text->setObjectName("StandInST");
        v->addWidget(text);
        QPushButton *ok = nullptr, *back = nullptr;
        v->addLayout(BackNextRow(wizard_, ok, back));
        ok->setEnabled(false);
        wizard_->adjustSize();
    }

    void CreateMethodDialog() override {
        meth_ = new TOrderDialog;
        meth_->setObjectName("MethDlg");
        meth_->setWindowTitle("Order Method");
        auto* v = new QVBoxLayout(meth_);
        v->addWidget(new QLabel("How would you like your order sent?", meth_));
        auto radio = [&](const char* name, const char* caption) {
            auto* r = new QRadioButton(caption, meth_);
            r->setObjectName(name);
            v->addWidget(r);
            return r;
        };
        email_ = radio("EmailRadio", "Via Email Now");
        saveEmail_ = radio("SaveEmailRadio", "Email Later");
        fax_ = radio("FaxRadio", "Fax");
        mail_ = radio("MailRadio", "Postal Mail");
        phone_ = radio("PhoneRadio", "By telephone");
        note_ = new QLabel("Orders sent by e-mail get the fastest reply.", meth_);
        note_->setObjectName("AutoEmailST");
        v->addWidget(note_);
        QPushButton *ok = nullptr, *back = nullptr;
        v->addLayout(BackNextRow(meth_, ok, back));
        // Phone is the fallback: if email, mail, fax and email-later are all unchecked, including
        // when nothing is checked at all, the result is mrPhone.
        QObject::connect(ok, &QPushButton::clicked, meth_, [this] {
            int code = mrPhone;
            if (email_->isChecked())
                code = mrEmailNow;
            else if (mail_->isChecked())
                code = mrMail;
            else if (fax_->isChecked())
                code = mrFax;
            else if (saveEmail_->isChecked())
                code = mrSaveEmail;
            meth_->done(code);
        });
        meth_->adjustSize();
    }

    // Both dialogs are created without a parent, so they are deleted here and their child widgets
    // go with them. Deleting a null pointer does nothing, so this is fine if a Create method was
    // never called.
    ~TStandInOrderScreens() override {
        delete meth_;
        delete wizard_;
    }

    QWidget* MethodDialog() override { return meth_; }
    QWidget* Wizard() override { return wizard_; }

    void PrepareOrder(const TOrderValues&) override {}

    // Fax and mail share one switch. One choice is then checked: email when allowed, else phone
    // when allowed, else fax. For example, email=false and phone=true checks phone. With both
    // false, fax is checked whatever faxAndMail says.
    void PrepareMethods(bool phone, bool faxAndMail, bool email, bool fastReplyNote) override {
        phone_->setEnabled(phone);
        fax_->setEnabled(faxAndMail);
        mail_->setEnabled(faxAndMail);
        email_->setEnabled(email);
        note_->setVisible(fastReplyNote);
        SetChecked(email ? email_ : phone ? phone_ : fax_, true);
    }

    void SetEmailChecked(bool checked) override { SetChecked(email_, checked); }
    void SetPhoneChecked(bool checked) override { SetChecked(phone_, checked); }
    // Only fax, email and mail count here; phone and email-later do not.
    bool DialogChoiceEnabled() const override {
        return fax_->isEnabled() || email_->isEnabled() || mail_->isEnabled();
    }
    int ExecMethodDialog() override { return meth_->exec(); }

    void PrepareWizard(int) override {}
    int ExecWizard() override { return wizard_->exec(); }

    // Nothing is ever saved, and no file name is given. Every send throws an Exception to its
    // caller.
    bool SaveOrder(int) override { return false; }
    std::string OrderFileName() const override { return {}; }
    void SendOrder(QWidget*) override {
        throw Exception("Online ordering is not available in this version.");
    }

private:
    TOrderDialog* meth_ = nullptr;
    TOrderDialog* wizard_ = nullptr;
    QRadioButton *email_ = nullptr, *saveEmail_ = nullptr, *fax_ = nullptr, *mail_ = nullptr,
                 *phone_ = nullptr;
    QLabel* note_ = nullptr;
};

// A function-local static exists before its first use and starts out null, so the built-in screens
// are used until a factory is set.
TOrderScreensFactory& Factory() {
    static TOrderScreensFactory factory = nullptr;
    return factory;
}

} // namespace

std::unique_ptr<TOrderScreens> NewOrderScreens() {
    if (Factory()) return Factory()();
    return std::make_unique<TStandInOrderScreens>();
}

// Passing nullptr brings back the built-in screens.
void SetOrderScreensFactory(TOrderScreensFactory factory) {
    Factory() = factory;
}

} // namespace qv
