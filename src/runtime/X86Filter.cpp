#include "runtime/X86Filter.h"

#include <cstring>

namespace qv::runtime {

namespace {

// 64-bit operations on a RIP-relative operand that take no immediate after it:
// mov, lea, cmp, add, sub, xor, test, movsxd, or, and, xchg.
constexpr bool IsRipOpcode(unsigned char op) {
    switch (op) {
    case 0x8B:
    case 0x8D:
    case 0x89:
    case 0x3B:
    case 0x39:
    case 0x03:
    case 0x2B:
    case 0x33:
    case 0x85:
    case 0x63:
    case 0x0B:
    case 0x23:
    case 0x87:
        return true;
    default:
        return false;
    }
}

// Calls and jumps: only displacements within ±16 MiB are converted, nearly always real
// branches, and the result stays within that range, which is what lets the decoder pick out
// the same places without being told. RIP-relative operands (REX.W, opcode, ModRM 00xxx101)
// are converted whatever their value: the pattern's own bytes never change. Either way the
// converted bytes are skipped, in both directions alike.
template <bool Encode> void Filter(unsigned char* data, std::size_t size, std::uint64_t position) {
    for (std::size_t i = 0; i + 5 <= size;) {
        const unsigned char op = data[i];
        if ((op & 0xFE) == 0xE8) {
            std::uint32_t v;
            std::memcpy(&v, data + i + 1, 4);
            if (v + 0x01000000u < 0x02000000u) {
                const auto at = static_cast<std::uint32_t>(position + i + 5);
                const std::uint32_t moved = Encode ? v + at : v - at;
                const auto wrapped = static_cast<std::uint32_t>(static_cast<std::int32_t>(moved << 7) >> 7);
                std::memcpy(data + i + 1, &wrapped, 4);
            }
            i += 5;
        } else if ((op == 0x48 || op == 0x4C) && i + 7 <= size && IsRipOpcode(data[i + 1]) &&
                   (data[i + 2] & 0xC7) == 0x05) {
            std::uint32_t v;
            std::memcpy(&v, data + i + 3, 4);
            const auto at = static_cast<std::uint32_t>(position + i + 7);
            v = Encode ? v + at : v - at;
            std::memcpy(data + i + 3, &v, 4);
            i += 7;
        } else {
            ++i;
        }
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
