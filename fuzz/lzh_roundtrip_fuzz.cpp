// Encodes arbitrary bytes with "-lh1-" or "-lh5-" (by the first byte) and checks
// that decoding gives them back with the same CRC.
#include "archive/LZH.h"

#include "base/Exception.h"
#include "base/Streams.h"

#include <cstdint>
#include <cstdlib>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const TLZHMethod method = data[0] & 1 ? TLZHMethod::lh1 : TLZHMethod::lh5;
    const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);
    TMemoryStream in(original), packed;
    TLZHRun run;
    run.input = &in;
    run.output = &packed;
    run.method = method;
    run.inputLimit = 2 * static_cast<std::int64_t>(original.size()) + 1000; // room to grow
    const TLZHResult e = LZHEncode(run);

    TMemoryStream packedIn(packed.AsString()), out;
    run.input = &packedIn;
    run.output = &out;
    run.originalSize = static_cast<std::int64_t>(original.size());
    run.inputLimit = e.written;
    const TLZHResult d = LZHDecode(run);
    if (out.AsString() != original || d.crc != e.crc) std::abort();
    return 0;
}
