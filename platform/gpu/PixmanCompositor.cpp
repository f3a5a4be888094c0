// The CPU backend: the draw list executed with pixman on the calling thread.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <pixman.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/gpu/CompositorBackends.h"
#include "platform/gpu/DrawList.h"
#include "platform/gpu/FrameChange.h"

namespace qtr::platform {

namespace {

struct ImageRef {
    pixman_image_t* image = nullptr;
    ImageRef() = default;
    explicit ImageRef(pixman_image_t* i) : image(i) {}
    ~ImageRef() {
        if (image) pixman_image_unref(image);
    }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ImageRef(ImageRef&& o) noexcept : image(o.image) { o.image = nullptr; }
    ImageRef& operator=(ImageRef&& o) noexcept {
        std::swap(image, o.image);
        return *this;
    }
};

void setTransform(pixman_image_t* image, const AffineTransform& deviceToSource) {
    pixman_f_transform f{};
    f.m[0][0] = deviceToSource.a;
    f.m[0][1] = deviceToSource.c;
    f.m[0][2] = deviceToSource.tx;
    f.m[1][0] = deviceToSource.b;
    f.m[1][1] = deviceToSource.d;
    f.m[1][2] = deviceToSource.ty;
    f.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

pixman_color_t color16(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257), static_cast<std::uint16_t>(b * 257),
            static_cast<std::uint16_t>(a * 257)};
}

class PixmanCompositor final : public Compositor {
public:
    PixmanCompositor(int width, int height) : Compositor(width, height) {}
    ~PixmanCompositor() override = default;

    CompositorBackend backend() const override { return CompositorBackend::cpu; }
    std::string description() const override { return "pixman " PIXMAN_VERSION_STRING; }
    void flush() override {}
    CompositorStats stats() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }

    RenderedFrame renderFrame(const LayerSnapshot& scene, const PixelBufferRef& target) override {
        if (!targetFits(target)) return {};
        std::lock_guard<std::mutex> lock(mutex_);  // one frame at a time: the caches are shared
        DrawList list = compiler_.compile(scene, width(), height());
        FrameChange change = changes_.next(list);
        ++stats_.frames;
        ++serial_;
        changeHistory_.push_back(change);
        if (changeHistory_.size() > kChangeHistory) changeHistory_.pop_front();
        if (list.passThrough) {
            ++stats_.passThroughs;
            return {list.passThrough, std::move(change)};
        }
        ImageRef dst(pixman_image_create_bits(PIXMAN_a8r8g8b8, width(), height(),
                                              reinterpret_cast<std::uint32_t*>(target->data()),
                                              static_cast<int>(target->stride())));
        // Only where the picture changed since the one the target holds, when that is known;
        // every operation is clipped there, so those pixels come out as a whole frame's would.
        Region stale;
        findStaleArea(*target, stale);
        std::vector<IntRect> area{IntRect{0, 0, width(), height()}};
        if (stale.known) {
            pixman_image_set_clip_region32(dst.image, &stale.region);
            area = stale.rects();
            ++stats_.partialRedraws;
        }
        std::size_t first = 0;
        if (list.firstOpCoversCanvas) {
            copyBottom(list.ops.front(), *target, area);
            first = 1;
        } else {
            for (const auto& r : area)
                pixman_fill(reinterpret_cast<std::uint32_t*>(target->data()), static_cast<int>(target->stride() / 4), 32,
                            r.x, r.y, r.width, r.height, 0xff000000u);
        }
        if (stale.known && area.empty()) first = list.ops.size();  // the target holds this picture already
        std::vector<pixman_image_t*> stack{dst.image};
        std::size_t depth = 0;  // groups open
        for (std::size_t i = first; i < list.ops.size(); ++i) {
            const DrawOp& op = list.ops[i];
            switch (op.kind) {
            case DrawOp::Kind::draw:
                draw(op, stack.back());
                break;
            case DrawOp::Kind::beginGroup: {
                pixman_image_t* group = groupSurface(depth++);
                pixman_fill(pixman_image_get_data(group), pixman_image_get_stride(group) / 4, 32, op.bounds.x, op.bounds.y,
                            op.bounds.width, op.bounds.height, 0);
                stack.push_back(group);
                break;
            }
            case DrawOp::Kind::endGroupClip: {
                pixman_image_t* group = stack.back();
                stack.pop_back();
                --depth;
                ImageRef mask = maskImage(op.mask, 255, op.maskAligned, op.maskToDevice);
                int mx = op.bounds.x, my = op.bounds.y;
                if (op.maskAligned) {
                    mx -= static_cast<int>(op.maskToDevice.tx);
                    my -= static_cast<int>(op.maskToDevice.ty);
                }
                pixman_image_composite32(PIXMAN_OP_OVER, group, mask.image, stack.back(), op.bounds.x, op.bounds.y, mx, my,
                                         op.bounds.x, op.bounds.y, op.bounds.width, op.bounds.height);
                break;
            }
            case DrawOp::Kind::endGroupMasked: {
                pixman_image_t* content = stack.back();
                stack.pop_back();
                pixman_image_t* mask = stack.back();
                stack.pop_back();
                depth -= 2;
                pixman_image_composite32(PIXMAN_OP_OVER, content, mask, stack.back(), op.bounds.x, op.bounds.y,
                                         op.bounds.x, op.bounds.y, op.bounds.x, op.bounds.y, op.bounds.width,
                                         op.bounds.height);
                break;
            }
            }
        }
        target->markModified();
        remember(*target);
        return {target, std::move(change)};
    }

private:
    // Frames whose changes are kept: a target last drawn longer ago is drawn whole.
    static constexpr std::size_t kChangeHistory = 16;

    struct Region {
        bool known = false;  // else the whole canvas
        pixman_region32_t region;
        Region() { pixman_region32_init(&region); }
        ~Region() { pixman_region32_fini(&region); }
        Region(const Region&) = delete;
        Region& operator=(const Region&) = delete;
        std::vector<IntRect> rects() const {
            int count = 0;
            const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region), &count);
            std::vector<IntRect> out;
            out.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                out.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
            return out;
        }
    };

    // What a target was last drawn with: the frame's serial and the generation that left it.
    struct TargetRecord {
        std::uint64_t identity = 0, generation = 0, serial = 0;
    };

    // Where the frame being drawn may differ from what `target` holds: the changes of every
    // frame since the one last drawn into it, when the target still holds that frame (no
    // fill by anyone else since) and each of those changes is known.
    void findStaleArea(const PixelBuffer& target, Region& stale) const {
        const auto it = std::find_if(targets_.begin(), targets_.end(),
                                     [&](const TargetRecord& r) { return r.identity == target.identity(); });
        if (it == targets_.end() || it->generation != target.generation() || it->serial >= serial_ ||
            serial_ - it->serial > changeHistory_.size())
            return;
        const auto since = static_cast<std::ptrdiff_t>(serial_ - it->serial);
        for (auto change = changeHistory_.end() - since; change != changeHistory_.end(); ++change) {
            if (!*change) return;
            for (const auto& r : **change)
                if (!r.isEmpty()) pixman_region32_union_rect(&stale.region, &stale.region, r.x, r.y, r.width, r.height);
        }
        pixman_region32_intersect_rect(&stale.region, &stale.region, 0, 0, width(), height());
        stale.known = true;
    }

    void remember(const PixelBuffer& target) {
        const TargetRecord record{target.identity(), target.generation(), serial_};
        const auto it = std::find_if(targets_.begin(), targets_.end(),
                                     [&](const TargetRecord& r) { return r.identity == record.identity; });
        if (it != targets_.end()) targets_.erase(it);
        targets_.push_back(record);
        if (targets_.size() > kChangeHistory) targets_.erase(targets_.begin());
    }

    void copyBottom(const DrawOp& op, PixelBuffer& target, const std::vector<IntRect>& area) {
        const PixelBuffer& source = *op.image.pixels;
        for (const auto& r : area) {
            const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
            for (int y = r.y; y < r.bottom(); ++y) {
                std::uint8_t* row = target.data() + y * target.stride() + static_cast<std::size_t>(r.x) * 4;
                const std::uint8_t* from = source.data() + y * source.stride() + static_cast<std::size_t>(r.x) * 4;
                if (op.image.opaque) {
                    std::memcpy(row, from, rowBytes);
                    continue;
                }
                // Over opaque black a premultiplied pixel keeps its colour and becomes opaque.
                auto* out = reinterpret_cast<std::uint32_t*>(row);
                const auto* in = reinterpret_cast<const std::uint32_t*>(from);
                for (int x = 0; x < r.width; ++x) out[x] = in[x] | 0xff000000u;
            }
        }
        ++stats_.inPlaceCopies;
    }

    pixman_image_t* groupSurface(std::size_t depth) {
        while (groups_.size() <= depth)
            groups_.emplace_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, width(), height(), nullptr, 0));
        return groups_[depth].image;
    }

    ImageRef maskImage(const CoverageMaskRef& coverage, std::uint8_t alpha, bool aligned, const AffineTransform& toDevice) {
        if (!coverage) {
            if (alpha == 255) return {};
            const auto c = color16(0, 0, 0, alpha);
            return ImageRef(pixman_image_create_solid_fill(&c));
        }
        CoverageMaskRef m = compiler_.masks().scaled(coverage, alpha);
        keepAlive_.push_back(m);
        ImageRef image(pixman_image_create_bits(PIXMAN_a8, m->width, m->height,
                                                reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(m->alpha.data())),
                                                m->stride));
        if (!aligned) setTransform(image.image, toDevice.inverted());
        return image;
    }

    void draw(const DrawOp& op, pixman_image_t* dst) {
        keepAlive_.clear();
        const IntRect& a = op.bounds;
        ImageRef src;
        int sx = a.x, sy = a.y;
        if (op.solid) {
            const auto c = color16(op.color[0], op.color[1], op.color[2], op.color[3]);
            src = ImageRef(pixman_image_create_solid_fill(&c));
        } else {
            const PixelBuffer& pixels = *op.image.pixels;
            auto* origin = const_cast<std::uint8_t*>(pixels.data()) + op.crop.y * pixels.stride() + op.crop.x * 4;
            src = ImageRef(pixman_image_create_bits(PIXMAN_a8r8g8b8, op.crop.width, op.crop.height,
                                                    reinterpret_cast<std::uint32_t*>(origin), static_cast<int>(pixels.stride())));
            if (op.imageAligned) {
                sx = a.x - static_cast<int>(op.imageToDevice.tx) - op.crop.x;
                sy = a.y - static_cast<int>(op.imageToDevice.ty) - op.crop.y;
            } else {
                setTransform(src.image, AffineTransform::translation(-op.crop.x, -op.crop.y).after(op.imageToDevice.inverted()));
                if (op.imagePad) pixman_image_set_repeat(src.image, PIXMAN_REPEAT_PAD);
            }
        }
        ImageRef mask = maskImage(op.mask, op.alpha, op.maskAligned || !op.mask, op.maskToDevice);
        int mx = a.x, my = a.y;
        if (op.mask && op.maskAligned) {
            mx -= static_cast<int>(op.maskToDevice.tx);
            my -= static_cast<int>(op.maskToDevice.ty);
        }
        pixman_image_composite32(PIXMAN_OP_OVER, src.image, mask.image, dst, sx, sy, mx, my, a.x, a.y, a.width, a.height);
    }

    mutable std::mutex mutex_;
    SceneCompiler compiler_;
    FrameChangeTracker changes_;
    std::vector<ImageRef> groups_;
    std::vector<CoverageMaskRef> keepAlive_;
    CompositorStats stats_;
    std::uint64_t serial_ = 0;                // frames compiled
    std::deque<FrameChange> changeHistory_;   // the last frames' changes, the newest last
    std::vector<TargetRecord> targets_;       // the targets drawn last, the newest last
};

}  // namespace

std::unique_ptr<Compositor> makePixmanCompositor(int width, int height) {
    return std::make_unique<PixmanCompositor>(width, height);
}

}  // namespace qtr::platform
