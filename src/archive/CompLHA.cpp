/*
 * Expands, verifies and lists LHA archive members, and asks the user to confirm each one. Scan
 * fills FileList and FileInformation side by side, one entry per header. Expand and Verify set
 * VerifyMode for the duration of the call and share ExpandArchive. ExpandArchive walks the
 * headers, filters them through a selection list using the wildcard matchers, asks for each output
 * name, and hands each member to ExpandMember. ExpandMember decodes through RunCoder into the
 * output or a work file and checks the CRC or checksum. ProcessedFiles and the caller's selection
 * receive the paths that were written.
 */
#include "archive/CompLHA.h"

#include "archive/LHAFiles.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"

#include <cerrno>
#include <chrono>
#include <sys/stat.h>

namespace qv {

namespace {

// Formats a confirmation template: each "%s" takes the next argument, "%%" is one "%".
std::string FormatTemplate(const std::string& templ, const std::string& a, const std::string& b) {
    // The first "%s" takes a and every later one takes b. For example, "Expand %s to %s?" with "x"
    // and "y" gives "Expand x to y?". A "%" that ends the template is copied as it is.
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '%' && i + 1 < templ.size()) {
            if (templ[i + 1] == 's') {
                out += used++ == 0 ? a : b;
                ++i;
                continue;
            }
            if (templ[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

bool PartMatches(const std::string& p, const std::string& n) {
    // A "?" in the pattern matches any one character. A star after the first position matches the
    // rest: "ab*" matches "abcd" because only the two characters before the star are compared.
    if (p == "*" || (p.empty() && n.empty())) return true;
    const auto charMatches = [&](std::size_t i) { return p[i] == '?' || p[i] == n[i]; };
    const auto star = p.find('*');
    if (star != std::string::npos && star > 0) {
        if (n.size() < star) return false;
        for (std::size_t i = 0; i < star; ++i)
            if (!charMatches(i)) return false;
        return true;
    }
    // Without a star the lengths must be equal, so "a?c" matches "abc" but not "abcd".
    if (n.size() != p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!charMatches(i)) return false;
    return true;
}

void SplitName(const std::string& path, std::string& dir, std::string& file) {
    // The directory part keeps its trailing backslash, so "a\b\c.txt" gives "a\b\" and "c.txt". A
    // path with no backslash has an empty directory.
    std::string p = DiskToStored(path);
    const auto slash = p.rfind('\\');
    dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    file = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Restores a flag on every way out.
class FlagHolder {
public:
    FlagHolder(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~FlagHolder() { flag_ = saved_; }
    FlagHolder(const FlagHolder&) = delete;
    FlagHolder& operator=(const FlagHolder&) = delete;

private:
    bool& flag_;
    bool saved_;
};

} // namespace

// Both names are lowercased and split at their first dot. A pattern with no dot gets the extension
// "*", so "a?c" matches "ABC.doc". A name with no dot has an empty extension.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
    const std::string p = AnsiLowerCase(pattern), n = AnsiLowerCase(name);
    const auto pd = p.find('.'), nd = n.find('.');
    const std::string pBase = p.substr(0, pd), pExt = pd == std::string::npos ? "*" : p.substr(pd + 1);
    const std::string nBase = n.substr(0, nd), nExt = nd == std::string::npos ? "" : n.substr(nd + 1);
    return PartMatches(pBase, nBase) && PartMatches(pExt, nExt);
}

bool IsSelected(const TStringList& list, const std::string& name) {
    std::string nameDir, nameFile;
    SplitName(name, nameDir, nameFile);
    for (const auto& entry : list) {
        std::string e = entry;
        // An entry that has a wildcard and ends in "/S" or "/s" loses that suffix before it is
        // matched.
        if (e.size() > 2 && e.find_first_of("*?") != std::string::npos && e[e.size() - 2] == '/' &&
            (e.back() == 'S' || e.back() == 's'))
            e.resize(e.size() - 2);
        std::string dir, file;
        SplitName(e, dir, file);
        // Only the file part takes wildcards; the directory must match exactly, apart from case.
        if (SameText(dir, nameDir) && MatchesPattern(file, nameFile)) return true;
    }
    return false;
}

// Matches whole stored names, apart from case, with no wildcards.
bool IsSameMember(const TStringList& list, const std::string& name) {
    const std::string stored = DiskToStored(name);
    for (const auto& entry : list)
        if (SameText(DiskToStored(entry), stored)) return true;
    return false;
}

// Index 0 is the dialog caption; indices 1 to 4 are the compress, expand, delete and verify
// templates that Confirmed picks.
TCompLHA::TCompLHA()
    : confirmMessages_{"Please confirm", "Compress %s as %s?", "Expand %s to %s?",
                       "Delete %s from the archive?", "Verify archive integrity of %s?"} {}

TCompLHA::~TCompLHA() = default;

std::string TCompLHA::WithSeparator(const std::string& path) {
    if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
    return path + "/";
}

bool TCompLHA::AskName(const std::string& source, std::string& proposed, std::int32_t dateTime,
                       TCompLHAProcessMode mode) {
    // The handler may rewrite proposed before the user is asked.
    if (OnCheckFile) OnCheckFile(*this, source, proposed, dateTime, mode);
    return Confirmed(source, proposed, mode);
}

bool TCompLHA::Confirmed(const std::string& source, std::string& proposed, TCompLHAProcessMode mode) {
    // The template index follows the order set in the constructor. Any mode other than compress or
    // delete counts as expand, or as verify while VerifyMode is set.
    const int index = mode == TCompLHAProcessMode::pmCompress ? 1
                      : mode == TCompLHAProcessMode::pmDelete ? 3
                      : VerifyMode                            ? 4
                                                              : 2;
    // The dialog is skipped when confirming is off, when the name is already empty or "*", or when
    // the template is missing.
    if (Confirm && !proposed.empty() && proposed != "*" && confirmMessages_.Count() > index) {
        const std::string text = FormatTemplate(confirmMessages_[index], source, proposed);
        if (!text.empty()) {
            const int answer =
                MessageDlg({text, confirmMessages_.Count() > 0 ? confirmMessages_[0] : std::string(),
                            BoxIcon::Question, BoxButtons::YesNoCancel});
            if (answer == mrCancel)
                proposed.assign(1, '*'); // not = "*": GCC 12 warns falsely at -O3
            else if (answer == mrNo)
                proposed.clear();
        }
    }
    // An empty name means skip this member. "*" means stop; ExpandArchive ends its loop on it.
    return !proposed.empty() && proposed != "*";
}

TCompLHA::Coded TCompLHA::RunCoder(bool encode, TStream& input, TStream& output, TCompLHAMethod method,
                                   std::int64_t originalSize, std::int64_t inputLimit, bool scrambled) {
    TLZHRun run;
    run.input = &input;
    run.output = &output;
    // The cast relies on the values of TCompLHAMethod and TLZHMethod lining up.
    run.method = static_cast<TLZHMethod>(method);
    run.originalSize = originalSize;
    run.inputLimit = inputLimit;
    // With no password the key is 0.
    run.key = Password.empty() ? 0 : ScrambleKey(Password);
    run.scrambled = scrambled;
    if (OnShowProgress) run.onProgress = [this](int& percent) { OnShowProgress(*this, percent); };
    const auto started = std::chrono::steady_clock::now();
    struct Ticks {
        std::int64_t& out;
        std::chrono::steady_clock::time_point started;
        // The destructor stores the elapsed milliseconds in ElapsedTicks even when the coder
        // throws.
        ~Ticks() {
            out = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        started)
                      .count();
        }
    } ticks{ElapsedTicks, started};
    const TLZHResult r = encode ? LZHEncode(run) : LZHDecode(run);
    return {r.crc, r.checkSum, r.written, r.read};
}

bool TCompLHA::Scan() {
    // Both lists are cleared first, so an archive that does not exist leaves them empty and
    // returns false.
    FileList.Clear();
    FileInformation.clear();
    if (!FileExists(ArchiveName)) return false;
    TLHAArchiveFile archive = OpenArchiveForReading(ArchiveName);
    TReadAhead in(*archive.stream, 4096);
    TLHAMember m;
    while (ReadNextHeader(in, archive.tcompress, m)) {
        auto info = std::make_unique<TCompLHAFileInfo>(FileInfoOf(m));
        FileList.Add(m.name);
        FileInformation.push_back(std::move(info));
        // Jumps past the member's compressed data to the next header.
        in.SetPosition(m.dataPosition + m.header.compressedSize);
    }
    return true;
}

void TCompLHA::Expand() {
    ProcessedFiles.Clear();
    // VerifyMode is restored when the call returns or throws. An empty filesToProcess_ passes
    // null, which selects every member.
    FlagHolder hold(VerifyMode, false);
    ExpandArchive(ArchiveName, filesToProcess_.Empty() ? nullptr : &filesToProcess_);
}

void TCompLHA::Verify() {
    ProcessedFiles.Clear();
    FlagHolder hold(VerifyMode, true);
    ExpandArchive(ArchiveName, filesToProcess_.Empty() ? nullptr : &filesToProcess_);
}

void TCompLHA::ExpandFile(std::string& name, const TPath& archive) {
    TStringList selection{name};
    ExpandArchive(archive.Native(), &selection);
    // On return, name holds the output path written, or is empty when nothing was expanded.
    name = selection.Empty() ? std::string() : selection[0];
}

void TCompLHA::ExpandFile(std::string& name, TStream& archive) {
    TStringList selection{name};
    // Rewinds the stream and skips an optional TCompress header before the members are read.
    archive.SetPosition(0);
    const bool tcompress = SkipTCompressHeader(archive);
    ExpandArchive(archive, tcompress, &selection);
    name = selection.Empty() ? std::string() : selection[0];
}

void TCompLHA::ExpandArchive(const std::string& archiveName, TStringList* selection) {
    TLHAArchiveFile archive = OpenArchiveForReading(archiveName);
    ExpandArchive(*archive.stream, archive.tcompress, selection);
}

void TCompLHA::ExpandArchive(TStream& source, bool tcompress, TStringList* selection) {
    // Headers are read a few bytes at a time, and small members take a few reads each.
    TReadAhead in(source);
    TStringList results;
    // ProcessedFiles learns what was done however the operation ends; the selection is
    // replaced only when it ends well, since an empty list would mean "all" to a retry.
    struct Publish {
        TCompLHA& self;
        TStringList& results;
        TStringList* selection;
        bool done = false;
        ~Publish() {
            // An empty selection passed as null means "all" on a later call, so the selection is
            // overwritten only when done is set.
            if (selection && done) *selection = results;
            for (const auto& r : results) self.ProcessedFiles.Add(r);
        }
    } publish{*this, results, selection};

    // Counts every header, selected or not, so the index matches the member's position in the Scan
    // lists.
    fileInformationIndex_ = -1;
    // The umask is read once per run and used for every member that is replaced.
    if (SafeMode && !VerifyMode) expandUmask_ = ProcessUmask();
    TLHAMember m;
    while (ReadNextHeader(in, tcompress, m)) {
        ++fileInformationIndex_;
        const std::int64_t next = m.dataPosition + m.header.compressedSize;
        if (selection && !IsSelected(*selection, m.name)) {
            in.SetPosition(next);
            continue;
        }
        MethodOf(m.header);
        // The target folder is prepended to the confined member path, so the user or handler sees
        // the full output path.
        std::string out = targetPath_ + ConfinedMemberPath(m.name);
        if (!AskName(m.name, out, static_cast<std::int32_t>(m.header.dateTime),
                     TCompLHAProcessMode::pmExpand)) {
            // A cancel ends the whole run; a "No" skips only this member.
            if (out == "*") break;
            in.SetPosition(next);
            continue;
        }
        in.SetPosition(m.dataPosition);
        // false comes only from an aborted operation, and it ends the run.
        if (!ExpandMember(in, tcompress, m, out, results)) break;
        in.SetPosition(next);
    }
    publish.done = true;
}

bool TCompLHA::ExpandMember(TStream& in, bool tcompress, const TLHAMember& m, const std::string& out,
                            TStringList& results) {
    // Asked before the output is opened: without SafeMode that would empty a file already there.
    if (m.encrypted() && Password.empty()) throw EcompLHAEncrypted("File is encrypted -- password required");
    // Folders are created before the work file, because that file is made in the output's folder.
    if (MakeDirectories) ForceDirectories(FolderOf(out));
    const bool temporary = SafeMode || VerifyMode;
    const bool replace = SafeMode && !VerifyMode; // the work file takes the output's name
    std::string work = out;
    std::unique_ptr<TFileStream> ws;
    TSignalGuard guard; // a work file beside the output does not outlive a signal
    try {
        if (temporary) {
            int fd = -1;
            // A work file is used for both SafeMode and verifying. It is made in the output's
            // folder, or in "./" when there is none.
            work = CreateUniqueFile(FolderOf(out).empty() ? "./" : FolderOf(out), "LHA", {}, &guard, &fd);
            ws = std::make_unique<TFileStream>(fd, work);
        }
    } catch (const Exception&) {
        // Unless ExceptionOnFileError is set, a file error skips this member and the run goes on.
        if (ExceptionOnFileError) throw;
        return true;
    }
    try {
        if (CheckSpaceBeforeExpand && AvailableSpace(work) < static_cast<std::int64_t>(m.header.originalSize))
            throw ECompLHAInsufficientDiskSpace("Not enough disk space to expand " + out);
        // Opening an existing output for writing makes a read-only target fail now, before any
        // decoding.
        if (temporary && FileExists(out)) TFileStream probe(out, FileMode::OpenReadWrite);
        // Said before the work is done, and as a file written in place would say it: the
        // rename would fail only at the end, naming the work file and no reason.
        struct stat st {};
        if (replace && ::lstat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw EFCreateError("Cannot create file \"" + out + "\". " + SysErrorMessage(EISDIR));
        // Without a work file the output is created directly, which empties any file already
        // there.
        if (!ws) ws = std::make_unique<TFileStream>(work, FileMode::Create);
    } catch (const ECompLHAInsufficientDiskSpace&) {
        if (temporary) DeleteFileQuietly(work);
        // A lack of disk space is always thrown, whatever ExceptionOnFileError says.
        throw;
    } catch (const Exception&) {
        if (temporary) DeleteFileQuietly(work);
        if (ExceptionOnFileError) throw;
        return true;
    }

    try {
        const TCompLHAMethod method = MethodOf(m.header);
        Coded r{};
        try {
            // At most the member's compressed size is read.
            r = RunCoder(false, in, *ws, method, m.header.originalSize, m.header.compressedSize,
                         m.encrypted());
        } catch (const ELZHBadDecodeTable&) {
            // For an encrypted member, a bad table is reported as a wrong password.
            if (m.encrypted()) throw EcompLHAEncrypted("Invalid password -- cannot decrypt file");
            throw;
        }
        // TCompress archives are checked by checksum, and "colh0" members are not checked at all.
        // Other archives are checked by CRC.
        const bool bad = tcompress ? method != TCompLHAMethod::colh0 && r.checkSum != m.crc : r.crc != m.crc;
        if (bad) {
            if (m.encrypted()) throw EcompLHAEncrypted("Invalid password -- cannot decrypt file");
            throw ECompLHABadCRC("Bad CRC during expansion -- data may be invalid");
        }
        // The work file was made private; the output gets the usual rights, given while
        // the file is still open.
        if (replace) GiveExpandedRights(ws->Handle(), m.header.attribute, expandUmask_);
        // The stream is closed before the date is set, so no later write changes the file time.
        ws.reset();
        SetFileDosDateTime(work, m.header.dateTime);
        if (VerifyMode) {
            DeleteFileQuietly(work);
        } else if (replace) {
            ReplaceFile(out, work);
        } else {
            ApplyDosAttributes(out, m.header.attribute);
        }
        // Only members that passed their check are added, and while verifying this includes
        // outputs that were deleted.
        results.Add(out);
        if (OnAfterProcessed)
            OnAfterProcessed(*this, m.name, out, static_cast<std::int32_t>(m.header.dateTime),
                             TCompLHAProcessMode::pmExpand);
    } catch (const ECompLHAOperationAborted&) {
        ws.reset();
        // On an abort the file being written is deleted even when it is the output itself.
        DeleteFileQuietly(work);
        return false;
    } catch (...) {
        ws.reset();
        // Other failures delete only a work file; an output written in place stays as far as it
        // got.
        if (temporary) DeleteFileQuietly(work);
        throw;
    }
    return true;
}

} // namespace qv
