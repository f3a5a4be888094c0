#include "Dovovo6/Models/Specifications/ImageParameters.h"

#include <QImageReader>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Utils/BookmarkedURL.h"

namespace dovovo::image {

std::optional<QUrl> url(const InputSpecificationState& s) {
    auto text = s.parameter("bookmark");
    if (!text) return std::nullopt;
    auto bytes = coding::fromBase64(*text);
    if (!bytes) return std::nullopt;
    auto bookmark = qtr::BookmarkedURL::unarchive(QByteArray::fromStdString(*bytes));
    if (!bookmark) {
        QTR_LOG_ERROR(loggers::app(), "Could not read image URL, {}", "the archive holds no bookmarked URL");
        return std::nullopt;
    }
    return bookmark->url();
}

qtr::Size loadImageSize(const QUrl& location) {
    if (!location.isLocalFile()) throw ImageLoadError("cannotLoadImageFromURL: " + location.toString().toStdString());
    QImageReader reader(location.toLocalFile());
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        throw ImageLoadError("cannotLoadImageFromSource: " + location.toString().toStdString());
    return qtr::Size{static_cast<double>(size.width()), static_cast<double>(size.height())};
}

void setURL(InputSpecificationState& s, const std::optional<QUrl>& location) {
    if (!location) {
        s.setParameter("bookmark", std::nullopt);
        return;
    }
    const QByteArray archive = qtr::BookmarkedURL(*location).archive();
    if (archive.isEmpty()) {
        QTR_LOG_ERROR(loggers::app(), "Could not save image size for {}", location->toString().toStdString());
        return;
    }
    s.setParameter("bookmark", coding::base64(archive.toStdString()));
    try {
        discovery::setNativeFrameSize(s, loadImageSize(*location));
    } catch (const ImageLoadError&) {
        QTR_LOG_ERROR(loggers::app(), "Could not save image size for {}", location->toString().toStdString());
    }
}

namespace {
InputSpecificationState newImageState() {
    InputSpecificationState state;
    state.setLayerTypeWithoutApplying(LayerType::image());
    state.setParameter("computedLayerName", "Image");
    state.setParameter("opacity", "1.0");
    state.setParameter("enabled", "true");
    state.setParameter("audioEnabled", "false");
    state.setParameter("audioVolume", "0.0");
    return state;
}
}  // namespace

InputSpecification defaultImageSpecification() {
    auto state = newImageState();
    discovery::setNativeFrameSize(state, kDefaultLandscapeFrameSize);
    return InputSpecification(std::move(state));
}

InputSpecification makeImageSpecification(const QUrl& imageURL) {
    auto state = newImageState();
    setURL(state, imageURL);
    discovery::setNativeFrameSize(state, loadImageSize(imageURL));
    return InputSpecification(std::move(state));
}

}  // namespace dovovo::image
