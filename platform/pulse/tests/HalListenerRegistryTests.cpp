#include <gtest/gtest.h>

#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "platform/pulse/HalListenerRegistry.h"

namespace qtr::platform {
namespace {

TEST(HalListenerRegistry, AddressMatchingWithWildcards) {
    struct Case {
        AudioObjectPropertyAddress listen;
        AudioObjectPropertyAddress changed;
        bool heard;
    };
    const uint32_t any = kAudioObjectPropertySelectorWildcard;
    const std::vector<Case> cases = {
        {{any, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard},
         {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 3}, true},
        {{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0},
         {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0}, false},
        {{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeWildcard, 0},
         {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0}, true},
        {{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeWildcard, 0},
         {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 1}, false},
        {{kAudioDevicePropertyMute}, {kAudioDevicePropertyVolumeScalar}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.listen.matches(c.changed), c.heard);
}

TEST(HalListenerRegistry, AThrowingListenerIsLoggedAndTheOthersStillHear) {
    auto log = qtr::testing::LogLines::attach(Shared2::audio());
    Logging::setEnabled(true);
    Logging::shared().setLoggingEnabled("audio", true);
    HalListenerRegistry registry;
    int heard = 0;
    AudioObjectPropertyAddress all{kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                   kAudioObjectPropertyElementWildcard};
    registry.add(7, all, [](AudioObjectID, const auto&) { throw std::runtime_error("listener exploded"); });
    auto token = registry.add(7, all, [&](AudioObjectID, const auto& changed) { heard += int(changed.size()); });
    registry.add(8, all, [&](AudioObjectID, const auto&) { heard += 100; });
    registry.deliver(7, {{kAudioDevicePropertyMute}, {kAudioDevicePropertyVolumeScalar}});
    EXPECT_EQ(heard, 2) << "one call with both matching addresses; other objects hear nothing";
    EXPECT_TRUE(log->contains("listener exploded"));
    EXPECT_TRUE(registry.remove(token));
    EXPECT_FALSE(registry.remove(token));
    registry.deliver(7, {{kAudioDevicePropertyMute}});
    EXPECT_EQ(heard, 2);
    log->detach();
}

}  // namespace
}  // namespace qtr::platform
