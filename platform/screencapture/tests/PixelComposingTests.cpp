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

}  // namespace
}  // namespace qtr::platform::pixels
