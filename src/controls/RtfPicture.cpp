#include "controls/RtfPicture.h"

#include <algorithm>

namespace qv::rtf {

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& d, size_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}
void Put32(std::vector<std::uint8_t>& d, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& d, std::uint16_t v) {
    d.push_back(static_cast<std::uint8_t>(v));
    d.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> WithFileHeader(const std::vector<std::uint8_t>& dib, std::uint32_t bitsOffset) {
    std::vector<std::uint8_t> bmp;
    bmp.reserve(14 + dib.size());
    bmp.push_back('B');
    bmp.push_back('M');
    Put32(bmp, static_cast<std::uint32_t>(14 + dib.size()));
    Put32(bmp, 0);
    Put32(bmp, 14 + bitsOffset);
    bmp.insert(bmp.end(), dib.begin(), dib.end());
    return bmp;
}

} // namespace

std::vector<std::uint8_t> BmpOfDib(const std::vector<std::uint8_t>& dib) {
    if (dib.size() < 12) return {};
    std::uint32_t headerSize = Le32(dib, 0);
    std::uint32_t colours = 0, entrySize = 4, masks = 0;
    unsigned bitCount;
    if (headerSize == 12) {
        bitCount = Le16(dib, 10);
        entrySize = 3;
        if (bitCount <= 8) colours = 1u << bitCount;
    } else if (headerSize >= 40 && headerSize <= 1024 && dib.size() >= 40) {
        bitCount = Le16(dib, 14);
        std::uint32_t compression = Le32(dib, 16);
        std::uint32_t used = Le32(dib, 32);
        if (bitCount <= 8)
            colours = used != 0 && used < (1u << bitCount) ? used : 1u << bitCount;
        else
            colours = std::min<std::uint32_t>(used, 256);
        if (headerSize == 40 && (compression == 3 || compression == 6)) masks = compression == 3 ? 12 : 16;
    } else {
        return {};
    }
    if (bitCount == 0 || bitCount > 32) return {};
    std::uint64_t offset = std::uint64_t{headerSize} + masks + std::uint64_t{colours} * entrySize;
    if (offset >= dib.size()) return {};
    return WithFileHeader(dib, static_cast<std::uint32_t>(offset));
}

std::vector<std::uint8_t> BmpOfDdb(const std::vector<std::uint8_t>& bits, int width, int height,
                                   int widthBytes, int bitsPixel) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return {};
    if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 16 && bitsPixel != 24 &&
        bitsPixel != 32)
        return {};
    size_t minRow = (static_cast<size_t>(width) * bitsPixel + 7) / 8;
    size_t row = widthBytes > 0 ? static_cast<size_t>(widthBytes) : (minRow + 1) / 2 * 2;
    if (row < minRow || bits.size() < row) return {};
    // A cut bitmap shows the rows it has; a short last row is filled white.
    height = static_cast<int>(std::min<size_t>(height, (bits.size() + row - 1) / row));
    size_t outRow = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> dib;
    dib.reserve(40 + outRow * height);
    Put32(dib, 40);
    Put32(dib, static_cast<std::uint32_t>(width));
    Put32(dib, static_cast<std::uint32_t>(-height)); // top-down, as the bits come
    Put16(dib, 1);
    Put16(dib, 24);
    for (int i = 0; i < 6; ++i) Put32(dib, 0);
    for (int y = 0; y < height; ++y) {
        size_t base = static_cast<size_t>(y) * row;
        for (int x = 0; x < width; ++x) {
            std::uint8_t r = 255, g = 255, b = 255;
            auto at = [&](size_t i) -> int { return base + i < bits.size() ? bits[base + i] : -1; };
            switch (bitsPixel) {
            case 1: {
                int v = at(x / 8);
                if (v >= 0) r = g = b = (v >> (7 - x % 8)) & 1 ? 255 : 0;
                break;
            }
            case 4: {
                int v = at(x / 2);
                if (v >= 0) r = g = b = static_cast<std::uint8_t>(((x % 2 ? v : v >> 4) & 15) * 17);
                break;
            }
            case 8: {
                int v = at(x);
                if (v >= 0) r = g = b = static_cast<std::uint8_t>(v);
                break;
            }
            case 16: {
                int lo = at(x * 2), hi = at(x * 2 + 1);
                if (lo >= 0 && hi >= 0) {
                    int v = lo | hi << 8;
                    r = static_cast<std::uint8_t>((v >> 10 & 31) * 255 / 31);
                    g = static_cast<std::uint8_t>((v >> 5 & 31) * 255 / 31);
                    b = static_cast<std::uint8_t>((v & 31) * 255 / 31);
                }
                break;
            }
            default: {
                size_t step = bitsPixel / 8;
                int bb = at(x * step), gg = at(x * step + 1), rr = at(x * step + 2);
                if (bb >= 0 && gg >= 0 && rr >= 0) {
                    b = static_cast<std::uint8_t>(bb);
                    g = static_cast<std::uint8_t>(gg);
                    r = static_cast<std::uint8_t>(rr);
                }
                break;
            }
            }
            dib.push_back(b);
            dib.push_back(g);
            dib.push_back(r);
        }
        for (size_t pad = static_cast<size_t>(width) * 3; pad < outRow; ++pad) dib.push_back(0);
    }
    return WithFileHeader(dib, 40);
}

} // namespace qv::rtf
