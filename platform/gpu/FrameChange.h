// Where a compositor's frame may differ from the frame it drew just before, told by the
// draw lists alone (no pixel is compared). Each operation changes only the pixels inside
// its bounds, which already hold every margin it draws (a shadow's blur, a border, a mask's
// soft edge, a bilinear edge). Operations that differ in anything but their image (a layer
// added, removed, moved, restacked or restyled) mark their bounds in both lists. An image
// that differs marks where its buffer says it changed since exactly the picture the
// earlier list drew there (ContentChange), mapped to the canvas through the image's
// placement and widened by the reach of its sampling; an image saying nothing of that
// picture (a camera's next frame) marks its operation's bounds. Unknown: the first frame,
// another canvas or first-operation shortcut, a list its compiler could not vouch for
// (DrawList::changeUnknown), and a buffer reporting an empty rectangle or one outside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/DrawList.h"
#include "platform/gpu/PlatformGpuExport.h"
#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

// Where a frame may differ from the frame before: rectangles of device pixels inside the
// canvas (an empty list: nowhere); none: anywhere (unknown).
using FrameChange = std::optional<std::vector<IntRect>>;

// Follows one compositor's draw lists. Not thread-safe: the compositor calls it under its
// own lock, once per frame compiled (drawn or not, so that the next frame compares with it).
class QTR_PLATFORM_GPU_EXPORT FrameChangeTracker {
public:
    // The change from the list given last to `list`; remembers `list` (without holding its
    // images or masks).
    FrameChange next(const DrawList& list);
    // The next frame's change is unknown (the frame before it was not drawn).
    void forget() { known_ = false; }

    // What an operation looks like to the comparison: its images by identity and
    // generation (holding no buffer, so pooled buffers return to their pools).
    struct Op {
        DrawOp::Kind kind = DrawOp::Kind::draw;
        IntRect bounds;
        bool solid = true;
        std::array<std::uint8_t, 4> color{0, 0, 0, 0};
        std::uint64_t imageIdentity = 0, imageGeneration = 0;
        int imageWidth = 0, imageHeight = 0;
        bool imageOpaque = false;
        IntRect crop;
        AffineTransform imageToDevice;
        bool imageAligned = false, imagePad = false;
        std::uint64_t maskIdentity = 0;
        AffineTransform maskToDevice;
        bool maskAligned = false;
        std::uint8_t alpha = 255;
    };

private:
    bool known_ = false;
    bool unknownBefore_ = false;  // the list given last could not be vouched for
    int width_ = 0, height_ = 0;
    bool firstOpCoversCanvas_ = false, passThrough_ = false;
    std::vector<Op> ops_;
};

// The device pixels a change of `rects` (pixels of the image) may reach when the image is
// drawn by `op`: the rectangles inside the crop, widened by a texel where the placement
// samples bilinearly, mapped by the placement, rounded outwards and kept inside the op's
// bounds.
QTR_PLATFORM_GPU_EXPORT std::vector<IntRect> deviceAreaOfImageChange(const DrawOp& op,
                                                                     const std::vector<PixelArea>& rects);

}  // namespace qtr::platform
