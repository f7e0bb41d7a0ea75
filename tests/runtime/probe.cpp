// probe: what the program reaches through Qt, asked from the carried runtime.
//   probe printers [PRINTER [TITLE]]  the printers the print dialog lists, one a line; with a
//                                     name, one page printed to that printer under TITLE
//   probe collate LOCALE WORD...      the words sorted as the destination dialog sorts names
#include <QApplication>
#include <QCollator>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int Printers(int argc, char** argv) {
    for (const QString& name : QPrinterInfo::availablePrinterNames()) std::printf("%s\n", qPrintable(name));
    if (argc < 3) return 0;
    QPrinter printer;
    printer.setPrinterName(QString::fromLocal8Bit(argv[2]));
    printer.setDocName(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString("Quorvel test page"));
    QPainter painter;
    if (!painter.begin(&printer)) return 1;
    painter.drawText(200, 200, "Quorvel test page");
    painter.end();
    return printer.printerState() == QPrinter::Error ? 1 : 0;
}

int Collate(int argc, char** argv) {
    if (argc < 3) return 2;
    QCollator collator{QLocale(QString::fromLocal8Bit(argv[2]))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList words;
    for (int i = 3; i < argc; ++i) words << QString::fromUtf8(argv[i]);
    std::sort(words.begin(), words.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    std::printf("%s\n", qPrintable(words.join(' ')));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "printers") == 0) return Printers(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "collate") == 0) return Collate(argc, argv);
    std::fprintf(stderr, "usage: probe printers [PRINTER [TITLE]] | probe collate LOCALE WORD...\n");
    return 2;
}
