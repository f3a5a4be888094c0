#include "platform/screencapture/PixelComposing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qtr::platform::pixels {
namespace {

// Rows of every length around the blocks the work is done in, starting anywhere, whose
// alpha bytes hold anything (as a depth-24 picture's do): each pixel of the row comes out
// with its colour and alpha 255, and nothing beside the row is written.
TEST(PixelComposing, PixelsMadeOpaqueKeepTheirColourWhateverTheirAlphaAndNothingBesideThemChanges) {
    std::mt19937 random(7);
    constexpr std::uint32_t guard = 0x5A5A5A5Au;
    for (const int count : {0, 1, 7, 8, 9, 15, 16, 17, 31, 1920 + 3}) {
        for (const int offset : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << count << " pixels from " << offset);
            std::vector<std::uint32_t> source(static_cast<std::size_t>(offset + count + 2));
            for (auto& p : source) p = static_cast<std::uint32_t>(random());
            std::vector<std::uint32_t> inPlace = source, copied(source.size(), guard);
            makeOpaque(inPlace.data() + offset, count);
            copyOpaque(source.data() + offset, copied.data() + offset, count);
            for (std::size_t i = 0; i < source.size(); ++i) {
                const bool inRow = static_cast<int>(i) >= offset && static_cast<int>(i) < offset + count;
                ASSERT_EQ(inPlace[i], inRow ? (source[i] | 0xFF000000u) : source[i]) << "in place, at " << i;
                ASSERT_EQ(copied[i], inRow ? (source[i] | 0xFF000000u) : guard) << "copied, at " << i;
            }
        }
    }
}

// The rectangles' pixels on a 40x40 grid: each counted once, the rectangles overlapping none.
std::vector<int> cover(const std::vector<PixelRect>& rects, bool* overlapped = nullptr) {
    std::vector<int> grid(40 * 40, 0);
    for (const auto& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (x >= 0 && y >= 0 && x < 40 && y < 40 && ++grid[static_cast<std::size_t>(y) * 40 + x] > 1 && overlapped)
                    *overlapped = true;
    for (auto& g : grid) g = g > 0;
    return grid;
}

// What lies in some rectangles outside others, and inside others, as rectangles that do not
// overlap: against the pixels themselves, for rectangles that overlap, touch, nest, share
// edges, are empty or lie apart, many of them at random.
TEST(PixelComposing, TheAreaOutsideOrInsideOtherRectanglesIsThatOfThePixelsAndOverlapsNothing) {
    struct Case {
        const char* name;
        std::vector<PixelRect> rects, others;
    };
    std::vector<Case> cases = {
        {"nothing taken away", {{2, 2, 10, 10}, {6, 6, 10, 10}}, {}},
        {"a hole in the middle", {{0, 0, 30, 30}}, {{10, 10, 5, 5}}},
        {"cut at every edge", {{5, 5, 20, 20}}, {{0, 0, 40, 8}, {0, 0, 8, 40}, {22, 0, 18, 40}, {0, 22, 40, 18}}},
        {"taken whole", {{5, 5, 10, 10}}, {{0, 0, 20, 20}}},
        {"apart", {{0, 0, 5, 5}}, {{10, 10, 5, 5}}},
        {"edges shared, empty ones", {{0, 0, 10, 10}, {10, 0, 10, 10}, {3, 3, 0, 9}}, {{10, 0, 10, 5}, {1, 1, 5, 0}}},
        {"a ring beside a window", {{0, 0, 40, 40}}, {{8, 8, 24, 24}}},
    };
    std::mt19937 random(11);
    const auto randomRects = [&](int count) {
        std::vector<PixelRect> out;
        for (int i = 0; i < count; ++i)
            out.push_back({static_cast<int>(random() % 36), static_cast<int>(random() % 36),
                           static_cast<int>(random() % 20), static_cast<int>(random() % 20)});
        return out;
    };
    for (int i = 0; i < 200; ++i) cases.push_back({"at random", randomRects(1 + i % 6), randomRects(i % 5)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = cover(c.rects), taken = cover(c.others);
        std::vector<int> outside(in.size()), inside(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            outside[i] = in[i] && !taken[i];
            inside[i] = in[i] && taken[i];
        }
        bool overlapped = false;
        EXPECT_EQ(cover(difference(c.rects, c.others), &overlapped), outside) << "outside";
        EXPECT_EQ(cover(intersection(c.rects, c.others), &overlapped), inside) << "inside";
        EXPECT_EQ(cover(disjointUnion(c.rects), &overlapped), in) << "the union";
        EXPECT_FALSE(overlapped);
        for (const auto& r : difference(c.rects, c.others)) EXPECT_FALSE(r.isEmpty());
    }
}

}  // namespace
}  // namespace qtr::platform::pixels
