// The pictures of the layer inspector's rows: while the pointer moves over a row, the
// sublayer of that row is drawn (with everything under it) into an image, filed under the
// layer's identity; when the pointer leaves, the picture and any identity handed out go.
//
// Identity: a layer named with a UUID text is that UUID (two layers so named share one
// entry); any other layer gets a random UUID on first request, kept (with a reference to
// the layer) until its content is removed. Every store or removal announces `changed`,
// also when nothing was there. Main thread.
//
//   cache.cacheContent(*layer);                      // pointer moved over the row
//   if (auto image = cache.content(cache.uuid(*layer))) draw(*image);
//   cache.removeContent(*layer);                     // pointer left
#pragma once

#include <map>
#include <optional>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "platform/layertree/Layer.h"

namespace dovovo {

// The picture of `layer` and its subtree placed at the origin, drawn by the CPU compositor on
// black at `scale` pixels per point; its device pixel ratio is `scale`, so it has the layer's
// size in points. Nothing for a size that is zero, not finite or over the limit.
std::optional<QImage> snapshotImage(const qtr::platform::Layer& layer, double scale);
// The same at the layer's frame size (truncated), one pixel a point: the picture of a mask.
DOVOVO6_EXPORT std::optional<QImage> frameSizedImage(const qtr::platform::Layer& layer);
// The pixel size of such a picture: bounds × scale, truncated; nothing when not drawable.
DOVOVO6_EXPORT std::optional<QSize> snapshotPixelSize(const qtr::Rect& bounds, double scale);

class DOVOVO6_EXPORT LayerContentCache : public QObject {
    Q_OBJECT
public:
    // The largest side and area drawn.
    static constexpr int maximumSide = 8192;
    static constexpr qint64 maximumPixels = 32LL * 1024 * 1024;

    // `scale`: pixels per point of the pictures (the screen's ratio).
    explicit LayerContentCache(double scale = 1.0, QObject* parent = nullptr);

    QUuid uuid(const qtr::platform::Layer& layer);
    void cacheContent(const qtr::platform::Layer& layer);
    void removeContent(const qtr::platform::Layer& layer);
    std::optional<QImage> content(const QUuid& id) const;
    std::size_t contentCount() const { return contents_.size(); }
    // Identities handed out to layers without a UUID name.
    std::size_t rememberedCount() const { return handedOut_.size(); }

signals:
    void changed();

private:
    double scale_;
    std::map<QUuid, QImage> contents_;
    // Keyed by the layer; the reference keeps the key's layer alive.
    std::map<const qtr::platform::Layer*, std::pair<qtr::platform::LayerRef, QUuid>> handedOut_;
};

}  // namespace dovovo
