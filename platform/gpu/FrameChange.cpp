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

namespace {

// Whether a buffer's record of its change is one a consumer can trust: every rectangle
// non-empty and inside the picture. Anything else (a producer that reports an empty
// rectangle or one reaching outside its frame) is taken as knowing nothing.
bool plausible(const ContentChange& record, int width, int height) {
    return std::all_of(record.rects.begin(), record.rects.end(), [&](const PixelArea& r) {
        return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x <= width - r.width && r.y <= height - r.height;
    });
}

}  // namespace

FrameChange FrameChangeTracker::next(const DrawList& list) {
    std::vector<Op> ops;
    ops.reserve(list.ops.size());
    for (const auto& op : list.ops) ops.push_back(recordOf(op));

    // Every operation changes only pixels inside its bounds (both backends draw it there and
    // nowhere else), so a pixel outside the bounds of every operation that differs sees the
    // same operations in the same order as before. The lists are matched from both ends: the
    // operations in between (a layer added, removed, moved, restacked or restyled) mark
    // their old and new bounds; of the matched ones only those showing another picture
    // count, where that picture says it changed or else wherever the operation draws.
    FrameChange change;
    const bool comparable = known_ && !unknownBefore_ && !list.changeUnknown && list.width == width_ &&
                            list.height == height_ && list.firstOpCoversCanvas == firstOpCoversCanvas_ &&
                            (list.passThrough != nullptr) == passThrough_;
    if (comparable) {
        std::vector<IntRect> area;
        bool trusted = true;
        auto matched = [&](std::size_t was, std::size_t now) {
            const Op& before = ops_[was];
            const Op& after = ops[now];
            if (after.kind != DrawOp::Kind::draw || after.solid ||
                (after.imageIdentity == before.imageIdentity && after.imageGeneration == before.imageGeneration))
                return;
            const DrawOp& op = list.ops[now];
            const auto record = op.image.pixels->contentChange();
            if (!record || op.image.pixels->generation() != after.imageGeneration ||
                record->sinceIdentity != before.imageIdentity || record->sinceGeneration != before.imageGeneration) {
                area.push_back(after.bounds);  // another picture, changed anywhere
                return;
            }
            if (!plausible(*record, after.imageWidth, after.imageHeight)) {
                trusted = false;
                return;
            }
            for (const auto& r : deviceAreaOfImageChange(op, record->rects)) area.push_back(r);
        };
        const std::size_t common = std::min(ops.size(), ops_.size());
        std::size_t head = 0;
        while (head < common && samePlacement(ops_[head], ops[head])) matched(head, head), ++head;
        std::size_t tail = 0;
        while (tail < common - head && samePlacement(ops_[ops_.size() - 1 - tail], ops[ops.size() - 1 - tail]))
            matched(ops_.size() - 1 - tail, ops.size() - 1 - tail), ++tail;
        for (std::size_t i = head; i + tail < ops_.size(); ++i) area.push_back(ops_[i].bounds);
        for (std::size_t i = head; i + tail < ops.size(); ++i) area.push_back(ops[i].bounds);
        std::erase_if(area, [](const IntRect& r) { return r.isEmpty(); });
        if (trusted) change = std::move(area);
    }

    ops_ = std::move(ops);
    width_ = list.width;
    height_ = list.height;
    firstOpCoversCanvas_ = list.firstOpCoversCanvas;
    passThrough_ = list.passThrough != nullptr;
    unknownBefore_ = list.changeUnknown;
    known_ = true;
    return change;
}

}  // namespace qtr::platform
