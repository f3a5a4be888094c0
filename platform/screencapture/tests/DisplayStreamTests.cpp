#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/FrameRequests.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/tests/PrivateXServer.h"
#include "platform/screencapture/ScreenMemory.h"
#include "platform/screencapture/tests/StreamCollector.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr::platform;
using namespace qtr::testing;
using namespace std::chrono_literals;

TEST(ShareableContent, ListsTheScreenAsMainDisplayAtSixtyHertzWhenTheServerReportsNone) {
    auto content = currentShareableContent();
    ASSERT_FALSE(content.displays.empty());
    const auto* main = content.mainDisplay();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->frame, (CaptureRect{0, 0, 1920, 1080}));
    EXPECT_NE(main->displayID, 0u);
    EXPECT_DOUBLE_EQ(main->refreshRate, 60.0);
    EXPECT_EQ(content.displayWithID(main->displayID), main);
}

TEST(ShareableContent, ListsOwnWindowWithTitlePidAndApplication) {
    TestWindow window(130, 140, 200, 100, 0x336699, "qtr listing probe");
    auto content = currentShareableContent({.excludeDesktopWindows = true, .onScreenWindowsOnly = true});
    const auto* w = content.windowWithID(window.id());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "qtr listing probe");
    EXPECT_EQ(w->frame, (CaptureRect{130, 140, 200, 100}));
    EXPECT_TRUE(w->isOnScreen);
    EXPECT_EQ(w->windowLayer, 0);
    ASSERT_TRUE(w->owningApplication.has_value());
    EXPECT_EQ(w->owningApplication->applicationID, "QtrProbe");
    EXPECT_EQ(w->owningApplication->processID, getpid());
    bool listed = false;
    for (const auto& app : content.applications) listed = listed || (app.applicationID == "QtrProbe" && app.processID == getpid());
    EXPECT_TRUE(listed);
}

// A window manager that died leaves its check window's id and its client list on the root:
// the listing then walks the tree as without one, so windows opened since are listed.
TEST(ShareableContent, AWindowManagerThatDiedLeavesNoStaleClientList) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto atom = [&](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK"), clients = atom("_NET_CLIENT_LIST");
    const xcb_window_t gone = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, gone, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (const xcb_window_t on : {root, gone})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, check, XCB_ATOM_WINDOW, 32, 1, &gone);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clients, XCB_ATOM_WINDOW, 32, 1, &gone);
    xcb_destroy_window(c, gone);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    TestWindow window(150, 160, 120, 80, 0x996633, "qtr after a window manager");
    const auto content = currentShareableContent({.excludeDesktopWindows = true, .onScreenWindowsOnly = true});
    EXPECT_NE(content.windowWithID(window.id()), nullptr);

    xcb_delete_property(c, root, check);
    xcb_delete_property(c, root, clients);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

TEST(ShareableContent, MissingOrUnreachableDisplayIsATypedError) {
    for (const char* name : {"", ":987"}) {
        try {
            currentShareableContent({.displayName = std::string(name)});
            FAIL() << "no error for '" << name << "'";
        } catch (const ScreenCaptureError& e) {
            EXPECT_EQ(e.kind(), ScreenCaptureError::Kind::noDisplayConnection) << name;
        }
        DisplayStream stream(CaptureFilter::display(1), {}, std::string(name));
        EXPECT_THROW(stream.start(), ScreenCaptureError);
        EXPECT_FALSE(stream.isRunning());
    }
}

TEST(DisplayStream, DisplayFramesHoldTheScreenPixelsAndTheirFrameInfo) {
    TestWindow window(300, 200, 64, 48, 0xC01020, "qtr display probe");
    window.raise();
    auto main = *currentShareableContent().mainDisplay();
    StreamConfiguration config;
    config.showsCursor = false;
    DisplayStream stream(CaptureFilter::display(main.displayID), config);
    Collector collector;
    collector.attach(stream);
    stream.start();
    // Other tests share the display and may map windows over ours: raise it again until a
    // frame shows it on top.
    CaptureSampleRef sample;
    std::size_t seen = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(collector.waitFor([&] { return collector.samples.size() > seen; }));
        {
            std::lock_guard lock(collector.mutex);
            seen = collector.samples.size();
            sample = collector.samples.back();
        }
        if (pixelAt(*sample->pixels, 300 + 32, 200 + 24) == 0xFFC01020u) break;
        window.raise();
    }
    stream.stop();
    ASSERT_TRUE(sample->pixels);
    EXPECT_EQ(sample->pixels->width(), 1920);
    EXPECT_EQ(sample->pixels->height(), 1080);
    EXPECT_EQ(pixelAt(*sample->pixels, 300 + 32, 200 + 24), 0xFFC01020u);
    EXPECT_EQ(*sample->attachment<std::int64_t>(FrameInfoKey::status), 0);
    EXPECT_EQ(*sample->attachment<SampleRect>(FrameInfoKey::screenRect), (SampleRect{0, 0, 1920, 1080}));
    EXPECT_DOUBLE_EQ(*sample->attachment<double>(FrameInfoKey::scaleFactor), 1.0);
    EXPECT_TRUE(sample->presentationTime.isValid());
}

TEST(DisplayStream, CoveredWindowIsCapturedWholeAndAStaticWindowGivesNoNewFrames) {
    TestWindow target(50, 60, 80, 40, 0x11AA22, "qtr covered target");
    TestWindow cover(40, 50, 120, 80, 0x0000FF, "qtr cover");
    cover.raise();
    DisplayStream stream(CaptureFilter::window(target.id()), windowConfig());
    Collector collector;
    collector.attach(stream);
    stream.start();
    ASSERT_TRUE(collector.waitFor([&] { return !collector.samples.empty(); }));
    // A frame that should not come: the stream runs on its own real clock, and is given
    // many of its intervals to send one.
    std::this_thread::sleep_for(300ms);
    int afterIdle;
    {
        std::lock_guard lock(collector.mutex);
        afterIdle = collector.count;
        auto& px = *collector.samples.front()->pixels;
        EXPECT_EQ(px.width(), 80);
        EXPECT_EQ(px.height(), 40);
        EXPECT_EQ(pixelAt(px, 0, 0), 0xFF11AA22u);
        EXPECT_EQ(pixelAt(px, 79, 39), 0xFF11AA22u);
        EXPECT_EQ(*collector.samples.front()->attachment<SampleRect>(FrameInfoKey::screenRect), (SampleRect{50, 60, 80, 40}));
    }
    EXPECT_LE(afterIdle, 2) << "a window that does not change must not stream";
    target.fillRect(0, 0, 10, 10, 0xFFFFFF);
    ASSERT_TRUE(collector.waitFor([&] { return collector.count > afterIdle; }));
    stream.stop();
    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(pixelAt(*collector.samples.back()->pixels, 5, 5), 0xFFFFFFFFu);
}

// Frames start an interval apart whatever taking one costs: a grab that took 10 ms of a
// 16.7 ms interval leaves 7 ms to wait, not another whole interval.
TEST(DisplayStream, TheWaitForTheNextFrameCountsFromTheStartOfTheLastOne) {
    const std::int64_t ms = 1'000'000, interval = 16'666'667;
    struct Case {
        std::int64_t sinceLast;
        int wait;
    };
    for (const Case c : {Case{0, 17}, Case{10 * ms, 7}, Case{16 * ms, 1}, Case{17 * ms, 1}, Case{100 * ms, 1}}) {
        EXPECT_EQ(DisplayStream::millisecondsUntilNextFrame(1'000 * ms + c.sinceLast, 1'000 * ms, interval), c.wait)
            << c.sinceLast / ms << " ms after the last frame began";
    }
    EXPECT_EQ(DisplayStream::millisecondsUntilNextFrame(0, 0, 5'000 * ms), 1000) << "capped at a second";
}

// While a frame grid leads, a stream takes its frames when asked and only then, each one
// showing what was drawn before the request and delivered before the request is answered;
// asked when nothing changed, it answers without a frame. Once nobody leads, it streams on
// its own clock again.
TEST(DisplayStream, WhileAGridLeadsFramesAreTakenWhenAskedAndShowWhatWasDrawnBeforeTheRequest) {
    TestWindow window(30, 30, 64, 48, 0x202020, "qtr asked window");
    // Before the stream: its thread may still call the handler until the stream is gone.
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::uint32_t last = 0;
    DisplayStream stream(CaptureFilter::window(window.id()), windowConfig());
    stream.setSampleHandler([&](const CaptureSampleRef& s) {
        std::lock_guard lock(mutex);
        ++count;
        last = pixelAt(*s->pixels, 5, 5);
        changed.notify_all();
    });
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return std::pair{count, last};
    };
    stream.start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return count > 0; }));
    }
    auto deadline = [] { return hostTimeNanoseconds() + 2'000'000'000; };
    std::optional<FrameRequests::Lead> lead;
    lead.emplace(FrameRequests::shared());
    ASSERT_GE(FrameRequests::shared().followers(), 1);
    for (std::uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u}) {
        // More than the stream's minimum interval apart, which it measures on the real clock.
        std::this_thread::sleep_for(25ms);
        window.fill(rgb);
        const int before = seen().first;
        ASSERT_TRUE(lead->ask(deadline()));
        EXPECT_EQ(seen().first, before + 1) << std::hex << rgb;
        EXPECT_EQ(seen().second, 0xFF000000u | rgb);
    }
    // Drawn but not asked for: no frame.
    window.fill(0x123456);
    const int unasked = seen().first;
    // A frame that should not come: given the time of many of the stream's own intervals.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(seen().first, unasked);
    ASSERT_TRUE(lead->ask(deadline()));
    EXPECT_EQ(seen(), (std::pair{unasked + 1, 0xFF123456u}));
    // Nothing changed since: answered, no frame. Asked past the stream's real-time minimum
    // interval, so that only the picture decides.
    std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(lead->ask(deadline()));
    EXPECT_EQ(seen().first, unasked + 1);
    lead.reset();
    window.fill(0x654321);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return last == 0xFF654321u; }));
    lock.unlock();
    stream.stop();
}

TEST(DisplayStream, AConsumerHoldingEveryBufferCausesDropsNotGrowth) {
    TestWindow window(10, 10, 64, 64, 0x101010, "qtr busy window");
    DisplayStream stream(CaptureFilter::window(window.id()), windowConfig(2));
    Collector collector;
    collector.attach(stream);
    stream.start();
    // Changes, an interval or so apart, until the stream finds no buffer for one.
    std::uint32_t shade = 0;
    retryEvery(20ms, 300, [&] {
        window.fill(shade += 0x050505);
        return stream.statistics().framesDroppedNoBuffer > 0;
    });
    stream.stop();
    EXPECT_EQ(collector.samples.size(), 2u);
    EXPECT_GT(stream.statistics().framesDroppedNoBuffer, 0u);
}

TEST(DisplayStream, WindowDestroyedMidStreamStopsWithAnError) {
    auto window = std::make_unique<TestWindow>(20, 20, 50, 50, 0x445566, "qtr doomed window");
    DisplayStream stream(CaptureFilter::window(window->id()), windowConfig());
    Collector collector;
    collector.attach(stream);
    stream.start();
    ASSERT_TRUE(collector.waitFor([&] { return collector.count > 0; }));
    window->destroy();
    ASSERT_TRUE(collector.waitFor([&] { return collector.stopKind.has_value(); }));
    EXPECT_EQ(*collector.stopKind, ScreenCaptureError::Kind::noSuchWindow);
    EXPECT_FALSE(stream.isRunning());
}

TEST(DisplayStream, UnknownWindowOrDisplayDoesNotStart) {
    DisplayStream window(CaptureFilter::window(0x7FFFFFF), windowConfig());
    try {
        window.start();
        FAIL();
    } catch (const ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), ScreenCaptureError::Kind::noSuchWindow);
    }
    DisplayStream display(CaptureFilter::display(12345), {});
    try {
        display.start();
        FAIL();
    } catch (const ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), ScreenCaptureError::Kind::noSuchDisplay);
    }
}

// A private server, so that killing it touches nothing else, with what the capture lists of it.
struct PrivateServer {
    std::optional<PrivateXServer> x;
    std::string display;
    std::optional<ShareableContent> content;
    void terminate(int signal) {
        if (x) x->terminate(signal);
    }
    bool start() {
        x.emplace("320x240x24");
        if (x->display().empty()) return false;
        display = x->display();
        retryEvery(50ms, 10, [&] {
            try {
                content = currentShareableContent({.displayName = display});
            } catch (const ScreenCaptureError&) {
            }
            return content.has_value();
        });
        return content && content->mainDisplay();
    }
};

// A private server, from one of a few tries (another run may have raced for its number).
static std::unique_ptr<PrivateServer> startPrivateServer() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto server = std::make_unique<PrivateServer>();
        if (server->start()) return server;
    }
    return nullptr;
}

// Starts the stream; a server under load may still be refusing connections for a moment.
static bool startSoon(DisplayStream& stream) {
    return retryEvery(50ms, 20, [&] {
        try {
            stream.start();
            return true;
        } catch (const ScreenCaptureError&) {
            return false;
        }
    });
}

// Led by a grid, a stream that draws the pointer looks at it at each request: a move is a
// change, taken at the next request and only then (a private server: the pointer is moved).
TEST(DisplayStream, WhileAGridLeadsAPointerMoveIsTakenAtTheNextRequest) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    StreamConfiguration config;  // draws the pointer
    Collector collector;  // before the stream, which may call it until it is gone
    collector.keep = false;
    DisplayStream stream(CaptureFilter::display(server->content->mainDisplay()->displayID), config, server->display);
    collector.attach(stream);
    ASSERT_TRUE(startSoon(stream));
    ASSERT_TRUE(collector.waitFor([&] { return collector.count > 0; }));
    auto count = [&] {
        std::lock_guard lock(collector.mutex);
        return collector.count;
    };
    FrameRequests::Lead lead(FrameRequests::shared());
    auto ask = [&] {
        std::this_thread::sleep_for(25ms);  // more than the stream's minimum interval
        return lead.ask(hostTimeNanoseconds() + 2'000'000'000);
    };
    // Until a request finds nothing new.
    int before = -1;
    for (int i = 0; i < 10 && before != count(); ++i) {
        before = count();
        ASSERT_TRUE(ask());
    }
    ASSERT_EQ(count(), before) << "the picture of an idle server keeps changing";
    xcb_connection_t* c = xcb_connect(server->display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 200, 150);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // A frame that should not come: given the time of several of the stream's own intervals.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count(), before) << "not asked for";
    ASSERT_TRUE(ask());
    EXPECT_EQ(count(), before + 1);
    ASSERT_TRUE(ask());
    EXPECT_EQ(count(), before + 1);
    xcb_disconnect(c);
    stream.stop();
}

TEST(DisplayStream, ServerGoingAwayStopsTheStreamWithAnError) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    DisplayStream stream(CaptureFilter::display(server->content->mainDisplay()->displayID), {}, server->display);
    Collector collector;
    collector.attach(stream);
    ASSERT_TRUE(startSoon(stream));
    ASSERT_TRUE(collector.waitFor([&] { return collector.count > 0; }));
    server->terminate(SIGTERM);
    ASSERT_TRUE(collector.waitFor([&] { return collector.stopKind.has_value(); }));
    EXPECT_EQ(*collector.stopKind, ScreenCaptureError::Kind::connectionLost);
    EXPECT_FALSE(stream.isRunning());
}

// A handler may stop the stream while its owner is stopping it: the owner holds the stream
// and waits for the capture thread, so the handler's stop() must not wait for the owner.
TEST(DisplayStream, AHandlerStoppingWhileTheOwnerStopsDoesNotDeadlock) {
    auto main = *currentShareableContent().mainDisplay();
    DisplayStream stream(CaptureFilter::display(main.displayID), windowConfig());
    std::atomic<bool> entered{false}, ownerStopping{false};
    std::promise<void> inHandler;
    stream.setSampleHandler([&](const CaptureSampleRef&) {
        if (entered.exchange(true)) return;
        inHandler.set_value();
        while (!ownerStopping.load()) std::this_thread::yield();
        std::this_thread::sleep_for(50ms);  // the owner is inside stop() by now
        stream.stop();
    });
    stream.start();
    ASSERT_EQ(inHandler.get_future().wait_for(5s), std::future_status::ready);
    auto owner = std::async(std::launch::async, [&] {
        ownerStopping = true;
        stream.stop();
    });
    if (owner.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the owner's stop() and the handler's stop() wait for each other";
        std::fflush(nullptr);
        std::_Exit(1);  // the two threads never end: fail now instead of hanging
    }
    EXPECT_FALSE(stream.isRunning());
}

namespace {

constexpr std::uint32_t kChosenPid = 3999001, kOtherPid = 3999002;

}  // namespace

TEST(DisplayStream, ApplicationsShowOnlyTheirWindowsEvenWhereOthersCoverThem) {
    TestWindow chosen(1500, 700, 120, 100, 0x20A040, "qtr chosen", nullptr, kChosenPid);
    TestWindow other(1560, 750, 120, 100, 0x2040C0, "qtr other", nullptr, kOtherPid);
    other.raise();
    auto main = *currentShareableContent().mainDisplay();
    StreamConfiguration config = windowConfig();
    config.backgroundColor = 0;
    DisplayStream stream(CaptureFilter::applications(main.displayID, {kChosenPid}), config);
    Collector collector;
    collector.attach(stream);
    stream.start();
    auto sample = frameWhere(
        collector, [](const PixelBuffer& b) { return pixelAt(b, 1600, 780) == 0xFF20A040u; }, [&] { chosen.fill(0x20A040); });
    stream.stop();
    ASSERT_TRUE(sample);
    const auto& b = *sample->pixels;
    EXPECT_EQ(b.width(), 1920);
    EXPECT_EQ(pixelAt(b, 1600, 780), 0xFF20A040u);  // under the other window
    EXPECT_EQ(pixelAt(b, 1510, 710), 0xFF20A040u);
    EXPECT_EQ(pixelAt(b, 1670, 840), 0u);           // the other window alone: background
    EXPECT_EQ(pixelAt(b, 5, 5), 0u);
}

TEST(DisplayStream, ADisplayLeavingOutAProcessDrawsWhatLiesBeneathItsWindows) {
    // The shared test display's root as the server makes it: a test before may have given
    // it a colour (this one runs alone, so none does meanwhile).
    ASSERT_EQ(std::system("xsetroot -solid black"), 0);
    TestWindow below(1500, 300, 120, 100, 0xA02020, "qtr below", nullptr, kChosenPid);
    TestWindow hidden(1560, 350, 120, 100, 0x2040C0, "qtr hidden", nullptr, kOtherPid);
    auto main = *currentShareableContent().mainDisplay();
    StreamConfiguration config = windowConfig();
    config.backgroundColor = 0x00102030;
    DisplayStream stream(CaptureFilter::display(main.displayID, {kOtherPid}), config);
    Collector collector;
    collector.attach(stream);
    stream.start();
    // The root is black: the background colour is not what lies beneath.
    auto accept = [](const PixelBuffer& b) {
        return pixelAt(b, 1600, 380) == 0xFFA02020u && pixelAt(b, 1670, 440) == 0xFF000000u;
    };
    auto sample = frameWhere(collector, accept, [&] {
        below.raise();
        hidden.raise();
    });
    stream.stop();
    ASSERT_TRUE(sample);
    EXPECT_EQ(pixelAt(*sample->pixels, 1600, 380), 0xFFA02020u);  // the window beneath, where the hidden one lies
    EXPECT_EQ(pixelAt(*sample->pixels, 1670, 440), 0xFF000000u);  // nothing beneath: the root's background
}

TEST(DisplayStream, TheFilterChangesWhileRunningWithoutAStop) {
    TestWindow chosen(1500, 500, 80, 60, 0x30C0C0, "qtr live", nullptr, kChosenPid);
    auto main = *currentShareableContent().mainDisplay();
    DisplayStream stream(CaptureFilter::display(main.displayID), windowConfig());
    Collector collector;
    collector.attach(stream);
    stream.start();
    ASSERT_TRUE(collector.waitFor([&] { return !collector.samples.empty(); }));
    stream.updateContentFilter(CaptureFilter::applications(main.displayID, {kChosenPid}));
    EXPECT_EQ(stream.filter().kind, CaptureFilter::Kind::applications);
    auto sample = frameWhere(
        collector, [](const PixelBuffer& b) { return pixelAt(b, 5, 5) == 0u; }, [&] { chosen.fill(0x30C0C0); });
    EXPECT_TRUE(stream.isRunning());
    EXPECT_EQ(stream.liveUpdates(), 1u);
    stream.stop();
    ASSERT_TRUE(sample);
    EXPECT_EQ(pixelAt(*sample->pixels, 5, 5), 0u);
    EXPECT_FALSE(collector.stopKind.has_value());
    // A change the server refuses leaves the stream as it was.
    DisplayStream other(CaptureFilter::display(main.displayID), windowConfig());
    other.start();
    EXPECT_THROW(other.updateContentFilter(CaptureFilter::display(main.displayID + 1000)), ScreenCaptureError);
    EXPECT_TRUE(other.isRunning());
    other.stop();
}

namespace {

// A client window the way a reparenting window manager holds it: inside a frame of its own
// connection (the manager's), the frame a child of the root.
class FramedWindow {
public:
    enum class Close { client, frame, unmapThenClient, killClient };

    explicit FramedWindow(std::uint32_t rgb) {
        manager_ = xcb_connect(nullptr, nullptr);
        client_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager_)).data;
        frame_ = xcb_generate_id(manager_);
        std::uint32_t frameValues[] = {0x202020};
        xcb_create_window(manager_, XCB_COPY_FROM_PARENT, frame_, screen->root, 30, 30, 84, 104, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, frameValues);
        window_ = xcb_generate_id(client_);
        std::uint32_t values[] = {rgb};
        xcb_create_window(client_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 80, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        sync(client_);
        xcb_reparent_window(manager_, window_, frame_, 2, 22);
        xcb_map_window(manager_, window_);
        xcb_map_window(manager_, frame_);
        sync(manager_);
        gc_ = xcb_generate_id(client_);
        xcb_create_gc(client_, gc_, window_, 0, nullptr);
        paint(rgb);
    }
    ~FramedWindow() {
        if (client_) xcb_disconnect(client_);
        xcb_destroy_window(manager_, frame_);
        sync(manager_);
        xcb_disconnect(manager_);
    }
    FramedWindow(const FramedWindow&) = delete;
    FramedWindow& operator=(const FramedWindow&) = delete;

    std::uint32_t id() const { return window_; }
    void paint(std::uint32_t rgb) {
        xcb_change_gc(client_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t r{0, 0, 80, 80};
        xcb_poly_fill_rectangle(client_, window_, gc_, 1, &r);
        xcb_flush(client_);
    }
    void close(Close how) {
        switch (how) {
            case Close::client:
                xcb_destroy_window(client_, window_);
                sync(client_);
                break;
            case Close::frame:  // the client's window goes with it
                xcb_destroy_window(manager_, frame_);
                sync(manager_);
                break;
            case Close::unmapThenClient:
                xcb_unmap_window(client_, window_);
                sync(client_);
                xcb_unmap_window(manager_, frame_);
                xcb_reparent_window(manager_, window_, xcb_setup_roots_iterator(xcb_get_setup(manager_)).data->root, 0, 0);
                sync(manager_);
                xcb_destroy_window(client_, window_);
                sync(client_);
                break;
            case Close::killClient:  // the server ends the client: its windows go with it
                xcb_kill_client(manager_, window_);
                sync(manager_);
                break;
        }
    }

private:
    static void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* manager_ = nullptr;
    xcb_connection_t* client_ = nullptr;
    xcb_window_t frame_ = 0, window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace

// Every way a window leaves the screen for good stops its stream with noSuchWindow, at any
// moment of the capture: right after the start, between frames or while one is read (the
// window keeps changing, so frames are being taken when it goes).
TEST(DisplayStream, AClosedWindowAlwaysStopsItsStreamWhateverTheWayAndTheMoment) {
    using Close = FramedWindow::Close;
    const std::pair<Close, const char*> ways[] = {
        {Close::client, "client destroys its window"},
        {Close::frame, "frame destroyed with the window inside"},
        {Close::unmapThenClient, "unmapped, taken out of its frame, then destroyed"},
        {Close::killClient, "client killed by the server"},
    };
    for (const auto& [how, name] : ways) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
            FramedWindow window(0x336699);
            DisplayStream stream(CaptureFilter::window(window.id()), windowConfig());
            Collector collector;
            collector.keep = false;
            collector.attach(stream);
            stream.start();
            // Round 0 closes before the first frame; the others after `round` frames, while
            // the window is painted again and again.
            if (round > 0) {
                for (int painted = 0; !collector.waitFor([&] { return collector.count >= round; }, 10ms); ++painted)
                    window.paint(painted % 2 ? 0x336699 : 0x663399);
                window.paint(0x996633);
            }
            window.close(how);
            ASSERT_TRUE(collector.waitFor([&] { return collector.stopKind.has_value(); }, 5000ms))
                << "the stream goes on after its window closed";
            EXPECT_EQ(*collector.stopKind, ScreenCaptureError::Kind::noSuchWindow);
            EXPECT_FALSE(stream.isRunning());
        }
    }
}

namespace {

// Draws on a private server through a connection of its own: a window over the whole
// screen, a smaller one that moves over it, and the pointer.
class Painter {
public:
    explicit Painter(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        width_ = screen_->width_in_pixels;
        height_ = screen_->height_in_pixels;
        std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        back_ = window(0, 0, width_, height_, 0x404040);
        mover_ = window(-200, -200, 100, 60, 0xE0C020);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, back_, 0, nullptr);
        sync();
    }
    ~Painter() { xcb_disconnect(c_); }
    int width() const { return width_; }
    int height() const { return height_; }
    void fill(int x, int y, int w, int h, std::uint32_t rgb) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                                static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(c_, back_, gc_, 1, &r);
    }
    // One request a point: the server's damage then holds a rectangle for each.
    void points(const std::vector<xcb_point_t>& at, std::uint32_t rgb) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        for (const auto& p : at) xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, back_, gc_, 1, &p);
    }
    void moveWindow(int x, int y) {
        const std::int32_t at[] = {x, y};
        xcb_configure_window(c_, mover_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    }
    void showWindow(bool shown) {
        if (shown) xcb_map_window(c_, mover_);
        else xcb_unmap_window(c_, mover_);
    }
    void movePointer(int x, int y) {
        xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    struct Place {
        int x, y, width, height;
    };
    // The whole screen as the stream should see it: opaque, with `leftOut` (when given, a
    // window above this painter's) showing this painter's windows below it, read from their
    // own pixmaps (the windows are redirected while a stream composes), and the pointer drawn
    // over it all (premultiplied source-over) when `pointer`.
    std::vector<std::uint32_t> screen(bool pointer, const Place* leftOut = nullptr) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, static_cast<std::uint16_t>(width_),
                              static_cast<std::uint16_t>(height_), ~0u),
            nullptr);
        if (!image) return {};
        std::memcpy(out.data(), xcb_get_image_data(image), out.size() * 4);
        std::free(image);
        if (leftOut && !drawBelow(out, *leftOut)) return {};
        for (auto& p : out) p |= 0xFF000000u;
        if (!pointer) return out;
        auto* cursor = xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr);
        if (!cursor) return {};
        const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor);
        for (int cy = 0; cy < cursor->height; ++cy)
            for (int cx = 0; cx < cursor->width; ++cx) {
                const int x = cursor->x - cursor->xhot + cx, y = cursor->y - cursor->yhot + cy;
                const std::uint32_t s = argb[cy * cursor->width + cx], a = s >> 24;
                if (x < 0 || y < 0 || x >= width_ || y >= height_ || a == 0) continue;
                std::uint32_t& d = out[static_cast<std::size_t>(y) * width_ + x];
                std::uint32_t v = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    v |= std::min<std::uint32_t>(sc + (dc * (255 - a) + 127) / 255, 255) << shift;
                }
                d = v;
            }
        std::free(cursor);
        return out;
    }

private:
    // This painter's windows that are shown, bottom first, where they lie inside `place`.
    bool drawBelow(std::vector<std::uint32_t>& out, const Place& place) {
        for (const xcb_window_t window : {back_, mover_}) {
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable) continue;
            auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
            if (!g) return false;
            const int left = std::max<int>(g->x, place.x), top = std::max<int>(g->y, place.y);
            const int right = std::min(g->x + g->width, place.x + place.width);
            const int bottom = std::min(g->y + g->height, place.y + place.height);
            const int gx = g->x, gy = g->y;
            std::free(g);
            if (right <= left || bottom <= top) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c_);
            xcb_composite_name_window_pixmap(c_, window, pixmap);
            auto* part = xcb_get_image_reply(
                c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<std::int16_t>(left - gx),
                                  static_cast<std::int16_t>(top - gy), static_cast<std::uint16_t>(right - left),
                                  static_cast<std::uint16_t>(bottom - top), ~0u),
                nullptr);
            xcb_free_pixmap(c_, pixmap);
            if (!part) return false;
            const auto* in = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(part));
            for (int y = top; y < bottom; ++y)
                std::memcpy(&out[static_cast<std::size_t>(y) * width_ + left],
                            in + static_cast<std::size_t>(y - top) * (right - left), static_cast<std::size_t>(right - left) * 4);
            std::free(part);
        }
        return true;
    }

    xcb_window_t window(int x, int y, int w, int h, std::uint32_t rgb) {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, &rgb);
        xcb_map_window(c_, id);
        return id;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int width_ = 0, height_ = 0;
    xcb_window_t back_ = 0, mover_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// The first pixel of the frame that is not `expected(x, y)` (outside `skip`), as text; empty when none.
std::string firstUnlike(const PixelBuffer& frame, const std::function<std::uint32_t(int, int)>& expected,
                        const std::function<bool(int, int)>& skip) {
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            if (skip(x, y)) continue;
            const std::uint32_t want = expected(x, y) | 0xFF000000u;
            if (pixelAt(frame, x, y) == want) continue;
            char text[96];
            std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", x, y, pixelAt(frame, x, y), want);
            return text;
        }
    return {};
}

// The first pixel where a frame differs from the expected screen (opaque), as text; empty when equal.
std::string firstDifference(const PixelBuffer& frame, const std::vector<std::uint32_t>& screen, int width, int height) {
    if (frame.width() != width || frame.height() != height || screen.size() != static_cast<std::size_t>(width) * height)
        return "sizes differ";
    return firstUnlike(
        frame, [&](int x, int y) { return screen[static_cast<std::size_t>(y) * width + x]; },
        [](int, int) { return false; });
}

}  // namespace

// A display's buffers each keep an older picture and are filled again only where the
// damage says the screen changed (and where the pointer was): whatever is drawn, every
// frame equals the whole screen at its moment, and the rectangles said to have changed
// hold every pixel that differs from the frame before. The consumer holds the last two
// frames, so that the three buffers take turns. A display leaving out a process whose only
// window lies off it is read the same way, not composed; one whose window lies over it is
// read the same way too, its window's place showing the windows below it.
TEST(DisplayStream, FramesReadOnlyWhereTheScreenChangedEqualTheWholeScreen) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    Painter painter(server->display);
    TestWindow away(330, 20, 60, 40, 0xFF00FF, "qtr off the display", server->display.c_str(), kOtherPid);
    const int w = painter.width(), h = painter.height();
    // Over whole tiles and parts of others.
    const Painter::Place place{40, 30, 200, 170};
    std::optional<TestWindow> leftOut;
    struct Case {
        const char* name;
        bool pointer;            // the stream draws the pointer
        bool changes;            // each step changes the picture
        bool readsPart;          // at least one frame is read only where it changed
        std::function<void(int step)> draw;
    };
    const Case cases[] = {
        {"none", false, false, false, [](int) {}},
        {"one row", false, true, true, [&](int step) { painter.fill(0, 37 + step, w, 1, 0x102030u * (step + 1)); }},
        {"one tile", false, true, true, [&](int step) { painter.fill(64, 128, 64, 64, 0x300000u + 0x1020u * step); }},
        {"scattered tiles", false, true, true,
         [&](int step) {
             for (int i = 0; i < 5; ++i)
                 painter.fill((i * 67 + step * 31) % (w - 5), (i * 43 + step * 17) % (h - 5), 5, 5, 0xFF00u + 0x20u * i + step);
         }},
        {"whole frame", false, true, false, [&](int step) { painter.fill(0, 0, w, h, 0x0A0B0Cu * (step + 3)); }},
        {"a moving window", false, true, true, [&](int step) { painter.moveWindow(step * 37 - 20, step * 23 - 10); }},
        {"a burst of thousands of rectangles", false, true, false,
         [&](int step) {
             std::vector<xcb_point_t> at;
             std::uint32_t seed = 12345u + static_cast<std::uint32_t>(step);
             for (int i = 0; i < 4000; ++i) {
                 seed = seed * 1103515245u + 12345u;
                 at.push_back({static_cast<std::int16_t>((seed >> 8) % static_cast<std::uint32_t>(w)),
                               static_cast<std::int16_t>((seed >> 20) % static_cast<std::uint32_t>(h))});
             }
             painter.points(at, 0x00FF00u + static_cast<std::uint32_t>(step));
         }},
        {"a moving pointer", true, true, true, [&](int step) { painter.movePointer(30 + step * 41, 20 + step * 29); }},
        {"drawing only under the left-out window", false, true, true,
         [&](int step) { painter.fill(80 + step * 4, 70 + step * 3, 40, 30, 0x101820u * (step + 1)); }},
        {"a window under the left-out window moved, shown and hidden", false, true, true,
         [&](int step) {
             painter.moveWindow(70 + step * 2, 70 + step * 3);
             painter.showWindow(step % 2 == 0);
         }},
        {"the left-out window redrawn", false, false, false,
         [&](int step) {
             if (leftOut) leftOut->fill(0x400000u + 0x30u * static_cast<std::uint32_t>(step));
         }},
    };
    const auto displayID = server->content->mainDisplay()->displayID;
    struct Variant {
        const char* name;
        CaptureFilter filter;
        bool leftOutOnDisplay;  // a window of the left-out process lies over `place`
    };
    const Variant variants[] = {
        {"", CaptureFilter::display(displayID), false},
        {", leaving out a process off the display", CaptureFilter::display(displayID, {kOtherPid}), false},
        {", leaving out a process's window on the display", CaptureFilter::display(displayID, {kOtherPid}), true},
    };
    for (const auto& variant : variants) {
    const CaptureFilter& filter = variant.filter;
    if (variant.leftOutOnDisplay)
        leftOut.emplace(place.x, place.y, place.width, place.height, 0xC0FFEE, "qtr left out", server->display.c_str(),
                        kOtherPid);
    std::uint64_t partialGrabs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + variant.name);
        painter.moveWindow(-200, -200);
        painter.showWindow(true);
        painter.movePointer(w - 1, h - 1);
        painter.fill(0, 0, w, h, 0x404040);
        painter.sync();
        StreamConfiguration config;
        config.showsCursor = c.pointer;
        config.queueDepth = 3;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<CaptureSampleRef> held;  // the newest last
        int count = 0;
        DisplayStream stream(filter, config, server->display);
        stream.setSampleHandler([&](const CaptureSampleRef& s) {
            std::lock_guard lock(mutex);
            ++count;
            held.push_back(s);
            if (held.size() > 2) held.erase(held.begin());
            changed.notify_all();
        });
        ASSERT_TRUE(startSoon(stream));
        {
            // The first frame comes by itself; the stream follows the grid from then on.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return count > 0; }));
        }
        FrameRequests::Lead lead(FrameRequests::shared());
        auto frames = [&] {
            std::lock_guard lock(mutex);
            return count;
        };
        // Asked again until a frame comes: the stream takes none sooner than its interval
        // after the last one.
        auto askForFrame = [&](int before) {
            const std::int64_t giveUp = hostTimeNanoseconds() + 5'000'000'000;
            while (frames() == before && hostTimeNanoseconds() < giveUp)
                if (!lead.ask(hostTimeNanoseconds() + 2'000'000'000)) return false;
            return frames() > before;
        };
        int compared = 0;  // frames compared with the frame before
        for (int step = 0; step < 8; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int before = frames();
            c.draw(step);
            painter.sync();
            if (c.changes) {
                ASSERT_TRUE(askForFrame(before));
            } else {
                ASSERT_TRUE(lead.ask(hostTimeNanoseconds() + 2'000'000'000));
            }
            const auto screen = painter.screen(c.pointer, variant.leftOutOnDisplay ? &place : nullptr);
            std::lock_guard lock(mutex);
            ASSERT_FALSE(held.empty());
            const PixelBuffer& frame = *held.back()->pixels;
            ASSERT_EQ(firstDifference(frame, screen, w, h), "");
            if (held.size() < 2 || !held.back()->changedRects) continue;
            ++compared;
            // Outside the rectangles said to have changed, the frame before is the same.
            const PixelBuffer& previous = *held.front()->pixels;
            // The buffer carries the same rectangles, naming the buffer delivered before.
            const auto record = frame.contentChange();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->sinceIdentity, previous.identity());
            EXPECT_EQ(record->sinceGeneration, previous.generation());
            ASSERT_EQ(record->rects.size(), held.back()->changedRects->size());
            for (std::size_t i = 0; i < record->rects.size(); ++i) {
                const auto& said = (*held.back()->changedRects)[i];
                EXPECT_EQ(record->rects[i], (PixelArea{int(said.x), int(said.y), int(said.width), int(said.height)}));
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool inside = false;
                    for (const auto& r : *held.back()->changedRects)
                        inside = inside || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
                    if (!inside) {
                        ASSERT_EQ(pixelAt(frame, x, y), pixelAt(previous, x, y)) << x << "," << y;
                    }
                }
        }
        const auto statistics = stream.statistics();
        stream.stop();
        partialGrabs += statistics.partialGrabs;
        // (Redirected windows may bring their damage to the root in larger pieces.)
        if (c.readsPart && !filter.composes()) {
            EXPECT_GT(statistics.partialGrabs, 0u) << "every frame was read whole";
        }
        if (c.readsPart) {
            EXPECT_GT(compared, 0) << "no frame said what changed";
        }
    }
    EXPECT_GT(partialGrabs, 0u) << "every frame was read whole";
    }
    leftOut.reset();
}

namespace {

// What lies behind the windows of a private server: a wallpaper published on the root the
// way setters publish it, and windows of given processes, through a connection of its own
// (its pixmaps and windows go when it closes).
class Desktop {
public:
    explicit Desktop(const std::string& display) : display_(display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            xcb_delete_property(c_, screen_->root, atom(c_, name));
        sync();
    }
    ~Desktop() { xcb_disconnect(c_); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The picture of wallpaper `seed` at a root pixel: every seed differs from the others at every pixel.
    static std::uint32_t pattern(std::uint32_t seed, int x, int y) {
        return ((static_cast<std::uint32_t>(x) * 3 + seed * 40) & 0xFF) << 16 |
               ((static_cast<std::uint32_t>(y) * 2 + seed * 90) & 0xFF) << 8 |
               ((static_cast<std::uint32_t>(x ^ y) + seed * 7) & 0xFF);
    }

    // A pixmap of this connection painted with wallpaper `seed` (depth 24), or left unpainted.
    xcb_pixmap_t wallpaper(std::uint32_t seed, int width, int height, int depth = 24) {
        return paint(c_, seed, width, height, depth);
    }
    // A wallpaper as a setter leaves it: made by a client that keeps it on the server and goes.
    xcb_pixmap_t retainedWallpaper(std::uint32_t seed) {
        xcb_connection_t* setter = xcb_connect(display_.c_str(), nullptr);
        xcb_set_close_down_mode(setter, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        const xcb_pixmap_t pixmap = paint(setter, seed, screen_->width_in_pixels, screen_->height_in_pixels, 24);
        publish(setter, "_XROOTPMAP_ID", pixmap);
        publish(setter, "ESETROOT_PMAP_ID", pixmap);
        std::free(xcb_get_input_focus_reply(setter, xcb_get_input_focus(setter), nullptr));
        xcb_disconnect(setter);
        return pixmap;
    }
    // Names `pixmap` in the root's property; 0 deletes the property.
    void publish(xcb_pixmap_t pixmap, const char* property = "_XROOTPMAP_ID") {
        publish(c_, property, pixmap);
        sync();
    }
    void close(xcb_window_t window) {
        xcb_destroy_window(c_, window);
        sync();
    }
    void freePixmap(xcb_pixmap_t pixmap) {
        xcb_free_pixmap(c_, pixmap);
        sync();
    }
    // `background`: the server paints exposed parts in `rgb`; otherwise they are left to the client.
    xcb_window_t window(int x, int y, int w, int h, std::uint32_t rgb, std::uint32_t pid, bool desktopType = false,
                        bool background = true) {
        const xcb_window_t id = xcb_generate_id(c_);
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          background ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP, background ? &rgb : &none);
        nameAndMap(id, pid, desktopType);
        fill(id, w, h, rgb);
        return id;
    }
    // A client inside a frame of the same size, as a window manager keeps it: the frame is
    // the root's child, the client carries the process and the manager's state. {frame, client}.
    std::pair<xcb_window_t, xcb_window_t> framed(int x, int y, int w, int h, std::uint32_t rgb, std::uint32_t pid) {
        const xcb_window_t frame = window(x, y, w, h, rgb, 0);
        return {frame, inside(frame, w, h, rgb, pid)};
    }
    // A child window of `parent` filling it, mapped or not (a client as its manager takes it
    // in, or a frame's inner window).
    xcb_window_t inside(xcb_window_t parent, int w, int h, std::uint32_t rgb, std::uint32_t pid, bool map = true) {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL, &rgb);
        if (pid) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (map) {
            xcb_map_window(c_, id);
            fill(id, w, h, rgb);
        }
        sync();
        return id;
    }
    xcb_window_t root() const { return screen_->root; }
    // Takes `window` into `parent` and maps it there, as a window manager takes a client into its frame.
    void reparent(xcb_window_t window, xcb_window_t parent, int w, int h, std::uint32_t rgb) {
        xcb_reparent_window(c_, window, parent, 0, 0);
        xcb_map_window(c_, window);
        fill(window, w, h, rgb);
    }
    // Sets WM_STATE (1 Normal, 3 Iconic) and _NET_WM_STATE (_NET_WM_STATE_HIDDEN or nothing)
    // of a client, as its window manager does; the frame stays mapped.
    void setManagerState(xcb_window_t client, std::uint32_t wmState, bool hidden) {
        const xcb_atom_t wmStateAtom = atom(c_, "WM_STATE");
        const std::uint32_t value[] = {wmState, XCB_NONE};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, client, wmStateAtom, wmStateAtom, 32, 2, value);
        const xcb_atom_t hiddenAtom = atom(c_, "_NET_WM_STATE_HIDDEN");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, client, atom(c_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            hidden ? 1 : 0, &hiddenAtom);
        sync();
    }
    void fill(xcb_window_t window, int w, int h, std::uint32_t rgb) {
        if (!gc_) {
            gc_ = xcb_generate_id(c_);
            xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
        }
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(c_, window, gc_, 1, &r);
        sync();
    }
    void move(xcb_window_t window, int x, int y) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        sync();
    }
    // Draws the window in one colour the way a client that draws again at each exposure
    // shows it: what the server paints there when it exposes the window is that colour too.
    void repaint(xcb_window_t window, std::uint32_t rgb) {
        xcb_change_window_attributes(c_, window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(c_, 0, window, 0, 0, 0, 0);
        sync();
    }
    // A window of the screen's depth-32 visual in one premultiplied ARGB colour (as desktops
    // draw their wallpaper in such a window), or 0 when the server has no such visual.
    xcb_window_t argbWindow(int x, int y, int w, int h, std::uint32_t argb, std::uint32_t pid, bool desktopType) {
        xcb_visualid_t visual = 0;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem && !visual; xcb_depth_next(&depths))
            if (depths.data->depth == 32 && xcb_depth_visuals_length(depths.data) > 0)
                visual = xcb_depth_visuals(depths.data)[0].visual_id;
        if (!visual) return 0;
        const xcb_colormap_t colormap = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
        const xcb_window_t id = xcb_generate_id(c_);
        const std::uint32_t values[] = {argb, 0, colormap};
        xcb_create_window(c_, 32, id, screen_->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        nameAndMap(id, pid, desktopType);
        sync();
        return id;
    }
    // The window's process and, for a desktop window, its type; then it is mapped.
    void nameAndMap(xcb_window_t id, std::uint32_t pid, bool desktopType) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (desktopType) {
            const xcb_atom_t type = atom(c_, "_NET_WM_WINDOW_TYPE_DESKTOP");
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom(c_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &type);
        }
        xcb_map_window(c_, id);
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    static void publish(xcb_connection_t* c, const char* property, xcb_pixmap_t pixmap) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (pixmap == 0) xcb_delete_property(c, root, atom(c, property));
        else xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, property), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    }
    xcb_pixmap_t paint(xcb_connection_t* c, std::uint32_t seed, int width, int height, int depth) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (xcb_generic_error_t* error = xcb_request_check(
                c, xcb_create_pixmap_checked(c, static_cast<std::uint8_t>(depth), pixmap, screen_->root,
                                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)))) {
            std::free(error);
            return 0;
        }
        if (depth != 24) return pixmap;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        constexpr int strip = 32;  // rows a request, well under the request size limit
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * strip);
        for (int top = 0; top < height; top += strip) {
            const int count = std::min(strip, height - top);
            for (int y = 0; y < count; ++y)
                for (int x = 0; x < width; ++x)
                    rows[static_cast<std::size_t>(y) * width + x] = pattern(seed, x, top + y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(top), 0, 24,
                          static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(width) * 4,
                          reinterpret_cast<const std::uint8_t*>(rows.data()));
        }
        xcb_free_gc(c, gc);
        return pixmap;
    }

    std::string display_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace

// A display leaving out a process shows, where its window lies, what lies behind it: the
// windows beneath, a desktop window among them, and below them all the wallpaper the root's
// property names (followed while the stream runs), or the root's own background when there
// is none that can be read (never the background colour). Frames go on when the wallpaper
// is freed under the stream.
TEST(DisplayStream, ALeftOutWindowsPlaceShowsTheWallpaperOrTheWindowsBelowIt) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    const auto displayID = server->content->mainDisplay()->displayID;
    constexpr std::uint32_t background = 0x00123456, belowColor = 0xA03050, desktopColor = 0x2A5B7C;
    constexpr std::uint32_t rootColour = 0x3366CC;
    constexpr std::uint32_t colour = 0;  // `behind`: the root's background colour, else a wallpaper's seed
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    struct Place {
        int x, y, width, height;
    };
    const Place ours{100, 60, 160, 120};
    struct Step {
        const char* name;
        // Given the wallpapers made so far.
        std::function<void(Desktop&, std::vector<xcb_pixmap_t>&)> act;
        bool tick;             // something else on the screen changes too
        std::uint32_t behind;  // below every window in our place
        bool closesBelow = false;  // the window below ours is gone from then on
    };
    struct Case {
        const char* name;
        bool desktopWindow, windowBelow;
        std::vector<Step> steps;
        Place below{60, 100, 100, 80};
    };
    xcb_window_t belowWindow = 0;
    const auto set = [](std::uint32_t seed, const char* property = "_XROOTPMAP_ID") {
        return [=](Desktop& d, std::vector<xcb_pixmap_t>& made) {
            made.push_back(d.wallpaper(seed, 320, 240));
            d.publish(made.back(), property);
        };
    };
    const auto nothing = [](Desktop&, std::vector<xcb_pixmap_t>&) {};
    const Case cases[] = {
        {"a wallpaper set by a client that has gone",
         false,
         false,
         {{"set", [](Desktop& d, std::vector<xcb_pixmap_t>& made) { made.push_back(d.retainedWallpaper(1)); }, true,
           1}}},
        {"the wallpaper changed during the stream",
         false,
         false,
         {{"first", set(1), true, 1},
          {"second, nothing else changing", set(2), false, 2},
          {"named by the other property alone",
           [&](Desktop& d, std::vector<xcb_pixmap_t>& made) {
               d.publish(0);
               set(3, "ESETROOT_PMAP_ID")(d, made);
           },
           false, 3}}},
        {"the wallpaper's pixmap freed",
         false,
         false,
         {{"set", set(1), true, 1},
          {"freed", [](Desktop& d, std::vector<xcb_pixmap_t>& made) { d.freePixmap(made.back()); }, true, colour},
          {"still freed", nothing, true, colour},
          {"a new one set", set(2), false, 2}}},
        {"no wallpaper",
         false,
         false,
         {{"none", nothing, true, colour},
          {"one set", set(4), false, 4},
          {"the property deleted", [](Desktop& d, std::vector<xcb_pixmap_t>&) { d.publish(0); }, false, colour}}},
        {"a wallpaper that does not fit",
         false,
         false,
         {{"set", set(1), true, 1},
          {"smaller than the display",
           [](Desktop& d, std::vector<xcb_pixmap_t>& made) {
               made.push_back(d.wallpaper(5, 200, 150));
               d.publish(made.back());
           },
           false, colour},
          {"of another depth",
           [](Desktop& d, std::vector<xcb_pixmap_t>& made) {
               made.push_back(d.wallpaper(6, 320, 240, 1));
               d.publish(made.back());
           },
           false, colour}}},
        {"a desktop window below", true, false, {{"set", set(1), true, 1}}},
        // A window covering the place wholly is all that shows there, with what lies over it.
        {"a desktop window below and a window over part of it", true, true, {{"set", set(1), true, 1}}},
        {"a window covering ours over a desktop window",
         true,
         true,
         {{"set", set(1), true, 1},
          {"closed", [&](Desktop& d, std::vector<xcb_pixmap_t>&) { d.close(belowWindow); }, true, 1, true}},
         {90, 50, 200, 150}},
        {"a window covering all of ours but its last column", false, true, {{"set", set(2), true, 2}}, {100, 60, 159, 120}},
        {"our window over another window", false, true, {{"set", set(2), true, 2}}},
        // Its place on whole tiles: closing it changes nothing on the screen that is read.
        {"a window wholly beneath ours closed",
         false,
         true,
         {{"set", set(2), true, 2},
          // Every buffer the stream takes turns with composed since.
          {"something else changed", nothing, true, 2},
          {"something else changed again", nothing, true, 2},
          {"closed", [&](Desktop& d, std::vector<xcb_pixmap_t>&) { d.close(belowWindow); }, false, 2, true}},
         {130, 66, 120, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop(server->display);
        std::vector<xcb_pixmap_t> made;
        if (c.desktopWindow) desktop.window(0, 0, 320, 240, desktopColor, kChosenPid, true);
        if (c.windowBelow)
            belowWindow = desktop.window(c.below.x, c.below.y, c.below.width, c.below.height, belowColor, kChosenPid);
        bool belowClosed = false;
        desktop.window(ours.x, ours.y, ours.width, ours.height, 0xE0E0E0, kOtherPid);
        const xcb_window_t ticker = desktop.window(0, 0, 16, 16, 0x000001, kChosenPid);
        std::uint32_t tick = 1;
        StreamConfiguration config;
        config.showsCursor = false;
        config.backgroundColor = background;
        std::mutex mutex;
        std::condition_variable changed;
        CaptureSampleRef newest;
        int count = 0;
        DisplayStream stream(CaptureFilter::display(displayID, {kOtherPid}), config, server->display);
        stream.setSampleHandler([&](const CaptureSampleRef& s) {
            std::lock_guard lock(mutex);
            ++count;
            newest = s;
            changed.notify_all();
        });
        ASSERT_TRUE(startSoon(stream));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return count > 0; }));
        }
        FrameRequests::Lead lead(FrameRequests::shared());
        auto frames = [&] {
            std::lock_guard lock(mutex);
            return count;
        };
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.name);
            const int before = frames();
            step.act(desktop, made);
            belowClosed = belowClosed || step.closesBelow;
            if (step.tick) desktop.fill(ticker, 16, 16, ++tick);
            desktop.sync();
            // Asked until a frame comes: none sooner than the stream's interval after the last.
            const std::int64_t giveUp = hostTimeNanoseconds() + 5'000'000'000;
            while (frames() == before && hostTimeNanoseconds() < giveUp)
                ASSERT_TRUE(lead.ask(hostTimeNanoseconds() + 2'000'000'000));
            ASSERT_GT(frames(), before) << "no frame after the change";
            std::lock_guard lock(mutex);
            const PixelBuffer& frame = *newest->pixels;
            std::string difference;
            for (int y = ours.y; y < ours.y + ours.height && difference.empty(); ++y)
                for (int x = ours.x; x < ours.x + ours.width && difference.empty(); ++x) {
                    const bool underWindow = c.windowBelow && !belowClosed && x >= c.below.x &&
                                             x < c.below.x + c.below.width && y >= c.below.y &&
                                             y < c.below.y + c.below.height;
                    const std::uint32_t expected =
                        0xFF000000u | (underWindow             ? belowColor
                                       : c.desktopWindow       ? desktopColor
                                       : step.behind == colour ? rootColour
                                                               : Desktop::pattern(step.behind, x, y));
                    if (pixelAt(frame, x, y) != expected) {
                        char text[96];
                        std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", x, y, pixelAt(frame, x, y),
                                      expected);
                        difference = text;
                    }
                }
            EXPECT_EQ(difference, "");
            EXPECT_EQ(pixelAt(frame, 8, 8), 0xFF000000u | tick) << "the rest of the screen as it is";
            int notOpaque = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) notOpaque += pixelAt(frame, x, y) >> 24 != 0xFF;
            EXPECT_EQ(notOpaque, 0) << "every pixel of the display opaque";
        }
        EXPECT_EQ(stream.statistics().grabFailures, 0u) << "a wallpaper that cannot be read fails no frame";
        EXPECT_TRUE(stream.isRunning());
        stream.stop();
    }
}

namespace {

// A display stream of a private server leaving out kOtherPid, led by a grid: each change
// is followed by the frame that shows it.
class LedStream {
public:
    // `background`: the colour the stream fills with where nothing beneath could be read.
    explicit LedStream(const PrivateServer& server, std::uint32_t background = 0) {
        StreamConfiguration config;
        config.showsCursor = false;
        config.backgroundColor = background;
        stream_.emplace(CaptureFilter::display(server.content->mainDisplay()->displayID, {kOtherPid}), config,
                        server.display);
        stream_->setSampleHandler([&](const CaptureSampleRef& s) {
            std::lock_guard lock(mutex_);
            ++count_;
            newest_ = s;
        });
    }
    ~LedStream() { stream_->stop(); }
    DisplayStream& stream() { return *stream_; }
    bool start() { return startSoon(*stream_) && frameAfter([] {}); }
    // The first frame taken after `act` (which changes the screen; the first frame needs
    // none), or null.
    CaptureSampleRef frameAfter(const std::function<void()>& act) {
        const int before = frames();
        act();
        const std::int64_t giveUp = hostTimeNanoseconds() + 5'000'000'000;
        while (frames() == before && hostTimeNanoseconds() < giveUp)
            if (!lead_.ask(hostTimeNanoseconds() + 2'000'000'000)) return nullptr;
        std::lock_guard lock(mutex_);
        return count_ > before ? newest_ : nullptr;
    }

private:
    int frames() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::optional<DisplayStream> stream_;
    std::mutex mutex_;
    CaptureSampleRef newest_;
    int count_ = 0;
    FrameRequests::Lead lead_{FrameRequests::shared()};
};

// The first pixel of the rectangle that is not `expected` (opaque), as text; empty when none.
std::string firstOther(const PixelBuffer& frame, int x0, int y0, int w, int h, std::uint32_t expected) {
    return firstUnlike(
        frame, [&](int, int) { return expected; },
        [&](int x, int y) { return x < x0 || y < y0 || x >= x0 + w || y >= y0 + h; });
}

}  // namespace

// Where a left-out window lies over no other, the display shows the desktop as it is: the
// root's own background as a setter left it, not a rectangle of the background colour.
TEST(DisplayStream, ALeftOutWindowOverTheBareDesktopShowsTheRootsBackground) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    Desktop desktop(server->display);
    desktop.window(100, 60, 160, 120, 0xE0E0E0, kOtherPid);
    const xcb_window_t ticker = desktop.window(0, 0, 16, 16, 0x000001, kChosenPid);
    LedStream led(*server);
    ASSERT_TRUE(led.start());
    const auto sample = led.frameAfter([&] { desktop.fill(ticker, 16, 16, 0x000002); });
    ASSERT_TRUE(sample);
    EXPECT_EQ(firstOther(*sample->pixels, 100, 60, 160, 120, 0x3366CC), "") << "our window's place";
    EXPECT_EQ(firstOther(*sample->pixels, 40, 200, 20, 20, 0x3366CC), "") << "the desktop beside it";
    EXPECT_EQ(pixelAt(*sample->pixels, 8, 8), 0xFF000002u);
}

// A window left out that is moved onto the display while another window there keeps
// changing, moved over it, off the display and back: no frame shows ours, each shows the
// other window as it is at the time, and its place shows what lies beneath it once that is
// known. The window beneath has either a background the server paints where it is exposed,
// or none, its client drawing it again once a frame has been taken (as it would on the
// exposure): until then the desktop stands for it under ours.
TEST(DisplayStream, ALeftOutWindowMovedOntoTheDisplayAndOffAgainNeverShowsAndNothingFreezes) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "a window with a background beneath" : "a window without a background beneath");
    Desktop desktop(server->display);
    const xcb_window_t below = desktop.window(40, 30, 200, 150, 0x100000, kChosenPid, false, background);
    const xcb_window_t ours = desktop.window(330, 20, 100, 80, 0xE0E0E0, kOtherPid);
    LedStream led(*server);
    ASSERT_TRUE(led.start());
    struct Step {
        const char* name;
        int x, y;  // where ours lies: 330 is off the display
    };
    const Step steps[] = {{"off the display", 330, 20},   {"moved over the window", 80, 60},
                          {"still over it", 80, 60},      {"moved along", 120, 90},
                          {"half over the desktop", 200, 150}, {"off again", 330, 20},
                          {"back over it", 60, 40},       {"off once more", 330, 20}};
    std::uint32_t colour = 0x100000;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        colour += 0x000811;
        // Every pixel of the frame against the screen without ours: the window below in its
        // colour, the desktop round it. Under ours, the desktop may stand for the window for a frame.
        const auto check = [&](const PixelBuffer& frame, bool settled) {
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    const bool inBelow = x >= 40 && x < 240 && y >= 30 && y < 180;
                    const bool underOurs = x >= step.x && x < step.x + 100 && y >= step.y && y < step.y + 80;
                    const std::uint32_t p = pixelAt(frame, x, y), want = 0xFF000000u | (inBelow ? colour : 0x3366CC);
                    if (p == want || (!settled && underOurs && p == 0xFF3366CCu)) continue;
                    char text[96];
                    std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", x, y, p, want);
                    return std::string(text);
                }
            return std::string();
        };
        const auto draw = [&] {
            if (background) desktop.repaint(below, colour);
            else desktop.fill(below, 200, 150, colour);
        };
        auto sample = led.frameAfter([&] {
            desktop.move(ours, step.x, step.y);
            draw();
        });
        ASSERT_TRUE(sample) << "no frame after the change";
        EXPECT_EQ(check(*sample->pixels, background), "") << "the first frame after the change";
        if (!background && !check(*sample->pixels, true).empty()) {
            sample = led.frameAfter(draw);
            ASSERT_TRUE(sample) << "no frame after the window was drawn again";
        }
        EXPECT_EQ(check(*sample->pixels, true), "") << "what lies beneath ours, as it is";
    }
    EXPECT_EQ(led.stream().statistics().grabFailures, 0u);
    EXPECT_TRUE(led.stream().isRunning());
    desktop.close(below);
    desktop.close(ours);
    }
}

// A window of ours that its manager shows minimised or hidden while keeping it mapped (as a
// compositing manager does, drawing nothing of it) is not on the screen for the capture: its
// place shows what the screen shows there (with no compositor here, the window itself), never
// what lies beneath. Shown again, it is left out again. The state lives on the client inside a
// frame and is followed while the stream runs, a minimised window moved onto the display too.
TEST(DisplayStream, AWindowOfOursItsManagerMinimisesOrHidesIsNotOnTheScreenForTheCapture) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    Desktop desktop(server->display);
    const xcb_window_t below = desktop.window(20, 20, 120, 100, 0x208020, kChosenPid);
    const xcb_window_t ticker = desktop.window(0, 0, 16, 16, 0x000001, kChosenPid);
    const auto windows = desktop.framed(60, 40, 100, 80, 0xE0E0E0, kOtherPid);
    const xcb_window_t frame = windows.first, client = windows.second;
    desktop.setManagerState(client, 1, false);
    LedStream led(*server);
    ASSERT_TRUE(led.start());
    constexpr std::uint32_t normal = 1, iconic = 3;
    struct Case {
        const char* name;
        std::uint32_t wmState;
        bool hidden;
        int x, y;      // where its frame lies: 330 is off the display
        bool leftOut;  // its place shows what lies beneath; else the window as the screen shows it
    };
    const Case cases[] = {
        {"shown: left out", normal, false, 60, 40, true},
        {"minimised (Iconic)", iconic, false, 60, 40, false},
        {"shown again", normal, false, 60, 40, true},
        {"hidden (_NET_WM_STATE_HIDDEN)", normal, true, 60, 40, false},
        {"minimised off the display", iconic, false, 330, 20, false},
        {"minimised, moved onto the display", iconic, false, 200, 140, false},
        {"shown where it was moved", normal, false, 200, 140, true},
    };
    std::uint32_t tick = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&](const PixelBuffer& picture) {
            for (int y = 16; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const bool inBelow = x >= 20 && x < 140 && y >= 20 && y < 120;
                    const bool inOurs = x >= c.x && x < c.x + 100 && y >= c.y && y < c.y + 80;
                    const std::uint32_t want =
                        0xFF000000u | (inOurs && !c.leftOut ? 0xE0E0E0 : inBelow ? 0x208020 : 0x3366CC);
                    if (pixelAt(picture, x, y) == want) continue;
                    char text[96];
                    std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", x, y, pixelAt(picture, x, y), want);
                    return std::string(text);
                }
            return std::string();
        };
        // The ticker changes too: a change of the state alone changes nothing on this screen.
        auto sample = led.frameAfter([&] {
            desktop.setManagerState(client, c.wmState, c.hidden);
            desktop.move(frame, c.x, c.y);
            desktop.fill(ticker, 16, 16, ++tick);
        });
        ASSERT_TRUE(sample) << "no frame after the change";
        // The state's change reaches the stream as an event of its own: a frame or two may
        // still show the one before.
        for (int more = 0; more < 5 && !check(*sample->pixels).empty(); ++more) {
            sample = led.frameAfter([&] { desktop.fill(ticker, 16, 16, ++tick); });
            ASSERT_TRUE(sample) << "no frame after the ticker changed";
        }
        EXPECT_EQ(check(*sample->pixels), "");
    }
    EXPECT_EQ(led.stream().statistics().grabFailures, 0u);
    desktop.close(frame);
    desktop.close(below);
    desktop.close(ticker);
}

namespace {

// A compositing manager on a private server: xcompmgr (with its shadows when asked), ended
// by its process id. What it says goes to a file of its own, read back for a failure's message.
class Compositor {
public:
    Compositor(const std::string& display, bool shadows) : display_(display) {
        char path[] = "/tmp/qtr-compositor-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return;
        log_ = path;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            if (shadows) execlp("xcompmgr", "xcompmgr", "-d", display.c_str(), "-c", nullptr);
            else execlp("xcompmgr", "xcompmgr", "-d", display.c_str(), nullptr);
            _exit(127);
        }
        close(fd);
    }
    ~Compositor() {
        stop();
        if (!log_.empty()) unlink(log_.c_str());
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        if (!ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    bool ended() {
        if (pid_ > 0 && !ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
        return pid_ <= 0 || ended_;
    }
    // Waits (up to 10 s) until it has the root's children redirected (a window of the
    // root mapped off the screen then has a picture of its own, which no one else asked
    // for); false when it ended first or never got there. (A manual redirection tried as a
    // probe would itself stand in the compositor's way.)
    bool composites() {
        xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t probe = xcb_generate_id(c);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c, probe);
        bool redirected = false;
        for (int i = 0; i < 200 && !redirected && !ended(); ++i) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, probe, pixmap));
            redirected = !error;
            if (redirected) xcb_free_pixmap(c, pixmap);
            std::free(error);
            if (!redirected) std::this_thread::sleep_for(50ms);
        }
        xcb_disconnect(c);
        return redirected && !ended();
    }
    std::string log() const {
        std::string text;
        if (FILE* f = std::fopen(log_.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) text += buf;
            std::fclose(f);
        }
        return text;
    }

private:
    std::string display_, log_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The root's picture, opaque, once a compositor has drawn it: read until two reads in a row
// are alike.
std::vector<std::uint32_t> settledScreen(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto read = [&] {
        std::vector<std::uint32_t> out;
        auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                           screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                          nullptr);
        if (!image) return out;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        out.assign(data, data + static_cast<std::size_t>(screen->width_in_pixels) * screen->height_in_pixels);
        std::free(image);
        for (auto& p : out) p |= 0xFF000000u;
        return out;
    };
    auto last = read();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(50ms);
        auto now = read();
        if (now == last) break;
        last = std::move(now);
    }
    xcb_disconnect(c);
    return last;
}

}  // namespace

// Under a compositing manager the desktop is drawn by the manager in no X window: where a
// left-out window lies, the display shows the screen as it was last seen without it, the
// other windows there as they are now, and the manager's shadow of the left-out window is
// left out with it. The whole frame is compared with the screen read before the window
// mapped. What was seen is the stream's own or the seed's (read once before the window
// mapped, the stream started after). A desktop never seen shows the background colour (beside
// the window, where only its shadow may lie, what the screen showed), and a wallpaper named
// while the window covers the desktop shows in its place.
TEST(DisplayStream, UnderACompositorALeftOutWindowsPlaceShowsTheDesktopAsItWasLastSeen) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    constexpr std::uint32_t background = 0x123456, beforeColour = 0xA03050, afterColour = 0x30A050;
    struct Place {
        int x, y, width, height;
        bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    };
    const Place ours{100, 60, 160, 120}, beneath{60, 100, 100, 80};
    enum class Seen { byTheStream, bySeed, never };
    struct Case {
        const char* name;
        bool shadows;
        Seen seen;
        bool windowBeneath;  // drawn anew while ours covers part of it
        bool wallpaper;      // named on the root while ours covers the desktop
        std::vector<std::pair<int, int>> moves;  // where ours goes next, a frame each
    };
    const Case cases[] = {
        {"seen by the stream before our window mapped", false, Seen::byTheStream, false, false, {}},
        {"seen before our window mapped, the stream started after", true, Seen::bySeed, true, false, {{20, 20}}},
        {"with the compositor's shadows", true, Seen::byTheStream, false, false, {}},
        {"over another window drawn anew while covered", true, Seen::byTheStream, true, false, {}},
        {"moved about and half off the screen", true, Seen::byTheStream, false, false, {{20, 20}, {130, 100}, {230, 150}}},
        {"a wallpaper named while covered", false, Seen::byTheStream, false, true, {}},
        {"never seen", false, Seen::never, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop(server->display);
        Compositor compositor(server->display, c.shadows);
        ASSERT_TRUE(compositor.composites()) << "the compositor did not start: " << compositor.log();
        const xcb_window_t ticker = desktop.window(290, 210, 16, 16, 0x000001, kChosenPid);
        std::uint32_t tick = 1;
        const auto skipTicker = [](int x, int y) { return x >= 270 && y >= 190; };
        const xcb_window_t below =
            c.windowBeneath ? desktop.window(beneath.x, beneath.y, beneath.width, beneath.height, beforeColour, kChosenPid) : 0;
        const auto screen = settledScreen(server->display);
        ASSERT_FALSE(screen.empty());
        std::shared_ptr<ScreenMemory> seen;
        if (c.seen == Seen::bySeed) seen = ScreenMemory::seed(server->display, {kOtherPid});
        LedStream led(*server, background);
        if (c.seen == Seen::byTheStream) {
            ASSERT_TRUE(led.start());
        }
        xcb_window_t mine = desktop.window(ours.x, ours.y, ours.width, ours.height, 0xE0E0E0, kOtherPid);
        if (c.seen != Seen::byTheStream) {
            ASSERT_TRUE(led.start());
        }
        if (below) desktop.fill(below, beneath.width, beneath.height, afterColour);
        if (c.wallpaper) desktop.publish(desktop.wallpaper(1, 320, 240));
        const auto expected = [&](int x, int y) -> std::uint32_t {
            if (below && beneath.holds(x, y)) return afterColour;
            if (c.wallpaper) return Desktop::pattern(1, x, y);
            if (c.seen == Seen::never && ours.holds(x, y)) return background;
            return screen[static_cast<std::size_t>(y) * 320 + x];
        };
        std::vector<std::pair<int, int>> places{{ours.x, ours.y}};
        places.insert(places.end(), c.moves.begin(), c.moves.end());
        for (const auto& [x, y] : places) {
            SCOPED_TRACE(testing::Message() << "ours at " << x << "," << y);
            if (x != ours.x || y != ours.y) desktop.move(mine, x, y);
            // The compositor draws each change a moment after it is made: a few frames may
            // show the screen before it.
            std::string wrong = "no frame";
            for (int frame = 0; frame < 10 && !wrong.empty(); ++frame) {
                const auto sample = led.frameAfter([&] { desktop.fill(ticker, 16, 16, ++tick); });
                ASSERT_TRUE(sample) << "no frame after the ticker changed";
                wrong = firstUnlike(*sample->pixels, expected, skipTicker);
            }
            EXPECT_EQ(wrong, "");
        }
        EXPECT_EQ(led.stream().statistics().grabFailures, 0u);
        EXPECT_TRUE(led.stream().isRunning());
        desktop.close(mine);
        if (below) desktop.close(below);
        desktop.close(ticker);
    }
}

// A compositing manager needs the root's children redirected for itself alone: one started
// while a display leaves a window out over a desktop drawn in a window with alpha (whose
// place is filled from the root's background beneath it) starts and composites, and so does
// one started again after it ended; the stream goes on, its place right, all along.
TEST(DisplayStream, ACompositorStartedWhileADisplayLeavesAWindowOutComposites) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    constexpr std::uint32_t desktopColour = 0x2A5B7C;
    Desktop desktop(server->display);
    const xcb_window_t wallpaper = desktop.argbWindow(0, 0, 320, 240, 0xFF000000u | desktopColour, kChosenPid, true);
    ASSERT_NE(wallpaper, 0u) << "no depth-32 visual";
    const xcb_window_t ticker = desktop.window(290, 210, 16, 16, 0x000001, kChosenPid);
    const xcb_window_t mine = desktop.window(100, 60, 160, 120, 0xE0E0E0, kOtherPid);
    LedStream led(*server);
    ASSERT_TRUE(led.start());
    std::uint32_t tick = 1;
    const auto placeIsTheDesktop = [&](const char* when) {
        std::string wrong = "no frame";
        for (int frame = 0; frame < 10 && !wrong.empty(); ++frame) {
            const auto sample = led.frameAfter([&] { desktop.fill(ticker, 16, 16, ++tick); });
            ASSERT_TRUE(sample) << when << ": no frame after the ticker changed";
            wrong = firstOther(*sample->pixels, 60, 20, 240, 180, desktopColour);
        }
        EXPECT_EQ(wrong, "") << when;
    };
    placeIsTheDesktop("before any compositor");
    for (const char* round : {"the first compositor", "a compositor started again"}) {
        SCOPED_TRACE(round);
        Compositor compositor(server->display, false);
        ASSERT_TRUE(compositor.composites()) << "the compositor did not start: " << compositor.log();
        placeIsTheDesktop("while it composites");
        compositor.stop();
        placeIsTheDesktop("after it ended");
    }
    EXPECT_EQ(led.stream().statistics().grabFailures, 0u);
    EXPECT_TRUE(led.stream().isRunning());
    desktop.close(mine);
    desktop.close(ticker);
    desktop.close(wallpaper);
}

// A window of ours shown after the capture began, whose manager marks its client only after
// the capture listed the frame (it takes the client in, maps the frame and sets WM_STATE
// later), is followed all the same: minimised then (Iconic, the frame still mapped), its place
// shows the window as the screen does; shown again, it is left out again. The client lies in
// the frame, in a wrapper inside the frame, or is taken into that wrapper after the listing.
TEST(DisplayStream, AWindowOfOursMarkedByItsManagerOnlyAfterTheCaptureListedItIsFollowed) {
    const auto server = startPrivateServer();
    ASSERT_TRUE(server) << "no private X server";
    ASSERT_EQ(std::system(("xsetroot -display " + server->display + " -solid '#3366CC'").c_str()), 0);
    Desktop desktop(server->display);
    const xcb_window_t ticker = desktop.window(0, 0, 16, 16, 0x000001, kChosenPid);
    LedStream led(*server);
    ASSERT_TRUE(led.start());
    constexpr std::uint32_t rootColour = 0x3366CC, ours = 0xE0E0E0, normal = 1, iconic = 3;
    constexpr int x = 60, y = 40, w = 100, h = 80;
    struct Case {
        const char* name;
        bool wrapped;     // the client lies in a window inside the frame
        bool takenLater;  // and is taken into it after the capture listed the frame
    };
    const Case cases[] = {
        {"the client in the frame", false, false},
        {"the client in the frame's wrapper", true, false},
        {"the client taken into the frame's wrapper after the listing", true, true},
    };
    std::uint32_t tick = 1;
    // The first frame after `act` whose place of ours is all `colour` (a state's change reaches
    // the stream as an event of its own: a frame or two may still show the one before); the
    // first pixel that differs in the last frame tried, or empty.
    const auto placeShows = [&](std::uint32_t colour, const std::function<void()>& act) {
        auto sample = led.frameAfter([&] {
            act();
            desktop.fill(ticker, 16, 16, ++tick);
        });
        if (!sample) return std::string("no frame");
        for (int more = 0; more < 5 && !firstOther(*sample->pixels, x, y, w, h, colour).empty(); ++more) {
            sample = led.frameAfter([&] { desktop.fill(ticker, 16, 16, ++tick); });
            if (!sample) return std::string("no frame");
        }
        return firstOther(*sample->pixels, x, y, w, h, colour);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A client taken in later is the root's child until then, unmapped; its frame carries
        // its process meanwhile (the capture asks a window's process once).
        xcb_window_t frame = 0, wrapper = 0, client = 0;
        EXPECT_EQ(placeShows(rootColour,
                             [&] {
                                 frame = desktop.window(x, y, w, h, ours, c.takenLater ? kOtherPid : 0);
                                 if (c.wrapped) wrapper = desktop.inside(frame, w, h, ours, 0);
                                 client = c.takenLater ? desktop.inside(desktop.root(), w, h, ours, kOtherPid, false)
                                                       : desktop.inside(c.wrapped ? wrapper : frame, w, h, ours, kOtherPid);
                             }),
                  "")
            << "listed before its manager marked it: left out";
        if (c.takenLater) {
            EXPECT_EQ(placeShows(rootColour, [&] { desktop.reparent(client, wrapper, w, h, ours); }), "")
                << "taken in: left out";
        }
        EXPECT_EQ(placeShows(ours, [&] { desktop.setManagerState(client, iconic, false); }), "")
            << "minimised after the listing: the window as the screen shows it";
        EXPECT_EQ(placeShows(rootColour, [&] { desktop.setManagerState(client, normal, false); }), "")
            << "shown again: left out";
        EXPECT_EQ(placeShows(ours, [&] { desktop.setManagerState(client, normal, true); }), "")
            << "hidden (_NET_WM_STATE_HIDDEN): the window as the screen shows it";
        desktop.close(frame);
    }
    EXPECT_EQ(led.stream().statistics().grabFailures, 0u);
    desktop.close(ticker);
}
