/*
 * Checks a built payload end to end and gathers every problem as text instead of stopping at the
 * first. VerifyPayload refuses folders and unreadable files, then TVerifier::Run opens the
 * payload, checks the section layout and reads both item lists straight from the file. It
 * deciphers each archive into a temporary file in the run's folder, decodes every member into a
 * discarding stream to test its CRC, matches the item lists against the members and finally checks
 * a carried runtime. A bad layout or unreadable lists end the run early, and an early stop leaves
 * the summary unset.
 */
#include "pack/PackVerify.h"

#include "archive/LHAFiles.h"
#include "archive/LHAFormat.h"
#include "archive/LZH.h"
#include "base/FdIO.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "pack/PackInspect.h"
#include "runtime/RuntimeCache.h"
#include "runtime/RuntimeImage.h"
#include "shell/Blowfish.h"
#include "shell/Infile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::pack {

namespace {

// Swallows a member's decoded bytes: only their CRC matters here.
class TNullStream : public TStream {
public:
    // Read yields nothing and Seek reports the byte count without moving, since the decoder only
    // writes here.
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override {
        size_ += static_cast<std::int64_t>(count);
        return count;
    }
    std::int64_t Seek(std::int64_t, SeekOrigin) override { return size_; }
    void SetSize(std::int64_t) override {}

private:
    std::int64_t size_ = 0;
};

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Plural(1, "byte", "bytes") gives "1 byte"; 0 and every other count take the plural.
std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class TVerifier {
public:
    // The payload is only named here; Run opens it.
    TVerifier(const std::string& file, const TPackProgress& progress)
        : file_(file), in_(TPath(file)), progress_(progress) {}

    TVerifyReport Run();

private:
    void Problem(std::string text) { report_.problems.push_back(std::move(text)); }
    bool CheckLayout();
    TStringList ReadList(std::int64_t offset, std::int32_t size);
    void CheckItemCounts();
    // Decodes every member; false when the archive could not be read to its end.
    bool CheckArchive(const std::string& path, const std::string& kind, TStringList& members);
    void CheckPackage(bool demo);
    // A portable file's runtime, expanded in memory as a first start would; "" for a file
    // without one.
    std::string CheckRuntime();

    std::string file_;
    TInfile in_;
    TPackProgress progress_;
    TVerifyReport report_;
    TStringList fullItems_, demoItems_;
    // Sums the members of archives read to their end, for the summary.
    std::int64_t memberCount_ = 0;
};

bool TVerifier::CheckLayout() {
    // Success means this check added no problems; the count before it is the baseline.
    const std::size_t before = report_.problems.size();
    const std::vector<TSection> sections = Sections(in_);
    for (const auto& s : sections) {
        const std::string name = s.name;
        if (s.offset < 0 || s.size < 0) {
            Problem("the " + name + " section has offset " + std::to_string(s.offset) + " and size " +
                    std::to_string(s.size));
        } else if (name != "Footer" && s.offset + s.size > in_.FooterOffset()) {
            Problem("the " + name + " section (offset " + std::to_string(s.offset) + ", " +
                    Plural(s.size, "byte", "bytes") + ") runs past the footer at " +
                    std::to_string(in_.FooterOffset()));
        }
    }
    // Overlaps are looked for only once every section lies within bounds; empty sections never
    // overlap. E.g. FullArchive at 5000 with 800 bytes and DemoArchive at 5600 with 100 bytes
    // overlap, as 5000 < 5700 and 5600 < 5800.
    if (report_.problems.size() == before) {
        for (std::size_t i = 0; i < sections.size(); ++i)
            for (std::size_t j = i + 1; j < sections.size(); ++j) {
                const TSection &a = sections[i], &b = sections[j];
                if (a.size > 0 && b.size > 0 && a.offset < b.offset + b.size && b.offset < a.offset + a.size)
                    Problem(std::string("the ") + a.name + " section overlaps the " + b.name + " section");
            }
    }
    // The archive is deciphered in 8-byte Blowfish blocks, so its stored size must be a whole
    // number of blocks.
    if (in_.FullArchiveSize() <= 0)
        Problem("there is no full archive (FullArchiveSize " + std::to_string(in_.FullArchiveSize()) + ")");
    else if (in_.FullArchiveSize() % 8 != 0)
        Problem("FullArchiveSize " + std::to_string(in_.FullArchiveSize()) +
                " is not a multiple of 8, so its last block cannot be deciphered");
    // HasDemo and the demo archive size must agree both ways: each mismatch gets its own problem.
    if (in_.HasDemo() && in_.DemoArchiveSize() <= 0)
        Problem("DemoItemCount is " + std::to_string(in_.DemoItemCount()) + " but there is no demo archive");
    if (!in_.HasDemo() && in_.DemoArchiveSize() > 0)
        Problem("a demo archive of " + Plural(in_.DemoArchiveSize(), "byte", "bytes") +
                " that is never offered: DemoItemCount is " + std::to_string(in_.DemoItemCount()));
    return report_.problems.size() == before;
}

// Reads the raw list bytes at the given offset with a stream of its own; SetText splits them into
// lines, whose count the footer must match. A read failure propagates to Run.
TStringList TVerifier::ReadList(std::int64_t offset, std::int32_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    TFileStream f(in_.ProgramFile().Native(), FileMode::OpenRead);
    f.SetPosition(offset);
    f.ReadBuffer(bytes.data(), bytes.size());
    TStringList list;
    list.SetText(bytes);
    return list;
}

void TVerifier::CheckItemCounts() {
    const auto sections = Sections(in_);
    // Indices 2 and 3 rely on Sections listing FullItems and DemoItems in those places.
    fullItems_ = ReadList(sections[2].offset, in_.FullListSize());
    if (fullItems_.Count() != in_.FullItemCount())
        Problem("FullItemCount is " + std::to_string(in_.FullItemCount()) + " but the full item list has " +
                Plural(fullItems_.Count(), "line", "lines"));
    else if (fullItems_.Empty())
        Problem("the full item list is empty: installing the full product would install nothing");
    // Without a demo the demo list stays empty and the summary counts 0 demo items.
    if (!in_.HasDemo()) return;
    demoItems_ = ReadList(sections[3].offset, in_.DemoListSize());
    if (demoItems_.Count() != in_.DemoItemCount())
        Problem("DemoItemCount is " + std::to_string(in_.DemoItemCount()) + " but the demo item list has " +
                Plural(demoItems_.Count(), "line", "lines"));
}

bool TVerifier::CheckArchive(const std::string& path, const std::string& kind, TStringList& members) {
    // Counts headers read so a failure can say how far the archive got.
    int index = 0;
    try {
        TLHAArchiveFile archive = OpenArchiveForReading(path);
        TStream& s = *archive.stream;
        TLHAMember m;
        while (ReadNextHeader(s, archive.tcompress, m)) {
            ++index;
            // Members are recorded before any check, so a damaged member still counts when
            // matching item lists.
            members.Add(m.name);
            const std::string what = "the " + kind + " archive's member " + Quoted(m.name);
            try {
                // Only the error is wanted; a rejected name is reported and the walk goes on.
                ConfinedMemberPath(m.name);
            } catch (const Exception& e) {
                Problem(what + ": " + e.Message());
            }
            if (m.encrypted()) {
                Problem(what + " is scrambled with a password, which the installation does not give");
            } else {
                TNullStream sink;
                TLZHRun run;
                const TCompLHAMethod method = MethodOf(m.header);
                run.input = &s;
                run.output = &sink;
                run.method = static_cast<TLZHMethod>(method);
                run.originalSize = m.header.originalSize;
                run.inputLimit = m.header.compressedSize;
                if (progress_) run.onProgress = [&](int& percent) { progress_(m.name, percent); };
                try {
                    const TLZHResult r = LZHDecode(run);
                    // In a tcompress archive the checksum is compared and colh0 members are not
                    // checked; otherwise the CRC is compared.
                    const bool bad = archive.tcompress
                                         ? method != TCompLHAMethod::colh0 && r.checkSum != m.crc
                                         : r.crc != m.crc;
                    if (bad) Problem(what + " has a bad CRC: its data is damaged");
                } catch (const Exception& e) {
                    Problem(what + " cannot be expanded: " + e.Message());
                }
            }
            // Jumps past the compressed data whatever the decoder consumed, so the next header is
            // read from the right place even after a decode error.
            s.SetPosition(m.dataPosition + m.header.compressedSize);
        }
    } catch (const Exception& e) {
        Problem("the " + kind + " archive: " + e.Message() + " (after " + Plural(index, "member", "members") +
                ")");
        // A partial member list would make MissingItems report items wrongly, so the caller stops
        // and memberCount_ is left as it was.
        return false;
    }
    memberCount_ += members.Count();
    return true;
}

void TVerifier::CheckPackage(bool demo) {
    const std::string kind = demo ? "demo" : "full";
    TTempFile temp(kind, ".lzh", RunFolder());
    TBlowfish blowfish;
    SetupCipher(blowfish, in_.Key());
    // The cipher is attached only for the extraction, then burned and detached before the archive
    // is parsed.
    in_.SetBlowfish(&blowfish);
    std::string path;
    {
        TBoxCatcher boxes;
        path = in_.ExtractArchiveTo(demo, TPath(temp.Path())).Native();
        if (path.empty()) Problem("the " + kind + " archive cannot be taken out: " + boxes.last);
    }
    blowfish.Burn();
    in_.SetBlowfish(nullptr);
    if (path.empty()) return;
    TStringList members;
    // An archive that could not be read to its end is not matched against its item list.
    if (!CheckArchive(path, kind, members)) return;
    if (members.Empty()) Problem("the " + kind + " archive has no members");
    const std::string listName = demo ? "DemoItems" : "FullItems";
    // Each item that selects no member is its own problem, named with the list it came from.
    for (const auto& item : MissingItems(demo ? demoItems_ : fullItems_, members))
        Problem(listName + ": " + Quoted(item) + " is not in the " + kind + " archive");
}

TVerifyReport TVerifier::Run() {
    {
        TBoxCatcher boxes;
        // Opening only validates the footer; the file is closed again, and later readers open it
        // themselves.
        if (!in_.Open()) {
            Problem("not a Quorvel payload: " + boxes.last);
            return report_;
        }
        in_.CloseFile();
    }
    if (!CheckLayout()) return report_;
    try {
        CheckItemCounts();
    } catch (const Exception& e) {
        Problem("cannot read the item lists: " + e.Message());
        return report_;
    }
    // The full archive is always checked, the demo only when HasDemo says one is offered.
    CheckPackage(false);
    if (in_.HasDemo()) CheckPackage(true);
    // The runtime is checked even when the archives had problems; its text is appended to the
    // summary.
    const std::string runtime = CheckRuntime();
    report_.summary = "OK: " + Plural(fullItems_.Count(), "full item", "full items") + ", " +
                      Plural(demoItems_.Count(), "demo item", "demo items") + ", " +
                      Plural(memberCount_, "member", "members") + " with the right CRC" + runtime;
    return report_;
}

// A file without a carried runtime gives "" and no problem; a damaged one reports any
// std::exception's message as a problem.
std::string TVerifier::CheckRuntime() {
    fdio::TFd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        Problem("cannot read the carried runtime: " + SysErrorMessage(errno));
        return {};
    }
    try {
        const std::optional<runtime::TCarriedRuntime> carried = runtime::FindCarriedRuntime(fd.fd);
        if (!carried) return {};
        // The image is checked against the data found at the carried runtime's offset in this same
        // descriptor.
        runtime::CheckRuntimeData(carried->Image, {fd.fd, carried->Offset});
        return ", a carried runtime of " +
               Plural(static_cast<std::int64_t>(carried->Image.Entries.size()), "file", "files") +
               " that expands whole";
    } catch (const std::exception& e) {
        Problem(std::string("the carried runtime is damaged: ") + e.what());
        return {};
    }
}

} // namespace

// Failing to open the file raises EPackError, while every later failure becomes a problem in the
// returned report.
TVerifyReport VerifyPayload(const std::string& file, const TPackProgress& progress) {
    RefuseFolder(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EPackError(file + ": " + SysErrorMessage(errno));
    ::close(fd);
    return TVerifier(file, progress).Run();
}

} // namespace qv::pack
