// Still images: loading, saving as PNG, flipping and fitting into a destination size.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include <QImage>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

enum class FilterFailures { noScaleFilter, noAffineTransformFilter };

namespace ImageExtensions {
// The first picture of the file, or nothing.
QTR_VIDEO2_EXPORT std::optional<QImage> loadFromURL(const std::filesystem::path& path);
// Writes PNG; the outcome is not reported.
void savePngToURL(const QImage& image, const std::filesystem::path& path);
// 1 for a 0 x 0 source; else the aspect-fit scale (the smaller of the two ratios).
QTR_VIDEO2_EXPORT double scaleNeededToFitSource(Size sourceSize, Size destSize);
// Upside down: (x, y) goes to (x, h - y).
QTR_VIDEO2_EXPORT std::variant<QImage, FilterFailures> flipVertically(const QImage& image);
// The image scaled to fit (Lanczos) and the offset that centres it along the axis with room.
QTR_VIDEO2_EXPORT std::pair<std::variant<QImage, FilterFailures>, Point> fitImageOfSizeIntoDestination(const QImage& image, Size sourceSize,
                                                                                     Size destinationSize);
// The image fitted and centred on a transparent picture of the destination size.
QTR_VIDEO2_EXPORT std::optional<QImage> fitImageOfSizeInto(const QImage& image, Size destinationSize);
}  // namespace ImageExtensions

}  // namespace qtr
