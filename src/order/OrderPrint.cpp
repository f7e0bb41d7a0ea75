#include "order/OrderPrint.h"

#include "base/Cp1252.h"
#include "base/Secrets.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/OrderDocument.h"
#include "order/OrderPrintout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qv {

namespace {

class TPrinterCanvas : public TPageCanvas {
public:
    TPrinterCanvas(QPrinter& printer, QPainter& painter)
        : printer_(printer), painter_(painter), metrics_(painter.font(), &printer) {}

    void FillRect(int left, int top, int right, int bottom) override {
        painter_.fillRect(QRect(left, top, right - left, bottom - top), painter_.brush());
    }
    void TextOut(int x, int y, std::string_view text) override {
        painter_.drawText(x, y + metrics_.ascent(), AnsiToQString(text));
    }
    int TextHeight(std::string_view) override { return metrics_.height(); }
    int TextWidth(std::string_view text) override { return metrics_.horizontalAdvance(AnsiToQString(text)); }
    int PageWidth() override { return printer_.width(); }
    int PageHeight() override { return printer_.height(); }
    void NewPage() override { printer_.newPage(); }

private:
    QPrinter& printer_;
    QPainter& painter_;
    QFontMetrics metrics_;
};

// A whole PDF file ends in its end-of-file marker.
bool EndsAsPdf(const std::string& fileName) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(fileName)));
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (file.size() > 32 && !file.seek(file.size() - 32)) return false;
    return file.readAll().contains("%%EOF");
}

} // namespace

QString AnsiToQString(std::string_view text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

TPrintDialogFn StandardPrintDialog(QWidget* parent) {
    return [parent](QPrinter& printer) {
        QPrintDialog dialog(&printer, parent);
        dialog.setObjectName("PrintDlg");
        return dialog.exec() == QDialog::Accepted;
    };
}

bool PrintOrder(const std::string& fileName, const TOrderRecord& record, const TPrintDialogFn& printDialog,
                std::string* printedTo) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("Order form");
    const QFileInfo doc(QFile::decodeName(QByteArray::fromStdString(fileName)));
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // A document saved as "order.pdf" keeps its name; the printout takes another.
        QString pdf = doc.dir().filePath(doc.completeBaseName() + ".pdf");
        if (QFileInfo(pdf).absoluteFilePath() == doc.absoluteFilePath())
            pdf = doc.dir().filePath(doc.completeBaseName() + " printout.pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    if (!printDialog(printer)) return false;
    // Writing the printout would first empty the saved document.
    const QFileInfo out(printer.outputFileName());
    if (!printer.outputFileName().isEmpty() && out.exists() && doc.exists() &&
        out.canonicalFilePath() == doc.canonicalFilePath())
        throw EOrderPrintError("The printout cannot replace the order form \"" + fileName + "\".");

    TWipedText held;
    std::string& document = held.Text;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) throw EOrderPrintError("Cannot open order form.");
    try {
        document = ReadFileBytes(fileName);
    } catch (const Exception&) {
        throw EOrderPrintError("Cannot open order form.");
    }

    printer.setResolution(kPrintResolution);
    // The printout carries the card number as the document does: a file is printed
    // into a new file of the owner's alone, which takes the chosen file's place only
    // when whole (an existing file's rights would otherwise stay, and a failure would
    // lose it).
    const std::string target = FollowLinks(QFile::encodeName(printer.outputFileName()).toStdString());
    std::string temp, tempFolder;
    TSignalGuard guard;
    struct RemoveFolder {
        const std::string& folder;
        ~RemoveFolder() {
            if (!folder.empty()) RemoveTreeQuietly(folder);
        }
    } removeFolder{tempFolder};
    // A pipe or a device is printed into as it is.
    const bool special = !target.empty() && std::filesystem::exists(target, ec) &&
                         !std::filesystem::is_regular_file(target, ec);
    if (!target.empty() && !special) {
        std::string folder = std::filesystem::path(target).parent_path().string();
        if (folder.empty()) folder = ".";
        // The toolkit opens the file again by its name: in a folder of the owner's alone,
        // nobody else can put another file under that name meanwhile.
        try {
            tempFolder = CreateUniqueFolder(folder, ".printout-");
        } catch (const Exception&) {
            throw EOrderPrintError("Cannot write the printout \"" + target + "\".");
        }
        temp = tempFolder + "printout.pdf";
        guard.Guard(temp);
        // Made the owner's alone before the toolkit opens it, which keeps a file's rights.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw EOrderPrintError("Cannot write the printout \"" + target + "\".");
        ::close(fd);
        printer.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(temp)));
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (!temp.empty()) DeleteFileQuietly(temp);
        if (target.empty()) throw EOrderPrintError("Cannot print the order form.");
        throw EOrderPrintError("Cannot write the printout \"" + target + "\".");
    }
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(10);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::black);
    TPrinterCanvas canvas(printer, painter);
    DrawOrderPrintout(canvas, document, record);
    const bool ended = painter.end();
    if (!temp.empty()) {
        // A disk that filled up cuts the file short without a word from the toolkit.
        if (!ended || !EndsAsPdf(temp) || ::rename(temp.c_str(), target.c_str()) != 0) {
            DeleteFileQuietly(temp);
            throw EOrderPrintError("Cannot write the printout \"" + target + "\".");
        }
        printer.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(target)));
        if (printedTo) *printedTo = target;
        return true;
    }
    if (!ended) throw EOrderPrintError("Cannot print the order form.");
    if (printedTo)
        *printedTo = target.empty() ? printer.printerName().toStdString() : target;
    return true;
}

} // namespace qv
