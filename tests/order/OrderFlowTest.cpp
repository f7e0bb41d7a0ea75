// The buy flow of the real program through the real method dialog, order form,
// save and print dialogs, for every order method: the saved document, the
// clipboard, the printout read back, the box and the end; and the customer's
// details at the next start.
#include "BarCodeReader.h"
#include "OrderUi.h"
#include "ShellUiFixture.h"
#include "base/Cp1252.h"
#include "base/TempFiles.h"
#include "order/ControlNumber.h"
#include "order/Later.h"
#include "order/Methods.h"
#include "order/OrderControls.h"
#include "order/OrderDocument.h"
#include "order/OrderForms.h"
#include "order/OrderSave.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/QtSeams.h"

#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace qv;
using namespace qvtest;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Fixture for the buy flow: starts the product with order settings, then answers the method
// dialog, order form, save and print dialogs from WhenShown callbacks, recording into Answers what
// each dialog showed or offered.
class OrderFlow : public ShellUi {
protected:
    // The fax number, order e-mail and mail address set here are what the tests later expect in
    // the document's second line and in the text of the saved box.
    TProgramWindows& StartProduct(const char* orderMethods) {
        auto p = Product();
        p.fields.push_back({"OrderMethods", orderMethods});
        p.fields.push_back({"PaymentMethods", "31"});
        p.fields.push_back({"Question1", "How did you hear about Orrery?"});
        p.fields.push_back({"Fax", "+1 555 0101"});
        p.fields.push_back({"OrderEmail", "orders@kestrune.example"});
        p.fields.push_back({"ContactEmail", "help@kestrune.example"});
        p.fields.push_back({"MailAddress", "1 Long Road\r\nSpringfield, IL 62701"});
        return Start(p);
    }
    // The order window held in windows->Order, viewed as TOrderForms; it dereferences that
    // pointer, so call it only after a Start.
    TOrderForms& Forms() { return *static_cast<TOrderForms*>(windows->Order.get()); }

    // How the customer answers the dialogs of one order, and what they offered.
    struct Answers {
        // An empty saveAs makes WhenSaving reject the dialog and return before the print handler
        // is armed, so a default Answers cancels the save.
        std::string saveAs;  // typed into the save dialog; empty cancels it
        bool print = true;   // accept the print dialog
        std::string printTo; // the printout's file, when not the one offered
        // When set, the quantity's up button is clicked once on the form's second page; the
        // send-now test then expects Quantity "2".
        bool quantityUp = false;
        // Runs inside the print handler before the dialog is accepted or rejected, e.g. to delete
        // the saved document while printing is still pending.
        std::function<void()> beforePrint;
        // Set by the handlers, so a test can check whether each dialog appeared and what title or
        // file it offered first.
        bool saveAsked = false, printAsked = false;
        std::string saveTitle, saveOffered, printOffered;
    };

    // Buys by the method of that radio button: the form filled in with a typical
    // customer, finished with that button, and the save and print dialogs answered.
    void Order(const char* radio, const char* finish, Answers& a) {
        // Set only once the whole form is filled; checked after the unlock click so a form that
        // never appeared fails the test instead of passing silently.
        bool filled = false;
        // The handlers nest: the form's handler is armed inside the method dialog's before OK is
        // clicked, and the save handler before the finish button, so each waits for a dialog that
        // the next click opens.
        WhenShown("MethDlg", [&](QWidget* m) {
            Find<QRadioButton>(m, radio)->click();
            WhenShown("LaterDlg", [&](QWidget* d) {
                auto& dlg = *static_cast<TLaterDlg*>(d);
                FillContact(dlg);
                // Overrides FillContact's first name with a non-ASCII one; the record then holds
                // it as single bytes, and the clipboard text is expected in UTF-8.
                dlg.FnameTE->setText("Zoë");
                dlg.NextBtn->click();
                FillAddress(dlg);
                FillCard(dlg);
                if (a.quantityUp) dlg.QtyAjdust->UpBtn->click();
                dlg.NextBtn->click();
                dlg.Answer[0]->setPlainText("From a friend");
                filled = true;
                // Armed before the finish button is clicked, because that click is what brings up
                // the save dialog.
                WhenSaving(a);
                Find<QPushButton>(d, finish)->click();
            });
            Find<QPushButton>(m, "OKBtn")->click();
        });
        // Unlocking starts the whole chain; the expectation after it relies on every handler
        // having run within this click.
        windows->MainFrm->UnlockBtn->click();
        EXPECT_TRUE(filled);
    }

    void WhenSaving(Answers& a) {
        // Send-now orders skip the save dialog, as the send-now test checks with saveAsked, so no
        // handler is armed for them.
        if (Forms().Later()->Tag == mrEmailNow) return;
        WhenShown("SaveDlg", [&a, this](QWidget* w) {
            auto* dlg = static_cast<TSaveOrderDialog*>(w);
            a.saveAsked = true;
            a.saveTitle = dlg->windowTitle().toStdString();
            // QList::value(0) yields an empty string when nothing is selected, so saveOffered is
            // empty then rather than out of range.
            a.saveOffered = dlg->selectedFiles().value(0).toStdString();
            if (a.saveAs.empty()) {
                dlg->reject();
                return;
            }
            // findChild returns null when no child has that name, and the result is dereferenced
            // here, so the dialog must provide this edit.
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(a.saveAs));
            // Orders saved for e-mail are not printed, so the print handler is armed only for the
            // other methods, and before accept because printing follows the accepted save.
            if (Forms().Later()->Tag != mrSaveEmail) WhenPrinting(a);
            dlg->accept();
        });
    }

    void WhenPrinting(Answers& a) {
        WhenShown("PrintDlg", [&a](QWidget* w) {
            auto* dlg = static_cast<QPrintDialog*>(w);
            a.printAsked = true;
            // Recorded before anything changes it; with no printer installed the first test
            // expects the PDF beside the saved document, e.g. folder/order.txt offers
            // folder/order.pdf.
            a.printOffered = dlg->printer()->outputFileName().toStdString();
            if (a.beforePrint) a.beforePrint();
            if (!a.print) {
                dlg->reject();
                return;
            }
            // Never a real printer: to a file, as the dialog offers where there is none.
            const QString to = QString::fromStdString(a.printTo.empty() ? a.printOffered : a.printTo);
            auto* name = dlg->findChild<QLineEdit*>("filename");
            // The name edit is filled only when the dialog has one; the printer's output file is
            // set either way, and that is what the printout goes to.
            if (name) name->setText(to);
            dlg->printer()->setOutputFileName(to);
            dlg->accept();
        });
    }
};

} // namespace

// One case per later method, each with a fresh fixture from SetUp and TearDown, since every
// successful order ends the program.
TEST_F(OrderFlow, PaperAndEmailLaterOrdersAreSavedWhereChosenCopiedPrintedAndEnd) {
    struct Case {
        const char* radio;
        const char* finish;
        const char* name; // offered in the program's folder
        const char* how;
        // Empty for the mail method: the document's second line is then expected to be blank.
        const char* addressing; // the document's second line
        bool prints;
    } cases[] = {
        {"FaxRadio", "FaxBtn", "Orrery Fax order form.txt", "Fax this order to ",
         "Fax this order to: +1 555 0101", true},
        {"SaveEmailRadio", "SaveEmailBtn", "Orrery Email order form.txt", "Email this order to ",
         "Email this order to =====> orders@kestrune.example", false},
        {"MailRadio", "SaveMailBtn", "Orrery order form.txt", "Mail this order to ", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        SetUp();
        auto& w = StartProduct("15");
        // A folder name with accented and Cyrillic letters checks that non-ASCII paths survive the
        // save, the clipboard and the box.
        const std::string folder = NewFolder("Commandes de Zoë Жк");
        const std::string file = folder + "/" + c.name;
        Answers a;
        a.saveAs = file;
        Order(c.radio, c.finish, a);
        EXPECT_EQ(a.saveTitle, "Save order form as...");
        // The save dialog offers the method's own file name in the application's folder, not the
        // folder the customer then picks.
        EXPECT_EQ(a.saveOffered, QCoreApplication::applicationDirPath().toStdString() + "/" + c.name);

        // Saved where chosen, as the record says, and on the clipboard as Unicode text.
        ASSERT_TRUE(FileExists(file));
        EXPECT_EQ(Forms().OrderFileName(), file);
        const TOrderRecord& r = Forms().Saver->Record();
        // Stored as single-byte text; the document is turned into UTF-8 with Cp1252ToUtf8 before
        // it is compared with the clipboard.
        EXPECT_EQ(r.First, "Zo\xeb");
        // The form's two-line address, "12 Main Street\r\nApt 4" in Entries, appears in the record
        // joined by one space.
        EXPECT_EQ(r.Address, "12 Main Street Apt 4");
        EXPECT_EQ(r.CardNumber, "4111 1111 1111 1111");
        // Kept with three trailing spaces; the same padded value is expected among the printout's
        // codes.
        EXPECT_EQ(r.Answer1, "From a friend   ");
        EXPECT_TRUE(IsControlNumber(r.ControlNumber));
        const std::string document = ReadText(file);
        // The saved file must equal OrderDocumentText of the record exactly, so a change to the
        // record's layout changes both sides.
        EXPECT_EQ(document, OrderDocumentText(r));
        EXPECT_EQ(TextLines(document).at(1), c.addressing);
        // The copy on the clipboard: for paper orders without the card number, for e-mail the
        // block the customer pastes, marked for clipboard managers to keep out of their history.
        const QMimeData* copy = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copy, nullptr);
        std::string expected = Cp1252ToUtf8(document);
        // For printed methods only the last four card digits stay on the clipboard: "4111 1111
        // 1111 1111" becomes "**** **** **** 1111"; the ASSERT_NE keeps replace away from npos.
        if (c.prints) {
            const std::string card = "VISA: 4111 1111 1111 1111 X";
            ASSERT_NE(expected.find(card), std::string::npos);
            expected.replace(expected.find(card), card.size(), "VISA: **** **** **** 1111 X");
        }
        EXPECT_EQ(copy->text().toStdString(), expected);
        // Only the e-mail copy carries the password-manager hint "secret"; paper copies carry no
        // such data at all.
        EXPECT_EQ(copy->data("x-kde-passwordManagerHint"), c.prints ? QByteArray() : QByteArray("secret"));
        EXPECT_TRUE(copy->text().contains("Zoë Lima"));

        // Printed beside the document where there is no printer; the codes read back.
        const std::string pdf = folder + "/" + fs::path(c.name).stem().string() + ".pdf";
        EXPECT_EQ(a.printAsked, c.prints);
        if (c.prints) {
            // The offered name is checked only without printers; with one installed the dialog may
            // offer another file.
            if (QPrinterInfo::availablePrinterNames().isEmpty()) {
                EXPECT_EQ(a.printOffered, pdf);
            }
            // The printout is read back by its barcodes, expected on one page; the first code is
            // "Zoe" without the accent, and the country, year and control number come from the
            // record.
            const auto scan = ScanPrintout(pdf);
            EXPECT_EQ(scan.pages, 1);
            EXPECT_EQ(scan.codes, Expected({"Zoe", "Lima", "Lima & Filhos", "12 Main Street Apt 4",
                                            "Springfield", "NY", "10001", r.Country, "ana@example.com",
                                            "(555) 123-4567", "(555) 123-4568", "4111 1111 1111 1111",
                                            "12/" + r.Year, r.ControlNumber, "1", "From a friend   "}));
        }
        // A method that does not print must leave no PDF behind.
        EXPECT_FALSE(FileExists(pdf) && !c.prints);

        // The box names the file as the customer sees it, then the program ends.
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, "Order saved");
        // Where the order is, where to send it, and where its printout went.
        const std::string to = c.prints ? (c.radio == std::string("FaxRadio") ? "Kestrune at +1 555 0101."
                                                                            : "Kestrune at:\r\n1 Long Road\r\nSpringfield, IL 62701")
                                        : "Kestrune at orders@kestrune.example.";
        // The box text is the saved-in line, the method's instruction with its destination, and a
        // line naming the printout only when one was made.
        EXPECT_EQ(rec->boxes[0].text, "Your order has been successfully saved in \"" + file + "\"\r\n" + c.how + to +
                                          (c.prints ? "\r\nThe printout went to \"" + pdf + "\"." : ""));
        EXPECT_EQ(rec->boxes[0].encoding, BoxText::Utf8);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Information);
        // A saved later order ends the program: Quitting is set and the main window is hidden.
        EXPECT_TRUE(Quitting);
        EXPECT_FALSE(w.MainFrm->isVisible());
        TearDown();
    }
}

// Shows the real message box through the Qt seams, so the text is checked as the customer sees it
// and not only as recorded.
TEST_F(OrderFlow, TheSavedBoxShowsTheFileAsTheCustomerNamedIt) {
    // The program's own boxes rather than the recorder, put back however the test ends.
    struct Seams {
        SeamFunctions before = InstallSeams({});
        Seams() { InstallQtSeams(); }
        ~Seams() { InstallSeams(before); }
    } seams;
    StartProduct("15");
    const std::string file = NewFolder("Заказы de Zoë") + "/mon ordre.txt";
    std::string shown;
    Answers a;
    a.saveAs = file;
    // Asked for once the save dialog has gone.
    WhenShown("LaterDlg", [&](QWidget*) {
        WhenShown("MessageBox", [&](QWidget* box) {
            shown = static_cast<QMessageBox*>(box)->text().toStdString();
            static_cast<QMessageBox*>(box)->accept();
        });
    });
    Order("SaveEmailRadio", "SaveEmailBtn", a);
    EXPECT_EQ(shown, "Your order has been successfully saved in \"" + file +
                         "\"\r\nEmail this order to Kestrune at orders@kestrune.example.");
}

TEST_F(OrderFlow, ACancelledSaveReturnsToTheFormAsTypedAndACancelledPrintIsOfferedAgain) {
    auto& w = StartProduct("15");
    // Preset so the resumed form can check that a cancelled save left the clipboard untouched.
    QGuiApplication::clipboard()->setText("before");
    const std::string file = NewFolder("fax") + "/order.txt";
    Answers cancelled; // an empty name cancels the save dialog
    // The form comes back on its last page with everything typed; saved from there.
    bool resumed = false;
    Answers second;
    second.saveAs = file;
    // The first save dialog is rejected here directly, not through WhenSaving, and the handler for
    // the form coming back is armed before that rejection.
    WhenShown("SaveDlg", [&](QWidget* s) {
        static_cast<QDialog*>(s)->reject();
        WhenShown("LaterDlg", [&](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            resumed = true;
            // Index 2 is the page reached by the two Next clicks from the first page, so the form
            // resumes where it was finished.
            EXPECT_EQ(dlg.Tabs->currentIndex(), 2);
            EXPECT_EQ(dlg.FnameTE->text(), "Zoë");
            // Sixteen card digits once spaces are removed, so the typed number survived the
            // cancel.
            EXPECT_EQ(dlg.CardTE->text().remove(' ').size(), 16);
            EXPECT_EQ(dlg.Answer[0]->toPlainText(), "From a friend");
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
            // The second save answers through WhenSaving; this is a fax order, so the print
            // handler is armed as well and the offered printout accepted.
            WhenSaving(second);
            dlg.FinishButton->click();
        });
    });
    bool filled = false;
    WhenShown("MethDlg", [&](QWidget* m) {
        Find<QRadioButton>(m, "FaxRadio")->click();
        WhenShown("LaterDlg", [&](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            FillContact(dlg);
            dlg.FnameTE->setText("Zoë");
            dlg.NextBtn->click();
            FillAddress(dlg);
            FillCard(dlg);
            dlg.NextBtn->click();
            dlg.Answer[0]->setPlainText("From a friend");
            filled = true;
            dlg.FinishButton->click();
        });
        Find<QPushButton>(m, "OKBtn")->click();
    });
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(filled);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(FileExists(file));
    // A single box: the cancelled save showed none, only the final saved box.
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].caption, "Order saved");
    EXPECT_TRUE(Quitting);

    // Not printed: said so, and the customer may print after all; "No" ends as saved.
    SetUp();
    StartProduct("15");
    const std::string post = NewFolder("post") + "/order.txt";
    Answers noPrint;
    noPrint.saveAs = post;
    noPrint.print = false;
    // The prepared reply to the YesNo box that asks whether to print now; "No" lets the order end
    // as saved.
    rec->answers = {mrNo};
    Order("MailRadio", "SaveMailBtn", noPrint);
    EXPECT_TRUE(noPrint.printAsked);
    EXPECT_TRUE(FileExists(post));
    // The offered printout file is never written when the print dialog is rejected.
    EXPECT_FALSE(FileExists(noPrint.printOffered));
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_EQ(rec->boxes[0].text,
              "Your order has been saved in \"" + post + "\" but not printed.\r\nDo you want to print it now?");
    EXPECT_EQ(rec->boxes[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(rec->boxes[1].caption, "Order saved");
    // The final box names no printout, since none was made.
    EXPECT_EQ(rec->boxes[1].text.find("printout"), std::string::npos);
    EXPECT_TRUE(Quitting);
}

// Each way a printout can fail after the save ends in one error box and the end of the program,
// while the saved document stays as written.
TEST_F(OrderFlow, AFailedPrintoutIsReportedOnceTheOrderIsSavedAndTheProgramEnds) {
    enum Printout { Offered, Elsewhere, OntoTheDocument };
    const struct {
        const char* what;
        const char* saveName;
        bool removeDocument; // the document goes while the print dialog is open
        Printout printTo;
        const char* message; // followed by the file named, in quotes
    } cases[] = {
        {"document gone", "order.txt", true, Offered, "Cannot open order form."},
        {"no such folder", "order.txt", false, Elsewhere, "Cannot write the printout "},
        {"onto the document", "order.pdf", false, OntoTheDocument,
         "The printout cannot replace the order form "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto& w = StartProduct("15");
        const std::string folder = NewFolder("Fax Жк");
        Answers a;
        a.saveAs = folder + "/" + c.saveName;
        // A folder that does not exist, so writing the printout fails and the box quotes this
        // path.
        if (c.printTo == Elsewhere) a.printTo = folder + "/Нет папки/order.pdf";
        // Printing onto the saved file itself; the document is named "order.pdf" so the two share
        // a name and extension.
        if (c.printTo == OntoTheDocument) a.printTo = a.saveAs;
        // Captures c and a by reference and runs inside the print dialog, so the document
        // disappears after it is saved but before printing.
        a.beforePrint = [&] {
            if (c.removeDocument) std::filesystem::remove(a.saveAs);
        };
        Order("FaxRadio", "FaxBtn", a);
        ASSERT_TRUE(a.printAsked);
        // Never offered in the document's place.
        EXPECT_NE(a.printOffered, a.saveAs);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, ""); // the product's name, as every box without a caption of its own
        EXPECT_EQ(rec->boxes[0].text,
                  c.printTo == Offered ? std::string(c.message) : c.message + ("\"" + a.printTo + "\"."));
        EXPECT_EQ(rec->boxes[0].encoding, BoxText::Utf8);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Error);
        // In the other two cases the document still matches its record, even when the printout was
        // aimed at it.
        if (!c.removeDocument) {
            EXPECT_EQ(ReadText(a.saveAs), OrderDocumentText(Forms().Saver->Record()));
        }
        EXPECT_TRUE(Quitting);
        EXPECT_FALSE(w.MainFrm->isVisible());
        TearDown();
    }
}

// Send-now orders bypass the save and print dialogs; the order goes to a file in the run folder
// whose name starts with "u", removed after the send attempt, and the failed attempt leaves the
// program running.
TEST_F(OrderFlow, AnOrderToSendNowIsWrittenToAPrivateFileThatGoesAfterTheAttempt) {
    auto& w = StartProduct("15");
    Answers a;
    a.quantityUp = true;
    Order("EmailRadio", "EmailBtn", a);
    EXPECT_FALSE(a.saveAsked);
    EXPECT_FALSE(a.printAsked);
    // What the order document is made of.
    EXPECT_EQ(Forms().Entries.First, "Zo\xeb");
    // Entries keep the address on two CRLF lines, unlike the single line of the saved record.
    EXPECT_EQ(Forms().Entries.Address, "12 Main Street\r\nApt 4");
    EXPECT_EQ(Forms().Entries.Quantity, "2");
    EXPECT_EQ(Forms().Entries.PaymentType, 1);
    EXPECT_EQ(Forms().Entries.Answers[0], "From a friend");
    const std::string file = Forms().OrderFileName();
    // The private file lies under RunFolder, checked by comparing its prefix.
    EXPECT_EQ(file.substr(0, RunFolder().size()), RunFolder());
    EXPECT_EQ(fs::path(file).filename().string().substr(0, 1), "u");
    EXPECT_FALSE(FileExists(file));
    // The clipboard holds the send-now block, found by its "[EMNW]" marker.
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf("[EMNW]"), -1);
    // Sending comes later: the attempt fails and the customer is back at the main window.
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].caption, "Error sending order");
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_FALSE(Quitting);
}

TEST_F(OrderFlow, TheTelephoneGoesStraightToTheInstallation) {
    auto& w = StartProduct("15");
    int asked = 0;
    bool destination = false;
    // Held in a std::function so the callback can arm itself again by name for the method dialog's
    // second showing.
    std::function<void(QWidget*)> method = [&](QWidget* m) {
        // The first call picks the telephone and arms the destination and method handlers; the
        // second checks the choice was kept and cancels.
        if (++asked == 2) {
            EXPECT_TRUE(Find<QRadioButton>(m, "PhoneRadio")->isChecked());
            Find<QPushButton>(m, "CancelBtn")->click();
            return;
        }
        Find<QRadioButton>(m, "PhoneRadio")->click();
        // The full product's destination, not the order form; "< Back" there asks again.
        WhenShown("DestDlg", [&](QWidget* d) {
            destination = true;
            // The order form stays hidden: the telephone leads to the product's destination dialog
            // instead.
            EXPECT_FALSE(Forms().Later()->isVisible());
            Find<QPushButton>(d, "CancelBtn")->click();
        });
        WhenShown("MethDlg", method);
        Find<QPushButton>(m, "OKBtn")->click();
    };
    WhenShown("MethDlg", method);
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(destination);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.MainFrm->isVisible());
}

TEST_F(OrderFlow, BackFromTheFormAsksForTheMethodAgain) {
    auto& w = StartProduct("15");
    int asked = 0;
    // The first call picks mail and cancels the form; the second, reached by that cancel, checks
    // the choice stayed and cancels the method dialog.
    std::function<void(QWidget*)> method = [&](QWidget* m) {
        ++asked;
        if (asked == 2) {
            EXPECT_TRUE(Find<QRadioButton>(m, "MailRadio")->isChecked()); // the choice stays
            Find<QPushButton>(m, "CancelBtn")->click();
            return;
        }
        Find<QRadioButton>(m, "MailRadio")->click();
        WhenShown("LaterDlg", [](QWidget* d) { Find<QPushButton>(d, "CancelBtn")->click(); });
        WhenShown("MethDlg", method);
        Find<QPushButton>(m, "OKBtn")->click();
    };
    WhenShown("MethDlg", method);
    w.MainFrm->UnlockBtn->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.MainFrm->isVisible());
    // Cancelling both dialogs returns to the main window without ending the program.
    EXPECT_FALSE(Quitting);
}

TEST_F(OrderFlow, TheCustomersDetailsComeBackAtTheNextStart) {
    auto& first = StartProduct("15");
    WhenShown("MethDlg", [](QWidget* m) {
        Find<QRadioButton>(m, "MailRadio")->click();
        WhenShown("LaterDlg", [](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            FillContact(dlg);
            dlg.FnameTE->setText("Zoë");
            dlg.NextBtn->click();
            FillAddress(dlg);
            dlg.CityTE->setText("Liège");
            // Closing the form's window ends the program, and the details typed so far are kept
            // for the next start.
            dlg.close(); // the close box ends the program, and the details stay
        });
        Find<QPushButton>(m, "OKBtn")->click();
    });
    first.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(Quitting);

    // The windows are rebuilt and Quitting cleared without calling SetUp, so the details stored by
    // the first start are still there.
    windows.reset();
    Quitting = false;
    auto& again = StartProduct("15");
    bool seen = false;
    WhenShown("MethDlg", [&](QWidget* m) {
        Find<QRadioButton>(m, "FaxRadio")->click();
        WhenShown("LaterDlg", [&](QWidget* d) {
            auto& dlg = *static_cast<TLaterDlg*>(d);
            EXPECT_EQ(dlg.FnameTE->text(), "Zoë");
            EXPECT_EQ(dlg.LNameTE->text(), "Lima");
            EXPECT_EQ(dlg.PhoneTE->text(), "(555) 123-4567");
            // The memo shows the address lines joined by "\n".
            EXPECT_EQ(dlg.AddressMemo->toPlainText(), "12 Main Street\nApt 4");
            EXPECT_EQ(dlg.CityTE->text(), "Liège");
            EXPECT_EQ(dlg.StateTE->text(), "NY");
            EXPECT_EQ(dlg.CountryCombo->currentText(), "United States");
            seen = true;
            dlg.CancelBtn->click();
        });
        Find<QPushButton>(m, "OKBtn")->click();
        // Once the form is cancelled the method dialog shows again; cancelling it ends this second
        // round.
        WhenShown("MethDlg", [](QWidget* m2) { Find<QPushButton>(m2, "CancelBtn")->click(); });
    });
    again.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(seen);
}

// With these order methods the help dialog's order button opens the method dialog with the
// telephone chosen and e-mail not.
TEST_F(OrderFlow, HelpsOrderNowKeepsTheTelephoneWhenEmailIsNotOffered) {
    auto& w = StartProduct("3");
    bool checked = false;
    WhenShown("HelpDlg", [&](QWidget* d) {
        WhenShown("MethDlg", [&](QWidget* m) {
            EXPECT_FALSE(Find<QRadioButton>(m, "EmailRadio")->isChecked());
            EXPECT_TRUE(Find<QRadioButton>(m, "PhoneRadio")->isChecked());
            checked = true;
            Find<QPushButton>(m, "CancelBtn")->click();
        });
        static_cast<THelpDlg*>(d)->OrderBtn1->click();
    });
    w.MainFrm->HelpBtn->click();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(w.MainFrm->isVisible());
}
