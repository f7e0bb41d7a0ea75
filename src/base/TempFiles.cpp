#include "base/TempFiles.h"

#include "base/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

namespace {

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

struct RunFolderHolder {
    std::string path;
    pid_t owner = 0;
    ~RunFolderHolder() {
        // A forked child must not remove its parent's folder.
        if (!path.empty() && owner == getpid()) RemoveTreeQuietly(path);
    }
};

RunFolderHolder& Holder() {
    static RunFolderHolder holder;
    return holder;
}

// The folder the process started in, taken before main runs: a relative TMPDIR names a
// folder there, wherever the current folder is moved later (the destination dialog does).
char gStartFolder[4096];
__attribute__((constructor)) void RememberStartFolder() {
    if (!::getcwd(gStartFolder, sizeof gStartFolder)) gStartFolder[0] = '\0';
}

// What the signal handler needs: nothing there may allocate. The handler is installed
// and the name set before the folder is made, so that no moment escapes it.
char gRunFolder[4096];
std::atomic<bool> gRunFolderNamed{false};
pid_t gRunFolderOwner = 0;

// Files the handler removes, each armed with the process that guards it.
constexpr int kGuardSlots = 8;
char gGuarded[kGuardSlots][4096];
pid_t gGuardOwner[kGuardSlots];
enum : int { kSlotFree, kSlotTaken, kSlotArmed };
std::atomic<int> gGuardState[kGuardSlots];

// Empties the folder open as dir and everything below it with system calls only.
void RemoveBelowSignalSafe(int dir, int depth) {
    alignas(8) char buffer[2048];
    // Entries removed while the folder is read may hide others: read again until a pass removes nothing.
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        ::lseek(dir, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                at += length;
                if (length == 0) break;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (::unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth >= 16) continue;
                const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                RemoveBelowSignalSafe(sub, depth + 1);
                ::close(sub);
                if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        if (!removed) break;
    }
}

// The run folder holds the deciphered full archive during an installation, and a guarded
// file is a partial output: neither may stay behind when the process is stopped by a signal.
void CleanUpAndDie(int signal) {
    const int saved = errno;
    for (int i = 0; i < kGuardSlots; ++i)
        if (gGuardState[i].load() == kSlotArmed && gGuardOwner[i] == ::getpid()) ::unlink(gGuarded[i]);
    if (gRunFolderNamed.load() && ::getpid() == gRunFolderOwner) {
        // Another thread may still be writing there: empty it until it goes.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int dir = ::open(gRunFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0) break;
            RemoveBelowSignalSafe(dir, 0);
            ::close(dir);
            if (::rmdir(gRunFolder) == 0 || errno != ENOTEMPTY) break;
        }
    }
    errno = saved;
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Once per process: every guarded file (one per member expanded) asked again before.
void InstallCleanupOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Also the signals of a crash: the run folder may hold an order with card data.
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = CleanUpAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Six letters for a new name, as mkdtemp would choose them.
std::string RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6];
    if (::getentropy(random, sizeof random) != 0) throw EFCreateError(SysErrorMessage(errno));
    std::string letters;
    for (const std::uint8_t r : random) letters += kLetters[r % (sizeof kLetters - 1)];
    return letters;
}

} // namespace

void TSignalGuard::Guard(const std::string& path) {
    Release();
    if (path.size() >= sizeof gGuarded[0]) return;
    for (int i = 0; i < kGuardSlots; ++i) {
        int expected = kSlotFree;
        if (!gGuardState[i].compare_exchange_strong(expected, kSlotTaken)) continue;
        std::memcpy(gGuarded[i], path.c_str(), path.size() + 1);
        gGuardOwner[i] = ::getpid();
        InstallCleanupOnSignals();
        gGuardState[i] = kSlotArmed;
        slot_ = i;
        return;
    }
}

void TSignalGuard::Release() {
    if (slot_ >= 0) gGuardState[slot_] = kSlotFree;
    slot_ = -1;
}

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? env : "/tmp";
    if (folder[0] != '/' && gStartFolder[0]) folder = WithSlash(gStartFolder) + folder;
    return WithSlash(folder);
}

std::string RunFolder() {
    static std::mutex m;
    std::lock_guard lock(m);
    auto& h = Holder();
    if (h.path.empty()) {
        const std::string prefix = TempFolder() + "quorvel-";
        if (prefix.size() + 7 > sizeof gRunFolder)
            throw EFCreateError("Cannot create folder \"" + prefix + "XXXXXX\". " +
                                SysErrorMessage(ENAMETOOLONG));
        std::string folder;
        // Named and made here rather than by mkdtemp, so that a signal arriving at any
        // moment finds the name in the handler's hands. A name already taken is passed
        // over before it is handed over: the handler must never reach another's folder.
        InstallCleanupOnSignals();
        gRunFolderOwner = ::getpid();
        for (int attempt = 0;; ++attempt) {
            try {
                folder = prefix + RandomLetters();
            } catch (const EFCreateError& e) {
                throw EFCreateError("Cannot create folder \"" + prefix + "XXXXXX\". " + e.Message());
            }
            struct stat st {};
            int error = EEXIST;
            if (::lstat(folder.c_str(), &st) != 0) {
                std::memcpy(gRunFolder, folder.c_str(), folder.size() + 1);
                gRunFolderNamed = true;
                if (::mkdir(folder.c_str(), 0700) == 0) break;
                error = errno;
                gRunFolderNamed = false;
            }
            if (error != EEXIST || attempt >= 100)
                throw EFCreateError("Cannot create folder \"" + folder + "\". " + SysErrorMessage(error));
        }
        ::chmod(folder.c_str(), 0700);
        h.path = WithSlash(folder);
        h.owner = getpid();
    }
    return h.path;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& extension, TSignalGuard* guard, int* keep) {
    const std::string start = WithSlash(folder.empty() ? TempFolder() : folder) + prefix;
    // Kept open rather than opened again: truncating it on a second open would also make
    // ext4 write it out when it is closed.
    const auto handOver = [keep](int fd) {
        if (keep)
            *keep = fd;
        else
            ::close(fd);
    };
    if (!guard) {
        std::string templ = start + "XXXXXX" + extension;
        const int fd = ::mkostemps(templ.data(), static_cast<int>(extension.size()), O_CLOEXEC);
        if (fd < 0) throw EFCreateError("Cannot create file \"" + templ + "\". " + SysErrorMessage(errno));
        handOver(fd);
        return templ;
    }
    // Guarded before it is made, so that no moment escapes the handler; a name already
    // taken is passed over first, so that the handler never reaches another's file.
    for (int attempt = 0;; ++attempt) {
        std::string name;
        try {
            name = start + RandomLetters() + extension;
        } catch (const EFCreateError& e) {
            throw EFCreateError("Cannot create file \"" + start + "XXXXXX" + extension + "\". " +
                                e.Message());
        }
        struct stat st {};
        int error = EEXIST;
        if (::lstat(name.c_str(), &st) != 0) {
            guard->Guard(name);
            const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                handOver(fd);
                return name;
            }
            error = errno;
            guard->Release();
        }
        if (error != EEXIST || attempt >= 100)
            throw EFCreateError("Cannot create file \"" + name + "\". " + SysErrorMessage(error));
    }
}

std::string CreateUniqueFolder(const std::string& folder, const std::string& prefix) {
    std::string templ = WithSlash(folder.empty() ? TempFolder() : folder) + prefix + "XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw EFCreateError("Cannot create folder \"" + templ + "\". " + SysErrorMessage(errno));
    return WithSlash(templ);
}

void DeleteFileQuietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveTreeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

TTempFile::TTempFile(const std::string& prefix, const std::string& extension, const std::string& folder)
    : path_(CreateUniqueFile(folder, prefix, extension)) {}

TTempFile::~TTempFile() {
    DeleteFileQuietly(path_);
}

} // namespace qv
