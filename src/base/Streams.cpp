/*
 * Provides the stream base with whole-buffer helpers, and three streams: one over a POSIX file
 * descriptor, one over bytes held in memory, and a read-only buffering view over another stream.
 * Read and Write return how much moved. ReadBuffer and WriteBuffer turn a short count into
 * EReadError or EWriteError. TReadAhead keeps its own logical position apart from the source's,
 * and seeks the source only when the two differ. The source must therefore not be moved by anyone
 * else while a TReadAhead over it is in use.
 */
#include "base/Streams.h"

#include "base/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

// Seeks to the end and back, so the caller's position is unchanged but the stream must be
// seekable.
std::int64_t TStream::Size() {
    const std::int64_t pos = Seek(0, SeekOrigin::Current);
    const std::int64_t end = Seek(0, SeekOrigin::End);
    Seek(pos, SeekOrigin::Begin);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    // A count of 0 never calls Read, so an empty read cannot fail.
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // A count of 0 means the whole source from its start, not nothing. Example: a 100-byte source
    // at position 40 copies all 100 bytes.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer holds at most 61441 bytes and no more than the copy needs, and the +1 keeps it
    // non-empty for an empty source. Example: 150000 bytes go as 61441, 61441 and 27118.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 61440)) + 1);
    std::int64_t left = count;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= static_cast<std::int64_t>(n);
    }
    // Returns the count asked for, because a source that runs short throws from ReadBuffer
    // instead.
    return count;
}

// ---------------------------------------------------------------- file stream

TFileStream::TFileStream(const std::string& fileName, FileMode mode, unsigned permissions)
    : fileName_(fileName) {
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileMode::OpenRead:
        flags |= O_RDONLY;
        break;
    case FileMode::OpenWrite:
        flags |= O_WRONLY;
        break;
    case FileMode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    case FileMode::Create:
        // Create also opens for reading, and empties a file that already exists.
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    fd_ = ::open(fileName.c_str(), flags, permissions);
    // A folder opens for reading, but its "size" is no size: it is never a file stream.
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        errno = EISDIR;
    }
    if (fd_ < 0) {
        // errno is saved first, since building the message may change it.
        const int err = errno;
        // Only Create failures raise EFCreateError. Every other mode raises EFOpenError, including
        // a folder refused above.
        if (mode == FileMode::Create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(err));
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(err));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::read(fd_, p + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        // A failing disk is not the end of the file: callers must not take a short read for the whole.
        if (r < 0) throw EReadError("Cannot read file \"" + fileName_ + "\". " + SysErrorMessage(errno));
        // End of file ends the loop, so the count is short only at the end.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::write(fd_, p + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        // A full or failing disk must be named: "Stream write error" says neither what nor why.
        if (r < 0) throw EWriteError("Cannot write file \"" + fileName_ + "\". " + SysErrorMessage(errno));
        // A write that moves zero bytes stops the loop and returns the short count. WriteBuffer
        // then reports that count as EWriteError.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) throw EInOutError(SysErrorMessage(errno));
    return r;
}

void TFileStream::SetSize(std::int64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError("Stream write error");
    // ftruncate leaves the descriptor's offset alone, so a position past the new end is pulled
    // back to it. Growing the file keeps the position.
    if (Position() > size) Seek(size, SeekOrigin::Begin);
}

void TFileStream::Flush() {
    ::fsync(fd_);
}

// -------------------------------------------------------------- memory stream

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    // A position past the end, which Seek allows, reads nothing.
    if (pos_ >= data_.size()) return 0;
    const std::size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    // Writing past the end grows the data. A gap left by seeking beyond the end is filled with
    // zero bytes by the resize.
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = origin == SeekOrigin::Begin     ? 0
                        : origin == SeekOrigin::Current ? static_cast<std::int64_t>(pos_)
                                                        : static_cast<std::int64_t>(data_.size());
    const std::int64_t target = base + offset;
    // Only a negative target is refused. A target beyond the end is kept, and the next Write fills
    // the gap.
    if (target < 0) throw EInOutError("Invalid seek");
    pos_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::int64_t size) {
    data_.resize(static_cast<std::size_t>(size));
    if (pos_ > data_.size()) pos_ = data_.size();
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // Reads the whole source from its start, whatever its position. It throws EReadError if the
    // source yields fewer bytes than Size reported.
    source.SetPosition(0);
    data_.resize(static_cast<std::size_t>(source.Size()));
    source.ReadBuffer(data_.data(), data_.size());
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, FileMode::OpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    // Create truncates an existing file before the bytes are written.
    TFileStream f(fileName, FileMode::Create);
    f.WriteBuffer(data_.data(), data_.size());
}

std::string ReadFileBytes(const std::string& fileName) {
    TMemoryStream m;
    m.LoadFromFile(fileName);
    return m.AsString();
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
    TFileStream f(fileName, FileMode::Create);
    f.WriteBuffer(bytes.data(), bytes.size());
}

// A block size of 0 is raised to 1, so a refill always asks for at least one byte. Both positions
// start at the source's current position.
TReadAhead::TReadAhead(TStream& source, std::size_t blockSize)
    : source_(source), block_(std::max<std::size_t>(blockSize, 1)), position_(source.Position()),
      sourcePosition_(position_) {
    blockStart_ = position_;
}

TReadAhead::~TReadAhead() {
    // Seeks the source back only when buffered reads left it ahead of the logical position.
    // Otherwise the source already stands where the caller read to.
    if (sourcePosition_ == position_) return;
    try {
        source_.SetPosition(position_);
    } catch (const Exception&) {
        // The source is only left where it stood; nothing read is lost.
    }
}

std::size_t TReadAhead::Read(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Bytes inside the buffered block are copied out without touching the source.
        if (position_ >= blockStart_ && position_ < blockStart_ + static_cast<std::int64_t>(blockLength_)) {
            const auto offset = static_cast<std::size_t>(position_ - blockStart_);
            const std::size_t n = std::min(count - done, blockLength_ - offset);
            std::memcpy(p + done, block_.data() + offset, n);
            position_ += static_cast<std::int64_t>(n);
            done += n;
            continue;
        }
        // The source is seeked only when a Seek, or a partly used block, left it somewhere other
        // than the logical position.
        if (sourcePosition_ != position_) sourcePosition_ = source_.Seek(position_, SeekOrigin::Begin);
        const std::size_t left = count - done;
        // Example with 4096-byte blocks: the rest of a 10000-byte read goes straight to the source
        // and ends the call. A 100-byte read refills the block and loops back to copy from it.
        if (left >= block_.size()) {
            // A read as large as a block gains nothing from the copy.
            const std::size_t n = source_.Read(p + done, left);
            sourcePosition_ += static_cast<std::int64_t>(n);
            position_ = sourcePosition_;
            done += n;
            break;
        }
        const std::size_t n = source_.Read(block_.data(), block_.size());
        // The new block starts where the source stood, which equals position_ after the seek
        // above.
        blockStart_ = sourcePosition_;
        blockLength_ = n;
        sourcePosition_ += static_cast<std::int64_t>(n);
        // An empty refill means end of file; without this break the loop would refill forever.
        if (n == 0) break;
    }
    return done;
}

std::size_t TReadAhead::Write(const void*, std::size_t) {
    // Read-only: every write reports 0 bytes, which WriteBuffer turns into EWriteError.
    return 0;
}

std::int64_t TReadAhead::Seek(std::int64_t offset, SeekOrigin origin) {
    switch (origin) {
    case SeekOrigin::Begin: break;
    case SeekOrigin::Current: offset += position_; break;
    // Only the source knows where its end is, so both positions follow its answer.
    case SeekOrigin::End: return position_ = sourcePosition_ = source_.Seek(offset, SeekOrigin::End);
    }
    // Before the start the source says what happens.
    if (offset < 0) return position_ = sourcePosition_ = source_.Seek(offset, SeekOrigin::Begin);
    // Other seeks only move the logical position. The source is moved at the next Read that needs
    // it, and a target still inside the block costs no source seek at all.
    return position_ = offset;
}

void TReadAhead::SetSize(std::int64_t) {
    throw EWriteError("Stream write error");
}

} // namespace qv
