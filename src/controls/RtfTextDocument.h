// Turns an RTF description into a QTextDocument: the reader's model laid out with Qt's formats.
#pragma once

#include "controls/RtfModel.h"

#include <string_view>

class QTextDocument;

namespace qv {

// Replaces the document's content with the model's paragraphs, formats and pictures.
void FillTextDocument(QTextDocument& document, const rtf::TDocument& model);
// Reads the bytes (RTF, or plain text when they are not RTF) into the document.
void LoadRtf(QTextDocument& document, std::string_view bytes);

} // namespace qv
