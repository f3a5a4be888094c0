// Test support: a conductor whose microphone inputs are fake captures. One capture-device
// list entry and one device stand for the microphone; each capture the conductor asks for
// is made by the fixture's `makeCapture`, and a layer of that microphone is at hand.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"

namespace dovovo::testing {

// A capture that produces nothing; subclasses say how it answers its starts.
class SilentCapture : public qtr::QTRAU_Renderable, public qtr::CaptureDeviceInputSource {
public:
    explicit SilentCapture(qtr::AudioDevicePtr device) : device_(std::move(device)) {}
    qtr::AVAudioFormat producesAudioInFormat() const override { return *qtr::AVAudioFormat::standardFormat(48000, 1); }
    qtr::ca::OSStatus renderAudio(qtr::QTRAU_Renderable&, std::uint32_t*, const qtr::ca::AudioTimeStamp*, std::uint32_t,
                                  std::uint32_t, qtr::ca::AudioBufferList*) override {
        return 0;
    }
    qtr::AudioDevicePtr inputDevice() const override { return device_; }

private:
    qtr::AudioDevicePtr device_;
};

// The microphone `uid` named `name`, its layer `mic`, and a conductor over them made by
// `createConductor`.
class FakeMicrophoneConductor {
public:
    using MakeCapture = std::function<std::shared_ptr<qtr::QTRAU_Renderable>(const qtr::AudioDevicePtr&)>;

    FakeMicrophoneConductor(std::string uid, const std::string& name, const std::string& layerName)
        : uid_(std::move(uid)), device(qtr::NullAudioDevice::make(uid_, 48000, 1, 0)), mic(micLayer(uid_, layerName)) {
        devices = std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{{uid_, name, true, false, false}});
    }
    ~FakeMicrophoneConductor() {
        Audio2ConductorReal::release(conductor);
        qtr::setCaptureDeviceInputFactory(nullptr);
    }

    // `listed` says whether the sound server lists the device at the time it is asked.
    void createConductor(MakeCapture makeCapture, std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock,
                         std::function<bool()> listed, bool mixerReady = true) {
        qtr::setCaptureDeviceInputFactory([makeCapture = std::move(makeCapture)](
                                              const qtr::AudioDevicePtr& d, const std::string&, std::uint32_t,
                                              std::optional<qtr::rx::Publisher<bool>>) { return makeCapture(d); });
        ConductorEnvironment env;
        env.defaultOutputDevice = [] { return nullptr; };
        env.deviceForUID = [this, listed = std::move(listed)](const std::string& uid) {
            return uid == uid_ && listed() ? device : nullptr;
        };
        env.throttleScheduler = std::move(clock);
        env.listenForRestarts = false;
        env.useNewSCKitAudioMethod = true;
        env.captureDevices = devices;
        conductor = Audio2ConductorReal::create(
            settings.publisher(), [this](const QUuid& id) -> std::optional<PresetLayer> {
                if (id == mic.id) return mic;
                return std::nullopt;
            },
            env);
        if (mixerReady) conductor->mixer()->initialize(*qtr::AVAudioFormat::standardFormat(48000, 2));
    }

    static PresetLayer micLayer(const std::string& uid, const std::string& layerName) {
        InputSpecificationState state(LayerType::avfDevice(uid));
        state.setParameter("avDeviceID", uid);
        state.setParameter("audioEnabled", "true");
        state.setParameter("audioVolume", "1");
        return makeLayer(layerName, state);
    }

private:
    std::string uid_;

public:
    qtr::rx::PassthroughSubject<Dovovo6AudioSettings> settings;
    qtr::AudioDevicePtr device;
    PresetLayer mic;
    // The microphone as the conductor's capture devices list it.
    std::shared_ptr<const CaptureDeviceDirectory> devices;
    std::shared_ptr<Audio2ConductorReal> conductor;
};

}  // namespace dovovo::testing
