#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Metal/LayerRenderer.h"
#include "platform/layertree/Layer.h"

using namespace qtr;
using platform::Color;
using platform::Layer;
using platform::LayerRef;

namespace {

LayerRef scene(double w, double h) {
    auto root = Layer::make("root");
    root->setFrame(Rect(0, 0, w, h));
    auto dot = Layer::make("dot");
    dot->setFrame(Rect(0, h - 10, 10, 10));  // the top left corner
    dot->setBackgroundColor(Color::rgba8(255, 0, 0));
    root->addSublayer(dot);
    return root;
}

struct RecordingDelegate : CALayerToMetalRendererDelegate {
    std::vector<MetalTextureRef> seen;
    void didRenderTexture(CALayerToMetalRenderer&, const MetalTextureRef& texture) override { seen.push_back(texture); }
};

}  // namespace

TEST(MetalTextureHeap, GrowsOneAtATimeToItsMaximumThenRefuses) {
    MetalTextureHeap heap(Size(1280.7, 720.2), 8);
    EXPECT_EQ(heap.width(), 1280);
    EXPECT_EQ(heap.height(), 720);
    EXPECT_EQ(heap.currentAllocation(), 4);
    std::vector<platform::PixelBufferRef> held;
    for (int i = 0; i < 4; ++i) held.push_back(heap.newTexture());
    EXPECT_EQ(heap.currentAllocation(), 4);
    for (int expected = 5; expected <= 8; ++expected) {
        held.push_back(heap.newTexture());
        ASSERT_TRUE(held.back());
        EXPECT_EQ(heap.currentAllocation(), expected);
    }
    EXPECT_EQ(heap.newTexture(), nullptr);  // full at the maximum
    EXPECT_EQ(heap.usedSize(), 8);
    held.pop_back();  // a release frees a slot without growing
    EXPECT_TRUE(heap.newTexture());
    EXPECT_EQ(heap.currentAllocation(), 8);

    MetalTextureHeap small(Size(64, 64), 2);
    EXPECT_EQ(small.currentAllocation(), 2);
    auto a = small.newTexture(), b = small.newTexture();
    EXPECT_EQ(small.newTexture(), nullptr);

    for (auto bad : {Size(0, 10), Size(-4, 10), Size(NAN, 10), Size(20000, 10)})
        EXPECT_THROW(MetalTextureHeap(bad, 4), MetalTextureHeap::Error) << bad.asString();
    EXPECT_THROW(MetalTextureHeap(Size(8, 8), 0), MetalTextureHeap::Error);
}

TEST(CALayerToMetalRenderer, RendersCompleteFramesAndStopsForGood) {
    for (auto backend : {platform::CompositorBackend::cpu, platform::CompositorBackend::gl}) {
        CALayerToMetalRenderer renderer(Size(64, 48), 2, backend);
        auto root = scene(64, 48);
        RecordingDelegate delegate;
        auto first = renderer.renderLayerToMTLTexture(root, &delegate);
        ASSERT_TRUE(first);
        ASSERT_EQ(delegate.seen.size(), 1u);
        EXPECT_EQ(delegate.seen[0], first);  // the delegate saw the texture that came back
        EXPECT_EQ(first->frameNumber(), 1u);
        EXPECT_EQ(first->pixels()->colorSpace(), platform::ColorSpace::bt709);
        const std::uint8_t* topLeft = first->pixels()->data();
        EXPECT_EQ(topLeft[2], 255);  // red, rows top first
        const std::uint8_t* bottomRight = first->pixels()->data() + 47 * first->pixels()->stride() + 63 * 4;
        EXPECT_EQ(bottomRight[2], 0);
        EXPECT_EQ(bottomRight[3], 255);  // cleared to opaque black

        auto second = renderer.renderLayerToMTLTexture(root, nullptr);
        ASSERT_TRUE(second);
        EXPECT_EQ(renderer.renderLayerToMTLTexture(root, &delegate), nullptr);  // both textures held
        EXPECT_EQ(delegate.seen.size(), 1u);
        delegate.seen.clear();
        first.reset();
        EXPECT_TRUE(renderer.renderLayerToMTLTexture(root, nullptr));  // a released texture is reused

        renderer.stop();
        second.reset();
        EXPECT_EQ(renderer.renderLayerToMTLTexture(root, &delegate), nullptr);
        EXPECT_TRUE(delegate.seen.empty());
        EXPECT_EQ(renderer.textureHeap().usedSize(), 0);  // took no texture
    }
}

TEST(CALayerToMetalRenderer, BadSizesAreErrorsAtStart) {
    EXPECT_THROW(CALayerToMetalRenderer(Size(0, 10), 4), MetalTextureHeap::Error);
    EXPECT_THROW(CALayerToMetalRenderer(Size(NAN, 10), 4), MetalTextureHeap::Error);
    EXPECT_THROW(CALayerToMetalRenderer(Size(32, 32), 0), MetalTextureHeap::Error);
}

TEST(LayerRenderer, WithoutEGLATypedErrorThenNothingLoggedOnce) {
    platform::CompositorOptions forcedGL;
    forcedGL.backend = platform::CompositorBackend::gl;
    forcedGL.pretendEGLMissing = true;
    LayerRenderer renderer(forcedGL);
    auto root = scene(32, 32);
    try {
        renderer.initializeRenderer(Size(32, 32), root, 4);
        FAIL() << "no error";
    } catch (const CALayerToMetalRenderer::Error& e) {
        EXPECT_EQ(e.code, CALayerToMetalRenderer::Errors::noCompositor);
        EXPECT_EQ(e.compositorError, platform::CompositorError::eglUnavailable);
    }
    EXPECT_FALSE(renderer.readyToRender());
    Logging::setEnabled(true);
    qtr::testing::LogCapture capture(Logging::loggerWithID("layers"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(renderer.renderLayerTreeToTexture(nullptr), nullptr);
    EXPECT_EQ(capture.count(log::Level::severe), 1u);  // "No renderer; ignored", once

    // The automatic choice falls back to the CPU backend instead.
    forcedGL.backend = platform::CompositorBackend::automatic;
    LayerRenderer fallback(forcedGL);
    fallback.initializeRenderer(Size(32, 32), root, 4);
    auto texture = fallback.renderLayerTreeToTexture(nullptr);
    ASSERT_TRUE(texture);
    EXPECT_EQ(fallback.layerRenderer()->compositor().backend(), platform::CompositorBackend::cpu);
}

TEST(MTLTextureToCMSampleBufferConverter, ClipsTagsAndReusesItsPool) {
    MTLTextureToCMSampleBufferConverter converter;
    auto pixels = platform::PixelBuffer::create(1920, 1080);
    pixels->fillBGRA(1, 2, 3, 255);
    pixels->data()[(100 * pixels->stride()) + 100 * 4] = 77;  // marks (100, 100)
    auto texture = std::make_shared<const MetalTexture>(pixels, 1);

    struct Case {
        Rect clip;
        int width, height;
    };
    for (auto c : {Case{Rect(100, 100, 400, 300), 400, 300}, Case{Rect(1800, 1000, 400, 300), 120, 80}}) {
        auto sample = converter.convertToCMSampleBuffer(texture, platform::MediaTime{30, 600}, platform::MediaTime{20, 600}, c.clip);
        ASSERT_TRUE(sample.pixels);
        EXPECT_EQ(sample.pixels->width(), c.width);
        EXPECT_EQ(sample.pixels->height(), c.height);
        EXPECT_EQ(sample.pixels->colorSpace(), platform::ColorSpace::bt709);
        EXPECT_EQ(sample.presentationTime.value, 30);
        EXPECT_EQ(sample.duration.value, 20);
    }
    auto clipped = converter.convertToCMSampleBuffer(texture, {}, {}, Rect(100, 100, 4, 4));
    EXPECT_EQ(clipped.pixels->data()[0], 77);

    // A clip wholly outside the texture: an error, not an empty buffer.
    try {
        converter.convertToCMSampleBuffer(texture, {}, {}, Rect(5000, 5000, 10, 10));
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.converterError, MetalTextureConverterError::clipOutsideTexture);
    }

    auto whole = converter.convertToPixelBuffer(texture);
    EXPECT_TRUE(converter.pool().isSetup(Size(1920, 1080)));
    EXPECT_FALSE(converter.pool().isSetup(Size(1280, 720)));
    EXPECT_EQ(whole->data()[0], 1);

    // The pool is bounded: a consumer that keeps every buffer gets a clean refusal.
    std::vector<platform::PixelBufferRef> kept{whole};
    try {
        for (int i = 0; i < 100; ++i) kept.push_back(converter.convertToPixelBuffer(texture));
        FAIL() << "unbounded";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.poolError, PixelBufferPoolErrors::couldNotCreateBuffer);
    }
    EXPECT_EQ(kept.size(), PixelBufferPool::kMaxBuffers);
}

// A picture's changed area goes with it to the writer, whether the sample keeps the target or
// copies it; a clipped picture's area is unknown, and each picture has a number of its own.
TEST(MTLTextureToCMSampleBufferConverter, CarriesThePicturesChangedArea) {
    MTLTextureToCMSampleBufferConverter converter;
    const std::vector<platform::SampleRect> rects{{10, 20, 30, 40}};
    for (const bool target : {true, false}) {
        auto first = std::make_shared<const MetalTexture>(platform::PixelBuffer::create(64, 48), 1, std::nullopt, target);
        auto second = std::make_shared<const MetalTexture>(platform::PixelBuffer::create(64, 48), 2, std::nullopt, target,
                                                           TextureChange{first->pictureNumber(), rects});
        EXPECT_NE(first->pictureNumber(), second->pictureNumber());
        const auto a = converter.convertToCMSampleBuffer(first, {}, {});
        EXPECT_EQ(a.pictureNumber, first->pictureNumber());
        EXPECT_FALSE(a.changedRects);
        const auto b = converter.convertToCMSampleBuffer(second, {}, {});
        EXPECT_EQ(b.pictureNumber, second->pictureNumber());
        EXPECT_EQ(b.changedSince, first->pictureNumber());
        EXPECT_EQ(b.changedRects, rects);
        const auto clipped = converter.convertToCMSampleBuffer(second, {}, {}, Rect(0, 0, 32, 32));
        EXPECT_FALSE(clipped.changedRects);
    }
}

// A renderer's own target goes to the writer as it is; a whole layer's buffer handed on by
// reference (say a capture's pooled buffer) is read in place through a buffer of the
// writer's own, whose tags leave the layer's untouched; a clip, or a target tagged otherwise,
// is copied.
TEST(MTLTextureToCMSampleBufferConverter, KeepsWholeRenderTargetsReadsLayersBuffersAndCopiesTheRest) {
    auto bt709 = platform::PixelBuffer::create(64, 36);
    bt709->setColorSpace(platform::ColorSpace::bt709);
    auto srgb = platform::PixelBuffer::create(64, 36);
    srgb->setColorSpace(platform::ColorSpace::srgb);
    enum class Road { kept, readInPlace, copied };
    struct Case {
        const char* what;
        platform::PixelBufferRef pixels;
        bool target;
        std::optional<Rect> clip;
        Road road;
    };
    for (const auto& c : {Case{"whole target", bt709, true, std::nullopt, Road::kept},
                          Case{"handed-on buffer", srgb, false, std::nullopt, Road::readInPlace},
                          Case{"clip of a handed-on buffer", srgb, false, Rect(0, 0, 32, 18), Road::copied},
                          Case{"clip of a target", bt709, true, Rect(0, 0, 32, 18), Road::copied},
                          Case{"target in another colour space", srgb, true, std::nullopt, Road::copied}}) {
        MTLTextureToCMSampleBufferConverter converter;
        auto texture = std::make_shared<const MetalTexture>(c.pixels, 1, std::nullopt, c.target);
        auto sample = converter.convertToCMSampleBuffer(texture, platform::MediaTime{1, 60}, platform::MediaTime{1, 60}, c.clip);
        ASSERT_TRUE(sample.pixels) << c.what;
        EXPECT_EQ(sample.pixels == c.pixels, c.road == Road::kept) << c.what;
        EXPECT_EQ(std::as_const(*sample.pixels).data() == std::as_const(*c.pixels).data(), c.road != Road::copied) << c.what;
        EXPECT_EQ(sample.pixels->colorSpace(), platform::ColorSpace::bt709) << c.what;
        EXPECT_EQ(converter.pool().isSetup(Size(sample.pixels->width(), sample.pixels->height())), c.road == Road::copied)
            << c.what;
    }
    EXPECT_EQ(srgb->colorSpace(), platform::ColorSpace::srgb);
    EXPECT_TRUE(srgb->attachments().copy(platform::AttachmentMode::shouldPropagate).empty());
    // What the renderer draws into a target of its own is marked so; nothing else is.
    auto root = platform::Layer::make("root");
    root->setFrame(Rect(0, 0, 32, 32));
    root->setBackgroundColor(platform::Color::white());
    LayerRenderer renderer(platform::CompositorBackend::cpu);
    renderer.initializeRenderer(Size(32, 32), root, 4);
    auto texture = renderer.renderLayerTreeToTexture(nullptr);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isRenderTarget());
}

// A producer's pool is small: the writer reads at most kLayerBuffersKept of its buffers in
// place at once and copies the pictures beyond them (the same pixels either way); a picture
// let go gives its place back.
TEST(MTLTextureToCMSampleBufferConverter, HoldsOnlyAFewLayersBuffersInPlace) {
    MTLTextureToCMSampleBufferConverter converter;
    std::vector<platform::PixelBufferRef> layers;
    std::vector<platform::VideoSampleBuffer> samples;
    const std::size_t pictures = MTLTextureToCMSampleBufferConverter::kLayerBuffersKept + 2;
    for (std::size_t i = 0; i < pictures; ++i) {
        auto pixels = platform::PixelBuffer::create(64, 36);
        pixels->fillBGRA(static_cast<std::uint8_t>(10 + i), 20, 30, 255);
        layers.push_back(pixels);
        samples.push_back(converter.convertToCMSampleBuffer(std::make_shared<const MetalTexture>(pixels, i + 1), {}, {}));
    }
    for (std::size_t i = 0; i < pictures; ++i) {
        const bool inPlace = i < MTLTextureToCMSampleBufferConverter::kLayerBuffersKept;
        const auto& read = std::as_const(*samples[i].pixels);
        EXPECT_EQ(read.data() == std::as_const(*layers[i]).data(), inPlace) << i;
        for (int y = 0; y < 36; ++y)
            EXPECT_EQ(std::memcmp(read.data() + y * read.stride(), std::as_const(*layers[i]).data() + y * layers[i]->stride(), 64 * 4),
                      0)
                << i << " row " << y;
    }
    // One let go: the next picture is read in place again, and the layer's buffer is held
    // only while its picture is.
    std::weak_ptr<platform::PixelBuffer> first = layers[0];
    samples.erase(samples.begin());
    layers.erase(layers.begin());
    EXPECT_TRUE(first.expired());
    auto pixels = platform::PixelBuffer::create(64, 36);
    auto again = converter.convertToCMSampleBuffer(std::make_shared<const MetalTexture>(pixels, 9), {}, {});
    EXPECT_EQ(std::as_const(*again.pixels).data(), std::as_const(*pixels).data());
}

TEST(LayerRenderer, LifecycleAndResizes) {
    LayerRenderer renderer(platform::CompositorBackend::cpu);
    EXPECT_EQ(renderer.renderLayerTreeToTexture(nullptr), nullptr);  // "No renderer; ignored"
    EXPECT_FALSE(renderer.readyToRender());
    EXPECT_FALSE(renderer.emitMetalStats());
    renderer.setEmitMetalStats(true);  // no renderer: no effect
    EXPECT_FALSE(renderer.emitMetalStats());

    // A failed set-up leaves nothing half made.
    EXPECT_ANY_THROW(renderer.initializeRenderer(Size(0, 0), scene(8, 8), 4));
    EXPECT_FALSE(renderer.readyToRender());

    auto root = scene(64, 48);
    auto parent = Layer::make("host");
    parent->addSublayer(root);
    renderer.initializeRenderer(Size(64, 48), root, 4);
    EXPECT_TRUE(renderer.readyToRender());
    auto first = renderer.layerRenderer();
    EXPECT_TRUE(renderer.renderLayerTreeToTexture(nullptr));

    renderer.updateRenderer(Size(64, 48), 8, std::nullopt);  // same size: nothing changes
    EXPECT_EQ(renderer.layerRenderer(), first);
    EXPECT_ANY_THROW(renderer.updateRenderer(Size(-1, 48), 8, "bad"));
    EXPECT_EQ(renderer.renderSize(), Size(64, 48));  // the failed resize is not committed
    renderer.updateRenderer(Size(32, 24), 8, "resize");
    EXPECT_NE(renderer.layerRenderer(), first);
    auto small = renderer.renderLayerTreeToTexture(nullptr);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 32);

    auto old = renderer.layerRenderer();
    renderer.cleanUp();
    EXPECT_TRUE(old->stopped());
    EXPECT_EQ(root->superlayer(), nullptr);
    EXPECT_TRUE(renderer.readyToRender());  // the size stays
    EXPECT_EQ(renderer.renderLayerTreeToTexture(nullptr), nullptr);

    // A root layer that went away.
    renderer.initializeRenderer(Size(16, 16), scene(16, 16), 2);
    EXPECT_EQ(renderer.renderLayerTreeToTexture(nullptr), nullptr);  // "No layer to render, ignored"
}

namespace qtr {
namespace {

TEST(UpdateEach, ChangesEveryElementInPlaceFirstToLast) {
    std::vector<int> none;
    int calls = 0;
    updateEach(none, [&](int&) { ++calls; });
    EXPECT_EQ(calls, 0);

    std::vector<Size> sizes{{1, 2}, {3, 4}, {5, 6}};
    std::vector<double> seen;
    updateEach(sizes, [&](Size& s) {
        seen.push_back(s.width);
        s.height *= 10;
    });
    EXPECT_EQ(seen, (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(sizes, (std::vector<Size>{{1, 20}, {3, 40}, {5, 60}}));
}

}  // namespace
}  // namespace qtr
