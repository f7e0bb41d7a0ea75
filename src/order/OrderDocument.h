// The order document: the readable order with its addressing and payment lines
// and, for e-mail orders, the tagged block that vendors' order processing reads.
// Windows-1252 text, every line ended by CR LF.
#pragma once

#include "order/OrderRecord.h"

#include <string>
#include <string_view>

namespace qv {

// The whole document for the record's method.
std::string OrderDocumentText(const TOrderRecord& record);

// Appends the tagged block of an e-mail order (methods 21 and 23).
void WriteTagBlock(std::string& document, const TOrderRecord& record, bool free);

// Each byte as two upper-case hex digits.
std::string HexForm(std::string_view value);

// The file a path names once its links are followed (also a link to nothing yet).
std::string FollowLinks(const std::string& path);

// Writes a document to a new owner-only file beside the target that then replaces it
// (a link is followed; a pipe or a device is written into). Raises EFCreateError or
// EWriteError with the system's reason; a failed write leaves the target as it was.
void SaveOrderDocument(const std::string& fileName, std::string_view document);

// The same for the order screens: on failure an error box says "Cannot save
// order form file" and the result is false.
bool WriteOrderDocumentFile(const std::string& fileName, std::string_view document);

} // namespace qv
