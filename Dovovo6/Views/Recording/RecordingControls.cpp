#include "Dovovo6/Views/Recording/RecordingControls.h"

namespace dovovo {

std::string requestName(RecordingRequest request) {
    switch (request) {
        case RecordingRequest::start: return "startRecording";
        case RecordingRequest::stop: return "stopRecording";
        case RecordingRequest::pause: return "pauseRecording";
        case RecordingRequest::resume: return "resumeRecording";
        case RecordingRequest::abort: return "abortRecording";
    }
    return "";
}

bool recordingActive(RecordingStatus status) {
    return status == RecordingStatus::countdown || status == RecordingStatus::starting ||
           status == RecordingStatus::recording || status == RecordingStatus::paused;
}

std::shared_ptr<ObservableValue<V6VideoRecordingState>> recordingStateObservable(V6VideoRecordingStore& store) {
    return ObservablePublisher<V6VideoRecordingState>::make(store.currentRecordingState.publisher().removeDuplicates(),
                                                            store.currentRecordingState.value());
}

}  // namespace dovovo
