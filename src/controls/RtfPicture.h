// Bitmaps embedded in RTF (\dibitmap, \wbitmap) turned into BMP files that any image reader opens.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::rtf {

// A packed device-independent bitmap (info header, colour table, bits) with the file header put in
// front; empty when the header is damaged.
std::vector<std::uint8_t> BmpOfDib(const std::vector<std::uint8_t>& dib);

// The bits of a device-dependent bitmap (rows of widthBytes bytes, top row first) as a 24-bit BMP.
// Monochrome bits are black (0) and white (1); 4 and 8 bits per pixel are read as grey levels since
// such a bitmap carries no palette. Bits cut short give the rows they hold; empty when the
// sizes make no sense.
std::vector<std::uint8_t> BmpOfDdb(const std::vector<std::uint8_t>& bits, int width, int height,
                                   int widthBytes, int bitsPixel);

} // namespace qv::rtf
