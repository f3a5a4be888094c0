#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"

#include <cmath>
#include <future>
#include <mutex>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace {
std::mutex gFactoryMutex;
CaptureDeviceInputFactory gFactory;

std::string errorDescription(const std::optional<QTRError>& error) {
    return error ? error->localizedDescription() : std::string("nil");
}
}  // namespace

void setCaptureDeviceInputFactory(CaptureDeviceInputFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

CaptureDeviceInputFactory captureDeviceInputFactory() {
    std::lock_guard lock(gFactoryMutex);
    if (gFactory) return gFactory;
    return &makeBufferedDeviceInput;
}

double effectiveCaptureVolume(std::optional<double> volume) {
    if (!volume) return 1.0;
    if (std::isnan(*volume)) return 0.0;
    return std::clamp(*volume, 0.0, 1.0);
}

bool setAVFInputDevice(AU_AudioMixer& mixer, const std::string& name, const CaptureDevice& device,
                       std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                       std::optional<rx::Publisher<bool>> sendBufferStatistics) {
    return setAVFInputDevice(mixer, name, device.qtrAudioDevice(), monitoring, volume, std::move(sendBufferStatistics));
}

bool setAVFInputDevice(AU_AudioMixer& mixer, const std::string& name, const AudioDevicePtr& device,
                       std::optional<MonitoringOptions> monitoring, std::optional<double> volume,
                       std::optional<rx::Publisher<bool>> sendBufferStatistics) {
    if (!device) throw AudioErrors(AudioErrors::noAudioDevice);
    const auto outputFormat = mixer.outputFormat();
    if (!outputFormat) {
        QTR_LOG_ERROR(Shared2::audio(), "outputFormat is not set on the mixer; cannot add");
        throw AudioErrors(AudioErrors::noOutputFormatSetup);
    }
    const double effectiveVolume = effectiveCaptureVolume(volume);

    // Same device under this name: only the monitoring changes (and the volume becomes 1.0).
    if (auto existing = mixer.trackingFor(name)) {
        auto* current = dynamic_cast<CaptureDeviceInputSource*>(existing->node->source().get());
        if (current) {
            const auto currentDevice = current->inputDevice();
            const std::string currentUID = currentDevice ? currentDevice->deviceUID() : std::string();
            if (currentUID == device->deviceUID()) {
                mixer.setMonitoringForDevice(name, monitoring, 1.0, "updating monitoring as device is not changed");
                return true;
            }
            mixer.removeInputDevice(name, true);
        }
        // An input of another kind under this name is replaced in the table below.
    }

    auto factory = captureDeviceInputFactory();
    const std::string deviceName = device->deviceName();
    const std::string nodeName = name + "-" + (deviceName.empty() ? std::string("<no device name>") : deviceName);
    auto input = factory(device, nodeName, 512, std::move(sendBufferStatistics));
    auto* startable = dynamic_cast<CaptureDeviceInputSource*>(input.get());
    if (!input || !startable) throw AudioErrors(AudioErrors::noAudioUnit);
    if (auto meterable = std::dynamic_pointer_cast<PowerComputingSource>(input))
        meterable->setComputePowerLevels(mixer.computePowerLevels());
    if (auto deviceInput = std::dynamic_pointer_cast<AU_DeviceInputBase>(input))
        deviceInput->setIoBlockQuanta(mixer.ioBlockQuanta());
    auto node = std::make_shared<AU_ConvertableMixableSource>(input, outputFormat->sampleRate(), std::nullopt);
    auto tracking = std::make_shared<AU_MixerSourceTracking>(
        name, node, monitoring.value_or(MonitoringOptions::outputAndMonitored), effectiveVolume);
    mixer.addBufferProvider(name, tracking);

    // Wait for the start off the mixer's actor; the completion may come on any thread.
    auto result = std::make_shared<std::promise<std::pair<bool, std::optional<QTRError>>>>();
    auto once = std::make_shared<std::once_flag>();
    auto future = result->get_future();
    startable->startCaptureAsync([result, once](bool ok, std::optional<QTRError> error) {
        std::call_once(*once, [&] { result->set_value({ok, std::move(error)}); });
    });
    auto [ok, error] = future.get();
    if (ok) {
        const auto started = startable->inputDevice();
        const std::string shown = started && !started->deviceName().empty() ? started->deviceName() : "<unknown>";
        QTR_LOG_INFO(Shared2::audio(), "Added new input {} for: {}), format: {} [marking need for reconnection]", name,
                     shown, outputFormat->fullFormat(false, true));
        mixer.reconnectUpstreamOfMixer();
        return true;
    }
    QTR_LOG_ERROR(Shared2::audio(), "Could not add the input device: {}, got error: {}", name, errorDescription(error));
    if (error) throw AudioErrors::calling(error);
    return false;
}

CaptureDeviceInputSource* captureInputFor(const AU_AudioMixer& mixer, const std::string& name,
                                          const std::string& deviceUID) {
    auto tracking = mixer.trackingFor(name);
    auto* input = tracking ? dynamic_cast<CaptureDeviceInputSource*>(tracking->node->source().get()) : nullptr;
    if (!input) return nullptr;
    const auto device = input->inputDevice();
    return device && device->deviceUID() == deviceUID ? input : nullptr;
}

bool startCaptureInput(AU_AudioMixer& mixer, const std::string& name,
                       std::function<void(bool ok, std::optional<QTRError> error)> completion) {
    auto tracking = mixer.trackingFor(name);
    auto* input = tracking ? dynamic_cast<CaptureDeviceInputSource*>(tracking->node->source().get()) : nullptr;
    if (!input) return false;
    // The mixer is reached weakly: the input may outlive it when it is torn down meanwhile.
    std::weak_ptr<AU_AudioMixer> weak = mixer.weak_from_this();
    auto once = std::make_shared<std::once_flag>();
    input->startCaptureAsync([weak, name, completion, once](bool ok, std::optional<QTRError> error) {
        std::call_once(*once, [&] {
            if (ok) {
                if (auto m = weak.lock()) {
                    QTR_LOG_INFO(Shared2::audio(), "The capture of input {} runs [marking need for reconnection]", name);
                    m->reconnectUpstreamOfMixer();
                }
            }
            if (completion) completion(ok, std::move(error));
        });
    });
    return true;
}

}  // namespace qtr
