/*
 * Maps the archiver's DOS-style view of files onto POSIX calls. Stored names use "\" and disk
 * paths use "/", and member names are confined below the target folder. DOS attribute bytes and
 * date-times are read and set through stat, chmod and utimes. On expansion, ProcessUmask feeds
 * GiveExpandedRights on the open work file, and ReplaceFile then moves that file into place by
 * rename, or by copying it and renaming the copy when the two lie on different file systems.
 * FindMatchingFiles splits an entry with FolderOf and NameOf, which keeps the trailing slash so
 * that folder + name joins directly, and walks folders in sorted order, reporting what it skips
 * through leftOut.
 */
#include "archive/LHAFiles.h"

#include "archive/CompLHA.h"
#include "base/DosDateTime.h"
#include "base/Streams.h"
#include "base/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace qv {

// Only the separators change, so "DOCS\A.TXT" becomes "DOCS/A.TXT".
std::string StoredToDisk(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string DiskToStored(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ConfinedMemberPath(const std::string& storedName) {
    // A NUL inside the name would cut the path short at the system call, so the name is refused;
    // the message shows only the part before the first NUL.
    if (storedName.find('\0') != std::string::npos)
        throw ECompLHAInvalidHeader("Invalid member name in archive: " +
                                    storedName.substr(0, storedName.find('\0')));
    std::string name = storedName;
    // A drive prefix is dropped before splitting, so "C:\X\Y" yields "X/Y".
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::vector<std::string> parts;
    std::size_t from = 0;
    // The loop runs while from <= size so that the part after the last separator is taken too;
    // when to reaches size, from becomes size + 1 and the loop ends.
    while (from <= name.size()) {
        std::size_t to = name.find_first_of("\\/", from);
        if (to == std::string::npos) to = name.size();
        const std::string part = name.substr(from, to - from);
        // Each ".." removes the part before it: "A\..\B" gives "B", while "..\B" has nothing to
        // remove and is refused.
        if (part == "..") {
            if (parts.empty())
                throw ECompLHAInvalidHeader("Refused to expand " + storedName +
                                            ": it leads outside the target folder");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = to + 1;
    }
    // A name that resolves to nothing, such as "\", "." or "A\..", is refused.
    if (parts.empty()) throw ECompLHAInvalidHeader("Invalid member name in archive: " + storedName);
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Symbolic links are followed by stat, so a link reports the attributes of its target.
int DosAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= 0x10;
    else if (S_ISREG(st.st_mode))
        attr |= 0x20;
    // Read-only only when no write bit is set for anyone: mode 0444 on a regular file gives 0x21.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= 0x01;
    const std::string name = NameOf(path);
    // A name of "." or ".." is not treated as hidden.
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= 0x02;
    return attr;
}

bool FileDosDateTime(const std::string& path, std::uint32_t& dateTime) {
    struct stat st {};
    // Directories return false as well as missing files, and dateTime is then left unchanged.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    dateTime = UnixToDosDateTime(st.st_mtime);
    return true;
}

void SetFileDosDateTime(const std::string& path, std::uint32_t dateTime) {
    // Access and modification times are both set, and a date-time that does not convert (-1)
    // leaves the file as it is.
    const std::time_t t = DosDateTimeToUnix(dateTime);
    if (t == -1) return;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ::utimes(path.c_str(), tv);
}

namespace {

bool LooksLikeProgram(const char (&head)[4], ssize_t n) {
    // A shebang needs only 2 bytes read, while the ELF magic needs all 4; n may be short or -1,
    // which matches neither.
    return (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

bool LooksLikeProgram(const std::string& path) {
    char head[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return LooksLikeProgram(head, n);
}

mode_t ExpandedMode(mode_t mode, bool program, int attributes) {
    // Shifting the read bits right by two gives the matching execute bits: 0644 has read bits
    // 0444, which shift to 0111, giving 0755; read-only then turns 0755 into 0555.
    if (program) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    if (attributes & 0x01) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    return mode;
}

} // namespace

// Read from the kernel's status rather than by setting it: setting the umask, even for a
// moment, gives the files and folders another thread creates meanwhile the wrong rights.
unsigned ProcessUmask() {
    // The "e" flag opens the file close-on-exec; the status line holds the umask in octal, which
    // "%o" reads.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(f);
        if (found) return value & 0777;
    }
    // Reached when /proc cannot be read or has no Umask line; the value is restored at once.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

void ApplyDosAttributes(const std::string& path, int attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const mode_t mode = ExpandedMode(st.st_mode & 07777, LooksLikeProgram(path), attributes);
    // Only the permission and special bits (07777) are compared, and chmod is called only when
    // they change.
    if (mode != (st.st_mode & 07777)) ::chmod(path.c_str(), mode);
}

void GiveExpandedRights(int fd, int attributes, unsigned umask) {
    char head[4] = {};
    // pread at offset 0 leaves the descriptor's offset where it was; with umask 022 a script
    // starts at 0644 and ends at 0755.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::fchmod(fd, ExpandedMode(0666 & ~umask, LooksLikeProgram(head, n), attributes));
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // The same device and inode means the same file, even under two different paths.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void ForceDirectories(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    const bool drive = f.size() == 2 && f[1] == ':';
    if (f.empty() || f == "/" || drive || DirectoryExists(f)) return;
    ForceDirectories(FolderOf(f));
    // A file of that name is no folder to write into.
    if (::mkdir(f.c_str(), 0777) != 0 && (errno != EEXIST || !DirectoryExists(f)))
        throw EInOutError(SysErrorMessage(errno == EEXIST ? ENOTDIR : errno) + ": " + f);
}

std::int64_t AvailableSpace(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty()) folder.assign(1, '.'); // not = ".": GCC 12 warns falsely at -O3
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
    // In 64 bits: members and disks beyond 2 GiB are common.
    const auto space = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    // An existing file counts as free space because the new file replaces it: 100 MiB free plus a
    // 20 MiB file gives 120 MiB.
    const std::int64_t existing = FileSize(path);
    return existing > 0 ? space + existing : space;
}

bool IsWritableFolder(const std::string& folder) {
    // Creating entries in a folder needs both write and search (execute) rights on it.
    return DirectoryExists(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void ReplaceFile(const std::string& oldName, const std::string& newName) {
    // A rename over the old name replaces it in one step, so a failure keeps the old file.
    if (::rename(newName.c_str(), oldName.c_str()) == 0) return;
    // rename cannot cross file systems, so the new file is copied into a unique file in the old
    // file's folder, which keeps the final rename on one file system.
    if (errno == EXDEV) {
        std::string copy;
        TSignalGuard guard;
        try {
            copy = CreateUniqueFile(FolderOf(oldName).empty() ? "." : FolderOf(oldName), "LHA", {}, &guard);
            {
                // The streams live in their own block so both are closed before the copy is
                // renamed.
                TFileStream in(newName, FileMode::OpenRead);
                TFileStream out(copy, FileMode::Create);
                if (in.Size() > 0) out.CopyFrom(in, in.Size());
                // The copy is the file: its rights and times too.
                struct stat st {};
                if (::fstat(in.Handle(), &st) == 0) {
                    ::fchmod(out.Handle(), st.st_mode & 07777);
                    const struct timespec times[2] = {st.st_atim, st.st_mtim};
                    ::futimens(out.Handle(), times);
                }
            }
            // newName is deleted only after the copy has taken oldName; any other outcome falls
            // through to removing the copy.
            if (::rename(copy.c_str(), oldName.c_str()) == 0) {
                DeleteFileQuietly(newName);
                return;
            }
        } catch (const Exception&) {
        }
        DeleteFileQuietly(copy);
    }
    // Also reached for any rename error other than EXDEV.
    throw ECompLHACouldNotRenameFile("Could not replace " + oldName + " with " + newName);
}

namespace {

void Search(const std::string& folder, const std::string& pattern, bool recursive,
            std::vector<std::string>& out, std::vector<TLeftOutFile>* leftOut) {
    // folder is empty or ends in "/", so folder + name below forms each path.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        if (leftOut) leftOut->push_back({folder, "the folder cannot be read: " + SysErrorMessage(errno)});
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            names.emplace_back(e->d_name);
    ::closedir(dir);
    // Sorting makes the order of results independent of the order in which the directory lists its
    // entries.
    std::sort(names.begin(), names.end());
    const auto leave = [&](const std::string& path, const char* reason) {
        if (leftOut) leftOut->push_back({path, reason});
    };
    for (const auto& name : names) {
        const std::string path = folder + name;
        struct stat st {};
        // stat follows links, so a listed name that cannot be stat'ed is reported only when it
        // matches the pattern.
        if (::stat(path.c_str(), &st) != 0) {
            if (MatchesPattern(pattern, name)) leave(path, "a link that leads nowhere");
            continue;
        }
        // Folders are entered whatever the pattern; the pattern filters only files.
        if (S_ISDIR(st.st_mode)) {
            if (!recursive) continue;
            if (name[0] == '.') {
                leave(path + "/", "a hidden folder");
                continue;
            }
            struct stat lst {};
            // A link to a folder could loop or pull in files from elsewhere.
            if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
                leave(path + "/", "a link to a folder");
                continue;
            }
            // Depth first: a subfolder's files are added at that folder's place in the sorted
            // order.
            Search(path + "/", pattern, recursive, out, leftOut);
            continue;
        }
        if (!MatchesPattern(pattern, name)) continue;
        if (name[0] == '.') {
            leave(path, "hidden");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            leave(path, "not a regular file");
            continue;
        }
        const int attr = DosAttributes(path);
        // A plain file gives 0x20; any read-only or other bit leaves the file out, so mode 0444
        // gives 0x21 and is reported as "read-only".
        if (attr == 0 || attr == 0x20 || attr == 0x80)
            out.push_back(path);
        else
            leave(path, attr & 0x01 ? "read-only" : "not a plain file");
    }
}

} // namespace

std::vector<std::string> FindMatchingFiles(const std::string& entry, std::vector<TLeftOutFile>* leftOut) {
    std::string e = entry;
    bool recursive = false;
    if (e.size() > 2 && e[e.size() - 2] == '/' && (e.back() == 'S' || e.back() == 's')) {
        recursive = true;
        e.resize(e.size() - 2);
    }
    std::vector<std::string> out;
    Search(FolderOf(e), NameOf(e), recursive, out, leftOut);
    return out;
}

std::string FolderOf(const std::string& path) {
    // "a/b/c" gives "a/b/", and "c" gives "".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    // "a/b/c" gives "c"; a path ending in "/" gives "".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace qv
