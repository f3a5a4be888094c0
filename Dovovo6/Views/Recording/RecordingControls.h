// What the recording controls work with, handed down by their owner instead of read from
// process-wide objects: the application store, the recording state store, the recording
// history, the preferences and the way to reach the application delegate. Main thread.
//
//   RecordingControls controls{store, recordingStore, history, &prefs,
//                              [](RecordingRequest r) { /* send to the delegate */ }};
//   auto* button = new RecordingButton(controls, [&](bool start) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QColor>

#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"

namespace dovovo {

class Preferences;

// The five requests a control can send to the application delegate.
enum class RecordingRequest { start, stop, pause, resume, abort };
std::string requestName(RecordingRequest request);

struct RecordingControls {
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<V6VideoRecordingStore> recording;
    std::shared_ptr<RecordingHistoryStore> history;
    Preferences* preferences = nullptr;
    // Sends the request to the application delegate; does nothing while there is none.
    std::function<void(RecordingRequest)> send;

    void request(RecordingRequest r) const {
        if (send) send(r);
    }
    RecordingStatus status() const {
        return recording ? recording->currentRecordingState.value().recordingState : RecordingStatus::notRecording;
    }
};

// countdown, starting, recording and paused: a recording under way.
bool recordingActive(RecordingStatus status);

// The recording store's state, consecutive equal states dropped, delivered on the main queue.
std::shared_ptr<ObservableValue<V6VideoRecordingState>> recordingStateObservable(V6VideoRecordingStore& store);

// The tints of the status symbols.
namespace tint {
inline const QColor red{0xFF, 0x3B, 0x30};
inline const QColor orange{0xFF, 0x95, 0x00};
inline const QColor yellow{0xFF, 0xCC, 0x00};
inline const QColor green{0x34, 0xC7, 0x59};
inline const QColor cyan{0x32, 0xAD, 0xE6};
inline const QColor gray{0x8E, 0x8E, 0x93};
// The texts of a history entry whose file is gone.
inline const QColor missing{0xFF, 0x00, 0x00};
}  // namespace tint

}  // namespace dovovo
