// SaveOrder's steps on the real save dialog, clipboard and printer (as PDF).
#include "BarCodeReader.h"
#include "shellui/UiDriver.h"

#include "base/Cp1252.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/ControlNumber.h"
#include "order/OrderDocument.h"
#include "order/OrderPrintout.h"
#include "order/OrderSave.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

// Builds one customer whose accented text is given as CP1252 bytes: the tests convert the saved
// document with Cp1252ToUtf8 and expect "Renée Müller" on the clipboard.
TOrderEntries Entries() {
    TOrderEntries e;
    // The literal is split because a hex escape takes every hex digit that follows, so "\xe9e"
    // would read as one escape with a value too large for a char.
    e.First = "Ren\xe9"
              "e";
    e.Last = "M\xfcller";
    e.Company = "\xc5sa Trading";
    e.Email = "renee@example.fr";
    e.Phone = "+33 4 78 00 00 00";
    // The CR LF inside the address is expected to come back in the record as a single space, as
    // the fax test checks.
    e.Address = "12 Rue de l'\xc9glise\r\nB\xe2timent 2";
    e.City = "Lyon";
    e.ZIP = "69001";
    e.Country = "France";
    e.Quantity = "1";
    e.PaymentType = 1;
    e.CardNumber = "4111-1111-1111-1111";
    e.Month = "09";
    e.Year = "2009";
    e.Answers = {"A friend", "", "", ""};
    return e;
}

TOrderValues Values() {
    TOrderValues v;
    v.ProductName = "Tessarn";
    v.UnitPrice = "  19.95";
    v.CompanyName = "Kestrune Software";
    v.Phone = "1-800-555-0100";
    v.Fax = "1-800-555-0101";
    v.OrderEmail = "orders@kestrune.example";
    v.ContactEmail = "help@kestrune.example";
    v.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    v.Question1 = "How did you hear of us?";
    v.OrderMethods = 7;
    return v;
}

// Each test gets a fresh TOrderSaver whose ProgramFolder is a new folder, whose print dialog is
// replaced by a PDF printer, and whose clipboard starts as "before".
class OrderSave : public ::testing::Test {
protected:
    void SetUp() override {
        // File dialogs remember their folders in the user's settings: keep the tests' own.
        static const bool privateSettings = [] {
            // Being a static local, this runs once per process, so every test shares one config
            // folder under RunFolder.
            const std::string config = RunFolder() + "config";
            std::filesystem::create_directory(config);
            // qputenv returns whether it succeeded, which the ASSERT_TRUE checks on every SetUp.
            // The variable is set before any file dialog of this process runs.
            return qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
        }();
        ASSERT_TRUE(privateSettings);
        qvtest::EnsureApplication();
        // The unique marker file reserves the name. The folder takes that name plus spaces,
        // Cyrillic and an accent, so every path the saver writes must survive non-ASCII and blank
        // characters.
        marker = CreateUniqueFile(TempFolder(), "save");
        folder = marker + " Bestellung Жк é/";
        std::filesystem::create_directory(folder);
        saver = std::make_unique<TOrderSaver>(nullptr);
        saver->ProgramFolder = QString::fromStdString(folder);
        // Stands in for the print dialog. It counts calls, sends the output as PDF to `pdf`, and
        // returns printAnswer, where false plays a cancelled print. It reads `pdf` through `this`
        // when called, so assigning it afterwards is enough.
        saver->PrintDialog = [this](QPrinter& printer) {
            ++printed;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return printAnswer;
        };
        pdf = folder + "printout.pdf";
        // Seeded so the cancel test can prove the saver left the clipboard untouched.
        QGuiApplication::clipboard()->setText("before");
    }
    void TearDown() override {
        delete saver->SaveDlg;
        // The marker lives outside the folder, so it is deleted on its own.
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    // Answers the save dialog with a file (or cancels it with an empty name), noting what it offered.
    void AnswerSaveDialog(const std::string& file) {
        // Each registration answers one showing: tests that expect the dialog again register anew
        // from inside their handler.
        qvtest::WhenShown("SaveDlg", [this, file](QWidget* w) {
            auto* dlg = static_cast<TSaveOrderDialog*>(w);
            offeredTitle = dlg->windowTitle().toStdString();
            // Read before typing, so `offered` and `offeredTitle` hold what the saver proposed,
            // not what the customer typed.
            offered = dlg->selectedFiles().value(0).toStdString();
            if (file.empty()) {
                dlg->reject();
                return;
            }
            // accept() goes through the dialog's own checks, as the OK button would, so replace
            // and missing-folder questions still appear.
            Type(dlg, file);
            dlg->accept();
        });
    }
    // Types a path into the name box, as a customer would.
    static void Type(QFileDialog* dlg, const std::string& path) {
        // "fileNameEdit" is the line edit of Qt's own (non-native) file dialog. A failed ASSERT_NE
        // here returns only from Type, not from the test.
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(path));
    }

    // Files of the folder besides the order and its printout: a new file that never took its place.
    int Leftovers() const {
        // Counts dot-named entries. Zero means no new file was left behind beside the one it
        // should have replaced.
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".")) ++count;
        return count;
    }

    std::string marker, folder, pdf, offered, offeredTitle;
    std::unique_ptr<TOrderSaver> saver;
    int printed = 0;
    bool printAnswer = true;
};

} // namespace

TEST_F(OrderSave, FaxOrderIsSavedWhereChosenCopiedAndPrinted) {
    const std::string file = folder + "my fax order é.txt";
    AnswerSaveDialog(file);
    ASSERT_TRUE(saver->SaveOrder(mrFax, Entries(), Values()));
    EXPECT_EQ(offeredTitle, "Save order form as...");
    // The offered name is ProgramFolder, the product and " Fax order form.txt"; the file actually
    // written is the typed one.
    EXPECT_EQ(offered, folder + "Tessarn Fax order form.txt");
    EXPECT_EQ(saver->OrderFileName(), file);

    const TOrderRecord& r = saver->Record();
    EXPECT_TRUE(IsControlNumber(r.ControlNumber));
    EXPECT_EQ(r.Address, "12 Rue de l'\xc9glise B\xe2timent 2");
    const std::string document = ReadFileBytes(file);
    EXPECT_EQ(document, OrderDocumentText(r));
    EXPECT_NE(document.find("\r\nMy control number is: " + r.ControlNumber + "\r\n"), std::string::npos);
    // The file and the printout carry the card; the copy for elsewhere does not.
    EXPECT_NE(document.find("VISA: 4111 1111 1111 1111 X 09/2009"), std::string::npos);
    // The clipboard is the document converted to UTF-8 with every digit group but the last masked,
    // so only the file and the printout keep the full number.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(Cp1252ToUtf8(document))
                  .replace("4111 1111 1111 1111", "**** **** **** 1111"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Renée Müller")));

    EXPECT_EQ(printed, 1);
    const auto scan = ScanPrintout(pdf);
    // The printout's bar codes carry the entries without accents and with the address on one line,
    // plus the record's control number.
    EXPECT_EQ(scan.codes, Expected({"Renee", "Muller", "Asa Trading", "12 Rue de l'Eglise Batiment 2", "Lyon",
                                    "69001", "France", "renee@example.fr", "+33 4 78 00 00 00",
                                    "4111 1111 1111 1111", "09/2009", r.ControlNumber, "1", "A friend   "}));
}

TEST_F(OrderSave, EachMethodOffersItsNameAndOnlyPaperOrdersPrint) {
    const struct {
        int method;
        const char* name;
        int prints;
    } cases[] = {
        {mrSaveEmail, "Tessarn Email order form.txt", 0},
        {mrMail, "Tessarn order form.txt", 1},
    };
    std::string lastControl;
    for (const auto& c : cases) {
        printed = 0;
        const std::string file = folder + c.name;
        // Typing the offered name back makes `offered == file` a check of each method's default
        // name.
        AnswerSaveDialog(file); // the offered name as it is
        ASSERT_TRUE(saver->SaveOrder(c.method, Entries(), Values()));
        EXPECT_EQ(offered, file);
        EXPECT_EQ(printed, c.prints) << c.method;
        EXPECT_EQ(ReadFileBytes(file), OrderDocumentText(saver->Record()));
        // lastControl starts empty, so the first round only checks that a control number exists.
        EXPECT_NE(saver->Record().ControlNumber, lastControl); // every save takes a new one
        lastControl = saver->Record().ControlNumber;
    }
    // The email form keeps its bracketed marker on a line of its own.
    EXPECT_NE(ReadFileBytes(folder + "Tessarn Email order form.txt").find("\r\n[KSOF]\r\n"),
              std::string::npos);
}

TEST_F(OrderSave, ACancelledSaveWritesNothing) {
    // An empty name makes the handler reject the dialog: SaveOrder returns false with no file, no
    // print and the clipboard unchanged.
    AnswerSaveDialog("");
    EXPECT_FALSE(saver->SaveOrder(mrFax, Entries(), Values()));
    EXPECT_FALSE(FileExists(folder + "Tessarn Fax order form.txt"));
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(OrderSave, AnExistingFileIsReplacedOnlyWhenTheCustomerSaysSoAndBecomesTheirsAlone) {
    // Files others may read, as a customer's earlier files often are.
    const std::string file = folder + "order.txt";
    // The old content is far longer than the document. A save that only overwrote in place would
    // leave a tail that the byte comparison further down catches.
    WriteFileBytes(file, std::string(20000, 'x'));
    // In the round that does not print, this printout must stay as it was.
    WriteFileBytes(pdf, "an old printout");
    ::chmod(file.c_str(), 0644);
    ::chmod(pdf.c_str(), 0644);
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print);
        printed = 0;
        printAnswer = print; // a cancelled print still saves
        std::vector<std::string> asked;
        std::function<void(QWidget*)> answer;
        // First question: answer No; the dialog must still be open and the file untouched. Then
        // accept again, and the second question is answered Yes.
        qvtest::WhenShown("SaveDlg", [&](QWidget* w) {
            auto* dlg = static_cast<TSaveOrderDialog*>(w);
            // "No" keeps the dialog open on the name; "Yes" replaces.
            answer = [&, dlg](QWidget* box) {
                auto* question = static_cast<QMessageBox*>(box);
                asked.push_back(question->text().toStdString());
                // `asked` is declared fresh in each round, so only the second question of a round
                // is answered Yes.
                const bool yes = asked.size() == 2;
                question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                if (yes) return;
                // Deferred to the next turn of the event loop, after the No has closed the box and
                // the dialog's accept has returned.
                QTimer::singleShot(0, dlg, [&, dlg] {
                    EXPECT_TRUE(dlg->isVisible());
                    EXPECT_EQ(ReadFileBytes(file), std::string(20000, 'x'));
                    qvtest::WhenShown("ReplaceBox", answer);
                    dlg->accept();
                });
            };
            qvtest::WhenShown("ReplaceBox", answer);
            Type(dlg, file);
            dlg->accept();
        });
        // The round without printing already replaced the file with the document, so the old bytes
        // are restored for the check made after No.
        if (print) WriteFileBytes(file, std::string(20000, 'x')); // the first round replaced it
        ::chmod(file.c_str(), 0644);
        TRecordingSeams rec;
        // TRecordingSeams records the message boxes and answers "print it now?" with No.
        rec.answers = {mrNo}; // not printed: print it now? No.
        ASSERT_TRUE(saver->SaveOrder(mrMail, Entries(), Values()));
        if (!print) {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.boxes[0].text, "Your order has been saved in \"" + file +
                                             "\" but not printed.\r\nDo you want to print it now?");
            EXPECT_EQ(rec.boxes[0].buttons, BoxButtons::YesNo);
            EXPECT_EQ(saver->PrintedTo(), "");
        } else {
            EXPECT_TRUE(rec.boxes.empty());
            EXPECT_EQ(saver->PrintedTo(), pdf);
        }
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], "\"" + file + "\" already exists.\nDo you want to replace it?");
        EXPECT_EQ(saver->OrderFileName(), file);
        EXPECT_EQ(ReadFileBytes(file), OrderDocumentText(saver->Record()));
        EXPECT_EQ(printed, 1);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mode is 0600 whatever the replaced file allowed.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the document holds the card number";
        ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
        if (print) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the printout holds the card number";
            EXPECT_EQ(ScanPrintout(pdf).pages, 1);
        } else {
            EXPECT_EQ(ReadFileBytes(pdf), "an old printout");
        }
        // No dot-named file remains after replacing.
        EXPECT_EQ(Leftovers(), 0);
    }
}

TEST_F(OrderSave, AFolderThatDoesNotExistIsRefusedInTheDialog) {
    std::string boxText;
    qvtest::WhenShown("SaveDlg", [&](QWidget* w) {
        auto* dlg = static_cast<TSaveOrderDialog*>(w);
        qvtest::WhenShown("MissingFolderBox", [&, dlg](QWidget* box) {
            boxText = static_cast<QMessageBox*>(box)->text().toStdString();
            static_cast<QMessageBox*>(box)->accept();
            // Deferred until the box has closed. The dialog must still be showing, and rejecting
            // it ends the save with false.
            QTimer::singleShot(0, dlg, [dlg] {
                EXPECT_TRUE(dlg->isVisible()); // still asking
                dlg->reject();
            });
        });
        Type(dlg, folder + "no such folder/order.txt");
        dlg->accept();
    });
    EXPECT_FALSE(saver->SaveOrder(mrFax, Entries(), Values()));
    EXPECT_NE(boxText.find("no such folder\" does not exist."), std::string::npos) << boxText;
}

TEST_F(OrderSave, AFileThatCannotBeCreatedIsReportedAndThePlaceAskedForAgain) {
    // The offered folder, the program's, is often not the customer's to write in:
    // the order they typed must not be lost for it.
    const std::string dangling = folder + "order form.txt";
    // The link points into a folder that does not exist, so creating the order file through it
    // fails.
    std::filesystem::create_symlink(folder + "gone/order.txt", dangling);
    // Second answer: another file, or an empty string to cancel after the error.
    for (const std::string& second : {folder + "elsewhere.txt", std::string()}) {
        SCOPED_TRACE(second);
        TRecordingSeams rec;
        printed = 0;
        int asked = 0;
        // The handler re-registers itself for the second showing. It captures itself by reference,
        // which is why it is a named std::function.
        std::function<void(QWidget*)> answer = [&](QWidget* w) {
            auto* dlg = static_cast<TSaveOrderDialog*>(w);
            if (++asked == 1) {
                Type(dlg, dangling);
                qvtest::WhenShown("SaveDlg", answer);
                dlg->accept();
                return;
            }
            // The error box must come before the dialog is shown again.
            EXPECT_EQ(rec.boxes.size(), 1u); // told first
            if (second.empty()) {
                dlg->reject();
                return;
            }
            Type(dlg, second);
            dlg->accept();
        };
        qvtest::WhenShown("SaveDlg", answer);
        EXPECT_EQ(saver->SaveOrder(mrFax, Entries(), Values()), !second.empty());
        EXPECT_EQ(asked, 2);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, "Cannot save order form file");
        EXPECT_EQ(rec.boxes[0].icon, BoxIcon::Error);
        // OrderFileName is empty when the customer cancels after the failure.
        EXPECT_EQ(saver->OrderFileName(), second);
        EXPECT_EQ(printed, second.empty() ? 0 : 1);
        if (!second.empty()) {
            EXPECT_EQ(ReadFileBytes(second), OrderDocumentText(saver->Record()));
        }
    }
}

TEST_F(OrderSave, AnOnlineOrderGoesToAPrivateTemporaryFile) {
    bool dialogShown = false;
    // SaveDlg exists before SaveOrder runs, so a `finished` signal would reveal any showing of the
    // dialog.
    QObject::connect(saver->SaveDlg, &QDialog::finished, [&] { dialogShown = true; });
    ASSERT_TRUE(saver->SaveOrder(mrEmailNow, Entries(), Values()));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(printed, 0);
    const std::string file = saver->OrderFileName();
    const std::filesystem::path path(file);
    // The file is named starting with "u", inside a folder of its own under TempFolder that only
    // the user may enter.
    EXPECT_EQ(path.filename().string().substr(0, 1), "u");
    EXPECT_EQ(file.substr(0, TempFolder().size()), TempFolder());
    struct stat st {
    }, dir{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &dir), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    const std::string document = ReadFileBytes(file);
    EXPECT_EQ(document, OrderDocumentText(saver->Record()));
    EXPECT_NE(document.find("\r\n[EMNW]\r\n"), std::string::npos);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(Cp1252ToUtf8(document)));

    // A second order gets a file of its own.
    ASSERT_TRUE(saver->SaveOrder(mrEmailNow, Entries(), Values()));
    EXPECT_NE(saver->OrderFileName(), file);
    // These files live outside `folder`, so TearDown would not remove them.
    DeleteFileQuietly(file);
    DeleteFileQuietly(saver->OrderFileName());
}

TEST(OrderSaveName, IsTheProgramsFolderTheProductAndTheMethod) {
    // The product name is converted from CP1252, and the folder is joined with exactly one slash
    // whether or not it ends in one.
    EXPECT_EQ(DefaultOrderFileName("/opt/Программа q", "Caf\xe9 Pro", mrFax).toStdString(),
              "/opt/Программа q/Café Pro Fax order form.txt");
    EXPECT_EQ(DefaultOrderFileName("/opt/q/", "Tessarn", mrSaveEmail).toStdString(),
              "/opt/q/Tessarn Email order form.txt");
    // A postal order has no method word in its name.
    EXPECT_EQ(DefaultOrderFileName("/opt/q", "Tessarn", mrMail).toStdString(),
              "/opt/q/Tessarn order form.txt");
    // A slash in a product's name does not lead out of the program's folder.
    EXPECT_EQ(DefaultOrderFileName("/opt/q", "../../etc/AC/DC", mrMail).toStdString(),
              "/opt/q/..-..-etc-AC-DC order form.txt");
}
