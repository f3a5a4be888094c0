// Counts the pixels of a picture that are close to a colour (the renderer uses it to spot
// frames that came out mostly black). This counter runs on the CPU over BGRA pixel
// buffers: a pixel is close when each of its four components differs from the target
// by at most the tolerance (components as fractions of 1). The mask of the last count and
// its size are kept and reused while the input size stays the same.
#pragma once

#include <cstdint>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/PixelBuffer.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT RGBAColor {
    float red = 0, green = 0, blue = 0, alpha = 1;
};

class QTR_VIDEO2_EXPORT PixelCounter {
public:
    static constexpr float kTolerance = 0.05f;

    PixelCounter() = default;
    // Makes the mask fit the input; does nothing when its size is unchanged.
    void setupTextures(const platform::PixelBuffer& input);
    // Pixels of a BGRA input close to the target; 0 for other formats.
    std::uint32_t countPixelsCloseToColor(const platform::PixelBuffer& input, RGBAColor target);

    Size sizeOfInput() const { return sizeOfInput_; }
    // Identifies the current mask, so callers can see that it was reused.
    const std::uint8_t* maskIdentity() const { return mask_.data(); }

private:
    Size sizeOfInput_;
    std::vector<std::uint8_t> mask_;
};

}  // namespace qtr
