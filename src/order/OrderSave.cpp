#include "order/OrderSave.h"

#include "base/ProgramFile.h"
#include "base/Seams.h"
#include "base/Secrets.h"
#include "base/TempFiles.h"
#include "order/ControlNumber.h"
#include "order/OrderDocument.h"
#include "order/OrderSend.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>

namespace qv {

namespace {

// The product file's folder, which the customer knows; not where the program's code runs.
QString ProductFolder() {
    return QFile::decodeName(QByteArray::fromStdString(ProgramFolder().Native()));
}

} // namespace

// Opened on the program's folder rather than wherever a file dialog was last,
// which may be a folder that is slow or unsafe to list.
TSaveOrderDialog::TSaveOrderDialog(QWidget* parent)
    : QFileDialog(parent, "Save order form as...", ProductFolder()) {
    setObjectName("SaveDlg");
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite);
}

void TSaveOrderDialog::accept() {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        if (!chosen.isDir() && !chosen.dir().exists()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            "The folder \"" + QDir::toNativeSeparators(chosen.absolutePath()) +
                                "\" does not exist.\nCheck the path and try again.",
                            QMessageBox::Ok, this);
            box.setObjectName("MissingFolderBox");
            box.exec();
            return;
        }
        // Asked here rather than by the dialog itself, so that the question has a name
        // of its own and "No" keeps the dialog open on the chosen name.
        if (chosen.exists() && !chosen.isDir()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            "\"" + QDir::toNativeSeparators(chosen.absoluteFilePath()) +
                                "\" already exists.\nDo you want to replace it?",
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setDefaultButton(QMessageBox::No);
            box.setObjectName("ReplaceBox");
            if (box.exec() != QMessageBox::Yes) return;
        }
    }
    QFileDialog::accept();
}

QString DefaultOrderFileName(const QString& programFolder, std::string_view productName, int method) {
    QString name = AnsiToQString(productName);
    name.replace('/', '-');
    name.remove(QChar(0));
    if (method == mrFax)
        name += " Fax";
    else if (method == mrSaveEmail)
        name += " Email";
    return QDir(programFolder).filePath(name + " order form.txt");
}

void PutOrderOnClipboard(std::string_view document, const TOrderRecord& record) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    QString text = AnsiToQString(document);
    const bool onPaper = record.Method == mrFax || record.Method == mrMail;
    // The faxed or posted order is the file and its printout; a copy pasted elsewhere
    // needs no card number.
    if (onPaper && !record.CardNumber.empty())
        text.replace(AnsiToQString(record.CardNumber), QString::fromStdString(MaskedCardNumber(record.CardNumber)));
    auto* data = new QMimeData;
    data->setText(text);
    // The e-mail block is pasted into a mail as it is: clipboard managers that honour
    // this mark (Klipper, CopyQ, fcitx5) keep it out of their history.
    if (!onPaper && CarriesCardDetails(record)) data->setData(kSecretClipboardHint, "secret");
    clipboard->setMimeData(data);
}

bool WriteOrderDocument(const std::string& fileName, const TOrderRecord& record,
                        const TPrintDialogFn& printDialog, std::string* printedTo) {
    const TWipedText document{OrderDocumentText(record)};
    if (!WriteOrderDocumentFile(fileName, document.Text)) return false;
    PutOrderOnClipboard(document.Text, record);
    if (record.Method != mrFax && record.Method != mrMail) return true;
    // A cancelled print dialog leaves the order saved: the customer is told, and may print after all.
    while (!PrintOrder(fileName, record, printDialog, printedTo)) {
        const BoxRequest ask{"Your order has been saved in \"" + fileName +
                                 "\" but not printed.\r\nDo you want to print it now?",
                             "", BoxIcon::Question, BoxButtons::YesNo, BoxText::Utf8};
        if (MessageDlg(ask) != mrYes) break;
    }
    return true;
}

TOrderSaver::TOrderSaver(QWidget* parent)
    : SaveDlg(new TSaveOrderDialog(parent)), PrintDialog(StandardPrintDialog(parent)),
      ProgramFolder(ProductFolder()) {}

TOrderSaver::~TOrderSaver() {
    WipeCardFields(record_);
}

bool TOrderSaver::SaveOrder(int method, const TOrderEntries& entries, const TOrderValues& values) {
    orderFileName_.clear();
    printedTo_.clear();
    WipeCardFields(record_);
    record_ = MakeOrderRecord(entries, values, method, NewControlNumber());
    std::string fileName;
    if (method == mrEmailNow) {
        try {
            fileName = CreateUniqueFile(RunFolder(), "u");
        } catch (const Exception&) {
            ShowBox("Cannot save order form file", "", 2);
            return false;
        }
    } else {
        SaveDlg->selectFile(DefaultOrderFileName(ProgramFolder, values.ProductName, method));
        // A place that cannot be written (the program's own folder often is one) is
        // reported and the customer asked again, rather than the order being lost.
        for (;;) {
            if (SaveDlg->exec() != QDialog::Accepted || SaveDlg->selectedFiles().isEmpty()) return false;
            fileName = QFile::encodeName(SaveDlg->selectedFiles().first()).toStdString();
            orderFileName_ = fileName;
            if (WriteOrderDocument(fileName, record_, PrintDialog, &printedTo_)) return true;
            orderFileName_.clear();
        }
    }
    orderFileName_ = fileName;
    if (WriteOrderDocument(fileName, record_, PrintDialog, &printedTo_)) return true;
    if (method == mrEmailNow) {
        DeleteFileQuietly(fileName);
        orderFileName_.clear();
    }
    return false;
}

} // namespace qv
