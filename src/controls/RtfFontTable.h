// The font table of an RTF document as it is read: entries by their \fN numbers, their names,
// alternatives and code pages, and the default font.
#pragma once

#include "controls/RtfModel.h"

#include <string>
#include <unordered_map>

namespace qv::rtf {

class TFontTableReader {
public:
    explicit TFontTableReader(TDocument& doc) : doc_(doc) {}

    void Begin(int number); // \fN inside the table starts (or reopens) that entry
    void Name(const std::string& text) { name_ += text; }
    void Alternative(const std::string& text);
    void Charset(int charset);
    void CodePage(int page);
    void EndEntry(); // ';' or the end of the entry's group
    bool InEntry() const { return entry_ >= 0; }

    // The index into the document's fonts of the font numbered so; -1 when there is none.
    int IndexOf(int number) const;
    void SetDefault(int number) { defaultNumber_ = number; } // \deff
    // The document's default font, once the table has been read.
    void ResolveDefault();
    // The font text in the given format is drawn with: its own, else the document's default.
    int FontOf(int font) const {
        return font >= 0 ? font : doc_.defaultFont >= 0 ? doc_.defaultFont : IndexOf(defaultNumber_);
    }

private:
    TDocument& doc_;
    std::unordered_map<int, int> index_; // \fN number to index into doc_.fonts
    int entry_ = -1;
    std::string name_;
    int defaultNumber_ = 0;
};

} // namespace qv::rtf
