#include "base/TempFiles.h"

#include "base/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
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

} // namespace

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    return WithSlash(env && *env ? env : "/tmp");
}

std::string RunFolder() {
    static std::mutex m;
    std::lock_guard lock(m);
    auto& h = Holder();
    if (h.path.empty()) {
        std::string templ = TempFolder() + "quorvel-XXXXXX";
        if (!::mkdtemp(templ.data()))
            throw EFCreateError("Cannot create folder \"" + templ + "\". " + SysErrorMessage(errno));
        ::chmod(templ.c_str(), 0700);
        h.path = WithSlash(templ);
        h.owner = getpid();
    }
    return h.path;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& extension) {
    std::string templ = WithSlash(folder.empty() ? TempFolder() : folder) + prefix + "XXXXXX" + extension;
    const int fd = ::mkstemps(templ.data(), static_cast<int>(extension.size()));
    if (fd < 0) throw EFCreateError("Cannot create file \"" + templ + "\". " + SysErrorMessage(errno));
    ::close(fd);
    return templ;
}

void DeleteFileQuietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveTreeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

TTempFile::TTempFile(const std::string& prefix, const std::string& extension, const std::string& folder)
    : path_(CreateUniqueFile(folder, prefix, extension)) {}

TTempFile::~TTempFile() { DeleteFileQuietly(path_); }

} // namespace qv
