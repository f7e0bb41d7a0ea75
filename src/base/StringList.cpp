/*
 * Implements the list's editing, Name=Value lookup and line splitting and joining, plus the ASCII
 * case and trim helpers. Text comes in from a file or stream through LoadFromStream into SetText,
 * and goes out through Text into SaveToStream, so a saved list always ends every line with CR LF.
 * Lines and names are matched with SameText, which lowers each byte before comparing.
 */
#include "base/StringList.h"

#include "base/Streams.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {
// The cast to unsigned char keeps bytes of 0x80 and above from reaching tolower or toupper as
// negative values, which is undefined behaviour.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
} // namespace

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Upper);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Lower);
    return r;
}

// Any byte up to and including a space is stripped from both ends, so tabs and other control bytes
// go too, while bytes of 0x80 and above stay. For example, "  a\t" gives "a", and an all-blank or
// empty input gives an empty string.
std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

int TStringList::Add(std::string line) {
    lines_.push_back(std::move(line));
    return Count() - 1;
}

// The index must lie between 0 and Count(); it is not checked here.
void TStringList::Insert(int index, std::string line) {
    lines_.insert(lines_.begin() + index, std::move(line));
}

void TStringList::Delete(int index) { lines_.erase(lines_.begin() + index); }

int TStringList::IndexOf(std::string_view line) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (SameText(lines_[i], line)) return static_cast<int>(i);
    return -1;
}

// Only text before the first '=' is the name, so "Key=a=b" yields "a=b". The first matching line
// wins. An absent name and an empty value both return an empty string.
std::string TStringList::Values(std::string_view name) const {
    for (const auto& l : lines_) {
        const auto eq = l.find('=');
        if (eq != std::string::npos && SameText(std::string_view(l).substr(0, eq), name)) return l.substr(eq + 1);
    }
    return {};
}

// Only the first matching line is changed. An empty value deletes that line, and a rewritten line
// takes the caller's spelling of the name.
void TStringList::SetValue(std::string_view name, const std::string& value) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto eq = lines_[i].find('=');
        if (eq != std::string::npos && SameText(std::string_view(lines_[i]).substr(0, eq), name)) {
            if (value.empty())
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            else
                lines_[i] = std::string(name) + "=" + value;
            return;
        }
    }
    if (!value.empty()) lines_.push_back(std::string(name) + "=" + value);
}

// For example, "a\r\nb\rc\n" gives a, b and c, and "a\n\nb" gives a, an empty line and b. No empty
// line follows a final break, because the loop ends once i reaches the end.
void TStringList::SetText(std::string_view text) {
    lines_.clear();
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        lines_.emplace_back(text.substr(start, i - start));
        // CR is consumed before LF, so CR LF counts as one break, while LF CR counts as two.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
}

std::string TStringList::Text() const {
    std::string r;
    for (const auto& l : lines_) {
        r += l;
        r += "\r\n";
    }
    return r;
}

void TStringList::LoadFromStream(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    std::string buf(static_cast<std::size_t>(std::max<std::int64_t>(left, 0)), '\0');
    // A single Read is made, and the buffer is cut to what it returned in case the stream gave
    // fewer bytes than its size promised.
    buf.resize(stream.Read(buf.data(), buf.size()));
    SetText(buf);
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, FileMode::OpenRead);
    LoadFromStream(f);
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TFileStream f(fileName, FileMode::Create);
    SaveToStream(f);
}

} // namespace qv
