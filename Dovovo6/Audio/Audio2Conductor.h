// The audio conductor as the renderer and the layer synchroniser see it: it keeps one mixer
// input per layer that brings sound (a device layer's microphone, a capture layer's share of
// the captured applications' sound), with its volume and monitoring, and plays the preview.
// Every call runs on the mixer's actor and may throw what the mixer throws.
//
//   if (!co_await conductor->hasAudioInput(layer)) co_await conductor->addLayerAudio(layer);
//
// The conductor itself (the mixing graph behind these calls) is built elsewhere; the
// renderer receives the current one through the global application state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {
class SimpleABLBufferPool;
}

namespace dovovo {

class DOVOVO6_EXPORT Audio2Conductor {
public:
    // Thrown by addLayerAudio for a layer that brings no sound.
    class DoesNotProduceAudio : public std::runtime_error {
    public:
        explicit DoesNotProduceAudio(const std::string& layerName)
            : std::runtime_error("Layer does not produce audio: " + layerName) {}
    };

    virtual ~Audio2Conductor() = default;

    // Whether the mixer has an input for the layer (device layers under the layer's id text,
    // capture layers under the name of their application sound); false for other layers.
    virtual qtr::Task<bool> hasAudioInput(PresetLayer layer) = 0;
    // Adds, or refreshes, the layer's input.
    virtual qtr::Task<void> addLayerAudio(PresetLayer layer) = 0;
    // Removes the layer's input; nothing for layers without one.
    virtual qtr::Task<void> removeLayerAudio(PresetLayer layer) = 0;
    // Volume ("audioVolume", 0 unless "audioEnabled") and monitoring of the layer's input.
    virtual qtr::Task<void> setVolumeAndMonitoring(PresetLayer layer) = 0;
    // Asks for a (throttled) rebuild of the audio configuration.
    virtual qtr::Task<void> requestAudioConfigurationUpdate(std::string reason) = 0;
    // The playback rate (1 nominal) of the input fed by the layer's source, to follow a
    // source clock that drifts against the host clock.
    virtual qtr::Task<void> setRateOfLayerAudio(QUuid layerID, double rate) = 0;
    virtual qtr::Task<void> startAudioPreview() = 0;
    virtual void stopAudioPreview() = 0;
    // The pool into which every cycle of mixed recording sound goes (the movie writer
    // drains its sample buffers); none without a mixing graph.
    virtual std::shared_ptr<qtr::SimpleABLBufferPool> ablBufferPool() const { return nullptr; }
    // The names of the mixer's inputs that deliver sound now (empty: nothing to record).
    virtual qtr::Task<std::vector<std::string>> namesOfBufferProviders() { co_return std::vector<std::string>{}; }
    // How many frames each microphone has captured so far, by the name the sound server
    // gives its device (a recording compares two readings to find one that gave nothing);
    // empty where the conductor cannot tell.
    virtual std::map<std::string, std::uint64_t> microphoneFramesCaptured() const { return {}; }
    // Errors the user must see that no call returns, such as a microphone that went away
    // while its layer was being heard (each once).
    virtual qtr::rx::Publisher<std::string> userVisibleErrors() {
        return qtr::rx::PassthroughSubject<std::string>().publisher();
    }
    // What a renderer does when it starts: a running graph is cleaned up and stopped, then
    // the preview starts again.
    virtual qtr::Task<void> restartAudioPreview() {
        stopAudioPreview();
        co_await startAudioPreview();
    }
};

}  // namespace dovovo
