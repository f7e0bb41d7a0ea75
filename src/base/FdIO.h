// Whole reads and writes on POSIX descriptors: the payload reader, the carried runtime.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qv::fdio {

// Reads up to count bytes; returns the count read (less only at the end), or -1 with errno set.
inline ssize_t ReadFull(int fd, void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::read(fd, p + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// The same at an offset, leaving the descriptor's position alone.
inline ssize_t ReadFullAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, p + done, count - done, static_cast<off_t>(offset) + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Writes all count bytes; false with errno set.
inline bool WriteFull(int fd, const void* buffer, std::size_t count) {
    const auto* p = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t r = ::write(fd, p, count);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

inline std::int64_t SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Closes on every way out.
struct TFd {
    int fd = -1;
    TFd() = default;
    explicit TFd(int f) : fd(f) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& other) noexcept : fd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd = other.Release();
        }
        return *this;
    }
    ~TFd() { Close(); }
    int Release() {
        const int f = fd;
        fd = -1;
        return f;
    }
    int Close() {
        const int r = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return r;
    }
};

} // namespace qv::fdio
