#include "ExportFile.h"

#include "base/Exception.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

void CheckExportTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Exception("cannot write \"" + path + "\": it is a folder");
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
    CheckExportTarget(path);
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
