#include <gtest/gtest.h>

#include "Dovovo6/Rendering/FrameRateLimitingPublisher.h"

using namespace dovovo;

namespace {
Dovovo6State withPreset(double fps) {
    Dovovo6State state;
    Preset preset("P");
    preset.renderSettings.videoSettings.setTargetFrameRate(fps);
    state.presets.presets.push_back(preset);
    state.presets.selectedPresetID = preset.id;
    return state;
}
}  // namespace

TEST(FrameRateLimit, TheLowerOfThePresetRateAndTheLimit) {
    qtr::rx::PassthroughSubject<Dovovo6State> states;
    const auto devices = std::make_shared<const FixedCaptureDeviceDirectory>();
    FrameRateLimitingPublisher limiter(states.publisher(), devices);
    std::vector<double> rates;
    auto sub = limiter.limitedRatePublisher().sink([&](const double& r) { rates.push_back(r); });
    EXPECT_TRUE(rates.empty()) << "nothing before a state";
    states.send(withPreset(30));
    limiter.setLimit(20);
    limiter.setLimit(60);
    states.send(withPreset(30));  // the same rate again: nothing new
    states.send(Dovovo6State{});  // no selected preset: the limit
    EXPECT_EQ(rates, (std::vector<double>{30, 20, 30, 60}));
    EXPECT_EQ(FrameRateLimitingPublisher::rateFor(withPreset(30), *devices, 60), 30);
}
