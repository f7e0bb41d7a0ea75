/*
 * Runs the LZH coder over in-memory strings, makes reproducible random and text-like inputs, and
 * reads or writes just enough of the archive header layout to reach member data. Decode, Encode
 * and EncodeUnlimited each build a TLZHRun through MakeRun, run the coder into a fresh memory
 * stream and return the coder's result together with the bytes that reached the output.
 * SkimArchive and Level0Archive share one little-endian header layout through the U16/U32 and
 * Put16/Put32 helpers, so a header written by one can be read back by the other. TScratch and
 * LhasaExtract let a test check results with the external lhasa program, in a folder that is
 * removed with the object.
 */
#include "LZHPeer.h"

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace qv::test {

namespace {

// Sets only the streams, the method and the input limit; every other run field keeps its default,
// and callers set the key, the size or progress themselves.
TLZHRun MakeRun(TStream& in, TStream& out, TLZHMethod method, std::int64_t limit) {
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    run.method = method;
    run.inputLimit = limit;
    return run;
}

// Reads a little-endian 16-bit value from the bytes at at and at+1, both of which must lie inside
// s; the bytes 0x34 0x12 give 0x1234.
unsigned U16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t U32(const std::string& s, std::size_t at) {
    // Two 16-bit halves, the lower one first, which is how the header stores its 32-bit sizes.
    return U16(s, at) | U16(s, at + 2) << 16;
}
// Put16 and Put32 append bytes in the same little-endian order that U16 and U32 read them.
void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

} // namespace

TCoded Decode(TLZHMethod method, const std::string& data, std::int64_t originalSize, std::uint32_t key,
              bool scrambled, TLZHProgress progress) {
    TMemoryStream in(data), out;
    // The input limit is the whole encoded string, so the decoder may consume all of it.
    TLZHRun run = MakeRun(in, out, method, static_cast<std::int64_t>(data.size()));
    run.originalSize = originalSize;
    run.key = key;
    run.scrambled = scrambled;
    run.onProgress = std::move(progress);
    TCoded c;
    c.result = LZHDecode(run);
    // The output is read after the coder returns, so the bytes come back paired with the result
    // that produced them.
    c.bytes = out.AsString();
    return c;
}

TCoded Encode(TLZHMethod method, const std::string& data, std::uint32_t key) {
    TMemoryStream in(data), out;
    TLZHRun run = MakeRun(in, out, method, static_cast<std::int64_t>(data.size()));
    run.key = key;
    TCoded c;
    c.result = LZHEncode(run);
    c.bytes = out.AsString();
    return c;
}

TCoded EncodeUnlimited(TLZHMethod method, const std::string& data) {
    TMemoryStream in(data), out;
    // The stream ends first, so the limit only sets the allowance.
    TLZHRun run = MakeRun(in, out, method, 2 * static_cast<std::int64_t>(data.size()) + 1000);
    TCoded c;
    c.result = LZHEncode(run);
    c.bytes = out.AsString();
    return c;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    // The same seed always gives the same bytes; each byte is the low 8 bits of one generator
    // output.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::string TextBytes(std::size_t n, unsigned seed) {
    static const char* const kWords[] = {"the",   "archive", "member", "window", "code", "length",
                                         "table", "of",      "and",    "a",      "bits", "install",
                                         "order", "product", "file",   "data",   "to",   "in"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        // Of 40 possible draws, 30 add a word and a space, 6 add a number below 100000 followed by
        // ", ", and 4 add a sentence end with a CRLF.
        const unsigned r = rng() % 40;
        if (r < 30) {
            s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
            s += ' ';
        } else if (r < 36) {
            s += std::to_string(rng() % 100000) + ", ";
        } else {
            s += ".\r\n";
        }
    }
    // The last token usually runs past n, so it is cut and the result is exactly n bytes long.
    s.resize(n);
    return s;
}

std::vector<TSkimmedMember> SkimArchive(const std::string& a) {
    std::size_t at = 0;
    if (a.size() > 2 && a[0] == 'M' && a[1] == 'Z') {
        // Find the first header behind the stub.
        at = a.find("-lh", 2);
        if (at == std::string::npos || at < 2) throw std::runtime_error("no archive behind the stub");
        // The method text sits at offset 2 of a header, so the header starts two bytes before the
        // "-lh" that was found.
        at -= 2;
    }
    std::vector<TSkimmedMember> members;
    // Each header needs its 22 fixed bytes; a zero header-size byte is the end marker and stops
    // the walk, as does running out of data.
    while (at + 22 <= a.size() && a[at] != 0) {
        // Offsets read below: 0 header size, 2 five-byte method, 7 packed size, 11 original size,
        // 20 level, 21 name length, 22 name followed by the CRC.
        const std::size_t headerSize = static_cast<unsigned char>(a[at]);
        const unsigned level = static_cast<unsigned char>(a[at + 20]);
        const std::size_t nameLen = static_cast<unsigned char>(a[at + 21]);
        TSkimmedMember m;
        m.method = a.substr(at + 2, 5);
        std::uint32_t packed = U32(a, at + 7);
        m.originalSize = U32(a, at + 11);
        m.name = a.substr(at + 22, nameLen);
        m.crc = static_cast<std::uint16_t>(U16(a, at + 22 + nameLen));
        // The header-size byte counts from offset 2, so member data starts 2 + headerSize bytes
        // after the header's first byte.
        std::size_t data = at + 2 + headerSize;
        if (level == 1) {
            std::string folder;
            // In level 1 the last two bytes of the base header hold the size of the first extended
            // header, and each extended header ends with the size of the next; zero ends the
            // chain. The packed size includes these extended headers, so each one is subtracted. A
            // type 0x02 header of size 8 holds a 5-byte folder name, the other 3 bytes being the
            // type and the next size.
            for (std::size_t size = U16(a, data - 2); size != 0; size = U16(a, data - 2)) {
                if (a[data] == 0x02) folder = a.substr(data + 1, size - 3);
                data += size;
                packed -= static_cast<std::uint32_t>(size);
            }
            m.name = folder + m.name;
        } else if (level != 0) {
            throw std::runtime_error("level " + std::to_string(level));
        }
        // Backslash and 0xFF separators both become '/', so names compare the same whichever
        // separator the archive used.
        for (auto& c : m.name)
            if (c == '\\' || c == '\xff') c = '/';
        m.data = a.substr(data, packed);
        members.push_back(m);
        // The next header follows this member's data directly.
        at = data + packed;
    }
    return members;
}

std::string Level0Archive(const std::string& method, const std::string& name, const std::string& data,
                          std::uint32_t originalSize, std::uint16_t crc) {
    std::string h;
    // Counts from the method to the CRC: 5 + 4 + 4 + 2 + 2 + 1 + 1 + 1 + name + 2, which is 22
    // plus the name length.
    h += static_cast<char>(22 + name.size());
    // Placeholder for the checksum, which can only be computed once the rest of the header is
    // written.
    h += '\0';
    h += method;
    Put32(h, static_cast<std::uint32_t>(data.size()));
    Put32(h, originalSize);
    Put16(h, 0);      // 00:00:00
    Put16(h, 0x5021); // 2020-01-01
    h += '\x20';
    // The level byte lands at offset 20, where SkimArchive reads it and takes the level-0 path.
    h += '\0';
    h += static_cast<char>(name.size());
    h += name;
    Put16(h, crc);
    unsigned sum = 0;
    // The checksum is the sum of every header byte after the first two, kept to its low 8 bits by
    // the char conversion.
    for (std::size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
    h[1] = static_cast<char>(sum);
    // The trailing zero is a header-size byte of 0, which ends the archive.
    return h + data + '\0';
}

TScratch::TScratch() {
    std::string pattern = TempFolder() + "lzhtestXXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so on success pattern
    // holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    // The trailing slash lets callers append file names directly.
    path_ = pattern + "/";
}

TScratch::~TScratch() {
    RemoveTreeQuietly(path_);
}

bool LhasaExtract(const std::string& archive, const std::string& folder) {
    // Both paths are wrapped in single quotes for the shell, and all of lhasa's output is
    // discarded, so only the exit status reports the outcome.
    const std::string command = "lhasa xfqw='" + folder + "' '" + archive + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace qv::test
