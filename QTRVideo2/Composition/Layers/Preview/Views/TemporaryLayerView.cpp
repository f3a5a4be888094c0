#include "QTRVideo2/Composition/Layers/Preview/Views/TemporaryLayerView.h"

#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"

namespace qtr {

TemporaryLayerView::TemporaryLayerView(const std::string& name, std::optional<FramePublisher> frames, QWidget* parent)
    : QWidget(parent), layer_(RenderedStreamLayer::make(name)) {
    host_ = new RenderedStreamHostView(layer_, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(host_);
    if (!frames) return;
    std::weak_ptr<bool> alive = alive_;
    QPointer<TemporaryLayerView> self(this);
    subscription_ = frames->sink([self, alive](const std::optional<CapturedFrame>& frame) {
        mainQueue().post([self, alive, frame] {
            if (alive.expired() || !self) return;
            self->lastFrame_ = frame;
            // One update per turn of the main queue: only the newest value counts.
            if (self->pending_) return;
            self->pending_ = true;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (!self) return;
                    self->pending_ = false;
                    self->updateLayer();
                },
                Qt::QueuedConnection);
        });
    });
}

TemporaryLayerView::~TemporaryLayerView() { dismantle(); }

void TemporaryLayerView::dismantle() {
    subscription_.cancel();
    alive_.reset();  // values already on their way are dropped
    lastFrame_.reset();
}

void TemporaryLayerView::updateLayer() {
    if (lastFrame_) showFrame(*lastFrame_);
}

void TemporaryLayerView::showFrame(const CapturedFrame& frame) {
    layer_->setCaptureFrameNoAnimation(frame, RectWithBacking::empty());
    ++shown_;
}

void TemporaryLayerView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

}  // namespace qtr
