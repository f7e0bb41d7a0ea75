#include "controls/RtfModel.h"

namespace qv::rtf {

std::string TDocument::PlainText() const {
    std::string out;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += '\n';
        for (const TSpan& span : paragraphs[i].spans) out += span.text;
    }
    return out;
}

} // namespace qv::rtf
