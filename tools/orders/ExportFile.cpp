#include "ExportFile.h"

#include "base/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

TExportFile::TExportFile(const std::string& path, bool ownerOnly) : path_(path), ownerOnly_(ownerOnly) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Exception("cannot write \"" + path + "\": it is a folder");
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string templ = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) throw Exception("cannot write \"" + path + "\": " + SysErrorMessage(errno));
    temp_ = templ;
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
}

} // namespace qv
