/*
 * Implements render. It checks the options and compares the output paths with the record's so that
 * none overwrites it. It then reads the record with the command line's method and saves the order
 * document. Only with --pdf is a QGuiApplication made, offscreen unless the environment picks a
 * platform, and PrintOrder is pointed at a PDF file.
 */
#include "Commands.h"
#include "RecordFile.h"

#include "base/Exception.h"
#include "order/OrderDocument.h"
#include "order/OrderPrint.h"

#include <QFile>
#include <QGuiApplication>
#include <QPrinter>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace qv {

namespace {

// Each known option may appear at most once and must be followed by a value, which is taken as is
// even when it starts with --. --record, --method and --out are required, and no value may be
// empty.
std::map<std::string, std::string> Options(const std::vector<std::string>& args) {
    static const char* const kKnown[] = {"--record", "--method", "--out", "--pdf"};
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool known = false;
        for (const char* k : kKnown) known = known || a == k;
        if (!known) throw std::runtime_error("render: unknown argument \"" + a + "\" (see --help)");
        if (i + 1 >= args.size()) throw std::runtime_error("render: " + a + " needs a value");
        if (!options.emplace(a, args[++i]).second) throw std::runtime_error("render: " + a + " given twice");
    }
    for (const char* required : {"--record", "--method", "--out"})
        if (!options.count(required))
            throw std::runtime_error(std::string("render: ") + required + " is missing");
    for (const auto& [name, value] : options)
        if (value.empty()) throw std::runtime_error("render: " + name + " is empty");
    return options;
}

// Also for files not made yet, and links to one file.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec, ec2;
    // equivalent needs both files to exist. weakly_canonical also resolves a path whose last parts
    // are missing, so "./out.txt" and "out.txt" match before either is made. Any error counts as
    // different.
    if (a == b || std::filesystem::equivalent(a, b, ec)) return true;
    const auto ca = std::filesystem::weakly_canonical(a, ec), cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec && !ec2 && ca == cb;
}

} // namespace

int RenderCommand(const std::vector<std::string>& args, int argc, char** argv) {
    const auto options = Options(args);
    const int method = ParseOrderMethod(options.at("--method"));
    const std::string& recordFile = options.at("--record");
    const std::string& out = options.at("--out");
    const auto pdf = options.find("--pdf");
    // Never write over the record being read.
    if (SameFile(out, recordFile)) throw std::runtime_error("render: --out and --record name the same file");
    if (pdf != options.end()) {
        if (SameFile(pdf->second, recordFile))
            throw std::runtime_error("render: --pdf and --record name the same file");
        if (SameFile(pdf->second, out))
            throw std::runtime_error("render: --pdf and --out name the same file");
    }
    TOrderRecord record = ReadRecordFile(recordFile);
    // The command line's method replaces whatever the record holds.
    record.Method = method;
    SaveOrderDocument(out, OrderDocumentText(record));
    if (pdf == options.end()) return 0;
    // The printout needs the toolkit's fonts, not a screen; the toolkit's notes
    // about the session would only clutter a tool's one-line errors.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "quorvel-order: %s\n", message.toLocal8Bit().constData());
    });
    // The platform variable must be set before the application is made, since construction fixes
    // the platform. The application lives until return so the printout can use it.
    const auto app = std::make_unique<QGuiApplication>(argc, argv);
    const QString pdfName = QFile::decodeName(QByteArray::fromStdString(pdf->second));
    PrintOrder(out, record, [&pdfName](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfName);
        return true;
    });
    return 0;
}

} // namespace qv
