// Feeds arbitrary member data to one decoder. The first three bytes give the
// original size (up to 128 KiB, past the history ring), the rest is the compressed data.
#include "archive/LZH.h"

#include "base/Exception.h"
#include "base/Streams.h"

#include <cstdint>
#include <cstdlib>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::int64_t originalSize = (data[0] | data[1] << 8 | data[2] << 16) & 0x1FFFF;
    TMemoryStream in(std::string(reinterpret_cast<const char*>(data) + 3, size - 3)), out;
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    run.method = QV_FUZZ_METHOD;
    run.originalSize = originalSize;
    run.inputLimit = static_cast<std::int64_t>(size - 3);
    try {
        const TLZHResult r = LZHDecode(run);
        if (run.method != TLZHMethod::rle && r.written != originalSize) std::abort();
        if (r.written != out.Size()) std::abort();
    } catch (const ELZHBadDecodeTable&) {
    }
    return 0;
}
