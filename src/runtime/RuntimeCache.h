// Where a product file's carried runtime is unpacked, and the rules that keep that place
// sound: the user's cache folder (a folder per runtime content), a private temporary
// folder where the cache cannot be used, a lock per runtime so that two first starts do not
// collide, a completeness check on every start, and pruning of runtimes no longer started.
#pragma once

#include "base/Path.h"
#include "runtime/RuntimeImage.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv::runtime {

class ERuntimeCache : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a start knows of its surroundings, taken from the environment by the starter and
// set by hand in tests.
struct TCacheEnv {
    std::string Home;         // $HOME ("" when unset)
    std::string XdgCacheHome; // $XDG_CACHE_HOME
    std::string TmpDir;       // $TMPDIR
    uid_t Uid = 0;
    std::int64_t Now = 0;     // seconds since the epoch
    int LockWaitSeconds = 30; // a start that holds the lock longer is taken to be stuck
};

// The carried runtime's compressed bytes: the open product file and where the image starts.
struct TImageFile {
    int Fd = -1;
    std::uint64_t ImageOffset = 0;
};

struct TPreparedRuntime {
    TPath Folder;
    bool Unpacked = false; // false: an earlier start's copy was used
    // Holds the copy's shared in-use lock; left open across exec for the program, which
    // keeps it for its life so that no start prunes the copy it runs from.
    int InUseFd = -1;
};

// A folder holding a complete copy of the image, unpacked now if needed. Tries the user's
// cache, then a private temporary folder; throws ERuntimeCache saying why each failed.
TPreparedRuntime PrepareRuntime(const TRuntimeImage& image, const TImageFile& file, const TCacheEnv& env);

// The carried loader splits its library path at ':' and ';' and expands '$' tokens in it:
// a runtime in a folder whose path holds one cannot be started.
bool IsLoaderSafe(const std::string& path);

// Every file present with its size and time, and the marker that is written last.
bool IsCompleteRuntime(const TPath& folder, const TRuntimeImage& image);

// Expands the image into `folder` (which must exist and be empty), frames side by side.
// Throws ERuntimeCache naming the file on any failure (a full disk among them).
void UnpackRuntime(const TRuntimeImage& image, const TImageFile& file, const TPath& folder);

// Expands every frame in memory, as a first start would, and writes nothing: throws
// ERuntimeCache where the data is damaged.
void CheckRuntimeData(const TRuntimeImage& image, const TImageFile& file);

// How long an unused runtime is kept, and how many others are kept whatever their age
// once they have not been started for a day.
inline constexpr std::int64_t kUnusedRuntimeSeconds = 30 * 24 * 3600;
inline constexpr std::size_t kOtherRuntimesKept = 3;

// Removes from `base` the runtimes other than `keep` that the rule above gives up, and
// what interrupted starts left behind (their lock free).
void PruneRuntimes(const TPath& base, const std::string& keep, std::int64_t now);

} // namespace qv::runtime
