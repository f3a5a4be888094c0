#include "Dovovo6/Views/DebugViews/LayerContentCache.h"

#include <cmath>
#include <cstring>

#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"

namespace dovovo {

std::optional<QSize> snapshotPixelSize(const qtr::Rect& bounds, double scale) {
    const double w = bounds.size.width * scale, h = bounds.size.height * scale;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return std::nullopt;
    if (w > LayerContentCache::maximumSide || h > LayerContentCache::maximumSide) return std::nullopt;
    const auto pw = static_cast<int>(w), ph = static_cast<int>(h);
    if (static_cast<qint64>(pw) * ph > LayerContentCache::maximumPixels) return std::nullopt;
    return QSize(pw, ph);
}

namespace {

// The layer alone at the origin, stretched over a picture of `pixels`: its own place and
// transform on its superlayer do not count.
std::optional<QImage> drawAlone(qtr::platform::LayerSnapshot snapshot, QSize pixels, double ratio) {
    using namespace qtr::platform;
    LayerSnapshot scene;
    scene.state.bounds = qtr::Rect(0, 0, pixels.width(), pixels.height());
    scene.state.position = qtr::Point(pixels.width() / 2.0, pixels.height() / 2.0);
    snapshot.state.position = scene.state.position;
    snapshot.state.anchorPoint = qtr::Point(0.5, 0.5);
    snapshot.state.transform = AffineTransform::scale(pixels.width() / snapshot.state.bounds.size.width,
                                                      pixels.height() / snapshot.state.bounds.size.height);
    snapshot.state.hidden = false;
    scene.sublayers.push_back(std::move(snapshot));
    CompositorOptions options;
    options.width = pixels.width();
    options.height = pixels.height();
    options.backend = CompositorBackend::cpu;
    auto made = makeCompositor(options);
    if (!made.compositor) return std::nullopt;
    auto target = PixelBuffer::create(pixels.width(), pixels.height());
    if (!target) return std::nullopt;
    auto frame = made.compositor->render(scene, target);
    made.compositor->flush();
    if (!frame) return std::nullopt;
    QImage image(pixels.width(), pixels.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), frame->data() + static_cast<std::size_t>(y) * frame->stride(),
                    static_cast<std::size_t>(image.width()) * 4);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

std::optional<QImage> snapshotImage(const qtr::platform::Layer& layer, double scale) {
    auto snapshot = qtr::platform::LayerSnapshot::capture(layer);
    const auto pixels = snapshotPixelSize(snapshot.state.bounds, scale);
    if (!pixels) return std::nullopt;
    return drawAlone(std::move(snapshot), *pixels, scale);
}

std::optional<QImage> frameSizedImage(const qtr::platform::Layer& layer) {
    auto snapshot = qtr::platform::LayerSnapshot::capture(layer);
    const auto bounds = snapshot.state.bounds.size;
    if (!(bounds.width > 0) || !(bounds.height > 0) || !std::isfinite(bounds.width) || !std::isfinite(bounds.height))
        return std::nullopt;
    const auto frame = layer.frame();
    const auto pixels = snapshotPixelSize(qtr::Rect(0, 0, frame.size.width, frame.size.height), 1.0);
    if (!pixels) return std::nullopt;
    return drawAlone(std::move(snapshot), *pixels, 1.0);
}

LayerContentCache::LayerContentCache(double scale, QObject* parent) : QObject(parent), scale_(scale > 0 ? scale : 1.0) {}

QUuid LayerContentCache::uuid(const qtr::platform::Layer& layer) {
    if (auto name = layer.name()) {
        const QUuid named = QUuid::fromString(QString::fromStdString(*name));
        if (!named.isNull() && name->size() == 36) return named;
    }
    if (auto it = handedOut_.find(&layer); it != handedOut_.end()) return it->second.second;
    const QUuid fresh = QUuid::createUuid();
    handedOut_[&layer] = {std::const_pointer_cast<qtr::platform::Layer>(layer.shared_from_this()), fresh};
    return fresh;
}

void LayerContentCache::cacheContent(const qtr::platform::Layer& layer) {
    const QUuid id = uuid(layer);
    if (auto image = snapshotImage(layer, scale_))
        contents_[id] = std::move(*image);
    else
        contents_.erase(id);
    emit changed();
}

void LayerContentCache::removeContent(const qtr::platform::Layer& layer) {
    const QUuid id = uuid(layer);
    contents_.erase(id);
    emit changed();
    handedOut_.erase(&layer);
}

std::optional<QImage> LayerContentCache::content(const QUuid& id) const {
    auto it = contents_.find(id);
    if (it == contents_.end()) return std::nullopt;
    return it->second;
}

}  // namespace dovovo
