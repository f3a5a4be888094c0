#include "QTRVideo2/ColourTesting/PixelCounter.h"

#include <cmath>

namespace qtr {

void PixelCounter::setupTextures(const platform::PixelBuffer& input) {
    const Size size(input.width(), input.height());
    if (size == sizeOfInput_ && !mask_.empty()) return;
    mask_.assign(static_cast<std::size_t>(input.width()) * static_cast<std::size_t>(input.height()), 0);
    sizeOfInput_ = size;
}

std::uint32_t PixelCounter::countPixelsCloseToColor(const platform::PixelBuffer& input, RGBAColor target) {
    if (input.format() != platform::PixelFormat::bgra8) return 0;
    setupTextures(input);
    // Premultiplied components compared with the premultiplied target.
    const float want[4] = {target.blue * target.alpha, target.green * target.alpha, target.red * target.alpha, target.alpha};
    const int limit = static_cast<int>(std::lround(kTolerance * 255.0f));
    int wanted[4];
    for (int i = 0; i < 4; ++i) wanted[i] = static_cast<int>(std::lround(want[i] * 255.0f));
    std::uint32_t count = 0;
    for (int y = 0; y < input.height(); ++y) {
        const std::uint8_t* row = input.data() + static_cast<std::size_t>(y) * input.stride();
        std::uint8_t* maskRow = mask_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(input.width());
        for (int x = 0; x < input.width(); ++x) {
            const std::uint8_t* p = row + x * 4;
            bool close = true;
            for (int c = 0; c < 4 && close; ++c) close = std::abs(p[c] - wanted[c]) <= limit;
            maskRow[x] = close ? 1 : 0;
            count += close ? 1u : 0u;
        }
    }
    return count;
}

}  // namespace qtr
