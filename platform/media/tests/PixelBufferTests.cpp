#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

using namespace qtr::platform;

TEST(PixelBufferPool, GrowsToItsMaximumThenRefusesAndReusesReleasedBuffers) {
    auto pool = PixelBufferPool::create(64, 32, PixelFormat::bgra8, 2);
    ASSERT_TRUE(pool);
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool->acquire(), nullptr);
    const auto identityA = a->identity();
    a.reset();
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->identity(), identityA);
    EXPECT_EQ(pool->allocatedCount(), 2u);
}

TEST(PixelBufferPool, BuffersOutlivingThePoolAreFreed) {
    auto pool = PixelBufferPool::create(16, 16, PixelFormat::bgra8, 1);
    auto buffer = pool->acquire();
    pool.reset();
    buffer->fillBGRA(1, 2, 3, 255);  // still valid memory
    EXPECT_EQ(buffer->data()[2], 3);
    buffer.reset();  // frees without a pool (checked by ASan runs)
}

TEST(PixelBuffer, PlaneLayoutPerFormat) {
    struct Case { PixelFormat format; int w, h; int planes; std::size_t minStride0; int plane1Height; };
    const Case cases[] = {
        {PixelFormat::bgra8, 7, 5, 1, 28, 0},
        {PixelFormat::yuyv, 7, 5, 1, 16, 0},
        {PixelFormat::nv12, 7, 5, 2, 7, 3},
    };
    for (const auto& c : cases) {
        auto buffer = PixelBuffer::create(c.w, c.h, c.format);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->planeCount(), c.planes);
        EXPECT_GE(buffer->stride(), c.minStride0);
        EXPECT_EQ(buffer->planeHeight(1), c.plane1Height);
        if (c.planes == 2) {
            EXPECT_GE(buffer->planeData(1), buffer->planeData(0) + buffer->stride() * c.h);
        } else {
            EXPECT_EQ(buffer->planeData(1), nullptr);
        }
    }
}

TEST(PixelBuffer, RefusesBadSizes) {
    EXPECT_EQ(PixelBuffer::create(0, 10), nullptr);
    EXPECT_EQ(PixelBuffer::create(10, -1), nullptr);
    EXPECT_EQ(PixelBuffer::create(100000, 10), nullptr);
    EXPECT_EQ(PixelBufferPool::create(10, 10, PixelFormat::bgra8, 0), nullptr);
    std::uint8_t bytes[16];
    EXPECT_EQ(PixelBuffer::wrap(4, 1, PixelFormat::bgra8, bytes, 8, {}), nullptr);  // stride too small
}

TEST(PixelBuffer, WrappedMemoryReleasedOnce) {
    std::vector<std::uint8_t> bytes(4 * 4 * 2);
    int released = 0;
    auto buffer = PixelBuffer::wrap(4, 2, PixelFormat::bgra8, bytes.data(), 16, [&] { ++released; });
    ASSERT_TRUE(buffer);
    auto copy = buffer;
    buffer.reset();
    EXPECT_EQ(released, 0);
    copy.reset();
    EXPECT_EQ(released, 1);
}

TEST(PixelBuffer, AContentChangeCountsOnlyForTheFillItWasWrittenFor) {
    auto earlier = PixelBuffer::create(8, 8);
    auto buffer = PixelBuffer::create(8, 8);
    EXPECT_EQ(buffer->contentChange(), nullptr);
    buffer->markModified();
    buffer->setContentChange(ContentChange{earlier->identity(), earlier->generation(), {{1, 2, 3, 4}}});
    auto change = buffer->contentChange();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->sinceIdentity, earlier->identity());
    EXPECT_EQ(change->rects, (std::vector<PixelArea>{{1, 2, 3, 4}}));
    buffer->markModified();  // filled again without a record: unknown
    EXPECT_EQ(buffer->contentChange(), nullptr);
    buffer->setContentChange(ContentChange{earlier->identity(), earlier->generation(), {}});
    ASSERT_NE(buffer->contentChange(), nullptr);
    buffer->setContentChange(std::nullopt);
    EXPECT_EQ(buffer->contentChange(), nullptr);
}

TEST(MediaTime, ArithmeticAndOrderingAcrossTimescales) {
    const MediaTime a{1, 30};         // 33.3 ms
    const MediaTime b{1000, 48000};   // 20.8 ms
    EXPECT_GT(a, b);
    EXPECT_EQ(MediaTime({2, 60}), MediaTime({1, 30}));
    EXPECT_NEAR((a + b).seconds(), 1.0 / 30 + 1000.0 / 48000, 1e-6);
    EXPECT_EQ(MediaTime({1, 3}).convertScale(1000).value, 333);
    EXPECT_EQ(MediaTime({2, 3}).convertScale(1000).value, 667);
    EXPECT_EQ(MediaTime({-2, 3}).convertScale(1000).value, -667);
    EXPECT_FALSE(MediaTime::fromSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1e30).isValid());
    EXPECT_LT(MediaTime::invalid(), MediaTime::zero());
    // Large nanosecond values convert without overflow.
    const MediaTime host = MediaTime::fromHostNanoseconds(9'000'000'000'000'000'000LL);
    EXPECT_EQ(host.convertScale(48000).value, 432'000'000'000'000LL);
}

TEST(MediaTime, HostClockIsMonotonic) {
    const auto t0 = hostTimeNanoseconds();
    const auto t1 = hostTimeNanoseconds();
    EXPECT_LE(t0, t1);
}
