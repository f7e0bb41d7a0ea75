// Feeds arbitrary bytes through the whole description: the RTF reader, the document builder (with
// its tables, boxes, tab stops and the pictures decoded within their bounds), the layout at a fixed
// width, and the painting of the first screen with its tab leaders. Nothing may crash, hang or read
// out of bounds, and what the reader returns must hold together.
#include "QtFuzzSetup.h"

#include "controls/RtfReader.h"
#include "controls/RtfTabLeaders.h"
#include "controls/RtfTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qv::fuzz::SetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qv::rtf::TDocument model = qv::rtf::ReadRtf(bytes);
    for (const auto& para : model.paragraphs) {
        if (para.table >= static_cast<int>(model.tables.size())) std::abort();
        for (const auto& span : para.spans)
            if (span.picture >= static_cast<int>(model.pictures.size())) std::abort();
    }
    QTextDocument doc;
    doc.setDocumentMargin(8);
    qv::TFillOptions options;
    options.devicePixelRatio = size % 2 ? 2 : 1;
    qv::FillTextDocument(doc, model, options);
    doc.setTextWidth(400);
    doc.documentLayout()->documentSize();
    QImage screen(400, 300, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    doc.drawContents(&painter, QRectF(0, 0, 400, 300));
    qv::PaintTabLeaders(painter, doc, QRectF(0, 0, 400, 300), Qt::black);
    return 0;
}
