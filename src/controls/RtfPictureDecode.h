// The pictures of a description decoded at the size they are shown, in device pixels, within
// bounds: a picture whose decoded size passes them, or that would take the description past its
// total, is refused and shows as an empty frame of its size instead.
#pragma once

#include "controls/RtfModel.h"

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

#include <cstdint>

namespace qv {

// Decoded sizes count four bytes a pixel at the picture's own resolution. A picture's data makes
// a larger decoded size plausible (a screenshot compresses perhaps a hundredfold, a bomb a
// thousandfold), so the bounds grow with it; small descriptions get fixed floors.
struct TPictureLimits {
    std::int64_t pictureBytes = 16 << 20; // one picture, at least
    std::int64_t totalBytes = 32 << 20;   // all pictures of a description, at least
    std::int64_t sourceRatio = 128;       // times the data's size, for one picture and for all
    std::int64_t hardBytes = 128 << 20;   // one picture, whatever its data (Qt's own default limit)
};

// The most a picture is shown wide or high, in layout pixels: 22 inches, the widest page a writer
// has. A sliver of a picture shown at a width would otherwise be millions of pixels high.
constexpr qreal kMaxPictureSide = 31680 / 15.0;

struct TShownPicture {
    QSizeF size;  // in layout pixels; empty when the picture takes no room at all
    QImage image; // at size times the device pixel ratio (at most the picture's own); null: a frame
};

class TPictureDecoder {
public:
    TPictureDecoder(qreal devicePixelRatio, const TPictureLimits& limits, std::int64_t allPictureBytes);

    TShownPicture Decode(const rtf::TPicture& picture);

    std::int64_t DecodedBytes() const { return decoded_; } // at the pictures' own resolution

private:
    qreal dpr_;
    TPictureLimits limits_;
    std::int64_t totalAllowed_;
    std::int64_t decoded_ = 0;
};

// The empty frame that keeps the place of a picture that is not shown: an object of the document
// as large as the picture would have been.
constexpr int kPictureFrameObject = QTextFormat::UserObject + 1;
constexpr int kPictureFrameWidth = QTextFormat::UserProperty + 2;
constexpr int kPictureFrameHeight = QTextFormat::UserProperty + 3;

class TPictureFrameHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
    // Registers a handler with the document's layout once.
    static void Install(QTextDocument& document);
};

} // namespace qv
