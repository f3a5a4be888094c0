// The state of an audio-recording front end (the chosen microphone, whether application
// audio is recorded), its actions and reducer, its JSON form, and a cache of level
// publishers that views subscribe to by stream name.
//
//   AudioRecordingState state;
//   recordingStateReducer(AudioRecordingActions::selectMicrophone("mic_sink.monitor"), state);
//   auto json = state.toJSON();   // {"selectedMicID": "...", "appAudio": false}
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

struct QTR_AUDIO2_EXPORT AudioRecordingState {
    bool recordAppAudio = false;
    const std::optional<std::string>& selectedMicrophoneID() const { return selectedMicrophoneID_; }
    // Also looks the microphone up again.
    void setSelectedMicrophoneID(std::optional<std::string> id);
    const std::optional<CaptureDevice>& selectedMicrophone() const { return selectedMicrophone_; }

    static AudioRecordingState empty() { return {}; }

    // The microphone's audio device first (when known), then the application-audio
    // capture device (when recording it and installed).
    std::vector<AudioDevicePtr> allDevicesInvolvedInAudio() const;

    nlohmann::json toJSON() const;
    // Missing keys keep their defaults; a key of the wrong type throws
    // std::invalid_argument naming it.
    static AudioRecordingState fromJSON(const nlohmann::json& json);

    // Equal when the choices are equal (the looked-up device takes no part); the hash
    // follows the same fields.
    friend bool operator==(const AudioRecordingState& a, const AudioRecordingState& b) {
        return a.recordAppAudio == b.recordAppAudio && a.selectedMicrophoneID_ == b.selectedMicrophoneID_;
    }
    std::size_t hash() const;

private:
    std::optional<std::string> selectedMicrophoneID_;
    std::optional<CaptureDevice> selectedMicrophone_;
};

struct QTR_AUDIO2_EXPORT AudioRecordingActions {
    struct SelectMicrophone {
        std::optional<std::string> id;
    };
    struct RecordAppAudio {
        bool flag = false;
    };
    std::variant<SelectMicrophone, RecordAppAudio> value;

    static AudioRecordingActions selectMicrophone(std::optional<std::string> id) { return {SelectMicrophone{std::move(id)}}; }
    static AudioRecordingActions recordAppAudio(bool flag) { return {RecordAppAudio{flag}}; }
    bool isSelectMicrophone() const { return std::holds_alternative<SelectMicrophone>(value); }
    bool isRecordAppAudio() const { return std::holds_alternative<RecordAppAudio>(value); }
    // The payload when the action is that case.
    std::optional<std::optional<std::string>> selectMicrophonePayload() const;
    std::optional<bool> recordAppAudioPayload() const;
};

// A plain function: applies the action to the state.
QTR_AUDIO2_EXPORT void recordingStateReducer(const AudioRecordingActions& action, AudioRecordingState& state);

// Level publishers by stream name, made on first request (starting at AudioLevel::minimum)
// and kept. One thread at a time.
class QTR_AUDIO2_EXPORT AudioRecordingUIState {
public:
    static AudioRecordingUIState& shared();
    std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> powerSubjectFor(const std::string& id);
    std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> silent() { return powerSubjectFor("silentPublisher"); }
    std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> operator[](const std::string& id) { return powerSubjectFor(id); }
    std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> operator[](const char* id) { return powerSubjectFor(id); }
    std::shared_ptr<rx::CurrentValueSubject<AudioLevel>> operator[](const std::optional<std::string>& id) {
        return id ? powerSubjectFor(*id) : silent();
    }

private:
    std::map<std::string, std::shared_ptr<rx::CurrentValueSubject<AudioLevel>>> publisherCache_;
};

struct QTR_AUDIO2_EXPORT SelectedDevices {
    std::optional<CaptureDevice> micDevice;
    std::optional<CaptureDevice> qtrAudioCapture;
    AudioDevicePtr previewDevice;
};

}  // namespace qtr
