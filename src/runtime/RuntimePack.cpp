// runtime-pack: puts a staged runtime folder behind the starter, as the project's build
// does once per build tree. Not shipped; quorvel-pack then puts products behind the result.
//
//   runtime-pack STAGE STARTER OUT [--level N] [--frames N] [--report]
#include "base/Sha256.h"
#include "runtime/RuntimeImage.h"
#include "runtime/X86Filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zstd.h>

namespace qv::runtime {
namespace {

struct TStaged {
    TRuntimeEntry Entry;
    std::string Data; // as stored: filtered where the entry says so
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Walk(const std::string& root, const std::string& relative, std::vector<TStaged>& out) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error(folder + ": cannot list");
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (::lstat((root + "/" + rel).c_str(), &st) != 0) throw std::runtime_error(rel + ": cannot read");
        if (S_ISDIR(st.st_mode)) {
            Walk(root, rel, out);
        } else if (S_ISREG(st.st_mode)) {
            TStaged s;
            s.Entry.Name = rel;
            s.Entry.Mode = st.st_mode & 0777;
            s.Data = ReadFile(root + "/" + rel);
            s.Entry.Size = s.Data.size();
            out.push_back(std::move(s));
        } else {
            throw std::runtime_error(rel + ": only files and folders can be carried");
        }
    }
}

// Names, rights and contents, unfiltered, in order: what the unpacked folder must hold.
std::string ContentHash(const std::vector<TStaged>& files) {
    std::string all;
    std::size_t total = 0;
    for (const TStaged& f : files) total += f.Data.size() + f.Entry.Name.size() + 32;
    all.reserve(total);
    for (const TStaged& f : files) {
        all += f.Entry.Name;
        all += '\0';
        all += std::to_string(f.Entry.Mode) + " " + std::to_string(f.Entry.Size);
        all += '\0';
        all += f.Data;
    }
    return Sha256Hex(all);
}

std::string Compress(const std::string& plain, int level) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
    // The decoder's default limit: a start needs no setting to expand it.
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size());
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

int Pack(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: runtime-pack STAGE STARTER OUT [--level N] [--frames N] [--report]\n");
        return 2;
    }
    const std::string stage = argv[1], starterPath = argv[2], outPath = argv[3];
    int level = 19, frameCount = 2;
    bool report = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--level" && i + 1 < argc) level = std::stoi(argv[++i]);
        else if (a == "--frames" && i + 1 < argc) frameCount = std::max(1, std::stoi(argv[++i]));
        else if (a == "--report") report = true;
        else throw std::runtime_error("unknown option " + a);
    }

    const std::string starter = ReadFile(starterPath);
    if (ElfImageEnd(starter, starter.size()) != starter.size())
        throw std::runtime_error(starterPath + ": the starter must end where its ELF image ends");

    std::vector<TStaged> files;
    Walk(stage, "", files);
    TRuntimeImage image;
    image.Hash = ContentHash(files);
    image.MTime = 1577836800; // 2020-01-01: fixed, so that the same build packs the same bytes
    image.Loader = "ld-linux-x86-64.so.2";
    image.Program = "quorvel";
    image.LibraryDir = "lib";
    std::uint64_t total = 0;
    for (TStaged& f : files) {
        f.Entry.X86Filtered = f.Data.size() > 4 && f.Data.compare(0, 4, "\x7f" "ELF") == 0;
        if (f.Entry.X86Filtered) X86Encode(reinterpret_cast<unsigned char*>(f.Data.data()), f.Data.size());
        total += f.Data.size();
        image.Entries.push_back(f.Entry);
    }
    for (const char* required : {"ld-linux-x86-64.so.2", "quorvel"})
        if (std::none_of(files.begin(), files.end(), [&](const TStaged& f) { return f.Entry.Name == required; }))
            throw std::runtime_error(stage + ": " + required + " is missing");

    // Frames of whole files, cut where each holds about an equal share of the bytes.
    std::vector<std::string> plains;
    std::uint64_t done = 0;
    std::size_t next = 0;
    for (int k = 0; k < frameCount && next < files.size(); ++k) {
        TRuntimeFrame f;
        f.FirstEntry = static_cast<std::uint32_t>(next);
        std::string plain;
        const std::uint64_t goal = total * static_cast<std::uint64_t>(k + 1) / static_cast<std::uint64_t>(frameCount);
        while (next < files.size() && (done < goal || plain.empty() || k + 1 == frameCount)) {
            plain += files[next].Data;
            done += files[next].Data.size();
            ++next;
        }
        f.EntryCount = static_cast<std::uint32_t>(next - f.FirstEntry);
        image.Frames.push_back(f);
        plains.push_back(std::move(plain));
    }
    std::vector<std::string> packed(plains.size());
    std::vector<std::thread> workers;
    std::vector<std::string> errors(plains.size());
    for (std::size_t i = 0; i < plains.size(); ++i)
        workers.emplace_back([&, i] {
            try {
                packed[i] = Compress(plains[i], level);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& t : workers) t.join();
    for (const std::string& e : errors)
        if (!e.empty()) throw std::runtime_error(e);

    // The index's size does not depend on the offsets it holds: write it once to learn it.
    std::uint64_t at = WriteRuntimeIndex(image).size();
    for (std::size_t i = 0; i < packed.size(); ++i) {
        image.Frames[i].Offset = at;
        image.Frames[i].Size = packed[i].size();
        at += packed[i].size();
    }
    const std::string index = WriteRuntimeIndex(image);

    const std::string temp = outPath + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << starter << index;
        for (const std::string& p : packed) out << p;
        if (!out.flush()) throw std::runtime_error(temp + ": cannot write");
    }
    ::chmod(temp.c_str(), 0755);
    if (std::rename(temp.c_str(), outPath.c_str()) != 0) throw std::runtime_error(outPath + ": cannot write");
    if (report) {
        std::uint64_t compressed = 0;
        for (const std::string& p : packed) compressed += p.size();
        std::printf("runtime %s: %zu files, %llu bytes unpacked, %llu compressed in %zu frames (level %d), "
                    "starter %zu bytes\n",
                    image.FolderName().c_str(), files.size(), static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(compressed), packed.size(), level, starter.size());
    }
    return 0;
}

} // namespace
} // namespace qv::runtime

int main(int argc, char** argv) {
    try {
        return qv::runtime::Pack(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runtime-pack: %s\n", e.what());
        return 1;
    }
}
