#include "archive/CompLHAAhead.h"

#include "base/TempFiles.h"

#include <algorithm>
#include <chrono>
#include <sched.h>
#include <sys/stat.h>

namespace qv {

namespace {

// Coded data kept in memory per file; more goes to a temporary file, so that memory stays
// bounded however large the files are.
constexpr std::size_t kMemoryLimit = 2u << 20;
// Files coded ahead of the caller: at most this many per worker, and at most this much
// input in all (the file the caller waits for is always started), which bounds what
// waits in memory and in temporary files.
constexpr std::size_t kFilesPerWorker = 8;
constexpr std::int64_t kAheadBytes = 256ll << 20;

} // namespace

std::size_t TSpillStream::Read(void* buffer, std::size_t count) {
    return file_ ? file_->Read(buffer, count) : memory_.Read(buffer, count);
}

std::size_t TSpillStream::Write(const void* buffer, std::size_t count) {
    if (!file_ && static_cast<std::size_t>(memory_.Size()) + count > limit_) {
        const std::string name = CreateUniqueFile(TempFolder(), "LHA");
        try {
            file_ = std::make_unique<TFileStream>(name, FileMode::OpenReadWrite);
        } catch (...) {
            DeleteFileQuietly(name);
            throw;
        }
        // Unnamed from now on: nothing is left behind however the run ends.
        DeleteFileQuietly(name);
        file_->WriteBuffer(memory_.Memory(), static_cast<std::size_t>(memory_.Size()));
        memory_.Clear();
    }
    return file_ ? file_->Write(buffer, count) : memory_.Write(buffer, count);
}

std::int64_t TSpillStream::Seek(std::int64_t offset, SeekOrigin origin) {
    return file_ ? file_->Seek(offset, origin) : memory_.Seek(offset, origin);
}

void TSpillStream::SetSize(std::int64_t size) {
    if (file_)
        file_->SetSize(size);
    else
        memory_.SetSize(size);
}

void TSpillStream::CopyTo(TStream& out) {
    if (!file_) {
        out.WriteBuffer(memory_.Memory(), static_cast<std::size_t>(memory_.Size()));
        return;
    }
    const std::int64_t size = file_->Size();
    file_->SetPosition(0);
    if (size > 0) out.CopyFrom(*file_, size);
}

TFileStamp StampOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    // The change time too: a writer may put the modification time back, but never that.
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino)};
}

unsigned TCompressAhead::Processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

TCompressAhead::TCompressAhead(std::vector<TFile> files, TLZHMethod method, std::uint32_t key,
                               unsigned threads)
    : jobs_(files.size()), method_(method), key_(key), window_(kFilesPerWorker * std::max(1u, threads)) {
    for (std::size_t i = 0; i < files.size(); ++i) jobs_[i].file = std::move(files[i]);
    for (unsigned i = 0; i < std::max(1u, threads); ++i) workers_.emplace_back([this] { Work(); });
}

TCompressAhead::~TCompressAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_) w.join();
}

void TCompressAhead::Reach(std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = head_; i < index && i < jobs_.size(); ++i) {
            jobs_[i].dropped = true;
            jobs_[i].coded.data.reset();
        }
        head_ = std::max(head_, index);
    }
    changed_.notify_all();
}

std::optional<TCompressAhead::TCoded> TCompressAhead::Take(std::size_t index, const TLZHProgress& progress) {
    Reach(index);
    std::unique_lock lock(mutex_);
    if (index >= jobs_.size()) return std::nullopt;
    TJob& job = jobs_[index];
    int shown = -1;
    const auto show = [&](int percent) {
        if (!progress || percent == shown) return;
        shown = percent;
        lock.unlock();
        int p = percent;
        progress(p);
        lock.lock();
        if (p == -1) {
            job.dropped = true;
            job.coded.data.reset();
            throw ECompLHAOperationAborted("Operation cancelled");
        }
    };
    for (;;) {
        if (job.state == TState::Failed) return std::nullopt;
        if (job.state == TState::Done) {
            show(100);
            job.state = TState::Failed; // taken
            return std::move(job.coded);
        }
        if (job.state == TState::Running && job.percent != shown) {
            show(job.percent);
            continue;
        }
        changed_.wait(lock);
    }
}

TCompressAhead::TJob* TCompressAhead::NextJob() {
    const std::size_t end = std::min(jobs_.size(), head_ + window_);
    std::int64_t ahead = 0;
    for (std::size_t i = head_; i < end; ++i)
        if (jobs_[i].state == TState::Running || (jobs_[i].state == TState::Done && jobs_[i].coded.data))
            ahead += jobs_[i].file.size;
    TJob* best = nullptr;
    for (std::size_t i = head_; i < end; ++i) {
        TJob& job = jobs_[i];
        if (job.state != TState::Pending) continue;
        if (job.dropped || !job.file.eligible) {
            job.state = TState::Failed; // the caller codes it, or no longer needs it
            changed_.notify_all();
            continue;
        }
        if (i != head_ && ahead + job.file.size > kAheadBytes) continue;
        if (!best || job.file.size > best->file.size) best = &job;
    }
    return best;
}

void TCompressAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        TJob* job = nullptr;
        changed_.wait(lock, [&] { return stop_ || (job = NextJob()) != nullptr; });
        if (stop_) return;
        job->state = TState::Running;
        Code(*job, lock);
        changed_.notify_all();
    }
}

void TCompressAhead::Code(TJob& job, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    TCoded coded;
    bool ok = false;
    const auto started = std::chrono::steady_clock::now();
    try {
        TFileStream in(job.file.path, FileMode::OpenRead);
        coded.stamp = StampOf(in.Handle());
        if (coded.stamp.size >= 0 && coded.stamp.size <= 0xFFFFFFFFLL) {
            coded.data = std::make_unique<TSpillStream>(kMemoryLimit);
            TLZHRun run;
            run.input = &in;
            run.output = coded.data.get();
            run.method = method_;
            run.inputLimit = coded.stamp.size;
            run.key = key_;
            // Told at every refill of the input; no longer wanted, the coding stops there.
            run.onProgress = [this, &job](int& percent) {
                std::lock_guard hold(mutex_);
                if (stop_ || job.dropped) throw ECompLHAOperationAborted("Operation cancelled");
                if (percent != job.percent) {
                    job.percent = percent;
                    changed_.notify_all();
                }
            };
            try {
                const TLZHResult r = LZHEncode(run);
                coded.crc = r.crc;
                coded.written = r.written;
                ok = r.read == coded.stamp.size; // a file that shrank is the caller's to report
            } catch (const EUnableToCompress&) {
                coded.data.reset(); // stored instead, by the caller
                ok = true;
            }
        }
    } catch (...) {
        ok = false; // the caller codes it again and meets the error in its place
    }
    coded.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    lock.lock();
    if (ok && !job.dropped && !stop_) {
        job.coded = std::move(coded);
        job.state = TState::Done;
    } else {
        job.state = TState::Failed;
    }
}

} // namespace qv
