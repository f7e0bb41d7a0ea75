#include "shell/ui/MainFrm.h"

#include "base/Cp1252.h"
#include "base/Seams.h"
#include "base/TempFiles.h"
#include "order/OrderScreens.h"
#include "shell/LogoBitmap.h"
#include "shell/ui/ControlsBridge.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/Program.h"
#include "shell/ui/QtSeams.h"
#include "shell/ui/UrlLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <optional>

namespace qv {

namespace {

bool IsFreePrice(const std::string& price) {
    const std::size_t first = price.find_first_not_of(' ');
    return (first == std::string::npos ? std::string() : price.substr(first)) == "0.00";
}

// The style's picture for a dialog button. Without an icon theme it is the style's own
// picture, read here as PNG in the two sizes a button draws from: the style's icon reads
// every size, the largest too, and a reader free to guess the format loads every image
// plugin to ask it, even when told the format.
QIcon ButtonIcon(QStyle* style, QStyle::StandardPixmap glyph) {
    const char* name = glyph == QStyle::SP_DialogApplyButton    ? "apply"
                       : glyph == QStyle::SP_DialogHelpButton   ? "help"
                       : glyph == QStyle::SP_DialogCancelButton ? "cancel"
                                                                : nullptr;
    QIcon icon;
    if (name && QIcon::themeName().isEmpty()) {
        for (const int size : {16, 32}) {
            QImageReader reader(
                QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-%1-%2.png")
                    .arg(QLatin1String(name))
                    .arg(size),
                "PNG");
            reader.setAutoDetectImageFormat(false);
            QImage image;
            if (!reader.read(&image)) return style->standardIcon(glyph);
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
        }
    }
    return icon.isNull() ? style->standardIcon(glyph) : icon;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption,
                       std::optional<QStyle::StandardPixmap> glyph) {
    auto* b = new QPushButton(caption, parent);
    if (glyph) b->setIcon(ButtonIcon(parent->style(), *glyph));
    b->setObjectName(name);
    b->setMinimumSize(112, 30);
    return b;
}

// The logo as the payload holds it: a Windows bitmap read as one, or another picture by its
// content. Guessing the format of a bitmap loads every image plugin to ask it.
bool LoadLogoPicture(const QString& file, QPixmap& picture) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = in.readAll();
    if (!BitmapDataComplete(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return false;
    const bool bitmap = bytes.startsWith("BM");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, bitmap ? "BMP" : QByteArray());
    reader.setAutoDetectImageFormat(!bitmap);
    QImage image;
    if (!reader.read(&image)) return false;
    picture = QPixmap::fromImage(std::move(image));
    return true;
}

// A screen reader meets the main window as an application's window, like the dialogs over it,
// rather than as a pane inside one.
QAccessibleInterface* MainWindowAccessible(const QString& key, QObject* object) {
    if (key != QLatin1String("qv::TMainFrm")) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

TMainFrm::TMainFrm(const TPath& programFile, const TPath& shownName, QWidget* parent) : QWidget(parent) {
    static const bool accessible = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessible;
    setObjectName("MainFrm");
    Compressor.MakeDirectories = true;
    // A member that cannot be written fails the installation: skipped, it would leave
    // a product that does not work behind a box that says it was installed.
    Compressor.ExceptionOnFileError = true;
    BuildControls();
    CreateHandler(programFile, shownName);
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::BuildControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The classic face colour, on which the slogans' white highlight shows.
    QPalette face = palette();
    face.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
    setPalette(face);
    setAutoFillBackground(true);

    InstRich = NewDescriptionView(this, "InstRich");
    InstRich->setMinimumSize(400, 330);

    Logo = new QLabel(this);
    Logo->setObjectName("Logo");
    Logo->setFixedSize(138, 138);
    Logo->setAlignment(Qt::AlignCenter);

    TryLabel = NewEffectLabel(this, "TryLabel", "Try the Demo for free!");
    // Its glyph stays only in preview mode (the show handler); loading it costs start-up.
    TryBtn = NewButton(this, "TryBtn", "&Try it", std::nullopt);
    TryBtn->setToolTip("Try a limited function package");
    LabelEffect4 = NewEffectLabel(this, "LabelEffect4", "Purchase && Unlock the");
    LabelEffect5 = NewEffectLabel(this, "LabelEffect5", "Real Thing right now!");
    UnlockBtn = NewButton(this, "UnlockBtn", "&Buy it", QStyle::SP_DialogApplyButton);
    HelpBtn = NewButton(this, "HelpBtn", "&Help", QStyle::SP_DialogHelpButton);
    QuitBtn = NewButton(this, "QuitBtn", "&Quit", QStyle::SP_DialogCancelButton);
    LabelEffect1 = NewEffectLabel(this, "LabelEffect1", "This quorvel was created with Kestrune");
    LabelEffect2 = NewEffectLabel(this, "LabelEffect2", kMakerWebAddress);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(Logo, 0, Qt::AlignHCenter);
    left->addSpacing(14);
    left->addWidget(TryLabel, 0, Qt::AlignHCenter);
    left->addWidget(TryBtn);
    left->addSpacing(14);
    left->addWidget(LabelEffect4, 0, Qt::AlignHCenter);
    left->addWidget(LabelEffect5, 0, Qt::AlignHCenter);
    left->addWidget(UnlockBtn);
    left->addStretch(1);
    left->addWidget(HelpBtn);
    left->addWidget(QuitBtn);

    auto* credits = new QHBoxLayout;
    credits->addWidget(LabelEffect1);
    credits->addStretch(1);
    credits->addWidget(LabelEffect2);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->addLayout(left, 0, 0);
    grid->addWidget(InstRich, 0, 1);
    grid->addLayout(credits, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    UnlockBtn->setDefault(true);
    UnlockBtn->setFocus();
    // Escape quits as the cancel button of a dialog would; Alt+Q stays the button's own.
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, QuitBtn, &QPushButton::animateClick);

    connect(TryBtn, &QPushButton::clicked, this, [this] { TryBtnClick(); });
    connect(UnlockBtn, &QPushButton::clicked, this, [this] { UnlockBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    connect(QuitBtn, &QPushButton::clicked, this, [this] { close(); });
}

void TMainFrm::CreateHandler(const TPath& programFile, const TPath& shownName) {
    Quitting = false;
    PreselectEmail = PreselectPhone = false;

    infile_ = std::make_unique<TInfile>(programFile, shownName);
    if (!infile_->Open()) {
        Quitting = true;
        return;
    }
    // A failing step does not stop the later ones; each reports its own failure
    // and the window closes once creation is over. A step that closed the file
    // skips the later reads, which could only report the closed file.
    bool failed = false;
    bool closed = false;
    try {
        infile_->LoadLogo();
    } catch (const std::exception& e) {
        ShowBox(e.what(), "", 2);
        failed = true;
    }
    const TPath logo = infile_->LogoFileName();
    if (!logo.Empty()) {
        QPixmap picture;
        const bool loaded = LoadLogoPicture(FromPath(logo), picture);
        DeleteFileQuietly(logo.Native());
        if (loaded) {
            if (picture.width() > Logo->width() || picture.height() > Logo->height())
                picture = picture.scaled(Logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            Logo->setPixmap(picture);
        } else {
            ShowBox("Error reading logo", "I/O Error", 2);
            infile_->CloseFile();
            failed = closed = true;
        }
    }
    if (!closed) {
        try {
            infile_->LoadItems();
        } catch (const std::exception& e) {
            ShowBox("Error getting items", e.what(), 2);
            infile_->CloseFile();
            failed = closed = true;
        }
    }

    productName_ = infile_->ProductName();
    price_ = infile_->Price();
    QString caption = "Unlock " + FromAnsi(productName_) + " for ";
    if (!IsFreePrice(price_)) {
        caption += FromAnsi(price_) + "!";
    } else {
        caption += "free!";
        UnlockBtn->setText("&Unlock it");
        SetEffectCaption(LabelEffect4, "Unlock the");
    }
    setWindowTitle(caption);
    InstRich->setAccessibleName("About " + FromAnsi(productName_));
    if (!Logo->pixmap().isNull()) Logo->setAccessibleName(FromAnsi(productName_) + " logo");

    phoneOrders_ = infile_->OrderMethods() & 0x01;
    faxMailOrders_ = infile_->OrderMethods() & 0x02;
    emailOrders_ = infile_->OrderMethods() & 0x04;
    fastReplyNote_ = infile_->OrderMethods() & 0x08;
    addressWarning_ = infile_->OrderMethods() & 0x10;

    if (!closed) {
        try {
            infile_->LoadText([this](const std::string& rtf) { LoadDescription(InstRich, rtf); });
        } catch (const std::exception& e) {
            ShowBox(e.what(), "Error", 2);
            failed = true;
        }
    }
    const bool demo = infile_->HasDemo();
    TryBtn->setVisible(demo);
    TryLabel->setVisible(demo);
    infile_->CloseFile();
    if (failed) Quitting = true; // closing the main window ends the program
}

void TMainFrm::Attach(TOrderScreens* order) {
    order_ = order;
}

TDestDlg* TMainFrm::Dest() {
    if (!dest_) {
        dest_ = std::make_unique<TDestDlg>();
        if (WindowMade) WindowMade(dest_.get());
    }
    return dest_.get();
}

TProgDlg* TMainFrm::Prog() {
    if (!prog_) {
        prog_ = std::make_unique<TProgDlg>();
        prog_->Blowfish.SetCipherMode(cmECB);
        prog_->Blowfish.SetStringMode(smEncode);
        if (infile_) infile_->SetBlowfish(&prog_->Blowfish);
        if (WindowMade) WindowMade(prog_.get());
    }
    return prog_.get();
}

THelpDlg* TMainFrm::Help() {
    if (!help_) {
        help_ = std::make_unique<THelpDlg>();
        if (WindowMade) WindowMade(help_.get());
    }
    return help_.get();
}

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TMainFrm::FormShow() {
    if (Quitting) {
        QCoreApplication::exit(0);
        return;
    }
    companyName_ = infile_->CompanyName();
    phone_ = infile_->Phone();
    if (order_) {
        TOrderValues v;
        v.Caption = ToAnsi(windowTitle());
        v.ProductName = productName_;
        v.UnitPrice = price_;
        v.CompanyName = companyName_;
        v.Phone = phone_;
        v.Fax = infile_->Fax();
        v.OrderEmail = infile_->OrderEmail();
        v.ContactEmail = infile_->ContactEmail();
        v.MailAddress = infile_->MailAddress();
        v.SmtpServer = infile_->SmtpServer();
        v.QuestionsHeader = infile_->QuestionsHeader();
        v.Question1 = infile_->Question1();
        v.Question2 = infile_->Question2();
        v.Question3 = infile_->Question3();
        v.Question4 = infile_->Question4();
        v.PaymentMethods = infile_->PaymentMethods();
        v.OrderMethods = infile_->OrderMethods();
        order_->PrepareOrder(v);
        order_->PrepareMethods(phoneOrders_, faxMailOrders_, emailOrders_, fastReplyNote_);
    }
    if (infile_->PreviewMode()) {
        TryBtn->setText("&Listen");
        TryBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        SetEffectCaption(TryLabel, "  Hear a preview now");
    }
    UnlockBtn->setFocus();
}

// Enter presses the button that has the focus, as in a dialog, and the default button
// (Buy) when none has it. A focused button that is not the default leaves Enter to here.
void TMainFrm::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* pressed = focused && focused->isVisible() ? focused : UnlockBtn;
        if (pressed->isVisible() && pressed->isEnabled()) pressed->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    // Met while the progress dialog services events: the program ends once the installation has.
    if (installing_) {
        Quitting = true;
        event->ignore();
        return;
    }
    infile_.reset(); // its logo file goes with it
    Quitting = true;
    event->accept();
}

int TMainFrm::ChooseOrderMethod() {
    // A choice the product does not offer is never preselected: "Next >" would take it.
    if (PreselectEmail) {
        if (emailOrders_) {
            order_->SetEmailChecked(true);
            order_->SetPhoneChecked(false);
        }
        PreselectEmail = false;
    }
    if (PreselectPhone) {
        if (phoneOrders_) {
            order_->SetEmailChecked(false);
            order_->SetPhoneChecked(true);
        }
        PreselectPhone = false;
    }
    if (order_->DialogChoiceEnabled()) return order_->ExecMethodDialog();
    return mrPhone;
}

void TMainFrm::UnlockBtnClick() {
    hide();
    for (;;) {
        const int method = ChooseOrderMethod();
        if (method == mrCancel) {
            Quitting = true;
            close();
            return;
        }
        if (method == mrBack) {
            show();
            return;
        }
        if (method == mrPhone) {
            if (InstallFull(infile_->Key()) == mrBack) continue;
            return;
        }
        order_->PrepareWizard(method);
        int result = order_->ExecWizard();
        for (;;) {
            if (result != mrFax && result != mrSaveEmail && result != mrMail) break;
            const int saved = SaveOrder(result);
            if (saved == kSaveCancelled) {
                // Back to the form's last page with everything the customer typed.
                order_->ResumeWizard();
                result = order_->ExecWizard();
                continue;
            }
            if (saved == kSaved) ShowSavedOrder(result);
            Quitting = true;
            close();
            return;
        }
        if (result == mrCancel) {
            Quitting = true;
            close();
            return;
        }
        if (result == mrEmailNow) {
            if (SaveOrder(mrEmailNow) != kSaved) {
                show();
                return;
            }
            orderFileName_ = order_->OrderFileName();
            Prog()->setWindowTitle("Communication session progress");
            Prog()->ShowNow();
            try {
                order_->SendOrder(Prog());
            } catch (const std::exception& e) {
                DeleteFileQuietly(orderFileName_);
                ShowBoxUtf8(e.what(), "Error sending order", 1);
                show();
                Prog()->hide();
                return;
            }
            DeleteFileQuietly(orderFileName_);
            Prog()->hide();
            ShowBox(
                "Your order has been successfully sent.\r\nRun your email program in a few minutes and check "
                "your mail.",
                "", 0);
            Quitting = true;
            close();
            return;
        }
        // "< Back" from the wizard's first page: choose again.
    }
}

void TMainFrm::ShowSavedOrder(int method) {
    // Where to send it, as the document says, and where its printout went.
    std::string text = "Your order has been successfully saved in \"" + order_->OrderFileName() + "\"\r\n";
    const std::string company = Cp1252ToUtf8(companyName_);
    if (method == mrFax)
        text += "Fax this order to " + company + " at " + Cp1252ToUtf8(infile_->Fax()) + ".";
    else if (method == mrSaveEmail)
        text += "Email this order to " + company + " at " + Cp1252ToUtf8(infile_->OrderEmail()) + ".";
    else
        text += "Mail this order to " + company + " at:\r\n" + Cp1252ToUtf8(infile_->MailAddress());
    if (const std::string printed = order_->PrintedTo(); !printed.empty())
        text += "\r\nThe printout went to \"" + printed + "\".";
    // The file's name as the customer chose it, whatever its letters.
    ShowBoxUtf8(text, "Order saved", 0);
}

int TMainFrm::SaveOrder(int method) {
    // The save dialog is made when an order is first saved: a file dialog costs start-up
    // more than the rest of the order screens together.
    if (!ownersSet_) {
        order_->SetOwners(this, Prog());
        ownersSet_ = true;
    }
    try {
        return order_->SaveOrder(method) ? kSaved : kSaveCancelled;
    } catch (const std::exception& e) {
        // A printout that failed once the document was saved: told as any error that
        // reaches the program is (its message may name files); the flow goes on as
        // for an order that could not be saved.
        std::string text = e.what();
        if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
        ShowBoxUtf8(text, "", 2);
        return kSaveFailed;
    }
}

void TMainFrm::HelpBtnClick() {
    Help()->ProdST->setText(FromAnsi(productName_));
    Help()->CompanyST->setText(FromAnsi(companyName_));
    Help()->CallST1->setText("Call " + FromAnsi(companyName_) + " at " + FromAnsi(phone_));
    if (!phoneOrders_) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Help()->CallST1, Help()->CallST2, Help()->CallCaption, Help()->OrderBtn2, Help()->CallBevel})
            w->hide();
    }
    Help()->WebUrl->URL = FromAnsi(infile_->WebUrl());
    Help()->exec();
    if (Help()->Tag == -1) {
        PreselectEmail = true;
        UnlockBtnClick();
    } else if (Help()->Tag == -2) {
        PreselectPhone = true;
        UnlockBtnClick();
    }
}

void TMainFrm::RunProgram(const TPath& file, const std::string& parameters, const TPath& folder,
                          int showMode) {
    if (!ShellRun(file, parameters, folder, showMode))
        ShowBoxUtf8("Cannot start " + (folder / file).Native() + ".", "Error", 2);
}

} // namespace qv
