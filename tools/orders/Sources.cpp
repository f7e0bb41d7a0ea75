/*
 * Turns each named source (standard input, an IMAP address, a Maildir, an mbox or a single file)
 * into calls on a TMessageReader: Wanted asks whether the message at a place should be read, then
 * Mail or Document gets its bytes, Progress reports long reads and Failure gets errors. Each place
 * holds where the message was read, a key that survives renumbering and moves, and a label for
 * people. TakeSourceOption and CheckSources run before any reading, so bad options or a missing
 * password stop the run early. ReadSource hands Exceptions from file sources to Failure, and
 * ReadImap does the same for the server.
 */
#include "Sources.h"

#include "ImapMailbox.h"
#include "Text.h"

#include "base/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace qv {

// Keep in step with TakeSourceOption, which accepts exactly these flags, and with the 1 to 3600
// range it enforces on --timeout.
const char* const kSourceOptionsHelp =
    "      list and import also read, besides files:\n"
    "      imaps://USER@HOST[:PORT][/FOLDER]  a folder on an IMAP server (INBOX when none is named);\n"
    "                   imap://... goes over STARTTLS, which the server must offer; its certificate\n"
    "                   is verified against the system's certificate authorities\n"
    "      -            one message on standard input, as a mail server's delivery rule hands it over\n"
    "      --all-folders  also the Maildir++ folders (.Name) of a Maildir, and every folder of a server\n"
    "      --password-file FILE  the IMAP password is the first line of FILE\n"
    "      --password-env NAME   the IMAP password is the environment variable NAME\n"
    "                   (never on the command line, where anyone could read it)\n"
    "      --ca-file FILE  trusts the certificate authorities in FILE instead of the system's\n"
    "      --timeout S   seconds any wait for the server may take (default 60)\n"
    "      --mark-seen   marks the messages read as seen on the server; otherwise no flag changes\n";

namespace {

// Returns the argument after args[i] and leaves i on it; for {"--timeout", "30"} with i = 0 it
// gives "30" and i = 1. A flag that comes last, or is followed by an empty argument, throws.
std::string Value(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size() || args[i + 1].empty()) throw Exception(args[i] + " needs a value");
    return args[++i];
}

// On an error from either step the path comes back as given, so a file that cannot be resolved
// still gets a place name.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : full.string();
}

// --password-file wins when both are given. An unset or empty variable, or a file whose first line
// is empty, throws rather than trying an empty password.
std::string PasswordOf(const TSourceOptions& o) {
    std::string password;
    if (!o.PasswordFile.empty()) {
        password = ReadWholeFile(o.PasswordFile);
        // The first line; a file written by an editor ends in a line break.
        const auto end = password.find_first_of("\r\n");
        if (end != std::string::npos) {
            // The tail after the line break is zeroed before the string is shortened, so the rest
            // of the file does not linger in its buffer.
            OPENSSL_cleanse(password.data() + end, password.size() - end);
            password.resize(end);
        }
        if (password.empty()) throw Exception("the password file \"" + o.PasswordFile + "\" is empty");
    } else if (!o.PasswordEnv.empty()) {
        const char* value = std::getenv(o.PasswordEnv.c_str());
        if (!value || !*value)
            throw Exception("the environment variable " + o.PasswordEnv + " holds no password");
        password = value;
    } else {
        throw Exception("reading an IMAP server needs --password-file FILE or --password-env NAME");
    }
    return password;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr clamps, so a string shorter than the prefix just compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// The key of a message known by its bytes alone: the first half of their
// SHA-256, in hex (OpenSSL's, which uses the processor's SHA instructions).
std::string MessageKey(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw Exception("OpenSSL cannot compute SHA-256");
    std::string key;
    // Keeps 16 of the 32 digest bytes, two hex digits each, giving a 32-character key; a byte 0xa7
    // becomes "a7".
    for (unsigned int i = 0; i < 16 && i < size; ++i) {
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 15];
    }
    return key;
}

// The Message-ID field of a mail, to tell messages on standard input apart.
std::string MessageIdOf(std::string_view mail) {
    // Walks the header lines only, stopping at the first empty line. A field name of exactly 11
    // bytes ("message-id:") is compared case-insensitively, and the line must be longer than that,
    // so an empty field is passed over. Returns "" when no such field is found.
    while (!mail.empty()) {
        const auto nl = mail.find('\n');
        std::string_view line = mail.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (line.size() > 11) {
            std::string name(line.substr(0, 11));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "message-id:") {
                std::string_view value = line.substr(11);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.remove_suffix(1);
                // The value is trimmed of blanks, cut to 200 bytes and made printable for use in a
                // label.
                return Printable(ToUtf8(value.substr(0, 200)));
            }
        }
        if (nl == std::string_view::npos) break;
        mail.remove_prefix(nl + 1);
    }
    return "";
}

// A header field's name and colon: a mail rather than a saved document.
bool LooksLikeMail(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] > ' ' && text[i] < 127 && text[i] != ':') ++i;
    // True only when a non-empty run of visible, non-colon characters ends in a colon: "Subject:
    // x" passes, while "Hello world" stops at the space and ":x" has an empty name.
    return i > 0 && i < text.size() && text[i] == ':';
}

void ReadStandardInput(TMessageReader& reader) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        // A read interrupted by a signal is retried. Any other error goes to Failure and nothing
        // of the input is read.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reader.Failure("cannot read standard input: " + SysErrorMessage(errno));
            return;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view message = bytes;
    // A delivery agent may hand the message with its mbox "From " line on top.
    if (StartsWith(message, "From ")) {
        const auto nl = message.find('\n');
        message.remove_prefix(nl == std::string_view::npos ? message.size() : nl + 1);
    }
    // Saved documents get no Message-ID and so no label.
    const std::string id = LooksLikeMail(message) ? MessageIdOf(message) : "";
    const TMessagePlace at{"standard input", MessageKey(message), id.empty() ? "" : "Message-ID " + id};
    if (!reader.Wanted(at)) return;
    if (LooksLikeMail(message))
        reader.Mail(at, message);
    else
        reader.Document(at, message);
}

} // namespace

// The Maildir itself always comes first. With allFolders, each entry named with a leading dot that
// has both cur and new directories follows, sorted by name so the order does not depend on the
// directory listing. For example, ".Sent" becomes "mail/.Sent". "." fails the size test and ".."
// is named.
std::vector<std::string> MaildirFolders(const std::string& maildir, bool allFolders) {
    std::vector<std::string> folders = {maildir};
    if (!allFolders) return folders;
    const std::string base = maildir.empty() || maildir.back() == '/' ? maildir : maildir + "/";
    std::vector<std::string> names;
    std::error_code ec;
    // A directory that cannot be listed leaves only the Maildir itself, as ec stops the loop.
    for (const auto& e : std::filesystem::directory_iterator(maildir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() < 2 || name[0] != '.' || name == "..") continue;
        if (std::filesystem::is_directory(base + name + "/cur", ec) &&
            std::filesystem::is_directory(base + name + "/new", ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) folders.push_back(base + n);
    return folders;
}

namespace {

void ReadMaildir(const std::string& path, const TSourceOptions& options, TMessageReader& reader) {
    for (const auto& folder : MaildirFolders(path, options.AllFolders)) {
        const std::string where = ToUtf8(Canonical(folder)), label = ToUtf8(folder);
        // The name before ":2," stays when a mail program moves a message from
        // new/ to cur/ or changes its flags.
        auto place = [&](const std::string& file) {
            // The key is the file name up to its first colon, so "123.host:2,S" and, after a flag
            // change, "123.host:2,RS" share "123.host". The label adds the last three characters
            // of the parent directory, as in "cur/123.host:2,S".
            const auto slash = file.rfind('/');
            const std::string name = file.substr(slash + 1);
            const auto before =
                slash == std::string::npos || slash < 3 ? std::string() : file.substr(slash - 3, 3);
            return TMessagePlace{where, ToUtf8(name.substr(0, name.find(':'))), ToUtf8(before + "/" + name)};
        };
        ForEachMaildirMessage(
            folder, [&](const std::string& file, std::string_view bytes) { reader.Mail(place(file), bytes); },
            [&](const std::string& error) { reader.Failure(ToUtf8(error)); },
            [&](std::uint64_t messages, std::uint64_t done, std::uint64_t total) {
                // Progress is labelled with the folder as named, while places use the canonical
                // path.
                reader.Progress(label, messages, done, total);
            },
            [&](const std::string& file) { return reader.Wanted(place(file)); });
    }
}

void ReadImap(const std::string& address, const TSourceOptions& options, TMessageReader& reader) {
    try {
        TImapOptions imap;
        // The password is read before connecting, so its absence is one Failure for the whole
        // address.
        imap.Password = PasswordOf(options);
        imap.CaFile = options.CaFile;
        imap.Timeout = options.Timeout;
        imap.MarkSeen = options.MarkSeen;
        TImapMailbox box(address, std::move(imap));
        const std::vector<std::string> folders =
            options.AllFolders ? box.Folders() : std::vector<std::string>{box.Folder()};
        for (const auto& folder : folders) {
            const std::string where = ToUtf8(box.Server() + "/" + folder);
            auto place = [&](std::uint32_t validity, std::uint32_t uid) {
                // The key joins the folder's validity value and the UID, so a UID reused after the
                // server changes its validity gives a new key.
                return TMessagePlace{where, std::to_string(validity) + "." + std::to_string(uid),
                                     "UID " + std::to_string(uid)};
            };
            // Each folder has its own try, so one folder that fails does not stop the others.
            try {
                box.ForEachMessage(
                    folder, [&](std::uint32_t v, std::uint32_t uid) { return reader.Wanted(place(v, uid)); },
                    [&](std::uint32_t v, std::uint32_t uid, std::string_view bytes) {
                        reader.Mail(place(v, uid), bytes);
                    },
                    [&](std::uint64_t messages, std::uint64_t done, std::uint64_t total) {
                        reader.Progress(where, messages, done, total);
                    });
            } catch (const Exception& e) {
                reader.Failure(e.Message());
            }
        }
    } catch (const Exception& e) {
        reader.Failure(e.Message());
    }
}

} // namespace

// Returns false, with i untouched, for anything that is not a source option, leaving it to the
// caller. Options that take a value leave i on that value.
bool TakeSourceOption(const std::vector<std::string>& args, std::size_t& i, TSourceOptions& o) {
    const std::string& a = args[i];
    if (a == "--all-folders") {
        o.AllFolders = true;
    } else if (a == "--mark-seen") {
        o.MarkSeen = true;
    } else if (a == "--password-file") {
        o.PasswordFile = Value(args, i);
    } else if (a == "--password-env") {
        o.PasswordEnv = Value(args, i);
    } else if (a == "--ca-file") {
        o.CaFile = Value(args, i);
        // The file is checked when it is parsed, so an unreadable CA file stops the run before any
        // server is contacted.
        if (::access(o.CaFile.c_str(), R_OK) != 0)
            throw Exception("--ca-file \"" + o.CaFile + "\" cannot be read: " + SysErrorMessage(errno));
    } else if (a == "--timeout") {
        const std::string v = Value(args, i);
        char* end = nullptr;
        const long seconds = std::strtol(v.c_str(), &end, 10);
        // end must reach the terminator, so "30s" fails, and "0" or "4000" are out of range; "30"
        // gives 30. Value has ruled out an empty string.
        if (*end != '\0' || seconds < 1 || seconds > 3600)
            throw Exception("--timeout takes seconds from 1 to 3600, not \"" + v + "\"");
        o.Timeout = static_cast<int>(seconds);
    } else {
        return false;
    }
    return true;
}

bool IsStandardInput(std::string_view source) {
    return source == "-";
}

void CheckSources(const std::vector<std::string>& sources, const TSourceOptions& options) {
    bool input = false, server = false;
    for (const auto& s : sources) {
        if (IsStandardInput(s)) {
            // Standard input can be read only once, so naming "-" twice throws.
            if (input) throw Exception("standard input (-) is named twice");
            input = true;
        } else if (TImapMailbox::IsAddress(s)) {
            // The mailbox is built with default options and discarded, and any Exception its
            // constructor raises escapes to the caller.
            TImapMailbox check(s, TImapOptions{});
            server = true;
        }
    }
    if (server) {
        // The password is fetched only to prove it is available, then zeroed.
        std::string password = PasswordOf(options);
        OPENSSL_cleanse(password.data(), password.size());
    }
}

void ReadSource(const std::string& source, const TSourceOptions& options, TMessageReader& reader) {
    // "-" is tested first, then IMAP addresses. Both are read outside the try below, as each
    // handles its own failures.
    if (IsStandardInput(source)) return ReadStandardInput(reader);
    if (TImapMailbox::IsAddress(source)) return ReadImap(source, options, reader);
    const std::string label = ToUtf8(source);
    try {
        const TInputKind kind = InputKindOf(source);
        // Maildirs name their places per folder, so they return before where is computed.
        if (kind == TInputKind::Maildir) return ReadMaildir(source, options, reader);
        const std::string where = ToUtf8(Canonical(source));
        if (kind == TInputKind::Mbox) {
            ForEachMboxMessage(
                source,
                [&](std::uint64_t number, std::string_view bytes) {
                    // Numbers change when a mail program deletes a message; the bytes do not.
                    const TMessagePlace at{where, MessageKey(bytes), "message " + std::to_string(number)};
                    if (reader.Wanted(at)) reader.Mail(at, bytes);
                },
                [&](std::uint64_t messages, std::uint64_t done, std::uint64_t total) {
                    reader.Progress(label, messages, done, total);
                });
            return;
        }
        const std::string bytes = ReadWholeFile(source);
        // A single file's key is its content digest, and it has no label.
        const TMessagePlace at{where, MessageKey(bytes), ""};
        if (!reader.Wanted(at)) return;
        if (kind == TInputKind::Mail)
            reader.Mail(at, bytes);
        else
            reader.Document(at, bytes);
    } catch (const Exception& e) {
        // Errors from the file kind check, mbox reading or ReadWholeFile become one Failure for
        // the source instead of ending the run.
        reader.Failure(ToUtf8(e.Message()));
    }
}

} // namespace qv
