#include "ExportFile.h"

#include "base/Exception.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {

namespace {

// The unfinished files, for the signal handler: fixed buffers, no allocation there.
constexpr int kSlots = 4;
constexpr std::size_t kPathMax = 4096;
char pendingPaths[kSlots][kPathMax];
volatile sig_atomic_t pendingUsed[kSlots];

int Remember(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!pendingUsed[i]) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i] = 1;
            return i;
        }
    return -1;
}

void Forget(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

void OnSignal(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (pendingUsed[i]) ::unlink(pendingPaths[i]);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True when the path leads through /proc to an open descriptor (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), whatever that descriptor is open on.
bool ThroughProc(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        const std::string folder = FolderOf(path);
        char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
        if (!real) return false;
        const std::string base = real;
        std::free(real);
        if (base == "/proc" || base.rfind("/proc/", 0) == 0) return true;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : base + "/" + target;
    }
    return false;
}

// A pipe, a device, or what standard output is open on: written into where it
// is, as a shell redirection would; nothing can be made beside it. Any other
// path, in /dev/shm too, is an ordinary file.
bool WrittenInPlace(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return true;
    return ThroughProc(path);
}

bool IsNullDevice(const struct stat& st) {
    return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// Card numbers go nowhere another user could read them: never into a file of
// someone else's (one planted in /tmp or /dev/shm), never into a pipe, device or
// file that others may read. A file of ours is replaced by an owner-only one.
void CheckPrivate(const std::string& path, const struct stat& st, bool inPlace) {
    if (IsNullDevice(st)) return; // whatever goes there is gone
    const std::string refusal = "will not write card numbers to \"" + path + "\": ";
    if (st.st_uid != ::geteuid()) throw Exception(refusal + "it belongs to another user");
    if (inPlace && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        throw Exception(refusal + "others may read it (name a new file instead: it is made owner-only)");
}

} // namespace

void CheckExportTarget(const std::string& path, bool cards) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Exception("cannot write \"" + path + "\": it is a folder");
    if (WrittenInPlace(path)) {
        if (cards && ::stat(path.c_str(), &st) == 0) CheckPrivate(path, st, true);
        return;
    }
    if (cards && ::lstat(path.c_str(), &st) == 0) CheckPrivate(path, st, false);
    // A file the user made read-only is kept, as a shell redirection would keep it.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0))
        throw Exception("cannot write \"" + path + "\": it is read-only");
    const std::string folder = FolderOf(path);
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        throw Exception("cannot write \"" + path + "\": " + SysErrorMessage(errno));
}

void RemoveExportsOnSignals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::signal(sig, OnSignal);
    }
}

TExportFile::TExportFile(const std::string& path, bool ownerOnly) : path_(path), ownerOnly_(ownerOnly) {
    CheckExportTarget(path, ownerOnly);
    if (WrittenInPlace(path)) {
        // Appended: /dev/stdout or /dev/stderr redirected to a file keeps what went there before.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ownerOnly && ::fstat(fd, &st) == 0) {
            try {
                CheckPrivate(path, st, true); // what was opened, not what was looked at before
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        if (fd < 0 || !(file_ = ::fdopen(fd, "ab"))) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw Exception("cannot write \"" + path + "\": " + SysErrorMessage(err));
        }
        return;
    }
    const std::string folder = FolderOf(path);
    std::string templ = folder + "." + path.substr(folder.size()) + ".XXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) throw Exception("cannot write \"" + path + "\": " + SysErrorMessage(errno));
    temp_ = templ;
    slot_ = Remember(temp_);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp_.c_str());
        throw Exception("cannot write \"" + path + "\": " + SysErrorMessage(err));
    }
}

TExportFile::~TExportFile() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    Forget(slot_);
}

void TExportFile::Commit() {
    int err = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno ? errno : EIO;
    if (temp_.empty()) { // written in place
        if (std::fclose(file_) != 0 && !err) err = errno;
        file_ = nullptr;
        if (err) throw Exception("cannot write \"" + path_ + "\": " + SysErrorMessage(err));
        return;
    }
    if (!err && !ownerOnly_) {
        // Without card numbers the file gets the rights the user's files get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(::fileno(file_), 0666 & ~mask) != 0) err = errno;
    }
    if (!err && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(file_) != 0 && !err) err = errno;
    file_ = nullptr;
    if (!err && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err) throw Exception("cannot write \"" + path_ + "\": " + SysErrorMessage(err));
    temp_.clear();
    Forget(slot_);
    slot_ = -1;
}

} // namespace qv
