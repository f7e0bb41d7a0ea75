// A file-system path as the system names it: bytes in the file system's own
// encoding (UTF-8 here), passed to the system unchanged. A type of its own, so
// that a path is never taken for the payload's Windows-1252 text, nor the other
// way round: converting between the two is always written out.
#pragma once

#include <string>
#include <utility>

namespace qv {

class TPath {
public:
    TPath() = default;
    explicit TPath(std::string native) : native_(std::move(native)) {}

    const std::string& Native() const { return native_; }
    const char* c_str() const { return native_.c_str(); }
    bool Empty() const { return native_.empty(); }

    // A relative path below this folder, with one "/" between them.
    TPath operator/(const TPath& relative) const;
    // The path without the folder's part in front of it, when it lies below that
    // folder; otherwise the path itself.
    TPath RelativeTo(const TPath& folder) const;

    bool operator==(const TPath&) const = default;

private:
    std::string native_;
};

} // namespace qv
