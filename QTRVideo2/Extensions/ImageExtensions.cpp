#include "QTRVideo2/Extensions/ImageExtensions.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "QTRShared2/Geometry/GeometryUtils.h"
#include "platform/media/ImageScaler.h"

namespace qtr {

namespace ImageExtensions {

std::optional<QImage> loadFromURL(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    // Refuse pictures whose decoded size would be absurd before decoding them.
    reader.setAllocationLimit(512);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

void savePngToURL(const QImage& image, const std::filesystem::path& path) {
    image.save(QString::fromStdString(path.string()), "PNG");
}

double scaleNeededToFitSource(Size source, Size dest) {
    if (source.width == 0 && source.height == 0) return 1.0;
    return std::min(dest.width / source.width, dest.height / source.height);
}

std::variant<QImage, FilterFailures> flipVertically(const QImage& image) { return image.mirrored(false, true); }

std::pair<std::variant<QImage, FilterFailures>, Point> fitImageOfSizeIntoDestination(const QImage& image, Size source,
                                                                                     Size dest) {
    const double scale = scaleNeededToFitSource(source, dest);
    const Size scaled(source.width * scale, source.height * scale);
    const Point offset = GeometryUtils::offsetToCenter(scaled, dest);
    const int w = static_cast<int>(std::lround(image.width() * scale));
    const int h = static_cast<int>(std::lround(image.height() * scale));
    if (!std::isfinite(scale) || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return {FilterFailures::noScaleFilter, Point(0, 0)};
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (!platform::scaleBGRALanczos(src.constBits(), src.width(), src.height(), static_cast<std::size_t>(src.bytesPerLine()),
                                    out.bits(), w, h, static_cast<std::size_t>(out.bytesPerLine())))
        return {FilterFailures::noScaleFilter, Point(0, 0)};
    return {out, offset};
}

std::optional<QImage> fitImageOfSizeInto(const QImage& image, Size dest) {
    auto [result, offset] = fitImageOfSizeIntoDestination(image, Size(image.width(), image.height()), dest);
    const auto* scaled = std::get_if<QImage>(&result);
    if (!scaled || !(dest.width > 0) || !(dest.height > 0)) return std::nullopt;
    QImage canvas(static_cast<int>(dest.width), static_cast<int>(dest.height), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(QPointF(offset.x, offset.y), *scaled);
    painter.end();
    return canvas;
}

}  // namespace ImageExtensions
}  // namespace qtr
