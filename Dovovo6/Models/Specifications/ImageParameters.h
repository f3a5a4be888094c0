// The parameter of an image layer: the file, held as a bookmark archive under "bookmark",
// and the specifications of new image layers.
#pragma once

#include <optional>
#include <stdexcept>

#include <QUrl>

#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

inline constexpr qtr::Size kDefaultLandscapeFrameSize{1920, 1080};
inline constexpr qtr::Size kDefaultPortraitFrameSize{1080, 1920};

// The image file cannot be read as an image.
class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace image {

// The resolved file URL; nothing for a missing, non-Base64 or unreadable archive (the last
// logged) or a bookmark that no longer resolves.
std::optional<QUrl> url(const InputSpecificationState& s);
// Stores the bookmark archive and, when the file is an image, its pixel size as the native
// frame size; nothing removes "bookmark". Failures are logged, never thrown.
void setURL(InputSpecificationState& s, const std::optional<QUrl>& url);

// The pixel size of the image file; throws ImageLoadError.
qtr::Size loadImageSize(const QUrl& url);

InputSpecification defaultImageSpecification();
// Throws ImageLoadError when the file is not a readable image.
InputSpecification makeImageSpecification(const QUrl& imageURL);

}  // namespace image
}  // namespace dovovo
