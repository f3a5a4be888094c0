#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace std::chrono_literals;

namespace {

struct ScreenSample {
    std::string name;
    int width = 0;
    bool operator==(const ScreenSample&) const = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScreenSample, name, width)

TEST(JSONBase64, RoundTripAndStrictDecoding) {
    qtr::testing::LogCapture capture(qtr::Shared2::app());
    const ScreenSample s{"HDMI-1 \"main\" \xC3\xA9", 1920};
    const std::string text = qtr::encodeToJSONBase64(s);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(qtr::decodeFromJSONBase64<ScreenSample>(text), s);
    EXPECT_EQ(capture.lines().size(), 0u);

    struct Case {
        std::string input;
        const char* why;
    };
    const std::string broken = text.substr(0, 8) + "\n" + text.substr(8);
    const Case cases[] = {{broken, "line break"}, {"e30", "no padding"}, {"e30=!", "foreign character"},
                          {qtr::base64Encode("{\"name\": 5}"), "wrong JSON type"},
                          {qtr::base64Encode("{\"name\":"), "truncated JSON"}};
    for (const auto& c : cases) {
        const auto before = capture.count(qtr::log::Level::error);
        EXPECT_FALSE(qtr::decodeFromJSONBase64<ScreenSample>(c.input)) << c.why;
        EXPECT_EQ(capture.count(qtr::log::Level::error) - before, 1u) << c.why;
    }
    EXPECT_NE(capture.lines().back().find("Could not decode ScreenSample from base64: "), std::string::npos)
        << capture.lines().back();
    EXPECT_FALSE(qtr::decodeFromJSONBase64Data<ScreenSample>("[1,2]"));
    EXPECT_NE(capture.lines().back().find("from data: 5 bytes"), std::string::npos);
    EXPECT_EQ(qtr::decodeFromJSONBase64Data<ScreenSample>("{\"name\":\"x\",\"width\":3}"), (ScreenSample{"x", 3}));

    // Text that is not UTF-8 cannot be JSON: the empty text and one error line.
    const auto before = capture.count(qtr::log::Level::error);
    EXPECT_EQ(qtr::encodeToJSONBase64(std::string("\xFF\xFE")), "");
    EXPECT_EQ(capture.count(qtr::log::Level::error) - before, 1u);
}

TEST(Clamp, BothFormsAgree) {
    const qtr::ClosedRange<int> range{0, 3};
    for (auto [v, want] : {std::pair{5, 3}, {-1, 0}, {2, 2}}) {
        EXPECT_EQ(qtr::clamped(v, range), want);
        EXPECT_EQ(range.clamp(v), want);
    }
}

TEST(ReplayOnce, EarlyAndLateSubscribersGetTheOneValue) {
    std::function<void(qtr::ReplayResult<int>)> finish;
    int workRuns = 0;
    auto replay = qtr::ReplayOnce<int>::make([&](auto complete) {
        ++workRuns;
        finish = complete;
    });
    std::vector<std::string> early, late;
    auto a = replay->publisher().sink([&](int v) { early.push_back(std::to_string(v)); },
                                      [&](qtr::rx::Completion c) { early.push_back(c ? "failed" : "finished"); });
    EXPECT_TRUE(early.empty());
    finish(42);
    auto b = replay->publisher().sink([&](int v) { late.push_back(std::to_string(v)); },
                                      [&](qtr::rx::Completion c) { late.push_back(c ? "failed" : "finished"); });
    EXPECT_EQ(workRuns, 1);
    EXPECT_EQ(early, (std::vector<std::string>{"42", "finished"}));
    EXPECT_EQ(late, (std::vector<std::string>{"42", "finished"}));

    auto sync = qtr::ReplayOnce<int>::make([](auto complete) { complete(7); });
    int got = 0;
    auto c = sync->publisher().sink([&](int v) { got = v; });
    EXPECT_EQ(got, 7);
}

TEST(ReplayOnce, FailureReachesEveryoneAndTimidSkipsWhenLocked) {
    std::function<void(qtr::ReplayResult<int>)> finish;
    auto failing = qtr::ReplayOnce<int>::make([&](auto complete) { finish = complete; });
    int failures = 0, values = 0;
    auto a = failing->publisher().sink([&](int) { ++values; }, [&](qtr::rx::Completion c) { failures += c ? 1 : 0; });
    finish(std::make_exception_ptr(std::runtime_error("no frame")));
    auto b = failing->publisher().sink([&](int) { ++values; }, [&](qtr::rx::Completion c) { failures += c ? 1 : 0; });
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(values, 0);

    std::function<void(qtr::ReplayResult<int>)> timidFinish;
    auto timid = qtr::ReplayOnce<int>::make([&](auto complete) { timidFinish = complete; }, true);
    int delivered = 0;
    auto sub = timid->publisher().sink([&](int) { ++delivered; });
    std::promise<void> locked, release;
    std::thread holder([&] {
        std::lock_guard lock(timid->dataLock());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    ::testing::internal::CaptureStdout();
    timidFinish(5);
    const std::string out = ::testing::internal::GetCapturedStdout();
    release.set_value();
    holder.join();
    EXPECT_EQ(out, "ReplayOnce(Timid) is skipping [<unknown>], because it cannot get the lock. Did not send: 5\n");
    EXPECT_EQ(delivered, 0);
}

// A transform that waits until the test lets it finish.
struct Gates {
    std::mutex m;
    std::vector<int> started;
    std::vector<std::shared_ptr<std::promise<void>>> releases;
};

qtr::Task<int> held(std::shared_ptr<Gates> g, int v) {
    auto release = std::make_shared<std::promise<void>>();
    auto done = release->get_future().share();
    {
        std::lock_guard l(g->m);
        g->started.push_back(v);
        g->releases.push_back(release);
    }
    co_await qtr::on(qtr::globalQueue());
    done.wait();
    co_return v * 10;
}

void runGatedScenario(bool latest, std::vector<int>& started, std::vector<int>& results, int& closedCalls) {
    auto g = std::make_shared<Gates>();
    qtr::rx::PassthroughSubject<int> upstream;
    std::mutex rm;
    std::atomic<int> closed{0};
    auto out = qtr::gatedPublisher(upstream.publisher(), latest, [&] { ++closed; },
                                   [g](int v) { return held(g, v); });
    auto sub = out.sink([&](int r) {
        std::lock_guard l(rm);
        results.push_back(r);
    });
    auto releaseNext = [&](std::size_t index) {
        const bool started = qtr::testing::eventually(
            [&] {
                std::lock_guard l(g->m);
                if (g->releases.size() <= index) return false;
                g->releases[index]->set_value();
                return true;
            },
            1000ms);
        if (!started) ADD_FAILURE() << "transform " << index << " never started";
    };
    upstream.send(1);
    EXPECT_TRUE(qtr::testing::eventually([&] {
        std::lock_guard l(g->m);
        return !g->started.empty();
    }, 10s)) << "the first transform never started";
    upstream.send(2);
    upstream.send(3);
    upstream.send(4);
    releaseNext(0);
    if (latest) releaseNext(1);
    // Every transform that started was released: wait for their results. Nothing is
    // sent after this, so what started by then is all that ever starts.
    EXPECT_TRUE(qtr::testing::eventually([&] {
        std::scoped_lock l(g->m, rm);
        return results.size() >= g->started.size();
    }, 10s)) << "a released transform never delivered";
    std::lock_guard l(g->m);
    started = g->started;
    closedCalls = closed.load();
}

TEST(GatedPublisher, WithoutLatestValuesArrivingMeanwhileAreLost) {
    std::vector<int> started, results;
    int closed = 0;
    runGatedScenario(false, started, results, closed);
    EXPECT_EQ(started, std::vector<int>{1});
    EXPECT_EQ(results, std::vector<int>{10});
    EXPECT_EQ(closed, 3);
}

TEST(GatedPublisher, WithLatestOnlyTheNewestRunsNext) {
    std::vector<int> started, results;
    int closed = 0;
    runGatedScenario(true, started, results, closed);
    EXPECT_EQ(started, (std::vector<int>{1, 4}));
    EXPECT_EQ(results, (std::vector<int>{10, 40}));
    EXPECT_EQ(closed, 3);
}

TEST(ObservableObject, PostChangedOnMainAnnouncesLaterOnTheMainQueue) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    int announcements = 0;
    bool onMain = false;
    {
        qtr::ObservableObject object;
        auto sub = object.objectWillChange().sink([&](std::monostate) {
            ++announcements;
            onMain = main->isCurrent();
        });
        std::thread([&] { object.postChangedOnMain(); }).join();
        EXPECT_EQ(announcements, 0);
        main->runUntilIdle();
        EXPECT_EQ(announcements, 1);
        EXPECT_TRUE(onMain);
        object.postChangedOnMain();
    }
    main->runUntilIdle();  // the object is gone: nothing happens
    EXPECT_EQ(announcements, 1);
    qtr::setMainQueue(nullptr);
}

}  // namespace
