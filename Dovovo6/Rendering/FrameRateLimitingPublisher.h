// The rate a preset renderer renders at: the selected preset's frame rate (1 for a preset
// without video), never above a limit the renderer adjusts while it runs (60 at first).
//
//   FrameRateLimitingPublisher limiter(store.statePublisher(), store.captureDeviceDirectory());
//   auto sub = limiter.limitedRatePublisher().sink([](const double& fps) { ... });
//   limiter.setLimit(20);
//
// Whether a preset has video depends on its device layers' devices: they are looked up in
// the directory given (the store's).
//
// Threads: the state mapping runs where the states are published (the main thread for the
// application store) and reads the limit there; limits may be sent from any thread.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class DOVOVO6_EXPORT FrameRateLimitingPublisher {
public:
    FrameRateLimitingPublisher(qtr::rx::Publisher<Dovovo6State> states,
                               std::shared_ptr<const CaptureDeviceDirectory> devices, double limit = 60.0);

    void setLimit(double limit) { limit_->send(limit); }
    double limit() const { return limit_->value(); }
    // Nothing until a state has been published after subscribing; equal rates are dropped.
    qtr::rx::Publisher<double> limitedRatePublisher() const;
    // The rate for one state under a limit: its selected preset's.
    static double rateFor(const Dovovo6State& state, const CaptureDeviceDirectory& devices, double limit);
    // The rate for a preset under a limit: the limit without a preset, 1 for a preset
    // without video, else the preset's frame rate when it is not above the limit.
    static double rateFor(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices, double limit);

private:
    qtr::rx::Publisher<Dovovo6State> states_;
    std::shared_ptr<const CaptureDeviceDirectory> devices_;
    std::shared_ptr<qtr::rx::CurrentValueSubject<double>> limit_;
};

}  // namespace dovovo
