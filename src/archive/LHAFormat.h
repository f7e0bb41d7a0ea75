// The LHA archive format: level-0 and level-1 member headers, the self-extracting
// stub, and the read-only TCompress family mapped onto the same header record.
#pragma once

#include "archive/ArchiveErrors.h"
#include "archive/LZH.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class TStream;
class TFileStream;

// The ordinal is the method index of the coder (TLZHMethod).
enum class TCompLHAMethod : int { colh0 = 0, colh1 = 1, colh5 = 2, coTCR = 3 };
// caLHARC writes level-0 headers, caLHA level-1 headers.
enum class TCompLHAArchiveType : int { caLHARC = 0, caLHA = 1 };

// The five-character identifier of a method ("-lh5-").
const char* MethodIdentifier(TCompLHAMethod method);

// The 22-byte base header record, also filled for TCompress members.
struct TLHAHeader {
    std::uint8_t headerSize = 0;
    std::uint8_t checksum = 0;
    char method[5] = {'-', 'l', 'h', '0', '-'};
    std::uint32_t compressedSize = 0;
    std::uint32_t originalSize = 0;
    std::uint32_t dateTime = 0; // DOS date-time, date in the high word
    std::uint8_t attribute = 0;
    std::uint8_t level = 0; // bit 7: data scrambled
    std::uint8_t nameLength = 0;

    std::string MethodId() const { return std::string(method, 5); }
    void SetMethod(TCompLHAMethod m);
};

// One member as the reader finds it; the stream is left at DataPosition.
struct TLHAMember {
    TLHAHeader header;
    std::string name;      // directory part in front, separated by "\"
    std::uint16_t crc = 0; // TCompress: the check sum of the original bytes
    std::int64_t headerPosition = 0;
    std::int64_t dataPosition = 0;
    bool encrypted() const { return (header.level & 0x80) != 0; }
};

// The information object a listing keeps per member.
class TCompLHAFileInfo {
public:
    TCompLHAMethod MethodIndex = TCompLHAMethod::colh0;
    std::int32_t CompressedSize = 0;
    std::int32_t OriginalSize = 0;
    std::int32_t DateTime = 0;
    std::uint16_t Attributes = 0;
    std::uint8_t HeaderLevel = 0;
    std::uint16_t CRC = 0;
    std::int32_t DataPosition = 0;
    bool Encrypted = false;
};

// The method of a header, looked up exactly; raises ECompLHAUnrecognizedCompressionMethod.
TCompLHAMethod MethodOf(const TLHAHeader& header);
TCompLHAFileInfo FileInfoOf(const TLHAMember& member);

// The offset where the archive begins: behind the DOS stub of a ".EXE" file, else 0.
std::int64_t ArchiveStart(TStream& stream, const std::string& fileName);
// At the archive's start: recognises a TCompress archive and skips its 21-byte header
// (raises for a single-file one); otherwise leaves the position unchanged.
bool SkipTCompressHeader(TStream& stream);

// Reads the header at the current position. False at the end of the archive.
bool ReadNextHeader(TStream& stream, bool tcompress, TLHAMember& member);
// Writes a header for the record, stored name and CRC at the current position and
// leaves the stream after it; the record's compressed size and attribute are kept.
// Raises ECompLHAInvalidHeader for a name that does not fit a header.
void WriteHeader(TStream& stream, TLHAHeader& header, const std::string& storedName, std::uint16_t crc);
void WriteEndMarker(TStream& stream);

// An archive opened for reading, positioned at its first member.
struct TLHAArchiveFile {
    std::unique_ptr<TFileStream> stream;
    bool tcompress = false;
};
TLHAArchiveFile OpenArchiveForReading(const std::string& fileName);
// Opens an existing archive for appending: positioned on its end marker (when there is
// one). originalLength receives the length to cut back to on failure. Refuses TCompress.
std::unique_ptr<TFileStream> OpenArchiveForAppending(const std::string& fileName,
                                                     std::int64_t& originalLength);

// Stored-name rules for writing: a leading drive removed, upper case when asked.
std::string NormaliseStoredName(const std::string& name, bool upperCase);
// The 8-bit case mappings used for names. Only ASCII letters change, so that the
// multi-byte names of this platform's file system survive unharmed.
std::string AnsiUpperCase(std::string s);
std::string AnsiLowerCase(std::string s);

} // namespace qv
