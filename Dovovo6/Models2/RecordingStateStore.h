// The live state of the one recording the application can run: its phase, schedule, movie
// file, clock times and a refresh counter. A plain store (no middleware, no undo); any
// thread may dispatch (the renderer, the writer, the delegate): dispatches wait for each
// other instead of being refused. Its observables deliver on the main queue.
//
//   V6VideoRecordingStore store;
//   store.dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
//   auto phase = store.recordingStatusProjection();   // phase->current()
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "platform/media/MediaTime.h"

namespace dovovo {

enum class RecordingStatus { notRecording, waitingToStart, countdown, starting, recording, paused, finishing };
DOVOVO6_EXPORT std::string caseName(RecordingStatus status);

using MediaTime = qtr::platform::MediaTime;
using Date = std::chrono::system_clock::time_point;

struct DOVOVO6_EXPORT V6VideoRecordingState {
    std::optional<Date> automaticStartTime;
    std::optional<Date> automaticEndTime;
    std::optional<std::string> recordingURL;
    RecordingStatus recordingState = RecordingStatus::notRecording;
    MediaTime recordingStartedAtTime = MediaTime::invalid();
    std::optional<MediaTime> recordingPausedAtTime;
    MediaTime recordingTotalPauseTime = MediaTime::zero(1000);
    bool recordingIsPaused = false;
    bool isPresenterModeActive = false;
    std::int64_t kickValue = 0;

    static const V6VideoRecordingState& initial();
    friend bool operator==(const V6VideoRecordingState&, const V6VideoRecordingState&) = default;

    // Whole seconds until the scheduled start less the countdown, when waiting to start.
    std::optional<std::int64_t> secondsRelativeToNow(Date now, double countdownSeconds) const;
    // The same with the clock and the countdown preferences ("showCountdownTimer",
    // "countdownTimerDuration").
    std::optional<std::int64_t> secondsRelativeToNow() const;
    bool recordingInProgress() const;
    // (end - start) - pauses; the end is the pause time while paused, else `now`.
    MediaTime elapsedRecordingTime(MediaTime now) const;
    MediaTime elapsedRecordingTime() const;
};

struct DOVOVO6_EXPORT V6RecordingAction final : ActionOf<V6RecordingAction> {
    struct RecordingStartedAt { MediaTime time; };
    struct RecordingResumed { MediaTime totalPauseTime; };
    struct RecordStateChanged { RecordingStatus status; };
    struct SetAutomaticStartTime { Date startAt; };
    struct SetAutomaticEndTime { Date endAt; };
    struct SetRecordingURL { std::string url; };
    struct SetPresenterModeActive { bool flag; };
    struct ResetTimeVariables {};
    struct KickMePlease {};
    struct RecordingPaused {};
    using Case = std::variant<RecordingStartedAt, RecordingResumed, RecordStateChanged, SetAutomaticStartTime,
                              SetAutomaticEndTime, SetRecordingURL, SetPresenterModeActive, ResetTimeVariables,
                              KickMePlease, RecordingPaused>;
    Case action;
    explicit V6RecordingAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

DOVOVO6_EXPORT V6VideoRecordingState v6RecordingReducer(const Action& action, const V6VideoRecordingState& state);

class DOVOVO6_EXPORT V6VideoRecordingStore final : public AnyThreadStore<V6VideoRecordingState> {
public:
    explicit V6VideoRecordingStore(V6VideoRecordingState state = V6VideoRecordingState::initial());

    // Elapsed time of each published state, repeats dropped, at most one per 250 ms (latest).
    qtr::rx::Publisher<MediaTime> recordingDurationState() const { return duration_; }
    // Every published state, replayed to new subscribers.
    qtr::rx::CurrentValueSubject<V6VideoRecordingState> currentRecordingState{V6VideoRecordingState::initial()};
    std::shared_ptr<ObservableValue<RecordingStatus>> recordingStatusProjection();

private:
    qtr::rx::Publisher<MediaTime> duration_;
    qtr::rx::Cancellable mirror_;
};

}  // namespace dovovo
