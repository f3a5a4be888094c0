// Monitors set or deleted by hand (RandR 1.5) while display streams run, on a server of the
// test's own: one output split into a monitor that keeps it and one without an output. The
// server tells of such a change only by configuring the root window again; a stream must then
// read its monitor's new area (never the whole output scaled into it), and a stream whose
// monitor is gone must end rather than go on reading where it lay.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/tests/PrivateXServer.h"
#include "platform/screencapture/tests/Retry.h"
#include "platform/screencapture/tests/StreamCollector.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr::platform;
using namespace qtr::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t leftColour = 0xC03020, rightColour = 0x2040D0;

std::optional<CaptureDisplay> displayNamed(const std::string& server, const std::string& name) {
    for (const auto& d : currentShareableContent({.displayName = server}).displays)
        if (d.name == name) return d;
    return std::nullopt;
}

struct Area {
    int width, height;
    SampleRect screenRect;
    std::uint32_t colour;  // at the middle of the frame
};

// Waits for a frame of that area; on a time-out, says what the last frame held.
::testing::AssertionResult framesShow(Collector& collector, const Area& want) {
    const auto shows = [&](const CaptureSample& s) {
        return s.pixels->width() == want.width && s.pixels->height() == want.height &&
               s.attachment<SampleRect>(FrameInfoKey::screenRect) &&
               *s.attachment<SampleRect>(FrameInfoKey::screenRect) == want.screenRect &&
               (pixelAt(*s.pixels, want.width / 2, want.height / 2) & 0xFFFFFFu) == want.colour;
    };
    if (collector.waitFor([&] { return !collector.samples.empty() && shows(*collector.samples.back()); }))
        return ::testing::AssertionSuccess();
    std::lock_guard lock(collector.mutex);
    if (collector.samples.empty()) return ::testing::AssertionFailure() << "no frame";
    const auto& last = *collector.samples.back();
    const auto* rect = last.attachment<SampleRect>(FrameInfoKey::screenRect);
    const SampleRect r = rect ? *rect : SampleRect{};
    return ::testing::AssertionFailure() << "the last frame is " << last.pixels->width() << "x" << last.pixels->height()
                                         << " of {" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                         << "}, middle colour " << std::hex
                                         << (pixelAt(*last.pixels, last.pixels->width() / 2, last.pixels->height() / 2) &
                                             0xFFFFFFu);
}

// A running stream of a display of the server, and what it delivered: its newest frame only
// (frames kept would hold every buffer of its pool) and how it stopped.
struct Watched {
    Collector frames;
    DisplayStream stream;
    Watched(std::uint32_t displayID, const std::string& server)
        : stream(CaptureFilter::display(displayID), windowConfig(), server) {
        frames.attach(stream);
        stream.setSampleHandler([this](const CaptureSampleRef& sample) {
            std::lock_guard lock(frames.mutex);
            frames.samples.assign(1, sample);
            frames.changed.notify_all();
        });
        stream.start();
    }
};

}  // namespace

TEST(MonitorChange, StreamsFollowTheirMonitorsAsTheyAreSetAndDeletedWhileRunning) {
    PrivateXServer server("640x240x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const char* display = server.display().c_str();
    std::optional<CaptureDisplay> whole;
    retryEvery(50ms, 40, [&] {
        try {
            whole = displayNamed(server.display(), "screen");
        } catch (const ScreenCaptureError&) {
        }
        return whole.has_value();  // else the server is still coming up
    });
    ASSERT_TRUE(whole) << "the server lists no monitor of its output";
    TestWindow left(0, 0, 320, 240, leftColour, "qtr left", display);
    TestWindow right(320, 0, 320, 240, rightColour, "qtr right", display);

    // The output's own monitor: the whole screen (its middle is the right half's first column).
    Watched wholeStream(whole->displayID, server.display());
    Collector& wholeFrames = wholeStream.frames;
    ASSERT_TRUE(framesShow(wholeFrames, {640, 240, {0, 0, 640, 240}, rightColour}));

    // Split: the left monitor takes the output (and with it the output's identity, which a
    // stored display holds), the right one has none.
    ASSERT_TRUE(server.xrandr("--setmonitor LEFT 320/85x240/64+0+0 screen"));
    ASSERT_TRUE(server.xrandr("--setmonitor RIGHT 320/85x160/43+320+0 none"));
    const auto leftMonitor = displayNamed(server.display(), "LEFT");
    const auto rightMonitor = displayNamed(server.display(), "RIGHT");
    ASSERT_TRUE(leftMonitor && rightMonitor);
    ASSERT_EQ(leftMonitor->displayID, whole->displayID);
    EXPECT_TRUE(framesShow(wholeFrames, {320, 240, {0, 0, 320, 240}, leftColour})) << "the stream of the output's monitor";

    Watched rightStream(rightMonitor->displayID, server.display());
    Collector& rightFrames = rightStream.frames;
    ASSERT_TRUE(framesShow(rightFrames, {320, 160, {320, 0, 320, 160}, rightColour}));

    ASSERT_TRUE(server.xrandr("--delmonitor RIGHT"));
    EXPECT_TRUE(rightFrames.waitFor([&] { return rightFrames.stopKind.has_value(); })) << "the gone monitor's stream ran on";
    EXPECT_EQ(rightFrames.stopKind, ScreenCaptureError::Kind::noSuchDisplay);
    EXPECT_FALSE(rightStream.stream.isRunning());

    // The left monitor deleted: the output's own monitor is back, and its stream shows it whole.
    ASSERT_TRUE(server.xrandr("--delmonitor LEFT"));
    EXPECT_TRUE(framesShow(wholeFrames, {640, 240, {0, 0, 640, 240}, rightColour})) << "the output's monitor again";
    EXPECT_FALSE(wholeFrames.stopKind.has_value());
}
