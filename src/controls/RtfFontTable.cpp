/*
 * Fills the document's font list as the font table is read. Begin opens an entry by its number;
 * Name, Alternative, Charset and CodePage fill the open entry; EndEntry trims and stores the name
 * and marks symbol faces.
 */
#include "controls/RtfFontTable.h"

#include "controls/RtfCodePage.h"

#include <cctype>

namespace qv::rtf {

void TFontTableReader::Begin(int number) {
    // Closing the previous entry first stores its gathered name before the new entry begins.
    EndEntry();
    int index = IndexOf(number);
    // A number seen before reopens its entry, so fonts and the parallel fontNumbers list never
    // hold it twice.
    if (index < 0) {
        doc_.fonts.emplace_back();
        doc_.fontNumbers.push_back(number);
        index = static_cast<int>(doc_.fonts.size() - 1);
        index_[number] = index;
    }
    entry_ = index;
}

void TFontTableReader::Alternative(const std::string& text) {
    if (entry_ >= 0) doc_.fonts[entry_].alternative += text;
}

void TFontTableReader::Charset(int charset) {
    if (entry_ < 0) return;
    // A later \fcharset overwrites a page set by \cpg, even with 0; charset 2 marks a symbol face.
    doc_.fonts[entry_].codePage = CodePageOfCharset(charset);
    if (charset == 2) doc_.fonts[entry_].symbol = true;
}

void TFontTableReader::CodePage(int page) {
    // Only a positive page replaces the one taken from the charset.
    if (entry_ >= 0 && page > 0) doc_.fonts[entry_].codePage = page;
}

void TFontTableReader::EndEntry() {
    if (entry_ < 0) {
        name_.clear(); // text outside any entry
        return;
    }
    TRtfFont& f = doc_.fonts[entry_];
    size_t b = name_.find_first_not_of(' ');
    size_t e = name_.find_last_not_of(' ');
    // Only spaces are trimmed; a name of nothing but spaces becomes empty, and reopening an entry
    // replaces its name.
    f.name = b == std::string::npos ? std::string() : name_.substr(b, e - b + 1);
    std::string lower = f.name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower == "symbol" || lower.starts_with("wingdings") || lower == "webdings") f.symbol = true;
    name_.clear();
    entry_ = -1;
}

int TFontTableReader::IndexOf(int number) const {
    auto it = index_.find(number);
    return it == index_.end() ? -1 : it->second;
}

void TFontTableReader::ResolveDefault() {
    // Only fills a default not already set; it stays -1 when no font carries the \deff number.
    if (doc_.defaultFont < 0) doc_.defaultFont = IndexOf(defaultNumber_);
}

} // namespace qv::rtf
