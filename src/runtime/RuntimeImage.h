// The runtime a product file carries behind its starter: the program, the libraries it
// needs (down to the C library and its loader) and Qt's plugins, compressed, behind an
// index that lets a start check an unpacked copy without reading the compressed data.
//
// Layout, from the image's first byte (which follows the starter's ELF image):
//   magic (8) · format version (u32) · index size (u32) · image size (u64) ·
//   the index's SHA-256 (64 hex digits) · index · frames
// The index is checked whole before anything is unpacked by it: a damaged one would
// otherwise unpack a broken copy under the good one's name.
// The index names every file and the frames that hold them; each frame is one zstd frame
// of whole files, so that frames can be expanded side by side.
#pragma once

#include "base/Path.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::runtime {

struct TRuntimeEntry {
    std::string Name;         // relative, '/' between folders; never absolute, never ".."
    std::uint64_t Size = 0;   // bytes once expanded
    std::uint32_t Mode = 0;   // permission bits
    bool X86Filtered = false; // stored through the x86 branch filter (ELF files)
};

struct TRuntimeFrame {
    std::uint64_t Offset = 0; // of its compressed bytes, from the image's first byte
    std::uint64_t Size = 0;
    std::uint32_t FirstEntry = 0;
    std::uint32_t EntryCount = 0;
};

struct TRuntimeImage {
    std::string Hash;       // hex SHA-256 of names, modes and contents: names the unpacked folder
    std::int64_t MTime = 0; // every unpacked file's modification time, so a changed file shows
    std::string Loader;     // entry executed to start the program (the carried ld.so)
    std::string Program;    // entry of the program itself
    std::string LibraryDir; // folder of the carried libraries
    std::vector<TRuntimeEntry> Entries;
    std::vector<TRuntimeFrame> Frames;

    // The folder name under the cache: short, and different for every content.
    std::string FolderName() const { return "runtime-" + Hash.substr(0, 16); }
};

class ERuntimeImage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kRuntimeMagic[8] = {'Q', 'V', 'R', 'u', 'n', 't', 'm', '1'};
inline constexpr std::size_t kRuntimeHeaderSize = 88;

// The header and index of an image whose first bytes are `head` (at least the header; the
// index follows it). `available` is how many bytes the file holds from the image's start:
// every frame must lie within it. Throws ERuntimeImage on anything malformed.
TRuntimeImage ReadRuntimeIndex(std::string_view head, std::uint64_t available);
// Bytes of header + index that ReadRuntimeIndex needs, read from the header alone.
std::uint64_t RuntimeIndexEnd(std::string_view header);

// Header and index bytes for an image (frames' offsets already final); the image's size is
// the end of its last frame.
std::string WriteRuntimeIndex(const TRuntimeImage& image);

// Where the data behind an ELF64 file's own image starts: the end of its section headers
// or of its last segment in the file, whichever is later.
std::uint64_t ElfImageEnd(std::string_view elfHead, std::uint64_t fileSize);

// The runtime carried behind the starter at the head of an open file, and where its image
// starts; nullopt where the file does not start with a 64-bit ELF image followed by one (the
// plain program with its payload, or any other stub). Throws ERuntimeImage where a runtime is there but
// damaged.
struct TCarriedRuntime {
    TRuntimeImage Image;
    std::uint64_t Offset = 0;
};
std::optional<TCarriedRuntime> FindCarriedRuntime(int fd);

// A relative name that stays inside the folder it is unpacked into.
bool IsSafeEntryName(std::string_view name);

} // namespace qv::runtime
