// The renderer's changed area: a picture whose buffer says where it differs from the picture
// drawn before gives the rendered texture a change() there, mapped through the layer's
// placement; everything that might differ elsewhere leaves the area unknown. Checked against
// the pixels themselves on the CPU backend and on OpenGL reading back at once and one frame
// late; then through the texture converter into the movie writer, whose movie must be the
// very movie of the same pictures converted whole.
#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "QTRVideo2/Metal/CALayerToMetalRenderer.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "platform/layertree/Layer.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/tests/FinishWritingSupport.h"

using namespace qtr;
using platform::Color;
using platform::ContentChange;
using platform::Layer;
using platform::LayerRef;
using platform::PixelArea;
using platform::PixelBuffer;
using platform::PixelBufferRef;

namespace {

constexpr int kW = 128, kH = 96;

// Fills `area` of an opaque BGRA buffer with noise: every pixel unlike its neighbours, so a
// changed texel shows wherever it is sampled.
void paint(PixelBuffer& buffer, PixelArea area, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            std::uint8_t* p = buffer.data() + static_cast<std::size_t>(y) * buffer.stride() + x * 4;
            p[0] = static_cast<std::uint8_t>(random());
            p[1] = static_cast<std::uint8_t>(random());
            p[2] = static_cast<std::uint8_t>(random());
            p[3] = 255;
        }
}

// A producer of pictures in a ring of three buffers taken in turn, as a capture stream's
// pool hands them out (a buffer still held elsewhere is replaced, never written into): each
// new picture is the one before with some areas painted anew.
class Producer {
public:
    Producer(int w, int h) : width_(w), height_(h) {
        for (auto& b : ring_) b = PixelBuffer::create(w, h);
        paint(*ring_[0], {0, 0, w, h}, 1);
        ring_[0]->markModified();
        current_ = ring_[0];
    }
    const PixelBufferRef& current() const { return current_; }
    // `area` inside the picture.
    PixelArea inside(PixelArea area) const {
        const int x0 = std::clamp(area.x, 0, width_), y0 = std::clamp(area.y, 0, height_);
        const int x1 = std::clamp(area.x + area.width, 0, width_), y1 = std::clamp(area.y + area.height, 0, height_);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // The next picture: `painted` drawn anew; its buffer's record says `said` since the
    // current picture (none: the buffer says nothing).
    PixelBufferRef next(const std::vector<PixelArea>& painted, std::optional<std::vector<PixelArea>> said) {
        const PixelBufferRef before = current_;
        PixelBufferRef& slot = ring_[++turn_ % 3];
        if (slot.use_count() > 1) slot = PixelBuffer::create(width_, height_);
        const PixelBufferRef out = slot;
        for (int y = 0; y < height_; ++y)
            std::memcpy(out->data() + y * out->stride(), before->data() + y * before->stride(), static_cast<std::size_t>(width_) * 4);
        for (const auto& a : painted) paint(*out, a, 100 + static_cast<unsigned>(turn_ * 7 + a.x + a.y));
        out->markModified();
        if (said) out->setContentChange(ContentChange{before->identity(), before->generation(), *said});
        else out->setContentChange(std::nullopt);
        current_ = out;
        return out;
    }
    // A picture in a buffer of its own, saying nothing (another source's).
    static PixelBufferRef loose(int w, int h, unsigned seed) {
        auto b = PixelBuffer::create(w, h);
        paint(*b, {0, 0, w, h}, seed);
        b->markModified();
        return b;
    }

private:
    int width_, height_;
    PixelBufferRef ring_[3];
    PixelBufferRef current_;
    int turn_ = 0;
};

// The scene every case starts from: the captured picture (the "screen" layer) and whatever
// the case adds; `step` makes the second frame.
struct Scene {
    LayerRef root = Layer::make("root");
    LayerRef screen = Layer::make("screen");
    LayerRef other;  // a second layer some cases add
    Producer producer{kW, kH};
};

struct Case {
    const char* name;
    std::function<void(Scene&)> setUp;
    std::function<void(Scene&)> step;
    bool known;                                    // the second texture's area must be known
    std::optional<std::vector<PixelArea>> exactly;  // and, where given, exactly these pixels
};

std::vector<PixelArea> tiles(std::initializer_list<std::pair<int, int>> at, int side = 16) {
    std::vector<PixelArea> out;
    for (auto [x, y] : at) out.push_back({x, y, side, side});
    return out;
}

void showPicture(Scene& s, const PixelBufferRef& picture) { s.screen->setContents(picture); }

std::vector<Case> cases() {
    const auto fullCanvas = [](Scene& s) {
        s.screen->setFrame(Rect(0, 0, kW, kH));
        showPicture(s, s.producer.current());
    };
    const auto changeTiles = [](std::vector<PixelArea> areas) {
        return [areas](Scene& s) { showPicture(s, s.producer.next(areas, areas)); };
    };
    // A 24x20 window at (x, 30) of the picture moving 9 pixels right.
    const PixelArea windowBefore{20, 30, 24, 20}, windowAfter{29, 30, 24, 20};
    std::vector<Case> out;
    out.push_back({"no change", fullCanvas, [](Scene&) {}, true, std::vector<PixelArea>{}});
    out.push_back({"one row", fullCanvas, changeTiles({{0, 40, kW, 1}}), true, std::vector<PixelArea>{{0, 40, kW, 1}}});
    out.push_back({"one tile", fullCanvas, changeTiles(tiles({{48, 32}})), true, tiles({{48, 32}})});
    out.push_back({"scattered tiles", fullCanvas, changeTiles(tiles({{0, 0}, {64, 16}, {112, 80}})), true,
                   tiles({{0, 0}, {64, 16}, {112, 80}})});
    out.push_back({"a window moving under a translucent rounded layer",
                   [=](Scene& s) {
                       fullCanvas(s);
                       s.other = Layer::make("veil");
                       s.other->setFrame(Rect(10, 20, 70, 50));
                       s.other->setBackgroundColor(Color::rgba8(255, 255, 255, 128));
                       s.other->setCornerRadius(12);
                       s.root->addSublayer(s.other);
                   },
                   [=](Scene& s) {
                       showPicture(s, s.producer.next({windowAfter}, std::vector<PixelArea>{windowBefore, windowAfter}));
                   },
                   true, std::vector<PixelArea>{windowBefore, windowAfter}});
    out.push_back({"a scaled layer",
                   [](Scene& s) {
                       s.producer = Producer(48, 36);
                       s.screen->setFrame(Rect(7, 5, 100, 75));  // 48x36 texels over 100x75 pixels
                       showPicture(s, s.producer.current());
                   },
                   changeTiles({{20, 10, 3, 2}, {0, 30, 48, 1}}), true, std::nullopt});
    out.push_back({"a cropped layer",
                   [](Scene& s) {
                       s.screen->setFrame(Rect(0, 0, kW, kH));
                       s.screen->setContentsRect(Rect(0.25, 0.25, 0.5, 0.5));  // the middle, stretched twice
                       showPicture(s, s.producer.current());
                   },
                   changeTiles({{0, 0, 20, 20}, {40, 30, 8, 8}, {60, 60, 30, 4}}), true, std::nullopt});
    out.push_back({"a mirrored layer",
                   [](Scene& s) {
                       s.screen->setFrame(Rect(0, 0, kW, kH));
                       s.screen->setTransform(platform::AffineTransform::scale(-1, 1));
                       showPicture(s, s.producer.current());
                   },
                   changeTiles(tiles({{8, 8}, {90, 60}})), true, std::nullopt});
    out.push_back({"a camera frame beside a changed screen",
                   [=](Scene& s) {
                       fullCanvas(s);
                       s.other = Layer::make("camera");
                       s.other->setFrame(Rect(80, 10, 40, 30));
                       s.other->setContents(Producer::loose(40, 30, 5));
                       s.root->addSublayer(s.other);
                   },
                   [](Scene& s) {
                       showPicture(s, s.producer.next(tiles({{0, 0}}), tiles({{0, 0}})));
                       s.other->setContents(Producer::loose(40, 30, 6));  // a new picture saying nothing
                   },
                   // The camera's own place (rows top first: y 96 - 10 - 30) and the screen's tile.
                   true, std::vector<PixelArea>{{0, 0, 16, 16}, {80, 56, 40, 30}}});
    out.push_back({"a scaled camera frame under a veil",
                   [=](Scene& s) {
                       fullCanvas(s);
                       s.other = Layer::make("camera");
                       s.other->setFrame(Rect(50.5, 12.25, 61, 37));  // 40x30 texels, bilinear
                       s.other->setContents(Producer::loose(40, 30, 5));
                       s.root->addSublayer(s.other);
                       auto veil = Layer::make("veil");
                       veil->setFrame(Rect(40, 5, 30, 80));
                       veil->setBackgroundColor(Color::rgba8(255, 0, 0, 90));
                       s.root->addSublayer(veil);
                   },
                   [](Scene& s) { s.other->setContents(Producer::loose(40, 30, 7)); }, true, std::nullopt});
    out.push_back({"one display rectangle under a scaled and cropped layer",
                   [](Scene& s) {
                       s.screen->setFrame(Rect(9, 7, 101, 77));
                       s.screen->setContentsRect(Rect(0.1, 0.2, 0.6, 0.5));
                       showPicture(s, s.producer.current());
                   },
                   changeTiles({{30, 30, 12, 9}}), true, std::nullopt});
    out.push_back({"a rotated layer",
                   [](Scene& s) {
                       s.screen->setFrame(Rect(14, 10, 100, 75));
                       s.screen->setTransform(platform::AffineTransform::rotation(0.5));
                       showPicture(s, s.producer.current());
                   },
                   changeTiles(tiles({{40, 40}})), true, std::nullopt});
    const auto withVeil = [=](Scene& s) {
        fullCanvas(s);
        s.other = Layer::make("veil");
        s.other->setFrame(Rect(10, 20, 70, 50));
        s.other->setBackgroundColor(Color::rgba8(0, 0, 255, 128));
        s.root->addSublayer(s.other);
    };
    const auto withShadowedVeil = [=](Scene& s) {
        withVeil(s);
        s.other->setCornerRadius(8);
        s.other->setBorder({4, Color::rgba8(255, 255, 0)});
        s.other->setShadow({Color::black(), 0.9f, 6, {5, -4}});
    };
    out.push_back({"a moved layer", withVeil, [](Scene& s) { s.other->setFrame(Rect(12, 20, 70, 50)); }, true,
                   std::vector<PixelArea>{{10, 26, 72, 50}}});
    out.push_back({"opacity changed", withVeil, [](Scene& s) { s.other->setOpacity(0.5f); }, true,
                   std::vector<PixelArea>{{10, 26, 70, 50}}});
    out.push_back({"colour changed", withVeil,
                   [](Scene& s) { s.other->setBackgroundColor(Color::rgba8(0, 255, 0, 128)); }, true,
                   std::vector<PixelArea>{{10, 26, 70, 50}}});
    out.push_back({"a shadowed, bordered, rounded layer moved", withShadowedVeil,
                   [](Scene& s) { s.other->setFrame(Rect(31, 2, 70, 50)); }, true, std::nullopt});
    out.push_back({"a display rectangle under a shadow's edge", withShadowedVeil,
                   changeTiles({{82, 40, 6, 6}, {12, 75, 5, 5}}), true, std::nullopt});
    out.push_back({"a shadow restyled", withShadowedVeil,
                   [](Scene& s) { s.other->setShadow({Color::black(), 0.9f, 11, {-3, 6}}); }, true, std::nullopt});
    out.push_back({"a layer added", fullCanvas, [=](Scene& s) { withVeil(s); }, true, std::vector<PixelArea>{{10, 26, 70, 50}}});
    out.push_back({"a layer removed", withVeil, [](Scene& s) { s.other->removeFromSuperlayer(); }, true,
                   std::vector<PixelArea>{{10, 26, 70, 50}}});
    out.push_back({"a restack",
                   [=](Scene& s) {
                       withVeil(s);
                       auto second = Layer::make("second");
                       second->setFrame(Rect(50, 40, 60, 40));
                       second->setBackgroundColor(Color::rgba8(255, 0, 0, 160));
                       s.root->addSublayer(second);
                   },
                   [](Scene& s) {
                       s.other->removeFromSuperlayer();
                       s.root->addSublayer(s.other);  // now above the second
                   },
                   true, std::nullopt});
    out.push_back({"a frame left out", fullCanvas,
                   [](Scene& s) {
                       // Its record names a picture that was never drawn: the layer's whole place.
                       s.producer.next(tiles({{0, 0}}), tiles({{0, 0}}));
                       showPicture(s, s.producer.next(tiles({{32, 32}}), tiles({{32, 32}})));
                   },
                   true, std::vector<PixelArea>{{0, 0, kW, kH}}});
    out.push_back({"a frame saying nothing", fullCanvas,
                   [](Scene& s) { showPicture(s, s.producer.next(tiles({{32, 32}}), std::nullopt)); }, true,
                   std::vector<PixelArea>{{0, 0, kW, kH}}});
    // What cannot be vouched for leaves the whole picture changed.
    out.push_back({"a change reported outside the frame", fullCanvas,
                   [](Scene& s) {
                       showPicture(s, s.producer.next(tiles({{120, 8}}, 8), std::vector<PixelArea>{{120, 8, 16, 8}}));
                   },
                   false, std::nullopt});
    out.push_back({"an empty changed rectangle", fullCanvas,
                   [](Scene& s) {
                       showPicture(s, s.producer.next(tiles({{40, 8}}), std::vector<PixelArea>{{40, 8, 16, 16}, {60, 8, 0, 16}}));
                   },
                   false, std::nullopt});
    out.push_back({"a layer whose transform is not finite", withVeil,
                   [](Scene& s) {
                       // Each transform is finite (the layers take no other); the two together are not.
                       auto inner = Layer::make("inner");
                       inner->setFrame(Rect(0, 0, 10, 10));
                       inner->setBackgroundColor(Color::white());
                       inner->setTransform(platform::AffineTransform::scale(1e300, 1));
                       s.other->setTransform(platform::AffineTransform::scale(1e300, 1));
                       s.other->addSublayer(inner);
                   },
                   false, std::nullopt});
    out.push_back({"a layer of filters not drawn", withVeil,
                   [](Scene& s) {
                       s.other->setFilters({platform::LayerFilter{}, platform::LayerFilter{}});
                       s.other->setBackgroundColor(Color::rgba8(0, 255, 0, 128));
                   },
                   false, std::nullopt});
    return out;
}

enum class Road { cpu, glAtOnce, glLate };
const char* roadName(Road r) { return r == Road::cpu ? "CPU" : r == Road::glAtOnce ? "OpenGL at once" : "OpenGL late"; }

std::unique_ptr<CALayerToMetalRenderer> rendererFor(Road road, int maxTextures = 4) {
    platform::CompositorOptions options;
    options.backend = road == Road::cpu ? platform::CompositorBackend::cpu : platform::CompositorBackend::gl;
    options.lateReadBack = platform::CompositorOptions::LateReadBack::always;
    return std::make_unique<CALayerToMetalRenderer>(Size(kW, kH), maxTextures, options);
}

// Renders the scene as it is now and as `step` leaves it: the two textures, in order.
std::pair<MetalTextureRef, MetalTextureRef> renderTwice(CALayerToMetalRenderer& renderer, Road road, const LayerRef& root,
                                                        const std::function<void()>& step) {
    if (road != Road::glLate) {
        auto first = renderer.renderLayerToMTLTexture(root, nullptr);
        step();
        return {first, renderer.renderLayerToMTLTexture(root, nullptr)};
    }
    EXPECT_TRUE(renderer.readsBackLate());
    EXPECT_EQ(renderer.renderLayerToMTLTextureLate(root, std::nullopt), nullptr);
    step();
    auto first = renderer.renderLayerToMTLTextureLate(root, std::nullopt);
    return {first, renderer.finishLateFrame()};
}

// The pixels inside `rects` (inside the canvas).
std::vector<bool> coverage(const std::vector<platform::SampleRect>& rects) {
    std::vector<bool> in(kW * kH, false);
    for (const auto& r : rects)
        for (int y = std::max(0, int(r.y)); y < std::min(kH, int(r.y + r.height)); ++y)
            for (int x = std::max(0, int(r.x)); x < std::min(kW, int(r.x + r.width)); ++x) in[y * kW + x] = true;
    return in;
}

std::vector<platform::SampleRect> asSampleRects(const std::vector<PixelArea>& areas) {
    std::vector<platform::SampleRect> out;
    for (const auto& a : areas) out.push_back({double(a.x), double(a.y), double(a.width), double(a.height)});
    return out;
}

bool samePixel(const PixelBuffer& a, const PixelBuffer& b, int x, int y) {
    return std::memcmp(a.data() + y * a.stride() + x * 4, b.data() + y * b.stride() + x * 4, 4) == 0;
}

}  // namespace

TEST(RendererChangedArea, EveryDifferingPixelLiesInsideTheAreaAndTheAreaIsKnownWhereItCanBe) {
    for (Road road : {Road::cpu, Road::glAtOnce, Road::glLate}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(roadName(road)) + ": " + c.name);
            Scene s;
            s.root->setFrame(Rect(0, 0, kW, kH));
            s.root->addSublayer(s.screen);
            c.setUp(s);
            auto renderer = rendererFor(road);
            auto [first, second] = renderTwice(*renderer, road, s.root, [&] { c.step(s); });
            ASSERT_TRUE(first && second);
            EXPECT_FALSE(first->change()) << "the first picture has nothing to follow";
            ASSERT_EQ(second->change().has_value(), c.known);
            if (!c.known) continue;
            EXPECT_EQ(second->change()->since, first->pictureNumber());
            const auto inside = coverage(second->change()->rects);
            int differing = 0, outside = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    if (samePixel(*first->pixels(), *second->pixels(), x, y)) continue;
                    ++differing;
                    if (!inside[y * kW + x]) ++outside;
                }
            EXPECT_EQ(outside, 0) << differing << " pixels differ, " << outside << " of them outside the area";
            if (c.exactly) EXPECT_TRUE(inside == coverage(asSampleRects(*c.exactly))) << "the area is not exactly the change";
            else EXPECT_GT(differing, 0);
        }
    }
}

TEST(RendererChangedArea, ATextureNamesOnlyThePictureMadeJustBeforeIt) {
    // On OpenGL reading back late, a render on request comes out before the late frame begun
    // ahead of it: the late frame after both follows the render on request in the compositor's
    // order, not the texture that came out before it, so its area is unknown.
    Scene s;
    s.root->setFrame(Rect(0, 0, kW, kH));
    s.root->addSublayer(s.screen);
    s.screen->setFrame(Rect(0, 0, kW, kH));
    showPicture(s, s.producer.current());
    auto renderer = rendererFor(Road::glLate, 8);
    ASSERT_EQ(renderer->renderLayerToMTLTextureLate(s.root, std::nullopt), nullptr);
    showPicture(s, s.producer.next(tiles({{0, 0}}), tiles({{0, 0}})));
    const auto onRequest = renderer->renderLayerToMTLTexture(s.root, nullptr);
    showPicture(s, s.producer.next(tiles({{64, 64}}), tiles({{64, 64}})));
    const auto first = renderer->renderLayerToMTLTextureLate(s.root, std::nullopt);
    const auto last = renderer->finishLateFrame();
    ASSERT_TRUE(onRequest && first && last);
    EXPECT_FALSE(last->change()) << "named " << last->change()->since << " while " << first->pictureNumber()
                                 << " came out just before it, made before " << onRequest->pictureNumber();

    // Back in order, the next late frames follow one another again.
    ASSERT_EQ(renderer->renderLayerToMTLTextureLate(s.root, std::nullopt), nullptr);
    showPicture(s, s.producer.next(tiles({{32, 32}}), tiles({{32, 32}})));
    const auto a = renderer->renderLayerToMTLTextureLate(s.root, std::nullopt);
    const auto b = renderer->finishLateFrame();
    ASSERT_TRUE(a && b && b->change());
    EXPECT_EQ(b->change()->since, a->pictureNumber());
}

// The CPU backend draws a target it is given again only where the picture changed since the
// picture that target holds; what it leaves must be the whole render's pixels. Each case's
// step is rendered into the first picture's target, then a window moves under a translucent
// rounded veil beside a scaled still layer while one to three textures are held back, so a
// target comes back holding a picture several frames old.
TEST(RendererChangedArea, ATargetDrawnAgainOnlyWhereItChangedHoldsTheWholeRendersPixels) {
    const auto wholeRender = [](const LayerRef& root) {
        auto fresh = rendererFor(Road::cpu, 1);
        auto texture = fresh->renderLayerToMTLTexture(root, nullptr);
        EXPECT_EQ(fresh->compositor().stats().partialRedraws, 0u);
        return texture;
    };
    const auto samePixels = [](const PixelBuffer& a, const PixelBuffer& b) {
        for (int y = 0; y < kH; ++y)
            if (std::memcmp(a.data() + y * a.stride(), b.data() + y * b.stride(), kW * 4) != 0) return false;
        return true;
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.root->setFrame(Rect(0, 0, kW, kH));
        s.root->addSublayer(s.screen);
        c.setUp(s);
        auto renderer = rendererFor(Road::cpu);
        ASSERT_TRUE(renderer->renderLayerToMTLTexture(s.root, nullptr));
        c.step(s);
        const auto again = renderer->renderLayerToMTLTexture(s.root, nullptr);
        const auto whole = wholeRender(s.root);
        ASSERT_TRUE(again && whole);
        EXPECT_EQ(renderer->compositor().stats().partialRedraws, c.known ? 1u : 0u);
        EXPECT_TRUE(samePixels(*again->pixels(), *whole->pixels()));
    }
    for (const std::size_t held : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(held) + " textures held back");
        Scene s;
        s.root->setFrame(Rect(0, 0, kW, kH));
        s.root->addSublayer(s.screen);
        s.screen->setFrame(Rect(0, 0, kW, kH));
        showPicture(s, s.producer.current());
        auto still = Layer::make("still");
        still->setFrame(Rect(70, 50, 50, 37));  // 32x24 texels, sampled bilinearly
        still->setContents(Producer::loose(32, 24, 9));
        s.root->addSublayer(still);
        auto veil = Layer::make("veil");
        veil->setFrame(Rect(25, 15, 60, 45));
        veil->setBackgroundColor(Color::rgba8(255, 200, 0, 100));
        veil->setCornerRadius(9);
        s.root->addSublayer(veil);
        auto renderer = rendererFor(Road::cpu, 8);
        std::vector<MetalTextureRef> kept;
        for (int f = 0; f < 12; ++f) {
            if (f > 0) {
                const PixelArea before{2 + (f - 1) * 8, 10 + (f - 1) * 5, 30, 24}, after{2 + f * 8, 10 + f * 5, 30, 24};
                showPicture(s, s.producer.next({after}, std::vector<PixelArea>{before, after}));
            }
            const auto texture = renderer->renderLayerToMTLTexture(s.root, nullptr);
            const auto whole = wholeRender(s.root);
            ASSERT_TRUE(texture && whole);
            EXPECT_TRUE(samePixels(*texture->pixels(), *whole->pixels())) << "frame " << f;
            kept.push_back(texture);
            if (kept.size() > held) kept.erase(kept.begin());
        }
        EXPECT_EQ(renderer->compositor().stats().partialRedraws, 12u - held - 1);
    }
}

namespace {

// Eight pictures rendered and handed to the writer as the recording does: the scene `setUp`
// makes, then `step` (none: the window's first move), then a window moving over the still
// screen picture; with `whole` the pictures lose their changed areas on the way, so the
// writer converts each whole.
struct RoadMovie {
    std::vector<char> bytes;
    std::uint64_t convertedInPart = 0;
    int readInPlace = 0;  // pictures the writer read from the layer's own buffer
};

RoadMovie recordRoad(const std::filesystem::path& path, const std::string& codec, Road road, bool whole,
                     const std::function<void(Scene&)>& setUp, const std::function<void(Scene&)>& step = {},
                     bool copyLayersBuffers = false) {
    RoadMovie movie;
    const auto started = platform::testing::startSmallMovie(path.string(), codec, kW, kH, 30);
    const auto& writer = started.writer;
    const auto& input = started.input;

    Scene s;
    s.root->setFrame(Rect(0, 0, kW, kH));
    s.root->addSublayer(s.screen);
    setUp(s);

    auto renderer = rendererFor(road, 12);  // the writer may hold every picture
    MTLTextureToCMSampleBufferConverter converter;
    // Each place for a layer's buffer read in place taken by a picture kept aside: every
    // picture is then copied, as all were before they could be read in place.
    std::vector<platform::VideoSampleBuffer> aside;
    for (std::size_t i = 0; copyLayersBuffers && i < MTLTextureToCMSampleBufferConverter::kLayerBuffersKept; ++i)
        aside.push_back(converter.convertToCMSampleBuffer(
            std::make_shared<const MetalTexture>(platform::PixelBuffer::create(8, 8), 1), {}, {}));
    int appended = 0;
    auto append = [&](const MetalTextureRef& texture) {
        if (!texture) return;
        auto sample = converter.convertToCMSampleBuffer(texture, platform::MediaTime::fromSeconds(100 + appended / 30.0),
                                                        platform::MediaTime(1, 30));
        if (whole) sample.changedRects.reset();
        if (std::as_const(*sample.pixels).data() == std::as_const(*texture->pixels()).data() && !texture->isRenderTarget())
            ++movie.readInPlace;
        const auto r = input->append(sample);
        EXPECT_EQ(r, platform::AppendResult::appended) << platform::appendResultDescription(r);
        ++appended;
    };
    for (int f = 0; f < 8; ++f) {
        if (f == 1 && step) {
            step(s);
        } else if (f > 0) {
            const PixelArea before = s.producer.inside({4 + (f - 1) * 11, 20 + (f - 1) * 3, 30, 24});
            const PixelArea after = s.producer.inside({4 + f * 11, 20 + f * 3, 30, 24});
            s.screen->setContents(s.producer.next({after}, std::vector<PixelArea>{before, after}));
        }
        append(road == Road::glLate ? renderer->renderLayerToMTLTextureLate(s.root, std::nullopt)
                                    : renderer->renderLayerToMTLTexture(s.root, nullptr));
    }
    if (road == Road::glLate) append(renderer->finishLateFrame());
    EXPECT_EQ(appended, 8);
    EXPECT_TRUE(platform::testing::finishWritingAndWait(*writer));
    EXPECT_EQ(writer->status(), platform::AssetWriterStatus::completed);
    movie.convertedInPart = input->framesConvertedInPart();
    std::ifstream in(path, std::ios::binary);
    movie.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return movie;
}

// A full-canvas screen under a translucent rounded layer.
void screenUnderVeil(Scene& s) {
    s.screen->setFrame(Rect(0, 0, kW, kH));
    s.screen->setContents(s.producer.current());
    auto veil = Layer::make("veil");
    veil->setFrame(Rect(30, 10, 60, 40));
    veil->setBackgroundColor(Color::rgba8(255, 200, 0, 100));
    veil->setCornerRadius(9);
    s.root->addSublayer(veil);
}

}  // namespace

TEST(RecordingRoadChangedArea, AMovingWindowRecordsTheMovieOfWholePicturesConvertingOnlyChangedRows) {
    const auto dir = std::filesystem::temp_directory_path() / ("road-changed-area-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (Road road : {Road::cpu, Road::glLate}) {
        for (const std::string codec : {"avc1", "jpeg"}) {
            SCOPED_TRACE(std::string(roadName(road)) + ", " + codec);
            const std::string name = codec + (road == Road::cpu ? "-cpu" : "-gl");
            const auto whole = recordRoad(dir / (name + "-whole.mov"), codec, road, true, screenUnderVeil);
            const auto partial = recordRoad(dir / (name + "-partial.mov"), codec, road, false, screenUnderVeil);
            ASSERT_GT(whole.bytes.size(), 1000u);
            EXPECT_TRUE(whole.bytes == partial.bytes) << "the movies differ";
            EXPECT_EQ(whole.convertedInPart, 0u);
            // All but the first picture: the window's rows and the veil's stay under the writer's 60 %.
            EXPECT_EQ(partial.convertedInPart, 7u);
        }
    }
    std::filesystem::remove_all(dir);
}

// A screen picture alone on the canvas is read in place from the producer's buffer; the
// movie is the one its pictures make when each is copied first, byte for byte.
TEST(RecordingRoadChangedArea, AScreenAloneReadInPlaceRecordsTheMovieOfCopiedPictures) {
    const auto dir = std::filesystem::temp_directory_path() / ("road-in-place-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Opaque, as a display layer is: the renderer hands its buffer on instead of drawing it.
    auto alone = [](Scene& s) {
        s.screen->setFrame(Rect(0, 0, kW, kH));
        s.screen->setOpaque(true);
        s.screen->setContents(s.producer.current());
    };
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "converted whole" : "converted in part");
        const std::string name = whole ? "whole" : "partial";
        const auto inPlace = recordRoad(dir / (name + "-in-place.mov"), "avc1", Road::cpu, whole, alone);
        const auto copied = recordRoad(dir / (name + "-copied.mov"), "avc1", Road::cpu, whole, alone, {}, true);
        ASSERT_GT(inPlace.bytes.size(), 1000u);
        EXPECT_TRUE(inPlace.bytes == copied.bytes) << "the movies differ";
        EXPECT_EQ(inPlace.convertedInPart, copied.convertedInPart);
        // The writer holds some pictures while later ones arrive: those beyond its places are copied.
        EXPECT_GE(inPlace.readInPlace, static_cast<int>(MTLTextureToCMSampleBufferConverter::kLayerBuffersKept));
        EXPECT_EQ(copied.readInPlace, 0);
    }
    std::filesystem::remove_all(dir);
}

// Every case's pictures, and a window moving after them, make the movie of the same
// pictures converted whole, byte for byte; some of them convert in part, unless the scene
// itself stays beyond vouching for.
TEST(RecordingRoadChangedArea, EveryCaseRecordsTheMovieOfWholePictures) {
    const auto dir = std::filesystem::temp_directory_path() / ("road-cases-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (Road road : {Road::cpu, Road::glLate}) {
        int index = 0;
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(roadName(road)) + ": " + c.name);
            const std::string name = std::to_string(index++) + (road == Road::cpu ? "-cpu" : "-gl");
            const auto whole = recordRoad(dir / (name + "-whole.mov"), "avc1", road, true, c.setUp, c.step);
            const auto partial = recordRoad(dir / (name + "-partial.mov"), "avc1", road, false, c.setUp, c.step);
            ASSERT_GT(whole.bytes.size(), 1000u);
            EXPECT_TRUE(whole.bytes == partial.bytes) << "the movies differ";
            EXPECT_EQ(whole.convertedInPart, 0u);
            const bool staysUnknown =
                std::string(c.name) == "a layer whose transform is not finite" || std::string(c.name) == "a layer of filters not drawn";
            if (staysUnknown) EXPECT_EQ(partial.convertedInPart, 0u);
            else EXPECT_GT(partial.convertedInPart, 0u);
        }
    }
    std::filesystem::remove_all(dir);
}
