// An ordered list of 8-bit text lines with the runtime's line rules: CR LF, a lone
// CR or a lone LF ends a line, a zero byte ends the text, and a final line
// break does not add an empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TStream;

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    const std::string& operator[](int i) const { return lines_.at(static_cast<std::size_t>(i)); }
    std::string& operator[](int i) { return lines_.at(static_cast<std::size_t>(i)); }

    int Add(std::string line);
    void Insert(int index, std::string line);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    // Case-insensitive (ASCII) match of a whole line; -1 when absent.
    int IndexOf(std::string_view line) const;

    // Name=Value access, names compared case-insensitively.
    std::string Values(std::string_view name) const;
    void SetValue(std::string_view name, const std::string& value);

    // Splits by the line rules above.
    void SetText(std::string_view text);
    // Joins the lines, each followed by CR LF.
    std::string Text() const;

    void LoadFromStream(TStream& stream);  // from the current position to the end
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    const std::vector<std::string>& Lines() const { return lines_; }

    bool operator==(const TStringList&) const = default;

private:
    std::vector<std::string> lines_;
};

// ASCII case-insensitive comparison, the runtime's AnsiCompareText for our 8-bit data.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string Trim(std::string_view s);

} // namespace qv
