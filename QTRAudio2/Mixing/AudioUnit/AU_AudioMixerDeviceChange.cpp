#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerDeviceChange.h"

#include <future>
#include <mutex>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {

// Whether the posted object is one of the input's units (compared by address, through
// every base the object may have been posted as).
bool belongsTo(const AU_MixerSourceTracking& tracking, const void* object) {
    if (!object) return false;
    const auto& node = *tracking.node;
    auto* source = node.source().get();
    const void* candidates[] = {
        source,
        source ? dynamic_cast<const void*>(source) : nullptr,
        dynamic_cast<const AU_DeviceInputBase*>(source),
        static_cast<const AU_AbstractAU*>(dynamic_cast<const AU_DeviceInputBase*>(source)),
        &node.converter(),
        static_cast<const AU_AbstractAU*>(&node.converter()),
        &node.varispeedForSync(),
        static_cast<const AU_AbstractAU*>(&node.varispeedForSync()),
        &node,
        tracking.node.get(),
    };
    for (const void* c : candidates)
        if (c && c == object) return true;
    return false;
}

}  // namespace

bool redoSetupBecauseDeviceHasChanged(AU_ConvertableMixableSource& node, QTRError* error) {
    if (auto* device = dynamic_cast<AU_DeviceInputBase*>(node.source().get())) {
        std::promise<std::pair<bool, std::optional<QTRError>>> done;
        auto result = done.get_future();
        auto once = std::make_shared<std::once_flag>();
        device->redoSetupBecauseDeviceHasChanged([&done, once](bool ok, std::optional<QTRError> e) {
            std::call_once(*once, [&] { done.set_value({ok, std::move(e)}); });
        });
        auto [ok, e] = result.get();
        if (!ok) {
            if (error) *error = e ? *e : AudioErrors::calling(std::nullopt).asError();
            return false;
        }
    }
    std::optional<AVAudioFormat> maybe;
    try {
        maybe = node.source()->producesAudioInFormat();
    } catch (const AudioErrors& e) {
        if (error) *error = e.asError();
        return false;
    }
    const AVAudioFormat& source = *maybe;
    const auto& produced = node.producesAudioInFormat();
    if (source.channelCount() != produced.channelCount()) {
        if (error)
            *error = QTRError::errorWithMessage("the source now has " + std::to_string(source.channelCount()) +
                                                " channels, its chain " + std::to_string(produced.channelCount()));
        return false;
    }
    return node.converter().redoSetupBecauseDeviceHasChanged(source.streamDescription(), produced.streamDescription(),
                                                             error);
}

void handleAudioObjectChangedNotification(AU_AudioMixer& mixer, const void* postedObject) {
    MixerActor::run([&] {
        AU_MixerSourceTrackingPtr found;
        for (const auto& name : mixer.getNamesOfBufferProviders()) {
            auto t = mixer.trackingFor(name);
            if (t && belongsTo(*t, postedObject)) {
                found = t;
                break;
            }
        }
        if (!found) {
            QTR_LOG_WARNING(Shared2::audio(),
                            "Received notification of audio object change; but could not find a matching/related "
                            "tracked audio source. The posted object was: {}",
                            postedObject);
            return;
        }
        QTRError error;
        const bool ok = redoSetupBecauseDeviceHasChanged(*found->node, &error);
        if (!ok) {
            // Drop the input that cannot follow its device, say so, and reconnect the rest.
            QTR_LOG_ERROR(Shared2::audio(), "Failed to update the AU mixer: input {}: {}", found->name,
                          error.domain.empty() ? std::string("failedButNoError") : error.localizedDescription());
            mixer.removeInputDevice(found->name, false);
            if (auto* delegate = mixer.streamOutputDelegate())
                delegate->error("Failed to update the input " + found->name + " after its device changed",
                                error.domain.empty() ? std::nullopt : std::optional<QTRError>(error));
        }
        mixer.reconnectUpstreamOfMixer();
        if (!ok) {
            if (!error.domain.empty()) throw AudioErrors::calling(error);
            throw NSErrorRepresentation();
        }
    });
}

}  // namespace qtr
