// Connections opened on several threads at once: each reaches the server. Under the thread
// checker an opening that is not serialised is reported (the X authority library's file
// name is one buffer for the process).
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "platform/x11/XConnection.h"

namespace {

TEST(XConnection, ConnectionsOpenedOnManyThreadsAtOnceAllReachTheServer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test environment's display";
    constexpr int kThreads = 8;
    constexpr int kRounds = 10;
    std::vector<int> failures(kThreads, 0);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                int screen = -1;
                xcb_connection_t* c = qtr::platform::x11::connect(nullptr, &screen);
                if (xcb_connection_has_error(c) || screen != 0 || xcb_get_setup(c) == nullptr) ++failures[t];
                xcb_disconnect(c);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(XConnection, AnUnreachableDisplayIsAConnectionInError) {
    int screen = -1;
    xcb_connection_t* c = qtr::platform::x11::connect(":65000", &screen);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(xcb_connection_has_error(c), 0);
    xcb_disconnect(c);
}

// Runs after the openings have closed (handlers registered earlier run later).
void openAfterTheClose() {
    xcb_connection_t* c = qtr::platform::x11::connect(nullptr, nullptr);
    const bool refused = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    ::_exit(refused ? 42 : 1);
}

TEST(XConnectionAtExit, AnOpeningAskedForOnceTheProcessIsEndingFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(openAfterTheClose);
            xcb_disconnect(qtr::platform::x11::connect(nullptr, nullptr));
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
