#include "platform/layertree/Transaction.h"

#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/layertree/Layer.h"

namespace qtr::platform {

namespace {
struct Frame {
    bool disableActions = false;
    double duration = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut();
};
thread_local std::vector<Frame> frames;

Frame* current() { return frames.empty() ? nullptr : &frames.back(); }
}  // namespace

void Transaction::begin() {
    layerTreeLock().lock();
    frames.push_back(Frame{});
}

void Transaction::commit() {
    if (frames.empty()) {
        QTR_LOG_ERROR(Logging::loggerWithID("layertree"), "Transaction commit without a begin; ignored");
        return;
    }
    frames.pop_back();
    layerTreeLock().unlock();
}

void Transaction::setDisableActions(bool disable) {
    if (auto* f = current()) f->disableActions = disable;
}
bool Transaction::disableActions() { return current() ? current()->disableActions : false; }

void Transaction::setAnimationDuration(double seconds) {
    if (auto* f = current()) f->duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}
double Transaction::animationDuration() { return current() ? current()->duration : 0; }

void Transaction::setTimingFunction(TimingFunction timing) {
    if (auto* f = current()) f->timing = timing;
}
TimingFunction Transaction::timingFunction() {
    return current() ? current()->timing : TimingFunction::easeInEaseOut();
}

int Transaction::depth() { return static_cast<int>(frames.size()); }

}  // namespace qtr::platform
