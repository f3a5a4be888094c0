// The frame-problem detector on a manual clock: when a stream counts as settled, when its
// silence is reported, restarts, and the check timer itself.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Dovovo6/Recording/ProblemDetector.h"
#include "QTRShared2/Runtime/ManualExecutor.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using Problem = FrameProblem::Problem;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kFrame = kSecond / 30;

const QUuid kLayer("{6f1c2b9e-0d3a-4c55-9e8f-2a7b1c4d5e60}");

// A detector on a manual clock that notes each published problem with the clock's time; given
// a hand-pumped scheduler, its queues and check timer run there.
struct Watch {
    explicit Watch(qtr::ManualExecutor* loop = nullptr) : loop(loop) {}
    qtr::ManualExecutor* loop;
    std::atomic<std::int64_t> now{0};
    std::shared_ptr<ProblemDetector> detector =
        ProblemDetector::make(kLayer, 2.0, 5.0, [this] { return now.load(); }, loop);
    std::mutex mutex;
    std::vector<std::pair<Problem, double>> seen;
    qtr::rx::Cancellable sub = detector->problems().sink([this](const FrameProblem& p) {
        std::lock_guard lock(mutex);
        seen.emplace_back(p.problem, static_cast<double>(now.load()) / kSecond);
    });

    template <class T>
    T wait(qtr::Task<T> task) {
        return loop ? loop->run(std::move(task)) : qtr::syncWait(std::move(task));
    }
    void frame(std::int64_t at) {
        now = at;
        wait(detector->frameArrived());
    }
    void check(std::int64_t at) {
        now = at;
        wait(detector->check());
    }
    // Frames every 1/30 s over [from, to), and a check on every whole second of it, as the
    // timer would.
    void run(std::int64_t from, std::int64_t to, bool frames) {
        std::int64_t nextCheck = (from / kSecond + 1) * kSecond;
        for (std::int64_t t = from; t < to; t += kFrame) {
            while (nextCheck <= t) check(std::exchange(nextCheck, nextCheck + kSecond));
            if (frames) frame(t);
        }
        while (nextCheck < to) check(std::exchange(nextCheck, nextCheck + kSecond));
    }
    std::vector<std::pair<Problem, double>> problems() {
        std::lock_guard lock(mutex);
        return seen;
    }
    int count(Problem p) {
        int n = 0;
        for (auto& [q, t] : problems()) n += q == p;
        return n;
    }
};

TEST(ProblemDetector, SettlesOnTheFirstRateAfterTwoSecondsAndReportsTheSilenceAfterFive) {
    Watch w;
    w.run(0, 10 * kSecond, true);
    const auto settled = w.problems();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].first, Problem::unknown);
    EXPECT_EQ(settled[1].first, Problem::ok);
    // The counter yields a rate on the first frame after each full second since its last
    // one: 1.033 s, then 2.067 s, the first after the two settling seconds.
    EXPECT_NEAR(settled[1].second, 2.0667, 0.001);
    EXPECT_TRUE(qtr::syncWait(w.detector->isStable()));

    // The last frame came at 9.967 s: the check at 15 s is the first more than 5 s later.
    w.run(10 * kSecond, 14 * kSecond + kSecond / 2, false);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 0);
    w.run(14 * kSecond + kSecond / 2, 30 * kSecond, false);
    const auto all = w.problems();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].first, Problem::stoppedSendingFrames);
    EXPECT_DOUBLE_EQ(all[2].second, 15.0);
    EXPECT_FALSE(qtr::syncWait(w.detector->isStable()));
}

TEST(ProblemDetector, AStreamWithoutFramesStaysUnknown) {
    Watch w;
    w.run(0, 60 * kSecond, false);
    ASSERT_EQ(w.problems().size(), 1u);
    EXPECT_EQ(w.problems()[0].first, Problem::unknown);
    EXPECT_FALSE(qtr::syncWait(w.detector->isStable()));
}

TEST(ProblemDetector, SilenceIsOnlyReportedForAStableStream) {
    // Frames for 1.5 s never settle (no rate after 2 s); the long silence afterwards is
    // no problem.
    Watch w;
    w.run(0, kSecond + kSecond / 2, true);
    w.run(kSecond + kSecond / 2, 30 * kSecond, false);
    EXPECT_EQ(w.count(Problem::ok), 0);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 0);
}

TEST(ProblemDetector, AResumedStreamSettlesAgainFromTheSilenceReport) {
    Watch w;
    w.run(0, 4 * kSecond, true);
    w.run(4 * kSecond, 12 * kSecond, false);  // reported at the 9 s check
    ASSERT_EQ(w.count(Problem::stoppedSendingFrames), 1);
    // More silence: settling, so nothing more is reported.
    w.run(12 * kSecond, 40 * kSecond, false);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 1);
    // Frames again from 40 s: the settling time counts from the report at 9 s, so the
    // first frame (which completes a rate) settles the stream; then a second silence.
    w.run(40 * kSecond, 45 * kSecond, true);
    const auto p = w.problems();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].first, Problem::ok);
    EXPECT_DOUBLE_EQ(p[3].second, 40.0);
    w.run(45 * kSecond, 60 * kSecond, false);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 2);
}

TEST(ProblemDetector, FramesWhileSettlingDoNotMoveTheReferenceTime) {
    // A stream that stalls for a moment while settling still settles two seconds after the
    // start, not two seconds after the stall.
    Watch w;
    w.run(0, kSecond / 2, true);
    w.run(kSecond / 2, kSecond + kSecond / 2, false);
    w.run(kSecond + kSecond / 2, 4 * kSecond, true);
    const auto p = w.problems();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].first, Problem::ok);
    EXPECT_LT(p[1].second, 3.0);
}

TEST(ProblemDetector, RestartSettlesAgainAndStopsTheCheckTimer) {
    qtr::ManualExecutor loop;
    Watch w(&loop);
    w.detector->startChecking();
    w.run(0, 3 * kSecond, true);
    ASSERT_EQ(w.count(Problem::ok), 1);
    w.wait(w.detector->restart());
    EXPECT_FALSE(w.wait(w.detector->isStable()));

    // Stable again (restart keeps the last published value, so no second ok is seen),
    // then silent for long: with the timer stopped nobody checks.
    for (std::int64_t t = 3 * kSecond; t < 7 * kSecond; t += kFrame) w.frame(t);
    ASSERT_TRUE(w.wait(w.detector->isStable()));
    w.now = 100 * kSecond;
    loop.advance(2500ms);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 0);

    // Checking again reports the silence on the timer's first tick.
    w.detector->startChecking();
    loop.runUntilIdle();
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 1);
}

TEST(ProblemDetector, TheCheckTimerTicksOnceASecondOfItsSchedulersTime) {
    qtr::ManualExecutor loop;
    Watch w(&loop);
    for (std::int64_t t = 0; t < 3 * kSecond; t += kFrame) w.frame(t);
    ASSERT_EQ(w.count(Problem::ok), 1);
    w.now = 100 * kSecond;
    w.detector->startChecking();  // the first tick comes at once...
    loop.runUntilIdle();
    ASSERT_EQ(w.count(Problem::stoppedSendingFrames), 1);
    for (std::int64_t t = 100 * kSecond; t < 103 * kSecond; t += kFrame) w.frame(t);
    ASSERT_EQ(w.count(Problem::ok), 2);
    w.now = 200 * kSecond;
    loop.advance(999ms);  // ...the next a second later
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 1);
    loop.advance(1ms);
    EXPECT_EQ(w.count(Problem::stoppedSendingFrames), 2);
}

TEST(ProblemDetector, AReleasedDetectorStopsItsTimer) {
    qtr::ManualExecutor loop;
    std::weak_ptr<ProblemDetector> weak;
    int ticks = 0;
    {
        auto d = ProblemDetector::make(kLayer, 2.0, 5.0, {}, &loop);
        d->startChecking();
        weak = d;
        loop.advance(1200ms);  // ticks ran checks
        ticks = static_cast<int>(loop.armedTimers());
    }
    // A check that was running when the last owner let go ends with the queues' drain.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ticks, 1);  // the next tick was armed...
    EXPECT_EQ(loop.armedTimers(), 0u);  // ...and went with the detector
    loop.advance(10s);
}

TEST(FrameProblem, DescriptionEqualityAndHash) {
    struct Case {
        FrameProblem problem;
        std::string text;
    };
    const std::vector<Case> cases = {
        {FrameProblem::none(), "Layer: nil, problem: unknown"},
        {{std::nullopt, Problem::stoppedSendingFrames}, "Layer: nil, problem: stoppedSendingFrames"},
        {{kLayer, Problem::ok}, "Layer: 6F1C2B9E-0D3A-4C55-9E8F-2A7B1C4D5E60, problem: ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.problem.description(), c.text);
    EXPECT_EQ(FrameProblem({std::nullopt, Problem::ok}), FrameProblem({std::nullopt, Problem::ok}));
    EXPECT_NE(FrameProblem({kLayer, Problem::ok}), FrameProblem({std::nullopt, Problem::ok}));
    EXPECT_NE(FrameProblem({kLayer, Problem::ok}), FrameProblem({kLayer, Problem::stoppedSendingFrames}));
    EXPECT_EQ(qHash(FrameProblem{kLayer, Problem::ok}), qHash(FrameProblem{kLayer, Problem::ok}));
    EXPECT_NE(qHash(FrameProblem{kLayer, Problem::ok}), qHash(FrameProblem{kLayer, Problem::stoppedSendingFrames}));
}

}  // namespace
}  // namespace dovovo
