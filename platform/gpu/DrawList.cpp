#include "platform/gpu/DrawList.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>
#include <libyuv/convert_argb.h>

#include "platform/gpu/ContentsPlacement.h"
#include "platform/gpu/FillRaster.h"

namespace qtr::platform {

IntRect IntRect::intersected(const IntRect& o) const {
    const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

IntRect IntRect::united(const IntRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(right(), o.right()) - x0, std::max(bottom(), o.bottom()) - y0};
}

IntRect deviceBoundsOf(const AffineTransform& toDevice, const Rect& rect) {
    if (rect.isEmpty()) return {};
    const Rect r = toDevice.applyToRect(rect);
    if (r.isNaNOrInfinite()) return {};
    // Outward, with a pixel of slack for bilinear edges; clamped to a sane range.
    auto clampI = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    const int x0 = clampI(std::floor(r.minX() + 1e-6)), y0 = clampI(std::floor(r.minY() + 1e-6));
    const int x1 = clampI(std::ceil(r.maxX() - 1e-6)), y1 = clampI(std::ceil(r.maxY() - 1e-6));
    return {x0, y0, x1 - x0, y1 - y0};
}

IntRect deviceCentreBoundsOf(const AffineTransform& toDevice, const Rect& rect) {
    if (rect.isEmpty()) return {};
    const Rect r = toDevice.applyToRect(rect);
    if (r.isNaNOrInfinite()) return {};
    auto clampI = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    const int x0 = clampI(std::ceil(r.minX() - 0.5 - 1e-9)), y0 = clampI(std::ceil(r.minY() - 0.5 - 1e-9));
    const int x1 = clampI(std::ceil(r.maxX() - 0.5 - 1e-9)), y1 = clampI(std::ceil(r.maxY() - 0.5 - 1e-9));
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
bool nearInteger(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// An integer translation (from a top-first grid to device pixels).
bool isAlignedGrid(const AffineTransform& t) {
    return std::abs(t.a - 1) < 1e-9 && std::abs(t.d - 1) < 1e-9 && std::abs(t.b) < 1e-9 && std::abs(t.c) < 1e-9 &&
           nearInteger(t.tx) && nearInteger(t.ty);
}

AffineTransform snapped(AffineTransform t) {
    t.tx = std::round(t.tx);
    t.ty = std::round(t.ty);
    return t;
}

std::array<std::uint8_t, 4> premultiplied(const Color& c, double extraAlpha = 1.0) {
    const double a = std::clamp(static_cast<double>(c.a) * extraAlpha, 0.0, 1.0);
    auto ch = [a](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(static_cast<double>(v), 0.0, 1.0) * a * 255)); };
    return {ch(c.r), ch(c.g), ch(c.b), static_cast<std::uint8_t>(std::lround(a * 255))};
}

AffineTransform toSuperlayer(const Layer::State& s) {
    const Point anchor{s.bounds.origin.x + s.anchorPoint.x * s.bounds.size.width,
                       s.bounds.origin.y + s.anchorPoint.y * s.bounds.size.height};
    return AffineTransform::translation(s.position.x, s.position.y)
        .after(s.transform)
        .after(AffineTransform::translation(-anchor.x, -anchor.y));
}

// A top-first grid whose top-left corner sits at (left, top) of layer space, one grid
// pixel per point.
AffineTransform gridToLayer(double left, double top) { return {1, 0, 0, -1, left, top}; }

Rect normalised(const Rect& r) { return Rect(r.minX(), r.minY(), r.width(), r.height()); }
}  // namespace

struct SceneCompiler::Context {
    DrawList& list;
    IntRect canvas;
    std::vector<std::uint64_t> usedConversions;
};

bool SceneCompiler::resolveContents(const LayerContents& contents, bool layerOpaque, SourceImage& out) {
    PixelBufferRef buffer;
    bool imageOpaque = false;
    if (const auto* image = std::get_if<LayerImageRef>(&contents); image && *image) {
        buffer = (*image)->pixelBuffer();
        imageOpaque = (*image)->isOpaque();
    } else if (const auto* pb = std::get_if<PixelBufferRef>(&contents)) {
        buffer = *pb;
    }
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) return false;
    switch (buffer->format()) {
    case PixelFormat::bgra8:
        out = {buffer, buffer->identity(), buffer->generation(), layerOpaque || imageOpaque};
        return true;
    case PixelFormat::nv12:
    case PixelFormat::yuyv: {
        auto& entry = converted_[buffer->identity()];
        entry.unusedFrames = 0;
        const auto generation = buffer->generation();
        if (!entry.bgra || entry.generation != generation || entry.bgra->width() != buffer->width() ||
            entry.bgra->height() != buffer->height()) {
            auto bgra = PixelBuffer::create(buffer->width(), buffer->height(), PixelFormat::bgra8);
            if (!bgra) return false;
            int rc = -1;
            if (buffer->format() == PixelFormat::nv12) {
                const auto& matrix = buffer->colorSpace() == ColorSpace::bt709 ? libyuv::kYuvH709Constants
                                                                               : libyuv::kYuvI601Constants;
                rc = libyuv::NV12ToARGBMatrix(buffer->planeData(0), static_cast<int>(buffer->bytesPerRow(0)),
                                              buffer->planeData(1), static_cast<int>(buffer->bytesPerRow(1)),
                                              bgra->data(), static_cast<int>(bgra->stride()), &matrix,
                                              buffer->width(), buffer->height());
            } else {
                rc = libyuv::YUY2ToARGB(buffer->planeData(0), static_cast<int>(buffer->bytesPerRow(0)), bgra->data(),
                                        static_cast<int>(bgra->stride()), buffer->width(), buffer->height());
            }
            if (rc != 0) return false;
            bgra->markModified();
            entry.bgra = std::move(bgra);
            entry.generation = generation;
            ++conversions_;
        }
        out = {entry.bgra, entry.bgra->identity(), entry.bgra->generation(), true};
        return true;
    }
    }
    return false;  // a format this renderer does not know: drawn without contents
}

namespace {
std::string colourKey(const Color& c) { return fmt::format("{},{},{},{}", c.r, c.g, c.b, c.a); }
}  // namespace

PixelBufferRef SceneCompiler::fillRaster(const LayerGradient& gradient, int width, int height) {
    std::string key = fmt::format("g{} {}x{} {},{} {},{}", static_cast<int>(gradient.kind), width, height, gradient.startPoint.x,
                                  gradient.startPoint.y, gradient.endPoint.x, gradient.endPoint.y);
    for (const auto& c : gradient.colors) key += " " + colourKey(c);
    for (double l : gradient.locations) key += fmt::format(" {}", l);
    return cachedRaster(key, [&] { return rasterizeGradient(gradient, width, height); });
}

PixelBufferRef SceneCompiler::fillRaster(const LayerText& text, int width, int height) {
    const std::string key = fmt::format("t{}x{} {} {} {} {} {} {} {} {} ", width, height, text.fontName, text.fontSize,
                                        text.bold, colourKey(text.foreground), static_cast<int>(text.alignment),
                                        static_cast<int>(text.truncation), text.strokeWidth, colourKey(text.stroke)) +
                            text.string;
    return cachedRaster(key, [&] { return rasterizeText(text, width, height); });
}

CoverageMaskRef SceneCompiler::coverageFromImage(const LayerContents& contents) {
    const PixelBuffer* pixels = contentsPixels(contents);
    if (!pixels || pixels->width() <= 0 || pixels->height() <= 0) return nullptr;
    auto& entry = imageMasks_[pixels->identity()];
    entry.unusedFrames = 0;
    if (entry.mask && entry.generation == pixels->generation() && entry.mask->width == pixels->width() &&
        entry.mask->height == pixels->height())
        return entry.mask;
    auto mask = std::make_shared<CoverageMask>();
    mask->width = pixels->width();
    mask->height = pixels->height();
    mask->stride = (mask->width + 3) & ~3;
    mask->alpha.assign(static_cast<std::size_t>(mask->stride) * mask->height, 0);
    static std::atomic<std::uint64_t> nextIdentity{1ull << 62};  // apart from the shape masks
    mask->identity = nextIdentity.fetch_add(1);
    for (int y = 0; y < mask->height; ++y) {
        std::uint8_t* out = mask->alpha.data() + static_cast<std::size_t>(y) * mask->stride;
        const std::uint8_t* row = pixels->planeData(0) + y * pixels->bytesPerRow(0);
        for (int x = 0; x < mask->width; ++x) {
            switch (pixels->format()) {
            case PixelFormat::bgra8:  // Rec. 709 luma of B, G, R
                out[x] = static_cast<std::uint8_t>((19 * row[x * 4] + 183 * row[x * 4 + 1] + 54 * row[x * 4 + 2] + 128) >> 8);
                break;
            case PixelFormat::nv12: out[x] = row[x]; break;
            case PixelFormat::yuyv: out[x] = row[x * 2]; break;
            }
        }
    }
    entry.mask = mask;
    entry.generation = pixels->generation();
    return mask;
}

template <typename Make>
PixelBufferRef SceneCompiler::cachedRaster(const std::string& key, Make make) {
    auto& entry = rasters_[key];
    entry.unusedFrames = 0;
    if (!entry.made) {
        entry.pixels = make();
        entry.made = true;
        ++rasterizations_;
    }
    return entry.pixels;
}

IntRect SceneCompiler::subtreeBounds(const LayerSnapshot& layer, const AffineTransform& parentToDevice) const {
    const auto& s = layer.state;
    if (s.hidden) return {};
    const AffineTransform m = parentToDevice.after(toSuperlayer(s));
    if (!m.isInvertible()) return {};
    IntRect r = deviceBoundsOf(m, normalised(s.bounds));
    if (s.shadow.opacity > 0) {
        const double g = shadowMargin(s.shadow.radius) + 1;
        const Rect b = normalised(s.bounds);
        r = r.united(deviceBoundsOf(m, Rect(b.minX() - g + s.shadow.offset.x, b.minY() - g + s.shadow.offset.y,
                                                  b.width() + 2 * g, b.height() + 2 * g)));
    }
    if ((!std::holds_alternative<std::monostate>(s.contents) || !s.filters.empty()) && !s.masksToBounds) {
        // Contents may spill out of the bounds (gravity); masks-to-bounds keeps them in.
        r = r.united(deviceBoundsOf(m, Rect(-1e7, -1e7, 2e7, 2e7)));
    }
    for (const auto& sub : layer.sublayers) {
        IntRect child = subtreeBounds(sub, m);
        if (s.masksToBounds) child = child.intersected(deviceBoundsOf(m, normalised(s.bounds)));
        r = r.united(child);
    }
    return r;
}

void SceneCompiler::visit(const LayerSnapshot& layer, const AffineTransform& parentToDevice, double parentOpacity,
                          const IntRect& clip, Context& ctx) {
    const auto& s = layer.state;
    if (s.hidden || clip.isEmpty()) return;
    const AffineTransform m = parentToDevice.after(toSuperlayer(s));
    // A layer that cannot be placed is left out, and the picture's change with it unknown:
    // where it was or would be drawn cannot be told.
    const bool placeable = m.isFinite() && !s.bounds.isNaNOrInfinite() && std::isfinite(s.cornerRadius) &&
                           std::isfinite(s.border.width) &&
                           (s.shadow.opacity <= 0 || (std::isfinite(s.shadow.radius) && std::isfinite(s.shadow.offset.x) &&
                                                      std::isfinite(s.shadow.offset.y)));
    // Only the first filter is drawn; what any other would spread to is not known.
    if (!placeable || s.filters.size() > 1) ctx.list.changeUnknown = true;
    if (!placeable || !m.isInvertible()) return;
    const double opacity = parentOpacity * s.opacity;
    const auto alpha8 = static_cast<std::uint8_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    if (alpha8 == 0) return;

    const Rect b = normalised(s.bounds);
    const bool hasSize = !b.isEmpty();
    const double radius = std::clamp(s.cornerRadius, 0.0, hasSize ? std::min(b.width(), b.height()) / 2 : 0.0);
    const AffineTransform boundsGrid = m.after(gridToLayer(b.minX(), b.maxY()));  // bounds-sized masks
    const bool boundsAligned = isAlignedGrid(boundsGrid) && nearInteger(b.width()) && nearInteger(b.height());
    const IntRect boundsDevice = deviceBoundsOf(m, b);

    auto emitSolid = [&](std::array<std::uint8_t, 4> color, CoverageMaskRef mask, const AffineTransform& maskToDevice,
                         IntRect area) {
        if (color[3] == 0 || area.isEmpty()) return;
        DrawOp op;
        op.kind = DrawOp::Kind::draw;
        op.bounds = area;
        op.solid = true;
        op.color = color;
        op.alpha = alpha8;
        if (mask) {
            op.mask = std::move(mask);
            op.maskAligned = isAlignedGrid(maskToDevice);
            op.maskToDevice = op.maskAligned ? snapped(maskToDevice) : maskToDevice;
        }
        ctx.list.ops.push_back(std::move(op));
    };

    // Shadow: the blurred rounded bounds, under everything else of the layer.
    if (hasSize && s.shadow.opacity > 0 && s.shadow.color.a > 0) {
        const int margin = shadowMargin(s.shadow.radius);
        auto mask = masks_.shadow(b.width(), b.height(), radius, s.shadow.radius);
        const AffineTransform toDevice = m.after(gridToLayer(b.minX() - margin + s.shadow.offset.x,
                                                             b.maxY() + margin + s.shadow.offset.y));
        const IntRect area = deviceBoundsOf(toDevice, Rect(0, 0, mask->width, mask->height)).intersected(clip);
        emitSolid(premultiplied(s.shadow.color, s.shadow.opacity), mask, toDevice, area);
    }

    IntRect layerClip = clip;
    const bool masked = layer.mask != nullptr;
    if (masked) {
        IntRect area = subtreeBounds(layer, parentToDevice).intersected(subtreeBounds(*layer.mask, m)).intersected(clip);
        if (area.isEmpty()) return;  // the mask lets nothing through
        DrawOp begin;
        begin.kind = DrawOp::Kind::beginGroup;
        begin.bounds = area;
        ctx.list.ops.push_back(begin);
        visit(*layer.mask, m, 1.0, area, ctx);
        ctx.list.ops.push_back(begin);
        layerClip = area;
    }

    // Background, rounded by the corner radius whether or not the layer masks.
    if (hasSize && s.backgroundColor && s.backgroundColor->a > 0) {
        CoverageMaskRef mask;
        if (radius > 0 || !boundsAligned) mask = masks_.roundedRect(b.width(), b.height(), radius);
        emitSolid(premultiplied(*s.backgroundColor), mask, boundsGrid, boundsDevice.intersected(layerClip));
    }

    // An image placed at `dest` (layer space) showing `cropPx` of it, clipped to the
    // (rounded) bounds when asked.
    auto emitImage = [&](const SourceImage& image, const Rect& cropPx, const Rect& dest, bool clipToBounds,
                         const CoverageMaskRef& imageMask = nullptr) {
        if (cropPx.isEmpty() || dest.isEmpty()) return;
        const int iw = image.pixels->width(), ih = image.pixels->height();
        const double sx = dest.width() / cropPx.width(), sy = dest.height() / cropPx.height();
        const AffineTransform imageToLayer{sx, 0, 0, -sy, dest.minX() - cropPx.minX() * sx, dest.maxY() + cropPx.minY() * sy};
        DrawOp op;
        op.kind = DrawOp::Kind::draw;
        op.solid = false;
        op.image = image;
        op.alpha = alpha8;
        op.imageToDevice = m.after(imageToLayer);
        op.imageAligned = isAlignedGrid(op.imageToDevice);
        if (op.imageAligned) op.imageToDevice = snapped(op.imageToDevice);
        const int x0 = static_cast<int>(std::floor(cropPx.minX() + 1e-6)), y0 = static_cast<int>(std::floor(cropPx.minY() + 1e-6));
        const int x1 = static_cast<int>(std::ceil(cropPx.maxX() - 1e-6)), y1 = static_cast<int>(std::ceil(cropPx.maxY() - 1e-6));
        op.crop = IntRect{x0, y0, x1 - x0, y1 - y0}.intersected({0, 0, iw, ih});
        op.imagePad = !op.imageAligned && std::abs(op.imageToDevice.b) < 1e-9 && std::abs(op.imageToDevice.c) < 1e-9;
        IntRect area = (op.imagePad ? deviceCentreBoundsOf(m, dest) : deviceBoundsOf(m, dest)).intersected(layerClip);
        const bool roundClip = clipToBounds && (radius > 0 || !boundsAligned);
        if (clipToBounds) area = area.intersected(boundsDevice);
        op.bounds = area;
        if (op.crop.isEmpty() || area.isEmpty()) return;
        auto roundedClip = [&](DrawOp& target) {
            target.mask = masks_.roundedRect(b.width(), b.height(), radius);
            target.maskAligned = boundsAligned;
            target.maskToDevice = boundsAligned ? snapped(boundsGrid) : boundsGrid;
        };
        if (!imageMask) {
            if (roundClip) roundedClip(op);
            ctx.list.ops.push_back(std::move(op));
            return;
        }
        // The mask image covers the whole input image, whatever their sizes.
        op.mask = imageMask;
        const AffineTransform maskToDevice = op.imageToDevice.after(
            AffineTransform::scale(static_cast<double>(iw) / imageMask->width, static_cast<double>(ih) / imageMask->height));
        op.maskAligned = isAlignedGrid(maskToDevice);
        op.maskToDevice = op.maskAligned ? snapped(maskToDevice) : maskToDevice;
        if (!roundClip) {
            ctx.list.ops.push_back(std::move(op));
            return;
        }
        // Two coverages: the image's mask inside a group clipped to the rounded bounds.
        DrawOp begin;
        begin.kind = DrawOp::Kind::beginGroup;
        begin.bounds = area;
        ctx.list.ops.push_back(begin);
        ctx.list.ops.push_back(std::move(op));
        DrawOp end;
        end.kind = DrawOp::Kind::endGroupClip;
        end.bounds = area;
        roundedClip(end);
        ctx.list.ops.push_back(std::move(end));
    };

    // Fills made on the CPU at the bounds' size: a gradient (rounded like the background),
    // then text (clipped like contents).
    const int rasterW = static_cast<int>(std::ceil(b.width() - 1e-9)), rasterH = static_cast<int>(std::ceil(b.height() - 1e-9));
    const Rect rasterDest(b.minX(), b.maxY() - rasterH, rasterW, rasterH);
    if (hasSize && s.gradient) {
        if (auto raster = fillRaster(*s.gradient, rasterW, rasterH))
            emitImage({raster, raster->identity(), raster->generation(), false}, Rect(0, 0, rasterW, rasterH), rasterDest, true);
    }
    if (hasSize && s.text) {
        if (auto raster = fillRaster(*s.text, rasterW, rasterH))
            emitImage({raster, raster->identity(), raster->generation(), false}, Rect(0, 0, rasterW, rasterH), rasterDest,
                      s.masksToBounds);
    }

    // Contents, or what the blend-with-mask filter makes of them.
    const LayerFilter* filter = s.filters.empty() ? nullptr : &s.filters.front();
    const LayerContents& input =
        filter && !std::holds_alternative<std::monostate>(filter->inputImage) ? filter->inputImage : s.contents;
    SourceImage image;
    if (hasSize && resolveContents(input, s.opaque && !filter, image)) {
        const int iw = image.pixels->width(), ih = image.pixels->height();
        const Rect cropPx = contentsRectToPixels(s.contentsRect, iw, ih);
        const Rect dest = contentsDestination(b, {cropPx.width(), cropPx.height()}, s.contentsGravity);
        SourceImage background;
        if (filter && resolveContents(filter->backgroundImage, false, background)) {
            // The background is stretched over the input's picture, cropped alike.
            const double fx = static_cast<double>(background.pixels->width()) / iw;
            const double fy = static_cast<double>(background.pixels->height()) / ih;
            emitImage(background, Rect(cropPx.minX() * fx, cropPx.minY() * fy, cropPx.width() * fx, cropPx.height() * fy), dest,
                      s.masksToBounds);
        }
        emitImage(image, cropPx, dest, s.masksToBounds, filter ? coverageFromImage(filter->maskImage) : nullptr);
    }

    // Sublayers, clipped to the (rounded) bounds when the layer masks to bounds.
    if (!layer.sublayers.empty()) {
        if (!s.masksToBounds) {
            for (const auto& sub : layer.sublayers) visit(sub, m, opacity, layerClip, ctx);
        } else if (radius == 0 && boundsAligned) {
            const IntRect inner = layerClip.intersected(boundsDevice);
            for (const auto& sub : layer.sublayers) visit(sub, m, opacity, inner, ctx);
        } else {
            IntRect area;
            for (const auto& sub : layer.sublayers) area = area.united(subtreeBounds(sub, m));
            area = area.intersected(boundsDevice).intersected(layerClip);
            if (!area.isEmpty()) {
                DrawOp begin;
                begin.kind = DrawOp::Kind::beginGroup;
                begin.bounds = area;
                ctx.list.ops.push_back(begin);
                for (const auto& sub : layer.sublayers) visit(sub, m, opacity, area, ctx);
                DrawOp end;
                end.kind = DrawOp::Kind::endGroupClip;
                end.bounds = area;
                end.mask = masks_.roundedRect(b.width(), b.height(), radius);
                end.maskAligned = boundsAligned;
                end.maskToDevice = boundsAligned ? snapped(boundsGrid) : boundsGrid;
                ctx.list.ops.push_back(std::move(end));
            }
        }
    }

    // Border, inside the bounds and above the sublayers.
    if (hasSize && s.border.width > 0 && s.border.color.a > 0) {
        emitSolid(premultiplied(s.border.color), masks_.border(b.width(), b.height(), radius, s.border.width), boundsGrid,
                  boundsDevice.intersected(layerClip));
    }

    if (masked) {
        // A mask group with nothing drawn in it hides the layer completely.
        DrawOp end;
        end.kind = DrawOp::Kind::endGroupMasked;
        end.bounds = layerClip;
        ctx.list.ops.push_back(std::move(end));
    }
}

DrawList SceneCompiler::compile(const LayerSnapshot& root, int width, int height) {
    DrawList list;
    list.width = width;
    list.height = height;
    Context ctx{list, IntRect{0, 0, width, height}, {}};
    for (auto& [id, entry] : converted_) ++entry.unusedFrames;
    // Canvas space is y up with the origin at the bottom left; device rows run top first.
    visit(root, AffineTransform{1, 0, 0, -1, 0, static_cast<double>(height)}, 1.0, ctx.canvas, ctx);
    for (auto it = converted_.begin(); it != converted_.end();)
        it = it->second.unusedFrames > 2 ? converted_.erase(it) : std::next(it);
    for (auto it = imageMasks_.begin(); it != imageMasks_.end();)
        it = ++it->second.unusedFrames > 2 ? imageMasks_.erase(it) : std::next(it);
    for (auto it = rasters_.begin(); it != rasters_.end();)
        it = ++it->second.unusedFrames > 30 ? rasters_.erase(it) : std::next(it);

    // A full-canvas image at 1:1: everything under an opaque one is invisible, and the
    // bottom one can be copied instead of blended onto the cleared canvas.
    auto coversCanvas = [&](const DrawOp& op) {
        return op.kind == DrawOp::Kind::draw && !op.solid && op.imageAligned && !op.mask && op.alpha == 255 &&
               op.image.pixels->width() == width && op.image.pixels->height() == height &&
               op.imageToDevice.tx == 0 && op.imageToDevice.ty == 0 && op.crop == IntRect{0, 0, width, height} &&
               op.bounds == IntRect{0, 0, width, height};
    };
    int depth = 0;
    std::size_t lastOpaque = list.ops.size();
    for (std::size_t i = 0; i < list.ops.size(); ++i) {
        const auto& op = list.ops[i];
        if (op.kind == DrawOp::Kind::beginGroup) ++depth;
        else if (op.kind == DrawOp::Kind::endGroupClip) --depth;
        else if (op.kind == DrawOp::Kind::endGroupMasked) depth -= 2;
        else if (depth == 0 && coversCanvas(op) && op.image.opaque) lastOpaque = i;
    }
    if (lastOpaque < list.ops.size() && lastOpaque > 0)
        list.ops.erase(list.ops.begin(), list.ops.begin() + static_cast<std::ptrdiff_t>(lastOpaque));
    list.firstOpCoversCanvas = !list.ops.empty() && coversCanvas(list.ops.front());
    if (list.firstOpCoversCanvas && list.ops.size() == 1 && list.ops.front().image.opaque)
        list.passThrough = list.ops.front().image.pixels;
    return list;
}

}  // namespace qtr::platform
