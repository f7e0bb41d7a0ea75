// The member coder: turns one member's data into the original bytes and back
// ("-lh0-", "-lh1-", "-lh5-"; "-rle-" decodes only), with CRC-16, the 16-bit
// check sum, password scrambling, progress and cancel. Each run keeps its state
// in its own object, so runs never share anything.
#pragma once

#include "archive/ArchiveErrors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

class TStream;

// Method index, the ordinal of TCompLHAMethod: 0 "-lh0-", 1 "-lh1-", 2 "-lh5-", 3 "-rle-".
enum class TLZHMethod : int { lh0 = 0, lh1 = 1, lh5 = 2, rle = 3 };

// Progress of one member: called at every input refill with the percentage of the
// member's input consumed; setting it to -1 cancels ("Operation cancelled").
using TLZHProgress = std::function<void(int& percent)>;

struct TLZHRun {
    TStream* input = nullptr; // positioned at the data
    TStream* output = nullptr;
    TLZHMethod method = TLZHMethod::lh0;
    std::int64_t originalSize = 0; // decoding: bytes to produce
    std::int64_t inputLimit = 0;   // decoding: compressed size; encoding: bytes of the file left
    std::uint32_t key = 0;         // scrambling key from ScrambleKey; 0 = no scrambling
    bool scrambled = false;        // decoding: the member's data is scrambled (used only with a key)
    TLZHProgress onProgress;
};

struct TLZHResult {
    std::uint16_t crc = 0;      // decoding: CRC-16 of the bytes produced; encoding: of the bytes read
    std::uint16_t checkSum = 0; // decoding: 16-bit sum of the bytes produced (TCompress archives)
    std::int64_t written = 0;   // bytes written to the output (encoding: the compressed size)
    std::int64_t read = 0; // bytes taken from the input (encoding: less than the limit when it ran short)
};

// "-lh1-" and "-lh5-" produce exactly originalSize bytes (zeros stand in for input that
// ends early); "-lh0-" and "-rle-" run to the end of the input. Corrupt "-lh5-" code
// lengths raise ELZHBadDecodeTable.
TLZHResult LZHDecode(const TLZHRun& run);
// Raises EUnableToCompress when the output would grow past the input size, and for
// "-rle-", which has no encoder, so that the caller stores the member instead.
TLZHResult LZHEncode(const TLZHRun& run);

// CRC-16/ARC (polynomial 0xA001 reflected), continued from crc.
std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size);
// The 4-byte scrambling key of a password; 0 for an empty password.
std::uint32_t ScrambleKey(const std::string& password);
// The percentage rule of progress: 100 for t = 0, p*100/t up to 100000, p/(t/100) above.
int LZHPercent(std::int64_t part, std::int64_t total);

} // namespace qv
