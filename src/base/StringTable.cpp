/*
 * Maps message numbers to fixed texts through a constant table kept in ascending id order and
 * searched by binary search. FindStr does the lookup, LoadStr turns a miss into an empty string,
 * and LoadStrFmt fills one "%s" placeholder in the found text. The ids are sparse, so numbers
 * between entries find nothing.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <iterator>

namespace qv {

namespace {

// Each entry pairs a message number with a string literal, so the text pointer stays valid for the
// whole run.
struct Entry {
    int id;
    const char* text;
};

// Kept sorted by id.
constexpr Entry kTable[] = {
    {10000, "No Error"},
    {10004, "Interrupted function call"},
    {10009, "Bad file number"},
    {10013, "Permission denied."},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily not available"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSAStartup() not yet performed"},
    {10094, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
    // Socket layer.
    {57000, "Operation timed out"},
    {57001, "Operation has been canceled"},
    {57002, "Server property is required"},
    {57003, "Invalid Winsock version"},
    {57004, "Error resolving remote host"},
    {57005, "Service name is required"},
    {57008, "You have to connect to the server first"},
    {57010, "Function %s not found"},
    {57011, "Winsock is not loaded"},
    {57012, "Winsock not found"},
    {57013, "The server sent a line longer than 1024 bytes"},
    {57014, "The server closed the connection"},
    {57015, "The encrypted connection to the server failed: %s"},
    {57016, "The server's certificate could not be verified: %s"},
    // Mail (57100..57118).
    {57100, "Unable to parse email address"},
    {57101, "The address of sender is required"},
    {57102, "MailMessage property must be assigned"},
    {57103, "At least one Recipient, CC or BCC must be entered"},
    {57104, "Newsgroup header is required"},
    {57105, "Subject header is required"},
    {57106, "Unable to retrieve headers"},
    {57107, "Cannot find boundary"},
    {57108, "Cannot find closing boundary"},
    {57109, "Missing required field: Content-Type"},
    {57110, "Error decoding the attachment"},
    {57111, "Invalid Character"},
    {57112, "Paragraph is too large"},
    {57113, "The following error has been occured while processing the message:"},
    {57114, "The original message will be stored as an attachment"},
    {57115, "A line break is not allowed in %s"},
    {57116, "The server offers no encrypted connection (STARTTLS)"},
};

} // namespace

// std::lower_bound is only correct because kTable is sorted by id. It returns the first entry
// whose id is not less than the key, so a missing number such as 57006 lands on 57008 and is
// rejected by the id check below. On a hit, the text is copied into a new string.
std::optional<std::string> FindStr(int id) {
    const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                      [](const Entry& e, int key) { return e.id < key; });
    // The end check comes first, because a key above 57116 leaves the iterator one past the last
    // entry, where it must not be dereferenced.
    if (it == std::end(kTable) || it->id != id) return std::nullopt;
    return std::string(it->text);
}

// No entry in the table has an empty text, so an empty result here means the id is not in the
// table.
std::string LoadStr(int id) { return FindStr(id).value_or(std::string()); }

// An unknown id gives an empty result whatever arg is, and a text without "%s" comes back
// unchanged. For example, 57010 with "connect" gives "Function connect not found".
std::string LoadStrFmt(int id, const std::string& arg) {
    std::string text = LoadStr(id);
    // Only the first "%s" is replaced, two characters long. Because the search is not repeated, a
    // "%s" inside arg stays as it is.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

} // namespace qv
