// The fields of RTF: what a HYPERLINK field leads to, and the fields open while a document is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::rtf {

// The target of a HYPERLINK field instruction ("#name" for a \l bookmark link); empty for any
// other field.
std::string LinkOfInstruction(std::string_view instruction);

// The fields being read, innermost last; their results may be links.
class TFieldReader {
public:
    void Open() { fields_.emplace_back(); }
    void Close() {
        if (!fields_.empty()) fields_.pop_back();
    }
    bool IsOpen() const { return !fields_.empty(); }
    void Instruction(const std::string& text) {
        if (!fields_.empty()) fields_.back().instruction += text;
    }
    // The link the innermost field's result leads to, as an index into links (where it is added
    // once per field); -1 when the field is no link.
    int ResultLink(std::vector<std::string>& links);

private:
    struct TField {
        std::string instruction;
        int link = -2; // -2 not yet looked at
    };
    std::vector<TField> fields_;
};

} // namespace qv::rtf
