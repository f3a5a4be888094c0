#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr;
using qtr::testing::TestWindow;
using namespace std::chrono_literals;

TEST(CaptureSystemLookups, ApplicationsDisplaysAndWindows) {
    TestWindow window(40, 40, 30, 30, 0x202020, "qtr lookup window");
    // Tests in other processes may show windows of the same class at the same time, so
    // there may be several "QtrProbe" applications; ours is there once, whatever the
    // number of times its id is asked for, and no application comes twice.
    auto apps = CaptureSystem::resolveApplicationIdsToApps({"QtrProbe", "QtrProbe", "no.such.app"});
    std::size_t ours = 0;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].applicationID, "QtrProbe");
        if (apps[i].processID == static_cast<std::int32_t>(getpid())) ++ours;
        for (std::size_t j = i + 1; j < apps.size(); ++j) EXPECT_NE(apps[i], apps[j]) << "listed twice";
    }
    EXPECT_EQ(ours, 1u);
    EXPECT_TRUE(CaptureSystem::resolveApplicationIdsToApps({}).empty());

    auto found = CaptureSystem::resolveWindowIDToScWindow(window.id());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "qtr lookup window");
    EXPECT_FALSE(CaptureSystem::resolveWindowIDToScWindow(0x7FFFFFF));

    auto main = CaptureSystem::mainDisplay();
    EXPECT_TRUE(main.isMain);
    EXPECT_EQ(CaptureSystem::findDisplayForScreen(*Screen::findScreenWithCGDisplayId(main.displayID)).displayID,
              main.displayID);
    try {
        CaptureSystem::findDisplayForScreen(Screen(12345, "ghost", Rect(0, 0, 10, 10), 1, 0, 0, 0, 0));
        FAIL();
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::noDisplayWithDisplayID);
        EXPECT_EQ(e.displayID(), 12345u);
    }
    SCDisplay fallback;
    fallback.displayID = 77;
    EXPECT_EQ(CaptureSystem::findDisplayNamed("no such screen", fallback).displayID, 77u);
    try {
        CaptureSystem::findDisplayNamed("no such screen", std::nullopt);
        FAIL();
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::noDisplayNamed);
        EXPECT_EQ(e.name(), "no such screen");
    }
    EXPECT_EQ(CaptureSystem::findDisplayNamed(Screen::reference()->displayName(), std::nullopt).displayID, main.displayID);
}

TEST(CaptureSystem, StopAndPauseBeforeAnyStartDoNothing) {
    auto system = CaptureSystem::make(false, false);
    EXPECT_NO_THROW(system->pause(true));
    EXPECT_NO_THROW(system->stop());
    EXPECT_NO_THROW(system->stop());
}

TEST(CaptureSystem, DisplayCaptureDeliversFramesAndStopEndsTheSequence) {
    TestWindow keeper(0, 0, 8, 8, 0x00FF00, "qtr keeper");
    auto system = CaptureSystem::make(false, true);
    auto sequence = system->startAsyncStream(CaptureSystem::mainDisplay());
    auto frame = sequence.nextBlocking();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sizeInPixels(), Size(1920, 1080));
    ASSERT_TRUE(frame->onScreenRect);
    EXPECT_EQ(frame->onScreenRect->rectInPoints, Rect(0, 0, 1920, 1080));
    auto config = system->streamConfiguration();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->width, 1920);
    EXPECT_EQ(config->minimumFrameInterval, (platform::MediaTime{1, 60}));
    EXPECT_TRUE(config->showsCursor);
    system->stop();
    while (sequence.nextBlocking()) {
    }
    system->stop();
}

TEST(CaptureSystem, AFailedStartEndsTheSequenceWithItsError) {
    auto system = CaptureSystem::make(false, false);
    SCDisplay ghost;
    ghost.displayID = 4242;
    ghost.frame = {0, 0, 100, 100};
    auto sequence = system->startAsyncStream(ghost);
    try {
        sequence.nextBlocking();
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::cannotStart);
    }
}

TEST(CaptureSystem, AStalledConsumerHoldsOnlyTheNewestFramesAndAVanishedWindowEndsWithAnError) {
    auto window = std::make_unique<TestWindow>(60, 60, 40, 40, 0x000000, "qtr stalled consumer");
    auto system = CaptureSystem::make(false, false);
    auto sequence = system->startAsyncStream(*CaptureSystem::resolveWindowIDToScWindow(window->id()));
    const auto delivered = [&] {
        const auto s = system->streamStatistics();
        return s ? s->framesDelivered : 0;
    };
    for (int i = 0; i < 20; ++i) {
        const auto before = delivered();
        window->fill(static_cast<std::uint32_t>(0x0A0A0A * (i + 1)));
        // Each fill's frame delivered before the next fill.
        qtr::testing::eventually([&] { return delivered() > before; }, 2s);
    }
    // Under load the grabber may still be behind the last fills: let deliveries settle
    // (no new frame for 300 ms, at most 5 s) so the newest frames are the last fills.
    auto stats = system->streamStatistics();
    ASSERT_TRUE(stats);
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
        const auto before = stats->framesDelivered;
        std::this_thread::sleep_for(300ms);  // the grabber tells no one it has caught up
        stats = system->streamStatistics();
        ASSERT_TRUE(stats);
        if (stats->framesDelivered == before) break;
    }
    EXPECT_LE(sequence.buffered(), CapturedFrameSequence::kBufferedFrames);
    EXPECT_GT(stats->framesDelivered, CapturedFrameSequence::kBufferedFrames);
    window->destroy();
    int frames = 0;
    std::optional<CapturedFrame> last;
    try {
        while (auto f = sequence.nextBlocking()) {
            ++frames;
            last = f;
        }
        FAIL() << "the sequence ended without an error";
    } catch (const platform::ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), platform::ScreenCaptureError::Kind::noSuchWindow);
    }
    EXPECT_LE(frames, static_cast<int>(CapturedFrameSequence::kBufferedFrames));
    ASSERT_TRUE(last) << "the newest frames stay readable after the end";
    EXPECT_GE(last->surface->data()[0], 0x0A * 15) << "the oldest frames were dropped, not the newest";
}

TEST(CaptureSystemObservable, RendersTheScreenIntoItsObservableUntilStopped) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    TestWindow keeper(0, 0, 8, 8, 0x00FF00, "qtr keeper");
    {
        CaptureSystemObservable observable(false, false);
        ASSERT_TRUE(observable.renderingObservable);
        std::vector<Size> seen;
        observable.renderingObservable->trackCallingClosure(
            "First", [&](const CapturedFrame& f) { seen.push_back(f.sizeInPixels()); });
        observable.startAsRenderedStream(SendableScreen{CaptureSystem::mainDisplay().displayID});
        ASSERT_TRUE(main->runUntil([&] { return !seen.empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(seen.front(), Size(1920, 1080));
        EXPECT_TRUE(observable.renderingObservable->currentFrame());
        observable.stopRenderedStream();
        // Starting and stopping at once must not leave a capture behind or hang.
        observable.startAsRenderedStream(SendableScreen{CaptureSystem::mainDisplay().displayID});
        observable.stopRenderedStream();
    }
    main->runUntilIdle();
    setMainQueue(nullptr);
}
