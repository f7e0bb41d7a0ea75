/*
 * Tests BitmapDataComplete, which tells whether a bitmap file holds all the pixel data its headers
 * promise. Bitmap builds each file from a 14-byte file header, either a 40-byte info header or a
 * 12-byte core header, and the given data. The cases cover uncompressed rows with their 4-byte
 * padding, top-down rows, colour masks, both run-length codings, and damaged headers. Input that
 * is not a bitmap, or that gives no width, counts as complete, which leaves the judgement to the
 * image reader.
 */
#include "shell/LogoBitmap.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace qv {
namespace {

// Appends v little-endian in the given number of bytes. Put(b, 0x0102, 2) appends 02 then 01.
void Put(std::string& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A bitmap file: the file header, a 40-byte (or 12-byte core) header, then `data`.
std::string Bitmap(int width, int height, int bits, int compression, const std::string& data,
                   bool core = false) {
    std::string h;
    if (core) {
        // The core header keeps width and height in 2 bytes each and has no compression field.
        Put(h, 12, 4), Put(h, width, 2), Put(h, height, 2), Put(h, 1, 2), Put(h, bits, 2);
    } else {
        Put(h, 40, 4), Put(h, static_cast<std::uint32_t>(width), 4),
            Put(h, static_cast<std::uint32_t>(height), 4);
        // The image-size field records exactly the bytes passed in, so a cut file states its
        // shorter length.
        Put(h, 1, 2), Put(h, bits, 2), Put(h, compression, 4), Put(h, data.size(), 4);
        Put(h, 2835, 4), Put(h, 2835, 4), Put(h, 0, 4), Put(h, 0, 4);
    }
    std::string f = "BM";
    // File size, a reserved zero, then the data offset, which is 14 plus the header size.
    Put(f, 14 + h.size() + data.size(), 4), Put(f, 0, 4), Put(f, 14 + h.size(), 4);
    return f + h + data;
}

TEST(LogoBitmap, TellsABitmapCutShortFromAWholeOne) {
    // 3 pixels of 3 bytes make 9 bytes, padded to 12 per row.
    const std::string rows24(12 * 3, 'x'); // 3 rows of 3 pixels, each padded to 12 bytes
    // 17 one-bit pixels need 3 bytes, padded to 4 per row.
    const std::string rows1(4 * 2, 'x');   // 2 rows of 17 one-bit pixels
    // Two rows: a run, then pixels one by one (padded to a word), each row ended, then the end code.
    const std::string rle8("\x03\x07\x00\x00\x00\x03\x01\x02\x03\x00\x00\x00\x00\x01", 14);
    const std::string rle4("\x03\x12\x00\x00\x00\x03\x12\x30\x00\x01", 10);
    const struct {
        const char* name;
        std::string file;
        bool complete;
    } cases[] = {
        {"24-bit", Bitmap(3, 3, 24, 0, rows24), true},
        {"24-bit without the last row's padding", Bitmap(3, 3, 24, 0, rows24.substr(0, 33)), true},
        {"24-bit short of the last pixel", Bitmap(3, 3, 24, 0, rows24.substr(0, 32)), false},
        {"24-bit cut after a row", Bitmap(3, 3, 24, 0, rows24.substr(0, 12)), false},
        {"top-down rows", Bitmap(3, -3, 24, 0, rows24), true},
        {"top-down cut", Bitmap(3, -3, 24, 0, rows24.substr(0, 20)), false},
        {"one bit a pixel", Bitmap(17, 2, 1, 0, rows1), true},
        {"one bit a pixel cut", Bitmap(17, 2, 1, 0, rows1.substr(0, 6)), false},
        {"colour masks", Bitmap(3, 3, 32, 3, std::string(36, 'x')), true},
        {"colour masks cut", Bitmap(3, 3, 32, 3, std::string(30, 'x')), false},
        {"core header", Bitmap(3, 3, 24, 0, rows24, true), true},
        {"core header cut", Bitmap(3, 3, 24, 0, rows24.substr(0, 30), true), false},
        {"run-length 8 to its end code", Bitmap(6, 2, 8, 1, rle8), true},
        {"run-length 8 cut in a literal run", Bitmap(6, 2, 8, 1, rle8.substr(0, 7)), false},
        {"run-length 8 with no end code after its last row", Bitmap(6, 2, 8, 1, rle8.substr(0, 12)), true},
        {"run-length 8 cut before its last row", Bitmap(6, 2, 8, 1, rle8.substr(0, 4)), false},
        {"run-length 4 to its end code", Bitmap(5, 2, 4, 2, rle4), true},
        {"run-length 4 cut", Bitmap(5, 2, 4, 2, rle4.substr(0, 5)), false},
        {"pixels promised by a huge header", Bitmap(30000, 30000, 24, 0, std::string(46, '\0')), false},
        {"data offset past the end", Bitmap(3, 3, 24, 0, "").replace(10, 4, std::string("\xFF\xFF\0\0", 4)),
         false},
        {"only the file header", Bitmap(3, 3, 24, 0, rows24).substr(0, 14), false},
        {"just BM", "BM", false},
        {"no width: left to the reader", Bitmap(0, 3, 24, 0, rows24), true},
        {"a PNG", "\x89PNG\r\n\x1a\n....", true},
        {"empty", "", true},
    };
    // Each case checks one file, and the name labels any failure.
    for (const auto& c : cases) EXPECT_EQ(BitmapDataComplete(c.file), c.complete) << c.name;
}

} // namespace
} // namespace qv
