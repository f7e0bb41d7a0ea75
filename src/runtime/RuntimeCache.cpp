#include "runtime/RuntimeCache.h"

#include "base/FdIO.h"
#include "runtime/X86Filter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <zstd.h>

namespace qv::runtime {

using fdio::TFd;

namespace {

constexpr const char* kMarker = ".complete";
// Locked shared by every program running from the copy, exclusively by whoever removes it.
constexpr const char* kInUse = ".in-use";

std::string Errno(int e) {
    return std::strerror(e);
}

// Makes every missing folder of `path` with owner-only rights, as the cache folders are.
bool MakeFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Made only by us and writable only by us: nobody else can put a library in it.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& why) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        why = Errno(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 022) != 0) {
        why = "not a folder of this user's own";
        return false;
    }
    return true;
}

// Holds an exclusive lock on a file for its lifetime.
class TLock {
public:
    // Waits up to `seconds` for the lock; Held() tells whether it was had.
    TLock(const std::string& path, int seconds) {
        fd_ = TFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_.fd < 0) return;
        for (int waited = 0;; waited += 50) {
            if (::flock(fd_.fd, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (waited >= seconds * 1000) return;
            ::usleep(50 * 1000);
        }
    }
    bool Held() const { return held_; }

private:
    TFd fd_;
    bool held_ = false;
};

bool TryLock(const std::string& path, TFd& fd) {
    fd = TFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    return fd.fd >= 0 && ::flock(fd.fd, LOCK_EX | LOCK_NB) == 0;
}

void RemoveTreeAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR* dir = ::fdopendir(fd)) {
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (::unlinkat(fd, e->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM))
                RemoveTreeAt(fd, e->d_name);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The names in a folder but "." and ".."; none where it cannot be read.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

// Removes a folder and everything below it; links are removed, never followed. Not
// RemoveTreeQuietly: std::filesystem would add 60 KB to the starter.
void RemoveTree(const std::string& folder) {
    RemoveTreeAt(AT_FDCWD, folder.c_str());
}

std::string UniqueSuffix() {
    static unsigned counter = 0;
    return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A program runs from the copy: its files must stay (plugins are loaded as they are needed).
bool InUse(const std::string& folder) {
    TFd use(::open((folder + "/" + kInUse).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return use.fd >= 0 && ::flock(use.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Moves a folder out of its name at once, then removes it unless a program runs from it
// (a later start's pruning does then): a start that looks meanwhile sees no half-removed
// runtime.
void Discard(const std::string& base, const std::string& name) {
    const std::string aside = name + ".old-" + UniqueSuffix();
    if (::rename((base + "/" + name).c_str(), (base + "/" + aside).c_str()) == 0 &&
        !InUse(base + "/" + aside))
        RemoveTree(base + "/" + aside);
}

struct TFrameJob {
    const TRuntimeImage* Image;
    const TRuntimeFrame* Frame;
    int SourceFd;
    std::uint64_t ImageOffset;
    int FolderFd;
    std::string Error;
};

bool MakeParents(int folderFd, const std::string& name) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (::mkdirat(folderFd, name.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
    return true;
}

// Memory mapped for one frame: the compressed bytes straight from the product file, the
// expanded ones in large pages where the system gives them (a first start otherwise spends
// more time faulting in 4 KiB pages than decompressing).
class TMapping {
public:
    TMapping() = default;
    TMapping(const TMapping&) = delete;
    TMapping& operator=(const TMapping&) = delete;
    ~TMapping() {
        if (base_ != MAP_FAILED) ::munmap(base_, length_);
    }
    bool Anonymous(std::size_t size) {
        length_ = size + 1;
        base_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED) return false;
        ::madvise(base_, length_, MADV_HUGEPAGE);
        data_ = static_cast<unsigned char*>(base_);
        return true;
    }
    bool File(int fd, std::uint64_t offset, std::size_t size) {
        const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        const std::uint64_t start = offset - offset % page;
        length_ = static_cast<std::size_t>(offset - start) + size;
        base_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
        if (base_ == MAP_FAILED) return false;
        ::madvise(base_, length_, MADV_SEQUENTIAL);
        data_ = static_cast<unsigned char*>(base_) + (offset - start);
        return true;
    }
    unsigned char* Data() const { return data_; }

private:
    void* base_ = MAP_FAILED;
    std::size_t length_ = 0;
    unsigned char* data_ = nullptr;
};

// The frame's files, one after the other, in `plain`; false with job.Error set.
bool DecodeFrame(TFrameJob& job, TMapping& plain) {
    const TRuntimeFrame& frame = *job.Frame;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < frame.EntryCount; ++i)
        total += job.Image->Entries[frame.FirstEntry + i].Size;
    TMapping packed;
    if (!packed.File(job.SourceFd, job.ImageOffset + frame.Offset, frame.Size)) {
        job.Error = "cannot read the runtime from the product file: " + Errno(errno);
        return false;
    }
    if (!plain.Anonymous(total)) {
        job.Error = "not enough memory to unpack the runtime";
        return false;
    }
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    const std::size_t got = ZSTD_decompressDCtx(dctx, plain.Data(), total, packed.Data(), frame.Size);
    ZSTD_freeDCtx(dctx);
    if (ZSTD_isError(got) || got != total) {
        job.Error = "the runtime in the product file is damaged";
        return false;
    }
    return true;
}

void ExpandFrame(TFrameJob& job) {
    const TRuntimeFrame& frame = *job.Frame;
    TMapping plain;
    if (!DecodeFrame(job, plain)) return;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < frame.EntryCount; ++i) {
        const TRuntimeEntry& e = job.Image->Entries[frame.FirstEntry + i];
        unsigned char* data = plain.Data() + at;
        at += e.Size;
        if (e.X86Filtered) X86Decode(data, e.Size);
        if (!MakeParents(job.FolderFd, e.Name)) {
            job.Error = e.Name + ": " + Errno(errno);
            return;
        }
        TFd out(::openat(job.FolderFd, e.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         e.Mode & 0777));
        const timespec times[2] = {{job.Image->MTime, 0}, {job.Image->MTime, 0}};
        if (out.fd < 0 || !fdio::WriteFull(out.fd, data, e.Size) || ::futimens(out.fd, times) != 0 ||
            ::close(out.Release()) != 0) {
            job.Error = e.Name + ": " + Errno(errno);
            return;
        }
    }
}

struct TAttempt {
    std::string Place;
    std::string Why;
};

class TCachePlace {
public:
    TCachePlace(const TRuntimeImage& image, const TImageFile& file, const TCacheEnv& env)
        : image_(image), file_(file), env_(env) {}

    // The runtime's folder below base, made ready; empty with `why` set when base will not do.
    bool Use(const std::string& base, TPreparedRuntime& result, std::string& why) {
        const std::string name = image_.FolderName();
        const std::string folder = base + "/" + name;
        if (!IsLoaderSafe(folder)) {
            why = "its path holds ':', ';' or '$', which the loader cannot take";
            return false;
        }
        if (!MakeFolders(base)) {
            why = Errno(errno);
            return false;
        }
        if (!IsPrivateFolder(base, env_.Uid, why)) return false;
        struct statvfs vfs;
        if (::statvfs(base.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC)) {
            why = "programs may not be started from there (noexec)";
            return false;
        }
        if (Claim(folder, result, false)) {
            Touch(folder);
            return true;
        }
        const TLock lock(base + "/" + name + ".lock", env_.LockWaitSeconds);
        if (!lock.Held()) {
            why = "another start has held it for too long";
            return false;
        }
        if (Claim(folder, result, false)) return true; // another start has just unpacked it
        RemoveLeftovers(base, name);
        std::string work = base + "/" + name + ".tmp-XXXXXX";
        if (!::mkdtemp(work.data())) {
            why = Errno(errno);
            return false;
        }
        try {
            UnpackRuntime(image_, file_, TPath(work));
            WriteMarker(work);
        } catch (const ERuntimeCache& e) {
            RemoveTree(work);
            why = e.what();
            return false;
        }
        if (::rename(work.c_str(), folder.c_str()) != 0) {
            // A damaged copy is in the way: put it aside, then take its place.
            Discard(base, name);
            if (::rename(work.c_str(), folder.c_str()) != 0) {
                why = Errno(errno);
                RemoveTree(work);
                return false;
            }
        }
        if (!Claim(folder, result, true)) {
            why = "the copy just unpacked cannot be used";
            return false;
        }
        return true;
    }

private:
    // A complete copy, with the shared lock that keeps pruning from it while the program
    // runs: the descriptor goes to the program (not closed on exec).
    bool Claim(const std::string& folder, TPreparedRuntime& result, bool unpacked) {
        if (!IsCompleteRuntime(TPath(folder), image_)) return false;
        TFd use(::open((folder + "/" + kInUse).c_str(), O_RDONLY | O_NOFOLLOW));
        if (use.fd < 0 || ::flock(use.fd, LOCK_SH | LOCK_NB) != 0) return false;
        // Put aside by a pruner between the check and the lock: not this one.
        if (!IsCompleteRuntime(TPath(folder), image_)) return false;
        result = {TPath(folder), unpacked, use.Release()};
        return true;
    }

    void WriteMarker(const std::string& work) {
        TFd use(::open((work + "/" + kInUse).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (use.fd < 0 || ::close(use.Release()) != 0)
            throw ERuntimeCache(std::string(kInUse) + ": " + Errno(errno));
        TFd fd(::open((work + "/" + kMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        const std::string text = image_.Hash + "\n";
        if (fd.fd < 0 || !fdio::WriteFull(fd.fd, text.data(), text.size()) || ::close(fd.Release()) != 0)
            throw ERuntimeCache(std::string(kMarker) + ": " + Errno(errno));
    }

    // The marker's time is the runtime's last start, which pruning goes by.
    static void Touch(const std::string& folder) {
        ::utimensat(AT_FDCWD, (folder + "/" + kMarker).c_str(), nullptr, 0);
    }

    // What interrupted starts of this runtime left (we hold its lock, so nobody is at work).
    static void RemoveLeftovers(const std::string& base, const std::string& name) {
        for (const std::string& entry : ListFolder(base))
            if (entry.rfind(name + ".tmp-", 0) == 0) RemoveTree(base + "/" + entry);
    }

    const TRuntimeImage& image_;
    const TImageFile& file_;
    const TCacheEnv& env_;
};

void RemoveUnusedFreshFolders(const std::string& tmp, const std::string& prefix, uid_t uid) {
    for (const std::string& entry : ListFolder(tmp)) {
        const std::string folder = tmp + "/" + entry;
        std::string why;
        if (entry.rfind(prefix, 0) != 0 || !IsPrivateFolder(folder, uid, why)) continue;
        bool used = false;
        for (const std::string& name : ListFolder(folder)) {
            if (name.rfind("runtime-", 0) != 0) continue;
            TFd lock;
            // Run from, or being unpacked into by a start under way.
            if (InUse(folder + "/" + name) ||
                (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0 &&
                 !TryLock(folder + "/" + name, lock) && errno == EWOULDBLOCK))
                used = true;
        }
        if (!used) RemoveTree(folder);
    }
}

// The user's cache folder for runtimes; none without an absolute $XDG_CACHE_HOME or $HOME
// (a relative one would put the cache wherever the product was started).
std::string UserCacheFolder(const TCacheEnv& env) {
    if (!env.XdgCacheHome.empty() && env.XdgCacheHome.front() == '/') return env.XdgCacheHome + "/quorvel";
    if (!env.Home.empty() && env.Home.front() == '/') return env.Home + "/.cache/quorvel";
    return {};
}

// A folder in the temporary folder that only this user can write: the one named after
// the user when it is sound, else a fresh one.
std::string PrivateTempFolder(const TCacheEnv& env, std::string& why) {
    std::string tmp = !env.TmpDir.empty() && env.TmpDir.front() == '/' ? env.TmpDir : "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    const std::string mine = tmp + "/quorvel-" + std::to_string(env.Uid);
    why = mine + ": ";
    if (::mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) {
        why += Errno(errno);
        return {};
    }
    std::string refused;
    if (IsPrivateFolder(mine, env.Uid, refused)) return mine;
    // Another user holds the name: a fresh folder for each start, and those of earlier
    // starts removed once no program runs from them.
    RemoveUnusedFreshFolders(tmp, "quorvel-" + std::to_string(env.Uid) + "-", env.Uid);
    std::string fresh = mine + "-XXXXXX";
    if (::mkdtemp(fresh.data())) return fresh;
    why += Errno(errno);
    return {};
}

} // namespace

bool IsLoaderSafe(const std::string& path) {
    return path.find_first_of(":;$") == std::string::npos;
}

bool IsCompleteRuntime(const TPath& folder, const TRuntimeImage& image) {
    const std::string base = folder.Native() + "/";
    TFd marker(::open((base + kMarker).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (marker.fd < 0) return false;
    char text[130] = {};
    const ssize_t n = ::read(marker.fd, text, sizeof text - 1);
    if (n <= 0 || std::string_view(text, static_cast<std::size_t>(n)) != image.Hash + "\n") return false;
    struct stat st;
    for (const TRuntimeEntry& e : image.Entries) {
        if (::lstat((base + e.Name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) != e.Size || st.st_mtime != image.MTime)
            return false;
    }
    return true;
}

void UnpackRuntime(const TRuntimeImage& image, const TImageFile& file, const TPath& folder) {
    TFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.fd < 0) throw ERuntimeCache(folder.Native() + ": " + Errno(errno));
    std::vector<TFrameJob> jobs;
    for (const TRuntimeFrame& f : image.Frames)
        jobs.push_back({&image, &f, file.Fd, file.ImageOffset, folderFd.fd, {}});
    // The frames are cut to be about the same size, one for each core of a small machine.
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        try {
            helpers.emplace_back(ExpandFrame, std::ref(jobs[i]));
        } catch (const std::system_error&) {
            ExpandFrame(jobs[i]);
        }
    }
    if (!jobs.empty()) ExpandFrame(jobs[0]);
    for (std::thread& t : helpers) t.join();
    for (const TFrameJob& j : jobs)
        if (!j.Error.empty()) throw ERuntimeCache(j.Error);
}

void CheckRuntimeData(const TRuntimeImage& image, const TImageFile& file) {
    for (const TRuntimeFrame& f : image.Frames) {
        TFrameJob job{&image, &f, file.Fd, file.ImageOffset, -1, {}};
        TMapping plain;
        if (!DecodeFrame(job, plain)) throw ERuntimeCache(job.Error);
    }
}

TPreparedRuntime PrepareRuntime(const TRuntimeImage& image, const TImageFile& file, const TCacheEnv& env) {
    TCachePlace place(image, file, env);
    std::vector<TAttempt> attempts;
    TPreparedRuntime result;
    const auto tryBase = [&](const std::string& base) {
        std::string why;
        if (place.Use(base, result, why)) {
            PruneRuntimes(TPath(base), image.FolderName(), env.Now);
            return true;
        }
        attempts.push_back({base, why});
        return false;
    };
    if (const std::string cache = UserCacheFolder(env); !cache.empty() && tryBase(cache)) return result;
    std::string why;
    if (const std::string temporary = PrivateTempFolder(env, why); temporary.empty())
        attempts.push_back({"", why});
    else if (tryBase(temporary))
        return result;
    std::string text = "cannot unpack the program's runtime:";
    for (const TAttempt& a : attempts) text += "\n  " + (a.Place.empty() ? "" : a.Place + ": ") + a.Why;
    throw ERuntimeCache(text);
}

void PruneRuntimes(const TPath& basePath, const std::string& keep, std::int64_t now) {
    const std::string base = basePath.Native();
    struct TFound {
        std::string Name;
        std::int64_t LastUse;
    };
    std::vector<TFound> runtimes;
    std::vector<std::string> leftovers, locks;
    for (const std::string& name : ListFolder(base)) {
        if (name.rfind("runtime-", 0) != 0) continue;
        const std::size_t dot = name.find('.');
        if (dot == std::string::npos) {
            if (name == keep) continue;
            struct stat st;
            const bool marked = ::lstat((base + "/" + name + "/" + kMarker).c_str(), &st) == 0;
            if (!marked && ::lstat((base + "/" + name).c_str(), &st) != 0) continue;
            runtimes.push_back({name, static_cast<std::int64_t>(st.st_mtime)});
        } else if (name.compare(dot, std::string::npos, ".lock") == 0) {
            if (name.substr(0, dot) != keep) locks.push_back(name);
        } else if (name.substr(0, dot) != keep || name.find(".old-") != std::string::npos) {
            leftovers.push_back(name);
        }
    }
    std::sort(runtimes.begin(), runtimes.end(),
              [](const TFound& a, const TFound& b) { return a.LastUse > b.LastUse; });
    for (std::size_t i = 0; i < runtimes.size(); ++i) {
        const std::int64_t unused = now - runtimes[i].LastUse;
        if (unused <= kUnusedRuntimeSeconds && (i < kOtherRuntimesKept || unused <= 24 * 3600)) continue;
        TFd lock;
        if ((TryLock(base + "/" + runtimes[i].Name + ".lock", lock) || errno == ENOENT) &&
            !InUse(base + "/" + runtimes[i].Name))
            Discard(base, runtimes[i].Name);
    }
    // Copies being unpacked or set aside by starts that were cut off.
    for (const std::string& name : leftovers) {
        const std::string owner = name.substr(0, name.find('.'));
        TFd lock;
        if ((TryLock(base + "/" + owner + ".lock", lock) || errno == ENOENT) && !InUse(base + "/" + name))
            RemoveTree(base + "/" + name);
    }
    // A lock whose runtime is gone, once nobody holds it.
    for (const std::string& name : locks) {
        struct stat st;
        const std::string owner = name.substr(0, name.find('.'));
        TFd lock;
        if (::lstat((base + "/" + owner).c_str(), &st) != 0 && TryLock(base + "/" + name, lock))
            ::unlink((base + "/" + name).c_str());
    }
}

} // namespace qv::runtime
