/*
 * Pulls the target out of a HYPERLINK field instruction. TFieldReader gathers each open field's
 * instruction text and, when the field's result is reached, turns it into an index into the
 * document's links.
 */
#include "controls/RtfField.h"

#include <cctype>
#include <vector>

namespace qv::rtf {

std::string LinkOfInstruction(std::string_view ins) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < ins.size()) {
        while (i < ins.size() && (ins[i] == ' ' || ins[i] == '\t' || ins[i] == '\n' || ins[i] == '\r')) ++i;
        if (i >= ins.size()) break;
        std::string arg;
        if (ins[i] == '"') {
            ++i;
            while (i < ins.size() && ins[i] != '"') {
                if (ins[i] == '\\' && i + 1 < ins.size() && (ins[i + 1] == '\\' || ins[i + 1] == '"')) ++i;
                arg += ins[i++];
            }
            // Steps past the closing quote, or just past the end if the quote is missing.
            ++i;
        } else {
            while (i < ins.size() && ins[i] != ' ' && ins[i] != '\t') arg += ins[i++];
        }
        args.push_back(std::move(arg));
    }
    if (args.empty()) return {};
    std::string kind = args[0];
    for (char& c : kind) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The field kind is matched case-insensitively; any other field gives no link.
    if (kind != "HYPERLINK") return {};
    std::string target, anchor;
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        // \l takes the next word as the bookmark. \o and \t take an argument that is skipped, and
        // other two-letter switches are ignored. The first plain word is the target, e.g.
        // HYPERLINK \l "intro" gives "#intro".
        if (a == "\\l" && k + 1 < args.size()) {
            anchor = args[++k];
        } else if ((a == "\\o" || a == "\\t") && k + 1 < args.size()) {
            ++k;
        } else if (a.size() == 2 && a[0] == '\\') {
        } else if (target.empty()) {
            target = a;
        }
    }
    if (!anchor.empty()) target += "#" + anchor;
    return target;
}

} // namespace qv::rtf

namespace qv::rtf {

int TFieldReader::ResultLink(std::vector<std::string>& links) {
    if (fields_.empty()) return -1;
    TField& field = fields_.back();
    // -2 marks a field whose instruction has not been parsed; after this it holds -1 or an index,
    // so repeated calls add the link only once and return the cached value.
    if (field.link == -2) {
        std::string target = LinkOfInstruction(field.instruction);
        // The instruction is no longer needed once parsed.
        field.instruction.clear();
        field.link = -1;
        if (!target.empty()) {
            links.push_back(std::move(target));
            field.link = static_cast<int>(links.size() - 1);
        }
    }
    return field.link;
}

} // namespace qv::rtf
