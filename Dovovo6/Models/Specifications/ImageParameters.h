// The parameter of an image layer: the file, held as a bookmark archive under "bookmark",
// and the specifications of new image layers.
#pragma once

#include <optional>
#include <stdexcept>

#include <QUrl>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

inline constexpr qtr::Size kDefaultLandscapeFrameSize{1920, 1080};
inline constexpr qtr::Size kDefaultPortraitFrameSize{1080, 1920};

// The image file cannot be read as an image.
class DOVOVO6_EXPORT ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace image {

// The resolved file URL; nothing for a missing, non-Base64 or unreadable archive (the last
// logged) or a bookmark that no longer resolves.
DOVOVO6_EXPORT std::optional<QUrl> url(const InputSpecificationState& s);
// Stores the bookmark archive and, when the file is an image, its pixel size as the native
// frame size; nothing removes "bookmark". Failures are logged, never thrown.
DOVOVO6_EXPORT void setURL(InputSpecificationState& s, const std::optional<QUrl>& url);

// The pixel size of the image file; throws ImageLoadError.
DOVOVO6_EXPORT qtr::Size loadImageSize(const QUrl& url);

DOVOVO6_EXPORT InputSpecification defaultImageSpecification();
// Throws ImageLoadError when the file is not a readable image.
DOVOVO6_EXPORT InputSpecification makeImageSpecification(const QUrl& imageURL);

}  // namespace image
}  // namespace dovovo
