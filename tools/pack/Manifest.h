// The publisher's manifest: an INI-style text file naming every footer field and
// the files of a payload. The format is described in README.md beside this file.
#pragma once

#include "base/Exception.h"

#include <cstdint>
#include <map>
#include <string>

namespace qv::pack {

// A failure of the tool; the message names the file and the problem.
QV_DECLARE_EXCEPTION(EPackError);

struct TManifest {
    std::string path;
    // Footer text fields by name, in Windows-1252; "Key" is the full archive's key.
    std::map<std::string, std::string> texts;
    std::int32_t requiredSpace = 0;
    std::uint16_t paymentMethods = 0, orderMethods = 0, installOptions = 0;
    // Files, resolved against the manifest's folder; logo, demo archive and demo items may be empty.
    std::string description, logo, fullArchive, fullItems, demoArchive, demoItems;
};

TManifest ReadManifest(const std::string& path);

} // namespace qv::pack
