// Makes a package archive from a folder through TCompLHA, and matches item lists
// against archive members the way the installation does.
#pragma once

#include "base/StringList.h"
#include "pack/Manifest.h"

#include <functional>
#include <string>
#include <vector>

namespace qv::pack {

// Progress of one member being coded: its name and the percentage done.
using TPackProgress = std::function<void(const std::string& name, int percent)>;

// The files below folder as relative paths with "/", sorted; raises EPackError for an
// entry that cannot become a member (not a file or folder, a name with "\", "*" or "?").
std::vector<std::string> FolderFiles(const std::string& folder);

// Compresses every file below package.folder into archive, a new file, with the
// package's method and header level; stored names are relative to the folder with "\"
// separators. Returns the stored names in archive order. Raises EPackError.
TStringList CompressFolder(const TPackageSource& package, const std::string& archive,
                           const TPackProgress& progress = {});

// The items that select no member: an item names a member by its directory part and a
// file-name pattern, as the installation's ExpandFile matches it.
std::vector<std::string> MissingItems(const TStringList& items, const TStringList& members);

} // namespace qv::pack
