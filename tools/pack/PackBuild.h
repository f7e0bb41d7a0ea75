// Lays out a payload behind a stub program: description, logo, item lists, the
// enciphered full archive, the demo archive and the footer.
#pragma once

#include "pack/Manifest.h"
#include "pack/PackFolder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::pack {

// A build that goes on but will not do what the publisher likely meant.
using TPackWarning = std::function<void(const std::string& text)>;

// Writes out atomically (a temporary file beside it, then a rename); package folders are
// compressed first, into the run's private folder. Raises EPackError.
void BuildPayloadFile(const TManifest& manifest, const std::string& stub, const std::string& out,
                      bool plainFooter, const TPackProgress& progress = {}, const TPackWarning& warn = {});

// Refuses an OUT that is one of the files (path, what) or lies in one of the folders: the
// rename at the end would lose it. Raises EPackError.
void RefuseOutputOverInputs(const std::string& out,
                            const std::vector<std::pair<std::string, std::string>>& files,
                            const std::vector<std::pair<std::string, std::string>>& folders = {});

// Writes a file atomically: fill receives the path of a new temporary file beside
// target, which is renamed over target when fill returns and removed when it raises.
void WriteAtomically(const std::string& target, const std::function<void(const std::string& temp)>& fill,
                     unsigned mode = 0644);

} // namespace qv::pack
