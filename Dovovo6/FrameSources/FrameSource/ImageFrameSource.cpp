#include "Dovovo6/FrameSources/FrameSource/ImageFrameSource.h"

#include <cstring>

#include <QImageReader>

#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

namespace dovovo {

ImageError::ImageError(Kind kind, const std::string& url)
    : std::runtime_error((kind == Kind::cannotLoadImageFromURL ? "cannotLoadImageFromURL(" : "cannotLoadImageFromSource(") +
                         url + ")"),
      kind_(kind) {}

QImage ImageFrameSource::loadImage(const QString& path) {
    QImageReader reader(path);
    if (!reader.canRead()) throw ImageError(ImageError::Kind::cannotLoadImageFromURL, path.toStdString());
    QImage image = reader.read();
    if (image.isNull()) throw ImageError(ImageError::Kind::cannotLoadImageFromSource, path.toStdString());
    return image;
}

qtr::CapturedFrame ImageFrameSource::imageFrame(const QImage& decoded) {
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto pixels = qtr::platform::PixelBuffer::create(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels->data() + static_cast<std::size_t>(y) * pixels->stride(), image.constScanLine(y),
                    static_cast<std::size_t>(image.width()) * 4);
    qtr::CapturedFrame frame;
    const qtr::RectWithBacking whole(qtr::Rect(0, 0, image.width(), image.height()), 1.0, true);
    frame.contentInfo = qtr::FrameInfo(whole, whole, 1.0);
    frame.storeProperty(image, "image");
    frame.contentsAccessor = [pixels] { return std::any(pixels); };
    return frame;
}

void ImageFrameSource::publishImage() {
    auto url = image::url(layerCopy().state());
    if (!url) return;
    try {
        auto frame = imageFrame(loadImage(url->toLocalFile()));
        sendFrame(frame);
        if (currentError()) sendError(nullptr);
    } catch (const ImageError&) {
        sendError(std::current_exception());
    }
}

qtr::Task<void> ImageFrameSource::startFrameSource(bool) {
    publishImage();
    co_return;
}

qtr::Task<void> ImageFrameSource::updateUsing(PresetLayer layer, SCKitAudioSyncInfo info, qtr::VideoRenderSettings settings) {
    co_await FrameSource::updateUsing(std::move(layer), std::move(info), std::move(settings));
    co_await qtr::on(PLSActor::of(actors()));
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "loading image from URL", std::nullopt,
                             [&] { publishImage(); });
}

}  // namespace dovovo
