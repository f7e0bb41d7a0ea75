// Byte streams: the abstract stream with the runtime's read/write/copy rules,
// a file stream over a POSIX descriptor and a growable memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns the number read (0 at the end). A file stream
    // raises EReadError when the system fails to read.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns the number written. A file stream raises
    // EWriteError with its name and the system's reason when the system fails to write.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Begin); }

    // Whole-buffer forms: raise EReadError / EWriteError when short.
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    void WriteString(const std::string& text) { WriteBuffer(text.data(), text.size()); }
    // Copies count bytes from source's position; count 0 copies the whole source from its start.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

enum class FileMode { OpenRead, OpenWrite, OpenReadWrite, Create };

class TFileStream : public TStream {
public:
    // Raises EFOpenError / EFCreateError with the file name and the system's reason;
    // a folder is refused as "Is a directory".
    TFileStream(const std::string& fileName, FileMode mode, unsigned permissions = 0644);
    // Takes over a descriptor already open on fileName; it is closed with the stream.
    TFileStream(int fd, const std::string& fileName) : fileName_(fileName), fd_(fd) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    void SetSize(std::int64_t size) override;
    void Flush();

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : data_(data.begin(), data.end()) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;
    void Clear();

    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(TStream& source);

    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    std::string AsString() const { return std::string(data_.begin(), data_.end()); }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Reads another stream ahead in large blocks, so that many small reads and nearby seeks
// (an archive's headers) cost no system call each. Read-only. The source is left at this
// stream's position when it goes.
class TReadAhead : public TStream {
public:
    explicit TReadAhead(TStream& source, std::size_t blockSize = 65536);
    ~TReadAhead() override;
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return source_.Size(); }
    void SetSize(std::int64_t size) override;

private:
    TStream& source_;
    std::vector<std::uint8_t> block_;
    std::int64_t blockStart_ = 0; // source position of block_[0]
    std::size_t blockLength_ = 0;
    std::int64_t position_;
    std::int64_t sourcePosition_; // where the source stands
};

// Whole-file helpers for tools and tests; raise like TFileStream.
std::string ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, const std::string& bytes);

} // namespace qv
