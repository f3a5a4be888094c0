#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"

using namespace std::chrono_literals;

namespace {

// The default main queue is the Qt event loop: jobs posted before the application object
// exists wait for it, jobs posted from other threads run on its thread, in order.
TEST(QtMainQueue, RunsOnTheApplicationThreadIncludingJobsPostedBeforeItExisted) {
    qtr::setMainQueue(nullptr);
    std::vector<int> order;
    qtr::mainQueue().post([&] { order.push_back(1); });  // no application yet
    int argc = 1;
    char name[] = "qtmainqueue-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::atomic<bool> onMainThread{true};
    std::thread other([&] {
        for (int i = 2; i <= 50; ++i) {
            qtr::mainQueue().post([&, i] {
                if (!qtr::mainQueue().isCurrent()) onMainThread = false;
                order.push_back(i);
            });
        }
    });
    other.join();
    QElapsedTimer timer;
    timer.start();
    while (order.size() < 50 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i + 1);
    EXPECT_TRUE(onMainThread.load());
    EXPECT_TRUE(qtr::mainQueue().isCurrent()) << "the application thread is the main thread";
    qtr::SerialQueue queue("not.main");
    std::atomic<int> seenOnWorker{-1};
    queue.async([&] { seenOnWorker = qtr::mainQueue().isCurrent() ? 1 : 0; });
    queue.sync([] {});  // (sync runs on this, the main, thread: only the async job tells)
    EXPECT_EQ(seenOnWorker.load(), 0);
}

}  // namespace
