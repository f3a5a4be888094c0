// The portal client against a fake portal on the test session bus.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include "TestApplication.h"
#include "FakePortal.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"

namespace qtr::platform {
namespace {

using testing::FakePortal;

class ScreenCastPortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }

    ScreenCastPortalOptions options(int stepMs = 5000, int chooserMs = 5000) const {
        return {fake.service(), stepMs, chooserMs};
    }
    // What open() threw (or nothing when it succeeded).
    std::optional<ScreenCaptureError> failure(const ScreenCastPortalOptions& o, ScreenCastRequest request = {}) {
        try {
            auto session = ScreenCastPortal(o).open(request);
            return std::nullopt;
        } catch (const ScreenCaptureError& e) {
            return e;
        }
    }

    // Serves the bus until `done` (bounded): what the client sends without waiting for it.
    template <typename Done>
    static bool pumpUntil(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return done();
    }

    FakePortal fake;
};

TEST_F(ScreenCastPortalTest, ASessionGivesTheStreamTheTokenAndThePipeWireRemote) {
    ScreenCastRequest request;
    request.source = ScreenCastSource::window;
    request.cursor = ScreenCastCursor::embedded;
    auto session = ScreenCastPortal(options()).open(request);
    ASSERT_EQ(session->streams().size(), 1u);
    const auto& stream = session->streams()[0];
    EXPECT_EQ(stream.nodeID, 42u);
    ASSERT_TRUE(stream.frame);
    EXPECT_EQ(*stream.frame, (CaptureRect{10, 20, 1280, 720}));
    EXPECT_EQ(session->restoreToken(), std::optional<std::string>("token-1"));
    const int fd = session->takePipeWireFd();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(session->takePipeWireFd(), -1);
    close(fd);
    // What was asked for: a window, the pointer as the layer wants it, kept for next time.
    ASSERT_EQ(fake.count("SelectSources"), 1);
    const auto& select = fake.calls[1].options;
    EXPECT_EQ(select.value("types").toUInt(), 2u);
    EXPECT_EQ(select.value("cursor_mode").toUInt(), 2u);
    EXPECT_EQ(select.value("persist_mode").toUInt(), 2u);
    EXPECT_FALSE(select.contains("restore_token"));
}

TEST_F(ScreenCastPortalTest, ARestoreTokenIsHandedToThePortal) {
    fake.knownToken = "token-0";
    ScreenCastRequest request;
    request.restoreToken = "token-0";
    auto session = ScreenCastPortal(options()).open(request);
    ASSERT_EQ(fake.count("SelectSources"), 1);
    EXPECT_EQ(fake.calls[1].options.value("restore_token").toString(), QString("token-0"));
    EXPECT_EQ(session->restoreToken(), std::optional<std::string>("token-1"));
}

TEST_F(ScreenCastPortalTest, ATokenThePortalNoLongerTakesAsksAgainWithoutIt) {
    fake.knownToken = "";  // forgets every token
    ScreenCastRequest request;
    request.restoreToken = "stale";
    auto session = ScreenCastPortal(options()).open(request);
    ASSERT_EQ(fake.count("SelectSources"), 2);
    EXPECT_EQ(fake.calls[1].options.value("restore_token").toString(), QString("stale"));
    EXPECT_FALSE(fake.calls[3].options.contains("restore_token"));
    EXPECT_EQ(session->restoreToken(), std::optional<std::string>("token-1"));
    // The refused session was closed, not left open.
    EXPECT_EQ(fake.closedSessions.size(), 1u);
}

struct RefusalCase {
    const char* name;
    const char* method;
    int code;
    ScreenCaptureError::Kind kind;
    const char* said;
};

TEST_F(ScreenCastPortalTest, RefusalsCancelsAndSilenceAreErrorsThatSayWhat) {
    const RefusalCase cases[] = {
        {"cancelled in the chooser", "Start", 1, ScreenCaptureError::Kind::declined, "Screen Recording permission not granted"},
        {"refused", "SelectSources", 2, ScreenCaptureError::Kind::declined, "refused"},
        {"no session", "CreateSession", 2, ScreenCaptureError::Kind::declined, "refused"},
        {"never answered", "Start", FakePortal::kSilent, ScreenCaptureError::Kind::captureFailed, "did not answer Start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.responses.clear();
        fake.calls.clear();
        fake.closedRequests.clear();
        fake.responses[c.method] = c.code;
        QElapsedTimer clock;
        clock.start();
        auto error = failure(options(5000, 300));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->what();
        EXPECT_NE(std::string(error->what()).find(c.said), std::string::npos) << error->what();
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(fake.count("OpenPipeWireRemote"), 0);
    }
    // The request left unanswered was withdrawn.
    EXPECT_TRUE(pumpUntil([&] { return fake.closedRequests.size() == 1; }));
}

TEST_F(ScreenCastPortalTest, ACancelIsNotTakenForAStaleToken) {
    fake.knownToken = "token-0";
    fake.responses["Start"] = 1;
    ScreenCastRequest request;
    request.restoreToken = "token-0";
    auto error = failure(options(), request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ScreenCaptureError::Kind::declined);
    EXPECT_EQ(fake.count("CreateSession"), 1);
}

TEST_F(ScreenCastPortalTest, NoPortalOrNoScreenCastInterfaceNamesWhatIsMissing) {
    auto none = failure({"org.qtr.test.NobodyHere", 2000, 2000});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind(), ScreenCaptureError::Kind::serviceUnavailable);
    EXPECT_NE(std::string(none->what()).find("no desktop portal"), std::string::npos) << none->what();

    fake.hasScreenCast = false;
    auto without = failure(options());
    ASSERT_TRUE(without);
    EXPECT_EQ(without->kind(), ScreenCaptureError::Kind::serviceUnavailable);
    EXPECT_NE(std::string(without->what()).find("org.freedesktop.portal.ScreenCast"), std::string::npos) << without->what();

    fake.hasScreenCast = true;
    fake.availableTypes = 1;  // monitors only
    ScreenCastRequest window;
    window.source = ScreenCastSource::window;
    auto noWindows = failure(options(), window);
    ASSERT_TRUE(noWindows);
    EXPECT_NE(std::string(noWindows->what()).find("single windows"), std::string::npos) << noWindows->what();
}

TEST_F(ScreenCastPortalTest, ASessionTheCompositorClosesTellsItsOwnerOnce) {
    auto session = ScreenCastPortal(options()).open({});
    int closed = 0;
    session->setClosedHandler([&] { ++closed; });
    fake.closeSession();
    fake.closeSession();
    EXPECT_TRUE(pumpUntil([&] { return closed > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    // Closed by the compositor: nothing for us to close.
    session.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.closedSessions.empty());
}

TEST_F(ScreenCastPortalTest, ASessionWeEndIsClosedOnThePortal) {
    auto session = ScreenCastPortal(options()).open({});
    int closed = 0;
    session->setClosedHandler([&] { ++closed; });
    session.reset();
    EXPECT_TRUE(pumpUntil([&] { return fake.closedSessions.size() == 1; }));
    EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace qtr::platform
