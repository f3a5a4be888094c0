#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRVideo2/Composition/Rendering/TextureSinks.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

MetalTextureRef texture() { return std::make_shared<const MetalTexture>(platform::PixelBuffer::create(4, 4), 1); }

// Counts its calls; `during` runs inside each call.
struct CountingSink final : TextureSink {
    std::atomic<int> calls{0};
    std::function<void(int)> during;  // with the call's number, from 1
    void didRenderTexture(const MetalTextureRef&) override {
        const int n = ++calls;
        if (during) during(n);
    }
};

// A thread handing a texture over again and again until it is told to stop, counting the
// hand-overs it has finished.
struct HandingOver {
    TextureSinks& sinks;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread thread;
    explicit HandingOver(TextureSinks& s) : sinks(s) {
        thread = std::thread([this] {
            const auto t = texture();
            while (!stop.load()) {
                sinks.handOver(t);
                ++rounds;
            }
        });
    }
    ~HandingOver() {
        stop = true;
        thread.join();
    }
};

void waitFor(const std::function<bool()>& condition) { ASSERT_TRUE(qtr::testing::eventually(condition, 10s)); }

}  // namespace

// The remover waits for the call in progress; after it returns, no call comes, while the
// other sink goes on receiving.
TEST(TextureSinks, ASinkRemovedDuringAHandOverGetsNoFurtherCall) {
    TextureSinks sinks;
    auto held = std::make_shared<CountingSink>();
    auto other = std::make_shared<CountingSink>();
    std::atomic<bool> inCall{false}, release{false}, removed{false};
    std::atomic<int> callsAfterRemoval{0};
    held->during = [&](int n) {
        if (removed.load()) ++callsAfterRemoval;
        if (n == 3) {
            inCall = true;
            release.wait(false);
        }
    };
    const auto token = sinks.add(held, "held");
    sinks.add(other, "other");
    HandingOver loop(sinks);
    waitFor([&] { return inCall.load(); });
    std::thread remover([&] {
        sinks.remove(token);
        removed = true;
    });
    // Nothing tells that the remover is blocked rather than slow to start: given real time,
    // a removal that did not wait for the call would have returned.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(removed.load()) << "the removal returned while the sink was still being called";
    release = true;
    release.notify_all();
    remover.join();
    const int before = other->calls.load();
    waitFor([&] { return other->calls.load() > before + 50; });
    EXPECT_EQ(callsAfterRemoval.load(), 0);
    EXPECT_EQ(held->calls.load(), 3);
    EXPECT_EQ(sinks.size(), 1u);
    EXPECT_EQ(sinks.counts(token).handedOver, 3u);  // kept after the removal
}

// Removals at arbitrary moments of a running hand-over loop: never a call after one returns.
TEST(TextureSinks, RemovalAtAnyMomentIsFinal) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        TextureSinks sinks;
        auto sink = std::make_shared<CountingSink>();
        std::atomic<bool> removed{false};
        std::atomic<int> late{0};
        sink->during = [&](int) {
            if (removed.load()) ++late;
        };
        const auto token = sinks.add(sink, "sink");
        HandingOver loop(sinks);
        // After a random number of hand-overs, the removal meets the loop anywhere in one.
        const int at = static_cast<int>(random() % 50);
        while (loop.rounds.load() < at) std::this_thread::yield();
        sinks.remove(token);
        removed = true;
        // Two whole hand-overs begun after the removal returned: a late call would be among them.
        const int after = loop.rounds.load() + 2;
        while (loop.rounds.load() < after) std::this_thread::yield();
        ASSERT_EQ(late.load(), 0) << "round " << round;
    }
}

// A writer ends its recording inside its own call: the removal returns at once (no
// deadlock), the rest of that hand-over still reaches the sinks after it, and the removed
// sink is called no more.
TEST(TextureSinks, ASinkRemovingItselfInItsCallReturnsAtOnce) {
    TextureSinks sinks;
    auto self = std::make_shared<CountingSink>();
    auto after = std::make_shared<CountingSink>();
    TextureSinks::Token token = 0;
    self->during = [&](int n) {
        if (n == 2) sinks.remove(token);
    };
    token = sinks.add(self, "self");
    sinks.add(after, "after");
    for (int i = 0; i < 5; ++i) sinks.handOver(texture());
    EXPECT_EQ(self->calls.load(), 2);
    EXPECT_EQ(after->calls.load(), 5);
}

// A sink removing a later one from inside its call: the later one is skipped at once.
TEST(TextureSinks, ASinkRemovedFromAnEarlierSinksCallIsSkipped) {
    TextureSinks sinks;
    auto first = std::make_shared<CountingSink>();
    auto victim = std::make_shared<CountingSink>();
    TextureSinks::Token victimToken = 0;
    first->during = [&](int) { sinks.remove(victimToken); };
    sinks.add(first, "first");
    victimToken = sinks.add(victim, "victim");
    sinks.handOver(texture());
    sinks.handOver(texture());
    EXPECT_EQ(first->calls.load(), 2);
    EXPECT_EQ(victim->calls.load(), 0);
}

// A sink that throws is counted and keeps its place; one that stalls is counted; the
// others get every texture; a sink that is gone is skipped.
TEST(TextureSinks, FailingStallingAndVanishedSinksDoNotStopTheOthers) {
    struct Throwing final : TextureSink {
        void didRenderTexture(const MetalTextureRef&) override { throw std::runtime_error("converter failed"); }
    };
    TextureSinks sinks(20ms);
    auto throwing = std::make_shared<Throwing>();
    auto stalling = std::make_shared<CountingSink>();
    stalling->during = [](int n) {
        // The stall limit is measured on the real clock: this call really takes longer.
        if (n == 2) std::this_thread::sleep_for(60ms);
    };
    auto vanishing = std::make_shared<CountingSink>();
    auto steady = std::make_shared<CountingSink>();
    const auto t = sinks.add(throwing, "throwing");
    const auto s = sinks.add(stalling, "stalling");
    sinks.add(vanishing, "vanishing");
    const auto k = sinks.add(steady, "steady");
    vanishing.reset();
    for (int i = 0; i < 5; ++i) sinks.handOver(texture());
    EXPECT_EQ(steady->calls.load(), 5);
    EXPECT_EQ(sinks.counts(t).failed, 5u);
    EXPECT_EQ(sinks.counts(t).handedOver, 0u);
    EXPECT_EQ(sinks.counts(s).stalled, 1u);
    EXPECT_EQ(sinks.counts(s).handedOver, 5u);
    EXPECT_EQ(sinks.counts(k).handedOver, 5u);
}
