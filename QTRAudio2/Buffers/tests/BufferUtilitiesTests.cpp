#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"
#include "QTRAudio2/Buffers/BufferMonitor.h"
#include "QTRAudio2/Buffers/CustomCountingDeallocator.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace qtr;

namespace {

// ---- absolutePower ----

struct PowerCase {
    const char* name;
    bool interleaved;
    std::uint32_t channel;
    float expected;
};

TEST(AbsolutePower, ReadsOneChannelOfInterleavedAndSeparateBuffers) {
    // Frames (0.5, -0.1) and (-0.75, 0.2): channel 0 peaks at 0.75, channel 1 at 0.2.
    const float frames[] = {0.5f, -0.1f, -0.75f, 0.2f};
    ca::AudioBufferListStorage interleaved(ca::AudioStreamDescription::float32(48000, 2, true), 2);
    std::memcpy(interleaved.list()->buffers[0].data, frames, sizeof(frames));
    ca::AudioBufferListStorage separate(ca::AudioStreamDescription::float32(48000, 2), 2);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 2; ++f)
            static_cast<float*>(separate.list()->buffers[c].data)[f] = frames[f * 2 + c];

    for (const auto& c : {PowerCase{"interleaved ch0", true, 0, 0.75f}, PowerCase{"interleaved ch1", true, 1, 0.2f},
                          PowerCase{"interleaved clamped", true, 7, 0.2f}, PowerCase{"separate ch0", false, 0, 0.75f},
                          PowerCase{"separate ch1", false, 1, 0.2f}}) {
        auto* list = c.interleaved ? interleaved.list() : separate.list();
        EXPECT_FLOAT_EQ(AudioBufferListPowerExtensions::absolutePower(list, c.channel), c.expected) << c.name;
    }
    EXPECT_FLOAT_EQ(AudioBufferListPowerExtensions::absolutePower(interleaved.list()), (0.75f + 0.2f) / 2);
    EXPECT_FLOAT_EQ(AudioBufferListPowerExtensions::absolutePower(separate.list()), (0.75f + 0.2f) / 2);
}

TEST(AbsolutePower, ConsoleLineCountsFramesNotSamples) {
    const float frames[] = {0.5f, -0.1f, -0.75f, 0.2f};
    ca::AudioBufferListStorage interleaved(ca::AudioStreamDescription::float32(48000, 2, true), 2);
    std::memcpy(interleaved.list()->buffers[0].data, frames, sizeof(frames));
    ::testing::internal::CaptureStdout();
    AudioBufferListPowerExtensions::absolutePower(interleaved.list(), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ch:1, mDataByteSize: 16, 2 frames, min: 0.100000, mean: 0.150000, max: 0.200000"),
              std::string::npos)
        << out;
}

TEST(AbsolutePower, MissingSamples) {
    EXPECT_TRUE(std::isnan(AudioBufferListPowerExtensions::absolutePower(nullptr, 0)));
    EXPECT_EQ(AudioBufferListPowerExtensions::absolutePower(nullptr), 0.0f);
    ca::AudioBufferListStorage noData(2);
    EXPECT_TRUE(std::isnan(AudioBufferListPowerExtensions::absolutePower(noData.list(), 1)));
    EXPECT_EQ(AudioBufferListPowerExtensions::absolutePower(noData.list()), 0.0f);
}

// ---- counting allocator ----

using Counting = CustomCountingDeallocator;

std::uint8_t* blockOf(void* payload) { return static_cast<std::uint8_t*>(payload) - Counting::kHeaderBytes; }

TEST(CountingAllocator, CountsLiveBlocksAndKeepsContentAcrossResize) {
    const auto& allocator = Counting::countingDefaultAllocator();
    EXPECT_EQ(&allocator, &Counting::countingDefaultAllocator());
    const auto before = Counting::liveBlocks();

    void* p = allocator.allocate(10, allocator.context);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Counting::liveBlocks(), before + 1);
    EXPECT_EQ(Counting::verifyMemory(blockOf(p)), 2u);  // 10 bytes rounded up to 16
    std::memset(p, 0x5A, 16);                           // the whole rounded payload is the caller's

    void* q = allocator.reallocate(p, 100, allocator.context);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Counting::liveBlocks(), before + 1);
    EXPECT_EQ(Counting::verifyMemory(blockOf(q)), 13u);
    EXPECT_EQ(static_cast<std::uint8_t*>(q)[15], 0x5A);

    EXPECT_EQ(allocator.allocate(SIZE_MAX - 8, allocator.context), nullptr);
    EXPECT_EQ(Counting::liveBlocks(), before + 1);
    EXPECT_EQ(allocator.reallocate(q, SIZE_MAX - 8, allocator.context), nullptr);
    EXPECT_EQ(Counting::verifyMemory(blockOf(q)), 13u) << "a refused resize keeps the old block";

    allocator.deallocate(q, allocator.context);
    EXPECT_EQ(Counting::liveBlocks(), before);
}

// An overrun into the trailing guards, or an underrun into the front guard, means the
// memory around the block is already corrupt: releasing it must end the process.
TEST(CountingAllocatorDeathTest, BrokenGuardEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& allocator = Counting::countingDefaultAllocator();
    for (const std::ptrdiff_t offset : {std::ptrdiff_t{8}, std::ptrdiff_t{8 + 31}, std::ptrdiff_t{-1}}) {
        EXPECT_DEATH(
            {
                void* p = allocator.allocate(8, allocator.context);
                static_cast<std::uint8_t*>(p)[offset] ^= 0xFF;
                allocator.deallocate(p, allocator.context);
            },
            "guard broken")
            << "offset " << offset;
    }
}

// ---- buffer monitor ----

struct RecordingDelegate : BufferDeallocationDelegate {
    std::vector<std::string> released;
    std::function<void()> onRelease;
    void bufferIsBeingDeallocated(const std::string& uniqueID) override {
        released.push_back(uniqueID);
        if (onRelease) onRelease();
    }
};

class BufferMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { setMainQueue(main); }
    void TearDown() override { setMainQueue(nullptr); }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(BufferMonitorTest, ReleaseThroughTheCountingAllocatorTellsTheDelegateOnce) {
    BufferMonitor monitor;
    const auto& allocator = Counting::countingDefaultAllocator();
    void* sample = allocator.allocate(64, allocator.context);
    void* other = allocator.allocate(64, allocator.context);
    monitor.monitorSampleBuffer(sample, "s1", delegate);
    monitor.monitorSampleBuffer(other, "s2", delegate);

    allocator.deallocate(sample, allocator.context);
    EXPECT_TRUE(delegate->released.empty()) << "the notice arrives on the main queue";
    main->runUntilIdle();
    EXPECT_EQ(delegate->released, std::vector<std::string>{"s1"});
    ASSERT_EQ(monitor.buffersInCompression().size(), 1u);
    EXPECT_EQ(monitor.buffersInCompression()[0].uniqueID, "s2");
    allocator.deallocate(other, allocator.context);
    main->runUntilIdle();
    EXPECT_EQ(delegate->released, (std::vector<std::string>{"s1", "s2"}));
}

TEST_F(BufferMonitorTest, UnknownAddressOnlyWarns) {
    const bool wasEnabled = Logging::enabled();
    Logging::setEnabled(true);
    qtr::testing::LogCapture capture(Logging::loggerWithID(kLoggingDebug));
    BufferMonitor monitor;
    int buffer = 0;
    monitor.monitorSampleBuffer(&buffer, "kept", delegate);
    NotificationCenter::defaultCenter().post(kCustomAllocatorIsDeallocating, std::uint64_t{0x1234});
    NotificationCenter::defaultCenter().post(kCustomAllocatorIsDeallocating, std::string("not a number"));
    EXPECT_EQ(monitor.buffersInCompression().size(), 1u);
    EXPECT_TRUE(delegate->released.empty());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Buffer 0x1234 was deallocated, but didn't find a matching waiting buffer"),
              std::string::npos);
    Logging::setEnabled(wasEnabled);
}

TEST_F(BufferMonitorTest, StopForgetsQuietlyAndCleanUpTellsTheRest) {
    int a = 0, b = 0, c = 0;
    auto monitor = std::make_unique<BufferMonitor>();
    monitor->monitorSampleBuffer(&a, "a1", delegate);
    monitor->monitorSampleBuffer(&a, "a2", delegate);
    monitor->monitorSampleBuffer(&b, "b", delegate);
    monitor->stopMonitoringBuffer(&a);
    EXPECT_TRUE(delegate->released.empty());
    // A delegate may call back into the monitor from its handler.
    delegate->onRelease = [&] { monitor->monitorSampleBuffer(&c, "late", {}); };
    monitor->notifyAllBuffersDoneAndForgetThem();
    EXPECT_EQ(delegate->released, std::vector<std::string>{"b"});
    ASSERT_EQ(monitor->buffersInCompression().size(), 1u);

    delegate->onRelease = nullptr;
    monitor->monitorSampleBuffer(&b, "b again", delegate);
    monitor.reset();  // teardown cleans up: the delegate hears of every buffer left
    EXPECT_EQ(delegate->released, (std::vector<std::string>{"b", "b again"}));
    NotificationCenter::defaultCenter().post(kCustomAllocatorIsDeallocating,
                                             static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&b)));
    EXPECT_EQ(delegate->released.size(), 2u) << "no longer observing";
}

TEST(BufferMonitorItem, DescriptionAndGoneDelegate) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto item = BufferMonitorItem::monitorItem(reinterpret_cast<const void*>(0xabc0), "id-7", delegate);
    EXPECT_EQ(item.description(), "Monitor Item for CMSB: 0xabc0, ID: id-7");
    EXPECT_TRUE(item.matchesBufferWithReference(0xabc0));
    item.callHandler();
    EXPECT_EQ(delegate->released, std::vector<std::string>{"id-7"});

    // Nobody left to tell: a warning instead.
    const bool wasEnabled = Logging::enabled();
    Logging::setEnabled(true);
    qtr::testing::LogCapture capture(Logging::loggerWithID(kLoggingDebug));
    delegate.reset();
    item.callHandler();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Handler for Monitor Item for CMSB: 0xabc0, ID: id-7 called - but not handler block specified"),
              std::string::npos)
        << capture.lines()[0];
    Logging::setEnabled(wasEnabled);
}

}  // namespace
