// The coder from the command line, for the peer comparisons:
//   lzh_tool gen MIB FILE             writes the benchmark data
//   lzh_tool pack lh1|lh5 FILE ARC    writes a one-member level-0 archive
//   lzh_tool unpack ARC FILE          decodes the first member of a level-0/1 archive
#include "LZHBenchData.h"

#include "archive/LZH.h"
#include "base/Exception.h"
#include "base/Streams.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace qv;

namespace {

// Little-endian 16-bit store, used for every header field; bits above 16 are dropped.
void Put16(std::uint8_t* p, unsigned v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8 & 0xFF;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
unsigned Get16(const std::uint8_t* p) {
    // Reads the two bytes in little-endian order.
    return p[0] | p[1] << 8;
}
std::uint32_t Get32(const std::uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

int Pack(const std::string& method, const std::string& file, const std::string& archive) {
    TFileStream in(file, FileMode::OpenRead);
    TFileStream out(archive, FileMode::Create);
    // With no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is kept
    // as the name.
    std::string name = file.substr(file.find_last_of('/') + 1);
    // Room for the 24 fixed bytes and the name. Zero-filled, so fields that are not set stay 0,
    // including the level byte at offset 20.
    std::uint8_t h[256 + 24] = {};
    const std::size_t headerLen = 24 + name.size();
    // A placeholder of the final header length goes out first, so the packed data lands after it.
    // The real header is written over it once the packed size and CRC are known.
    out.WriteBuffer(h, headerLen);
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    // Any method other than "lh1" packs as lh5, and the id written at offset 2 follows the same
    // test.
    run.method = method == "lh1" ? TLZHMethod::lh1 : TLZHMethod::lh5;
    run.inputLimit = in.Size();
    const TLZHResult r = LZHEncode(run);
    // Header length not counting its first two bytes: a 5-byte name gives headerLen 29 and h[0]
    // 27.
    h[0] = static_cast<std::uint8_t>(22 + name.size());
    std::memcpy(h + 2, method == "lh1" ? "-lh1-" : "-lh5-", 5);
    // Offset 7 holds the packed size and offset 11 the original size, each in 32 bits.
    Put32(h + 7, static_cast<std::uint32_t>(r.written));
    Put32(h + 11, static_cast<std::uint32_t>(run.inputLimit));
    Put16(h + 17, 0x5021);
    h[19] = 0x20;
    // The name length goes in offset 21, and the name follows at 22; the encoder's CRC comes right
    // after the name.
    h[21] = static_cast<std::uint8_t>(name.size());
    std::memcpy(h + 22, name.data(), name.size());
    Put16(h + 22 + name.size(), r.crc);
    unsigned sum = 0;
    // The checksum is the low byte of the sum of bytes 2 to headerLen - 1, so it is computed only
    // after all of those are filled.
    for (std::size_t i = 2; i < headerLen; ++i) sum += h[i];
    h[1] = static_cast<std::uint8_t>(sum);
    // Writes one zero byte, the terminator of the empty literal, after the packed data.
    out.WriteBuffer("", 1);
    out.SetPosition(0);
    out.WriteBuffer(h, headerLen);
    return 0;
}

int Unpack(const std::string& archive, const std::string& file) {
    TFileStream in(archive, FileMode::OpenRead);
    std::uint8_t h[22];
    // h[0] counts the header from offset 2, so h[0] - 20 more bytes follow the 22 fixed ones. With
    // a 5-byte name, h[0] = 27 gives 7 bytes: the name and the CRC.
    in.ReadBuffer(h, 22);
    std::uint8_t rest[256];
    in.ReadBuffer(rest, h[0] - 20u);
    std::uint32_t packed = Get32(h + 7);
    // The name fills rest[0..h[21]), so the CRC sits right after it.
    const std::uint16_t crc = static_cast<std::uint16_t>(Get16(rest + h[21]));
    // At level 1, the last two bytes of the base header give the size of the first extended
    // header. Each extended header ends with the size of the next one, and 0 ends the chain.
    if ((h[20] & 0x7F) == 1) {
        for (unsigned size = Get16(rest + h[0] - 22); size != 0;) {
            std::uint8_t ext[65536];
            in.ReadBuffer(ext, size);
            // At level 1 the packed size counts the extended headers, so each one is subtracted to
            // leave only the data length.
            packed -= size;
            size = Get16(ext + size - 2);
        }
    }
    const std::string id(reinterpret_cast<char*>(h + 2), 5);
    TFileStream out(file, FileMode::Create);
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    // Any id other than -lh1- or -lh5- is decoded as lh0.
    run.method = id == "-lh1-" ? TLZHMethod::lh1 : id == "-lh5-" ? TLZHMethod::lh5 : TLZHMethod::lh0;
    run.originalSize = Get32(h + 11);
    run.inputLimit = packed;
    // Decoded bytes are already in the output file before the CRC comparison decides the exit
    // code.
    if (LZHDecode(run).crc != crc) {
        std::fprintf(stderr, "CRC error\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "gen" && argc == 4) {
            // MIB is shifted by 20 to give bytes.
            WriteFileBytes(argv[3], bench::MixedData(std::stoul(argv[2]) << 20));
            return 0;
        }
        if (cmd == "pack" && argc == 5) return Pack(argv[2], argv[3], argv[4]);
        if (cmd == "unpack" && argc == 4) return Unpack(argv[2], argv[3]);
        std::fprintf(stderr, "usage: lzh_tool gen MIB FILE | pack lh1|lh5 FILE ARC | unpack ARC FILE\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
