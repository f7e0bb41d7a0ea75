// The inputs quorvel-orders reads: order documents, single mails, mbox files
// and Maildir folders. Mailboxes are read one message at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

enum class TInputKind { Document, Mail, Mbox, Maildir };

// What a path holds, from its first bytes. Raises Exception when it cannot be
// read or is a folder but no Maildir.
TInputKind InputKindOf(const std::string& path);

// Reports progress of a long read: messages so far, and done out of total in
// whatever unit the reader counts (bytes of an mbox, files of a Maildir).
using TProgressEvent = std::function<void(std::uint64_t messages, std::uint64_t done, std::uint64_t total)>;

// Calls `message` with each message of the mbox (1, 2, ...) without its "From "
// line, ">From " lines unquoted, lines cut to kMaxMailLine. A message whose
// Content-Length agrees with the file (it ends at an empty line before a "From "
// line, or at the end) is that long, whatever "From " lines its body holds.
// Raises Exception when the file cannot be read.
void ForEachMboxMessage(const std::string& path,
                        const std::function<void(std::uint64_t number, std::string_view bytes)>& message,
                        const TProgressEvent& progress);

// Calls `message` with each message file of the Maildir (new/, then cur/) and
// its path, once whatever its flags: a message a mail program moves or marks
// while it is read (new/X to cur/X:2,S) is read once, where it is found;
// `failure` with what went wrong for a file or folder that cannot be read.
// `wanted`, when given, is asked by the path first whether to read a file at all.
void ForEachMaildirMessage(
    const std::string& folder,
    const std::function<void(const std::string& path, std::string_view bytes)>& message,
    const std::function<void(const std::string& error)>& failure, const TProgressEvent& progress,
    const std::function<bool(const std::string& path)>& wanted = {});

// Lines of mail are at most 998 characters; nothing an order needs is longer
// than this. Longer lines are cut when read, so that a hostile file costs no memory.
constexpr std::size_t kMaxMailLine = 1 << 20;

// Appends text read in pieces, each line (ended by LF or CR) cut to kMaxMailLine
// bytes, its end kept.
class TLineCutter {
public:
    void Append(std::string& out, std::string_view chunk);

private:
    std::size_t lineLength_ = 0; // of the line not yet ended
};

// The whole of a file that is not a mailbox, lines cut to kMaxMailLine. Raises
// Exception; with `gone`, a file that is not there sets it and gives "" instead.
std::string ReadWholeFile(const std::string& path, bool* gone = nullptr);

} // namespace qv
