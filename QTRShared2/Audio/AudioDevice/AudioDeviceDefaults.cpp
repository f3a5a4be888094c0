// The default-output proxy, default switching, the fallback output and the capture-driver
// devices.
#include <fmt/format.h>

#include <regex>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceQueues.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"

namespace qtr {

namespace {
std::atomic<bool> useNewDriver{true};
std::atomic<bool> usePreviewAsSource{false};
std::atomic<bool> hideCaptureDevices{false};

const std::string kLegacyCaptureUID = "ViviruRarirUdovar:0";
const std::string kCaptureUID = "QTRAudioCapture:3";
const std::string kPreviewUID = "QTRAudioCapture:4";

std::mutex& patternMutex() {
    static std::mutex m;
    return m;
}
std::string& patternText() {
    static std::string p = "(apple|builtinspeakerdevice)";
    return p;
}
}  // namespace

// ---- proxy ----

const std::string& AudioDevice::defaultSystemOutputAudioDeviceUniqueID() {
    // Never destroyed: a device query still running on a worker queue while the process
    // exits (a permission check, say) reads it after the statics have gone.
    static const std::string* const uid = new std::string("__QTR:defaultSystemOutputAudioDeviceUniqueID");
    return *uid;
}

AudioDevicePtr AudioDeviceClassState::registerProxy() {
    std::lock_guard lock(registryLock);
    const auto& uid = AudioDevice::defaultSystemOutputAudioDeviceUniqueID();
    if (auto it = registry.find(uid); it != registry.end()) return it->second;
    auto proxy = DefaultSystemOutputAudioDevice::initWithName("Default Output");
    registry[uid] = proxy;
    return proxy;
}

AudioDevicePtr AudioDevice::proxiedDefaultSystemOutput() { return AudioDeviceClassState::current()->registerProxy(); }

bool AudioDevice::isProxyDefaultOutput() const {
    auto state = AudioDeviceClassState::current();
    std::lock_guard lock(state->registryLock);
    auto it = state->registry.find(defaultSystemOutputAudioDeviceUniqueID());
    return it != state->registry.end() && it->second.get() == this;
}

DefaultSystemOutputAudioDevice::DefaultSystemOutputAudioDevice(std::string name)
    : AudioDevice(ProxyTag{}), customDeviceName_(std::move(name)) {}

std::shared_ptr<DefaultSystemOutputAudioDevice> DefaultSystemOutputAudioDevice::initWithName(const std::string& name) {
    return std::make_shared<DefaultSystemOutputAudioDevice>(name);
}

bool DefaultSystemOutputAudioDevice::isEqual(const AudioDevicePtr& other) const {
    if (other.get() == this) return true;
    return AudioDevice::isEqual(other);
}

AudioObjectID DefaultSystemOutputAudioDevice::deviceID() const {
    auto d = defaultOutputDevice();
    return d ? d->deviceID() : 0;
}
std::shared_ptr<AudioDeviceNotificationDelegate> DefaultSystemOutputAudioDevice::delegate() const {
    auto d = defaultOutputDevice();
    return d ? d->delegate() : nullptr;
}
float DefaultSystemOutputAudioDevice::volume() {
    auto d = defaultOutputDevice();
    return d ? d->outputVolume() : 0;
}
void DefaultSystemOutputAudioDevice::setVolume(float value) {
    if (auto d = defaultOutputDevice()) d->setOutputVolume(value);
}
float DefaultSystemOutputAudioDevice::inputVolume() {
    auto d = defaultOutputDevice();
    return d ? d->inputVolume() : 0;
}
void DefaultSystemOutputAudioDevice::setInputVolume(float value) {
    if (auto d = defaultOutputDevice()) d->setInputVolume(value);
}
bool DefaultSystemOutputAudioDevice::isAlive() const {
    auto d = defaultOutputDevice();
    return d && d->isAlive();
}
bool DefaultSystemOutputAudioDevice::hasMasterOutputVolume() const {
    auto d = defaultOutputDevice();
    return d && d->hasMasterOutputVolume();
}
bool DefaultSystemOutputAudioDevice::hasMasterInputVolume() const {
    auto d = defaultOutputDevice();
    return d && d->hasMasterInputVolume();
}
bool DefaultSystemOutputAudioDevice::mono() const {
    auto d = defaultOutputDevice();
    return d && d->mono();
}
double DefaultSystemOutputAudioDevice::averageInputVolumeAcrossAllChannels() {
    auto d = defaultOutputDevice();
    return d ? d->averageInputVolumeAcrossAllChannels() : 0;
}
CAHALAudioDevice* DefaultSystemOutputAudioDevice::coreAudioDevice() const {
    auto d = defaultOutputDevice();
    return d ? d->coreAudioDevice() : nullptr;
}
double DefaultSystemOutputAudioDevice::nominalSampleRate() const {
    auto d = defaultOutputDevice();
    return d ? d->nominalSampleRate() : 0;
}
uint32_t DefaultSystemOutputAudioDevice::deviceMaxVariableBufferSizeInFrames() const {
    auto d = defaultOutputDevice();
    return d ? d->deviceMaxVariableBufferSizeInFrames() : 0;
}
std::optional<std::string> DefaultSystemOutputAudioDevice::currentRecordingDatasource() const {
    auto d = defaultOutputDevice();
    return d ? d->currentRecordingDatasource() : std::nullopt;
}
void DefaultSystemOutputAudioDevice::setCurrentRecordingDatasource(const std::string& name) {
    if (auto d = defaultOutputDevice()) d->setCurrentRecordingDatasource(name);
}
std::optional<std::string> DefaultSystemOutputAudioDevice::currentPlaybackDatasource() const {
    auto d = defaultOutputDevice();
    return d ? d->currentPlaybackDatasource() : std::nullopt;
}
void DefaultSystemOutputAudioDevice::setCurrentPlaybackDatasource(const std::string& name) {
    if (auto d = defaultOutputDevice()) d->setCurrentPlaybackDatasource(name);
}
std::vector<AudioChannelPtr> DefaultSystemOutputAudioDevice::recordChannels() {
    auto d = defaultOutputDevice();
    return d ? d->recordChannels() : std::vector<AudioChannelPtr>{};
}
uint32_t DefaultSystemOutputAudioDevice::recordingChannelCount() {
    auto d = defaultOutputDevice();
    return d ? d->recordingChannelCount() : 0;
}
std::vector<AudioChannelPtr> DefaultSystemOutputAudioDevice::playbackChannels() {
    auto d = defaultOutputDevice();
    return d ? d->playbackChannels() : std::vector<AudioChannelPtr>{};
}
uint32_t DefaultSystemOutputAudioDevice::playbackChannelCount() {
    auto d = defaultOutputDevice();
    return d ? d->playbackChannelCount() : 0;
}
uint32_t DefaultSystemOutputAudioDevice::safetyOffset() const {
    auto d = defaultOutputDevice();
    return d ? d->safetyOffset() : 0;
}
uint32_t DefaultSystemOutputAudioDevice::bufferSizeInFrames() const {
    auto d = defaultOutputDevice();
    return d ? d->bufferSizeInFrames() : 0;
}
nlohmann::json DefaultSystemOutputAudioDevice::momentoDictionary() {
    auto d = defaultOutputDevice();
    return d ? d->momentoDictionary() : nlohmann::json();
}
void DefaultSystemOutputAudioDevice::setMomentoDictionary(const nlohmann::json& memento) {
    if (auto d = defaultOutputDevice()) d->setMomentoDictionary(memento);
}

// ---- default switching ----

namespace {
void makeDefault(AudioDevice& device, bool isInput) {
    const char* side = isInput ? "input" : "output";
    auto id = device.deviceID();
    if (id == 0) {
        QTR_LOG_ERROR(audiolog::standard(), "We couldn't make {} the default {} device - the device ID is zero",
                      device.description(), side);
        return;
    }
    try {
        try {
            CAHALAudioSystemObject().SetDefaultAudioDevice(isInput, false, id);
        } catch (const CAException& e) {
            throw QTRException("Audio", fmt::format("CoreAudio exception , code {}", e.GetError()));
        }
    } catch (const QTRException& e) {
        if (isInput) {
            QTR_LOG_ERROR(audiolog::standard(),
                          "Exception occurred while attempting to set {} as the default input device. {}",
                          device.description(), e.what());
        } else {
            QTR_LOG_ERROR(audiolog::standard(),
                          "Exception occured while attempting to set {} as the default output device. {}",
                          device.description(), e.what());
        }
    }
}
}  // namespace

void AudioDevice::makeDefaultOutputDevice() { makeDefault(*this, false); }
void AudioDevice::makeDefaultInputDevice() { makeDefault(*this, true); }

void AudioDevice::setBuiltInOutputPattern(const std::string& pattern) {
    std::lock_guard lock(patternMutex());
    patternText() = pattern;
}

AudioDevicePtr AudioDevice::firstNonAirplayAppleOutputDevice() {
    std::optional<std::regex> expression;
    {
        std::lock_guard lock(patternMutex());
        try {
            expression.emplace(patternText(), std::regex::icase | std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Reg ex didn't compile cannot match apple devices: {}", e.what());
            return nullptr;
        }
    }
    for (auto& device : outputDevices()) {
        if (device->isAirPlay()) continue;
        if (std::regex_search(device->deviceUID(), *expression)) return device;
    }
    return nullptr;
}

// ---- capture driver ----

AudioDevicePtr AudioDevice::DovovoAudioCaptureDevice() {
    return hideCaptureDevices ? nullptr : deviceForCoreAudioUID(kLegacyCaptureUID);
}
AudioDevicePtr AudioDevice::qtrAudioCaptureHALDevice() {
    return hideCaptureDevices ? nullptr : deviceForCoreAudioUID(kCaptureUID);
}
AudioDevicePtr AudioDevice::qtrAudioCaptureHALPreviewDevice() {
    return hideCaptureDevices ? nullptr : deviceForCoreAudioUID(kPreviewUID);
}

AudioDevicePtr AudioDevice::designatedApplicationAudioDevice() {
    if (useNewDriver) {
        if (auto d = qtrAudioCaptureHALDevice()) return d;
    }
    return DovovoAudioCaptureDevice();
}

AudioDevicePtr AudioDevice::designatedApplicationAudioCapturePreviewDevice() {
    if (!useNewDriver) return DovovoAudioCaptureDevice();
    if (usePreviewAsSource) {
        if (auto preview = qtrAudioCaptureHALPreviewDevice()) return preview;
    }
    return qtrAudioCaptureHALDevice();
}

std::vector<std::string> AudioDevice::applicationAudioCaptureDeviceIDs() { return {kLegacyCaptureUID, kCaptureUID}; }

bool AudioDevice::isApplicationAudioCaptureDevice() const {
    auto uid = deviceUID();
    return uid == kLegacyCaptureUID || uid == kCaptureUID;
}

void AudioDevice::useTheNewQTRAudioHALCaptureDevicePlease() { useNewDriver = true; }
void AudioDevice::dontUseTheNewQTRAudioHALCaptureDevicePlease() { useNewDriver = false; }
bool AudioDevice::willUseNewQTRAudioHALDriver() { return useNewDriver; }
void AudioDevice::optIntoUsingHALPreviewAsSource() { usePreviewAsSource = true; }
void AudioDevice::optOutOfUsingHALPreviewAsSource() { usePreviewAsSource = false; }
bool AudioDevice::haveOptedIntoUsingHALPreviewAsSource() { return usePreviewAsSource; }

void AudioDevice::_debug_toggleExistenceOfAudioCaptureDriver() {
    hideCaptureDevices = !hideCaptureDevices;
    audiodevice::postNotification(kAudioDevicesChanged);
}

void AudioDevice::_debug_setAudioDriversExistDontReturnNil(bool post) {
    hideCaptureDevices = false;
    if (post) audiodevice::postNotification(kAudioDevicesChanged);
}

void AudioDevice::logAnalytics(AnalyticsProtocol& analytics) {
    analytics.logEvent("audio", {{"qtrac_installed", qtrAudioCaptureHALDevice() ? "true" : "false"},
                                 {"num_input_devices", std::to_string(inputDevices().size())},
                                 {"num_output_devices", std::to_string(outputDevices().size())}});
}

}  // namespace qtr
