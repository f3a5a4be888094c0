#include "platform/pulse/PulseMirror.h"

#include <algorithm>

namespace qtr::platform {

namespace {
// Field by field rather than through the client library's comparisons, which answer "not
// equal" (and log) for an empty or otherwise invalid map or volume.
bool sameVolume(const pa_cvolume& a, const pa_cvolume& b) {
    return a.channels == b.channels && std::equal(a.values, a.values + std::min<unsigned>(a.channels, PA_CHANNELS_MAX), b.values);
}
bool sameMap(const pa_channel_map& a, const pa_channel_map& b) {
    return a.channels == b.channels && std::equal(a.map, a.map + std::min<unsigned>(a.channels, PA_CHANNELS_MAX), b.map);
}
}  // namespace

// Exported where it is defined (its tests call it).
QTR_SHARED2_EXPORT std::vector<AudioObjectPropertyAddress> mirrorChanges(const MirroredDevice& before,
                                                                     const MirroredDevice& after) {
    std::vector<AudioObjectPropertyAddress> changes;
    const uint32_t scope = after.isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    const uint32_t global = kAudioObjectPropertyScopeGlobal;
    if (!sameVolume(before.volume, after.volume)) changes.push_back({kAudioDevicePropertyVolumeScalar, scope, 0});
    if (before.mute != after.mute) changes.push_back({kAudioDevicePropertyMute, scope, 0});
    const bool rateChanged = before.spec.rate != after.spec.rate;
    if (rateChanged) {
        changes.push_back({kAudioDevicePropertyNominalSampleRate, global, 0});
        changes.push_back({kAudioDevicePropertyActualSampleRate, global, 0});
    }
    const bool layoutChanged = before.spec.channels != after.spec.channels || before.spec.format != after.spec.format ||
                               !sameMap(before.map, after.map);
    if (layoutChanged) {
        changes.push_back({kAudioDevicePropertyStreams, scope, 0});
        changes.push_back({kAudioDevicePropertyStreamConfiguration, scope, 0});
    }
    if (rateChanged || layoutChanged) changes.push_back({kAudioDevicePropertyDeviceHasChanged, global, 0});
    if (before.activePort != after.activePort) changes.push_back({kAudioDevicePropertyDataSource, scope, 0});
    if (before.running != after.running) changes.push_back({kAudioDevicePropertyDeviceIsRunning, global, 0});
    return changes;
}

}  // namespace qtr::platform
