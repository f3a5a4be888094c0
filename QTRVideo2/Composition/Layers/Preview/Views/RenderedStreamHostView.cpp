#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"

#include <cmath>

#include <QPainter>
#include <QScreen>

#include "platform/layertree/LayerSnapshot.h"

namespace qtr {

RenderedStreamHostView::RenderedStreamHostView(platform::LayerRef layer, QWidget* parent)
    : QWidget(parent), layer_(std::move(layer)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    if (layer_) layer_->setZPosition(0);
    refresh_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&refresh_, &QTimer::timeout, this, [this] { renderIfNeeded(); });
    placeLayer();
}

RenderedStreamHostView::~RenderedStreamHostView() = default;

void RenderedStreamHostView::placeLayer() {
    if (!layer_) return;
    layer_->setFrame(platform::Rect(0, 0, width(), height()));
    layer_->layoutIfNeeded();  // its sublayers follow now, not at some later turn
}

void RenderedStreamHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayer();
}

void RenderedStreamHostView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    refresh_.start(std::max(1, int(std::lround(1000.0 / hz))));
    renderIfNeeded();
}

void RenderedStreamHostView::renderIfNeeded() {
    if (!layer_) return;
    if (!screen()) {
        error_ = "No screen to draw on";
        update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio))));
    const std::uint64_t revision = platform::layerTreeRevision();
    if (drawsOnRequest_ ? !needsDisplay_ && pixels == drawnSize_ : revision == drawnRevision_ && pixels == drawnSize_)
        return;
    needsDisplay_ = false;

    if (!compositor_ || compositor_->width() != pixels.width() || compositor_->height() != pixels.height()) {
        platform::CompositorOptions options;
        options.width = pixels.width();
        options.height = pixels.height();
        auto made = platform::makeCompositor(options);
        compositor_ = std::move(made.compositor);
        target_ = compositor_ ? platform::PixelBuffer::create(pixels.width(), pixels.height()) : nullptr;
        if (!compositor_) {
            error_ = QString("Cannot draw the layer: %1")
                         .arg(QString::fromStdString(std::string(platform::compositorErrorText(*made.error))));
            update();
            return;
        }
    }
    // Read the revision before the snapshot: a change during the copy draws again next time.
    drawnRevision_ = revision;
    drawnSize_ = pixels;
    platform::LayerSnapshot hosted = platform::LayerSnapshot::capture(*layer_);
    // The widget's points become pixels: scale the hosted layer by the ratio about the
    // centre of the pixel canvas.
    hosted.state.transform = platform::AffineTransform::scale(ratio, ratio).after(hosted.state.transform);
    hosted.state.position = platform::Point(pixels.width() / 2.0, pixels.height() / 2.0);
    platform::LayerSnapshot canvas;
    canvas.state.bounds = platform::Rect(0, 0, pixels.width(), pixels.height());
    canvas.state.position = platform::Point(pixels.width() / 2.0, pixels.height() / 2.0);
    canvas.sublayers.push_back(std::move(hosted));
    platform::PixelBufferRef frame = compositor_->render(canvas, target_);
    if (!frame) {
        error_ = "The compositor could not draw the layer";
        update();
        return;
    }
    QImage view(frame->data(), frame->width(), frame->height(), int(frame->stride()),
                QImage::Format_ARGB32_Premultiplied);
    picture_ = view.copy();
    picture_.setDevicePixelRatio(ratio);
    error_.clear();
    ++renders_;
    update();
}

void RenderedStreamHostView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!error_.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, error_);
        return;
    }
    if (!picture_.isNull()) p.drawImage(QPointF(0, 0), picture_);
}

}  // namespace qtr
