// Feeds arbitrary bytes as the data of a picture of each kind an RTF description holds: the
// bitmaps found in metafiles, the bitmap files made of \dibitmap and \wbitmap data, and their
// decoding at a shown size within the decoder's bounds.
#include "QtFuzzSetup.h"

#include "controls/RtfPicture.h"
#include "controls/RtfPictureDecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qv::fuzz::SetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    using qv::rtf::TKw;
    // The first bytes choose the kind and the shown size; the rest is the picture's data.
    static const TKw kinds[] = {TKw::PngBlip, TKw::JpegBlip,  TKw::DiBitmap,
                                TKw::WBitmap, TKw::WMetafile, TKw::EmfBlip};
    qv::rtf::TPictureReader reader;
    reader.Word(kinds[data[0] % std::size(kinds)], 0);
    reader.Word(TKw::PicWGoal, data[1] * 30);
    reader.Word(TKw::PicHGoal, data[2] * 30);
    reader.Word(TKw::PicW, data[1]);
    reader.Word(TKw::PicH, data[2]);
    reader.Word(TKw::BitsPixel, 1 << (data[3] % 6));
    reader.Word(TKw::WidthBytes, data[3]);
    reader.Binary(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
    const std::optional<qv::rtf::TPicture> picture = reader.Finish();
    if (!picture) return 0;
    if (picture->width < 0 || picture->height < 0) std::abort();
    qv::TPictureDecoder decoder(data[3] % 2 ? 2 : 1, qv::TPictureLimits{}, static_cast<std::int64_t>(size));
    const qv::TShownPicture shown = decoder.Decode(*picture);
    if (shown.image.sizeInBytes() > qv::TPictureLimits{}.hardBytes) std::abort();
    return 0;
}
