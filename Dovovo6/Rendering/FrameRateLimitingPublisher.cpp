#include "Dovovo6/Rendering/FrameRateLimitingPublisher.h"

#include <algorithm>

namespace dovovo {

FrameRateLimitingPublisher::FrameRateLimitingPublisher(qtr::rx::Publisher<Dovovo6State> states,
                                                       std::shared_ptr<const CaptureDeviceDirectory> devices, double limit)
    : states_(std::move(states)),
      devices_(std::move(devices)),
      limit_(std::make_shared<qtr::rx::CurrentValueSubject<double>>(limit)) {}

double FrameRateLimitingPublisher::rateFor(const Dovovo6State& state, const CaptureDeviceDirectory& devices, double limit) {
    return rateFor(state.presets.selectedPreset(), devices, limit);
}

double FrameRateLimitingPublisher::rateFor(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices,
                                           double limit) {
    if (!preset) return limit;
    if (preset->isAudioOnly(devices)) return 1.0;
    const double rate = preset->renderSettings.videoSettings.targetFrameRate();
    return rate <= limit ? rate : limit;
}

qtr::rx::Publisher<double> FrameRateLimitingPublisher::limitedRatePublisher() const {
    auto limit = limit_;
    auto devices = devices_;
    auto fromState =
        states_.map([limit, devices](const Dovovo6State& s) { return rateFor(s, *devices, limit->value()); })
            .removeDuplicates();
    return qtr::rx::combineLatest(fromState, limit->publisher())
        .map([](const std::pair<double, double>& p) { return p.first <= p.second ? p.first : p.second; })
        .removeDuplicates();
}

}  // namespace dovovo
