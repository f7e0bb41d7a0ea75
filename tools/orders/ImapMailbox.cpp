#include "ImapMailbox.h"

#include "Text.h"

#include "base/Exception.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace qv {

namespace {

// Counted by Retrying: when a step fails for the third time, it raises instead of sleeping and
// trying again.
constexpr int kTries = 3; // for one message, when the connection breaks
// Sequence numbers per FETCH; with 120 messages the ranges are 1:50, 51:100 and 101:120.
constexpr std::uint64_t kListBlock = 50;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// -1 for a non-hex character, which makes PercentDecoded keep the '%' and what follows as they
// stand.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "Sent%20Items" becomes "Sent Items"; a '%' without two hex digits after it, as in "100%", is
// copied unchanged.
std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every byte outside letters, digits and "-._~" becomes %XX in upper-case hex, so "a&b" becomes
// "a%26b"; bytes of 0x80 and above are encoded too.
std::string PercentEncoded(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// An IMAP string: a quoted one, the way every name can travel.
std::string Quoted(std::string_view s) {
    // A quote or backslash gets a backslash before it, so a"b is sent as "a\"b".
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Splits at '\n' and drops one trailing '\r'. "A\r\nB\r\n" gives {"A","B"}: nothing is added after
// the final newline, while an empty line between two others stays.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The number after `word` in the line ("UID 42", "[UIDVALIDITY 3857529045]").
std::optional<std::uint64_t> NumberAfter(std::string_view line, std::string_view word) {
    // Reads only at the first place `word` occurs, and nothing when no digit follows directly. At
    // most 12 digits are read, so `n` stays below 10^12 and cannot overflow; callers cut it to 32
    // bits.
    const auto at = line.find(word);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + word.size();
    std::uint64_t n = 0;
    const std::size_t start = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - start < 12)
        n = n * 10 + (line[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
}

// Failures that trying again cannot mend.
bool Final(CURLcode rc) {
    // Retrying raises at once for these codes. Any other code is taken as a broken connection and
    // tried again.
    switch (rc) {
    case CURLE_LOGIN_DENIED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------- folder names

std::string ImapFolderName(std::string_view utf8) {
    // Printable ASCII is copied as it is, and '&' becomes "&-". Any other run of characters is
    // written as UTF-16 in '&'...'-', as unpadded base64 with ',' in place of '/'. For example,
    // "é" (U+00E9) gives the bits 000000 001110 1001 plus two zero bits, which is "&AOk-".
    static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string out;
    std::vector<std::uint16_t> units; // UTF-16 awaiting its shift
    // Writes the gathered units as one shifted run and empties `units`, so the next ASCII
    // character or the end of the name closes the run.
    auto flush = [&] {
        if (units.empty()) return;
        out += '&';
        // `bits` keeps growing and loses its high bits, but only the low `count` bits not yet
        // written are ever used, masked by 63.
        std::uint32_t bits = 0;
        int count = 0;
        for (const std::uint16_t u : units) {
            bits = (bits << 16) | u;
            count += 16;
            while (count >= 6) {
                count -= 6;
                out += kBase64[(bits >> count) & 63];
            }
        }
        // The last group is filled with zero bits: the 4 bits left over from one unit become one
        // character.
        if (count > 0) out += kBase64[(bits << (6 - count)) & 63];
        out += '-';
        units.clear();
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // A printable character ends any pending run before it is copied.
        if (c >= 0x20 && c < 0x7F) {
            flush();
            out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        // A length of 0 is taken as a bad byte, which becomes U+FFFD and uses up one byte. A
        // length of 1 here means a control byte or DEL, which goes into the run as its own code
        // point.
        std::size_t n = Utf8SequenceLength(utf8, i);
        char32_t cp = 0xFFFD;
        if (n == 0) {
            n = 1;
        } else if (n == 1) {
            cp = c;
        } else {
            // Keeps the payload bits of the leading byte: mask 0x1F for 2 bytes, 0x0F for 3, 0x07
            // for 4. Then 6 bits are added from each continuation byte.
            cp = c & (0xFF >> (n + 1));
            for (std::size_t k = 1; k < n; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        // Beyond the BMP a surrogate pair is used: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += n;
    }
    flush();
    return out;
}

// Decodes modified UTF-7 into UTF-8. A '&' with no closing '-', or a character outside the base64
// alphabet, makes the whole name come back unchanged, so a plain name that holds '&' survives.
std::string Utf8OfImapFolder(std::string_view name) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == ',') return 63;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '&') {
            out += name[i];
            continue;
        }
        const auto end = name.find('-', i + 1);
        if (end == std::string_view::npos) return std::string(name); // not modified UTF-7 after all
        if (end == i + 1) {
            out += '&';
            i = end;
            continue;
        }
        // Every 16 bits make one UTF-16 unit. Bits left over at the '-' (the zero fill) are
        // dropped.
        std::uint32_t bits = 0;
        int count = 0;
        std::vector<std::uint16_t> units;
        for (std::size_t k = i + 1; k < end; ++k) {
            const int v = value(name[k]);
            if (v < 0) return std::string(name);
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            if (count >= 16) {
                count -= 16;
                units.push_back(static_cast<std::uint16_t>(bits >> count));
            }
        }
        for (std::size_t k = 0; k < units.size(); ++k) {
            char32_t cp = units[k];
            // A high surrogate followed by a low one makes one code point. A surrogate standing
            // alone becomes U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                units[k + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++k] - 0xDC00);
            else if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD;
            out += Utf8Of(cp);
        }
        i = end;
    }
    return out;
}

// ---------------------------------------------------------------- the mailbox

struct TImapMailbox::TState {
    CURL* curl = nullptr;
    // `user` is percent-decoded and passed to libcurl on its own, apart from the URL.
    std::string base, user; // "imaps://host:port/"
    TImapOptions options;
    std::string received; // what the last command brought
    char error[CURL_ERROR_SIZE] = {};
    // Once a folder is examined, a new connection would select it for reading
    // and writing, and reading a message would mark it seen: new connections
    // are made only to examine a folder.
    bool allowConnect = true;
    // Set by any command that succeeds. Until then Retrying raises on the first failure, so an
    // address that never answered is not tried three times.
    bool connectedOnce = false;
    std::string examined; // the folder examined on the present connection
    // Taken from the last EXAMINE or SELECT answer, 0 when it held none.
    std::uint32_t uidValidity = 0;
    std::uint32_t expected = 0; // the UIDVALIDITY the folder's UIDs were listed under
    // Message count from the "* N EXISTS" line; it bounds the sequence numbers that ForEachMessage
    // lists.
    std::uint64_t exists = 0;

    // Wipes this copy of the password before it is freed.
    ~TState() {
        if (curl) curl_easy_cleanup(curl);
        OPENSSL_cleanse(options.Password.data(), options.Password.size());
    }

    // Appends each chunk to `received`. Returning the full size tells libcurl all of it was taken;
    // anything less would abort the transfer.
    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* self) {
        static_cast<TState*>(self)->received.append(data, size * count);
        return size * count;
    }

    // Returning CURL_SOCKET_BAD makes a connection attempt fail. Retrying sees that as a broken
    // connection, resets the handle and examines the folder again, which is the only time a
    // connection is allowed. SOCK_CLOEXEC keeps the socket out of child processes.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        if (!static_cast<TState*>(self)->allowConnect) return CURL_SOCKET_BAD;
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // A new handle: what the old connection was in the middle of goes with it.
    void Reset() {
        // Clearing `examined` makes the next Retrying examine the folder again on the new handle.
        if (curl) curl_easy_cleanup(curl);
        curl = curl_easy_init();
        if (!curl) throw Exception("libcurl cannot be started");
        examined.clear();
    }

    // Called after every curl_easy_reset, which clears all options, including credentials,
    // callbacks and the error buffer.
    void Configure() {
        const long timeout = options.Timeout;
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, options.Password.c_str());
        // imap:// goes on only once STARTTLS has made the connection private.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // With CaFile, only that file is trusted: CAPATH is cleared so libcurl's default folder of
        // certificates is not searched too.
        if (!options.CaFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, options.CaFile.c_str());
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        // A transfer slower than 1 byte a second for `timeout` seconds is aborted, so a server
        // that stops answering ends with an error that Retrying tries again.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TState::Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &TState::OpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    }

    // `smallReads` for a long answer of many lines: libcurl (7.88) counts each
    // line with what follows it in the same read against its limit of 300 KB.
    CURLcode Perform(const std::string& url, const std::string& custom = "", bool smallReads = false) {
        // Holds only this command's answer, which callers then parse.
        received.clear();
        error[0] = '\0';
        // Each command starts afresh, on the same connection: libcurl counts the
        // server's lines of all a handle's transfers against one limit.
        curl_easy_reset(curl);
        Configure();
        if (smallReads) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // With no custom request, libcurl chooses its own command from the URL: a list for the
        // server's base URL, and a fetch for a URL with ;UID.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, custom.empty() ? nullptr : custom.c_str());
        const CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) connectedOnce = true;
        return rc;
    }

    // "Sent Items" gives base + "Sent%20Items"; a non-ASCII name is first turned into modified
    // UTF-7.
    std::string FolderUrl(const std::string& folder) const {
        return base + PercentEncoded(ImapFolderName(folder));
    }

    std::string Why(CURLcode rc, const std::string& folder) const {
        // libcurl says "login denied" for a folder it could not select too.
        if (rc == CURLE_LOGIN_DENIED && std::string_view(error).substr(0, 13) == "Select failed")
            rc = CURLE_REMOTE_FILE_NOT_FOUND;
        switch (rc) {
        case CURLE_LOGIN_DENIED:
            return "the server refused the user name or the password";
        case CURLE_USE_SSL_FAILED:
            return "the server offers no STARTTLS, and the password and the orders would travel unencrypted";
        case CURLE_PEER_FAILED_VERIFICATION:
            return std::string("the server's certificate cannot be trusted (") + error + ")";
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_QUOTE_ERROR:
            return "the folder \"" + folder + "\" cannot be read (is there one of that name?)";
        default:
            // Any other code is reported with libcurl's error text when it wrote one, and
            // otherwise with its general text for the code.
            return error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        }
    }

    // Examines the folder on the present connection, or a new one.
    CURLcode Examine(const std::string& folder) {
        // Connections are allowed only during this command. After it, a break must come back
        // through Retrying and a new examine.
        allowConnect = true;
        // With --mark-seen the folder stays selected for writing, as libcurl selects it.
        const CURLcode rc =
            Perform(FolderUrl(folder),
                    std::string(options.MarkSeen ? "SELECT " : "EXAMINE ") + Quoted(ImapFolderName(folder)));
        allowConnect = false;
        if (rc != CURLE_OK) return rc;
        examined = folder;
        uidValidity = 0;
        exists = 0;
        for (const auto line : Lines(received)) {
            // For example "* OK [UIDVALIDITY 3857529045] UIDs valid".
            if (const auto v = NumberAfter(line, "[UIDVALIDITY "))
                uidValidity = static_cast<std::uint32_t>(*v);
            // For example "* 120 EXISTS": the number after "* " is the message count.
            if (line.size() > 9 && line.substr(line.size() - 7) == " EXISTS")
                if (const auto n = NumberAfter(line, "* ")) exists = *n;
        }
        return rc;
    }

    // Runs `step` on the examined folder, again on a new connection when the
    // connection breaks. Raises Exception for what cannot be mended.
    CURLcode Retrying(const std::string& folder, const std::string& what,
                      const std::function<CURLcode()>& step, bool missingIsFine = false) {
        // Up to kTries attempts, with a sleep of 500 ms after the first failure and 1000 ms after
        // the second.
        for (int tries = 1;; ++tries) {
            CURLcode rc = CURLE_OK;
            // After a Reset, `examined` is empty, so each new try examines the folder again first.
            if (examined != folder) {
                rc = Examine(folder);
                // An `expected` of 0 means no UIDs have been listed yet, so any UIDVALIDITY is
                // accepted.
                if (rc == CURLE_OK && expected != 0 && uidValidity != expected)
                    throw Exception("the server renumbered the folder \"" + folder +
                                    "\" while it was read; the next run reads it again");
            }
            if (rc == CURLE_OK) rc = step();
            if (rc == CURLE_OK || (missingIsFine && rc == CURLE_REMOTE_FILE_NOT_FOUND)) return rc;
            const std::string why = Why(rc, folder);
            // The handle is replaced before the decision, so both another try and any later call
            // start on a fresh connection.
            Reset();
            if (Final(rc) || !connectedOnce || tries == kTries)
                throw Exception(what + ": " + why +
                                (tries > 1 ? " (tried " + std::to_string(tries) + " times)" : ""));
            std::this_thread::sleep_for(std::chrono::milliseconds(500 * tries));
        }
    }
};

bool TImapMailbox::IsAddress(std::string_view text) {
    return StartsWithNoCase(text, "imap://") || StartsWithNoCase(text, "imaps://");
}

TImapMailbox::TImapMailbox(const std::string& address, TImapOptions options)
    : state_(std::make_unique<TState>()) {
    // libcurl's global setup runs once per process. A failure is remembered and raised by every
    // later constructor.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!started) throw Exception("libcurl cannot be started");
    const bool tls = StartsWithNoCase(address, "imaps://");
    // Skips the 8 or 7 characters of the scheme.
    std::string_view rest = std::string_view(address).substr(tls ? 8 : 7);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::string_view path = authority.size() < rest.size() ? rest.substr(authority.size() + 1) : "";
    const auto at = authority.rfind('@');
    const std::string_view userinfo = at == std::string_view::npos ? "" : authority.substr(0, at);
    const std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A ':' in the user part would carry a password on the command line, so the address is
    // refused.
    if (userinfo.find(':') != std::string_view::npos)
        throw Exception("the IMAP address holds a password, which anyone on this machine could read from the "
                        "process list: give it with --password-file or --password-env");
    server_ = std::string(tls ? "imaps://" : "imap://") + std::string(authority);
    if (userinfo.empty())
        throw Exception("the address \"" + server_ + "\" names no user (imaps://USER@HOST/FOLDER)");
    if (hostport.empty() || hostport.find_first_of(" ?#") != std::string_view::npos)
        throw Exception("the address \"" + server_ + "\" names no server (imaps://USER@HOST/FOLDER)");
    if (path.find_first_of(";?#") != std::string_view::npos)
        throw Exception("the address \"" + address +
                        "\" holds more than a folder (write ; ? and # in a name as %3B %3F %23)");
    // Trailing slashes are dropped, and an empty folder becomes INBOX.
    folder_ = PercentDecoded(path);
    while (!folder_.empty() && folder_.back() == '/') folder_.pop_back();
    if (folder_.empty()) folder_ = "INBOX";
    // The same server however it is written, so that a run knows what the runs
    // before it read: the host in small letters, the usual port left out.
    std::string host(hostport);
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos &&
        host.substr(colon + 1) == (tls ? "993" : "143"))
        host.resize(colon);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    server_ = std::string(tls ? "imaps://" : "imap://") + std::string(userinfo) + "@" + host;
    // Connections use the host and port as written; only `server_` is made canonical.
    state_->base = std::string(tls ? "imaps://" : "imap://") + std::string(hostport) + "/";
    state_->user = PercentDecoded(userinfo);
    state_->options = std::move(options);
    // `options` was moved from; whatever the parameter still holds of the password is wiped.
    OPENSSL_cleanse(options.Password.data(), options.Password.size());
    // Makes the first handle; the connection itself is opened by the first command.
    state_->Reset();
}

TImapMailbox::~TImapMailbox() = default;

// Lists the server's folders from the answer to libcurl's list request on the base URL, as UTF-8
// names. Any failure raises at once, with no retry.
std::vector<std::string> TImapMailbox::Folders() {
    TState& s = *state_;
    s.allowConnect = true;
    // Some hundreds of folders, a line each.
    const CURLcode rc = s.Perform(s.base, "", true);
    s.allowConnect = false;
    if (rc != CURLE_OK) {
        const std::string why = s.Why(rc, "");
        s.Reset();
        throw Exception(server_ + ": " + why);
    }
    std::vector<std::string> folders;
    for (auto line : Lines(s.received)) {
        // * LIST (\HasNoChildren) "." "Name with blanks"
        if (line.substr(0, 7) != "* LIST ") continue;
        line.remove_prefix(7);
        const auto close = line.find(')');
        // Parses "* LIST (flags) delimiter name": lines of any other shape are skipped.
        if (line.empty() || line[0] != '(' || close == std::string_view::npos) continue;
        std::string flags(line.substr(0, close + 1));
        for (char& c : flags) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Folders that cannot be selected are left out, whatever case the server writes their
        // flags in.
        if (flags.find("\\noselect") != std::string::npos || flags.find("\\nonexistent") != std::string::npos)
            continue;
        line.remove_prefix(close + 1);
        while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
        // The hierarchy delimiter: a quoted character or NIL.
        if (!line.empty() && line[0] == '"') {
            // A quoted delimiter ends at index 2, as in ".", or at index 3 when it is escaped, as
            // in "\\".
            const auto end = line.find('"', line.size() > 1 && line[1] == '\\' ? 3 : 2);
            if (end == std::string_view::npos) continue;
            line.remove_prefix(end + 1);
        } else if (StartsWithNoCase(line, "nil")) {
            line.remove_prefix(3);
        }
        while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
        std::string name;
        if (!line.empty() && line[0] == '"') {
            // A backslash inside a quoted name keeps the character after it, so "a\"b" gives a"b.
            for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                name += line[i];
            }
        } else if (!line.empty() && line[0] != '{') {
            name = std::string(line);
        }
        // Server names are in modified UTF-7 and are returned as UTF-8.
        if (!name.empty()) folders.push_back(Utf8OfImapFolder(name));
    }
    return folders;
}

void TImapMailbox::ForEachMessage(
    const std::string& folder,
    const std::function<bool(std::uint32_t uidValidity, std::uint32_t uid)>& wanted,
    const std::function<void(std::uint32_t uidValidity, std::uint32_t uid, std::string_view bytes)>& message,
    const TProgressEvent& progress) {
    TState& s = *state_;
    const std::string label = server_ + "/" + folder;
    std::vector<std::uint32_t> uids;
    // The first examine of this call accepts any UIDVALIDITY. Its value then becomes `expected`,
    // so a later re-examine that finds another value raises.
    s.expected = 0;
    s.Retrying(folder, label, [] { return CURLE_OK; });
    const std::uint32_t validity = s.expected = s.uidValidity;
    const std::uint64_t count = s.exists;
    // The UIDs a few dozen at a time: libcurl (7.88) counts a long answer's
    // lines against its limit over and over, and gives up on some hundreds.
    for (std::uint64_t first = 1; first <= count; first += kListBlock) {
        const std::string range =
            std::to_string(first) + ":" + std::to_string(std::min(count, first + kListBlock - 1));
        s.Retrying(folder, label, [&] {
            // Answers look like "* 5 FETCH (UID 42)"; the UID is taken from each.
            const CURLcode rc = s.Perform(s.FolderUrl(folder), "FETCH " + range + " (UID)");
            if (rc == CURLE_OK)
                for (const auto line : Lines(s.received))
                    if (const auto uid = NumberAfter(line, "(UID "))
                        uids.push_back(static_cast<std::uint32_t>(*uid));
            return rc;
        });
    }
    // Messages removed meanwhile move the others' numbers: a UID may come twice.
    std::sort(uids.begin(), uids.end());
    // The list is sorted, so `wanted` and `message` see UIDs in ascending order, each once.
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    for (std::size_t i = 0; i < uids.size(); ++i) {
        const std::uint32_t uid = uids[i];
        // `wanted` is asked about every listed UID; only those it accepts are fetched.
        if (wanted(validity, uid)) {
            const CURLcode rc = s.Retrying(
                folder, label + ", UID " + std::to_string(uid),
                [&] {
                    // The URL names the message by UIDVALIDITY and UID, so libcurl fetches that
                    // message from the examined folder.
                    return s.Perform(s.FolderUrl(folder) + ";UIDVALIDITY=" + std::to_string(validity) +
                                     ";UID=" + std::to_string(uid));
                },
                true);
            // A message another mail program removed meanwhile is passed over.
            if (rc == CURLE_OK) message(validity, uid, s.received);
        }
        // Called after each UID, fetched or not, with the count done so far and the total.
        if (progress) progress(i + 1, i + 1, uids.size());
    }
}

} // namespace qv
