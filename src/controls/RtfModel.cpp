/*
 * Implements the two queries TDocument offers over its read model.
 */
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

const std::string& TDocument::LinkOf(const TCharFormat& format) const {
    static const std::string none;
    // An out-of-range index, including the default -1, yields a static empty string, so the
    // returned reference always stays valid.
    return format.link >= 0 && format.link < static_cast<int>(links.size()) ? links[format.link] : none;
}

} // namespace qv::rtf
