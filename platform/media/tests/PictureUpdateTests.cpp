// A writer's picture updated row band by row band equals, byte for byte, the whole
// conversion of the same frame, and the whole picture is converted whenever the area is
// not to be trusted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/FrameConverter.h"
#include "platform/media/PictureUpdate.h"
#include "platform/media/PixelBuffer.h"

using namespace qtr::platform;

namespace {

using Rects = std::optional<std::vector<SampleRect>>;

struct LayoutInfo {
    YUVLayout layout;
    const char* name;
    int sampleBytes;
    bool alpha;
    bool halfWidth, halfHeight;
};
const LayoutInfo kLayouts[] = {
    {YUVLayout::yuv420p, "yuv420p", 1, false, true, true},
    {YUVLayout::yuvj420p, "yuvj420p", 1, false, true, true},
    {YUVLayout::yuv422p10, "yuv422p10", 2, false, true, false},
    {YUVLayout::yuva444p10, "yuva444p10", 2, true, false, false},
};

struct Planes {
    std::vector<std::uint8_t> p[4];
    PlanarImage image;
    Planes(const LayoutInfo& l, int w, int h) {
        const int cw = l.halfWidth ? (w + 1) / 2 : w, ch = l.halfHeight ? (h + 1) / 2 : h;
        const int widths[4] = {w, cw, cw, w}, heights[4] = {h, ch, ch, h};
        for (int i = 0; i < (l.alpha ? 4 : 3); ++i) {
            image.strides[i] = widths[i] * l.sampleBytes;
            p[i].assign(static_cast<std::size_t>(image.strides[i] * heights[i]), 0x5A);
            image.planes[i] = p[i].data();
        }
        image.width = w;
        image.height = h;
    }
};

// Paints `r` (whole pixels) of the picture with a pattern of its own `seed`.
void paint(PixelBuffer& pixels, int x0, int y0, int w, int h, int seed) {
    for (int y = std::max(0, y0); y < std::min(pixels.height(), y0 + h); ++y) {
        std::uint8_t* row = pixels.data() + pixels.stride() * static_cast<std::size_t>(y);
        for (int x = std::max(0, x0); x < std::min(pixels.width(), x0 + w); ++x) {
            const int a = 128 + (x * 5 + y * 3 + seed * 11) % 128;
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<std::uint8_t>(((x * (c + 3) + y * (c + 7) + seed * 29) % 256) * a / 255);
            row[x * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
}

PixelBufferRef copyOf(const PixelBuffer& p) {
    auto out = PixelBuffer::create(p.width(), p.height());
    for (int y = 0; y < p.height(); ++y)
        std::copy_n(p.data() + p.stride() * y, static_cast<std::size_t>(p.width()) * 4, out->data() + out->stride() * y);
    return out;
}

struct Step {
    int width = 64, height = 48;
    std::vector<SampleRect> painted;  // what this frame changes in the picture before
    Rects reported;                   // what its producer says changed
    bool whole;                       // a whole conversion expected
    bool follows = true;              // the area names the picture before
    bool kept = true;                 // the writer's picture still holds the frame before
};

struct Case {
    const char* name;
    int wholeEvery;
    std::vector<Step> steps;
};

std::vector<SampleRect> all(int w, int h) { return {{0, 0, double(w), double(h)}}; }

std::vector<Case> cases() {
    const std::vector<SampleRect> band{{0, 20, 64, 6}};
    const std::vector<SampleRect> scattered{{3, 1, 2, 2}, {40, 13.5, 9, 0.25}, {10, 33, 1, 3}};
    return {
        {"no change", 60, {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, {}, std::vector<SampleRect>{}, false}}},
        {"one row band", 60, {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, band, band, false}, {64, 48, band, band, false}}},
        {"scattered rects", 60, {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, scattered, scattered, false}}},
        {"odd rows at the bottom edge", 60,
         {{64, 41, all(64, 41), std::nullopt, true},
          {64, 41, {{0, 40, 64, 1}, {5, 7, 3, 1}}, std::vector<SampleRect>{{0, 40, 64, 5}, {5, 7, 3, 1}}, false},
          {64, 41, {{0, 39, 64, 1}}, std::vector<SampleRect>{{0, 39, 64, 1}}, false}}},
        {"whole", 60, {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, all(64, 48), all(64, 48), true}}},
        {"unknown", 60, {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, band, std::nullopt, true}}},
        {"size change", 60,
         {{64, 48, all(64, 48), std::nullopt, true}, {64, 50, all(64, 50), std::vector<SampleRect>{{0, 48, 64, 2}}, true},
          {64, 50, band, band, false}}},
        {"area of another picture", 60,
         {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, band, band, true, false}, {64, 48, band, band, false}}},
        {"picture not kept", 60,
         {{64, 48, all(64, 48), std::nullopt, true}, {64, 48, band, band, true, true, false}}},
        // The key frame's whole conversion mends even an area that left something out.
        {"key frame", 3,
         {{64, 48, all(64, 48), std::nullopt, true},
          {64, 48, band, band, false},
          {64, 48, band, band, false},
          {64, 48, band, std::vector<SampleRect>{}, true},
          {64, 48, band, band, false}}},
    };
}

}  // namespace

TEST(PictureUpdate, BandsEqualTheWholeConversionOfEachFrame) {
    for (const auto& l : kLayouts) {
        for (const auto& c : cases()) {
            FrameConverter converter(3);
            PictureUpdatePlanner planner(c.wholeEvery);
            std::optional<Planes> kept;
            PixelBufferRef previous;
            std::uint64_t number = 100;
            int seed = 0;
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const auto& s = c.steps[i];
                // The 4:2:2 layout takes even sizes only.
                const int h = l.layout == YUVLayout::yuv422p10 ? (s.height + 1) & ~1 : s.height;
                auto pixels = PixelBuffer::create(s.width, h);
                if (previous && previous->width() == s.width && previous->height() == h) pixels = copyOf(*previous);
                else paint(*pixels, 0, 0, s.width, h, ++seed);
                for (const auto& r : s.painted)
                    paint(*pixels, int(r.x), int(r.y), int(std::ceil(r.x + r.width) - int(r.x)),
                          int(std::ceil(r.y + r.height) - int(r.y)), ++seed);
                VideoSampleBuffer sample{pixels, MediaTime(i, 30), MediaTime(1, 30)};
                sample.pictureNumber = ++number;
                sample.changedSince = s.follows ? number - 1 : number - 2;
                sample.changedRects = s.reported;
                if (!kept || kept->image.width != s.width || kept->image.height != h || !s.kept) kept.emplace(l, s.width, h);
                const bool pictureKept = s.kept && i > 0 && previous->width() == s.width && previous->height() == h;
                const auto bands = planner.plan(sample, s.width, h, l.layout, pictureKept);
                const std::string where = std::string(l.name) + " / " + c.name + " / frame " + std::to_string(i);
                EXPECT_EQ(!bands, s.whole) << where;
                if (bands) converter.convertRows(pixels->data(), pixels->stride(), l.layout, kept->image, *bands);
                else converter.convert(pixels->data(), pixels->stride(), l.layout, kept->image);
                Planes whole(l, s.width, h);
                converter.convert(pixels->data(), pixels->stride(), l.layout, whole.image);
                for (int p = 0; p < 4; ++p) EXPECT_TRUE(kept->p[p] == whole.p[p]) << where << " plane " << p;
                previous = pixels;
            }
        }
    }
}

TEST(PictureUpdate, RowBandsCoverWholeRowPairsInOrder) {
    struct Row {
        std::vector<SampleRect> rects;
        int height;
        YUVLayout layout;
        std::optional<std::vector<RowBand>> bands;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {{{0, 5, 10, 1}}, 40, YUVLayout::yuv420p, std::vector<RowBand>{{4, 6}}},
        {{{0, 5, 10, 1}}, 40, YUVLayout::yuva444p10, std::vector<RowBand>{{5, 6}}},
        {{{0, 5.5, 10, 0.25}}, 40, YUVLayout::yuv422p10, std::vector<RowBand>{{5, 6}}},
        {{{0, 30, 1, 4}, {0, 2, 1, 3}, {0, 31, 1, 6}}, 40, YUVLayout::yuvj420p, std::vector<RowBand>{{2, 6}, {30, 38}}},
        {{{0, 38, 1, 9}, {0, -4, 1, 5}}, 39, YUVLayout::yuv420p, std::vector<RowBand>{{0, 2}, {38, 39}}},
        {{{0, 4, 1, 2}, {0, 6, 1, 2}}, 40, YUVLayout::yuv420p, std::vector<RowBand>{{4, 8}}},
        {{{0, 50, 1, 2}, {0, 3, 0, 2}}, 40, YUVLayout::yuv420p, std::vector<RowBand>{}},
        {{{0, 3, inf, 2}}, 40, YUVLayout::yuv420p, std::nullopt},
        {{{0, std::nan(""), 1, 2}}, 40, YUVLayout::yuv420p, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rowBandsCovering(rows[i].rects, rows[i].height, rows[i].layout), rows[i].bands) << "row " << i;
}
