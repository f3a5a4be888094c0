#include "QTRAudio2/AudioSession/AudioRecordingState.h"

#include <functional>
#include <stdexcept>

namespace qtr {

namespace {
std::optional<CaptureDevice> microphoneFor(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    auto device = AudioDevice::deviceForCoreAudioUID(*id);
    if (!device || !device->isAlive()) return std::nullopt;
    CaptureDevice capture;
    capture.uniqueID = *id;
    capture.localizedName = device->deviceName();
    capture.mediaTypes = {MediaType::audio};
    capture.deviceType = CaptureDeviceType::builtInMicrophone;
    return capture;
}
}  // namespace

void AudioRecordingState::setSelectedMicrophoneID(std::optional<std::string> id) {
    selectedMicrophoneID_ = std::move(id);
    selectedMicrophone_ = microphoneFor(selectedMicrophoneID_);
}

std::vector<AudioDevicePtr> AudioRecordingState::allDevicesInvolvedInAudio() const {
    std::vector<AudioDevicePtr> devices;
    if (selectedMicrophone_) {
        if (auto d = selectedMicrophone_->qtrAudioDevice()) devices.push_back(d);
    }
    if (recordAppAudio) {
        if (auto capture = AudioDevice::qtrAudioCaptureHALDevice()) devices.push_back(capture);
    }
    return devices;
}

nlohmann::json AudioRecordingState::toJSON() const {
    nlohmann::json j = nlohmann::json::object();
    if (selectedMicrophoneID_) j["selectedMicID"] = *selectedMicrophoneID_;
    j["appAudio"] = recordAppAudio;
    return j;
}

AudioRecordingState AudioRecordingState::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("audio recording state: not an object");
    AudioRecordingState state;
    if (auto it = json.find("selectedMicID"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw std::invalid_argument("audio recording state: \"selectedMicID\" is not a string");
        state.setSelectedMicrophoneID(it->get<std::string>());
    }
    if (auto it = json.find("appAudio"); it != json.end()) {
        if (!it->is_boolean()) throw std::invalid_argument("audio recording state: \"appAudio\" is not a boolean");
        state.recordAppAudio = it->get<bool>();
    }
    return state;
}

std::size_t AudioRecordingState::hash() const {
    std::size_t h = std::hash<bool>{}(recordAppAudio);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(selectedMicrophoneID_ ? 1 : 0);
    if (selectedMicrophoneID_) mix(std::hash<std::string>{}(*selectedMicrophoneID_));
    return h;
}

std::optional<std::optional<std::string>> AudioRecordingActions::selectMicrophonePayload() const {
    if (auto* s = std::get_if<SelectMicrophone>(&value)) return s->id;
    return std::nullopt;
}

std::optional<bool> AudioRecordingActions::recordAppAudioPayload() const {
    if (auto* r = std::get_if<RecordAppAudio>(&value)) return r->flag;
    return std::nullopt;
}

void recordingStateReducer(const AudioRecordingActions& action, AudioRecordingState& state) {
    if (auto* s = std::get_if<AudioRecordingActions::SelectMicrophone>(&action.value))
        state.setSelectedMicrophoneID(s->id);
    else if (auto* r = std::get_if<AudioRecordingActions::RecordAppAudio>(&action.value))
        state.recordAppAudio = r->flag;
}

AudioRecordingUIState& AudioRecordingUIState::shared() {
    static AudioRecordingUIState state;
    return state;
}

std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> AudioRecordingUIState::powerSubjectFor(const std::string& id) {
    auto& slot = publisherCache_[id];
    if (!slot) slot = std::make_shared<rx::CurrentValueSubject<AudioLevel>>(AudioLevel::minimum());
    return slot;
}

}  // namespace qtr
