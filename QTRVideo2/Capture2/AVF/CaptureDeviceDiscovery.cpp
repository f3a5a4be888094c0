#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {
namespace {

// How long opening waits for the sound server to say the device records: it answers within
// a few milliseconds unless it is stuck.
constexpr auto kOpenTimeout = std::chrono::seconds(5);

std::mutex gSourcesMutex;
std::shared_ptr<platform::VideoDeviceSource> gVideo;
CaptureDeviceDiscovery::AudioDeviceLister gAudio;

std::vector<CaptureDevice> systemMicrophones() {
    std::vector<CaptureDevice> result;
    for (const auto& device : AudioDevice::inputDevices()) {
        if (!device) continue;
        CaptureDevice d;
        d.uniqueID = device->deviceUID();
        d.localizedName = device->deviceName();
        d.mediaTypes = {MediaType::audio};
        d.deviceType = CaptureDeviceType::builtInMicrophone;
        result.push_back(d);
    }
    return result;
}

std::vector<CaptureDevice> allCameras() {
    std::vector<CaptureDevice> result;
    for (const auto& info : CaptureDeviceDiscovery::videoSource()->videoDevices()) {
        CaptureDevice d;
        d.uniqueID = info.uniqueID;
        d.localizedName = info.localizedName;
        d.modelID = info.modelID;
        d.devicePath = info.devicePath;
        d.mediaTypes = {MediaType::video};
        d.deviceType = CaptureDeviceType::external;
        result.push_back(d);
    }
    return result;
}

std::vector<CaptureDevice> allMicrophones() {
    CaptureDeviceDiscovery::AudioDeviceLister lister;
    {
        std::lock_guard lock(gSourcesMutex);
        lister = gAudio;
    }
    return lister ? lister() : systemMicrophones();
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::vector<CaptureDeviceType> CaptureDeviceDiscovery::standardTypes() {
    return {CaptureDeviceType::builtInMicrophone, CaptureDeviceType::builtInWideAngleCamera,
            CaptureDeviceType::externalUnknown, CaptureDeviceType::deskViewCamera};
}

void CaptureDeviceDiscovery::sortDevices(std::vector<CaptureDevice>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const CaptureDevice& a, const CaptureDevice& b) {
        return lower(a.localizedName) < lower(b.localizedName);
    });
}

std::vector<CaptureDevice> CaptureDeviceDiscovery::discoverAudioDevices() {
    auto devices = allMicrophones();
    sortDevices(devices);
    return devices;
}

std::vector<CaptureDevice> CaptureDeviceDiscovery::discoverVideoDevices(bool includingBuiltInCamera,
                                                                        bool includingIOSDevices) {
    // Every V4L2 camera counts as external; built-in cameras are V4L2 nodes too, so the
    // first flag adds nothing more here.
    (void)includingBuiltInCamera;
    auto devices = allCameras();
    if (includingIOSDevices) {
        auto phones = discoverConnectediOSDevices();
        devices.insert(devices.end(), phones.begin(), phones.end());
    }
    sortDevices(devices);
    return devices;
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::discoverBuiltInCameraDevice() {
    auto cameras = allCameras();
    if (cameras.empty()) return std::nullopt;
    return cameras.front();
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::deviceFor(const std::optional<std::string>& uniqueID) {
    if (!uniqueID) return std::nullopt;
    for (auto& d : allCameras())
        if (d.uniqueID == *uniqueID) return d;
    for (auto& d : allMicrophones())
        if (d.uniqueID == *uniqueID) return d;
    return std::nullopt;
}

std::optional<CaptureDevice> CaptureDeviceDiscovery::captureDeviceForAudioDevice(const AudioDevice& device) {
    return deviceFor(device.deviceUID());
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceDiscovery::inputDeviceForAudioDevice(const AudioDevice& device,
                                                                                     QTRError* error,
                                                                                     CaptureDeviceInput::SampleHandler handler) {
    auto captureDevice = captureDeviceForAudioDevice(device);
    if (!captureDevice) return nullptr;
    const auto refuse = [&](const std::string& why) -> std::shared_ptr<CaptureDeviceInput> {
        QTRError::create(error, "Could not open " + captureDevice->localizedName + " for capture: " + why);
        return nullptr;
    };
    const std::uint32_t channels = device.numberOfChannels(true);
    if (channels == 0) return refuse("it has no input channels");
    const double rate = device.nominalSampleRate();
    auto backend = platform::io::ioBackend();
    if (!backend) return refuse("no audio backend is installed");
    std::shared_ptr<CaptureDeviceInput> input(
        new CaptureDeviceInput(*captureDevice, rate > 0 ? rate : 48000, channels, std::move(handler)));
    if (auto why = input->open(*backend)) return refuse(*why);
    return input;
}

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice device, double sampleRate, std::uint32_t channels,
                                       SampleHandler handler)
    : device_(std::move(device)), sampleRate_(sampleRate), channels_(channels), handler_(std::move(handler)) {}

CaptureDeviceInput::~CaptureDeviceInput() {
    // The stream calls into this object: it stops and joins its threads before anything goes.
    if (stream_) stream_->stop();
    stream_.reset();
}

std::optional<std::string> CaptureDeviceInput::open(platform::io::Backend& backend) {
    platform::io::StreamRequest request;
    request.device = device_.uniqueID;
    request.direction = platform::io::Direction::capture;
    request.sampleRate = sampleRate_;
    request.channels = channels_;
    request.streamName = device_.localizedName.empty() ? device_.uniqueID : device_.localizedName;
    std::string why;
    stream_ = backend.open(request, this, &why);
    if (!stream_) return why.empty() ? "the sound backend refused the stream" : why;
    {
        std::lock_guard lock(mutex_);
        state_ = platform::io::StreamState::starting;
    }
    if (!stream_->start(&why)) {
        stream_.reset();
        return why.empty() ? "the stream did not start" : why;
    }
    std::unique_lock lock(mutex_);
    const bool answered = stateSeen_.wait_for(lock, kOpenTimeout, [this] {
        return state_ == platform::io::StreamState::running || state_ == platform::io::StreamState::failed;
    });
    if (answered && state_ == platform::io::StreamState::running) return std::nullopt;
    std::string reason = answered ? (failure_.empty() ? "the stream failed" : failure_)
                                  : "the device did not start recording within 5 seconds";
    lock.unlock();
    stream_->stop();
    stream_.reset();
    return reason;
}

bool CaptureDeviceInput::isRunning() const {
    std::lock_guard lock(mutex_);
    return state_ == platform::io::StreamState::running;
}

std::string CaptureDeviceInput::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void CaptureDeviceInput::ioCapture(const float* interleaved, std::uint32_t frames,
                                   const platform::io::IoTime& time) noexcept {
    if (handler_) handler_(interleaved, frames, time);
}

void CaptureDeviceInput::stateChanged(platform::io::StreamState state, const std::string& error) noexcept {
    {
        std::lock_guard lock(mutex_);
        // A failure stays a failure: the stop that follows it does not make it a clean end.
        if (state_ == platform::io::StreamState::failed) return;
        state_ = state;
        if (state == platform::io::StreamState::failed) failure_ = error;
    }
    stateSeen_.notify_all();
}

void CaptureDeviceDiscovery::setSources(std::shared_ptr<platform::VideoDeviceSource> video, AudioDeviceLister audio) {
    std::lock_guard lock(gSourcesMutex);
    gVideo = std::move(video);
    gAudio = std::move(audio);
}

std::shared_ptr<platform::VideoDeviceSource> CaptureDeviceDiscovery::videoSource() {
    std::lock_guard lock(gSourcesMutex);
    return gVideo ? gVideo : platform::VideoDeviceSource::system();
}

}  // namespace qtr
