// Making a runtime image from files: the build's side of RuntimeImage.h.
#pragma once

#include "runtime/RuntimeImage.h"

#include <string>
#include <vector>

namespace qv::runtime {

struct TPackedFile {
    std::string Name; // relative, '/' between folders
    std::uint32_t Mode = 0644;
    std::string Data;
};

struct TPackOptions {
    int Level = 19;
    int Frames = 2;
    std::string Loader = "ld-linux-x86-64.so.2";
    std::string Program = "quorvel";
    std::string LibraryDir = "lib";
};

// The image's bytes (header, index, frames), to be put right behind the starter. ELF files
// go through the x86 branch filter. Throws ERuntimeImage on a name that would leave the folder.
std::string PackRuntime(std::vector<TPackedFile> files, const TPackOptions& options);

} // namespace qv::runtime
