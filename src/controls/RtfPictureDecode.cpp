/*
 * Turns each picture of the document into an image sized in device pixels, or leaves it an empty
 * grey frame of its size. Decode reads the real format from the data's first bytes, settles the
 * shown size, estimates the decoded bytes and checks them against the picture's allowance and the
 * decoder's running total before reading. Every accepted cost adds to that total, so the order of
 * the Decode calls decides which late pictures are refused. Install registers the frame handler
 * once per document, so frame objects draw as a bordered box.
 */
#include "controls/RtfPictureDecode.h"

#include "controls/RtfQtFormats.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The image format the data really holds; writers sometimes mislabel it, and nothing but these
// three is decoded.
QByteArray FormatOf(const std::vector<std::uint8_t>& d) {
    auto starts = [&](std::initializer_list<int> magic) {
        // Data shorter than the magic never matches, so empty data gives no format.
        return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
    };
    if (starts({0x89, 'P', 'N', 'G'})) return "png";
    if (starts({0xFF, 0xD8})) return "jpeg";
    if (starts({'B', 'M'})) return "bmp";
    return {};
}

} // namespace

// The total budget grows with all the document's picture data: 1 MB of data at ratio 128 allows
// 128 MB even past the 32 MB floor.
TPictureDecoder::TPictureDecoder(qreal devicePixelRatio, const TPictureLimits& limits,
                                 std::int64_t allPictureBytes)
    : dpr_(std::max<qreal>(devicePixelRatio, 1)), limits_(limits),
      totalAllowed_(std::max(limits.totalBytes, limits.sourceRatio * allPictureBytes)) {}

TShownPicture TPictureDecoder::Decode(const rtf::TPicture& picture) {
    TShownPicture shown;
    const QSizeF goal(Pixels(picture.width), Pixels(picture.height));
    if (picture.width > 0 && picture.height > 0) shown.size = goal;
    const QByteArray format = FormatOf(picture.data);
    // Only the size is returned here, which the caller shows as a frame.
    if (picture.kind == rtf::TPictureKind::Frame || format.isEmpty()) return shown;

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data.data()),
                                               static_cast<qsizetype>(picture.data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // A bitmap stored top row first says so with a negative height.
    const QSize natural(std::abs(reader.size().width()), std::abs(reader.size().height()));
    // The reader's size comes from the image header alone, so an unreadable header costs no
    // decoding.
    if (natural.isEmpty()) return shown;
    // A size the document leaves out is the picture's own, or keeps its proportions.
    if (picture.width > 0 && picture.height <= 0)
        shown.size = QSizeF(goal.width(), goal.width() * natural.height() / natural.width());
    else if (picture.height > 0 && picture.width <= 0)
        shown.size = QSizeF(goal.height() * natural.width() / natural.height(), goal.height());
    else if (picture.width <= 0)
        shown.size = QSizeF(natural);
    if (shown.size.width() > kMaxPictureSide || shown.size.height() > kMaxPictureSide)
        shown.size = shown.size.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio);

    // Decoded at the device pixels it covers, never past its own resolution.
    const QSize want = QSize(static_cast<int>(std::ceil(shown.size.width() * dpr_)),
                             static_cast<int>(std::ceil(shown.size.height() * dpr_)))
                           .boundedTo(natural)
                           .expandedTo(QSize(1, 1));
    // Only JPEG decodes smaller than itself, and by an eighth each way at most; the others decode
    // whole before they are scaled.
    const bool scaledRead = format == "jpeg";
    const std::int64_t naturalPixels = std::int64_t{natural.width()} * natural.height();
    // For example, a 4000×3000 JPEG wanted at 400×300 costs 4 × max(480000, 187500) bytes, about
    // 1.9 MB, rather than 48 MB whole.
    const std::int64_t cost =
        4 * (scaledRead ? std::min(naturalPixels, std::max(std::int64_t{want.width()} * want.height() * 4,
                                                           naturalPixels / 64))
                        : naturalPixels);
    const std::int64_t allowed = std::min(
        limits_.hardBytes,
        std::max(limits_.pictureBytes, limits_.sourceRatio * static_cast<std::int64_t>(picture.data.size())));
    // The cost is added before the read, so a picture that then fails to decode still uses up its
    // share of the total.
    if (cost > allowed || decoded_ + cost > totalAllowed_) return shown;
    decoded_ += cost;

    // Qt's limit is in whole megabytes, rounded up: 16 MB allowed gives 17.
    reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, (allowed >> 20) + 1)));
    if (scaledRead && want != natural) reader.setScaledSize(want);
    QImage image = reader.read();
    if (image.isNull()) return shown;
    // PNG and BMP arrive at their own resolution and are scaled down here to the device size.
    if (image.size() != want) image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shown.image = std::move(image);
    return shown;
}

// ---- frames

QSizeF TPictureFrameHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return QSizeF(format.doubleProperty(kPictureFrameWidth), format.doubleProperty(kPictureFrameHeight));
}

void TPictureFrameHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                      const QTextFormat&) {
    painter->save();
    painter->setPen(QPen(QColor(160, 160, 160), 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on whole pixels inside the object's rectangle.
    painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void TPictureFrameHandler::Install(QTextDocument& document) {
    // The handler is made a child of the document, so finding one means it is already registered.
    if (document.findChild<TPictureFrameHandler*>(QString(), Qt::FindDirectChildrenOnly)) return;
    document.documentLayout()->registerHandler(kPictureFrameObject, new TPictureFrameHandler(&document));
}

} // namespace qv
