// printers [PRINTER [TITLE]]: the printers Qt's print dialog lists, one a line; with a name,
// one page printed to that printer under TITLE. Run on the carried runtime, it shows which of the
// machine's CUPS printers the program reaches.
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    for (const QString& name : QPrinterInfo::availablePrinterNames()) std::printf("%s\n", qPrintable(name));
    if (argc < 2) return 0;
    QPrinter printer;
    printer.setPrinterName(QString::fromLocal8Bit(argv[1]));
    printer.setDocName(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("Quorvel test page"));
    QPainter painter;
    if (!painter.begin(&printer)) return 1;
    painter.drawText(200, 200, "Quorvel test page");
    painter.end();
    return printer.printerState() == QPrinter::Error ? 1 : 0;
}
