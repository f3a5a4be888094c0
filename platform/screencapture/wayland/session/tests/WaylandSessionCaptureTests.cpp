// Display streams on a real Wayland session (the test environment's headless compositor,
// PipeWire and screen-cast portal, whose backend chooses by itself): the monitor's pixels
// arrive through the portal, a second stream of the same display asks the chooser nothing,
// and the compositor ending the cast stops the stream by itself.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/screencapture/wayland/tests/TestApplication.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/wayland/PortalCapture.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace qtr::platform {
namespace {

// A native Wayland client showing one colour (0xRRGGBB), stopped with the test.
class ColourWindow {
public:
    ColourWindow(const char* rrggbb, int width, int height) {
        const std::string colour = std::string("foreground-color=0xff") + rrggbb;
        const std::string caps = "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height);
        pid_ = fork();
        if (pid_ == 0) {
            execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "videotestsrc", "pattern=solid-color", colour.c_str(), "!",
                   caps.c_str(), "!", "waylandsink", nullptr);
            _exit(127);
        }
    }
    ~ColourWindow() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// A native Wayland client whose picture moves at 60 frames a second (a ball), so that the
// compositor has a new frame for a cast at each of its refreshes; stopped with the test.
class MovingWindow {
public:
    MovingWindow() {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "videotestsrc", "pattern=ball", "!",
                   "video/x-raw,width=320,height=240,framerate=60/1", "!", "waylandsink", nullptr);
            _exit(127);
        }
    }
    ~MovingWindow() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// How many pixels of the sample are within 8 of the colour.
int pixelsOf(const CaptureSample& s, std::uint32_t rgb) {
    int n = 0;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    for (int y = 0; y < s.pixels->height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(s.pixels->data() + static_cast<std::size_t>(y) * s.pixels->stride());
        for (int x = 0; x < s.pixels->width(); ++x) {
            const std::uint32_t p = row[x];
            n += near((p >> 16) & 0xff, (rgb >> 16) & 0xff) && near((p >> 8) & 0xff, (rgb >> 8) & 0xff) &&
                 near(p & 0xff, rgb & 0xff);
        }
    }
    return n;
}

// Lines of the test chooser's log that start with `prefix`.
int chooserLines(const char* prefix) {
    QFile log(QString::fromLocal8Bit(std::getenv("DOVOVO6_PORTAL_DIR")) + "/log");
    if (!log.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const auto& line : log.readAll().split('\n')) n += line.startsWith(prefix);
    return n;
}

int chooserPicks() {
    QFile log(QString::fromLocal8Bit(std::getenv("DOVOVO6_PORTAL_DIR")) + "/log");
    if (!log.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const auto& line : log.readAll().split('\n')) n += line.startsWith("choose ");
    return n;
}

class WaylandSessionCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DOVOVO6_PORTAL_DIR")) << "not in the Wayland test session";
        ASSERT_EQ(sessionCaptureBackend(), CaptureBackend::portal);
    }

    std::unique_ptr<DisplayStream> stream(MediaTime interval = MediaTime(1, 30)) {
        StreamConfiguration configuration;
        configuration.minimumFrameInterval = interval;
        auto s = std::make_unique<DisplayStream>(CaptureFilter::display(displayID), configuration);
        s->setSampleHandler([this](const CaptureSampleRef& sample) {
            // Only what the test looks at is kept: the pool is a recording's.
            const int n = pixelsOf(*sample, 0xff00ff);
            std::lock_guard lock(mutex);
            ++frames;
            best = std::max(best, n);
            width = sample->pixels->width();
            wholeFrames += !sample->changedRects.has_value();
            changed.notify_all();
        });
        s->setStopHandler([this](const ScreenCaptureError& e) {
            std::lock_guard lock(mutex);
            stopped = e;
            changed.notify_all();
        });
        return s;
    }
    // Serves the main thread's events (the session's Closed arrives there) until `done`.
    template <typename Done>
    bool waitFor(Done done, int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            {
                std::unique_lock lock(mutex);
                if (changed.wait_for(lock, std::chrono::milliseconds(50), done)) return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        std::lock_guard lock(mutex);
        return done();
    }

    std::uint32_t displayID = 1;
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0, best = 0, width = 0, wholeFrames = 0;
    std::optional<ScreenCaptureError> stopped;
};

TEST_F(WaylandSessionCapture, TheMonitorIsRecordedThroughThePortalAndTheSecondStreamAsksNobody) {
    ColourWindow window("ff00ff", 320, 200);
    const int picksBefore = chooserPicks();
    auto first = stream();
    first->start();
    // The client's window shows whole on the 1280x720 monitor (the pointer may cover a corner).
    ASSERT_TRUE(waitFor([&] { return best >= 320 * 200 * 9 / 10; })) << "best " << best << " of " << frames << " frames";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(width, 1280);
    }
    first->stop();
    EXPECT_EQ(chooserPicks(), picksBefore + 1);

    const int framesBefore = frames;
    auto second = stream();
    second->start();
    ASSERT_TRUE(waitFor([&] { return frames > framesBefore; }));
    second->stop();
    EXPECT_EQ(chooserPicks(), picksBefore + 1) << "the restore token did not spare the chooser";
}

TEST_F(WaylandSessionCapture, TheCompositorEndingTheCastStopsTheStreamByItself) {
    auto s = stream();
    s->start();
    ASSERT_TRUE(waitFor([&] { return frames > 0; }));
    auto close = QDBusMessage::createMethodCall("org.dovovo6.PortalTestBackend", "/org/dovovo6/PortalTestBackend",
                                                "org.dovovo6.PortalTestBackend", "CloseSessions");
    const auto reply = QDBusConnection::sessionBus().call(close, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped->kind(), ScreenCaptureError::Kind::connectionLost) << stopped->what();
    EXPECT_FALSE(s->isRunning());
}

// How many frames the compositor sends the stream in `ms` of the main thread's events.
std::uint64_t producedDuring(DisplayStream& s, int ms) {
    const auto before = s.statistics().framesProduced;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return s.statistics().framesProduced - before;
}

TEST_F(WaylandSessionCapture, TheCompositorSendsNoMoreFramesThanTheStreamKeeps) {
    MovingWindow window;
    // 15 frames a second (the recorder's 1/15 s for a 15 fps preset) of a screen that
    // changes at every refresh the compositor manages here (some 30 a second).
    auto s = stream(MediaTime(1, 15));
    s->start();
    ASSERT_TRUE(waitFor([&] { return frames > 5; }));
    const auto produced = producedDuring(*s, 2000);
    EXPECT_GT(produced, 2 * 4u) << "the moving window did not keep the compositor busy";
    EXPECT_LE(produced, 2 * 18u) << "the compositor made frames the stream drops";
    s->stop();
}

TEST_F(WaylandSessionCapture, ARestingStreamCostsTheCompositorNoFramesAndWakesWithAWholeOne) {
    MovingWindow window;
    auto s = stream(MediaTime(1, 63));
    // Resting from its start: it still takes one picture first.
    s->setResting(true);
    s->start();
    ASSERT_TRUE(waitFor([&] { return frames > 0; }));
    // The rest begins once that picture is handed over: a frame or two may be under way, and
    // a slow machine's compositor hears of the rest later. Waited until a moment passes
    // without one (at most a few seconds: a compositor that never rests fails below).
    for (int i = 0; i < 10 && producedDuring(*s, 300) > 0; ++i) {
    }
    EXPECT_LE(producedDuring(*s, 1500), 1u) << "the compositor went on making frames for a resting stream";
    int wholeBefore = 0, framesBefore = 0;
    {
        std::lock_guard lock(mutex);
        wholeBefore = wholeFrames;
        framesBefore = frames;
    }
    s->setResting(false);
    ASSERT_TRUE(waitFor([&] { return frames > framesBefore + 5; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_GT(wholeFrames, wholeBefore) << "the first frame after the rest named changed areas";
    }
    EXPECT_GT(producedDuring(*s, 1000), 20u);
    s->stop();
}

// Tokens the portal refuses at SelectSources (not UUIDs) or does not know: each is forgotten,
// the person is asked once, and the new choice's token is kept in its place.
TEST_F(WaylandSessionCapture, ARefusedRestoreTokenIsForgottenAndThePersonAskedOnce) {
    const QString unknownUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const struct {
        const char* what;
        QJsonValue token;
    } cases[] = {
        {"long, with control characters", QString(QStringLiteral("tok\x01\x02\t\n\x1b[31m") + QString(600, QLatin1Char('x')))},
        {"random bytes", QString::fromLatin1(QByteArray::fromHex("f3a09cffe2801e00c3bd7f9a0b"))},
        {"a number", QJsonValue(123456)},
        {"digits", QStringLiteral("123456")},
        {"a UUID the portal never gave", unknownUuid},
    };
    const std::string key = PortalCapture::sourceKey(CaptureFilter::display(displayID));
    ScreenCastTokens tokens;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile file(QString::fromStdString(tokens.path()));
            QJsonObject all;
            if (file.open(QIODevice::ReadOnly)) all = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QDir().mkpath(QFileInfo(file).absolutePath());
            all.insert(QString::fromStdString(key), QJsonObject{{QStringLiteral("token"), c.token}});
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(all).toJson());
        }
        const int picksBefore = chooserPicks(), startsBefore = chooserLines("start ");
        frames = 0;
        auto s = stream();
        ASSERT_NO_THROW(s->start());
        ASSERT_TRUE(waitFor([&] { return frames > 0; }));
        s->stop();
        EXPECT_EQ(chooserPicks(), picksBefore + 1) << "the person was not asked once";
        EXPECT_LE(chooserLines("start "), startsBefore + 1) << "the chooser was asked more than once";
        const auto kept = tokens.token(key);
        ASSERT_TRUE(kept.has_value()) << "the new choice's token was not kept";
        EXPECT_FALSE(QUuid::fromString(QString::fromStdString(*kept)).isNull()) << *kept;
        if (c.token.isString()) {
            EXPECT_NE(QString::fromStdString(*kept), c.token.toString());
        }
    }
}

}  // namespace
}  // namespace qtr::platform
