/*
 * Builds a runtime image from a list of files. It hashes the unfiltered names, modes and contents,
 * passes ELF files through the x86 filter in place, and groups the files in order into frames of
 * about equal size. It then compresses those frames on separate threads and returns the header and
 * index followed by the frames. The index is written twice, once to learn its size and once with
 * the frame offsets that size gives.
 */
#include "runtime/RuntimePacker.h"

#include "base/Sha256.h"
#include "runtime/X86Filter.h"

#include <thread>
#include <zstd.h>

namespace qv::runtime {

namespace {

// Names, rights and contents, unfiltered, in order: what the unpacked folder must hold.
std::string ContentHash(const std::vector<TPackedFile>& files) {
    // Each file adds its name, a NUL, its mode and size in decimal with a space between them, a
    // NUL, then its bytes. For example, lib/a with mode 0755 and three bytes gives "lib/a", NUL,
    // "493 3", NUL and the bytes. The 32 reserved bytes per file cover the separators and digits.
    std::string all;
    std::size_t total = 0;
    for (const TPackedFile& f : files) total += f.Data.size() + f.Name.size() + 32;
    all.reserve(total);
    for (const TPackedFile& f : files) {
        all += f.Name;
        all += '\0';
        all += std::to_string(f.Mode) + " " + std::to_string(f.Data.size());
        all += '\0';
        all += f.Data;
    }
    return Sha256Hex(all);
}

std::string Compress(const std::string& plain, int level) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    // Long-distance matching lets repeats far apart across one frame's many files be found; the
    // checksum flag makes each frame carry a check of its expanded bytes.
    ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
    // The decoder's default limit: a start needs no setting to expand it.
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size());
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(n)) throw ERuntimeImage(std::string("zstd: ") + ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

} // namespace

std::string PackRuntime(std::vector<TPackedFile> files, const TPackOptions& options) {
    TRuntimeImage image;
    image.Hash = ContentHash(files);
    image.MTime = 1577836800; // 2020-01-01: fixed, so that the same build packs the same bytes
    image.Loader = options.Loader;
    image.Program = options.Program;
    image.LibraryDir = options.LibraryDir;
    std::uint64_t total = 0;
    for (TPackedFile& f : files) {
        if (!IsSafeEntryName(f.Name)) throw ERuntimeImage("runtime: a name leaves its folder: " + f.Name);
        TRuntimeEntry e;
        e.Name = f.Name;
        e.Size = f.Data.size();
        e.Mode = f.Mode & 0777;
        // Files longer than four bytes that start with the ELF magic are filtered whole, from
        // offset 0, after the hash is taken, so the hash still describes the bytes a start must
        // unpack.
        e.X86Filtered = f.Data.size() > 4 && f.Data.compare(0, 4,
                                                            "\x7f"
                                                            "ELF") == 0;
        if (e.X86Filtered) X86Encode(reinterpret_cast<unsigned char*>(f.Data.data()), f.Data.size());
        total += f.Data.size();
        image.Entries.push_back(e);
    }

    // Frames of whole files, cut where each holds about an equal share of the bytes.
    const auto frameCount = static_cast<std::uint64_t>(std::max(1, options.Frames));
    std::vector<std::string> plains;
    std::uint64_t done = 0;
    std::size_t next = 0;
    for (std::uint64_t k = 0; k < frameCount && next < files.size(); ++k) {
        TRuntimeFrame f;
        f.FirstEntry = static_cast<std::uint32_t>(next);
        std::string plain;
        // The goal is where frame k should end in the running byte count. With files of 30, 30 and
        // 40 bytes and two frames, frame 0 aims at 50 and takes 30 and 30, stopping once 60 passes
        // the goal; frame 1 takes the 40. Each frame takes at least one file and the last takes
        // all that remain; with fewer files than frames, fewer frames are made.
        const std::uint64_t goal = total * (k + 1) / frameCount;
        while (next < files.size() && (done < goal || next == f.FirstEntry || k + 1 == frameCount)) {
            plain += files[next].Data;
            done += files[next].Data.size();
            ++next;
        }
        f.EntryCount = static_cast<std::uint32_t>(next - f.FirstEntry);
        image.Frames.push_back(f);
        plains.push_back(std::move(plain));
    }
    std::vector<std::string> packed(plains.size()), errors(plains.size());
    std::vector<std::thread> workers;
    // An exception leaving a thread would end the process, so each worker stores its message, and
    // the first message is thrown only after all workers have joined.
    for (std::size_t i = 0; i < plains.size(); ++i)
        workers.emplace_back([&, i] {
            try {
                packed[i] = Compress(plains[i], options.Level);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& t : workers) t.join();
    for (const std::string& e : errors)
        if (!e.empty()) throw ERuntimeImage(e);

    // The index's size does not depend on the offsets it holds: write it once to learn it.
    std::uint64_t at = WriteRuntimeIndex(image).size();
    for (std::size_t i = 0; i < packed.size(); ++i) {
        image.Frames[i].Offset = at;
        image.Frames[i].Size = packed[i].size();
        at += packed[i].size();
    }
    std::string out = WriteRuntimeIndex(image);
    for (const std::string& p : packed) out += p;
    return out;
}

} // namespace qv::runtime
