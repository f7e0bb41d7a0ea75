// Where quorvel-orders finds messages: the files `list` reads (order documents,
// mails, mbox files, Maildir folders), and beyond them the folders of an IMAP
// server, one message on standard input, and the Maildir++ folders of a Maildir.
// Each message comes with a place that names it and a key that finds it again.
#pragma once

#include "Mailboxes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TSourceOptions {
    bool AllFolders = false; // a Maildir's Maildir++ folders, every folder of a server
    bool MarkSeen = false;   // on a server, messages read are marked seen
    std::string PasswordFile, PasswordEnv, CaFile;
    int Timeout = 60;
};

// Takes args[i], and the value after it, when it is one of the options above.
// Raises Exception for a missing or wrong value.
bool TakeSourceOption(const std::vector<std::string>& args, std::size_t& i, TSourceOptions& options);

// Raises Exception for sources that cannot be read as named: an IMAP address
// that is none, or holds a password, or comes without a password option; "-"
// named twice. Nothing is read or sent.
void CheckSources(const std::vector<std::string>& sources, const TSourceOptions& options);

// The options as --help describes them.
extern const char* const kSourceOptionsHelp;

// A Maildir and, when asked, its Maildir++ folders (".Orders", ".Orders.2024"), by name.
std::vector<std::string> MaildirFolders(const std::string& maildir, bool allFolders);

// True for "-", one message on standard input.
bool IsStandardInput(std::string_view source);

// Where a message was found: its folder (an mbox, a Maildir, a server's
// folder, a single file), a key that stays the same for as long as the message
// does, and its name for people ("message 3", "new/1718.M2P9.host", "UID 42").
struct TMessagePlace {
    std::string Folder, Key, Label;
    std::string Source() const { return Label.empty() ? Folder : Folder + ", " + Label; }
};

// What a source's messages are handed to.
class TMessageReader {
public:
    virtual ~TMessageReader() = default;
    // Whether to read the message at all (a reader that keeps what it read says
    // no to what it kept before). Asked before a message is read where the key
    // allows it (a Maildir's file name, a server's UID), else after.
    virtual bool Wanted(const TMessagePlace&) { return true; }
    virtual void Mail(const TMessagePlace& at, std::string_view message) = 0;
    virtual void Document(const TMessagePlace& at, std::string_view text) = 0;
    // A source, or a message of one, that could not be read.
    virtual void Failure(const std::string& text) = 0;
    // A mailbox being read: messages so far, done out of total (bytes or messages).
    virtual void Progress(const std::string& mailbox, std::uint64_t messages, std::uint64_t done,
                          std::uint64_t total) = 0;
};

// Reads a source as the command line names it: a file or folder, "-", or an
// imap:// or imaps:// address.
void ReadSource(const std::string& source, const TSourceOptions& options, TMessageReader& reader);

} // namespace qv
