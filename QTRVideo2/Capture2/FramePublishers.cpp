#include "QTRVideo2/Capture2/FramePublishers.h"

#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

NamedFramePublisher::NamedFramePublisher(std::string name)
    : name_(std::move(name)), frames_(std::make_shared<rx::PassthroughSubject<CapturedFrame>>()) {}

void NamedFramePublisher::sendFramesTo(std::function<void(const CapturedFrame&)> closure) {
    closure_ = std::move(closure);
    if (cancellation_) {
        cancellation_->cancel();
        cancellation_.reset();
    }
    auto receiver = closure_;
    cancellation_ = std::make_shared<rx::Cancellable>(frames_->sink([receiver](const CapturedFrame& f) { receiver(f); }));
}

void NamedFramePublisher::cancel() {
    QTR_LOG_INFO(V2Logging::capture(), "{} is cancelled/finished", description());
    frames_->complete();
    if (cancellation_) {
        cancellation_->cancel();
        cancellation_.reset();
    }
}

}  // namespace qtr
