#include "shell/LogoBitmap.h"

#include <cstdint>
#include <cstdlib>

namespace qv {

namespace {

std::uint32_t Le(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Walks run-length codes (4 or 8 bits a pixel) to the end-of-bitmap code or past the last
// row; false if the data ends first.
bool RunsComplete(std::string_view data, std::int64_t rows, int bits) {
    std::size_t at = 0;
    std::int64_t row = 0;
    while (row < rows) {
        if (at + 2 > data.size()) return false;
        const unsigned count = static_cast<unsigned char>(data[at]);
        const unsigned value = static_cast<unsigned char>(data[at + 1]);
        at += 2;
        if (count > 0) continue; // a run of one value
        if (value == 0) {
            ++row; // end of row
        } else if (value == 1) {
            return true; // end of bitmap
        } else if (value == 2) {
            if (at + 2 > data.size()) return false;
            row += static_cast<unsigned char>(data[at + 1]);
            at += 2;
        } else {
            const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
            at += bytes + (bytes & 1); // pixels given one by one, padded to a word
            if (at > data.size()) return false;
        }
    }
    return true;
}

} // namespace

bool BitmapDataComplete(std::string_view file) {
    if (file.size() < 2 || file.substr(0, 2) != "BM") return true;
    if (file.size() < 18) return false;
    const std::uint32_t header = Le(file, 14, 4);
    if (file.size() < 14 + std::size_t{header}) return false;
    std::int64_t width, height;
    std::uint32_t bits, compression = 0;
    if (header == 12) { // the OS/2 core header
        width = Le(file, 18, 2);
        height = Le(file, 20, 2);
        bits = Le(file, 24, 2);
    } else if (header >= 16) {
        width = static_cast<std::int32_t>(Le(file, 18, 4));
        height = static_cast<std::int32_t>(Le(file, 22, 4));
        bits = Le(file, 28, 2);
        if (header >= 20) compression = Le(file, 30, 4);
    } else {
        return true;
    }
    if (width <= 0 || height == 0 || bits == 0 || bits > 32) return true; // the reader refuses these
    const std::uint32_t offset = Le(file, 10, 4);
    if (offset > file.size()) return false;
    const std::int64_t rows = std::llabs(height);
    switch (compression) {
    case 0: // plain rows
    case 3: // rows with colour masks
    case 6: {
        const std::int64_t rowBits = width * bits;
        const std::int64_t stride = (rowBits + 31) / 32 * 4;
        // The last row's pixels without its padding, which some writers leave out.
        const std::int64_t last = (rowBits + 7) / 8;
        const std::int64_t after = static_cast<std::int64_t>(file.size()) - offset - last;
        return after >= 0 && rows - 1 <= after / stride;
    }
    case 1:
        return bits != 8 || RunsComplete(file.substr(offset), rows, 8);
    case 2:
        return bits != 4 || RunsComplete(file.substr(offset), rows, 4);
    default:
        return true;
    }
}

} // namespace qv
