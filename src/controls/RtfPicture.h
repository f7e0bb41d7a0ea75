// Pictures embedded in RTF: the \pict group as it is read, and the bitmaps it may carry (\dibitmap,
// \wbitmap, or a bitmap inside a \wmetafile or \emfblip) turned into files any image reader opens.
#pragma once

#include "controls/RtfKeywords.h"
#include "controls/RtfModel.h"

#include <cstdint>
#include <optional>
#include <string_view>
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

// The bitmap a Windows metafile (or, with emf, an enhanced metafile) draws, as a picture of kind
// Bmp (or Png or Jpeg for a bitmap that holds one); the largest when it draws several. Nothing
// when it draws no bitmap or is damaged.
std::optional<TPicture> BitmapOfMetafile(const std::vector<std::uint8_t>& metafile, bool emf);

// Collects one \pict group: its format and size words and its data, in hex or binary.
class TPictureReader {
public:
    void Word(TKw kw, int param);
    void Hex(char c);
    void Binary(std::string_view bytes);
    // The picture the group held; nothing when it held none that can be shown or kept a place.
    std::optional<TPicture> Finish();

private:
    enum class TFormat { None, Png, Jpeg, Dib, Ddb, Wmf, Emf, Drawing };
    TFormat format_ = TFormat::None;
    std::vector<std::uint8_t> data_;
    int nibble_ = -1;
    int picw_ = 0, pich_ = 0, goalw_ = 0, goalh_ = 0, scalex_ = 100, scaley_ = 100;
    int bitsPixel_ = 1, planes_ = 1, widthBytes_ = 0;
};

} // namespace qv::rtf
