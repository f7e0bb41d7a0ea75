/*
 * Writes and reads the index of a runtime image carried after an ELF starter, and finds that image
 * in a product file. WriteRuntimeIndex serialises entries and frames little-endian behind a header
 * of magic, format version (offset 8), index size (12), image size (16) and the index's SHA-256 in
 * hex (24). RuntimeIndexEnd checks only the header, so a caller can learn how many bytes to read
 * before ReadRuntimeIndex verifies the hash, bounds and names. FindCarriedRuntime locates the
 * image where the starter's ELF data ends.
 */
#include "runtime/RuntimeImage.h"

#include "base/FdIO.h"
#include "base/Sha256.h"

#include <algorithm>
#include <cstring>

namespace qv::runtime {

namespace {

// RuntimeIndexEnd rejects any header whose version differs, so a changed layout needs a new
// number.
constexpr std::uint32_t kFormatVersion = 1;
// Far above any real runtime; keeps a damaged index from asking for the moon.
constexpr std::uint32_t kMaxIndexSize = 16u << 20;
// Checked in ReadRuntimeIndex before resizing, so a damaged count throws instead of allocating.
constexpr std::uint32_t kMaxEntries = 100000;
constexpr std::uint32_t kMaxFrames = 64;

// Appends little-endian integers, and texts as a 16-bit length followed by the bytes; field order
// must match ReadRuntimeIndex.
class TWriter {
public:
    void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Text(std::string_view s) {
        // The 16-bit length prefix caps a text at 65535 bytes; the message shows at most its first
        // 64.
        if (s.size() > 0xFFFF) throw ERuntimeImage("runtime: name too long: " + std::string(s.substr(0, 64)));
        U16(static_cast<std::uint16_t>(s.size()));
        out_.append(s);
    }
    std::string& Bytes() { return out_; }

private:
    // Lowest byte first: U16(0x1234) appends 0x34 then 0x12.
    void Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    std::string out_;
};

// Every read goes through Take, so a short index throws rather than reading past its end.
class TReader {
public:
    explicit TReader(std::string_view bytes) : in_(bytes) {}
    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
    std::uint64_t U64() { return Le(8); }
    std::string Text() {
        const std::uint16_t n = U16();
        return std::string(Take(n));
    }
    bool AtEnd() const { return at_ == in_.size(); }

private:
    std::string_view Take(std::size_t n) {
        // Written as a subtraction so that at_ + n cannot overflow; at_ never passes the end.
        if (in_.size() - at_ < n) throw ERuntimeImage("runtime index is cut short");
        const std::string_view part = in_.substr(at_, n);
        at_ += n;
        return part;
    }
    std::uint64_t Le(int n) {
        const std::string_view b = Take(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        // Walks from the last byte down, so the bytes 0x34 0x12 give 0x1234.
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    std::string_view in_;
    std::size_t at_ = 0;
};

// Same decoding as TReader::Le at a fixed offset, with no bounds check: callers must make sure at
// + n is within b.
std::uint64_t LeAt(std::string_view b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

// Accepts only relative paths whose parts are non-empty and neither "." nor "..": "a//b",
// "lib/../x" and "x/" all fail. After the last part start becomes size + 1, which ends the loop.
bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return name.find('\0') == std::string_view::npos;
}

std::string WriteRuntimeIndex(const TRuntimeImage& image) {
    TWriter index;
    index.Text(image.Hash);
    index.U64(static_cast<std::uint64_t>(image.MTime));
    index.Text(image.Loader);
    index.Text(image.Program);
    index.Text(image.LibraryDir);
    index.U32(static_cast<std::uint32_t>(image.Entries.size()));
    for (const TRuntimeEntry& e : image.Entries) {
        index.Text(e.Name);
        index.U64(e.Size);
        index.U32(e.Mode);
        index.U8(e.X86Filtered ? 1 : 0);
    }
    index.U32(static_cast<std::uint32_t>(image.Frames.size()));
    // The recorded image size is the larger of the furthest frame byte and the index end, so an
    // image without frames still covers its header and index.
    std::uint64_t end = 0;
    for (const TRuntimeFrame& f : image.Frames) {
        index.U64(f.Offset);
        index.U64(f.Size);
        index.U32(f.FirstEntry);
        index.U32(f.EntryCount);
        end = std::max(end, f.Offset + f.Size);
    }
    TWriter out;
    out.Bytes().append(kRuntimeMagic, sizeof kRuntimeMagic);
    out.U32(kFormatVersion);
    out.U32(static_cast<std::uint32_t>(index.Bytes().size()));
    const std::uint64_t indexEnd = kRuntimeHeaderSize + index.Bytes().size();
    out.U64(std::max(end, indexEnd));
    // Only the index bytes are hashed; ReadRuntimeIndex compares this against the 64 characters at
    // offset 24.
    out.Bytes() += Sha256Hex(index.Bytes());
    out.Bytes() += index.Bytes();
    return std::move(out.Bytes());
}

// The returned end is counted from the image's start, not from the file's.
std::uint64_t RuntimeIndexEnd(std::string_view header) {
    if (header.size() < kRuntimeHeaderSize ||
        std::memcmp(header.data(), kRuntimeMagic, sizeof kRuntimeMagic) != 0)
        throw ERuntimeImage("no runtime follows the starter");
    if (LeAt(header, 8, 4) != kFormatVersion)
        throw ERuntimeImage("the runtime's format is not known to this starter");
    const std::uint64_t indexSize = LeAt(header, 12, 4);
    // Bounds what FindCarriedRuntime will read before the hash is checked.
    if (indexSize > kMaxIndexSize) throw ERuntimeImage("runtime index is damaged");
    return kRuntimeHeaderSize + indexSize;
}

TRuntimeImage ReadRuntimeIndex(std::string_view head, std::uint64_t available) {
    const std::uint64_t indexEnd = RuntimeIndexEnd(head);
    const std::uint64_t imageSize = LeAt(head, 16, 8);
    // The image must fit in what follows the starter and must at least cover its own index.
    if (head.size() < indexEnd || imageSize > available || imageSize < indexEnd)
        throw ERuntimeImage("the runtime is cut short");
    const std::string_view indexBytes = head.substr(kRuntimeHeaderSize, indexEnd - kRuntimeHeaderSize);
    if (Sha256Hex(indexBytes) != head.substr(24, 64)) throw ERuntimeImage("runtime index is damaged");
    TReader r(indexBytes);
    TRuntimeImage image;
    image.Hash = r.Text();
    image.MTime = static_cast<std::int64_t>(r.U64());
    image.Loader = r.Text();
    image.Program = r.Text();
    image.LibraryDir = r.Text();
    const std::uint32_t entries = r.U32();
    if (entries > kMaxEntries) throw ERuntimeImage("runtime index is damaged");
    image.Entries.resize(entries);
    for (TRuntimeEntry& e : image.Entries) {
        e.Name = r.Text();
        e.Size = r.U64();
        // Keeps permission and set-id/sticky bits only.
        e.Mode = r.U32() & 07777;
        e.X86Filtered = r.U8() != 0;
        if (!IsSafeEntryName(e.Name)) throw ERuntimeImage("runtime index names a file outside its folder");
    }
    const std::uint32_t frames = r.U32();
    if (frames > kMaxFrames) throw ERuntimeImage("runtime index is damaged");
    image.Frames.resize(frames);
    std::uint64_t covered = 0;
    for (TRuntimeFrame& f : image.Frames) {
        f.Offset = r.U64();
        f.Size = r.U64();
        f.FirstEntry = r.U32();
        f.EntryCount = r.U32();
        // Frames must tile the entries in order: frames of 3 and 2 entries need FirstEntry 0 and
        // 3. Each frame must lie after the index and within the image; the size test subtracts so
        // it cannot overflow.
        if (f.Offset < indexEnd || f.Offset > imageSize || f.Size > imageSize - f.Offset ||
            f.FirstEntry != covered || f.EntryCount > entries - covered)
            throw ERuntimeImage("runtime index is damaged");
        covered += f.EntryCount;
    }
    // Trailing bytes, uncovered entries, a hash shorter than 16 characters or not lowercase hex,
    // and unsafe loader, program or library paths all mark the index as damaged.
    if (!r.AtEnd() || covered != entries || image.Hash.size() < 16 ||
        image.Hash.find_first_not_of("0123456789abcdef") != std::string::npos ||
        !IsSafeEntryName(image.Loader) || !IsSafeEntryName(image.Program) ||
        !IsSafeEntryName(image.LibraryDir))
        throw ERuntimeImage("runtime index is damaged");
    return image;
}

namespace {

// ELF64, little-endian: the only kind the starter is built as.
bool IsElf64(std::string_view h) {
    // Magic, class 2 (64-bit) and data 1 (little-endian); 64 bytes is the size of an ELF64 header.
    return h.size() >= 64 &&
           h.substr(0, 4) == "\x7f"
                             "ELF" &&
           h[4] == 2 && h[5] == 1;
}

} // namespace

// The starter ends at the furthest of its section header table and every segment's file extent;
// the runtime image starts there.
std::uint64_t ElfImageEnd(std::string_view h, std::uint64_t fileSize) {
    if (!IsElf64(h)) throw ERuntimeImage("the starter is not a 64-bit ELF file");
    const std::uint64_t phoff = LeAt(h, 32, 8), shoff = LeAt(h, 40, 8);
    const std::uint64_t phentsize = LeAt(h, 54, 2), phnum = LeAt(h, 56, 2);
    const std::uint64_t shentsize = LeAt(h, 58, 2), shnum = LeAt(h, 60, 2);
    std::uint64_t end = shoff + shentsize * shnum;
    // Program headers must lie inside the bytes read, so each LeAt up to at + 40 stays in bounds;
    // 56 is the ELF64 program header size.
    if (phentsize < 56 || phoff + phentsize * phnum > h.size())
        throw ERuntimeImage("the starter's ELF header is damaged");
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t at = static_cast<std::size_t>(phoff + i * phentsize);
        end = std::max(end, LeAt(h, at + 8, 8) + LeAt(h, at + 32, 8)); // p_offset + p_filesz
    }
    if (end > fileSize) throw ERuntimeImage("the starter is cut short");
    return end;
}

// No value when the file is not ELF64 or no magic follows the starter; throws when a runtime is
// there but unreadable or damaged.
std::optional<TCarriedRuntime> FindCarriedRuntime(int fd) {
    const std::int64_t size = fdio::SizeOf(fd);
    if (size < 0) throw ERuntimeImage("cannot read the file");
    const auto fileSize = static_cast<std::uint64_t>(size);
    const auto read = [fd](std::uint64_t offset, std::uint64_t count) {
        std::string bytes(static_cast<std::size_t>(count), '\0');
        if (fdio::ReadFullAt(fd, bytes.data(), bytes.size(), static_cast<std::int64_t>(offset)) !=
            static_cast<ssize_t>(bytes.size()))
            throw ERuntimeImage("cannot read the file");
        return bytes;
    };
    // The first 64 KiB, or the whole file when smaller.
    const std::string head = read(0, std::min<std::uint64_t>(fileSize, 65536));
    if (!IsElf64(head)) return std::nullopt; // another stub
    const std::uint64_t offset = ElfImageEnd(head, fileSize);
    // At the end of the file this may be shorter than a full header; once the magic matches,
    // RuntimeIndexEnd then throws.
    const std::string header = read(offset, std::min<std::uint64_t>(fileSize - offset, kRuntimeHeaderSize));
    if (header.size() < sizeof kRuntimeMagic ||
        std::memcmp(header.data(), kRuntimeMagic, sizeof kRuntimeMagic) != 0)
        return std::nullopt;
    const std::uint64_t indexEnd = RuntimeIndexEnd(header);
    // ElfImageEnd has made sure offset is at most fileSize, so the subtraction cannot wrap.
    if (indexEnd > fileSize - offset) throw ERuntimeImage("the runtime is cut short");
    return TCarriedRuntime{ReadRuntimeIndex(read(offset, indexEnd), fileSize - offset), offset};
}

} // namespace qv::runtime
