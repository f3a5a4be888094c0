#include "platform/pulse/FakeAudioHal.h"
#include "platform/clock/HostClock.h"

#include <algorithm>
#include <ctime>

namespace qtr::platform {

AudioStreamBasicDescription FakeAudioHal::floatFormat(uint32_t channels, double rate) {
    AudioStreamBasicDescription f;
    f.sampleRate = rate;
    f.formatID = kAudioFormatLinearPCM;
    f.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.bytesPerFrame = 4 * channels;
    f.bytesPerPacket = f.bytesPerFrame;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 32;
    return f;
}

FakeAudioHal::Device FakeAudioHal::makeDevice(const std::string& uid, const std::string& name, uint32_t inputChannels,
                                              uint32_t outputChannels) {
    Device d;
    d.uid = uid;
    d.name = name;
    auto side = [&](uint32_t channels, uint32_t scope, std::vector<AudioStreamBasicDescription>& streams) {
        if (channels == 0) return;
        streams.push_back(floatFormat(channels, d.sampleRate));
        for (uint32_t e = 0; e <= channels; ++e) d.volumeControls[{scope, e}] = Control{};
        d.muteControls[{scope, 0}] = Control{};
    };
    side(inputChannels, kAudioObjectPropertyScopeInput, d.inputStreams);
    side(outputChannels, kAudioObjectPropertyScopeOutput, d.outputStreams);
    return d;
}

OSStatus FakeAudioHal::begin(const char* call) const {
    std::lock_guard lock(mutex_);
    ++calls_[call];
    if (failAll_) return *failAll_;
    auto it = failures_.find(call);
    return it == failures_.end() ? kAudioHardwareNoError : it->second;
}

void FakeAudioHal::failCall(const std::string& call, OSStatus status) {
    std::lock_guard lock(mutex_);
    failures_[call] = status;
}

void FakeAudioHal::failAllCalls(OSStatus status) {
    std::lock_guard lock(mutex_);
    failAll_ = status;
}

void FakeAudioHal::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    failAll_.reset();
}

int FakeAudioHal::callCount(const std::string& call) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
}

FakeAudioHal::Device* FakeAudioHal::find(AudioObjectID device) {
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : &it->second;
}

AudioObjectID FakeAudioHal::assign(Device& device) {
    AudioObjectID id = nextID_++;
    std::vector<AudioObjectID> in, out;
    for (size_t i = 0; i < device.inputStreams.size(); ++i) {
        streams_[nextID_] = StreamRef{id, true, i};
        in.push_back(nextID_++);
    }
    for (size_t i = 0; i < device.outputStreams.size(); ++i) {
        streams_[nextID_] = StreamRef{id, false, i};
        out.push_back(nextID_++);
    }
    deviceStreams_[id] = {in, out};
    devices_[id] = device;
    order_.push_back(id);
    return id;
}

AudioObjectID FakeAudioHal::addDevice(Device device) {
    AudioObjectID id;
    {
        std::lock_guard lock(mutex_);
        removed_.erase(device.uid);
        id = assign(device);
    }
    announce(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices});
    return id;
}

void FakeAudioHal::removeDevice(const std::string& uid) {
    AudioObjectID gone = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, d] : devices_) {
            if (d.uid == uid) gone = id;
        }
        if (gone == 0) return;
        removed_[uid] = devices_[gone];
        devices_.erase(gone);
        deviceStreams_.erase(gone);
        std::erase_if(streams_, [&](const auto& s) { return s.second.device == gone; });
        std::erase(order_, gone);
    }
    announce(gone, {kAudioDevicePropertyDeviceIsAlive});
    announce(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices});
}

AudioObjectID FakeAudioHal::replugDevice(const std::string& uid) {
    Device d;
    {
        std::lock_guard lock(mutex_);
        auto it = removed_.find(uid);
        if (it == removed_.end()) return 0;
        d = it->second;
    }
    return addDevice(d);
}

bool FakeAudioHal::modifyDevice(AudioObjectID device, const std::function<void(Device&)>& edit) {
    std::lock_guard lock(mutex_);
    auto* d = find(device);
    if (!d) return false;
    edit(*d);
    return true;
}

void FakeAudioHal::makeDefault(bool isInput, bool isSystem, AudioObjectID device) {
    uint32_t selector;
    {
        std::lock_guard lock(mutex_);
        if (isInput) {
            defaultInput_ = device;
            selector = kAudioHardwarePropertyDefaultInputDevice;
        } else if (isSystem) {
            defaultSystemOutput_ = device;
            selector = kAudioHardwarePropertyDefaultSystemOutputDevice;
        } else {
            defaultOutput_ = device;
            selector = kAudioHardwarePropertyDefaultOutputDevice;
        }
    }
    announce(kAudioObjectSystemObject, {selector});
}

void FakeAudioHal::restartServer() {
    {
        std::lock_guard lock(mutex_);
        auto order = order_;
        std::map<AudioObjectID, AudioObjectID> renamed;
        std::vector<Device> kept;
        for (auto id : order) kept.push_back(devices_[id]);
        devices_.clear();
        streams_.clear();
        deviceStreams_.clear();
        order_.clear();
        for (size_t i = 0; i < kept.size(); ++i) renamed[order[i]] = assign(kept[i]);
        auto remap = [&](AudioObjectID& id) { id = renamed.count(id) ? renamed[id] : 0; };
        remap(defaultOutput_);
        remap(defaultInput_);
        remap(defaultSystemOutput_);
    }
    announce(kAudioObjectSystemObject, {kAudioHardwarePropertyServiceRestarted});
    announce(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices});
}

void FakeAudioHal::announce(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    listeners_.deliver(object, {address});
}

// ---- system object ----

OSStatus FakeAudioHal::getDevices(std::vector<AudioObjectID>& out) {
    if (auto s = begin("getDevices")) return s;
    std::lock_guard lock(mutex_);
    out.clear();
    for (auto id : order_) {
        if (!devices_[id].hidden) out.push_back(id);
    }
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHal::getDeviceForUID(const std::string& uid, AudioObjectID& out) {
    if (auto s = begin("getDeviceForUID")) return s;
    std::lock_guard lock(mutex_);
    out = 0;
    for (auto& [id, d] : devices_) {
        if (d.uid == uid) out = id;
    }
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHal::getDefaultDevice(bool isInput, bool isSystem, AudioObjectID& out) {
    if (auto s = begin("getDefaultDevice")) return s;
    std::lock_guard lock(mutex_);
    out = isInput ? defaultInput_ : (isSystem ? defaultSystemOutput_ : defaultOutput_);
    if (out && !devices_.count(out)) out = 0;
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHal::setDefaultDevice(bool isInput, bool isSystem, AudioObjectID device) {
    if (auto s = begin("setDefaultDevice")) return s;
    {
        std::lock_guard lock(mutex_);
        if (!find(device)) return kAudioHardwareBadDeviceError;
    }
    makeDefault(isInput, isSystem, device);
    return kAudioHardwareNoError;
}

// ---- devices ----

namespace {
// The field of the control at (scope, element) of `controls` into `out`.
template <class Controls, class Field, class T>
OSStatus readControl(const Controls& controls, uint32_t scope, uint32_t element, Field field, T& out) {
    auto it = controls.find({scope, element});
    if (it == controls.end()) return kAudioHardwareUnknownPropertyError;
    out = it->second.*field;
    return 0;
}
// `value` into the field of the control at (scope, element) of `controls`, when it is settable.
template <class Controls, class Field, class T>
OSStatus writeControl(Controls& controls, uint32_t scope, uint32_t element, Field field, T value) {
    auto it = controls.find({scope, element});
    if (it == controls.end()) return kAudioHardwareUnknownPropertyError;
    if (!it->second.settable) return kAudioHardwareIllegalOperationError;
    it->second.*field = value;
    return 0;
}
}  // namespace

#define QTR_FAKE_DEVICE(call)                           \
    if (auto s = begin(call)) return s;                 \
    std::lock_guard lock(mutex_);                       \
    Device* d = find(device);                           \
    if (!d) return kAudioHardwareBadObjectError;

OSStatus FakeAudioHal::getName(AudioObjectID device, std::string& out) {
    QTR_FAKE_DEVICE("getName");
    out = d->name;
    return 0;
}

OSStatus FakeAudioHal::getManufacturer(AudioObjectID device, std::string& out) {
    QTR_FAKE_DEVICE("getManufacturer");
    out = d->manufacturer;
    return 0;
}

OSStatus FakeAudioHal::getDeviceUID(AudioObjectID device, std::string& out) {
    QTR_FAKE_DEVICE("getDeviceUID");
    out = d->uid;
    return 0;
}

OSStatus FakeAudioHal::getIsAlive(AudioObjectID device, bool& out) {
    if (auto s = begin("getIsAlive")) return s;
    std::lock_guard lock(mutex_);
    Device* d = find(device);
    out = d && d->alive;
    return 0;
}

OSStatus FakeAudioHal::getIsRunning(AudioObjectID device, bool& out) {
    QTR_FAKE_DEVICE("getIsRunning");
    out = d->running;
    return 0;
}

OSStatus FakeAudioHal::getTransportType(AudioObjectID device, uint32_t& out) {
    QTR_FAKE_DEVICE("getTransportType");
    out = d->transport;
    return 0;
}

OSStatus FakeAudioHal::getNominalSampleRate(AudioObjectID device, double& out) {
    QTR_FAKE_DEVICE("getNominalSampleRate");
    out = d->sampleRate;
    return 0;
}

OSStatus FakeAudioHal::setNominalSampleRate(AudioObjectID device, double rate) {
    QTR_FAKE_DEVICE("setNominalSampleRate");
    if (!d->sampleRateSettable && rate != d->sampleRate) return kAudioHardwareUnsupportedOperationError;
    d->sampleRate = rate;
    return 0;
}

OSStatus FakeAudioHal::getIOBufferSize(AudioObjectID device, uint32_t& frames) {
    QTR_FAKE_DEVICE("getIOBufferSize");
    frames = d->ioBufferFrames;
    return 0;
}

OSStatus FakeAudioHal::getMaximumVariableIOBufferSize(AudioObjectID device, uint32_t& frames) {
    QTR_FAKE_DEVICE("getMaximumVariableIOBufferSize");
    if (!d->maxVariableBufferFrames) return kAudioHardwareUnknownPropertyError;
    frames = *d->maxVariableBufferFrames;
    return 0;
}

OSStatus FakeAudioHal::getSafetyOffset(AudioObjectID device, bool isInput, uint32_t& frames) {
    QTR_FAKE_DEVICE(isInput ? "getSafetyOffset.input" : "getSafetyOffset.output");
    frames = isInput ? d->inputSafetyOffset : d->outputSafetyOffset;
    return 0;
}

OSStatus FakeAudioHal::getStreams(AudioObjectID device, bool isInput, std::vector<AudioObjectID>& out) {
    QTR_FAKE_DEVICE("getStreams");
    (void)d;
    auto& s = deviceStreams_[device];
    out = isInput ? s.first : s.second;
    return 0;
}

OSStatus FakeAudioHal::getCurrentTime(AudioObjectID device, AudioTimeStamp& out) {
    QTR_FAKE_DEVICE("getCurrentTime");
    if (!d->running) return kAudioHardwareNotRunningError;
    out.hostTime = uint64_t(qtr::monotonicNanoseconds());
    out.sampleTime = double(out.hostTime) * d->sampleRate / 1e9;
    out.rateScalar = 1.0;
    out.flags |= kAudioTimeStampHostTimeValid;
    return 0;
}

OSStatus FakeAudioHal::getPreferredChannelLayout(AudioObjectID device, bool isInput, uint32_t& layoutTag,
                                                 std::vector<AudioChannelDescription>& out) {
    QTR_FAKE_DEVICE("getPreferredChannelLayout");
    auto it = d->preferredLayout.find(isInput);
    if (it == d->preferredLayout.end()) return kAudioHardwareUnknownPropertyError;
    layoutTag = d->preferredLayoutTag;
    out = it->second;
    return 0;
}

OSStatus FakeAudioHal::getStreamVirtualFormat(AudioObjectID stream, AudioStreamBasicDescription& out) {
    if (auto s = begin("getStreamVirtualFormat")) return s;
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    if (it == streams_.end()) return kAudioHardwareBadStreamError;
    auto& d = devices_[it->second.device];
    out = (it->second.isInput ? d.inputStreams : d.outputStreams)[it->second.index];
    return 0;
}

OSStatus FakeAudioHal::getStreamAvailableVirtualFormats(AudioObjectID stream,
                                                        std::vector<AudioStreamRangedDescription>& out) {
    if (auto s = begin("getStreamAvailableVirtualFormats")) return s;
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    if (it == streams_.end()) return kAudioHardwareBadStreamError;
    auto& d = devices_[it->second.device];
    out.clear();
    auto avail = d.availableFormats.find({it->second.isInput, it->second.index});
    if (avail != d.availableFormats.end()) {
        for (auto& f : avail->second) out.push_back({f, {f.sampleRate, f.sampleRate}});
    } else {
        auto& f = (it->second.isInput ? d.inputStreams : d.outputStreams)[it->second.index];
        out.push_back({f, {f.sampleRate, f.sampleRate}});
    }
    return 0;
}

OSStatus FakeAudioHal::getControlInfo(AudioObjectID device, HalControl control, uint32_t scope, uint32_t element,
                                      bool& exists, bool& settable) {
    QTR_FAKE_DEVICE("getControlInfo");
    exists = settable = false;
    if (control == HalControl::dataSource) {
        exists = element == 0 && d->dataSources.count(scope) > 0;
        settable = exists && d->dataSourceSettable;
        return 0;
    }
    auto& map = control == HalControl::volume ? d->volumeControls : d->muteControls;
    auto it = map.find({scope, element});
    if (it != map.end()) {
        exists = true;
        settable = it->second.settable;
    }
    return 0;
}

OSStatus FakeAudioHal::getVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float& out) {
    QTR_FAKE_DEVICE("getVolumeScalar");
    return readControl(d->volumeControls, scope, element, &Control::volume, out);
}

OSStatus FakeAudioHal::setVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float value) {
    QTR_FAKE_DEVICE("setVolumeScalar");
    return writeControl(d->volumeControls, scope, element, &Control::volume, std::clamp(value, 0.0f, 1.0f));
}

OSStatus FakeAudioHal::getMute(AudioObjectID device, uint32_t scope, uint32_t element, bool& out) {
    QTR_FAKE_DEVICE("getMute");
    return readControl(d->muteControls, scope, element, &Control::mute, out);
}

OSStatus FakeAudioHal::setMute(AudioObjectID device, uint32_t scope, uint32_t element, bool value) {
    QTR_FAKE_DEVICE("setMute");
    return writeControl(d->muteControls, scope, element, &Control::mute, value);
}

OSStatus FakeAudioHal::getCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t& sourceID) {
    QTR_FAKE_DEVICE("getCurrentDataSource");
    if (!d->dataSources.count(scope)) return kAudioHardwareUnknownPropertyError;
    sourceID = d->currentDataSource[scope];
    return 0;
}

OSStatus FakeAudioHal::getAvailableDataSources(AudioObjectID device, uint32_t scope, std::vector<uint32_t>& out) {
    QTR_FAKE_DEVICE("getAvailableDataSources");
    out.clear();
    for (auto& s : d->dataSources[scope]) out.push_back(s.id);
    return 0;
}

OSStatus FakeAudioHal::getDataSourceName(AudioObjectID device, uint32_t scope, uint32_t sourceID, std::string& out) {
    QTR_FAKE_DEVICE("getDataSourceName");
    for (auto& s : d->dataSources[scope]) {
        if (s.id == sourceID) {
            out = s.name;
            return 0;
        }
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus FakeAudioHal::setCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t sourceID) {
    QTR_FAKE_DEVICE("setCurrentDataSource");
    if (!d->dataSourceSettable) return kAudioHardwareIllegalOperationError;
    d->currentDataSource[scope] = sourceID;
    return 0;
}

#undef QTR_FAKE_DEVICE

OSStatus FakeAudioHal::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           ListenerFn fn, ListenerToken& token) {
    if (auto s = begin("addPropertyListener")) return s;
    token = listeners_.add(object, address, std::move(fn));
    return 0;
}

OSStatus FakeAudioHal::removePropertyListener(ListenerToken token) {
    if (auto s = begin("removePropertyListener")) return s;
    return listeners_.remove(token) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

}  // namespace qtr::platform
