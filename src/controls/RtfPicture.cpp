/*
 * Turns the picture data of a \pict group into PNG, JPEG or BMP file bytes for a TPicture.
 * TPictureReader collects the format and size words through Word and the bytes through Hex or
 * Binary. Finish then converts them: device-independent bitmaps gain a BMP file header,
 * device-dependent ones are expanded to 24-bit pixels, and WMF or EMF metafiles are walked record
 * by record for their largest embedded bitmap. Pictures that cannot be converted become frames
 * that keep their size, and are dropped when no size is known.
 */
#include "controls/RtfPicture.h"

#include "controls/RtfModel.h"

#include <algorithm>
#include <climits>

namespace qv::rtf {

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& d, size_t at) {
    // Reads little-endian. The top byte is widened to uint32 first, so shifting it by 24 cannot
    // overflow a signed int. The caller must ensure that four bytes exist.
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

// Whether the bytes at..at+n lie inside d.
bool Has(const std::vector<std::uint8_t>& d, size_t at, size_t n) {
    // Written as a subtraction so that at + n cannot wrap around for huge lengths read from the
    // data.
    return at <= d.size() && n <= d.size() - at;
}

// Prefixes the 14-byte BMP file header: "BM", the total file size, a reserved zero, and the pixel
// offset. That offset moves 14 bytes later than it was within dib.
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
    // 12 bytes is the smallest header this accepts.
    if (dib.size() < 12) return {};
    std::uint32_t headerSize = Le32(dib, 0);
    std::uint32_t colours = 0, entrySize = 4, masks = 0;
    unsigned bitCount;
    // A 12-byte core header stores the bit count at offset 10 and uses 3-byte palette entries. An
    // info header of 40 bytes or more keeps the bit count at 14, the compression at 16 and the
    // used-colour count at 32.
    if (headerSize == 12) {
        bitCount = Le16(dib, 10);
        entrySize = 3;
        if (bitCount <= 8) colours = 1u << bitCount;
    } else if (headerSize >= 40 && headerSize <= 1024 && dib.size() >= 40) {
        bitCount = Le16(dib, 14);
        std::uint32_t compression = Le32(dib, 16);
        std::uint32_t used = Le32(dib, 32);
        // Up to 8 bits per pixel, the palette has 2^bits entries unless a smaller nonzero used
        // count is given. Deeper bitmaps carry only the used count, capped at 256.
        if (bitCount <= 8)
            colours = used != 0 && used < (1u << bitCount) ? used : 1u << bitCount;
        else
            colours = std::min<std::uint32_t>(used, 256);
        // With a plain 40-byte header, compression 3 puts three 4-byte colour masks before the
        // palette and compression 6 puts four.
        if (headerSize == 40 && (compression == 3 || compression == 6)) masks = compression == 3 ? 12 : 16;
    } else {
        return {};
    }
    if (bitCount == 0 || bitCount > 32) return {};
    // Computed in 64 bits so that a huge colour count cannot wrap. For example, 8 bits with a
    // 40-byte header and a used count of 0 gives 40 + 256 * 4 = 1064, so the file header's offset
    // becomes 1078.
    std::uint64_t offset = std::uint64_t{headerSize} + masks + std::uint64_t{colours} * entrySize;
    // An offset at or past the end means no pixel bits follow, and the bitmap is refused.
    if (offset >= dib.size()) return {};
    return WithFileHeader(dib, static_cast<std::uint32_t>(offset));
}

std::vector<std::uint8_t> BmpOfDdb(const std::vector<std::uint8_t>& bits, int width, int height,
                                   int widthBytes, int bitsPixel) {
    // Sizes are limited to 16384 pixels on each side.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return {};
    if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 16 && bitsPixel != 24 &&
        bitsPixel != 32)
        return {};
    // For example, width 10 at 1 bit gives minRow 2. Without \wbmwidthbytes, the row is rounded up
    // to an even byte count, which here stays 2. For the 24-bit output, outRow is 10 * 3 = 30
    // rounded up to 32.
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
    // A negative height in the info header marks top-down row order.
    Put32(dib, static_cast<std::uint32_t>(-height)); // top-down, as the bits come
    Put16(dib, 1);
    Put16(dib, 24);
    // Compression, image size, both resolutions and both colour counts are left at zero, meaning
    // uncompressed with no palette.
    for (int i = 0; i < 6; ++i) Put32(dib, 0);
    for (int y = 0; y < height; ++y) {
        size_t base = static_cast<size_t>(y) * row;
        for (int x = 0; x < width; ++x) {
            std::uint8_t r = 255, g = 255, b = 255;
            // Returns -1 past the end of the bits, which leaves the pixel white.
            auto at = [&](size_t i) -> int { return base + i < bits.size() ? bits[base + i] : -1; };
            switch (bitsPixel) {
            case 1: {
                int v = at(x / 8);
                // The most significant bit is the leftmost pixel, and a set bit is white. Without
                // a palette, 1-, 4- and 8-bit values are shown as grey levels.
                if (v >= 0) r = g = b = (v >> (7 - x % 8)) & 1 ? 255 : 0;
                break;
            }
            case 4: {
                int v = at(x / 2);
                // The high nibble holds the even pixel. Multiplying by 17 spreads 0..15 over
                // 0..255, so 15 becomes 255.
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
                    // The value is read as five bits each of red, green and blue, scaled so that
                    // 31 becomes 255.
                    r = static_cast<std::uint8_t>((v >> 10 & 31) * 255 / 31);
                    g = static_cast<std::uint8_t>((v >> 5 & 31) * 255 / 31);
                    b = static_cast<std::uint8_t>((v & 31) * 255 / 31);
                }
                break;
            }
            default: {
                // Covers 24 and 32 bits, at 3 or 4 bytes a pixel, read in blue, green, red order.
                // A fourth byte is ignored.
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
        // Each output row is padded with zeros up to the four-byte multiple that BMP rows require.
        for (size_t pad = static_cast<size_t>(width) * 3; pad < outRow; ++pad) dib.push_back(0);
    }
    return WithFileHeader(dib, 40);
}

namespace {

// A bitmap a metafile record carries: its info header (with colours) and its bits, as a picture.
std::optional<TPicture> PictureOfDibParts(const std::vector<std::uint8_t>& d, size_t info, size_t infoSize,
                                          size_t bits, size_t bitsSize) {
    // Both ranges must lie inside d, and the 12-byte minimum covers the header size field.
    if (!Has(d, info, infoSize) || !Has(d, bits, bitsSize) || infoSize < 12) return std::nullopt;
    const std::uint32_t headerSize = Le32(d, info);
    TPicture picture;
    // An infoSize of at least 20 is needed to read the compression field at offset 16. Compression
    // 4 and 5 mean the bits are a complete JPEG or PNG file, which is copied as it stands.
    if (headerSize >= 40 && infoSize >= 20) {
        // A bitmap header may wrap a whole JPEG or PNG file.
        const std::uint32_t compression = Le32(d, info + 16);
        if (compression == 4 || compression == 5) {
            picture.kind = compression == 4 ? TPictureKind::Jpeg : TPictureKind::Png;
            picture.data.assign(d.begin() + bits, d.begin() + bits + bitsSize);
            return picture;
        }
    }
    std::vector<std::uint8_t> dib(d.begin() + info, d.begin() + info + infoSize);
    dib.insert(dib.end(), d.begin() + bits, d.begin() + bits + bitsSize);
    picture.kind = TPictureKind::Bmp;
    // The header and colours come first, so the bits start at infoSize within the joined buffer.
    picture.data = WithFileHeader(dib, static_cast<std::uint32_t>(infoSize));
    return picture;
}

// A packed bitmap that fills a record from the given offset to its end: its header says where its
// bits start.
std::optional<TPicture> PictureOfPackedDib(const std::vector<std::uint8_t>& d, size_t at, size_t end) {
    if (end <= at || !Has(d, at, end - at)) return std::nullopt;
    std::vector<std::uint8_t> dib(d.begin() + at, d.begin() + end);
    std::vector<std::uint8_t> bmp = BmpOfDib(dib);
    if (bmp.empty()) return std::nullopt;
    // BmpOfDib has checked the header and written the file offset of the bits at byte 10. Less the
    // 14-byte file header, that is where the bits start in dib, so the header and palette are
    // handed over as one part.
    const size_t bitsAt = Le32(bmp, 10) - 14;
    return PictureOfDibParts(dib, 0, bitsAt, bitsAt, dib.size() - bitsAt);
}

void KeepLarger(std::optional<TPicture>& best, std::optional<TPicture> found) {
    // A later picture of equal size does not replace an earlier one.
    if (found && (!best || found->data.size() > best->data.size())) best = std::move(found);
}

std::optional<TPicture> BitmapOfWmf(const std::vector<std::uint8_t>& d) {
    size_t at = 0;
    if (Has(d, 0, 22) && Le32(d, 0) == 0x9AC6CDD7u) at = 22; // the placeable header some writers put first
    if (!Has(d, at, 18)) return std::nullopt;
    // After the optional 22-byte placeable header comes the standard header of at least 18 bytes,
    // whose second 16-bit field gives its own length.
    at += static_cast<size_t>(Le16(d, at + 2)) * 2; // the header's own size, in 16-bit words
    std::optional<TPicture> best;
    while (Has(d, at, 6)) {
        // Each record starts with its size in 16-bit words, followed by its function number.
        // Function 0 ends the walk, as does a size below the 6-byte record start or past the
        // buffer.
        const size_t size = static_cast<size_t>(Le32(d, at)) * 2;
        const std::uint16_t function = Le16(d, at + 4);
        if (function == 0 || size < 6 || !Has(d, at, size)) break;
        const size_t end = at + size;
        switch (function) {
        case 0x0F43: // STRETCHDIB
            // Each offset skips the record's fixed fields to where the packed bitmap begins, and
            // the bitmap runs to the record's end.
            KeepLarger(best, PictureOfPackedDib(d, at + 28, end));
            break;
        case 0x0B41: // DIBSTRETCHBLT; without a bitmap it is 28 bytes long
            if (size > 28) KeepLarger(best, PictureOfPackedDib(d, at + 26, end));
            break;
        case 0x0940: // DIBBITBLT; without a bitmap it is 24 bytes long
            if (size > 24) KeepLarger(best, PictureOfPackedDib(d, at + 22, end));
            break;
        case 0x0D33: // SETDIBTODEV
            KeepLarger(best, PictureOfPackedDib(d, at + 24, end));
            break;
        default:
            break;
        }
        at = end;
    }
    return best;
}

std::optional<TPicture> BitmapOfEmf(const std::vector<std::uint8_t>& d) {
    std::optional<TPicture> best;
    size_t at = 0;
    while (Has(d, at, 8)) {
        const std::uint32_t type = Le32(d, at);
        const size_t size = Le32(d, at + 4);
        // EMF record sizes are in bytes. They must be multiples of 4 and at least 8, to cover the
        // type and size fields.
        if (size < 8 || size % 4 != 0 || !Has(d, at, size)) break;
        // Where each bitmap record keeps the offsets and sizes of its header and bits.
        size_t fields = 0;
        switch (type) {
        case 80: // SETDIBITSTODEVICE
        case 81: // STRETCHDIBITS
            fields = 48;
            break;
        case 76: // BITBLT
        case 77: // STRETCHBLT
            fields = 84;
            break;
        default:
            break;
        }
        // At fields, each of these records holds four 32-bit values relative to the record start:
        // the header offset, the header size, the bits offset and the bits size. The 16 bytes they
        // take must fit in the record.
        if (fields != 0 && size >= fields + 16) {
            const size_t info = Le32(d, at + fields), infoSize = Le32(d, at + fields + 4);
            const size_t bits = Le32(d, at + fields + 8), bitsSize = Le32(d, at + fields + 12);
            // Both parts must lie inside this record, checked by subtraction so the sums cannot
            // overflow. A record carrying zero sizes, with no bitmap, is skipped.
            if (infoSize > 0 && bitsSize > 0 && info <= size && infoSize <= size - info && bits <= size &&
                bitsSize <= size - bits)
                KeepLarger(best, PictureOfDibParts(d, at + info, infoSize, at + bits, bitsSize));
        }
        if (type == 14) break; // EOF
        at += size;
    }
    return best;
}

} // namespace

std::optional<TPicture> BitmapOfMetafile(const std::vector<std::uint8_t>& metafile, bool emf) {
    // The emf flag picks which walker reads the bytes.
    return emf ? BitmapOfEmf(metafile) : BitmapOfWmf(metafile);
}

// ---- the \pict group

void TPictureReader::Word(TKw kw, int param) {
    // Only the last format word counts. The size and layout words are stored as given and
    // interpreted in Finish.
    switch (kw) {
    case TKw::PngBlip:
        format_ = TFormat::Png;
        break;
    case TKw::JpegBlip:
        format_ = TFormat::Jpeg;
        break;
    case TKw::DiBitmap:
        format_ = TFormat::Dib;
        break;
    case TKw::WBitmap:
        format_ = TFormat::Ddb;
        break;
    case TKw::WMetafile:
        format_ = TFormat::Wmf;
        break;
    case TKw::EmfBlip:
        format_ = TFormat::Emf;
        break;
    case TKw::OtherPicture:
        format_ = TFormat::Drawing;
        break;
    case TKw::PicW:
        picw_ = param;
        break;
    case TKw::PicH:
        pich_ = param;
        break;
    case TKw::PicWGoal:
        goalw_ = param;
        break;
    case TKw::PicHGoal:
        goalh_ = param;
        break;
    case TKw::PicScaleX:
        scalex_ = param;
        break;
    case TKw::PicScaleY:
        scaley_ = param;
        break;
    case TKw::BitsPixel:
        // Clamped to 1..32, with planes clamped to 1..4. Their product goes to BmpOfDdb, which
        // refuses anything but 1, 4, 8, 16, 24 or 32.
        bitsPixel_ = std::clamp(param, 1, 32);
        break;
    case TKw::Planes:
        planes_ = std::clamp(param, 1, 4);
        break;
    case TKw::WidthBytes:
        widthBytes_ = std::max(param, 0);
        break;
    default:
        break;
    }
}

void TPictureReader::Hex(char c) {
    // Anything that is not a hex digit, such as a line break between digits, is skipped.
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) return;
    // The first digit of a pair is the high nibble. A lone trailing digit is not written to data_.
    if (nibble_ < 0) {
        nibble_ = v;
    } else {
        data_.push_back(static_cast<std::uint8_t>(nibble_ * 16 + v));
        nibble_ = -1;
    }
}

// \bin data are raw bytes and are appended without decoding.
void TPictureReader::Binary(std::string_view bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

std::optional<TPicture> TPictureReader::Finish() {
    TPicture picture;
    // Drawings count as metafiles for sizing, even though no bitmap is looked for in them.
    const bool metafile = format_ == TFormat::Wmf || format_ == TFormat::Emf || format_ == TFormat::Drawing;
    switch (format_) {
    case TFormat::Png:
        picture.kind = TPictureKind::Png;
        picture.data = std::move(data_);
        break;
    case TFormat::Jpeg:
        picture.kind = TPictureKind::Jpeg;
        picture.data = std::move(data_);
        break;
    case TFormat::Dib:
        picture.kind = TPictureKind::Bmp;
        picture.data = BmpOfDib(data_);
        break;
    case TFormat::Ddb:
        picture.kind = TPictureKind::Bmp;
        picture.data = BmpOfDdb(data_, picw_, pich_, widthBytes_, bitsPixel_ * planes_);
        break;
    case TFormat::Wmf:
    case TFormat::Emf:
    case TFormat::Drawing:
        if (format_ != TFormat::Drawing) {
            if (auto bitmap = BitmapOfMetafile(data_, format_ == TFormat::Emf)) picture = std::move(*bitmap);
        }
        // A metafile without a usable bitmap keeps only its place as a frame.
        if (picture.data.empty()) picture.kind = TPictureKind::Frame;
        break;
    case TFormat::None:
        return std::nullopt;
    }
    // Leaves data_ empty, whichever branch moved from it or copied it.
    data_.clear();
    // A picture that cannot be read still keeps its place, when the document says how large it is.
    if (picture.data.empty()) picture.kind = TPictureKind::Frame;
    // \picw and \pich count pixels for bitmaps and hundredths of a millimetre for metafiles; the
    // goal sizes, in twips, are what the writer showed.
    auto size = [&](int goal, int natural, int scale) -> int {
        long long twips = goal > 0 ? goal : 0;
        // Without goal sizes, a device-dependent bitmap is sized at 15 twips per pixel. A metafile
        // is sized from hundredths of a millimetre, so 2540 gives 1440 twips, and \picscalex50
        // then halves that to 720. PNG, JPEG and DIB pictures without goals stay at 0. Scales are
        // clamped to 1..1000 percent.
        if (twips == 0 && format_ == TFormat::Ddb) twips = static_cast<long long>(std::max(0, natural)) * 15;
        if (twips == 0 && metafile) twips = static_cast<long long>(std::max(0, natural)) * 1440 / 2540;
        twips = twips * std::clamp(scale, 1, 1000) / 100;
        return static_cast<int>(std::min<long long>(twips, 31680)); // 22 inches, the widest page
    };
    picture.width = size(goalw_, picw_, scalex_);
    picture.height = size(goalh_, pich_, scaley_);
    // A frame with no known size has nothing to show and no room to keep, so it is dropped. A
    // decoded picture is returned even when its size is zero.
    if (picture.kind == TPictureKind::Frame && (picture.width == 0 || picture.height == 0))
        return std::nullopt;
    return picture;
}

} // namespace qv::rtf
