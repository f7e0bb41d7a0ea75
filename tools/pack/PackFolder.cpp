/*
 * Turns a package folder into an LHA archive and checks item lists against archive members.
 * FolderFiles walks the folder recursively, refuses any entry that could not become a member, and
 * returns sorted relative paths. CompressFolder hands that list to TCompLHA and compares the
 * processed count with it, so files added or removed during packing fail the build. MissingItems
 * tests each item alone with IsSelected to find the lines that select no member.
 */
#include "pack/PackFolder.h"

#include "archive/CompLHA.h"
#include "base/TempFiles.h"

#include <algorithm>
#include <filesystem>

namespace qv::pack {

namespace fs = std::filesystem;

std::vector<std::string> FolderFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overload keeps this check from throwing, so a missing folder and an
    // unreadable one give the same EPackError.
    if (!fs::is_directory(folder, ec)) throw EPackError(folder + ": the package folder does not exist");
    // A subfolder that cannot be opened fails in the step into it, whose error names no path.
    std::string current = folder;
    try {
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            current = it->path().string();
            // Relative to folder; generic_string below writes it with "/" separators whatever the
            // platform.
            const fs::path rel = it->path().lexically_relative(folder);
            const std::string name = it->path().filename().string();
            // Only the last name component is checked here; each folder on the path is an entry of
            // its own and was checked when the walk reached it.
            if (name.find_first_of("\\*?") != std::string::npos)
                throw EPackError(it->path().string() +
                                 ": a member name cannot hold \"\\\", \"*\" or \"?\"; rename the file");
            // A line break would split the item list, and every start would then find the wrong count.
            if (std::any_of(name.begin(), name.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
                throw EPackError(
                    it->path().string() +
                    ": a member name cannot hold a line break or another control character; rename "
                    "the file");
            // A link to a folder could loop or pull in files from elsewhere.
            if (it->is_symlink() && it->is_directory())
                throw EPackError(it->path().string() +
                                 ": a link to a folder cannot be packed; copy the folder");
            // Folders yield no members, so an empty subfolder adds nothing to the archive.
            if (it->is_directory()) continue;
            if (!it->is_regular_file())
                throw EPackError(it->path().string() +
                                 ": neither a file nor a folder, so it cannot be packed");
            files.push_back(rel.generic_string());
        }
    } catch (const fs::filesystem_error& e) {
        throw EPackError((e.path1().empty() ? current : e.path1().string()) +
                         ": cannot read the package folder: " + e.code().message());
    }
    // Sorting makes the member order independent of the order the directory walk happens to
    // return.
    std::sort(files.begin(), files.end());
    return files;
}

TStringList CompressFolder(const TPackageSource& package, const std::string& archive,
                           const TPackProgress& progress) {
    const std::vector<std::string> files = FolderFiles(package.folder);
    // Refused here because an archive with no members could satisfy no item list.
    if (files.empty()) throw EPackError(package.folder + ": the package folder has no files");
    TCompLHA c;
    c.ArchiveName = archive;
    c.CompressionMethod = package.method;
    c.ArchiveType = package.level;
    c.StorePath = true;
    c.ExceptionOnFileError = true; // an unreadable file must fail the build, not go missing
    // Files are added as full native paths below the target path, so with StorePath set the stored
    // names are relative to the folder.
    c.SetTargetPath(TPath(package.folder));
    for (const auto& f : files) c.FilesToProcess().Add((c.TargetPath() / TPath(f)).Native());
    // Captured by reference in both callbacks and in the catch below; it holds the stored name of
    // the member being coded.
    std::string current;
    if (progress) {
        c.OnCheckFile = [&](TCompLHA&, const std::string&, std::string& stored, std::int32_t,
                            TCompLHAProcessMode) { current = stored; };
        c.OnShowProgress = [&](TCompLHA&, int& percent) { progress(current, percent); };
    }
    try {
        c.Compress();
    } catch (const Exception& e) {
        // The message names the member being coded when there is one, e.g. "pkg (readme.txt):
        // cannot pack the folder: ...".
        const std::string where = current.empty() ? package.folder : package.folder + " (" + current + ")";
        throw EPackError(where + ": cannot pack the folder: " + e.Message());
    }
    // A count that differs from the walk's list means files appeared or vanished between the walk
    // and the compression.
    if (c.ProcessedFiles.Count() != static_cast<int>(files.size()))
        throw EPackError(package.folder + ": the folder changed while it was packed");
    return c.ProcessedFiles;
}

std::vector<std::string> MissingItems(const TStringList& items, const TStringList& members) {
    std::vector<std::string> missing;
    for (const auto& item : items) {
        // A one-item list lets IsSelected test this item by itself against each member.
        const TStringList one{item};
        if (std::none_of(members.begin(), members.end(),
                         [&](const std::string& m) { return IsSelected(one, m); }))
            missing.push_back(item);
    }
    // Items keep their input order; an item listed twice and matching nothing appears twice.
    return missing;
}

} // namespace qv::pack
