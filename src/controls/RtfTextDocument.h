// Turns an RTF description into a QTextDocument: the reader's model laid out with Qt's formats,
// spaced, tabbed and tabled as word processors lay it out.
#pragma once

#include "controls/RtfModel.h"
#include "controls/RtfPictureDecode.h"

#include <string_view>

class QTextDocument;

namespace qv {

struct TFillOptions {
    qreal devicePixelRatio = 1; // of the screen the document is shown on: pictures are decoded for it
    TPictureLimits pictures;
};

// Replaces the document's content with the model's paragraphs, formats, tables and pictures. The
// document's margin is kept as the room around the text; the document's first paragraph's space
// before it is added to the top.
void FillTextDocument(QTextDocument& document, const rtf::TDocument& model, const TFillOptions& options = {});
// Reads the bytes (RTF, or plain text when they are not RTF) into the document.
void LoadRtf(QTextDocument& document, std::string_view bytes, const TFillOptions& options = {});

} // namespace qv
