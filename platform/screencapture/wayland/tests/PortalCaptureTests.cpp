// A display captured through the portal: the fake portal on the test bus hands out a node of
// a producer on the test's own PipeWire daemon, as the compositor's portal would.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <condition_variable>
#include <mutex>

#include "TestApplication.h"
#include "FakePortal.h"
#include "TestPipeWire.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/wayland/PortalCapture.h"
#include "platform/screencapture/wayland/PortalWindows.h"

namespace qtr::platform {
namespace {

using testing::FakePortal;
using testing::PrivatePipeWire;
using testing::TestProducer;

class PortalCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }
    void SetUp() override {
        ASSERT_TRUE(daemon.ready());
        fake.node = producer.node();
        fake.remote = [this] { return daemon.connect(); };
        tokens = std::make_shared<ScreenCastTokens>(dir.filePath("tokens.json").toStdString());
    }

    std::unique_ptr<PortalCapture> capture(const CaptureFilter& filter) {
        StreamConfiguration configuration;
        configuration.minimumFrameInterval = MediaTime(0, 1);
        return std::make_unique<PortalCapture>(
            filter, configuration, PortalCaptureOptions{{fake.service(), 5000, 5000}, tokens},
            [this](const CaptureSampleRef& s) {
                std::lock_guard lock(mutex);
                ++frames;
                last = s;
                changed.notify_all();
            },
            [this](const ScreenCaptureError& e) {
                std::lock_guard lock(mutex);
                stopped = e;
                changed.notify_all();
            });
    }
    // Starts `c` and links the producer to the stream it made (no session manager here).
    void startAndLink(PortalCapture& c) {
        c.start();
        producer.linkTo(producer.newConsumer());
    }

    template <typename Done>
    bool waitFor(Done done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }

    QTemporaryDir dir;
    PrivatePipeWire daemon;
    TestProducer producer{daemon, {.width = 64, .height = 48}};
    FakePortal fake;
    std::shared_ptr<ScreenCastTokens> tokens;
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    CaptureSampleRef last;
    std::optional<ScreenCaptureError> stopped;
};

TEST_F(PortalCaptureTest, ADisplayIsCapturedThroughThePortalAndAskedForOnlyOnce) {
    auto first = capture(CaptureFilter::display(7));
    startAndLink(*first);
    ASSERT_TRUE(waitFor([&] { return frames > 0; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(last->pixels->width(), 64);
        // Where the portal says the monitor lies.
        EXPECT_EQ(*last->attachment<SampleRect>(FrameInfoKey::screenRect), (SampleRect{10, 20, 1280, 720}));
    }
    EXPECT_EQ(fake.calls[1].options.value("types").toUInt(), 1u);
    EXPECT_EQ(fake.calls[1].options.value("cursor_mode").toUInt(), 4u);
    first.reset();
    EXPECT_EQ(tokens->token(PortalCapture::sourceKey(CaptureFilter::display(7))), std::optional<std::string>("token-1"));

    // The same display again: the portal gets the token back (and asks nobody).
    fake.knownToken = "token-1";
    fake.nextToken = "token-2";
    fake.calls.clear();
    auto second = capture(CaptureFilter::display(7));
    startAndLink(*second);
    ASSERT_TRUE(waitFor([&] { return frames > 1; }));
    EXPECT_EQ(fake.calls[1].options.value("restore_token").toString(), QString("token-1"));
    EXPECT_EQ(tokens->token(PortalCapture::sourceKey(CaptureFilter::display(7))), std::optional<std::string>("token-2"));
    // Another display has a token of its own: none yet.
    EXPECT_FALSE(tokens->token(PortalCapture::sourceKey(CaptureFilter::display(8))));
}

TEST_F(PortalCaptureTest, TheCompositorClosingTheSessionStopsTheStreamByItself) {
    auto c = capture(CaptureFilter::display(7));
    startAndLink(*c);
    ASSERT_TRUE(waitFor([&] { return frames > 0; }));
    fake.closeSession();
    QElapsedTimer clock;
    clock.start();
    // The closed signal arrives on this (the main) thread.
    while (clock.elapsed() < 10000) {
        {
            std::lock_guard lock(mutex);
            if (stopped) break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    std::lock_guard lock(mutex);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind(), ScreenCaptureError::Kind::connectionLost);
    EXPECT_NE(std::string(stopped->what()).find("ended the screen-cast session"), std::string::npos) << stopped->what();
}

TEST_F(PortalCaptureTest, ARefusalIsAStartErrorAndKeepsNoToken) {
    fake.responses["Start"] = 1;
    auto c = capture(CaptureFilter::window(3));
    try {
        c->start();
        FAIL() << "started though the person cancelled";
    } catch (const ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), ScreenCaptureError::Kind::declined);
    }
    EXPECT_EQ(fake.calls[1].options.value("types").toUInt(), 2u);
    EXPECT_FALSE(tokens->token(PortalCapture::sourceKey(CaptureFilter::window(3))));
}

TEST_F(PortalCaptureTest, AWindowChosenInThePortalIsListedAndOpensAgainWithoutAsking) {
    fake.knownToken = "token-1";
    const auto chosen = choosePortalWindow(*tokens, {fake.service(), 5000, 5000});
    EXPECT_EQ(fake.calls[1].options.value("types").toUInt(), 2u);
    EXPECT_FALSE(fake.calls[1].options.contains("restore_token"));
    EXPECT_EQ(chosen.title, std::optional<std::string>(kPortalWindowTitle));
    EXPECT_EQ(chosen.frame, (CaptureRect{0, 0, 1280, 720}));
    // Never an X window's id (those have the top three bits clear).
    EXPECT_NE(chosen.windowID & 0xe0000000u, 0u);
    const auto listed = portalWindows(*tokens);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].windowID, chosen.windowID);
    EXPECT_EQ(listed[0].title, chosen.title);

    // The window layer's stream restores the choice.
    fake.calls.clear();
    fake.nextToken = "token-2";
    auto c = capture(CaptureFilter::window(chosen.windowID));
    startAndLink(*c);
    ASSERT_TRUE(waitFor([&] { return frames > 0; }));
    EXPECT_EQ(fake.calls[1].options.value("restore_token").toString(), QString("token-1"));
    EXPECT_EQ(portalWindows(*tokens).size(), 1u);
    EXPECT_EQ(tokens->token(PortalCapture::sourceKey(CaptureFilter::window(chosen.windowID))),
              std::optional<std::string>("token-2"));
}

TEST_F(PortalCaptureTest, AnUnreadableRecordFileAsksAgainAndLosesNothingElse) {
    tokens->setToken("display:1", std::string("t"));
    {
        QFile file(QString::fromStdString(tokens->path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
    }
    EXPECT_FALSE(tokens->token("display:1"));
    EXPECT_TRUE(portalWindows(*tokens).empty());
    tokens->setToken("display:1", std::string("u"));
    EXPECT_EQ(tokens->token("display:1"), std::optional<std::string>("u"));
}

TEST(CaptureBackendTest, AWaylandSessionCapturesThroughThePortal) {
    struct Case {
        const char* display;
        const char* type;
        CaptureBackend expected;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, CaptureBackend::portal},
        {nullptr, "wayland", CaptureBackend::portal},
        {"wayland-1", "x11", CaptureBackend::portal},  // a Wayland display is there to talk to
        {nullptr, "x11", CaptureBackend::x11},
        {"", "tty", CaptureBackend::x11},
        {nullptr, nullptr, CaptureBackend::x11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captureBackendFor(c.display, c.type), c.expected) << (c.display ? c.display : "-") << " " << (c.type ? c.type : "-");
}

}  // namespace
}  // namespace qtr::platform
