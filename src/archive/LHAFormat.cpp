/*
 * Reads and writes LHA member headers of levels 0 and 1, and reads member headers of TCompress
 * archives, at positions in a TStream. Opening finds where the archive starts (past a DOS
 * executable image when the name ends in .EXE) and skips a TCompress file header if there is one.
 * ReadNextHeader is then called repeatedly; each call records headerPosition and dataPosition and
 * leaves the stream at the member's data. WriteHeader builds the whole header in memory, fills in
 * the fixed 22 bytes and the checksum last, and writes it in one call. Multi-byte fields are
 * little-endian throughout.
 */
#include "archive/LHAFormat.h"

#include "base/Streams.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Index i is the TCompLHAMethod value i, both in MethodIdentifier and in MethodOf; each identifier
// is exactly 5 characters and is copied without its NUL.
constexpr const char* kMethodIds[] = {"-lh0-", "-lh1-", "-lh5-", "-rle-"};
const std::string kTruncated = "Unexpected end of extended header section in archive";

std::uint16_t Get16(const std::uint8_t* p) {
    // Little-endian: bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void Decode(const std::uint8_t* b, TLHAHeader& h) {
    // The fixed 22 bytes hold the header size, checksum, 5-byte method, compressed size at 7,
    // original size at 11, time at 15, date at 17, attribute at 19, level at 20 and name length at
    // 21; dateTime keeps the date in its high half.
    h.headerSize = b[0];
    h.checksum = b[1];
    std::memcpy(h.method, b + 2, 5);
    h.compressedSize = Get32(b + 7);
    h.originalSize = Get32(b + 11);
    h.dateTime = static_cast<std::uint32_t>(Get16(b + 17)) << 16 | Get16(b + 15);
    h.attribute = b[19];
    h.level = b[20];
    h.nameLength = b[21];
}

void Encode(const TLHAHeader& h, std::uint8_t* b) {
    b[0] = h.headerSize;
    b[1] = h.checksum;
    std::memcpy(b + 2, h.method, 5);
    Put32(b + 7, h.compressedSize);
    Put32(b + 11, h.originalSize);
    Put16(b + 15, h.dateTime & 0xFFFF);
    Put16(b + 17, h.dateTime >> 16);
    b[19] = h.attribute;
    b[20] = h.level;
    b[21] = h.nameLength;
}

bool ReadExact(TStream& s, void* buffer, std::size_t count) {
    // A short read is reported as false here, and NeedExact turns it into ECompLHAInvalidHeader.
    return s.Read(buffer, count) == count;
}

void NeedExact(TStream& s, void* buffer, std::size_t count) {
    if (!ReadExact(s, buffer, count)) throw ECompLHAInvalidHeader(kTruncated);
}

// The low 8 bits of the sum of the header-size bytes from start + 2, read back from the stream.
std::uint8_t HeaderChecksum(TStream& s, std::int64_t start, std::uint8_t headerSize) {
    // headerSize is one byte, at most 255, so 256 bytes always hold it; the sum skips the size and
    // checksum bytes and leaves the stream after the summed bytes.
    std::uint8_t bytes[256];
    s.SetPosition(start + 2);
    NeedExact(s, bytes, headerSize);
    unsigned sum = 0;
    for (unsigned i = 0; i < headerSize; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

// Walks a level-1 extension chain starting with a header of the given size. Returns the
// directory path found and updates the attribute.
std::string ReadExtensions(TStream& s, std::uint16_t size, TLHAHeader& h) {
    std::string path;
    std::uint8_t buf[2];
    // Each record holds a type byte, its data and the next record's 2-byte size, and its size
    // counts all three; a size of 0 ends the chain, and a size below 3 cannot hold the type and
    // next size.
    while (size != 0) {
        if (size < 3) throw ECompLHAInvalidHeader(kTruncated);
        std::uint8_t type;
        NeedExact(s, &type, 1);
        const std::size_t dataSize = size - 3u;
        if (type == 0x02) {
            std::string part(dataSize, '\0');
            NeedExact(s, part.data(), dataSize);
            // Directory records use 0xFF as the separator, so "A\xFFB\xFF" becomes "A\B\".
            std::replace(part.begin(), part.end(), '\xFF', '\\');
            path += part;
        } else if (type == 0x40) {
            NeedExact(s, buf, 2);
            h.attribute = buf[0];
        } else {
            // Records of any other type are skipped by their data size.
            s.Seek(static_cast<std::int64_t>(dataSize), SeekOrigin::Current);
        }
        NeedExact(s, buf, 2);
        size = Get16(buf);
    }
    return path;
}

bool ReadTCompressHeader(TStream& s, TLHAMember& m) {
    // The 25 fixed bytes hold a signed name length at 0, the date-time at 2, attribute at 6,
    // original size at 8, compressed size at 12, method at 16, CRC at 17 and a lock field at 21,
    // followed by the name. A short read ends the archive instead of raising an error.
    std::uint8_t b[25];
    m.headerPosition = s.Position();
    if (!ReadExact(s, b, sizeof b)) return false;
    const auto nameLength = static_cast<std::int16_t>(Get16(b));
    if (nameLength < 0) throw ECompLHAInvalidHeader("Invalid name length in TCompress archive header");
    m.name.assign(static_cast<std::size_t>(nameLength), '\0');
    if (!ReadExact(s, m.name.data(), m.name.size())) return false;

    TLHAHeader& h = m.header;
    h = TLHAHeader{};
    h.dateTime = static_cast<std::uint32_t>(Get16(b + 4)) << 16 | Get16(b + 2);
    h.attribute = b[6];
    h.originalSize = Get32(b + 8);
    h.compressedSize = Get32(b + 12);
    h.nameLength = static_cast<std::uint8_t>(nameLength);
    m.crc = Get16(b + 17);
    if (static_cast<std::int32_t>(Get32(b + 21)) > 0)
        throw ECompLHAUnrecognizedCompressionMethod("Sorry - can't handle locked TCompress archives");
    // TCompress method codes map 0 to lh0, 1 to TCR, 2 to lh1 and 4 to lh5; code 3 (custom) is
    // refused.
    switch (b[16]) {
    case 0:
        h.SetMethod(TCompLHAMethod::colh0);
        break;
    case 1:
        h.SetMethod(TCompLHAMethod::coTCR);
        break;
    case 2:
        h.SetMethod(TCompLHAMethod::colh1);
        break;
    case 3:
        throw ECompLHAUnrecognizedCompressionMethod(
            "Sorry - can't handle custom TCompress compression method");
    case 4:
        h.SetMethod(TCompLHAMethod::colh5);
        break;
    default:
        throw ECompLHAUnrecognizedCompressionMethod("Sorry - can't handle TCompress compression method " +
                                                    std::to_string(b[16]));
    }
    m.dataPosition = s.Position();
    return true;
}

} // namespace

const char* MethodIdentifier(TCompLHAMethod method) {
    // method must be one of the four values listed in kMethodIds.
    return kMethodIds[static_cast<int>(method)];
}

void TLHAHeader::SetMethod(TCompLHAMethod m) {
    std::memcpy(method, MethodIdentifier(m), 5);
}

TCompLHAMethod MethodOf(const TLHAHeader& header) {
    // Compares the 5 method bytes against each identifier and raises for an unknown one, naming
    // it.
    for (int i = 0; i < 4; ++i)
        if (std::memcmp(header.method, kMethodIds[i], 5) == 0) return static_cast<TCompLHAMethod>(i);
    throw ECompLHAUnrecognizedCompressionMethod("Unrecognized compression method: \"" + header.MethodId() +
                                                "\" in header");
}

TCompLHAFileInfo FileInfoOf(const TLHAMember& m) {
    TCompLHAFileInfo info;
    info.MethodIndex = MethodOf(m.header);
    info.CompressedSize = static_cast<std::int32_t>(m.header.compressedSize);
    info.OriginalSize = static_cast<std::int32_t>(m.header.originalSize);
    info.DateTime = static_cast<std::int32_t>(m.header.dateTime);
    info.Attributes = m.header.attribute;
    // Bit 7 of the level byte is masked off here, as it is when reading and writing.
    info.HeaderLevel = m.header.level & 0x7F;
    info.CRC = m.crc;
    info.DataPosition = static_cast<std::int32_t>(m.dataPosition);
    info.Encrypted = m.encrypted();
    return info;
}

std::int64_t ArchiveStart(TStream& s, const std::string& fileName) {
    const auto dot = fileName.find_last_of("./");
    // find_last_of("./") ensures the dot lies after the last slash, so only a name whose extension
    // is ".EXE", in any case, is examined.
    if (dot == std::string::npos || fileName[dot] != '.' || AnsiUpperCase(fileName.substr(dot)) != ".EXE")
        return 0;
    const std::int64_t size = s.Size();
    if (size <= 5) return 0;
    std::uint8_t b[6];
    s.SetPosition(0);
    if (!ReadExact(s, b, 6) || b[0] != 'M' || b[1] != 'Z') return 0;
    // The image ends at pages * 512 + bytes in the last page - 512 (the words at 4 and 2): 30
    // pages with 100 bytes gives 14948; a negative start or one beyond the file falls back to 0.
    const std::int64_t start = static_cast<std::int64_t>(Get16(b + 4)) * 512 + Get16(b + 2) - 512;
    return start >= 0 && size >= start ? start : 0;
}

bool SkipTCompressHeader(TStream& s) {
    const std::int64_t start = s.Position();
    std::uint8_t b[21];
    // The TCompress file header is 21 bytes starting "SPIS\x1A"; without it the stream is put back
    // so the data reads as LHA.
    if (!ReadExact(s, b, sizeof b) || std::memcmp(b, "SPIS\x1A", 5) != 0) {
        s.SetPosition(start);
        return false;
    }
    if (b[12] != 1) throw ECompLHAInvalidHeader("TCompress archive type must be multi-file");
    return true;
}

bool ReadNextHeader(TStream& s, bool tcompress, TLHAMember& m) {
    if (tcompress) return ReadTCompressHeader(s, m);

    std::uint8_t b[22];
    const std::int64_t start = m.headerPosition = s.Position();
    // The end marker or the end of the file ends the archive (whatever follows the marker,
    // such as a transfer's padding); a header cut short is damage, not the end.
    const std::size_t got = s.Read(b, sizeof b);
    // A first byte of 0 is the end marker, a header size of zero.
    if (got == 0 || b[0] == 0) return false;
    if (got < sizeof b) throw ECompLHAInvalidHeader(kTruncated);
    TLHAHeader& h = m.header;
    Decode(b, h);
    // Checked before the name: in another level the name's length is not at byte 21, and
    // a name running past the end would pass a small archive off as empty.
    if ((h.level & 0x7F) > 1)
        throw ECompLHAInvalidHeaderLevel("Unsupported header level in archive: " + std::to_string(h.level));
    // The 2-byte CRC follows the name in both levels.
    m.name.assign(h.nameLength, '\0');
    std::uint8_t crc[2];
    NeedExact(s, m.name.data(), m.name.size());
    NeedExact(s, crc, 2);
    m.crc = Get16(crc);

    const int level = h.level & 0x7F;
    if (level == 1) {
        std::uint8_t ext[3];
        NeedExact(s, ext, 3);
        // HeaderChecksum repositions the stream, which is why the chain start is sought explicitly
        // below; the checksum is verified before the OS byte is checked.
        const std::uint8_t sum = HeaderChecksum(s, start, h.headerSize);
        if (sum != h.checksum)
            throw ECompLHABadChecksum("Bad checksum in LHA archive header: " + std::to_string(sum));
        if (ext[0] != 'M' && ext[0] != 'U')
            throw ECompLHAInvalidHeader(std::string("Unsupported OS mode in archive: ") +
                                        static_cast<char>(ext[0]));
        // The chain follows the first size field, whatever the header size byte claims.
        const std::int64_t chainStart = start + 22 + h.nameLength + 2 + 3;
        s.SetPosition(chainStart);
        const std::string path = ReadExtensions(s, Get16(ext + 1), h);
        // The directory found in the chain is prefixed to the file name.
        m.name = path + m.name;
        const std::int64_t end = s.Position();
        // In level 1 the compressed size also counts the chain bytes after the first size field;
        // an attribute record alone reads 5 bytes, which matches the 5 that WriteHeader adds.
        h.compressedSize -= static_cast<std::uint32_t>(static_cast<std::int16_t>(end - chainStart));
    } else {
        const std::uint8_t sum = HeaderChecksum(s, start, h.headerSize);
        if (sum != h.checksum)
            throw ECompLHABadChecksum("Bad checksum in LHARC archive header: " + std::to_string(sum));
    }
    m.dataPosition = s.Position();
    return true;
}

void WriteHeader(TStream& s, TLHAHeader& h, const std::string& storedName, std::uint16_t crc) {
    // h keeps the new nameLength, headerSize and checksum, while compressedSize and attribute are
    // restored before returning.
    const std::int64_t start = s.Position();
    const int level = h.level & 0x7F;
    const std::uint32_t compressedSize = h.compressedSize;
    const std::uint8_t attribute = h.attribute;

    std::string dir, name = storedName;
    // Level 1 moves the directory into a record with 0xFF separators; level 0 stores the whole
    // path as the name.
    if (level == 1) {
        const auto slash = storedName.rfind('\\');
        if (slash != std::string::npos) {
            dir = storedName.substr(0, slash + 1);
            name = storedName.substr(slash + 1);
            std::replace(dir.begin(), dir.end(), '\\', '\xFF');
        }
    }
    // These limits keep headerSize within one byte: 230 + 22 + 3 = 255 in level 1 and 233 + 22 =
    // 255 in level 0; the directory limit keeps its record size within 16 bits.
    const std::size_t limit = level == 1 ? 230 : 233;
    if (name.size() > limit || dir.size() > 0xFFFF - 3)
        throw ECompLHAInvalidHeader("Name too long for an archive header: " + storedName);

    h.nameLength = static_cast<std::uint8_t>(name.size());
    h.headerSize = static_cast<std::uint8_t>(name.size() + 22);
    if (level == 1) {
        // The chain's bytes count toward the compressed size: 5 for the attribute record and
        // dir.size() + 3 for the directory record, which is what ReadNextHeader subtracts.
        if (attribute != 0) h.compressedSize += 5;
        if (!dir.empty()) h.compressedSize += static_cast<std::uint32_t>(dir.size() + 3);
        // In level 1 the fixed attribute byte is always 0x20, and the real attribute goes into the
        // 0x40 record.
        h.attribute = 0x20;
    } else {
        h.attribute |= 0x20;
    }

    std::string out(22, '\0');
    std::uint8_t crcBytes[2];
    Put16(crcBytes, crc);
    out += name;
    out.append(reinterpret_cast<const char*>(crcBytes), 2);
    if (level == 1) {
        // The 3 extra bytes are the OS byte and the first size field, so the checksum covers
        // everything up to that field.
        h.headerSize = static_cast<std::uint8_t>(h.headerSize + 3);
        out += 'M';
        std::uint8_t b[3];
        if (attribute != 0) {
            Put16(b, 5);
            out.append(reinterpret_cast<const char*>(b), 2);
            out += '\x40';
            Put16(b, attribute | 0x20);
            out.append(reinterpret_cast<const char*>(b), 2);
        }
        if (!dir.empty()) {
            Put16(b, static_cast<std::uint32_t>(dir.size() + 3));
            out.append(reinterpret_cast<const char*>(b), 2);
            out += '\x02';
            out += dir;
        }
        // A zero size field ends the chain; with no records it is the first size field itself.
        out.append(2, '\0');
    }
    // The fixed part is written over the 22 placeholder bytes before the checksum is summed, so
    // the sum sees the final values.
    Encode(h, reinterpret_cast<std::uint8_t*>(out.data()));
    unsigned sum = 0;
    for (std::size_t i = 2; i < 2u + h.headerSize && i < out.size(); ++i)
        sum += static_cast<std::uint8_t>(out[i]);
    h.checksum = static_cast<std::uint8_t>(sum);
    out[1] = static_cast<char>(h.checksum);
    s.SetPosition(start);
    s.WriteBuffer(out.data(), out.size());
    // Restoring these fields lets a second call with the same h add the chain bytes once, not
    // twice.
    h.compressedSize = compressedSize;
    h.attribute = attribute;
}

void WriteEndMarker(TStream& s) {
    // One zero byte where a header size would be; ReadNextHeader stops on it.
    const char zero = 0;
    s.WriteBuffer(&zero, 1);
}

TLHAArchiveFile OpenArchiveForReading(const std::string& fileName) {
    TLHAArchiveFile a;
    a.stream = std::make_unique<TFileStream>(fileName, FileMode::OpenRead);
    // The stream is left at the first member header.
    a.stream->SetPosition(ArchiveStart(*a.stream, fileName));
    a.tcompress = SkipTCompressHeader(*a.stream);
    return a;
}

std::unique_ptr<TFileStream> OpenArchiveForAppending(const std::string& fileName,
                                                     std::int64_t& originalLength) {
    auto s = std::make_unique<TFileStream>(fileName, FileMode::OpenReadWrite);
    s->SetPosition(ArchiveStart(*s, fileName));
    if (SkipTCompressHeader(*s)) throw ECompLHAInvalidHeader("Cannot alter TCompress archives!");
    // originalLength is measured from the file's start, including any executable image.
    originalLength = s->Seek(0, SeekOrigin::End);
    if (originalLength > 0) {
        // Set to non-zero so that a failed read is not taken for the end marker.
        std::uint8_t last = 1;
        s->Seek(-1, SeekOrigin::End);
        // A trailing end marker is excluded and then overwritten: a 1000-byte archive ending in 0
        // is positioned at 999.
        if (ReadExact(*s, &last, 1) && last == 0) --originalLength;
        s->SetPosition(originalLength);
    }
    return s;
}

std::string NormaliseStoredName(const std::string& name, bool upperCase) {
    // The drive prefix is dropped only when something follows it, so "C:" alone is kept.
    std::string n = name.size() > 2 && name[1] == ':' ? name.substr(2) : name;
    return upperCase ? AnsiUpperCase(std::move(n)) : n;
}

std::string AnsiUpperCase(std::string s) {
    // Only ASCII letters change; every other byte is left as it is.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string AnsiLowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace qv
