#include <gtest/gtest.h>

#include <atomic>

#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/Audio/AudioDevice/QTRSerializer.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {
namespace {

TEST(QTRErrorTests, CreateKeepsTheTextAsItStands) {
    QTRError error;
    EXPECT_TRUE(QTRError::create(&error, "100% done %d %s {}"));
    EXPECT_EQ(error.domain, "QTR");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "100% done %d %s {}");
    EXPECT_FALSE(error.userInfo.count(kNSErrorAdditionsUnderlyingExceptionStackTrace));
    EXPECT_TRUE(QTRError::create(nullptr, "nobody asked"));

    QTRException cause("Audio", "broken");
    QTRError withCause;
    QTRError::create(&withCause, "caused", &cause);
    EXPECT_EQ(withCause.userInfo[kNSErrorAdditionsUnderlyingExceptionStackTrace], cause.stackTraceForException());
    EXPECT_FALSE(cause.backtraceSymbols().empty());
    EXPECT_EQ(cause.stackTraceForException().back(), '\n');
}

TEST(QTRErrorTests, CatchExceptionTurnsPlatformExceptionsIntoErrors) {
    QTRError error;
    EXPECT_TRUE(ExceptionPropagation::catchException([] {}, &error));
    EXPECT_FALSE(ExceptionPropagation::catchException(
        [] { throw QTRException("NoLayout", "no pointer", {{"key", "value"}}); }, &error));
    EXPECT_EQ(error.domain, "NoLayout");
    EXPECT_EQ(error.userInfo["key"], "value");
    EXPECT_FALSE(ExceptionPropagation::catchException([] { throw QTRException("X", "y"); }, nullptr));
}

TEST(QTRSerializerTests, MainQueueDispatch) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    int ran = 0;
    QTRSerializer::asyncDelayedOnMainAfter(-1, [&] { ran += QTRSerializer::isMainQueue() ? 1 : 100; });
    QTRSerializer::asyncDelayedOnMainAfter(0.5f, nullptr);
    EXPECT_EQ(ran, 0) << "queued, not run inline";
    EXPECT_FALSE(QTRSerializer::isMainQueue());
    main->runUntilIdle();
    EXPECT_EQ(ran, 1);

    QTRSerializer::dispatchOnMainIfRequired([&] {
        QTRSerializer::dispatchOnMainIfRequired([&] { ran += 10; });  // on main: at once
        EXPECT_EQ(ran, 11);
    });
    main->runUntilIdle();
    EXPECT_EQ(ran, 11);

    std::atomic<int64_t> firedAt{0};
    auto start = monotonicNanoseconds();
    QTRSerializer::asyncDelayedOnMainAfter(0.05f, [&] { firedAt = monotonicNanoseconds(); });
    EXPECT_TRUE(main->runUntil([&] { return firedAt.load() != 0; }, std::chrono::seconds(5)));
    EXPECT_GE(firedAt - start, 45'000'000);
    auto t = QTRSerializer::dispatchTimeForSeconds(2.0f);
    EXPECT_NEAR(double(t - monotonicNanoseconds()), 2e9, 5e7);
    setMainQueue(nullptr);
}

}  // namespace
}  // namespace qtr
