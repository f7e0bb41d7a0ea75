#include "order/OrderSave.h"

#include "base/ProgramFile.h"
#include "base/Seams.h"
#include "base/TempFiles.h"
#include "order/ControlNumber.h"
#include "order/OrderDocument.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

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

void PutOrderOnClipboard(std::string_view document) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(AnsiToQString(document));
}

bool WriteOrderDocument(const std::string& fileName, const TOrderRecord& record,
                        const TPrintDialogFn& printDialog) {
    const std::string document = OrderDocumentText(record);
    if (!WriteOrderDocumentFile(fileName, document)) return false;
    PutOrderOnClipboard(document);
    if (record.Method == mrFax || record.Method == mrMail) PrintOrder(fileName, record, printDialog);
    return true;
}

TOrderSaver::TOrderSaver(QWidget* parent)
    : SaveDlg(new TSaveOrderDialog(parent)), PrintDialog(StandardPrintDialog(parent)),
      ProgramFolder(ProductFolder()) {}

bool TOrderSaver::SaveOrder(int method, const TOrderEntries& entries, const TOrderValues& values) {
    orderFileName_.clear();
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
            if (WriteOrderDocument(fileName, record_, PrintDialog)) return true;
            orderFileName_.clear();
        }
    }
    orderFileName_ = fileName;
    if (WriteOrderDocument(fileName, record_, PrintDialog)) return true;
    if (method == mrEmailNow) {
        DeleteFileQuietly(fileName);
        orderFileName_.clear();
    }
    return false;
}

} // namespace qv
