// The x86 filter: the 32-bit displacements of near calls and jumps (E8, E9) and of the
// commonest RIP-relative operands are turned into absolute targets before compression, so
// that every reference to one function or datum carries the same bytes. It saves about 6 %
// of the compressed runtime; expanding undoes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::runtime {

// `position` is the offset of data[0] within its file; a file must be filtered in one piece.
void X86Encode(unsigned char* data, std::size_t size, std::uint64_t position = 0);
void X86Decode(unsigned char* data, std::size_t size, std::uint64_t position = 0);

} // namespace qv::runtime
