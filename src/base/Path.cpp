/*
 * Joins and strips paths purely as strings, without asking the file system. No "." or ".." is
 * resolved and no link is followed.
 */
#include "base/Path.h"

namespace qv {

TPath TPath::operator/(const TPath& relative) const {
    if (native_.empty()) return relative;
    if (relative.native_.empty()) return *this;
    std::string joined = native_;
    if (joined.back() != '/') joined += '/';
    // Leading slashes of the relative part are dropped, so "/a" / "/b" gives "/a/b". A relative
    // part made only of slashes leaves just the one "/".
    const std::size_t from = relative.native_.find_first_not_of('/');
    if (from != std::string::npos) joined += relative.native_.substr(from);
    return TPath(joined);
}

TPath TPath::RelativeTo(const TPath& folder) const {
    std::string base = folder.native_;
    if (base.empty()) return *this;
    if (base.back() != '/') base += '/';
    // The path must be strictly longer than the folder plus "/". The folder itself, or "/ab"
    // against folder "/a", comes back unchanged.
    if (native_.size() > base.size() && native_.compare(0, base.size(), base) == 0)
        return TPath(native_.substr(base.size()));
    return *this;
}

} // namespace qv
