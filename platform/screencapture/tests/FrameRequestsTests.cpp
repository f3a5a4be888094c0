#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/media/MediaTime.h"
#include "platform/screencapture/FrameRequests.h"

using namespace qtr::platform;
using namespace std::chrono_literals;

namespace {

std::int64_t inMs(int ms) { return hostTimeNanoseconds() + std::int64_t(ms) * 1'000'000; }

// A follower on a thread of its own, as a display stream's capture thread: woken by the
// requests, it answers each after `delay`, counting what it answered.
struct ThreadFollower {
    FrameRequests& requests;
    std::chrono::milliseconds delay;
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false, stop = false;
    std::atomic<int> answered{0};
    std::atomic<int> wakes{0};
    std::optional<FrameRequests::Follower> follower;
    std::thread thread;

    ThreadFollower(FrameRequests& r, std::chrono::milliseconds d) : requests(r), delay(d) {
        follower.emplace(requests, [this] {
            std::lock_guard lock(mutex);
            wake = true;
            wakes++;
            woken.notify_all();
        });
        thread = std::thread([this] {
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    woken.wait(lock, [&] { return wake || stop; });
                    if (stop) return;
                    wake = false;
                }
                if (auto n = follower->wanted()) {
                    // A capture that takes its time: the ask's deadline is on the real clock.
                    std::this_thread::sleep_for(delay);
                    answered++;
                    follower->answer(*n);
                }
            }
        });
    }
    ~ThreadFollower() {
        {
            std::lock_guard lock(mutex);
            stop = true;
            woken.notify_all();
        }
        thread.join();
    }
};

}  // namespace

TEST(FrameRequests, WithoutLeaderOrFollowersNothingIsWantedAndNothingWaited) {
    FrameRequests requests;
    FrameRequests::Follower follower(requests, nullptr);
    EXPECT_FALSE(follower.led());
    EXPECT_FALSE(follower.wanted());
    {
        FrameRequests lonely;
        FrameRequests::Lead lead(lonely);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(lead.ask(inMs(2000)));
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    }
}

// The grid's view: ask() returns when every follower has answered (and not before), or at
// the deadline when one does not.
TEST(FrameRequests, AskWaitsForEveryFollowerUpToTheDeadline) {
    struct Case {
        std::chrono::milliseconds fast, slow;
        int deadlineMs;
        bool allAnswered;
    };
    for (const auto& c : {Case{0ms, 40ms, 2000, true}, Case{5ms, 600ms, 100, false}}) {
        FrameRequests requests;
        ThreadFollower a(requests, c.fast), b(requests, c.slow);
        FrameRequests::Lead lead(requests);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(lead.ask(inMs(c.deadlineMs)), c.allAnswered) << c.slow.count();
        const auto waited = std::chrono::steady_clock::now() - before;
        if (c.allAnswered) {
            EXPECT_GE(waited, c.slow);
            EXPECT_EQ(a.answered.load(), 1);
            EXPECT_EQ(b.answered.load(), 1);
        } else {
            EXPECT_GE(waited, std::chrono::milliseconds(c.deadlineMs - 1));
            EXPECT_LT(waited, c.slow);
            EXPECT_EQ(b.answered.load(), 0);
        }
    }
}

TEST(FrameRequests, AFollowerOwesOnlyTheNewestRequestAndOnlyThoseAfterItCame) {
    FrameRequests requests;
    FrameRequests::Lead lead(requests);
    EXPECT_TRUE(lead.ask(inMs(10)));  // nobody follows yet
    FrameRequests::Follower follower(requests, nullptr);
    EXPECT_TRUE(follower.led());
    EXPECT_FALSE(follower.wanted()) << "a request from before it came";
    EXPECT_FALSE(lead.ask(inMs(5)));
    EXPECT_FALSE(lead.ask(inMs(5)));
    const auto wanted = follower.wanted();
    ASSERT_TRUE(wanted);
    follower.answer(*wanted);  // both at once
    EXPECT_FALSE(follower.wanted());
    // An old answer does not take back a newer one.
    follower.answer(*wanted - 1);
    EXPECT_FALSE(follower.wanted());
}

// A follower that goes releases an ask waiting for it; the last leader leaving wakes the
// followers (they go back to their own clocks) and a second leader keeps them led.
TEST(FrameRequests, LeavingReleasesTheWaitAndTheLastLeaderWakesTheFollowers) {
    FrameRequests requests;
    std::atomic<int> wakes{0};
    std::optional<FrameRequests::Follower> silent;
    silent.emplace(requests, [&] { wakes++; });
    std::optional<FrameRequests::Lead> first, second;
    first.emplace(requests);
    second.emplace(requests);
    std::thread leaving([&] {
        // Woken by the ask, under the lock the ask then waits on: the follower goes while
        // the ask waits for its answer.
        while (wakes.load() == 0) std::this_thread::yield();
        silent.reset();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(first->ask(inMs(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    leaving.join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(requests.followers(), 0);

    FrameRequests::Follower follower(requests, [&] { wakes++; });
    first.reset();
    EXPECT_TRUE(follower.led());
    EXPECT_EQ(wakes.load(), 1);
    second.reset();
    EXPECT_FALSE(follower.led());
    EXPECT_FALSE(follower.wanted());
    EXPECT_EQ(wakes.load(), 2);
}

// Many asks against followers that answer at once: every ask sees every answer, none is
// lost between the wake and the wait.
TEST(FrameRequests, RepeatedAsksAreEachAnswered) {
    FrameRequests requests;
    ThreadFollower a(requests, 0ms), b(requests, 0ms);
    FrameRequests::Lead lead(requests);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(lead.ask(inMs(2000))) << i;
    EXPECT_EQ(a.answered.load(), 200);
    EXPECT_EQ(b.answered.load(), 200);
}
