// Temporary files. Names that the program fixes ("!QVTemp", the logo) live in a
// private folder of the run (owner-only, removed at exit) so that nobody else
// can plant a link under them; unique names are created exclusively.
#pragma once

#include <string>

namespace qv {

// The user's temporary folder, with a trailing "/"; a relative TMPDIR is taken from the
// folder the process started in.
std::string TempFolder();
// The private folder of this run, created on first use with mode 0700; trailing "/".
// It is removed when the process ends, also by SIGTERM, SIGINT or SIGHUP, or by the
// signal of a crash (SIGSEGV, SIGABRT ...), unless the process handles the signal itself.
std::string RunFolder();
// Removes a file should a signal (as for the run folder) end the process while the object
// guards it: a partial output beside its target must not stay behind. The file itself
// is left alone when the object goes. A few are guarded at once; more go unguarded.
class TSignalGuard {
public:
    TSignalGuard() = default;
    ~TSignalGuard() { Release(); }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;
    void Guard(const std::string& path);
    void Release();

private:
    int slot_ = -1;
};

// Creates a new empty file folder + prefix + random + extension with mode 0600 and
// returns its path; with a guard, the name is guarded from before the file exists.
// With fd, the file is left open for reading and writing there, the caller's to close.
// Raises EFCreateError on failure.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& extension = {}, TSignalGuard* guard = nullptr,
                             int* fd = nullptr);
// Creates a new empty folder folder + prefix + random with mode 0700 and returns its
// path with a trailing "/". Raises EFCreateError on failure.
std::string CreateUniqueFolder(const std::string& folder, const std::string& prefix);
// Deletes a file, errors ignored.
void DeleteFileQuietly(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Removes a folder tree, errors ignored.
void RemoveTreeQuietly(const std::string& path);

// A temporary file that is removed when the object goes.
class TTempFile {
public:
    explicit TTempFile(const std::string& prefix, const std::string& extension = {},
                       const std::string& folder = {});
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace qv
