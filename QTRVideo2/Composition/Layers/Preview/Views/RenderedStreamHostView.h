// A widget that hosts one layer: the layer's frame follows the widget's bounds, and the
// compositor draws the layer's tree at the widget's size and device pixel ratio whenever
// the tree changed (platform::layerTreeRevision), at most once per screen refresh. Used
// by the developer views and by the pickers' rendered-stream views.
//
//   auto layer = std::make_shared<qtr::RenderedStreamLayer>("Preview");
//   auto* host = new qtr::RenderedStreamHostView(layer);   // main thread
//   layer->setCaptureFrameNoAnimation(frame, crop);        // any thread; shown next refresh
//
// Threads: the widget lives on the main thread and draws there; the layer may be changed
// from any thread (the tree lock guards it). No screen or no compositor: the widget shows
// an error line instead of the picture.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class QTR_VIDEO2_EXPORT RenderedStreamHostView : public QWidget {
public:
    explicit RenderedStreamHostView(platform::LayerRef layer, QWidget* parent = nullptr);
    ~RenderedStreamHostView() override;

    const platform::LayerRef& hostedLayer() const { return layer_; }
    // How many pictures the compositor has drawn for this widget.
    std::uint64_t renderCount() const { return renders_; }
    // The last picture drawn, in device pixels (device pixel ratio set).
    const QImage& picture() const { return picture_; }
    // Draws now if the tree or the size changed since the last picture.
    void renderIfNeeded();
    // Many small views (the picker's thumbnails) would each redraw for every change of any
    // tree. In this mode the view draws only after setNeedsDisplay() (or a new size), at
    // most once per refresh.
    void setDrawsOnRequestOnly(bool onRequest) { drawsOnRequest_ = onRequest; }
    void setNeedsDisplay() { needsDisplay_ = true; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeLayer();
    platform::LayerRef layer_;
    std::unique_ptr<platform::Compositor> compositor_;
    platform::PixelBufferRef target_;
    QImage picture_;
    QString error_;
    QTimer refresh_;
    std::uint64_t drawnRevision_ = ~std::uint64_t{0};
    QSize drawnSize_;
    std::uint64_t renders_ = 0;
    bool drawsOnRequest_ = false;
    bool needsDisplay_ = true;
};

}  // namespace qtr
