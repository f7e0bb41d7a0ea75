// Feeds arbitrary files to quorvel-pack's verify: every damage must come back as
// problem lines, never as a crash, a hang or an allocation beyond the file.
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "pack/PackVerify.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = qv::RunFolder() + "verify";
    qv::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    qv::pack::VerifyPayload(path);
    return 0;
}
