// The publisher's manifest: an INI-style text file naming every footer field and
// the files of a payload. The format is described in README.md beside this file.
#pragma once

#include "archive/LHAFormat.h"
#include "base/Exception.h"

#include <cstdint>
#include <map>
#include <string>

namespace qv::pack {

// A failure of the tool; the message names the file and the problem.
QV_DECLARE_EXCEPTION(EPackError);

// Where a package comes from: a folder the tool compresses, or a ready archive.
// The item list file may be empty for a folder (one item per file is generated).
struct TPackageSource {
    std::string folder, archive, items;
    TCompLHAMethod method = TCompLHAMethod::colh5;
    TCompLHAArchiveType level = TCompLHAArchiveType::caLHA;
    bool Given() const { return !folder.empty() || !archive.empty(); }
};

struct TManifest {
    std::string path;
    // Footer text fields by name, in Windows-1252; "Key" is the full archive's key.
    std::map<std::string, std::string> texts;
    std::int32_t requiredSpace = 0;
    std::uint16_t paymentMethods = 0, orderMethods = 0, installOptions = 0;
    // Files, resolved against the manifest's folder; the logo and the demo may be missing.
    std::string description, logo;
    TPackageSource full, demo;
};

TManifest ReadManifest(const std::string& path);

} // namespace qv::pack
