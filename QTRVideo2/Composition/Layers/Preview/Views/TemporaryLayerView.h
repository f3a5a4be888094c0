// One rendered-stream layer shown outside any composition: a widget hosting a new layer of the
// given name (through a RenderedStreamHostView filling it) that shows the newest frame a
// publisher delivered. Frames are kept on the main queue (newest wins) and handed to the
// layer, without animation and uncropped, when the view updates; an absent value keeps what
// the layer shows. No publisher: the layer is hosted but never fed.
//
//   auto* view = new qtr::TemporaryLayerView("Camera", frames.publisher());   // main thread
//
// Main thread (the publisher may deliver on any thread).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"

namespace qtr {

class RenderedStreamLayer;
class RenderedStreamHostView;

class QTR_VIDEO2_EXPORT TemporaryLayerView final : public QWidget {
public:
    using FramePublisher = rx::Publisher<std::optional<CapturedFrame>>;

    TemporaryLayerView(const std::string& name, std::optional<FramePublisher> frames, QWidget* parent = nullptr);
    ~TemporaryLayerView() override;

    const std::shared_ptr<RenderedStreamLayer>& renderLayer() const { return layer_; }
    RenderedStreamHostView* host() const { return host_; }
    const std::optional<CapturedFrame>& lastFrame() const { return lastFrame_; }
    // Hands the newest frame (if any) to the layer.
    void updateLayer();
    // Shows one given frame at once.
    void showFrame(const CapturedFrame& frame);
    // How many frames reached the layer.
    int framesShown() const { return shown_; }
    // Ends the subscription and drops the frame: later deliveries are not kept.
    void dismantle();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<RenderedStreamLayer> layer_;
    RenderedStreamHostView* host_ = nullptr;
    std::optional<CapturedFrame> lastFrame_;
    bool pending_ = false;
    int shown_ = 0;
    rx::Cancellable subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qtr
