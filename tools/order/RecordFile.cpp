/*
 * Reads and writes order record files as JSON and checks a command line's order method, rewording
 * each failure into an Exception that names the file or the value.
 */
#include "RecordFile.h"

#include "base/Exception.h"
#include "base/Streams.h"
#include "order/OrderRecordJson.h"

#include <filesystem>

namespace qv {

TOrderRecord ReadRecordFile(const std::string& path) {
    std::string text;
    std::error_code ec;
    // Checked first so a folder gets a plain message. ec keeps a failed check from throwing, and
    // the read then reports the problem.
    if (std::filesystem::is_directory(path, ec))
        throw Exception("cannot read the record: \"" + path + "\" is a folder");
    try {
        text = ReadFileBytes(path);
    } catch (const Exception& e) {
        throw Exception("cannot read the record: " + e.Message());
    }
    try {
        return OrderRecordFromJson(text);
    } catch (const EOrderRecordError& e) {
        throw Exception(path + ": " + e.Message());
    }
}

void WriteRecordFile(const std::string& path, const TOrderRecord& record) {
    WriteFileBytes(path, OrderRecordToJson(record));
}

int ParseOrderMethod(const std::string& text) {
    // Matches the exact text, so "020" or " 20" is refused.
    for (const int m : {20, 21, 22, 23})
        if (text == std::to_string(m)) return m;
    throw Exception("--method must be 20 (fax), 21 (e-mail later), 22 (postal mail) or 23 (online), not \"" +
                    text + "\"");
}

} // namespace qv
