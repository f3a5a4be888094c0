// Golden pixels of one scene on both backends, and the two backends against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <QGuiApplication>

#include "platform/gpu/Compositor.h"
#include "platform/gpu/CompositorBackends.h"
#include "platform/gpu/MetalCapabilities.h"
#include "platform/layertree/Layer.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace qtr::platform;

namespace {

struct RGBA {
    int r, g, b, a;
};

RGBA pixelAt(const PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.data() + y * buffer.stride() + x * 4;
    return {p[2], p[1], p[0], p[3]};
}

::testing::AssertionResult near(const PixelBuffer& buffer, int x, int y, RGBA want, int tolerance) {
    const RGBA got = pixelAt(buffer, x, y);
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.r << "," << got.g << "," << got.b
                                         << "," << got.a << " want " << want.r << "," << want.g << "," << want.b << ","
                                         << want.a;
}

// 64 x 64: red top left, green top right, blue bottom left, white bottom right.
LayerImageRef quadrantImage() {
    auto buffer = PixelBuffer::create(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = buffer->data() + y * buffer->stride() + x * 4;
            const bool right = x >= 32, bottom = y >= 32;
            const int r = (!right && !bottom) || (right && bottom) ? 255 : 0;
            const int g = (right && !bottom) || (right && bottom) ? 255 : 0;
            const int b = bottom ? 255 : 0;
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 255;
        }
    return LayerImage::adopt(buffer);
}

LayerRef solid(const char* name, Rect frame, Color color) {
    auto layer = Layer::make(name);
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

constexpr int W = 320, H = 240;
const RGBA kBackground{32, 32, 32, 255};

// Frames in canvas points, y up; the comments give the device rectangles (rows top first).
LayerRef goldenScene() {
    auto root = solid("root", Rect(0, 0, W, H), Color::rgba8(32, 32, 32));
    root->addSublayer(solid("offset", Rect(10, 170, 60, 40), Color::rgba8(255, 0, 0)));  // x 10..70, y 30..70

    auto cropped = Layer::make("cropped");  // x 90..122, y 38..70
    cropped->setFrame(Rect(90, 170, 32, 32));
    cropped->setContents(quadrantImage());
    cropped->setContentsRect(Rect(0.25, 0.25, 0.5, 0.5));
    root->addSublayer(cropped);

    auto rounded = solid("rounded", Rect(150, 150, 80, 60), Color::rgba8(255, 255, 0));  // x 150..230, y 30..90
    rounded->setCornerRadius(20);
    rounded->setMasksToBounds(true);
    rounded->addSublayer(solid("spill", Rect(-20, -20, 60, 40), Color::rgba8(255, 0, 255)));  // x 130..190, y 70..110
    root->addSublayer(rounded);

    auto half = solid("half", Rect(250, 170, 50, 40), Color::rgba8(0, 0, 255));  // x 250..300, y 30..70
    half->setOpacity(0.5f);
    root->addSublayer(half);

    auto bordered = solid("bordered", Rect(10, 80, 60, 50), Color::rgba8(0, 0, 0));  // x 10..70, y 110..160
    bordered->setBorder({4, Color::white()});
    root->addSublayer(bordered);

    auto shadowed = solid("shadowed", Rect(100, 80, 40, 40), Color::rgba8(0, 255, 0));  // x 100..140, y 120..160
    shadowed->setShadow({Color::black(), 0.5f, 4, Point(30, -30)});                    // x 130..170, y 150..190
    root->addSublayer(shadowed);

    auto masked = solid("masked", Rect(200, 80, 60, 60), Color::rgba8(0, 200, 0));  // x 200..260, y 100..160
    auto circle = solid("circle", Rect(0, 0, 60, 60), Color::white());
    circle->setCornerRadius(30);
    masked->setMask(circle);
    root->addSublayer(masked);
    return root;
}

std::unique_ptr<Compositor> make(CompositorBackend backend, int w = W, int h = H) {
    CompositorOptions options;
    options.width = w;
    options.height = h;
    options.backend = backend;
    auto created = makeCompositor(options);
    EXPECT_TRUE(created.compositor) << compositorErrorText(created.error.value_or(CompositorError::glSetupFailed)) << " "
                                    << created.detail;
    return std::move(created.compositor);
}

PixelBufferRef render(Compositor& compositor, const Layer& root) {
    auto target = PixelBuffer::create(compositor.width(), compositor.height());
    auto frame = compositor.render(LayerSnapshot::capture(root), target);
    compositor.flush();
    return frame;
}

struct Difference {
    int maximum = 0;
    int pixelsOver = 0;
};
Difference compare(const PixelBuffer& a, const PixelBuffer& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x) {
            const int diff = std::abs(a.data()[y * a.stride() + x] - b.data()[y * b.stride() + x]);
            d.maximum = std::max(d.maximum, diff);
            if (diff > tolerance) ++d.pixelsOver;
        }
    return d;
}

class CompositorGolden : public ::testing::TestWithParam<CompositorBackend> {};

}  // namespace

TEST_P(CompositorGolden, SceneMatchesExpectedPixels) {
    auto compositor = make(GetParam());
    ASSERT_TRUE(compositor);
    EXPECT_EQ(compositor->backend(), GetParam());
    auto root = goldenScene();
    auto frame = render(*compositor, *root);
    ASSERT_TRUE(frame);
    const PixelBuffer& f = *frame;
    const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};

    // Offset layer: y up in the model, rows top first in the frame.
    EXPECT_TRUE(near(f, 40, 50, red, 0));
    EXPECT_TRUE(near(f, 10, 30, red, 0));
    EXPECT_TRUE(near(f, 69, 69, red, 0));
    for (auto [x, y] : {std::pair{9, 50}, {70, 50}, {40, 29}, {40, 70}}) EXPECT_TRUE(near(f, x, y, kBackground, 0));

    // The middle half of the quadrant image, 1:1: its top left is the red quadrant.
    EXPECT_TRUE(near(f, 95, 43, red, 0));
    EXPECT_TRUE(near(f, 117, 43, green, 0));
    EXPECT_TRUE(near(f, 95, 65, blue, 0));
    EXPECT_TRUE(near(f, 117, 65, white, 0));
    EXPECT_TRUE(near(f, 89, 50, kBackground, 0));

    // Rounded corners clip the background and the spilling sublayer.
    EXPECT_TRUE(near(f, 190, 60, {255, 255, 0, 255}, 0));
    EXPECT_TRUE(near(f, 150, 30, kBackground, 0));
    EXPECT_TRUE(near(f, 229, 89, kBackground, 0));
    EXPECT_TRUE(near(f, 170, 80, {255, 0, 255, 255}, 0));
    EXPECT_TRUE(near(f, 140, 80, kBackground, 0));  // outside the bounds: clipped away
    EXPECT_TRUE(near(f, 170, 95, kBackground, 0));
    // An arc pixel is partly covered: between the colour and the background.
    const RGBA arc = pixelAt(f, 156, 35);
    EXPECT_GT(arc.r, 32);
    EXPECT_LT(arc.r, 255);

    // 50 % opacity: 128/255 of blue over the background.
    EXPECT_TRUE(near(f, 275, 50, {16, 16, 144, 255}, 1));

    // Border of 4 inside the bounds.
    EXPECT_TRUE(near(f, 12, 130, white, 0));
    EXPECT_TRUE(near(f, 40, 111, white, 0));
    EXPECT_TRUE(near(f, 67, 158, white, 0));
    EXPECT_TRUE(near(f, 20, 130, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(f, 40, 120, {0, 0, 0, 255}, 0));

    // Shadow: half black inside, fading at the edges, untouched far away.
    EXPECT_TRUE(near(f, 120, 140, green, 0));
    EXPECT_TRUE(near(f, 160, 180, {16, 16, 16, 255}, 1));
    EXPECT_TRUE(near(f, 200, 200, kBackground, 0));
    const RGBA edge = pixelAt(f, 170, 180);
    EXPECT_GT(edge.r, 16);
    EXPECT_LT(edge.r, 32);

    // Mask: a circle cut out of a square.
    EXPECT_TRUE(near(f, 230, 130, {0, 200, 0, 255}, 0));
    EXPECT_TRUE(near(f, 201, 101, kBackground, 0));
    EXPECT_TRUE(near(f, 258, 158, kBackground, 0));
    EXPECT_TRUE(near(f, 230, 101, {0, 200, 0, 255}, 1));
}

TEST_P(CompositorGolden, BadTargetsAndContentsAreRefusedOrSkipped) {
    auto compositor = make(GetParam(), 64, 48);
    ASSERT_TRUE(compositor);
    auto root = solid("root", Rect(0, 0, 64, 48), Color::rgba8(10, 20, 30));
    auto empty = Layer::make("empty");
    empty->setFrame(Rect(0, 0, 32, 24));
    empty->setBackgroundColor(Color::rgba8(200, 0, 0));
    // Contents without pixels or of an unknown format draw only the background.
    empty->setContents(PixelBufferRef{});
    root->addSublayer(empty);
    auto odd = Layer::make("odd");
    odd->setFrame(Rect(32, 0, 32, 24));
    odd->setContents(PixelBuffer::wrap(8, 8, static_cast<PixelFormat>(77), nullptr, 32, [] {}));
    root->addSublayer(odd);

    EXPECT_EQ(compositor->render(LayerSnapshot::capture(*root), PixelBuffer::create(63, 48)), nullptr);
    EXPECT_EQ(compositor->render(LayerSnapshot::capture(*root), nullptr), nullptr);
    auto frame = render(*compositor, *root);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(*frame, 5, 40, {200, 0, 0, 255}, 0));
    EXPECT_TRUE(near(*frame, 40, 40, {10, 20, 30, 255}, 0));  // no contents: the root shows
    EXPECT_TRUE(near(*frame, 5, 5, {10, 20, 30, 255}, 0));
}

TEST_P(CompositorGolden, FullCanvasBottomLayerIsCopiedOrHandedOn) {
    auto compositor = make(GetParam(), 64, 48);
    ASSERT_TRUE(compositor);
    auto screen = PixelBuffer::create(64, 48);
    screen->fillBGRA(0, 0, 100, 255);
    auto root = Layer::make("root");
    root->setFrame(Rect(0, 0, 64, 48));
    auto capture = Layer::make("screen");
    capture->setFrame(Rect(0, 0, 64, 48));
    capture->setContents(screen);
    capture->setOpaque(true);
    root->addSublayer(capture);

    // The screen alone is the picture: the same buffer comes back, nothing is drawn.
    EXPECT_EQ(render(*compositor, *root), screen);
    EXPECT_EQ(compositor->stats().passThroughs, 1u);

    // With a layer on top, the screen is copied into the target and the layer drawn over it.
    root->addSublayer(solid("dot", Rect(0, 0, 8, 8), Color::rgba8(0, 255, 0)));
    auto frame = render(*compositor, *root);
    ASSERT_NE(frame, screen);
    EXPECT_TRUE(near(*frame, 30, 10, {100, 0, 0, 255}, 0));
    EXPECT_TRUE(near(*frame, 2, 45, {0, 255, 0, 255}, 0));
    EXPECT_EQ(compositor->stats().inPlaceCopies, 1u);

    // Without the opaque promise a translucent bottom layer lands on opaque black.
    auto translucent = PixelBuffer::create(64, 48);
    translucent->fillBGRA(0, 0, 50, 128);
    capture->setContents(translucent);
    capture->setOpaque(false);
    auto blended = render(*compositor, *root);
    EXPECT_TRUE(near(*blended, 30, 10, {50, 0, 0, 255}, 0));
    EXPECT_TRUE(near(*blended, 2, 45, {0, 255, 0, 255}, 0));
    capture->setContents(screen);
    capture->setOpaque(true);

    // Unchanged contents are not uploaded again; a new generation is.
    auto image = Layer::make("image");
    image->setFrame(Rect(10, 10, 20, 20));
    auto pixels = PixelBuffer::create(20, 20);
    pixels->fillBGRA(255, 0, 0, 255);
    image->setContents(pixels);
    root->addSublayer(image);
    render(*compositor, *root);
    const auto before = compositor->stats().uploads;
    render(*compositor, *root);
    EXPECT_EQ(compositor->stats().uploads, before);
    pixels->fillBGRA(0, 255, 0, 255);
    pixels->markModified();
    auto changed = render(*compositor, *root);
    EXPECT_TRUE(near(*changed, 20, 20, {0, 255, 0, 255}, 0));
}

// The late read-back: every frame begun comes out once, in the order begun, with its own
// picture in its own target, the last one at the end; a frame handed on as the bottom
// layer's buffer and one that could not be drawn keep their places.
TEST_P(CompositorGolden, LateFramesComeOutInOrderNoneLostTheLastIncluded) {
    CompositorOptions options;
    options.width = 64;
    options.height = 48;
    options.backend = GetParam();
    options.lateReadBack = CompositorOptions::LateReadBack::always;  // the ring on a software rasteriser too
    auto compositor = makeCompositor(options).compositor;
    ASSERT_TRUE(compositor);
    const bool late = GetParam() == CompositorBackend::gl;
    EXPECT_EQ(compositor->readsBackLate(), late);
    auto screen = PixelBuffer::create(64, 48);
    screen->fillBGRA(0, 0, 100, 255);
    auto alone = Layer::make("root");
    alone->setFrame(Rect(0, 0, 64, 48));
    auto capture = Layer::make("screen");
    capture->setFrame(Rect(0, 0, 64, 48));
    capture->setContents(screen);
    capture->setOpaque(true);
    alone->addSublayer(capture);

    enum class Kind { drawn, handedOn, badTarget };
    const std::vector<Kind> frames = {Kind::drawn, Kind::drawn,     Kind::handedOn, Kind::drawn,
                                      Kind::badTarget, Kind::drawn, Kind::drawn};
    auto shade = [](std::size_t i) { return static_cast<int>(20 + 30 * i); };
    std::vector<std::optional<LateFrame>> out;
    std::vector<PixelBufferRef> targets;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto root = solid("root", Rect(0, 0, 64, 48), Color::rgba8(shade(i), 255 - shade(i), 7));
        auto target = frames[i] == Kind::badTarget ? PixelBuffer::create(32, 48) : PixelBuffer::create(64, 48);
        targets.push_back(target);
        auto frame = compositor->renderLate(LayerSnapshot::capture(frames[i] == Kind::handedOn ? *alone : *root), target, i);
        if (i == 0) {
            EXPECT_EQ(frame.has_value(), !late) << "the first frame is still on its way";
        }
        if (frame) out.push_back(frame);
    }
    out.push_back(compositor->finishLate());
    if (!late) out.pop_back();  // nothing was on its way
    EXPECT_FALSE(compositor->finishLate()) << "nothing is left";
    ASSERT_EQ(out.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(out[i]) << i;
        EXPECT_EQ(out[i]->tag, i);
        EXPECT_EQ(out[i]->target, targets[i]) << i;
        switch (frames[i]) {
        case Kind::drawn:
            ASSERT_EQ(out[i]->pixels, targets[i]) << i;
            EXPECT_TRUE(near(*out[i]->pixels, 10, 10, {shade(i), 255 - shade(i), 7, 255}, 0)) << i;
            EXPECT_TRUE(near(*out[i]->pixels, 60, 44, {shade(i), 255 - shade(i), 7, 255}, 0)) << i;
            break;
        case Kind::handedOn: EXPECT_EQ(out[i]->pixels, screen) << i; break;
        case Kind::badTarget: EXPECT_EQ(out[i]->pixels, nullptr) << i; break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CompositorGolden, ::testing::Values(CompositorBackend::cpu, CompositorBackend::gl),
                         [](const auto& info) { return std::string(compositorBackendName(info.param)); });

TEST(CompositorBackends, AgreeOnAlignedAndTransformedScenes) {
    auto cpu = make(CompositorBackend::cpu);
    auto gl = make(CompositorBackend::gl);
    ASSERT_TRUE(cpu && gl);
    auto root = goldenScene();
    auto a = render(*cpu, *root);
    auto b = render(*gl, *root);
    ASSERT_TRUE(a && b);
    const Difference aligned = compare(*a, *b, 1);
    EXPECT_EQ(aligned.pixelsOver, 0) << "max " << aligned.maximum;

    // Scaled, rotated and flipped layers: within 3.
    auto tilted = Layer::make("tilted");
    tilted->setFrame(Rect(60, 40, 90, 70));
    tilted->setContents(quadrantImage());
    tilted->setCornerRadius(12);
    tilted->setMasksToBounds(true);
    tilted->setBorder({3, Color::rgba8(255, 128, 0)});
    tilted->setTransform(AffineTransform::rotation(0.4).after(AffineTransform::scale(-1.3, 0.9)));
    tilted->setShadow({Color::black(), 0.7f, 8, Point(6, -6)});
    root->addSublayer(tilted);
    auto zoomed = Layer::make("zoomed");
    zoomed->setFrame(Rect(240, 120, 70, 100));
    zoomed->setContents(quadrantImage());
    zoomed->setContentsGravity(ContentsGravity::resizeAspect);
    zoomed->setOpacity(0.8f);
    root->addSublayer(zoomed);
    a = render(*cpu, *root);
    b = render(*gl, *root);
    const Difference transformed = compare(*a, *b, 3);
    EXPECT_EQ(transformed.pixelsOver, 0) << "max " << transformed.maximum;
}

TEST(CompositorBackends, SelectionAndMissingEGL) {
    // Without EGL the automatic choice is the CPU backend; a forced GL backend is a typed error.
    EXPECT_EQ(automaticCompositorBackend(true), CompositorBackend::cpu);
    CompositorOptions options;
    options.width = 32;
    options.height = 32;
    options.pretendEGLMissing = true;
    options.backend = CompositorBackend::automatic;
    auto automatic = makeCompositor(options);
    ASSERT_TRUE(automatic.compositor);
    EXPECT_EQ(automatic.compositor->backend(), CompositorBackend::cpu);
    options.backend = CompositorBackend::gl;
    auto forced = makeCompositor(options);
    EXPECT_FALSE(forced.compositor);
    EXPECT_EQ(forced.error, CompositorError::eglUnavailable);

    // This machine has only Mesa's software rasteriser: automatic picks the CPU backend.
    if (!probeEGL().hardware) {
        EXPECT_EQ(automaticCompositorBackend(), CompositorBackend::cpu);
    }

    for (auto [w, h] : {std::pair{0, 10}, {-5, 10}, {10, 20000}}) {
        options.width = w;
        options.height = h;
        EXPECT_EQ(makeCompositor(options).error, CompositorError::invalidSize) << w << "x" << h;
    }
    EXPECT_EQ(parseCompositorBackend("gl"), CompositorBackend::gl);
    EXPECT_EQ(parseCompositorBackend("vulkan"), std::nullopt);
}

TEST(CompositorFills, GradientAndTextLookTheSameOnBothBackends) {
    // Fonts need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    // Local, not static: an application left to the static destructors goes after Qt's own
    // per-thread font data, which then stays behind.
    QGuiApplication app(argc, argv);

    auto root = solid("root", Rect(0, 0, 200, 120), Color::rgba8(0, 0, 0));
    auto ramp = Layer::make("ramp");
    ramp->setFrame(Rect(0, 0, 100, 120));
    LayerGradient gradient;
    gradient.colors = {Color::rgba8(255, 0, 0), Color::rgba8(0, 0, 255)};  // bottom red, top blue
    ramp->setGradient(gradient);
    root->addSublayer(ramp);
    auto caption = Layer::make("caption");
    caption->setFrame(Rect(100, 40, 100, 40));
    caption->setText(LayerText{"ABC", "", 30, true, Color::white(), LayerText::Alignment::center, LayerText::Truncation::none});
    root->addSublayer(caption);

    std::vector<PixelBufferRef> frames;
    for (auto backend : {CompositorBackend::cpu, CompositorBackend::gl}) {
        auto compositor = make(backend, 200, 120);
        ASSERT_TRUE(compositor);
        auto frame = render(*compositor, *root);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(near(*frame, 50, 1, {2, 0, 253, 255}, 2));    // top row: blue
        EXPECT_TRUE(near(*frame, 50, 118, {253, 0, 2, 255}, 2));  // bottom row: red
        EXPECT_TRUE(near(*frame, 50, 60, {128, 0, 128, 255}, 2)); // halfway
        int lit = 0, litOutside = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 100; x < 200; ++x) {
                const bool bright = pixelAt(*frame, x, y).g > 128;
                if (bright && y >= 40 && y < 80) ++lit;
                if (bright && (y < 40 || y >= 80)) ++litOutside;
            }
        EXPECT_GT(lit, 100) << "no text drawn";
        EXPECT_EQ(litOutside, 0);
        frames.push_back(frame);
    }
    const Difference d = compare(*frames[0], *frames[1], 1);
    EXPECT_EQ(d.pixelsOver, 0) << "max " << d.maximum;
}

TEST(CompositorFills, BlendWithMaskFilterShowsTheImageWhereTheMaskIsWhite) {
    auto image = PixelBuffer::create(40, 40);
    image->fillBGRA(0, 0, 255, 255);  // red
    auto background = PixelBuffer::create(20, 20);
    background->fillBGRA(255, 0, 0, 255);  // blue, stretched over the picture
    auto mask = PixelBuffer::create(10, 10);  // left half white, right half black
    mask->fillBGRA(0, 0, 0, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) std::memset(mask->data() + y * mask->stride() + x * 4, 255, 4);

    auto root = solid("root", Rect(0, 0, 120, 60), Color::rgba8(0, 255, 0));
    auto plain = Layer::make("plain");  // x 10..50, y 10..50
    plain->setFrame(Rect(10, 10, 40, 40));
    plain->setFilters({BlendWithMaskFilter{image, mask, background}});
    root->addSublayer(plain);
    auto rounded = Layer::make("rounded");  // x 70..110, y 10..50; filter input from the contents
    rounded->setFrame(Rect(70, 10, 40, 40));
    rounded->setContents(image);
    rounded->setCornerRadius(12);
    rounded->setMasksToBounds(true);
    rounded->setFilters({BlendWithMaskFilter{{}, mask, {}}});
    root->addSublayer(rounded);

    std::vector<PixelBufferRef> frames;
    for (auto backend : {CompositorBackend::cpu, CompositorBackend::gl}) {
        auto compositor = make(backend, 120, 60);
        ASSERT_TRUE(compositor);
        auto frame = render(*compositor, *root);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(near(*frame, 15, 30, {255, 0, 0, 255}, 0));  // mask white: the image
        EXPECT_TRUE(near(*frame, 45, 30, {0, 0, 255, 255}, 0));  // mask black: the background
        EXPECT_TRUE(near(*frame, 75, 30, {255, 0, 0, 255}, 0));
        EXPECT_TRUE(near(*frame, 105, 30, {0, 255, 0, 255}, 0));  // no background: clear
        EXPECT_TRUE(near(*frame, 70, 10, {0, 255, 0, 255}, 0));   // rounded corner clipped
        frames.push_back(frame);
    }
    const Difference d = compare(*frames[0], *frames[1], 1);
    EXPECT_EQ(d.pixelsOver, 0) << "max " << d.maximum;
}

TEST(CompositorBackends, OpenGLCompositorsComeAndGoIndependently) {
    // A resize makes the new renderer while the old one still exists; dropping the old one
    // must leave the new one drawing.
    auto root = solid("root", Rect(0, 0, 32, 32), Color::rgba8(9, 99, 199));
    auto first = make(CompositorBackend::gl, 32, 32);
    auto second = make(CompositorBackend::gl, 32, 32);
    ASSERT_TRUE(first && second);
    first.reset();
    auto frame = render(*second, *root);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(*frame, 16, 16, {9, 99, 199, 255}, 0));
    auto third = make(CompositorBackend::gl, 32, 32);
    ASSERT_TRUE(third);
    EXPECT_TRUE(render(*third, *root));
}

namespace {

TEST(MetalCapabilities, TheFirstDeviceThatCanRunEndsTheScan) {
    struct Case {
        std::vector<bool> answers;
        bool expected;
        std::size_t asked;
    };
    const std::vector<Case> cases{{{}, false, 0}, {{false, false}, false, 2}, {{false, true, true}, true, 2},
                                  {{true, false}, true, 1}};
    for (const auto& c : cases) {
        std::size_t asked = 0;
        const bool answer = MetalCapabilities::anyDeviceSupports(c.answers.size(), [&](std::size_t i) {
            ++asked;
            return c.answers.at(i);
        });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(MetalCapabilities, AgreesWithWhatTheMachineCanRun) {
    const bool can = MetalCapabilities::canRunMetal();
    EXPECT_EQ(MetalCapabilities::canRunMetal(), can) << "asks again the same";
    if (!probeEGL().hardware) {
        EXPECT_FALSE(can) << "a software rasteriser is no GPU: " << probeEGL().detail;
    }
    if (can) {
        // The compositor it answers for starts there.
        CompositorOptions options;
        options.width = 16;
        options.height = 16;
        options.backend = CompositorBackend::gl;
        EXPECT_TRUE(makeCompositor(options).compositor);
    }
}

}  // namespace
