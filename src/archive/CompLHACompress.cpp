// TCompLHA's writing side: adding files, rebuilding an archive and deleting members.
#include "archive/CompLHA.h"

#include "archive/CompLHAAhead.h"
#include "archive/LHAFiles.h"
#include "base/Streams.h"
#include "base/TempFiles.h"

#include <optional>
#include <sys/stat.h>

namespace qv {

namespace {

// The archive met among the files to add; keeps its own text through the clean-up.
class EAddedToItself : public EWriteError {
public:
    using EWriteError::EWriteError;
};

bool StartsWithText(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Stream and file errors of a rebuild mean the disk; archive errors keep their text.
bool IsArchiveError(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ECompLHAInvalidHeader&) {
        return true;
    } catch (const ECompLHABadChecksum&) {
        return true;
    } catch (const ECompLHAInvalidHeaderLevel&) {
        return true;
    } catch (const ECompLHAUnrecognizedCompressionMethod&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Lets `fill` write the members of a rebuilt work archive, then ends and closes it.
// On failure the work file goes; archive errors keep their text, all else means the disk.
template <class Fill>
void FinishWorkArchive(std::unique_ptr<TFileStream>& ws, const std::string& work, Fill fill) {
    try {
        fill(*ws);
        WriteEndMarker(*ws);
        ws.reset();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        ws.reset();
        DeleteFileQuietly(work);
        if (IsArchiveError(error)) std::rethrow_exception(error);
        throw ECompLHAInsufficientDiskSpace("Disk full or write error during compression");
    }
}

} // namespace

std::string TCompLHA::CreateRebuildWork(TSignalGuard& guard) const {
    if (OpenArchiveForReading(ArchiveName).tcompress)
        throw ECompLHAInvalidHeader("Cannot alter TCompress archives!");
    std::string folder = FolderOf(ArchiveName);
    if (!tempArchivePath_.empty() && IsWritableFolder(tempArchivePath_) &&
        !SameText(WithSeparator(folder.empty() ? "./" : folder), tempArchivePath_))
        folder = tempArchivePath_;
    // A new name, made exclusively: a fixed one would overwrite a file the user keeps there.
    // Guarded: a rebuild stopped by a signal leaves no work file beside the archive.
    return CreateUniqueFile(folder.empty() ? "./" : folder, "LHA", ".$$$", &guard);
}

void TCompLHA::ReplaceArchive(const std::string& work) {
    struct stat st {};
    const bool known = ::stat(ArchiveName.c_str(), &st) == 0;
    try {
        ReplaceFile(ArchiveName, work);
    } catch (...) {
        DeleteFileQuietly(work);
        throw;
    }
    // The work file was made private; the archive keeps the rights it had.
    if (known) ::chmod(ArchiveName.c_str(), st.st_mode & 07777);
}

void TCompLHA::Compress() {
    ProcessedFiles.Clear();
    const bool exists = FileExists(ArchiveName);
    const bool append = exists && AllowDuplicates;
    const bool rebuild = exists && !AllowDuplicates;
    TSignalGuard guard;
    const std::string work = rebuild ? CreateRebuildWork(guard) : ArchiveName;
    if (IsSelected(filesToProcess_, work)) {
        if (rebuild) DeleteFileQuietly(work);
        throw EWriteError("Cannot add " + work + " to itself!");
    }
    workArchive_ = work;

    std::int64_t originalLength = 0;
    std::unique_ptr<TFileStream> ws;
    try {
        if (append) {
            ws = OpenArchiveForAppending(work, originalLength);
        } else {
            if (MakeDirectories) ForceDirectories(FolderOf(work));
            // A new archive stopped half-written by a signal would pass for a damaged one.
            if (!rebuild) guard.Guard(work);
            ws = std::make_unique<TFileStream>(work, FileMode::Create);
        }
    } catch (...) {
        if (rebuild) DeleteFileQuietly(work);
        throw;
    }
    try {
        AddFiles(*ws);
        WriteEndMarker(*ws);
        ws->SetSize(ws->Position());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (append) {
            try {
                ws->SetSize(originalLength);
                ws->SetPosition(originalLength);
                WriteEndMarker(*ws);
            } catch (const Exception&) {
            }
            ws.reset();
        } else {
            ws.reset();
            DeleteFileQuietly(work);
        }
        try {
            std::rethrow_exception(error);
        } catch (const EAddedToItself&) {
            throw;
        } catch (const EWriteError&) {
            throw ECompLHAInsufficientDiskSpace("Disk protected or full during compression");
        }
    }
    if (!rebuild) return;

    FinishWorkArchive(ws, work, [&](TStream& out) {
        out.Seek(-1, SeekOrigin::End);
        CopyMembers(ArchiveName, out, false);
    });
    ReplaceArchive(work);
}

void TCompLHA::Delete() {
    ProcessedFiles.Clear();
    TSignalGuard guard;
    const std::string work = CreateRebuildWork(guard);
    std::unique_ptr<TFileStream> ws;
    try {
        ws = std::make_unique<TFileStream>(work, FileMode::Create);
    } catch (...) {
        DeleteFileQuietly(work);
        throw;
    }
    FinishWorkArchive(ws, work, [&](TStream& out) { CopyMembers(ArchiveName, out, true); });
    ReplaceArchive(work);
}

void TCompLHA::CopyMembers(const std::string& oldArchive, TStream& work, bool deleteMode) {
    TLHAArchiveFile archive = OpenArchiveForReading(oldArchive);
    TStream& in = *archive.stream;
    fileInformationIndex_ = -1;
    bool keepRest = false;
    TLHAMember m;
    while (ReadNextHeader(in, archive.tcompress, m)) {
        ++fileInformationIndex_;
        const auto dateTime = static_cast<std::int32_t>(m.header.dateTime);
        // An update replaces the members of the very names it added; only deleting takes patterns.
        const bool selected =
            deleteMode ? IsSelected(filesToProcess_, m.name) : IsSameMember(filesToProcess_, m.name);
        if (!keepRest && selected) {
            if (!deleteMode) {
                in.SetPosition(m.dataPosition + m.header.compressedSize);
                continue;
            }
            std::string proposed = m.name;
            if (AskName(m.name, proposed, dateTime, TCompLHAProcessMode::pmDelete)) {
                ProcessedFiles.Add(m.name);
                if (OnAfterProcessed)
                    OnAfterProcessed(*this, m.name, proposed, dateTime, TCompLHAProcessMode::pmDelete);
                in.SetPosition(m.dataPosition + m.header.compressedSize);
                continue;
            }
            if (proposed == "*") keepRest = true;
        }
        WriteHeader(work, m.header, m.name, m.crc);
        in.SetPosition(m.dataPosition);
        if (m.header.compressedSize > 0) work.CopyFrom(in, m.header.compressedSize);
    }
}

namespace {

// Files smaller than this are coded in their turn: handing them to a worker costs about as
// much as coding them.
constexpr std::int64_t kAheadMinimum = 32 * 1024;

} // namespace

std::unique_ptr<TCompressAhead> TCompLHA::StartAhead() const {
    const TCompLHAMethod method = CompressionMethod;
    if (method != TCompLHAMethod::colh1 && method != TCompLHAMethod::colh5) return nullptr;
    const unsigned threads = CompressThreads > 0 ? CompressThreads : TCompressAhead::Processors();
    if (threads < 2) return nullptr;
    std::vector<TCompressAhead::TFile> files;
    int eligible = 0;
    for (const auto& path : filesToProcess_) {
        const std::int64_t size = FileSize(path);
        TCompressAhead::TFile f{path, size >= kAheadMinimum && !SameFile(path, workArchive_), size};
        eligible += f.eligible;
        files.push_back(std::move(f));
    }
    if (eligible < 2) return nullptr;
    return std::make_unique<TCompressAhead>(std::move(files), static_cast<TLZHMethod>(method),
                                            Password.empty() ? 0 : ScrambleKey(Password),
                                            std::min(threads, 16u));
}

void TCompLHA::AddFiles(TStream& archive) {
    TStringList expanded;
    for (const auto& entry : filesToProcess_) {
        if (entry.find_first_of("*?") == std::string::npos) {
            expanded.Add(entry);
            continue;
        }
        std::vector<TLeftOutFile> leftOut;
        for (auto& f : FindMatchingFiles(entry, &leftOut)) expanded.Add(std::move(f));
        if (OnFileLeftOut)
            for (const auto& l : leftOut) OnFileLeftOut(*this, l.path, l.reason);
    }
    filesToProcess_ = expanded;

    const std::unique_ptr<TCompressAhead> ahead = StartAhead();
    const std::string aheadPassword = Password;
    const TCompLHAMethod aheadMethod = CompressionMethod;
    int i = 0;
    for (std::size_t entry = 0; i < filesToProcess_.Count(); ++entry) {
        TAhead turn;
        if (ahead) ahead->Reach(entry);
        // An event may change the method or the password: work done ahead under others is not used.
        if (ahead && Password == aheadPassword && CompressionMethod == aheadMethod)
            turn = {ahead.get(), entry};
        switch (AddFile(archive, i, turn)) {
        case AddResult::Added:
            ++i;
            break;
        case AddResult::Dropped:
            filesToProcess_.Delete(i);
            break;
        case AddResult::Stop:
            // Entries never reached must not count as replaced members of the old archive.
            while (filesToProcess_.Count() > i) filesToProcess_.Delete(i);
            return;
        }
    }
}

TCompLHA::AddResult TCompLHA::AddFile(TStream& archive, int index, const TAhead& turn) {
    const std::string path = filesToProcess_[index];
    const bool upper = ForceUpperCase || ArchiveType == TCompLHAArchiveType::caLHARC;
    std::string stored;
    if (!StorePath)
        stored = NameOf(path);
    else if (!targetPath_.empty() && StartsWithText(path, targetPath_))
        stored = path.substr(targetPath_.size());
    else
        stored = path;
    stored = NormaliseStoredName(DiskToStored(stored), upper);

    std::uint32_t dateTime = 0;
    if (!FileDosDateTime(path, dateTime)) {
        // Gone since it was listed: where errors are raised, one more, not a silent omission.
        struct stat st {};
        if (ExceptionOnFileError && ::stat(path.c_str(), &st) != 0) {
            const int error = errno;
            throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(error));
        }
        return AddResult::Dropped;
    }
    if (SameFile(path, workArchive_)) throw EAddedToItself("Cannot add " + workArchive_ + " to itself!");
    if (OnCheckFile) {
        OnCheckFile(*this, path, stored, static_cast<std::int32_t>(dateTime),
                    TCompLHAProcessMode::pmCompress);
        if (!stored.empty() && stored != "*") stored = NormaliseStoredName(stored, upper);
    }
    const bool go = Confirmed(path, stored, TCompLHAProcessMode::pmCompress);
    if (!go) return stored == "*" ? AddResult::Stop : AddResult::Dropped;

    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(path, FileMode::OpenRead);
    } catch (const Exception&) {
        if (ExceptionOnFileError) throw;
        return AddResult::Dropped;
    }
    const std::int64_t size = file->Size();
    if (size > 0xFFFFFFFFLL) throw EUnableToCompress("File too large for an LHA archive: " + path);
    filesToProcess_[index] = stored;

    TLHAHeader h;
    TCompLHAMethod method =
        CompressionMethod == TCompLHAMethod::coTCR ? TCompLHAMethod::colh0 : CompressionMethod;
    h.SetMethod(method);
    h.originalSize = static_cast<std::uint32_t>(size);
    h.dateTime = dateTime;
    h.attribute = static_cast<std::uint8_t>(DosAttributes(path) & 0x7F);
    h.level = ArchiveType == TCompLHAArchiveType::caLHA ? 1 : 0;
    const std::int64_t start = archive.Position();
    std::optional<TCompressAhead::TCoded> coded;
    if (turn.ahead) {
        coded = turn.ahead->Take(turn.entry, [this](int& percent) {
            if (OnShowProgress) OnShowProgress(*this, percent);
        });
        // Changed since it was coded: coded again, as it is now.
        if (coded && !(coded->stamp == StampOf(file->Handle()))) coded.reset();
    }
    WriteHeader(archive, h, stored, 0);
    const std::int64_t dataStart = archive.Position();
    Coded r{};
    if (coded && coded->data) {
        coded->data->CopyTo(archive);
        r = {coded->crc, 0, coded->written, size};
        ElapsedTicks = coded->elapsedMs;
    } else {
        try {
            // Known not to shrink: stored at once.
            if (coded) throw EUnableToCompress("Could not compress data");
            r = RunCoder(true, *file, archive, method, size, size, false);
        } catch (const EUnableToCompress&) {
            archive.SetPosition(dataStart);
            file->SetPosition(0);
            method = TCompLHAMethod::colh0;
            r = RunCoder(true, *file, archive, method, size, size, false);
        }
    }
    // A header that promises more than was stored would expand short without a word.
    if (r.read != size)
        throw EReadError("Cannot add " + path + ": the file became shorter while it was read");
    h.SetMethod(method);
    h.compressedSize = static_cast<std::uint32_t>(r.written);
    if (!Password.empty()) h.level |= 0x80;
    archive.SetPosition(start);
    WriteHeader(archive, h, stored, r.crc);
    archive.SetPosition(dataStart + r.written);
    CompressedPercentage = LZHPercent(r.written, size);

    ProcessedFiles.Add(stored);
    if (OnAfterProcessed)
        OnAfterProcessed(*this, path, stored, static_cast<std::int32_t>(dateTime),
                         TCompLHAProcessMode::pmCompress);
    return AddResult::Added;
}

} // namespace qv
