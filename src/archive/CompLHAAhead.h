// Codes the files of an add ahead of their turn on worker threads, so that an archive of
// several members is built on every processor. Each file is coded alone by the same coder,
// so the archive's bytes do not depend on the number of threads; the caller still takes
// the files in order and does all naming, events and error reporting itself.
#pragma once

#include "archive/LZH.h"
#include "base/Streams.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv {

// A member's coded data: in memory up to a limit, then in an unnamed temporary file.
class TSpillStream : public TStream {
public:
    explicit TSpillStream(std::size_t memoryLimit) : limit_(memoryLimit) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    void SetSize(std::int64_t size) override;

    // Writes everything written here to out.
    void CopyTo(TStream& out);

private:
    std::size_t limit_;
    TMemoryStream memory_;
    std::unique_ptr<TFileStream> file_;
};

// How a file looked when it was opened for coding; a file that changed since is coded again.
struct TFileStamp {
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(int fd);

class TCompressAhead {
public:
    struct TFile {
        std::string path;
        bool eligible = true;  // false: the caller codes it itself
        std::int64_t size = 0; // as listed; only orders the work
    };
    struct TCoded {
        std::unique_ptr<TSpillStream> data; // null when the file would not shrink
        TFileStamp stamp;
        std::uint16_t crc = 0;
        std::int64_t written = 0;
        std::int64_t elapsedMs = 0;
    };

    // Starts `threads` workers (at least one) on the files. Among the files not far ahead
    // of the caller the largest is coded first, so that no large file is left to code
    // alone at the end.
    TCompressAhead(std::vector<TFile> files, TLZHMethod method, std::uint32_t key, unsigned threads);
    ~TCompressAhead();
    TCompressAhead(const TCompressAhead&) = delete;
    TCompressAhead& operator=(const TCompressAhead&) = delete;

    // The caller has reached file index: what lies before it is no longer needed.
    void Reach(std::size_t index);
    // File index coded ahead, waiting while a worker codes it and passing its progress
    // to `progress` on the calling thread (-1 there raises ECompLHAOperationAborted). Empty
    // when it was not coded ahead or failed: the caller codes it itself, and meets any error
    // where it belongs.
    std::optional<TCoded> Take(std::size_t index, const TLZHProgress& progress);

    // The processors this process may run on, at least 1.
    static unsigned Processors();

private:
    enum class TState { Pending, Running, Done, Failed };
    struct TJob {
        TFile file;
        TState state = TState::Pending;
        int percent = 0;
        bool dropped = false;
        TCoded coded;
    };

    void Work();
    TJob* NextJob();
    void Code(TJob& job, std::unique_lock<std::mutex>& lock);

    std::vector<TJob> jobs_;
    TLZHMethod method_;
    std::uint32_t key_;
    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t head_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace qv
