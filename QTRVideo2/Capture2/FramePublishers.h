// How captured frames leave a stream: one adapter per rendered stream that every
// subscriber shares, and named subscriptions whose receiver can be replaced.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// A value: copies share one frame subject, so they see the same frames.
class QTR_VIDEO2_EXPORT NamedFramePublisher {
public:
    explicit NamedFramePublisher(std::string name);

    const std::string& name() const { return name_; }
    // A publisher of this subscription's frames; ends when the subscription is cancelled.
    rx::Publisher<CapturedFrame> frames() const { return frames_->publisher(); }
    // The receiver of all later frames, called on the sending thread; replaces the previous one.
    void sendFramesTo(std::function<void(const CapturedFrame&)> closure);
    // Ends the subscription for good: its subject finishes, later frames reach nobody.
    void cancel();
    // Used by the owner to hand a frame to this subscription.
    void send(const CapturedFrame& frame) const { frames_->send(frame); }
    bool hasReceiver() const { return static_cast<bool>(closure_); }
    std::string description() const { return "NamedPublisher(name: " + name_ + ")"; }

private:
    std::string name_;
    std::shared_ptr<rx::Cancellable> cancellation_;
    std::function<void(const CapturedFrame&)> closure_;
    std::shared_ptr<rx::PassthroughSubject<CapturedFrame>> frames_;
};

class QTR_VIDEO2_EXPORT RenderedStreamAdapter {
public:
    RenderedStreamAdapter() = default;
    // Every subscriber gets the frames sent after it subscribed; nothing is replayed.
    rx::Publisher<CapturedFrame> framePublisher() const { return framePublisher_.publisher(); }
    // Delivers synchronously on the caller's thread.
    void sendFrame(const CapturedFrame& frame) { framePublisher_.send(frame); }

private:
    rx::PassthroughSubject<CapturedFrame> framePublisher_;
};

}  // namespace qtr
