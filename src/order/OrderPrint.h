// Printing the order: the document and its bar codes onto a QPrinter chosen in
// a print dialog, at 300 device units per inch: the units the printout's bars
// are measured in (OrderPrintout.h).
#pragma once

#include "base/Exception.h"
#include "order/OrderRecord.h"

#include <QString>
#include <functional>
#include <string>

class QPrinter;
class QWidget;

namespace qv {

QV_DECLARE_EXCEPTION(EOrderPrintError);

constexpr int kPrintResolution = 300;

// Asks where to print; false when the customer cancels.
using TPrintDialogFn = std::function<bool(QPrinter& printer)>;

// Qt's print dialog over the given owner. Where no printer is installed the
// printer comes preset to a PDF file beside the document, which the dialog offers.
TPrintDialogFn StandardPrintDialog(QWidget* parent);

// Prints the document file and the record's bar codes. A cancelled dialog prints
// nothing; a document that cannot be read raises EOrderPrintError "Cannot open
// order form.", a printer that cannot start, a printout chosen in the document's
// own place or a printout file left incomplete raises EOrderPrintError too.
// Returns false when the dialog was cancelled; printedTo (UTF-8) gets the printout's file, or the
// printer's name.
bool PrintOrder(const std::string& fileName, const TOrderRecord& record, const TPrintDialogFn& printDialog,
                std::string* printedTo = nullptr);

// Windows-1252 text for Qt.
QString AnsiToQString(std::string_view text);

} // namespace qv
