// Expands arbitrary archives through TCompLHA into a scratch folder: whatever the
// bytes, it must end with the archive's own exceptions, never crash or hang, and
// never create anything outside the target folder.
#include "archive/CompLHA.h"
#include "base/Streams.h"
#include "base/TempFiles.h"

#include <cstdlib>
#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string scratch = RunFolder() + "expand/";
    fs::remove_all(scratch);
    fs::create_directories(scratch + "target");
    const std::string archive = scratch + (data[0] & 1 ? "A.EXE" : "A.LZH");
    WriteFileBytes(archive, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    TCompLHA c;
    c.ArchiveName = archive;
    c.SetTargetPath(TPath(scratch + "target"));
    c.MakeDirectories = true;
    c.SafeMode = data[0] & 2;
    c.Password = data[0] & 4 ? "key" : "";
    try {
        if (c.Scan()) {
            // Members claiming much output would only fill the disk with zeros.
            bool small = true;
            for (const auto& f : c.FileInformation)
                small = small && f->OriginalSize >= 0 && f->OriginalSize < (1 << 20);
            if (small) data[0] & 8 ? c.Verify() : c.Expand();
        }
    } catch (const Exception&) {
    }
    for (const auto& e : fs::directory_iterator(scratch)) {
        const std::string name = e.path().filename().string();
        if (name != "target" && e.path().string() != archive) std::abort();
    }
    return 0;
}
