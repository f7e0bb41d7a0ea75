#include "runtime/X86Filter.h"

#include <cstring>

namespace qv::runtime {

namespace {

// Only displacements within ±16 MiB are converted: those are nearly always real branches,
// and the result stays within the same range, which is what lets the decoder pick out the
// same places without being told.
template <bool Encode>
void Filter(unsigned char* data, std::size_t size, std::uint64_t position) {
    if (size < 5) return;
    const std::size_t last = size - 5;
    for (std::size_t i = 0; i <= last;) {
        if ((data[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        std::uint32_t v;
        std::memcpy(&v, data + i + 1, 4);
        if (v + 0x01000000u < 0x02000000u) {
            const auto at = static_cast<std::uint32_t>(position + i + 5);
            const std::uint32_t moved = Encode ? v + at : v - at;
            const auto wrapped = static_cast<std::uint32_t>(static_cast<std::int32_t>(moved << 7) >> 7);
            std::memcpy(data + i + 1, &wrapped, 4);
        }
        i += 5;
    }
}

} // namespace

void X86Encode(unsigned char* data, std::size_t size, std::uint64_t position) {
    Filter<true>(data, size, position);
}

void X86Decode(unsigned char* data, std::size_t size, std::uint64_t position) {
    Filter<false>(data, size, position);
}

} // namespace qv::runtime
