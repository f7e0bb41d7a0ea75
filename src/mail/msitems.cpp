// The "Items" text form of the address and attachment lists (see msmsg.h).
#include "mail/msmsg.h"

#include <variant>

namespace qv {

namespace {

// Printable runs go in single quotes with each quote doubled, control characters as #code:
// "it's<TAB>ok" becomes 'it''s'#9'ok', and an empty string becomes ''.
std::string Quote(std::string_view s) {
    std::string out;
    bool open = false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) {
            if (open) out += '\'';
            open = false;
            out += '#' + std::to_string(c);
        } else {
            if (!open) out += '\'';
            open = true;
            out += ch;
            if (ch == '\'') out += '\'';
        }
    }
    if (open) out += '\'';
    if (out.empty()) out = "''";
    return out;
}

// An empty list gives empty text; otherwise each value is on its own line, indented two blanks,
// with ')' after the last.
std::string Write(const std::vector<std::string>& values) {
    if (values.empty()) return {};
    std::string out = "Items = (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += "\n  " + values[i];
        if (i + 1 == values.size()) out += ')';
    }
    out += '\n';
    return out;
}

using Value = std::variant<std::string, long>;

[[noreturn]] void Invalid() {
    throw EReadError("Invalid Items text");
}

class TItemsReader {
public:
    explicit TItemsReader(std::string_view text) : s_(text) {}

    // Empty or all-blank text reads as no values, matching what Write gives for an empty list.
    std::vector<Value> Read() {
        std::vector<Value> values;
        SkipBlanks();
        if (i_ == s_.size()) return values;
        Expect("Items");
        SkipBlanks();
        Expect("=");
        SkipBlanks();
        Expect("(");
        for (;;) {
            SkipBlanks();
            if (i_ == s_.size()) Invalid();
            if (s_[i_] == ')') {
                ++i_;
                break;
            }
            values.push_back(ReadValue());
        }
        SkipBlanks();
        if (i_ != s_.size()) Invalid();
        return values;
    }

private:
    void SkipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    void Expect(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) Invalid();
        i_ += word.size();
    }
    long ReadNumber() {
        std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        // At most nine characters, sign included, so stol cannot overflow.
        if (i_ == start || (i_ == start + 1 && s_[start] == '-') || i_ - start > 9) Invalid();
        return std::stol(std::string(s_.substr(start, i_ - start)));
    }
    Value ReadValue() {
        // Anything not starting with a quote or '#' must be a number.
        if (s_[i_] != '\'' && s_[i_] != '#') return ReadNumber();
        std::string out;
        // Quoted runs and #codes that follow one another without blanks join into one string.
        while (i_ < s_.size() && (s_[i_] == '\'' || s_[i_] == '#')) {
            if (s_[i_] == '#') {
                ++i_;
                const long code = ReadNumber();
                if (code < 0 || code > 255) Invalid();
                out += static_cast<char>(code);
                continue;
            }
            ++i_;
            for (;;) {
                if (i_ == s_.size()) Invalid();
                if (s_[i_] == '\'') {
                    // A doubled quote stands for one quote and does not end the run.
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        out += '\'';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                out += s_[i_++];
            }
        }
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// A number where a string is expected, or the reverse, is refused as invalid text.
const std::string& Str(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    Invalid();
}

long Num(const Value& v) {
    if (const auto* n = std::get_if<long>(&v)) return *n;
    Invalid();
}

} // namespace

std::string WriteItems(const TmsAddressList& list) {
    std::vector<std::string> values;
    for (int i = 0; i < list.Count(); ++i) {
        values.push_back(Quote(list[i].Name()));
        values.push_back(Quote(list[i].Address()));
    }
    return Write(values);
}

std::string WriteItems(const TmsAttList& list) {
    std::vector<std::string> values;
    for (int i = 0; i < list.Count(); ++i) {
        values.push_back(Quote(list[i].FileName()));
        values.push_back(Quote(list[i].ContentType()));
        values.push_back(std::to_string(list[i].Encoding()));
    }
    return Write(values);
}

void ReadItems(std::string_view text, TmsAddressList& list) {
    const auto values = TItemsReader(text).Read();
    // Values come in name, address pairs; AddAddress takes the address first.
    if (values.size() % 2 != 0) Invalid();
    TmsAddressList read;
    for (std::size_t i = 0; i < values.size(); i += 2) read.AddAddress(Str(values[i + 1]), Str(values[i]));
    // The list is replaced only after the whole text has been read, so invalid text leaves it
    // unchanged.
    list.Assign(read);
}

void ReadItems(std::string_view text, TmsAttList& list) {
    const auto values = TItemsReader(text).Read();
    if (values.size() % 3 != 0) Invalid();
    TmsAttList read;
    for (std::size_t i = 0; i < values.size(); i += 3) {
        auto item = std::make_unique<TmsAttItem>();
        item->SetFileName(Str(values[i]));
        item->SetContentType(Str(values[i + 1]));
        const long encoding = Num(values[i + 2]);
        // Only encodings 0 to 2 are accepted.
        if (encoding < 0 || encoding > 2) Invalid();
        item->SetEncoding(static_cast<std::uint8_t>(encoding));
        read.Add(std::move(item));
    }
    list.Assign(read);
}

} // namespace qv
