#include "platform/screencapture/ScreenMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qtr::platform {
namespace {

using pixels::PixelRect;

// A picture of `area` in which each pixel names its root position and a generation.
std::vector<std::uint32_t> picture(const PixelRect& area, std::uint32_t generation) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            out[static_cast<std::size_t>(y) * area.width + x] =
                generation << 20 | static_cast<std::uint32_t>(area.y + y) << 10 | static_cast<std::uint32_t>(area.x + x);
    return out;
}

// The pixels the rectangles cover on a 64x48 root, one flag each.
std::vector<int> cover(const std::vector<PixelRect>& rects) {
    std::vector<int> grid(64 * 48, 0);
    for (const auto& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (x >= 0 && y >= 0 && x < 64 && y < 48) grid[static_cast<std::size_t>(y) * 64 + x] = 1;
    return grid;
}

// What was recorded comes back, opaque, from the generation that last reached each pixel;
// what never was (or was forgotten) is answered as not known, down to the pixel, and left
// as it was in the picture recalled into. Recording only into what is unknown takes nothing
// known. A change is forgotten once, however many streams tell of it; a later one forgets
// again. A new root size keeps what lies inside both.
TEST(ScreenMemory, WhatWasSeenComesBackPixelForPixelAndTheRestIsSaidToBeUnknown) {
    ScreenMemory memory;
    memory.resize(64, 48);
    const PixelRect whole{0, 0, 64, 48};
    const auto check = [&](const char* when, const PixelRect& asked, const std::vector<PixelRect>& known,
                           const std::function<std::uint32_t(int, int)>& expected) {
        SCOPED_TRACE(when);
        constexpr std::uint32_t untouched = 0x5A5A5A5Au;
        std::vector<std::uint32_t> out(64 * 48, untouched);
        const auto unknown = memory.recall(asked, out.data(), 64, whole);
        std::vector<PixelRect> unknownAsked;
        for (const auto& r : unknown) {
            EXPECT_EQ(r.intersected(asked), r) << "an unknown part outside the rectangle asked";
            unknownAsked.push_back(r);
        }
        std::vector<PixelRect> knownAsked;
        for (const auto& r : known) knownAsked.push_back(r.intersected(asked));
        const auto shouldBeKnown = cover(knownAsked), saidUnknown = cover(unknownAsked), askedCover = cover({asked});
        int wrong = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * 64 + x;
                if (!askedCover[i]) {
                    wrong += out[i] != untouched;
                    continue;
                }
                if (shouldBeKnown[i]) wrong += saidUnknown[i] || out[i] != (expected(x, y) | 0xFF000000u);
                else wrong += !saidUnknown[i] || out[i] != untouched;
            }
        EXPECT_EQ(wrong, 0);
    };
    const auto of = [](std::uint32_t generation) {
        return [generation](int x, int y) {
            return generation << 20 | static_cast<std::uint32_t>(y) << 10 | static_cast<std::uint32_t>(x);
        };
    };

    check("nothing recorded", {5, 5, 20, 10}, {}, of(0));
    const PixelRect first{10, 8, 30, 20};
    const auto one = picture(whole, 1);
    memory.record({first}, one.data(), 64, whole);
    check("one rectangle, asked across its edges", {0, 0, 50, 40}, {first}, of(1));

    // From a picture of part of the root only (a monitor's), over part of the first.
    const PixelRect monitor{20, 0, 44, 48};
    const auto two = picture(monitor, 2);
    const PixelRect second{30, 20, 25, 15};
    memory.record({second, {0, 0, 10, 10}}, two.data(), 44, monitor);  // the other one lies outside the picture
    check("a second rectangle over part of the first", whole, {first, second}, [&](int x, int y) {
        return (x >= 30 && x < 55 && y >= 20 && y < 35) ? of(2)(x, y) : of(1)(x, y);
    });

    const auto three = picture(whole, 3);
    memory.record({whole}, three.data(), 64, whole, true);
    check("the rest filled in where unknown", whole, {whole}, [&](int x, int y) {
        if (x >= 30 && x < 55 && y >= 20 && y < 35) return of(2)(x, y);
        if (x >= 10 && x < 40 && y >= 8 && y < 28) return of(1)(x, y);
        return of(3)(x, y);
    });

    memory.forget(1000);
    check("forgotten", whole, {}, of(0));
    memory.record({first}, one.data(), 64, whole);
    memory.forget(1000);  // the same change, told by another stream
    check("the same change told again", whole, {first}, of(1));
    memory.forget(1001);
    check("a later change", whole, {}, of(0));

    memory.record({whole}, one.data(), 64, whole);
    memory.resize(40, 30);
    memory.resize(64, 48);
    check("smaller, then larger again", whole, {{0, 0, 40, 30}}, of(1));
}

}  // namespace
}  // namespace qtr::platform
