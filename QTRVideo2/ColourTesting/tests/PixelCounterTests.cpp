#include <gtest/gtest.h>

#include "QTRVideo2/ColourTesting/PixelCounter.h"

using namespace qtr;

TEST(PixelCounter, CountsWholeAreaReusesMaskAndNeverCarriesOver) {
    PixelCounter counter;
    auto black = platform::PixelBuffer::create(37, 21);  // not multiples of 16
    black->fillBGRA(0, 0, 0, 255);
    EXPECT_EQ(counter.countPixelsCloseToColor(*black, {0, 0, 0, 1}), 37u * 21u);
    const auto* mask = counter.maskIdentity();
    EXPECT_EQ(counter.countPixelsCloseToColor(*black, {1, 0, 1, 1}), 0u) << "the count starts at 0 each time";
    EXPECT_EQ(counter.maskIdentity(), mask) << "same size: the mask is reused";

    auto mixed = platform::PixelBuffer::create(16, 16);
    mixed->fillBGRA(255, 255, 255, 255);
    for (int x = 0; x < 10; ++x) {
        auto* p = mixed->data() + static_cast<std::size_t>(x) * 4;
        p[0] = p[1] = p[2] = 5;  // near black, within tolerance
    }
    EXPECT_EQ(counter.countPixelsCloseToColor(*mixed, {0, 0, 0, 1}), 10u);
    EXPECT_EQ(counter.sizeOfInput(), Size(16, 16));
    auto nv12 = platform::PixelBuffer::create(16, 16, platform::PixelFormat::nv12);
    EXPECT_EQ(counter.countPixelsCloseToColor(*nv12, {0, 0, 0, 1}), 0u);
}
