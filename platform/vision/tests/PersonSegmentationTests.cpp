#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vision/PersonSegmentation.h"

using namespace qtr::platform;
using namespace qtr::platform::vision;

namespace {

// A textured background with, when `person`, a figure: a round head over a wide torso
// that reaches the bottom, centred at `cx`. `inFigure` answers whether a pixel is on it.
struct Scene {
    int width, height, cx;
    bool person = true;

    bool inFigure(int x, int y) const {
        if (!person) return false;
        const double hx = (x - cx) / (width * 0.07), hy = (y - height * 0.28) / (height * 0.15);
        return hx * hx + hy * hy <= 1 || (y >= height * 0.45 && std::abs(x - cx) <= width * 0.18);
    }
    PixelBufferRef frame() const {
        auto f = PixelBuffer::create(width, height);
        std::uint32_t noise = 99;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = f->data() + y * f->stride();
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>(noise >> 28) - 8;
                const int check = ((x * 40 / width + y * 40 / width) % 2) ? 15 : -15;
                int b = 80 + check + n, g = 150 - check + n, r = 120 + n;
                if (inFigure(x, y)) b = 160 + n, g = 50 + n, r = 40 + n;
                row[x * 4] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
                row[x * 4 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
                row[x * 4 + 2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
                row[x * 4 + 3] = 255;
            }
        }
        return f;
    }
    PixelRect box() const {
        const int half = static_cast<int>(width * 0.2);
        return {cx - half, static_cast<int>(height * 0.1), 2 * half, height - static_cast<int>(height * 0.1)};
    }
    // Intersection over union of the mask (stretched over the frame) and the figure.
    double overlap(const Mask& mask) const {
        long both = 0, either = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool m = mask.at(x * mask.width / width, y * mask.height / height) >= 128;
                const bool f = inFigure(x, y);
                both += m && f;
                either += m || f;
            }
        return either ? static_cast<double>(both) / either : 0;
    }
};

}  // namespace

TEST(PersonSegmentation, EachLevelWorksAtItsOwnWidthAndRounds) {
    struct Case {
        SegmentationLevel level;
        SegmentationSettings settings;
        int maskWidth, maskHeight;  // for a 1280x720 frame
    };
    const Case cases[] = {
        {SegmentationLevel::fast, {160, 1}, 160, 90},
        {SegmentationLevel::balanced, {320, 2}, 320, 180},
        {SegmentationLevel::accurate, {640, 3}, 640, 360},
    };
    const Scene scene{1280, 720, 640};
    const auto f = scene.frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        EXPECT_EQ(segmentationSettings(c.level), c.settings);
        EXPECT_EQ(segmentationLevelFromInt(static_cast<int>(c.level)), c.level);
        PersonSegmenter segmenter(c.level);
        const auto result = segmenter.segment(*f, {scene.box()});
        EXPECT_EQ(result.mask.width, c.maskWidth);
        EXPECT_EQ(result.mask.height, c.maskHeight);
        EXPECT_EQ(result.mask.pixels.size(), static_cast<std::size_t>(c.maskWidth * c.maskHeight));
        EXPECT_GE(scene.overlap(result.mask), 0.9);
    }
    EXPECT_FALSE(segmentationLevelFromInt(3));
    EXPECT_FALSE(segmentationLevelFromInt(-1));

    // A frame narrower than the working width is used at its own size.
    const Scene small{120, 66, 60};
    PersonSegmenter segmenter(SegmentationLevel::balanced);
    const auto result = segmenter.segment(*small.frame(), {small.box()});
    EXPECT_EQ(result.mask.width, 120);
    EXPECT_EQ(result.mask.height, 66);
}

TEST(PersonSegmentation, NobodyGivesAnEmptyMaskAndNoSeeds) {
    Scene scene{640, 360, 320};
    scene.person = false;
    PersonSegmenter segmenter(SegmentationLevel::fast);
    const auto result = segmenter.segment(*scene.frame());
    EXPECT_TRUE(result.seeds.empty());
    EXPECT_FALSE(result.fromPreviousMask);
    EXPECT_EQ(result.mask.width, 160);
    EXPECT_EQ(result.mask.height, 90);
    EXPECT_EQ(result.mask.fraction(), 0.0);
    EXPECT_TRUE(std::all_of(result.mask.pixels.begin(), result.mask.pixels.end(), [](auto v) { return v == 0; }));
    EXPECT_FALSE(segmenter.hasPreviousMask());
    EXPECT_TRUE(segmenter.detectHumans(*scene.frame()).empty());
}

TEST(PersonSegmentation, LaterFramesGrowFromThePreviousMaskAndFollowThePerson) {
    PersonSegmenter segmenter(SegmentationLevel::balanced);
    const Scene first{640, 360, 300};
    const auto seeded = segmenter.segment(*first.frame(), {first.box()});
    ASSERT_GE(first.overlap(seeded.mask), 0.9);
    ASSERT_TRUE(segmenter.hasPreviousMask());

    // The person moves right by 12 pixels: the next mask comes from the last one, without
    // a box or the detector, and sits on the new place.
    const Scene moved{640, 360, 312};
    const auto next = segmenter.segment(*moved.frame());
    EXPECT_TRUE(next.fromPreviousMask);
    EXPECT_TRUE(next.seeds.empty());
    EXPECT_GE(moved.overlap(next.mask), 0.9);
    EXPECT_GT(moved.overlap(next.mask), first.overlap(next.mask));

    // The person leaves: the mask empties and the next frame starts afresh.
    Scene gone{640, 360, 312};
    gone.person = false;
    const auto empty = segmenter.segment(*gone.frame());
    EXPECT_TRUE(empty.fromPreviousMask);
    EXPECT_EQ(empty.mask.fraction(), 0.0);
    EXPECT_FALSE(segmenter.hasPreviousMask());
    EXPECT_FALSE(segmenter.segment(*gone.frame()).fromPreviousMask);
}

TEST(PersonSegmentation, AnotherLevelGrowsFromThePreviousMaskAtItsOwnSize) {
    PersonSegmenter segmenter(SegmentationLevel::fast);
    const Scene scene{640, 360, 320};
    segmenter.segment(*scene.frame(), {scene.box()});
    segmenter.setLevel(SegmentationLevel::balanced);
    const auto next = segmenter.segment(*scene.frame());
    EXPECT_TRUE(next.fromPreviousMask);
    EXPECT_EQ(next.mask.width, 320);
    EXPECT_GE(scene.overlap(next.mask), 0.9);
}

TEST(PersonSegmentation, ApplyingAMaskKeepsThePersonAndClearsTheRest) {
    auto f = PixelBuffer::create(8, 2);
    f->fillBGRA(40, 80, 200, 255);
    Mask mask = Mask::filled(4, 1, 0);
    mask.pixels = {255, 255, 128, 0};  // stretched: 2 frame pixels per mask pixel
    const auto out = applyMask(*f, mask);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 8);
    const std::uint8_t* row = out->data() + out->stride();
    EXPECT_EQ(row[0], 40);
    EXPECT_EQ(row[2], 200);
    EXPECT_EQ(row[3], 255);  // the person: opaque, unchanged
    EXPECT_EQ(row[7 * 4 + 3], 0);  // the background: clear
    EXPECT_EQ(row[7 * 4 + 2], 0);
    EXPECT_GT(row[4 * 4 + 3], 0);  // where the mask is half, so is the alpha (premultiplied)
    EXPECT_LT(row[4 * 4 + 3], 255);
    EXPECT_LE(row[4 * 4 + 2], row[4 * 4 + 3]);

    // The mask as a picture for a blend-with-mask filter: its Y plane holds the mask.
    const auto buffer = maskPixelBuffer(mask);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format(), PixelFormat::nv12);
    EXPECT_EQ(std::memcmp(buffer->planeData(0), mask.pixels.data(), 4), 0);
    EXPECT_EQ(maskFromPixelBuffer(*buffer).pixels, mask.pixels);
    EXPECT_FALSE(maskPixelBuffer(Mask{}));
}

TEST(PersonSegmentation, BlurSoftensTheEdgeOnlyWhenAsked) {
    Mask mask = Mask::filled(20, 20, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x) mask.pixels[y * 20 + x] = 255;
    EXPECT_EQ(blurredMask(mask, 0).pixels, mask.pixels);
    const Mask soft = blurredMask(mask, 2);
    EXPECT_GT(soft.at(9, 10), 0);
    EXPECT_LT(soft.at(10, 10), 255);
    EXPECT_EQ(soft.at(0, 10), 0);
    EXPECT_EQ(soft.at(19, 10), 255);
}

TEST(PersonSegmentation, RefusesPicturesItCannotRead) {
    PersonSegmenter segmenter;
    auto yuv = PixelBuffer::create(64, 64, PixelFormat::nv12);
    EXPECT_THROW(segmenter.segment(*yuv), VisionError);
    EXPECT_THROW(applyMask(*yuv, Mask::filled(2, 2, 255)), VisionError);
    auto bgra = PixelBuffer::create(64, 64);
    EXPECT_THROW(applyMask(*bgra, Mask{}), VisionError);

    // Pictures too small to hold anybody give an empty mask of their own size.
    for (int side : {1, 2, 7}) {
        auto tiny = PixelBuffer::create(side, side);
        tiny->fillBGRA(10, 20, 30, 255);
        const auto result = segmenter.segment(*tiny);
        EXPECT_EQ(result.mask.width, side);
        EXPECT_EQ(result.mask.fraction(), 0.0);
    }
}

TEST(PersonSegmentation, UnitRectanglesHaveTheirOriginAtTheLowerLeft) {
    EXPECT_EQ(unitRect({100, 0, 200, 50}, 400, 200), (UnitRect{0.25, 0.75, 0.5, 0.25}));
    const UnitRect u = unitRectUnion({0.1, 0.1, 0.2, 0.2}, {0.5, 0.0, 0.1, 0.1});
    EXPECT_DOUBLE_EQ(u.x, 0.1);
    EXPECT_DOUBLE_EQ(u.y, 0.0);
    EXPECT_DOUBLE_EQ(u.width, 0.5);
    EXPECT_DOUBLE_EQ(u.height, 0.3);
}
