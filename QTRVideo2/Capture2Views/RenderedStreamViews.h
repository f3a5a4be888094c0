// Views of a rendered stream: a host that shows captured frames through its own
// RenderedStreamLayer (the picker's thumbnails), and a debug line with the number of named
// frame subscriptions of an observable.
//
//   qtr::RenderedStreamHost host("");                 // copies share the one layer
//   layout->addWidget(host.makeView());               // the widget that draws the layer
//   host.updateFrame(frame);                          // main thread; drawn next refresh
//
// Both frame operations pass an infinite crop (quadrant 4, scale 1), so the layer shows
// the frame's own content rectangle.
#pragma once

#include <memory>
#include <string>

#include <QLabel>
#include <QPointer>

#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class RenderedStreamObservable;

class QTR_VIDEO2_EXPORT RenderedStreamHost {
public:
    explicit RenderedStreamHost(const std::string& name);

    const std::shared_ptr<RenderedStreamLayer>& renderLayer() const { return renderLayer_; }
    // The widget hosting the layer (made with a zero frame; the parent's layout sizes it).
    // The widget draws when a frame arrives through this host, not on every tree change.
    RenderedStreamHostView* makeView(QWidget* parent = nullptr);
    // Views made by makeView() that still exist.
    RenderedStreamHostView* view() const { return view_; }

    // The crop both operations pass.
    static RectWithBacking wholeFrameCrop();
    void updateFrame(const CapturedFrame& frame);
    void updateFrameNoAnimation(const CapturedFrame& frame);

private:
    void redraw();
    std::shared_ptr<RenderedStreamLayer> renderLayer_;
    QPointer<RenderedStreamHostView> view_;
};

// "Num frame subs: <n>", read when made and on refresh().
class QTR_VIDEO2_EXPORT RenderedStreamObservableDebugView : public QLabel {
public:
    explicit RenderedStreamObservableDebugView(std::shared_ptr<RenderedStreamObservable> stream, QWidget* parent = nullptr);
    void refresh();

private:
    std::shared_ptr<RenderedStreamObservable> stream_;
};

}  // namespace qtr
