#include <gtest/gtest.h>

#include <thread>

#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"

using namespace dovovo;
using dovovo::testing::MainQueueScope;
using A = V6RecordingAction;

TEST(RecordingStateStore, ReducerCases) {
    V6VideoRecordingState s;
    s.recordingURL = "/tmp/movie.mov";
    s.automaticEndTime = Date{} + std::chrono::hours(1);
    s.kickValue = 4;

    auto r = v6RecordingReducer(A(A::RecordStateChanged{RecordingStatus::recording}), s);
    EXPECT_EQ(r.recordingURL, s.recordingURL);
    r = v6RecordingReducer(A(A::RecordStateChanged{RecordingStatus::finishing}), s);
    EXPECT_FALSE(r.recordingURL);

    r = v6RecordingReducer(A(A::SetAutomaticStartTime{Date{} + std::chrono::hours(2)}), r);
    EXPECT_EQ(r.recordingState, RecordingStatus::waitingToStart);

    auto started = v6RecordingReducer(A(A::RecordingStartedAt{MediaTime{5000, 1000}}), s);
    started.recordingTotalPauseTime = MediaTime{700, 1000};
    auto reset = v6RecordingReducer(A(A::ResetTimeVariables{}), started);
    EXPECT_FALSE(reset.recordingStartedAtTime.isValid());
    EXPECT_EQ(reset.recordingTotalPauseTime, MediaTime::zero(1000));
    EXPECT_EQ(reset.recordingURL, s.recordingURL);
    EXPECT_EQ(reset.automaticEndTime, s.automaticEndTime);
    EXPECT_EQ(reset.kickValue, 4);

    auto resumed = v6RecordingReducer(A(A::RecordingResumed{MediaTime{300, 1000}}), started);
    EXPECT_EQ(resumed.recordingTotalPauseTime, (MediaTime{300, 1000}));  // replaced, not added
    EXPECT_EQ(v6RecordingReducer(A(A::KickMePlease{}), s).kickValue, 5);
    EXPECT_EQ(v6RecordingReducer(dovovo::testing::Note("other"), s), s);
}

TEST(RecordingStateStore, ElapsedTimeStopsWhilePaused) {
    V6VideoRecordingState s;
    EXPECT_FALSE(s.elapsedRecordingTime(MediaTime{9000, 1000}).isValid());
    s.recordingStartedAtTime = MediaTime{1000, 1000};
    s.recordingTotalPauseTime = MediaTime{500, 1000};
    EXPECT_EQ(s.elapsedRecordingTime(MediaTime{4000, 1000}).seconds(), 2.5);
    s.recordingIsPaused = true;
    s.recordingPausedAtTime = MediaTime{3000, 1000};
    EXPECT_EQ(s.elapsedRecordingTime(MediaTime{9000, 1000}).seconds(), 1.5);
}

TEST(RecordingStateStore, SecondsUntilAScheduledStart) {
    const Date now = Date{} + std::chrono::hours(100);
    V6VideoRecordingState s;
    EXPECT_FALSE(s.secondsRelativeToNow(now, 0));
    s.recordingState = RecordingStatus::waitingToStart;
    EXPECT_FALSE(s.secondsRelativeToNow(now, 0));
    s.automaticStartTime = now + std::chrono::milliseconds(10900);
    EXPECT_EQ(s.secondsRelativeToNow(now, 0), 10);
    EXPECT_EQ(s.secondsRelativeToNow(now, 3), 7);
    EXPECT_EQ(s.secondsRelativeToNow(now, 1e300), -9'000'000'000'000'000'000);  // held, no overflow
}

TEST(RecordingStateStore, MirrorAndPhaseObservable) {
    MainQueueScope main;
    V6VideoRecordingStore store;
    EXPECT_EQ(store.currentRecordingState.value(), V6VideoRecordingState::initial());
    auto phase = store.recordingStatusProjection();
    std::vector<RecordingStatus> seen;
    auto sub = phase->objectDidChange.sink([&](const auto& c) { seen.push_back(c.now); });
    int mirrored = 0;
    auto m = store.currentRecordingState.sink([&](const V6VideoRecordingState&) { ++mirrored; });
    // Any thread may dispatch into this store.
    std::thread([&] {
        store.dispatch(A(A::RecordStateChanged{RecordingStatus::starting}));
        store.dispatch(A(A::KickMePlease{}));
    }).join();
    EXPECT_EQ(store.currentRecordingState.value().recordingState, RecordingStatus::starting);
    EXPECT_EQ(mirrored, 3);  // the replayed value, then both states
    EXPECT_TRUE(main.queue().runUntil([&] { return !seen.empty(); }, std::chrono::seconds(2)));
    main.queue().runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(seen, std::vector<RecordingStatus>{RecordingStatus::starting});
    EXPECT_EQ(phase->current(), RecordingStatus::starting);
}

TEST(RecordingStateStore, AnActionOfAnotherFamilyIsMirroredButLeavesThePhaseObservableQuiet) {
    MainQueueScope main;
    V6VideoRecordingStore store;
    auto phase = store.recordingStatusProjection();
    int phaseChanges = 0;
    auto sub = phase->objectWillChange.sink([&](bool) { ++phaseChanges; });
    int mirrored = 0;
    auto m = store.currentRecordingState.sink([&](const V6VideoRecordingState&) { ++mirrored; });
    store.dispatch(dovovo::testing::Note("elsewhere"));
    EXPECT_EQ(mirrored, 2);  // the replayed value, then the equal state again
    main.queue().runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(phaseChanges, 0);
}
