// Saving an order for the order screens: the order record, the file (the save
// dialog, or a private temporary file for the online order), the document, the
// clipboard and, for fax and postal orders, the printout.
#pragma once

#include "order/OrderData.h"
#include "order/OrderPrint.h"
#include "order/OrderRecord.h"

#include <QFileDialog>
#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace qv {

// The save dialog of an order: a folder that does not exist is refused; an
// existing file is replaced only when the customer says so ("ReplaceBox").
class TSaveOrderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TSaveOrderDialog(QWidget* parent = nullptr);
    void accept() override;
};

// The program's own folder + product name + " Fax" (20), " Email" (21) or
// nothing + " order form.txt". A slash in the product name does not lead
// into another folder.
QString DefaultOrderFileName(const QString& programFolder, std::string_view productName, int method);

// The clipboard format that asks clipboard managers to keep a copy out of their history.
inline constexpr const char* kSecretClipboardHint = "x-kde-passwordManagerHint";

// The document as Unicode text on the clipboard: for fax and postal orders with the
// card number masked; for e-mail the block as it is, marked secret when it holds card data.
void PutOrderOnClipboard(std::string_view document, const TOrderRecord& record);

// Writes the document, puts it on the clipboard and, for 20 and 22, prints it.
// False, after the error box, when the file cannot be written.
// printedTo (UTF-8) gets where the printout went; empty when it was not printed.
bool WriteOrderDocument(const std::string& fileName, const TOrderRecord& record,
                        const TPrintDialogFn& printDialog, std::string* printedTo = nullptr);

class TOrderSaver {
public:
    explicit TOrderSaver(QWidget* parent);
    ~TOrderSaver();
    TOrderSaver(const TOrderSaver&) = delete;
    TOrderSaver& operator=(const TOrderSaver&) = delete;

    // Shown for every order but the online one; made with the saver's parent.
    TSaveOrderDialog* SaveDlg;
    // The print dialog of fax and postal orders; Qt's own over the parent unless set.
    TPrintDialogFn PrintDialog;
    // Where the default file name points; the running program's folder unless set.
    QString ProgramFolder;

    // SaveOrder(method) of the buy flow: true when the document was written;
    // false when the save dialog was cancelled (nothing written) or the online
    // order's file could not be written (after its error box). A chosen file that
    // cannot be written is reported and the save dialog shown again. Each call
    // takes a new control number. A printout that cannot be made raises EOrderPrintError once the
    // document is saved and on the clipboard.
    bool SaveOrder(int method, const TOrderEntries& entries, const TOrderValues& values);

    // The file of the last save, as the file system names it (UTF-8).
    const std::string& OrderFileName() const { return orderFileName_; }
    // The record of the last save.
    const TOrderRecord& Record() const { return record_; }
    // Where the last save's printout went (a file or a printer's name); empty when not printed.
    const std::string& PrintedTo() const { return printedTo_; }

private:
    std::string orderFileName_, printedTo_;
    TOrderRecord record_;
};

} // namespace qv
