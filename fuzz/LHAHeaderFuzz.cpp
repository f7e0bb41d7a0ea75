// Feeds arbitrary bytes to the archive header reader: it may refuse them with the
// format's own exceptions, but must never crash, hang or read out of bounds. Every
// header it accepts must write back and read again to the same record, and its name
// must map to a path that stays inside the target folder.
#include "archive/LHAFiles.h"
#include "archive/LHAFormat.h"
#include "base/Streams.h"

#include <cstdlib>
#include <cstring>

using namespace qv;

namespace {

void CheckConfined(const std::string& name) {
    std::string path;
    try {
        path = ConfinedMemberPath(name);
    } catch (const ECompLHAInvalidHeader&) {
        return;
    }
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) std::abort();
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        const std::string part = path.substr(from, to - from);
        if (part.empty() || part == "." || part == "..") std::abort();
        from = to + 1;
    }
}

void CheckRewrite(const TLHAMember& m) {
    // Level 1 spells "\" as 0xFF in its directory extension, so such names cannot come back.
    if ((m.header.level & 0x7F) == 1 && m.name.find('\xFF') != std::string::npos) return;
    TLHAHeader h = m.header;
    TMemoryStream out;
    try {
        WriteHeader(out, h, m.name, m.crc);
    } catch (const ECompLHAInvalidHeader&) {
        return; // a name beyond the header limits
    }
    out.SetPosition(0);
    TLHAMember back;
    if (!ReadNextHeader(out, false, back)) std::abort();
    if (back.name != m.name || back.crc != m.crc || back.header.originalSize != m.header.originalSize ||
        back.header.dateTime != m.header.dateTime || back.header.level != m.header.level ||
        std::memcmp(back.header.method, m.header.method, 5) != 0)
        std::abort();
    // Level 1 keeps the attribute only through its extension.
    if ((m.header.level & 0x7F) == 0 && back.header.attribute != (m.header.attribute | 0x20)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the file name, so the ".EXE" stub rule is reached too.
    const std::string fileName = data[0] & 1 ? "SETUP.EXE" : "A.LZH";
    TMemoryStream s(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        s.SetPosition(ArchiveStart(s, fileName));
        const bool tcompress = SkipTCompressHeader(s);
        TLHAMember m;
        for (int members = 0; ReadNextHeader(s, tcompress, m); ++members) {
            if (m.dataPosition <= m.headerPosition) std::abort();
            try {
                FileInfoOf(m);
            } catch (const ECompLHAUnrecognizedCompressionMethod&) {
            }
            CheckConfined(m.name);
            if (!tcompress) CheckRewrite(m);
            s.SetPosition(m.dataPosition + m.header.compressedSize);
        }
    } catch (const Exception&) {
    }
    return 0;
}
