#include "platform/gpu/FrameChange.h"

#include <algorithm>

namespace qtr::platform {

namespace {

FrameChangeTracker::Op recordOf(const DrawOp& op) {
    FrameChangeTracker::Op r;
    r.kind = op.kind;
    r.bounds = op.bounds;
    r.solid = op.solid;
    r.color = op.color;
    if (op.kind == DrawOp::Kind::draw && !op.solid && op.image.pixels) {
        r.imageIdentity = op.image.identity;
        r.imageGeneration = op.image.generation;
        r.imageWidth = op.image.pixels->width();
        r.imageHeight = op.image.pixels->height();
        r.imageOpaque = op.image.opaque;
        r.crop = op.crop;
        r.imageToDevice = op.imageToDevice;
        r.imageAligned = op.imageAligned;
        r.imagePad = op.imagePad;
    }
    r.maskIdentity = op.mask ? op.mask->identity : 0;
    if (op.mask) {
        r.maskToDevice = op.maskToDevice;
        r.maskAligned = op.maskAligned;
    }
    r.alpha = op.alpha;
    return r;
}

// Everything but which picture an image operation draws.
bool samePlacement(const FrameChangeTracker::Op& a, const FrameChangeTracker::Op& b) {
    return a.kind == b.kind && a.bounds == b.bounds && a.solid == b.solid && a.color == b.color &&
           a.imageWidth == b.imageWidth && a.imageHeight == b.imageHeight && a.imageOpaque == b.imageOpaque &&
           a.crop == b.crop && a.imageToDevice == b.imageToDevice && a.imageAligned == b.imageAligned &&
           a.imagePad == b.imagePad && a.maskIdentity == b.maskIdentity && a.maskToDevice == b.maskToDevice &&
           a.maskAligned == b.maskAligned && a.alpha == b.alpha;
}

}  // namespace

std::vector<IntRect> deviceAreaOfImageChange(const DrawOp& op, const std::vector<PixelArea>& rects) {
    std::vector<IntRect> out;
    // Both backends read texels inside the crop only (others read as clear or as its edge).
    // An integer placement samples nearest, texel to pixel; a bilinear tap reads the texels
    // on either side of its point, so a changed texel reaches every pixel whose point lies
    // within one texel of it.
    const double reach = op.imageAligned ? 0 : 1;
    for (const auto& r : rects) {
        const IntRect inside = IntRect{r.x, r.y, r.width, r.height}.intersected(op.crop);
        if (inside.isEmpty()) continue;
        const Rect widened(inside.x - reach, inside.y - reach, inside.width + 2 * reach, inside.height + 2 * reach);
        const IntRect device = deviceBoundsOf(op.imageToDevice, widened).intersected(op.bounds);
        if (!device.isEmpty()) out.push_back(device);
    }
    return out;
}

FrameChange FrameChangeTracker::next(const DrawList& list) {
    std::vector<Op> ops;
    ops.reserve(list.ops.size());
    for (const auto& op : list.ops) ops.push_back(recordOf(op));

    FrameChange change;
    if (known_ && list.width == width_ && list.height == height_ && ops.size() == ops_.size() &&
        list.firstOpCoversCanvas == firstOpCoversCanvas_ && (list.passThrough != nullptr) == passThrough_) {
        std::vector<IntRect> area;
        bool comparable = true;
        for (std::size_t i = 0; i < ops.size() && comparable; ++i) {
            const Op& was = ops_[i];
            const Op& now = ops[i];
            if (!samePlacement(was, now)) {
                comparable = false;
                break;
            }
            if (now.kind != DrawOp::Kind::draw || now.solid ||
                (now.imageIdentity == was.imageIdentity && now.imageGeneration == was.imageGeneration))
                continue;
            // Another picture in the same place: known only when it names the one drawn last time.
            const auto& image = list.ops[i].image;
            const auto record = image.pixels->contentChange();
            if (!record || image.pixels->generation() != now.imageGeneration ||
                record->sinceIdentity != was.imageIdentity || record->sinceGeneration != was.imageGeneration) {
                comparable = false;
                break;
            }
            for (const auto& r : deviceAreaOfImageChange(list.ops[i], record->rects)) area.push_back(r);
        }
        if (comparable) change = std::move(area);
    }

    ops_ = std::move(ops);
    width_ = list.width;
    height_ = list.height;
    firstOpCoversCanvas_ = list.firstOpCoversCanvas;
    passThrough_ = list.passThrough != nullptr;
    known_ = true;
    return change;
}

}  // namespace qtr::platform
