#include "desktop/thumbnails.h"

#include <QFile>
#include <QImageReader>

#include "desktop/icons.h"

namespace kestrel {

namespace {

// A picture whose header claims more pixels than this is refused before any decoding: a
// 20,000 x 20,000 PNG would need 1.6 GB for its full-size pixels, which the PNG reader decodes
// before scaling. JPEG scales while decoding, so it may be larger.
constexpr qint64 kMostPixels = qint64{100} * 1000 * 1000;
constexpr qint64 kMostScaledDecodePixels = qint64{1000} * 1000 * 1000;

}  // namespace

QImage ExtractThumbnail(const std::string& nativePath, QSize box) {
    if (nativePath.empty() || box.isEmpty()) return {};
    const QString path =
        QFile::decodeName(QByteArray(nativePath.data(), static_cast<qsizetype>(nativePath.size())));
    QImageReader reader(path);
    if (LowerExtension(nativePath) == ".dib") reader.setFormat("bmp");
    reader.setAutoTransform(true);
    if (!reader.canRead()) return {};
    QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = qint64{size.width()} * size.height();
        const bool scalesWhileDecoding = reader.format() == "jpeg" || reader.format() == "jpg";
        if (pixels > (scalesWhileDecoding ? kMostScaledDecodePixels : kMostPixels)) return {};
        if (size.width() > box.width() || size.height() > box.height()) {
            size.scale(box, Qt::KeepAspectRatio);
            reader.setScaledSize(size.expandedTo(QSize(1, 1)));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A reader that could not tell the size first (or ignores the scaled size) is scaled here.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace kestrel
