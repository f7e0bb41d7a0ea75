// A mailbox on an IMAP server, read with libcurl: imaps:// (TLS from the start)
// or imap:// (STARTTLS, required), the server's certificate verified against
// the system's certificate authorities or a file of them. Messages are read
// without touching their flags unless asked to mark them seen.
#pragma once

#include "Mailboxes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TImapOptions {
    std::string Password;  // never shown anywhere
    std::string CaFile;    // certificate authorities to trust instead of the system's
    int Timeout = 60;      // seconds any wait for the server may take
    bool MarkSeen = false; // messages read get the \Seen flag, as a mail program gives them
};

class TImapMailbox {
public:
    // Whether the text is an imap:// or imaps:// address.
    static bool IsAddress(std::string_view text);

    // `address` is imaps://USER@HOST[:PORT][/FOLDER] or imap://...; a password
    // in it is refused. Raises Exception. Nothing is sent before the first read.
    TImapMailbox(const std::string& address, TImapOptions options);
    ~TImapMailbox();
    TImapMailbox(const TImapMailbox&) = delete;
    TImapMailbox& operator=(const TImapMailbox&) = delete;

    // "imaps://user@host:port", as the address gave it.
    const std::string& Server() const { return server_; }
    // The folder the address names (UTF-8); INBOX when it names none.
    const std::string& Folder() const { return folder_; }

    // Every folder on the server that holds messages, by name (UTF-8). Raises Exception.
    std::vector<std::string> Folders();

    // Hands each message of the folder that `wanted` asks for to `message`, by
    // UID; a connection that breaks is opened again and the read goes on where
    // it broke. Raises Exception when the folder cannot be read (what was handed
    // on stays handed on).
    void ForEachMessage(const std::string& folder,
                        const std::function<bool(std::uint32_t uidValidity, std::uint32_t uid)>& wanted,
                        const std::function<void(std::uint32_t uidValidity, std::uint32_t uid,
                                                 std::string_view bytes)>& message,
                        const TProgressEvent& progress);

    struct TState;

private:
    std::string server_, folder_;
    std::unique_ptr<TState> state_;
};

// Folder names as IMAP carries them (RFC 3501's modified UTF-7) and back.
std::string ImapFolderName(std::string_view utf8);
std::string Utf8OfImapFolder(std::string_view name);

} // namespace qv
