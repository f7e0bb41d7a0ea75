/*
 * Keeps one process-wide program file, first taken from /proc/self/exe and replaceable through
 * SetProgramFile. ProgramFolder derives its folder from whichever file is current. The static
 * inside Current() calls RunningFile on first use only.
 */
#include "base/ProgramFile.h"

#include <string>
#include <unistd.h>

namespace qv {

TPath RunningFile() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no NUL and cuts a long target silently. A result that fills all 4096 bytes may
    // therefore be cut, so it is refused like a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return TPath(buffer);
}

namespace {

TPath& Current() {
    static TPath file = RunningFile();
    return file;
}

} // namespace

void SetProgramFile(const TPath& file) {
    Current() = file;
}

TPath ProgramFile() {
    return Current();
}

TPath ProgramFolder() {
    const std::string& file = Current().Native();
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return TPath(".");
    // A file directly under the root keeps "/" as its folder. A name with no slash gives ".", and
    // so does an empty path.
    return TPath(slash == 0 ? "/" : file.substr(0, slash));
}

} // namespace qv
