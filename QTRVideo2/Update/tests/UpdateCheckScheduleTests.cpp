#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "QTRVideo2/Update/UpdateCheckSchedule.h"

namespace qtr {
namespace {

using namespace std::chrono_literals;
using TimePoint = UpdateCheckSchedule::TimePoint;

// A clock that moves only when told and timers that fire when the clock passes their
// deadline; a check either is refused or runs until the test answers it.
struct Harness {
    struct Armed {
        TimePoint deadline;
        Nanoseconds delay;
        std::function<void()> fire;
        std::weak_ptr<int> handle;
    };
    TimePoint now = TimePoint(std::chrono::seconds(1'900'000'000));
    std::optional<TimePoint> last;
    bool enabled = true;
    bool accept = true;
    std::vector<TimePoint> checks;
    std::vector<Armed> armed;
    std::unique_ptr<UpdateCheckSchedule> schedule;

    Harness() {
        UpdateCheckSchedule::Hooks hooks;
        hooks.enabled = [this] { return enabled; };
        hooks.lastCheck = [this] { return last; };
        hooks.check = [this] {
            if (!accept) return false;
            checks.push_back(now);
            return true;
        };
        UpdateCheckSchedule::Environment environment;
        environment.now = [this] { return now; };
        environment.arm = [this](Nanoseconds delay, std::function<void()> fire) -> std::shared_ptr<void> {
            auto handle = std::make_shared<int>(0);
            armed.push_back({now + delay, delay, std::move(fire), handle});
            return handle;
        };
        schedule = std::make_unique<UpdateCheckSchedule>(std::move(hooks), std::move(environment));
    }

    int liveTimers() const {
        return static_cast<int>(std::count_if(armed.begin(), armed.end(), [](const Armed& a) { return !a.handle.expired(); }));
    }
    // Moves the clock to `until`, firing every live timer on its way at its deadline.
    void runUntil(TimePoint until) {
        for (;;) {
            auto next = armed.end();
            for (auto it = armed.begin(); it != armed.end(); ++it)
                if (!it->handle.expired() && it->deadline <= until && (next == armed.end() || it->deadline < next->deadline))
                    next = it;
            if (next == armed.end()) break;
            now = std::max(now, next->deadline);
            auto fire = next->fire;
            next->handle.reset();  // fired: no longer counts as live
            fire();
        }
        now = until;
    }
    void runFor(Nanoseconds duration) { runUntil(now + std::chrono::duration_cast<TimePoint::duration>(duration)); }
    // The running check answers (the controller then records the time) or fails.
    void answer(bool answered) {
        if (answered) last = now;
        schedule->checkFinished(answered);
    }
};

TEST(UpdateCheckSchedule, WhenTheFirstCheckComes) {
    struct Case {
        const char* what;
        std::optional<Nanoseconds> lastAgo;  // none: never checked; negative: in the future
        Nanoseconds firstCheckAfter;
    };
    for (const Case& c : {Case{"never checked", std::nullopt, 60s}, Case{"checked 10 hours ago", 10h, 14h},
                          Case{"checked 23h59m ago", 23h + 59min, 60s}, Case{"checked 3 days ago", 72h, 60s},
                          Case{"a last check 5 days ahead (clock set back)", -120h, 24h}}) {
        Harness h;
        const TimePoint start = h.now;
        if (c.lastAgo) h.last = start - std::chrono::duration_cast<TimePoint::duration>(*c.lastAgo);
        h.schedule->start();
        ASSERT_TRUE(h.schedule->nextCheck()) << c.what;
        EXPECT_EQ(*h.schedule->nextCheck(), start + c.firstCheckAfter) << c.what;
        h.runUntil(start + c.firstCheckAfter - 1s);
        EXPECT_TRUE(h.checks.empty()) << c.what;
        h.runFor(2s);
        ASSERT_EQ(h.checks.size(), 1u) << c.what;
        EXPECT_EQ(h.checks[0], start + c.firstCheckAfter) << c.what;
        // The timer never waits longer than an hour in one go.
        for (const auto& a : h.armed) EXPECT_LE(a.delay, Nanoseconds(UpdateCheckSchedule::kLongestWait)) << c.what;
    }
}

TEST(UpdateCheckSchedule, AnAnswerPlansADayLaterAFailureAnHourLater) {
    Harness h;
    h.schedule->start();
    h.runFor(61s);
    ASSERT_EQ(h.checks.size(), 1u);
    EXPECT_TRUE(h.schedule->checking());
    h.runFor(48h);  // nothing more while the check runs
    EXPECT_EQ(h.checks.size(), 1u);
    h.answer(false);
    EXPECT_EQ(*h.schedule->nextCheck(), h.now + 1h);
    h.runFor(1h);
    ASSERT_EQ(h.checks.size(), 2u);
    h.answer(true);
    const TimePoint answered = h.now;
    EXPECT_EQ(*h.schedule->nextCheck(), answered + 24h);
    h.runUntil(answered + 24h - 1s);
    EXPECT_EQ(h.checks.size(), 2u);
    h.runFor(1s);
    ASSERT_EQ(h.checks.size(), 3u);
    EXPECT_EQ(h.checks[2], answered + 24h);
}

TEST(UpdateCheckSchedule, ARefusedCheckIsTriedAgainAnHourLater) {
    Harness h;
    h.accept = false;  // nothing configured to ask, say
    h.schedule->start();
    h.runFor(61s);
    EXPECT_TRUE(h.checks.empty());
    EXPECT_FALSE(h.schedule->checking());
    ASSERT_TRUE(h.schedule->nextCheck());
    EXPECT_EQ(*h.schedule->nextCheck(), h.now - 1s + 1h);
    h.accept = true;
    h.runFor(1h);
    EXPECT_EQ(h.checks.size(), 1u);
}

TEST(UpdateCheckSchedule, TheSwitchStopsAndRestartsTheChecks) {
    Harness h;
    h.enabled = false;
    h.schedule->start();
    EXPECT_FALSE(h.schedule->nextCheck());
    EXPECT_EQ(h.liveTimers(), 0);
    h.runFor(72h);
    EXPECT_TRUE(h.checks.empty());

    h.enabled = true;
    h.schedule->switchChanged();
    h.runFor(61s);
    ASSERT_EQ(h.checks.size(), 1u);
    h.answer(true);

    h.enabled = false;
    h.schedule->switchChanged();
    EXPECT_FALSE(h.schedule->nextCheck());
    EXPECT_EQ(h.liveTimers(), 0);
    h.runFor(72h);
    EXPECT_EQ(h.checks.size(), 1u);

    // Turned off behind the schedule's back: the timer finds it off and checks nothing.
    h.enabled = true;
    h.schedule->switchChanged();
    h.enabled = false;
    h.runFor(72h);
    EXPECT_EQ(h.checks.size(), 1u);
    EXPECT_FALSE(h.schedule->nextCheck());

    h.schedule->stop();
    h.enabled = true;
    h.schedule->switchChanged();  // stopped: the switch does not start it
    h.runFor(72h);
    EXPECT_EQ(h.checks.size(), 1u);
}

TEST(UpdateCheckSchedule, AMachineThatSleptChecksWhenItWakes) {
    Harness h;
    h.last = h.now - 1h;
    h.schedule->start();
    // The timer was armed for an hour; the machine sleeps 30 hours and the timer fires
    // once, late, at the wake.
    h.now += 30h;
    h.runUntil(h.now);
    ASSERT_EQ(h.checks.size(), 1u);
    EXPECT_EQ(h.checks[0], h.now);
}

TEST(UpdateCheckSchedule, ACheckOfTheUserMovesTheNextOne) {
    Harness h;
    h.last = h.now - 20h;
    h.schedule->start();
    EXPECT_EQ(*h.schedule->nextCheck(), h.now + 4h);
    h.runFor(2h);
    h.answer(true);  // the user's own check answered
    EXPECT_EQ(*h.schedule->nextCheck(), h.now + 24h);
    h.runFor(23h);
    EXPECT_TRUE(h.checks.empty());
    h.runFor(1h);
    EXPECT_EQ(h.checks.size(), 1u);
}

}  // namespace
}  // namespace qtr
