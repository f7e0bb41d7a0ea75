// Order record files: the record's fields by name in a JSON object (UTF-8), as
// the order tools read and write them.
#pragma once

#include "order/OrderRecord.h"

#include <string>

namespace qv {

// Raises Exception with the file's name and what is wrong in it.
TOrderRecord ReadRecordFile(const std::string& path);
void WriteRecordFile(const std::string& path, const TOrderRecord& record);

// The order method of a command line: 20, 21, 22 or 23, else Exception.
int ParseOrderMethod(const std::string& text);

} // namespace qv
