// TCompLHA: lists, expands, verifies and builds LHA archives around the member
// coder: member selection, output folders, safe replacement, confirmations, events
// and the clean-up after every failure.
#pragma once

#include "archive/LHAFormat.h"
#include "base/Path.h"
#include "base/StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TSignalGuard;

enum class TCompLHAProcessMode : int { pmCompress = 0, pmExpand = 1, pmDelete = 2 };

class TCompLHA;

// Setting newFilePath to "" skips the file, to "*" stops the operation.
using TCompLHAFilenameCheckEvent =
    std::function<void(TCompLHA& sender, const std::string& originalFilePath, std::string& newFilePath,
                       std::int32_t dateTime, TCompLHAProcessMode mode)>;
using TCompLHAAfterProcessedEvent =
    std::function<void(TCompLHA& sender, const std::string& originalFilePath, const std::string& newFilePath,
                       std::int32_t dateTime, TCompLHAProcessMode mode)>;
// Setting the percentage to -1 cancels.
using TCompLHAShowProgressEvent = std::function<void(TCompLHA& sender, int& percentageDone)>;
// A file that a pattern's search found but leaves out, and why ("hidden", "read-only" ...).
using TCompLHAFileLeftOutEvent =
    std::function<void(TCompLHA& sender, const std::string& filePath, const std::string& reason)>;

class TCompLHA {
public:
    TCompLHA();
    virtual ~TCompLHA();
    TCompLHA(const TCompLHA&) = delete;
    TCompLHA& operator=(const TCompLHA&) = delete;

    // Events.
    TCompLHAFilenameCheckEvent OnCheckFile;
    TCompLHAAfterProcessedEvent OnAfterProcessed;
    TCompLHAShowProgressEvent OnShowProgress;
    TCompLHAFileLeftOutEvent OnFileLeftOut;

    // Published properties.
    TPath TargetPath() const { return TPath(targetPath_); }
    void SetTargetPath(const TPath& path) { targetPath_ = WithSeparator(path.Native()); }
    bool MakeDirectories = false;
    bool SafeMode = false;
    bool VerifyMode = false;
    TCompLHAArchiveType ArchiveType = TCompLHAArchiveType::caLHARC;
    bool AllowDuplicates = false;
    bool StorePath = false;
    bool ForceUpperCase = false;
    bool ExceptionOnFileError = false;
    std::string ArchiveName;
    TCompLHAMethod CompressionMethod = TCompLHAMethod::colh0;
    TStringList& FilesToProcess() { return filesToProcess_; }
    void SetFilesToProcess(const TStringList& list) { filesToProcess_ = list; }
    const TStringList& ConfirmMessages() const { return confirmMessages_; }
    void SetConfirmMessages(const TStringList& list) { confirmMessages_ = list; }
    bool Confirm = false;
    const std::string& TempArchivePath() const { return tempArchivePath_; }
    void SetTempArchivePath(const std::string& path) { tempArchivePath_ = WithSeparator(path); }
    bool CheckSpaceBeforeExpand = false;
    std::string Password;
    int FileInformationIndex() const { return fileInformationIndex_; }

    // Public state of the last operation.
    TStringList FileList;
    std::vector<std::unique_ptr<TCompLHAFileInfo>> FileInformation;
    TStringList ProcessedFiles;
    int CompressedPercentage = 0;
    std::int64_t ElapsedTicks = 0;
    // Threads that code the files of Compress (0: one per processor). The archive's bytes
    // are the same for every number.
    unsigned CompressThreads = 0;

    virtual bool Scan();
    virtual void Compress();
    virtual void Expand();
    virtual void Verify();
    // Expands the members of archive that match name; name becomes the output path of
    // the first one, or "" when none was expanded. A failure leaves name as it was.
    void ExpandFile(std::string& name, const TPath& archive);
    // The same from an archive already open (read from its start).
    void ExpandFile(std::string& name, class TStream& archive);
    // Rebuilds the archive without the members selected by FilesToProcess, offering each
    // for deletion (OnCheckFile with pmDelete, confirmation template 3).
    void Delete();

private:
    static std::string WithSeparator(const std::string& path);

    void ExpandArchive(const std::string& archive, TStringList* selection);
    void ExpandArchive(TStream& in, bool tcompress, TStringList* selection);
    bool ExpandMember(class TStream& archive, bool tcompress, const TLHAMember& member,
                      const std::string& outPath, TStringList& results);
    // OnCheckFile, then the confirmation; false when the name came back "" or "*".
    bool AskName(const std::string& source, std::string& proposed, std::int32_t dateTime,
                 TCompLHAProcessMode mode);
    bool Confirmed(const std::string& source, std::string& proposed, TCompLHAProcessMode mode);
    struct Coded {
        std::uint16_t crc, checkSum;
        std::int64_t written, read;
    };
    Coded RunCoder(bool encode, TStream& input, TStream& output, TCompLHAMethod method,
                   std::int64_t originalSize, std::int64_t inputLimit, bool scrambled);

    void AddFiles(TStream& archive);
    std::unique_ptr<class TCompressAhead> StartAhead() const;
    // Where an entry's data may have been coded ahead of its turn.
    struct TAhead {
        class TCompressAhead* ahead = nullptr;
        std::size_t entry = 0;
    };
    enum class AddResult { Added, Dropped, Stop };
    AddResult AddFile(TStream& archive, int index, const TAhead& turn);
    // Copies the members of old not selected by FilesToProcess; in delete mode the
    // selected ones are offered for deletion.
    void CopyMembers(const std::string& oldArchive, TStream& work, bool deleteMode);
    // Refuses TCompress archives; creates the work archive a rebuild writes before it
    // replaces the archive, under a new name beside it, or in TempArchivePath when usable.
    std::string CreateRebuildWork(TSignalGuard& guard) const;
    // Gives the work archive the old archive's rights and puts it in its place.
    void ReplaceArchive(const std::string& work);

    std::string targetPath_;
    std::string tempArchivePath_;
    TStringList filesToProcess_;
    TStringList confirmMessages_;
    int fileInformationIndex_ = 0;
    // Read as an expansion starts: the umask in force then, not at the process's first.
    unsigned expandUmask_ = 022;
    std::string workArchive_;
};

// Member selection: true when some entry of list has the same directory part (ignoring
// case) and its pattern matches name's file name. "\" and "/" both separate.
bool IsSelected(const TStringList& list, const std::string& name);
// Whether list holds the stored name itself (ignoring case, "\" and "/" alike): the
// members an update replaces. No wildcards: "a?c" is not "abc".
bool IsSameMember(const TStringList& list, const std::string& name);
// The wildcard rule for one file name against one pattern (no directory parts).
bool MatchesPattern(const std::string& pattern, const std::string& name);

} // namespace qv
