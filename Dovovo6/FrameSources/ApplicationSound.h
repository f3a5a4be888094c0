// The captured applications' sound of screen-capture layers: which processes a capture's
// content means (selectionFor...), the capture the owners drive (the sound server's by
// default, a fake in tests), and IndependentAudioStreamOwner, the one capture shared by all
// layers that the audio conductor uses when per-layer sound ("useNewSCKitAudioMethod") is off.
//
// Our own process is always left out of the sound, so the preview we play never comes back.
//
//   IndependentAudioStreamOwner owner;              // conductor: once, for its lifetime
//   mixer.addInput(owner.audioSource());            // "All SCKit Audio"
//   co_await owner.update(preset.layersWithScreen()); // on every audio reconfiguration
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "QTRShared2/Runtime/Task.h"
#include "platform/screencapture/ApplicationAudio.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

// Turns application ids into the running applications (with their processes).
using ApplicationResolver = std::function<std::vector<qtr::platform::CaptureApplication>(const std::vector<std::string>&)>;
ApplicationResolver defaultApplicationResolver();

// The sound of a capture's content: a display's is every process but ours and the
// applications the filter leaves out; applications' and a window's are those processes
// (and their children); nothing captures no process.
DOVOVO6_EXPORT qtr::platform::ApplicationAudioSelection selectionForFilter(const ContentFilter& filter, std::int32_t ownProcess);
// The shared stream's sound: every process but ours when a display is named, otherwise the
// named applications' processes.
qtr::platform::ApplicationAudioSelection selectionForResolution(const AudioReconfigurationResponse& resolution,
                                                                const ApplicationResolver& resolve,
                                                                std::int32_t ownProcess);

class DOVOVO6_EXPORT ApplicationSoundCapture {
public:
    using SampleHandler = std::function<void(const qtr::platform::AudioSampleBuffer&)>;
    virtual ~ApplicationSoundCapture() = default;
    virtual void setSampleHandler(SampleHandler handler) = 0;  // before start
    virtual void start(const qtr::platform::ApplicationAudioSelection& selection) = 0;  // throws without a server
    virtual void setSelection(const qtr::platform::ApplicationAudioSelection& selection) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
using ApplicationSoundCaptureFactory = std::function<std::unique_ptr<ApplicationSoundCapture>()>;
DOVOVO6_EXPORT ApplicationSoundCaptureFactory soundServerCaptureFactory();

class DOVOVO6_EXPORT IndependentAudioStreamOwner {
public:
    // Updates run on the stream queue of `actors` (the process default's when null), the
    // factory of whoever owns the stream (the conductor hands its own).
    explicit IndependentAudioStreamOwner(ApplicationSoundCaptureFactory captures = soundServerCaptureFactory(),
                                         ApplicationResolver resolve = defaultApplicationResolver(),
                                         std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    ~IndependentAudioStreamOwner();

    const QUuid& id() const { return id_; }
    // "All SCKit Audio", owner id = id(); the mixer pulls it.
    const std::shared_ptr<SCKitFrameSource_Audio>& audioSource() const { return audioSource_; }
    // Named "scKit"; started and stopped by the conductor.
    qtr::AudioLevelPowerMonitor& peakPowerLevel() { return peakPowerLevel_; }

    // Resolves the contributors (on the stream queue) and makes, starts or retargets
    // the one capture. A capture that could not start, or whose server went away, is made
    // anew by the next update. Throws when there is no sound server (logged once per owner).
    qtr::Task<void> update(std::vector<PresetLayer> contributors);

    // Completed updates.
    int updateIndex() const { return updateIndex_.load(); }
    // Sound buffers received.
    std::uint64_t audioBufferIndex() const { return audioBufferIndex_.load(); }
    qtr::platform::ApplicationAudioSelection currentSelection() const;
    bool isCapturing() const;
    // The stream's clock, registered as "SCKit Audio" by the first update that starts the
    // capture (the recording's drift correction looks it up by that name); none before.
    std::optional<qtr::NamedClock> clock() const { return clock_.clock(); }

private:
    void receive(const qtr::platform::AudioSampleBuffer& buffer);

    const QUuid id_;
    const std::shared_ptr<qtr::ActorFactory> actors_;  // never null
    ApplicationSoundCaptureFactory captures_;
    ApplicationResolver resolve_;
    std::shared_ptr<SCKitFrameSource_Audio> audioSource_;
    qtr::AudioLevelPowerMonitor peakPowerLevel_{"scKit"};
    mutable std::mutex mutex_;  // guards capture_ and selection_
    std::unique_ptr<ApplicationSoundCapture> capture_;
    qtr::platform::ApplicationAudioSelection selection_;
    std::atomic<int> updateIndex_{0};
    std::atomic<std::uint64_t> audioBufferIndex_{0};
    bool loggedNoServer_ = false;
    qtr::NamedClockOwner clock_{id_, actors_};
};

}  // namespace dovovo
