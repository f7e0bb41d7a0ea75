#include "Mailboxes.h"

#include "base/Exception.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Opens a regular file for reading; never blocks on a pipe or a device. With
// `gone`, a file that is not there gives -1 instead of an Exception.
int OpenFile(const std::string& path, bool* gone = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && gone && errno == ENOENT) {
        *gone = true;
        return -1;
    }
    if (fd < 0) throw Exception("cannot open \"" + path + "\": " + SysErrorMessage(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception("\"" + path + "\" is no file");
    }
    return fd;
}

std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::string& path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw Exception("cannot read \"" + path + "\": " + SysErrorMessage(errno));
    }
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The value of a "Content-Length:" header line, if it is one.
std::optional<std::uint64_t> ContentLength(std::string_view line) {
    constexpr std::string_view kName = "content-length:";
    if (line.size() <= kName.size()) return std::nullopt;
    for (std::size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
    std::size_t i = kName.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        if (digits == 18) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    if (digits == 0 || i != line.size()) return std::nullopt;
    return value;
}

// A header field's name, a colon: the start of a mail.
bool IsHeaderLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

} // namespace

TInputKind InputKindOf(const std::string& path) {
    if (IsFolder(path)) {
        if (IsFolder(path + "/cur") && IsFolder(path + "/new")) return TInputKind::Maildir;
        throw Exception("\"" + path + "\" is a folder but no Maildir (it has no cur and new folders)");
    }
    TFd fd(OpenFile(path));
    char buffer[4096];
    const std::size_t n = ReadSome(fd.Get(), buffer, sizeof buffer, path);
    std::string_view head(buffer, n);
    while (!head.empty() && (head[0] == '\n' || head[0] == '\r')) head.remove_prefix(1);
    if (StartsWith(head, "From ")) return TInputKind::Mbox;
    if (IsHeaderLine(head.substr(0, head.find('\n')))) return TInputKind::Mail;
    return TInputKind::Document;
}

void TLineCutter::Append(std::string& out, std::string_view chunk) {
    auto keep = [&](std::string_view part) { // the rest of the current line
        if (lineLength_ < kMaxMailLine) out.append(part.substr(0, kMaxMailLine - lineLength_));
        lineLength_ += part.size();
    };
    const char* data = chunk.data();
    const std::size_t size = chunk.size();
    const void* lf = std::memchr(data, '\n', size);
    const std::size_t firstLf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data, '\r', firstLf);
    const std::size_t first = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : firstLf;
    if (first == size) {
        keep(chunk);
        return;
    }
    keep(chunk.substr(0, first));
    // Lines that begin and end in the chunk are shorter than the bound, and so is the last one's start.
    const void* lastLf = ::memrchr(data, '\n', size);
    const void* lastCr = ::memrchr(data, '\r', size);
    const char* last = std::max(static_cast<const char*>(lastLf), static_cast<const char*>(lastCr));
    const std::size_t after = static_cast<std::size_t>(last - data) + 1;
    out.append(chunk.substr(first, after - first));
    lineLength_ = size - after;
    out.append(chunk.substr(after));
}

std::string ReadWholeFile(const std::string& path, bool* gone) {
    if (gone) *gone = false;
    TFd fd(OpenFile(path, gone));
    if (fd.Get() < 0) return {};
    std::string out;
    TLineCutter cutter;
    char buffer[65536];
    while (const std::size_t n = ReadSome(fd.Get(), buffer, sizeof buffer, path))
        cutter.Append(out, std::string_view(buffer, n));
    return out;
}

void ForEachMboxMessage(const std::string& path,
                        const std::function<void(std::uint64_t number, std::string_view bytes)>& message,
                        const TProgressEvent& progress) {
    TFd fd(OpenFile(path));
    struct stat st {};
    ::fstat(fd.Get(), &st);
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::vector<char> buffer(1 << 16);
    std::string pending;          // a line not yet ended, cut to kMaxMailLine
    std::size_t pendingBytes = 0; // its length in the file
    std::string current;          // the message being gathered
    bool inMessage = false;
    bool inHeader = false;
    bool lastBlank = true; // a "From " line starts a message only after an empty line
    std::optional<std::uint64_t> length; // the header's Content-Length
    bool counted = false;                // the body is as long as its Content-Length says
    std::uint64_t bodyEnd = 0;
    std::uint64_t number = 0, consumed = 0, done = 0; // done: up to the last message handed on
    auto finish = [&] {
        if (!inMessage) return;
        // The empty line before the next "From " line separates; it is not the message's.
        if (current.size() >= 2 && current.compare(current.size() - 2, 2, "\n\n") == 0)
            current.pop_back();
        else if (current.size() >= 4 && current.compare(current.size() - 4, 4, "\r\n\r\n") == 0)
            current.resize(current.size() - 2);
        message(++number, current);
        current.clear();
        if (progress) progress(number, done, total);
    };
    // A Content-Length is taken where the file agrees with it, as mail readers
    // take it: it ends at an empty line before a "From " line, or at the end.
    auto agrees = [&](std::uint64_t end) {
        struct stat now {};
        if (::fstat(fd.Get(), &now) != 0 || end > static_cast<std::uint64_t>(now.st_size)) return false;
        char after[8];
        ssize_t n;
        do
            n = ::pread(fd.Get(), after, sizeof after, static_cast<off_t>(end));
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        const std::string_view rest(after, static_cast<std::size_t>(n));
        for (const std::string_view blank : {"\n", "\r\n"})
            if (StartsWith(rest, blank))
                return rest.size() == blank.size() || StartsWith(rest.substr(blank.size()), "From ");
        return rest.empty();
    };
    // A line and the bytes it took in the file (more when it was cut).
    auto line = [&](std::string_view l, std::size_t bytes) {
        done = consumed;
        const std::uint64_t at = consumed;
        consumed += bytes;
        bool boundary = lastBlank;
        if (counted) {
            // Lines that begin with "From " inside a counted body are the body's
            // own: writers that count do not quote them.
            if (at < bodyEnd) {
                current.append(l);
                return;
            }
            counted = false;
            boundary = true; // the next message may follow at once
        }
        if (boundary && StartsWith(l, "From ")) {
            finish();
            inMessage = true;
            inHeader = true;
            length.reset();
            lastBlank = false;
            return;
        }
        const bool blank = l == "\n" || l == "\r\n";
        lastBlank = blank;
        if (!inMessage) return; // text before the first "From " line
        if (inHeader) {
            if (blank) {
                inHeader = false;
                if (length && agrees(consumed + *length)) {
                    counted = true;
                    bodyEnd = consumed + *length;
                }
            } else if (!length) {
                length = ContentLength(l);
            }
        }
        // ">From " was "From " before the mailbox quoted it (and ">>From " was ">From ").
        std::size_t quotes = 0;
        while (quotes < l.size() && l[quotes] == '>') ++quotes;
        if (quotes > 0 && StartsWith(l.substr(quotes), "From ")) l.remove_prefix(1);
        current.append(l);
    };
    for (;;) {
        const std::size_t n = ReadSome(fd.Get(), buffer.data(), buffer.size(), path);
        if (n == 0) break;
        std::string_view chunk(buffer.data(), n);
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                if (pendingBytes < kMaxMailLine) pending.append(chunk.substr(0, kMaxMailLine - pendingBytes));
                pendingBytes += chunk.size();
                break;
            }
            if (pendingBytes == 0) {
                line(chunk.substr(0, nl + 1), nl + 1);
            } else {
                if (pendingBytes < kMaxMailLine)
                    pending.append(chunk.substr(0, std::min(nl, kMaxMailLine - pendingBytes)));
                pending += '\n';
                line(pending, pendingBytes + nl + 1);
                pending.clear();
                pendingBytes = 0;
            }
            chunk.remove_prefix(nl + 1);
        }
    }
    if (pendingBytes > 0) line(pending, pendingBytes);
    done = consumed;
    finish();
}

namespace {

// The unique part of a Maildir message's name, before the ":" of its flags.
std::string_view UniqueName(std::string_view name) {
    return name.substr(0, name.find(':'));
}

std::uint64_t NameKey(std::string_view unique) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (const char c : unique) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return h;
}

// The messages read so far, by the key of their unique name: eight bytes each,
// kept sorted but for the last few added.
class TReadSet {
public:
    void Reserve(std::size_t n) { sorted_.reserve(n); }
    void Add(std::uint64_t key) {
        recent_.push_back(key);
        if (recent_.size() < kRecent) return;
        // Merged in from the back, in place: no second copy of the keys.
        std::sort(recent_.begin(), recent_.end());
        std::size_t i = sorted_.size(), j = recent_.size();
        sorted_.resize(i + j);
        for (std::size_t k = sorted_.size(); j > 0;) {
            if (i > 0 && sorted_[i - 1] > recent_[j - 1])
                sorted_[--k] = sorted_[--i];
            else
                sorted_[--k] = recent_[--j];
        }
        recent_.clear();
    }
    bool Has(std::uint64_t key) const {
        return std::binary_search(sorted_.begin(), sorted_.end(), key) ||
               std::find(recent_.begin(), recent_.end(), key) != recent_.end();
    }

private:
    static constexpr std::size_t kRecent = 256;
    std::vector<std::uint64_t> sorted_, recent_;
};

} // namespace

void ForEachMaildirMessage(
    const std::string& folder,
    const std::function<void(const std::string& path, std::string_view bytes)>& message,
    const std::function<void(const std::string& error)>& failure, const TProgressEvent& progress,
    const std::function<bool(const std::string& path)>& wanted) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // One pass to count, for the progress; names are never all held at once.
    auto walk = [&](const std::function<void(const std::string& sub, const char* name)>& each, bool report) {
        for (const char* sub : {"new", "cur"}) {
            const std::string dir = base + sub;
            std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
            if (!d) {
                if (report) failure("cannot read the folder \"" + dir + "\": " + SysErrorMessage(errno));
                continue;
            }
            while (const dirent* e = ::readdir(d.get()))
                if (e->d_name[0] != '.') each(sub, e->d_name);
        }
    };
    std::uint64_t total = 0;
    if (progress) walk([&](const std::string&, const char*) { ++total; }, false);
    std::uint64_t done = 0;
    // A mail program may move a message from new/ to cur/, or change its flags
    // (which are in its name), while it is read: a message is one message
    // whatever its name says, and one gone is looked for in cur/ under its new name.
    TReadSet read;
    read.Reserve(total);
    std::vector<std::pair<std::uint64_t, std::string>> curNames; // listed when first needed
    auto movedTo = [&](std::string_view unique, const std::string& gone) -> std::string {
        for (int listing = 0; listing < 2; ++listing) {
            for (const auto& [key, name] : curNames)
                if (key == NameKey(unique) && UniqueName(name) == unique && base + "cur/" + name != gone)
                    return base + "cur/" + name;
            curNames.clear();
            std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir((base + "cur").c_str()), ::closedir);
            if (!d) return {};
            while (const dirent* e = ::readdir(d.get()))
                if (e->d_name[0] != '.') curNames.emplace_back(NameKey(UniqueName(e->d_name)), e->d_name);
        }
        return {};
    };
    walk(
        [&](const std::string& sub, const char* name) {
            const std::string_view unique = UniqueName(name);
            const std::uint64_t key = NameKey(unique);
            if (read.Has(key)) return; // read before under another name
            std::string path = base + sub + "/" + name, bytes;
            if (wanted && !wanted(path)) {
                read.Add(key);
                ++done;
                if (progress) progress(done, done, total);
                return;
            }
            try {
                bool gone = false;
                bytes = ReadWholeFile(path, &gone);
                if (gone) {
                    const std::string moved = movedTo(unique, path);
                    if (!moved.empty()) bytes = ReadWholeFile(moved, &gone);
                    if (moved.empty() || gone) {
                        failure("\"" + path + "\" was removed while the Maildir was read");
                        return;
                    }
                    path = moved;
                }
            } catch (const Exception& e) {
                failure(e.Message());
                return;
            }
            read.Add(key);
            message(path, bytes);
            ++done;
            if (progress) progress(done, done, total);
        },
        true);
}

} // namespace qv
