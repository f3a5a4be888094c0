#include "Dovovo6/Models2/RecordingStateStore.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

std::string caseName(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::notRecording: return "notRecording";
        case RecordingStatus::waitingToStart: return "waitingToStart";
        case RecordingStatus::countdown: return "countdown";
        case RecordingStatus::starting: return "starting";
        case RecordingStatus::recording: return "recording";
        case RecordingStatus::paused: return "paused";
        case RecordingStatus::finishing: return "finishing";
    }
    return "unknown";
}

const V6VideoRecordingState& V6VideoRecordingState::initial() {
    static const V6VideoRecordingState state;
    return state;
}

std::optional<std::int64_t> V6VideoRecordingState::secondsRelativeToNow(Date now, double countdownSeconds) const {
    if (recordingState != RecordingStatus::waitingToStart || !automaticStartTime) return std::nullopt;
    const double seconds = std::chrono::duration<double>(*automaticStartTime - now).count() - countdownSeconds;
    // An absurd date or countdown is held at the ends of the range instead of overflowing.
    if (std::isnan(seconds)) return 0;
    constexpr double kMax = 9.0e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(seconds, -kMax, kMax)));
}

std::optional<std::int64_t> V6VideoRecordingState::secondsRelativeToNow() const {
    auto& defaults = qtr::UserDefaults::standard();
    const double offset = defaults.boolForKey("showCountdownTimer") ? defaults.doubleForKey("countdownTimerDuration") : 0;
    return secondsRelativeToNow(std::chrono::system_clock::now(), offset);
}

bool V6VideoRecordingState::recordingInProgress() const {
    switch (recordingState) {
        case RecordingStatus::countdown:
        case RecordingStatus::starting:
        case RecordingStatus::recording:
        case RecordingStatus::paused: return true;
        default: return false;
    }
}

MediaTime V6VideoRecordingState::elapsedRecordingTime(MediaTime now) const {
    if (!recordingStartedAtTime.isValid()) return MediaTime::invalid();
    const MediaTime end = (recordingIsPaused && recordingPausedAtTime) ? *recordingPausedAtTime : now;
    return (end - recordingStartedAtTime) - recordingTotalPauseTime;
}

MediaTime V6VideoRecordingState::elapsedRecordingTime() const {
    return elapsedRecordingTime(MediaTime::hostNow().convertScale(1000));
}

std::string V6RecordingAction::description() const {
    using A = V6RecordingAction;
    const std::string inner = std::visit(
        Overloaded{
            [](const A::RecordingStartedAt& c) { return "recordingStartedAt(" + c.time.description() + ")"; },
            [](const A::RecordingResumed& c) {
                return "recordingResumed(totalPauseTime: " + c.totalPauseTime.description() + ")";
            },
            [](const A::RecordStateChanged& c) { return "recordStateChanged(" + caseName(c.status) + ")"; },
            [](const A::SetAutomaticStartTime& c) {
                return fmt::format("setAutomaticStartTime(startAt: {})",
                                   std::chrono::duration_cast<std::chrono::seconds>(c.startAt.time_since_epoch()).count());
            },
            [](const A::SetAutomaticEndTime& c) {
                return fmt::format("setAutomaticEndTime(endAt: {})",
                                   std::chrono::duration_cast<std::chrono::seconds>(c.endAt.time_since_epoch()).count());
            },
            [](const A::SetRecordingURL& c) { return "setRecordingURL(url: " + c.url + ")"; },
            [](const A::SetPresenterModeActive& c) {
                return std::string("setPresenterModeActive(flag: ") + (c.flag ? "true" : "false") + ")";
            },
            [](const A::ResetTimeVariables&) { return std::string("resetTimeVariables"); },
            [](const A::KickMePlease&) { return std::string("kickMePlease"); },
            [](const A::RecordingPaused&) { return std::string("recordingPaused"); },
        },
        action);
    return "V6RecordingAction(" + inner + ")";
}

V6VideoRecordingState v6RecordingReducer(const Action& action, const V6VideoRecordingState& state) {
    V6VideoRecordingState s = state;
    const auto* ra = actionAs<V6RecordingAction>(action);
    if (!ra) return s;
    using A = V6RecordingAction;
    std::visit(Overloaded{
                   [&](const A::RecordingStartedAt& c) { s.recordingStartedAtTime = c.time; },
                   [&](const A::RecordingResumed& c) {
                       s.recordingTotalPauseTime = c.totalPauseTime;
                       s.recordingIsPaused = false;
                       s.recordingPausedAtTime.reset();
                   },
                   [&](const A::RecordStateChanged& c) {
                       s.recordingState = c.status;
                       if (c.status == RecordingStatus::finishing) s.recordingURL.reset();
                   },
                   [&](const A::SetAutomaticStartTime& c) {
                       s.automaticStartTime = c.startAt;
                       s.recordingState = RecordingStatus::waitingToStart;
                   },
                   [&](const A::SetAutomaticEndTime& c) { s.automaticEndTime = c.endAt; },
                   [&](const A::SetRecordingURL& c) { s.recordingURL = c.url; },
                   [&](const A::SetPresenterModeActive& c) { s.isPresenterModeActive = c.flag; },
                   [&](const A::ResetTimeVariables&) {
                       s.recordingStartedAtTime = MediaTime::invalid();
                       s.recordingTotalPauseTime = MediaTime::zero(1000);
                       s.recordingIsPaused = false;
                       s.recordingPausedAtTime.reset();
                   },
                   [&](const A::KickMePlease&) { ++s.kickValue; },
                   [&](const A::RecordingPaused&) {
                       s.recordingPausedAtTime = MediaTime::hostNow().convertScale(1000);
                       s.recordingIsPaused = true;
                   },
               },
               ra->action);
    return s;
}

namespace {
qtr::rx::Publisher<MediaTime> durationOf(const qtr::rx::PassthroughSubject<V6VideoRecordingState>& states) {
    return states.publisher()
        .map([](const V6VideoRecordingState& s) { return s.elapsedRecordingTime(); })
        .removeDuplicates()
        .throttle(std::chrono::milliseconds(250), qtr::rx::executorScheduler(qtr::mainQueue()), true);
}
}  // namespace

V6VideoRecordingStore::V6VideoRecordingStore(V6VideoRecordingState state)
    : AnyThreadStore<V6VideoRecordingState>(v6RecordingReducer, std::move(state)), duration_(durationOf(stateChanged)) {
    mirror_ = stateChanged.sink([this](const V6VideoRecordingState& s) { currentRecordingState.send(s); });
}

std::shared_ptr<ObservableValue<RecordingStatus>> V6VideoRecordingStore::recordingStatusProjection() {
    return StoreSubscriptionBuilder<V6VideoRecordingState>(*this)
        .map([](const V6VideoRecordingState& s) { return s.recordingState; })
        .removeDuplicates()
        .throttle(std::chrono::milliseconds(10))
        .observable();
}

}  // namespace dovovo
