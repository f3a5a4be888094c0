#include "QTRVideo2/Capture2Views/RenderedStreamViews.h"

#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"

namespace qtr {

RenderedStreamHost::RenderedStreamHost(const std::string& name) : renderLayer_(RenderedStreamLayer::make(name)) {}

RenderedStreamHostView* RenderedStreamHost::makeView(QWidget* parent) {
    auto* view = new RenderedStreamHostView(renderLayer_, parent);
    view->setDrawsOnRequestOnly(true);
    view_ = view;
    return view;
}

RectWithBacking RenderedStreamHost::wholeFrameCrop() {
    return RectWithBacking(layout::Rect::infinite(), 1.0, true);
}

void RenderedStreamHost::updateFrame(const CapturedFrame& frame) {
    renderLayer_->setCaptureFrame(frame, wholeFrameCrop(), false);
    redraw();
}

void RenderedStreamHost::updateFrameNoAnimation(const CapturedFrame& frame) {
    renderLayer_->setCaptureFrameNoAnimation(frame, wholeFrameCrop());
    redraw();
}

void RenderedStreamHost::redraw() {
    if (view_) view_->setNeedsDisplay();
}

RenderedStreamObservableDebugView::RenderedStreamObservableDebugView(std::shared_ptr<RenderedStreamObservable> stream,
                                                                     QWidget* parent)
    : QLabel(parent), stream_(std::move(stream)) {
    setContentsMargins(8, 8, 8, 8);
    setAlignment(Qt::AlignCenter);
    refresh();
}

void RenderedStreamObservableDebugView::refresh() {
    setText(QString("Num frame subs: %1").arg(stream_ ? stream_->subscriberCount() : 0));
}

}  // namespace qtr
