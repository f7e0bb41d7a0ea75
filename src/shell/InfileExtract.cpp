// Writing the demo or full archive out of the payload, at once or on a thread of its own
// while the archive is expanded behind it.
#include "shell/Infile.h"

#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "base/FdIO.h"

#include <algorithm>
#include <fcntl.h>
#include <vector>

namespace qv {

using fdio::ReadFull;
using fdio::ReadFullAt;
using fdio::SizeOf;
using fdio::TFd;
using fdio::WriteFull;

namespace {

// Large enough that system calls cost little next to the deciphering.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr int kErrorBox = 2;
const char* const kShortArchive = "Quorvel is corrupted. The archive ends before its declared size.";

} // namespace

// The archive's copy, checked and with both files open. Run touches no screen, so it may
// run on a thread of its own.
class TArchiveCopy {
public:
    // Opens the program file and creates the target; shows the failure's box and returns
    // null when either cannot be done or the archive reaches past the payload.
    static std::unique_ptr<TArchiveCopy> Open(TInfile& infile, bool demo, const TPath& targetPath) {
        const std::string& target = targetPath.Native();
        auto copy = std::unique_ptr<TArchiveCopy>(new TArchiveCopy(infile, demo));
        copy->in_.fd = ::open(infile.ProgramFile().c_str(), O_RDONLY | O_CLOEXEC);
        if (copy->in_.fd < 0) {
            ShowBoxUtf8(infile.ShownName().Native() + " " + SysErrorMessage(errno), "I/O Error", kErrorBox);
            return nullptr;
        }
        const std::int64_t offset = demo ? infile.DemoArchiveOffset() : infile.FullArchiveOffset();
        copy->length_ = demo ? infile.DemoArchiveSize() : infile.FullArchiveSize();
        // The footer always follows the archives: an archive that reaches past it is cut short.
        const std::int64_t end = SizeOf(copy->in_.fd) - static_cast<std::int64_t>(kFooterSize);
        if (offset < 0 || copy->length_ < 0 || offset + copy->length_ > end ||
            ::lseek(copy->in_.fd, offset, SEEK_SET) < 0) {
            ShowBoxUtf8(infile.ShownName().Native() + " " + kShortArchive, "I/O Error", kErrorBox);
            return nullptr;
        }
        DeleteFileQuietly(target);
        copy->out_.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (copy->out_.fd < 0) {
            ShowBoxUtf8(target + " " + SysErrorMessage(errno), "I/O Error", kErrorBox);
            return nullptr;
        }
        return copy;
    }

    // Copies, deciphering the full archive; after each chunk written, `written` learns the
    // bytes written so far and may stop the copy by returning false. Returns the failure's
    // reason, or "" (also when stopped).
    std::string Run(const std::function<bool(std::int64_t written)>& written) {
        std::vector<std::uint8_t> buffer(kChunkSize);
        std::int64_t copied = 0, produced = 0;
        while (copied < length_) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length_ - copied, kChunkSize));
            const ssize_t r = ReadFull(in_.fd, buffer.data(), n);
            if (r < 0) return SysErrorMessage(errno);
            // The file shrank under us: never install half an archive.
            if (static_cast<std::size_t>(r) < n) return kShortArchive;
            copied += r;
            std::size_t out = n;
            if (!demo_) {
                try {
                    out = infile_.DecipherBuffer(buffer.data(), n, false);
                } catch (const Exception& e) {
                    return e.Message();
                }
            }
            if (!WriteFull(out_.fd, buffer.data(), out)) return SysErrorMessage(errno);
            produced += static_cast<std::int64_t>(out);
            if (written && !written(produced)) return {};
        }
        if (out_.Close() != 0) return SysErrorMessage(errno);
        return {};
    }

private:
    TArchiveCopy(TInfile& infile, bool demo) : infile_(infile), demo_(demo) {}

    TInfile& infile_;
    bool demo_;
    std::int64_t length_ = 0;
    TFd in_, out_;
};

TPath TInfile::ExtractArchive(bool demo) {
    TPath target;
    try {
        target = TPath(RunFolder() + kTempArchiveName);
    } catch (const Exception& e) {
        ShowBoxUtf8(e.Message(), "I/O Error", kErrorBox);
        return {};
    }
    return ExtractArchiveTo(demo, target);
}

TPath TInfile::ExtractArchiveTo(bool demo, const TPath& targetPath) {
    std::unique_ptr<TArchiveCopy> copy = TArchiveCopy::Open(*this, demo, targetPath);
    if (!copy) return {};
    const std::string failure = copy->Run({});
    copy.reset();
    if (!failure.empty()) {
        ShowBoxUtf8(targetPath.Native() + " " + failure, "I/O Error", kErrorBox);
        DeleteFileQuietly(targetPath.Native());
        return {};
    }
    return targetPath;
}

std::unique_ptr<TArchiveExtraction> TInfile::StartExtraction(bool demo) {
    TPath target;
    try {
        target = TPath(RunFolder() + kTempArchiveName);
    } catch (const Exception& e) {
        ShowBoxUtf8(e.Message(), "I/O Error", kErrorBox);
        return nullptr;
    }
    std::unique_ptr<TArchiveCopy> copy = TArchiveCopy::Open(*this, demo, target);
    if (!copy) return nullptr;
    return std::unique_ptr<TArchiveExtraction>(new TArchiveExtraction(std::move(copy), target));
}

// ---------------------------------------------------------------- the copy on its own thread

// Reads the archive as far as it is written, waiting for the rest.
class TArchiveExtraction::TReader : public TStream {
public:
    TReader(TArchiveExtraction& owner, int fd) : owner_(owner), fd_(fd) {}

    std::size_t Read(void* buffer, std::size_t count) override {
        const std::int64_t available = owner_.WaitFor(position_ + static_cast<std::int64_t>(count));
        const auto n =
            static_cast<std::size_t>(std::clamp<std::int64_t>(available - position_, 0, std::int64_t(count)));
        const ssize_t r = n ? ReadFullAt(fd_.fd, buffer, n, position_) : 0;
        if (r < 0) throw EReadError(owner_.path_.Native() + " " + SysErrorMessage(errno));
        position_ += r;
        return static_cast<std::size_t>(r);
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
        const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                                  : origin == SeekOrigin::Current ? position_
                                                                  : owner_.WaitFor(INT64_MAX);
        position_ = std::max<std::int64_t>(0, base + offset);
        return position_;
    }
    void SetSize(std::int64_t) override { throw EWriteError("Stream write error"); }

private:
    TArchiveExtraction& owner_;
    TFd fd_;
    std::int64_t position_ = 0;
};

TArchiveExtraction::TArchiveExtraction(std::unique_ptr<TArchiveCopy> copy, TPath path)
    : copy_(std::move(copy)), path_(std::move(path)) {
    thread_ = std::thread([this] {
        const std::string failure = copy_->Run([this](std::int64_t written) {
            std::lock_guard lock(mutex_);
            written_ = written;
            changed_.notify_all();
            return !stop_;
        });
        copy_.reset(); // closes both files
        std::lock_guard lock(mutex_);
        failure_ = failure;
        ended_ = true;
        changed_.notify_all();
    });
}

TArchiveExtraction::~TArchiveExtraction() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<TStream> TArchiveExtraction::Reader() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path_.Native() + "\". " + SysErrorMessage(errno));
    return std::make_unique<TReader>(*this, fd);
}

std::int64_t TArchiveExtraction::WaitFor(std::int64_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_ >= bytes || ended_; });
    if (written_ < bytes && !failure_.empty()) throw EInfileError(path_.Native() + " " + failure_);
    return written_;
}

bool TArchiveExtraction::Finish(bool stop) {
    {
        std::lock_guard lock(mutex_);
        if (stop) stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (failure_.empty()) return true;
    if (!reported_) {
        reported_ = true;
        ShowBoxUtf8(path_.Native() + " " + failure_, "I/O Error", kErrorBox);
    }
    return false;
}

} // namespace qv
