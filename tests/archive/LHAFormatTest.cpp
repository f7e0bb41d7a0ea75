// Header records of both levels, the stub rule, TCompress members and stored names.
#include "archive/LHAFormat.h"

#include "base/Streams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

// Returns the value's low two bytes, low byte first, so 0x1234 becomes the bytes 0x34 then 0x12.
std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Builds the four bytes from two 16-bit halves, low half first, so the result is little-endian.
std::string Le32(unsigned v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A level-0/1 header built by hand: base fields, name, CRC, and for level 1 the OS byte
// and the raw extension chain (starting with the first size field).
std::string RawHeader(int levelByte, const std::string& name, std::uint32_t compressed,
                      const std::string& tail = {}, std::uint8_t attribute = 0x20,
                      const char* method = "-lh0-") {
    // The first two bytes are placeholders for the header size and checksum, which are filled in
    // once the rest of the record exists.
    std::string h(2, '\0');
    h += method;
    // Original size is fixed at 5; time 0x1234 and date 0x3C21 are read back as the single
    // dateTime value 0x3C211234.
    h += Le32(compressed) + Le32(5) + Le16(0x1234) + Le16(0x3C21);
    h += static_cast<char>(attribute);
    h += static_cast<char>(levelByte);
    h += static_cast<char>(name.size());
    h += name + Le16(0xBEEF) + tail;
    // The size counts from byte 2: twenty fixed bytes, the name and the CRC make n + 22; level 1
    // adds the OS byte and the first extension size for n + 25. The 0x7F mask lets 0x81 count as
    // level 1, so "A.TXT" at level 0 gives 27.
    const std::size_t size = (levelByte & 0x7F) == 1 ? name.size() + 25 : name.size() + 22;
    h[0] = static_cast<char>(size);
    unsigned sum = 0;
    // The checksum sums the bytes the size covers, stopping at the string's end for deliberately
    // cut headers; only the low 8 bits are stored.
    for (std::size_t i = 2; i < 2 + size && i < h.size(); ++i) sum += static_cast<std::uint8_t>(h[i]);
    h[1] = static_cast<char>(sum);
    return h;
}

// After each header the stream jumps to dataPosition plus compressedSize, so member data is
// skipped and never parsed as a header; for TCompress the stream header must be skipped first.
std::vector<TLHAMember> ReadAll(const std::string& bytes, bool tcompress = false) {
    TMemoryStream s(bytes);
    if (tcompress) {
        EXPECT_TRUE(SkipTCompressHeader(s));
    }
    std::vector<TLHAMember> out;
    TLHAMember m;
    while (ReadNextHeader(s, tcompress, m)) {
        out.push_back(m);
        s.SetPosition(m.dataPosition + m.header.compressedSize);
    }
    return out;
}

// Only exceptions of type E are caught; any other type propagates and fails the test, and
// "(nothing raised)" makes a missing exception show up as a string mismatch.
template <class E> std::string MessageOf(const std::string& bytes, bool tcompress = false) {
    try {
        ReadAll(bytes, tcompress);
    } catch (const E& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

TEST(LHAFormat, TheEndMarkerOrTheFilesEndEndsTheArchiveAndACutHeaderIsAnError) {
    EXPECT_TRUE(ReadAll(std::string(1, '\0')).empty());
    EXPECT_TRUE(ReadAll("").empty());
    const std::string h = RawHeader(0, "A.TXT", 0);
    EXPECT_EQ(ReadAll(h).size(), 1u);
    // Padding after the marker, as a file transfer leaves it, is not read as a header.
    EXPECT_EQ(ReadAll(h + '\0' + std::string(40, '\x1A')).size(), 1u);
    // Zero padding after the first header ends the archive at its first byte. In the loop below,
    // with "A.TXT" the record is 29 bytes: cut 1 keeps only the size byte, 21 stops inside the
    // fixed fields, 25 inside the name (bytes 22 to 26) and 28 inside the CRC.
    EXPECT_EQ(ReadAll(h + std::string(40, '\0')).size(), 1u);
    // A second header cut in its base record, its name or its CRC would pass a damaged
    // archive off as a shorter whole one.
    for (const std::size_t cut : {1u, 21u, 25u, 28u})
        EXPECT_EQ(MessageOf<ECompLHAInvalidHeader>(h + h.substr(0, cut)),
                  "Unexpected end of extended header section in archive")
            << cut;
}

TEST(LHAFormat, ReadsLevel0Members) {
    // The first member's five data bytes "hello" are skipped via its compressed size of 5 before
    // the second header is read.
    const auto members = ReadAll(RawHeader(0, "SUB\\A.TXT", 5) + "hello" + RawHeader(0, "B", 0) + '\0');
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "SUB\\A.TXT");
    EXPECT_EQ(members[0].crc, 0xBEEF);
    EXPECT_EQ(members[0].header.dateTime, 0x3C211234u);
    // Two prefix bytes plus a header size of 22 + 9 for the nine-character name put the data at
    // byte 33.
    EXPECT_EQ(members[0].dataPosition, 22 + 9 + 2);
    const TCompLHAFileInfo info = FileInfoOf(members[0]);
    EXPECT_EQ(info.MethodIndex, TCompLHAMethod::colh0);
    EXPECT_EQ(info.OriginalSize, 5);
    EXPECT_EQ(info.HeaderLevel, 0);
    EXPECT_FALSE(info.Encrypted);
}

TEST(LHAFormat, Level1ExtensionsGiveDirectoryAttributeAndSize) {
    // Attribute extension, directory extension SUB 0xFF DIR 0xFF, an unknown one, end.
    const std::string chain = Le16(5) + '\x40' + Le16(0x21) + Le16(11) + '\x02' +
                              "SUB\xFF"
                              "DIR\xFF" +
                              Le16(6) + '\x7F' + "xyz" + Le16(0);
    // At level 1 the stored compressed size also covers the extension chain: 5 + 11 + 6 bytes of
    // extensions plus 3 data bytes, and the reader subtracts the chain to get 3. The 0x80 bit of
    // the level byte reads back as encrypted() while the level stays 1.
    const std::string h = RawHeader(0x81, "A.TXT", 3 + 5 + 11 + 6, "M" + chain);
    const auto members = ReadAll(h + "abc" + '\0');
    ASSERT_EQ(members.size(), 1u);
    // Each 0xFF in the directory extension becomes a backslash and the directory is put in front
    // of the base name.
    EXPECT_EQ(members[0].name, "SUB\\DIR\\A.TXT");
    EXPECT_EQ(members[0].header.compressedSize, 3u);
    // The 0x40 extension's value 0x21 replaces the 0x20 written in the base record.
    EXPECT_EQ(members[0].header.attribute, 0x21);
    EXPECT_TRUE(members[0].encrypted());
    EXPECT_EQ(FileInfoOf(members[0]).HeaderLevel, 1);
}

TEST(LHAFormat, HeaderErrorsCarryTheirTexts) {
    const std::string truncated = "Unexpected end of extended header section in archive";
    // The chain declares a 5-byte extension but only its type byte follows, so the header ends
    // early.
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeader>(RawHeader(1, "A", 3, "M" + Le16(5) + '\x40')), truncated);
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeader>(RawHeader(1, "A", 3, "M" + Le16(2) + "xxxx")), truncated);
    // With only the OS byte present, even the first extension size field is missing.
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeader>(RawHeader(1, "A", 3, "M")), truncated);
    // The OS byte 'W' is refused with its character in the message, while 'U' on the next line is
    // accepted.
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeader>(RawHeader(1, "A", 0, "W" + Le16(0))),
              "Unsupported OS mode in archive: W");
    EXPECT_EQ(ReadAll(RawHeader(1, "A", 0, "U" + Le16(0))).size(), 1u);
    // The level is checked after masking off 0x80, but the message reports the whole byte, 0x82 =
    // 130.
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeaderLevel>(RawHeader(0x82, "A", 0, "M" + Le16(0))),
              "Unsupported header level in archive: 130");
    // Also where what a level-0 reader takes for the name would run past the end.
    EXPECT_EQ(MessageOf<ECompLHAInvalidHeaderLevel>(RawHeader(2, std::string(200, 'A'), 0).substr(0, 40)),
              "Unsupported header level in archive: 2");

    std::string bad = RawHeader(0, "A", 0);
    // Raising the stored checksum by one makes it disagree; the expected message carries the
    // original value, i.e. the sum the reader computes, not the stored byte. Level 0 reports LHARC
    // and level 1 reports LHA.
    bad[1] = static_cast<char>(bad[1] + 1);
    EXPECT_EQ(MessageOf<ECompLHABadChecksum>(bad), "Bad checksum in LHARC archive header: " +
                                                       std::to_string(static_cast<std::uint8_t>(bad[1] - 1)));
    bad = RawHeader(1, "A", 0, "M" + Le16(0));
    bad[1] = static_cast<char>(bad[1] + 1);
    EXPECT_EQ(MessageOf<ECompLHABadChecksum>(bad),
              "Bad checksum in LHA archive header: " + std::to_string(static_cast<std::uint8_t>(bad[1] - 1)));
}

TEST(LHAFormat, MethodsAreLookedUpExactly) {
    TLHAHeader h;
    for (auto [id, method] : {std::pair{"-lh0-", TCompLHAMethod::colh0},
                              {"-lh1-", TCompLHAMethod::colh1},
                              {"-lh5-", TCompLHAMethod::colh5},
                              {"-rle-", TCompLHAMethod::coTCR}}) {
        // The five method bytes are compared exactly, so "-LH5-" in upper case is refused below.
        std::memcpy(h.method, id, 5);
        EXPECT_EQ(MethodOf(h), method);
    }
    std::memcpy(h.method, "-LH5-", 5);
    try {
        MethodOf(h);
        ADD_FAILURE();
    } catch (const ECompLHAUnrecognizedCompressionMethod& e) {
        EXPECT_EQ(e.Message(), "Unrecognized compression method: \"-LH5-\" in header");
    }
}

TEST(LHAFormat, WrittenHeadersReadBack) {
    struct Case {
        int level;
        std::string name;
        std::uint8_t attribute;
        std::string expectedName;
    };
    for (const Case& c : {Case{0, "\\DATA\\A.TXT", 0x01, "\\DATA\\A.TXT"},
                          Case{1, "Dir\\Sub\\b.txt", 0x21, "Dir\\Sub\\b.txt"}, Case{1, "plain", 0, "plain"},
                          Case{0, "", 0, ""}}) {
        SCOPED_TRACE(c.name);
        TMemoryStream s;
        TLHAHeader h;
        h.SetMethod(TCompLHAMethod::colh5);
        h.compressedSize = 4;
        h.originalSize = 9;
        h.dateTime = 0x5A8B6C2D;
        h.attribute = c.attribute;
        // Setting 0x80 marks the member as encrypted on read-back, and the masked value picks the
        // header level.
        h.level = static_cast<std::uint8_t>(c.level | 0x80);
        WriteHeader(s, h, c.name, 0xCAFE);
        const std::int64_t headerEnd = s.Position();
        // Writing leaves the caller's header fields unchanged, even where level 1 adds extension
        // bytes to the compressed size it writes.
        EXPECT_EQ(h.compressedSize, 4u);
        EXPECT_EQ(h.attribute, c.attribute);
        // Writing again at the same place gives the same bytes.
        const std::string first = s.AsString();
        // Rewriting at position 0 gives identical bytes, so a header can be written again in place
        // once sizes and CRC are known.
        s.SetPosition(0);
        WriteHeader(s, h, c.name, 0xCAFE);
        EXPECT_EQ(s.AsString(), first);
        s.SetPosition(headerEnd);
        s.WriteString("DATA");
        WriteEndMarker(s);

        const auto members = ReadAll(s.AsString());
        ASSERT_EQ(members.size(), 1u);
        const TLHAMember& m = members[0];
        EXPECT_EQ(m.name, c.expectedName);
        EXPECT_EQ(m.crc, 0xCAFE);
        EXPECT_EQ(m.header.compressedSize, 4u);
        EXPECT_EQ(m.header.originalSize, 9u);
        EXPECT_EQ(m.header.dateTime, 0x5A8B6C2Du);
        // Level 0 always stores attribute | 0x20; level 1 with attribute 0 reads back 0x20 from
        // the base field, since no attribute extension changes it.
        EXPECT_EQ(m.header.attribute, c.level == 0 || c.attribute ? (c.attribute | 0x20) : 0x20);
        EXPECT_TRUE(m.encrypted());
        EXPECT_EQ(m.dataPosition, headerEnd);
    }
}

TEST(LHAFormat, Level1WritesAttributeThenDirectory) {
    TMemoryStream s;
    TLHAHeader h;
    h.attribute = 0x01;
    h.level = 1;
    WriteHeader(s, h, "D\\F", 0);
    const std::string b = s.AsString();
    // Base header size n + 25 with n = 1, compressed size 0 + 5 + (2 + 3).
    EXPECT_EQ(static_cast<std::uint8_t>(b[0]), 26);
    // Bytes 7 to 10 hold the compressed size: no data plus a 5-byte attribute extension plus a
    // 5-byte directory extension (type, "D", 0xFF, next size).
    EXPECT_EQ(b.substr(7, 4), Le32(10));
    // Byte 19 is the base attribute, written as 0x20 while the real value 0x21 goes in the 0x40
    // extension.
    EXPECT_EQ(static_cast<std::uint8_t>(b[19]), 0x20);
    EXPECT_EQ(b.substr(22),
              "F" + Le16(0) + "M" + Le16(5) + '\x40' + Le16(0x21) + Le16(5) + '\x02' + "D\xFF" + Le16(0));
}

TEST(LHAFormat, NamesBeyondTheHeaderLimitAreRefused) {
    TMemoryStream s;
    TLHAHeader h;
    // The header size is one byte, so 22 + 233 = 255 is the largest level-0 name.
    EXPECT_NO_THROW(WriteHeader(s, h, std::string(233, 'A'), 0));
    EXPECT_THROW(WriteHeader(s, h, std::string(234, 'A'), 0), ECompLHAInvalidHeader);
    h.level = 1;
    // At level 1 the limit is 25 + 230 = 255, and directory parts do not count because they move
    // into an extension.
    EXPECT_NO_THROW(WriteHeader(s, h, "DIR\\" + std::string(230, 'A'), 0));
    EXPECT_THROW(WriteHeader(s, h, std::string(231, 'A'), 0), ECompLHAInvalidHeader);
}

TEST(LHAFormat, StoredNamesLoseTheDriveAndMayBeUpperCased) {
    // The drive prefix is dropped, but a lone "C:" is kept as it is.
    EXPECT_EQ(NormaliseStoredName("C:\\Data\\a.txt", true), "\\DATA\\A.TXT");
    EXPECT_EQ(NormaliseStoredName("C:\\Data\\a.txt", false), "\\Data\\a.txt");
    EXPECT_EQ(NormaliseStoredName("C:", false), "C:");
    // Only ASCII letters change, so multi-byte names stay intact.
    EXPECT_EQ(NormaliseStoredName("\xC3\xA9t\xC3\xA9.txt", true), "\xC3\xA9T\xC3\xA9.TXT");
}

TEST(LHAFormat, DosStubRuleFindsTheArchive) {
    // The MZ header gives 100 bytes in the last page and 3 pages, so the image is 2 × 512 + 100 =
    // 1124 bytes and the archive starts there.
    std::string stub = "MZ" + Le16(100) + Le16(3);
    stub.resize(1124, 'x');
    TMemoryStream exe(stub + RawHeader(0, "A", 0) + '\0');
    // The stub rule applies only to names ending in ".exe" in any case; a dot in a directory name
    // does not matter, and "exe" with no dot gives 0.
    EXPECT_EQ(ArchiveStart(exe, "dir.x/SETUP.EXE"), 1124);
    EXPECT_EQ(ArchiveStart(exe, "setup.exe"), 1124);
    EXPECT_EQ(ArchiveStart(exe, "SETUP.LZH"), 0);
    EXPECT_EQ(ArchiveStart(exe, "exe"), 0);
    // A file shorter than the computed image size, or one without the "MZ" signature, is read from
    // position 0.
    TMemoryStream tooShort(stub.substr(0, 1000));
    EXPECT_EQ(ArchiveStart(tooShort, "SETUP.EXE"), 0);
    TMemoryStream notMz("ZM" + stub.substr(2));
    EXPECT_EQ(ArchiveStart(notMz, "SETUP.EXE"), 0);
}

// The stream header is the "SPIS\x1A" signature padded to 21 bytes, with the archive type at
// offset 12; type 1 is multi-file and 0 is refused.
std::string TCompressArchive(int type = 1) {
    std::string a = "SPIS\x1A";
    a.resize(21, '\0');
    a[12] = static_cast<char>(type);
    return a;
}

std::string TCompressMember(const std::string& name, int method, const std::string& data, unsigned original,
                            unsigned check, int lock = 0) {
    // Each member record holds the name length, time, date, attribute 1, a zero byte, original and
    // compressed sizes, the method byte, a check value, a zero word and a 32-bit lock word; the
    // name and data follow.
    std::string h = Le16(static_cast<unsigned>(name.size())) + Le16(0x1234) + Le16(0x3C21) + '\x01' + '\0' +
                    Le32(original) + Le32(static_cast<unsigned>(data.size())) + static_cast<char>(method) +
                    Le16(check) + Le16(0) + Le32(static_cast<unsigned>(lock));
    return h + name + data;
}

TEST(LHAFormat, TCompressMembersMapOntoTheHeaderRecord) {
    // Method 0 maps to "-lh0-" and 1 to "-rle-"; the check value becomes the member's crc, and the
    // attribute stays 1 without the 0x20 that LHA headers get.
    const auto members = ReadAll(TCompressArchive() + TCompressMember("A.TXT", 0, "hey", 3, 0x1FF) +
                                     TCompressMember("B", 1, "x", 1, 7),
                                 true);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "A.TXT");
    EXPECT_EQ(members[0].header.MethodId(), "-lh0-");
    EXPECT_EQ(members[0].crc, 0x1FF);
    EXPECT_EQ(members[0].header.attribute, 1);
    EXPECT_EQ(members[0].header.dateTime, 0x3C211234u);
    EXPECT_EQ(members[1].header.MethodId(), "-rle-");

    TMemoryStream single(TCompressArchive(0));
    try {
        SkipTCompressHeader(single);
        ADD_FAILURE();
    } catch (const ECompLHAInvalidHeader& e) {
        EXPECT_EQ(e.Message(), "TCompress archive type must be multi-file");
    }
    const auto refusal = [](const std::string& member) {
        return MessageOf<ECompLHAUnrecognizedCompressionMethod>(TCompressArchive() + member, true);
    };
    // Any nonzero lock word, method 3, or any other unknown method number is refused with its own
    // text.
    EXPECT_EQ(refusal(TCompressMember("A", 0, "", 0, 0, 1)),
              "Sorry - can't handle locked TCompress archives");
    EXPECT_EQ(refusal(TCompressMember("A", 3, "", 0, 0)),
              "Sorry - can't handle custom TCompress compression method");
    EXPECT_EQ(refusal(TCompressMember("A", 5, "", 0, 0)),
              "Sorry - can't handle TCompress compression method 5");
}

} // namespace
} // namespace qv
