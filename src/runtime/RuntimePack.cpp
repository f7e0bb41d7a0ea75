// runtime-pack: puts a staged runtime folder behind the starter, as the project's build
// does once per build tree. Not shipped; quorvel-pack then puts products behind the result.
//
//   runtime-pack STAGE STARTER OUT [--level N] [--frames N] [--report]
#include "base/Streams.h"
#include "runtime/RuntimePacker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::runtime {
namespace {

// Collects every regular file under root, depth first, with names relative to root and '/' between
// folders, keeping only the permission bits of each mode. Symbolic links, devices and other
// special files stop the pack with an error instead of being followed or skipped.
void Walk(const std::string& root, const std::string& relative, std::vector<TPackedFile>& out) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error(folder + ": cannot list");
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    // Sorted so that the files' order, and with it the content hash and the packed bytes, does not
    // depend on the order readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // lstat rather than stat, so a link is seen as a link and reaches the error below instead
        // of being copied as its target.
        if (::lstat((root + "/" + rel).c_str(), &st) != 0) throw std::runtime_error(rel + ": cannot read");
        if (S_ISDIR(st.st_mode))
            Walk(root, rel, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(
                {rel, static_cast<std::uint32_t>(st.st_mode & 0777), ReadFileBytes(root + "/" + rel)});
        else
            throw std::runtime_error(rel + ": only files and folders can be carried");
    }
}

int Pack(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: runtime-pack STAGE STARTER OUT [--level N] [--frames N] [--report]\n");
        return 2;
    }
    const std::string stage = argv[1], starterPath = argv[2], outPath = argv[3];
    TPackOptions options;
    bool report = false;
    // A value option given as the last argument has no value to take and falls through to the
    // unknown-option error; std::stoi throws on text that is not a number, and main reports it.
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--level" && i + 1 < argc)
            options.Level = std::stoi(argv[++i]);
        else if (a == "--frames" && i + 1 < argc)
            options.Frames = std::stoi(argv[++i]);
        else if (a == "--report")
            report = true;
        else
            throw std::runtime_error("unknown option " + a);
    }
    const std::string starter = ReadFileBytes(starterPath);
    // The image is appended right after these bytes, so anything past the starter's ELF image
    // would leave the image away from where ElfImageEnd places it in the product.
    if (ElfImageEnd(starter, starter.size()) != starter.size())
        throw std::runtime_error(starterPath + ": the starter must end where its ELF image ends");
    std::vector<TPackedFile> files;
    Walk(stage, "", files);
    std::uint64_t total = 0;
    // The loader and program named by the options must be among the staged names; this is checked
    // before the costly packing starts.
    for (const std::string& required : {options.Loader, options.Program})
        if (std::none_of(files.begin(), files.end(),
                         [&](const TPackedFile& f) { return f.Name == required; }))
            throw std::runtime_error(stage + ": " + required + " is missing");
    // Counted here because files is moved into PackRuntime just below.
    for (const TPackedFile& f : files) total += f.Data.size();
    const std::size_t count = files.size();
    const std::string image = PackRuntime(std::move(files), options);

    // Written under a temporary name and renamed over OUT only at the end, so a failed run leaves
    // no half-written file at OUT.
    const std::string temp = outPath + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << starter << image;
        if (!out.flush()) throw std::runtime_error(temp + ": cannot write");
    }
    ::chmod(temp.c_str(), 0755);
    if (std::rename(temp.c_str(), outPath.c_str()) != 0) throw std::runtime_error(outPath + ": cannot write");
    if (report) {
        // The index just produced is read back to learn its folder name, the same one a start will
        // use.
        const TRuntimeImage index = ReadRuntimeIndex(image, image.size());
        std::printf(
            "runtime %s: %zu files, %llu bytes unpacked, %zu compressed (level %d), starter %zu bytes\n",
            index.FolderName().c_str(), count, static_cast<unsigned long long>(total), image.size(),
            options.Level, starter.size());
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
