// The application's rendered layer: flips and zoom on the content, placement and kinds of the
// background and mask fills, the keypress text, click animations on a manual clock, and the
// frame hook person masking plugs into.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <set>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QUrl>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/FrameSources/FrameSource/tests/FrameSourceTestSupport.h"
#include "Dovovo6/Models2/Keypress/KeypressStringConstructor.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "platform/gpu/Compositor.h"
#include "platform/gpu/FillRaster.h"
#include "platform/layertree/LayerSnapshot.h"

namespace dovovo {
namespace {

using qtr::platform::AffineTransform;
using qtr::platform::LayerRef;
using qtr::platform::LayerSnapshot;
using Kind = ColourURLGradientOrSymbol::ContentType;

constexpr double kTolerance = 1e-9;

// Fonts need a GUI application; offscreen so no display is involved.
void guiApplication() {
    static int argc = 1;
    static char name[] = "rendered-layer-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)instance;
}

ColourURLGradientOrSymbol fill(Kind kind) {
    ColourURLGradientOrSymbol f;
    f.contentType = kind;
    return f;
}
ColourURLGradientOrSymbol colourFill(Color c) {
    auto f = fill(Kind::Colour);
    f.colour = CodableColor(c);
    return f;
}
ColourURLGradientOrSymbol gradientFill(ColourURLGradientOrSymbol::GradientType type, double angle, double focus) {
    auto f = fill(Kind::Gradient);
    f.colour = CodableColor(Color::sRGB(1, 0, 0));
    f.colour2 = CodableColor(Color::sRGB(0, 0, 1));
    f.gradientType = type;
    f.gradientAngle = angle;
    f.gradientFocus = focus;
    return f;
}
ColourURLGradientOrSymbol symbolFill(std::string name, std::optional<Color> colour = std::nullopt) {
    auto f = fill(Kind::SFSymbol);
    f.sfSymbol = std::move(name);
    if (colour) f.colour = CodableColor(*colour);
    return f;
}

PresetLayer layerWith(LayerType type, std::map<std::string, std::string> parameters,
                      qtr::Size initial = {1600, 900}) {
    InputSpecificationState state(type);
    state.applyDefaultCaptureParameters();
    for (auto& [k, v] : parameters) state.setParameter(k, v);
    return testing::makeLayer("L", state, qtr::ResponsiveLayerLayout3Transform(initial));
}

void expectTransform(const AffineTransform& t, double a, double d, double tx = 0, double ty = 0, const std::string& what = "") {
    EXPECT_NEAR(t.a, a, kTolerance) << what;
    EXPECT_NEAR(t.d, d, kTolerance) << what;
    EXPECT_NEAR(t.b, 0, kTolerance) << what;
    EXPECT_NEAR(t.c, 0, kTolerance) << what;
    EXPECT_NEAR(t.tx, tx, kTolerance) << what;
    EXPECT_NEAR(t.ty, ty, kTolerance) << what;
}

// The snapshot of a sublayer by name, depth first.
const LayerSnapshot* findSnapshot(const LayerSnapshot& root, const std::string& prefix) {
    if (root.state.name && root.state.name->rfind(prefix, 0) == 0) return &root;
    for (const auto& s : root.sublayers)
        if (auto* found = findSnapshot(s, prefix)) return found;
    return nullptr;
}

std::vector<LayerRef> animationLayers(const qtr::platform::Layer& layer) {
    std::vector<LayerRef> out;
    for (const auto& s : layer.sublayers())
        if (s->name() && s->name()->rfind("animation-", 0) == 0) out.push_back(s);
    return out;
}

class RenderedLayerTest : public testing::FrameSourceTest {
protected:
    void SetUp() override {
        FrameSourceTest::SetUp();
        layer = v6RenderedStreamLayer::make("layer-id", "#1:Preset/Screen");
        layer->setBounds(qtr::Rect(0, 0, 1600, 900));
        layer->layoutIfNeeded();
        layer->layoutSublayers();
        layer->setClock([this] { return clock; });
    }
    std::shared_ptr<v6RenderedStreamLayer> layer;
    double clock = 1000.0;
};

TEST_F(RenderedLayerTest, StartsWithTheMouseMarkerHiddenAndTheShapeDetached) {
    EXPECT_EQ(layer->countableContext(), "#1:Preset/Screen for layer-id");
    const auto& marker = layer->immediateMouseLayer();
    EXPECT_EQ(marker->superlayer(), layer);
    EXPECT_EQ(marker->position(), (qtr::Point{100, 100}));
    EXPECT_EQ(marker->opacity(), 0.0f);
    EXPECT_EQ(marker->bounds().size, (qtr::Size{30, 30}));
    EXPECT_EQ(layer->backgroundShapeRect()->superlayer(), nullptr);
    EXPECT_EQ(layer->backgroundShapePosition()->superlayer(), layer->backgroundShapeRect());

    layer->showBackgroundShape(true);
    layer->showBackgroundShape(true);
    int shapes = 0;
    for (const auto& s : layer->sublayers()) shapes += s == layer->backgroundShapeRect();
    EXPECT_EQ(shapes, 1);
    layer->showBackgroundShape(false);
    layer->showBackgroundShape(false);
    EXPECT_EQ(layer->backgroundShapeRect()->superlayer(), nullptr);

    layer->showMouseImmediately(true, {10, 20});
    EXPECT_EQ(marker->opacity(), 1.0f);
    EXPECT_EQ(marker->position(), (qtr::Point{10, 20}));
    layer->showMouseImmediately(false, {30, 40});
    EXPECT_EQ(marker->opacity(), 0.0f);
    EXPECT_EQ(marker->position(), (qtr::Point{30, 40}));
}

// The parameters' flips (exactly "true") and the zoom's scale make the content transform.
TEST_F(RenderedLayerTest, FlipsAndScaleMakeTheContentTransform) {
    struct Row {
        std::map<std::string, std::string> parameters;
        bool zoom;
        double a, d;
    } rows[] = {
        {{}, false, 1, 1},
        {{{"flipHorizontal", "true"}, {"flipVertical", "true"}}, true, -2, -2},
        {{{"flipVertical", "true"}}, true, 2, -2},
        {{{"flipHorizontal", "true"}}, false, -1, 1},
        {{{"flipHorizontal", "TRUE"}, {"flipVertical", "1"}}, false, 1, 1},
    };
    for (const auto& r : rows) {
        layer->takeFillsAndFlips(layerWith(LayerType::image(), r.parameters));
        run(layer->animateContentZoom(r.zoom, 2.0, {800, 450}));
        expectTransform(layer->contentLayer()->transform(), r.a, r.d, 0, 0, std::to_string(r.a) + "," + std::to_string(r.d));
    }
}

// Zooming moves the content's anchor to the point (as a fraction of the layer) and scales
// it; both animate for 0.5 s from where they were, easing in and out.
TEST_F(RenderedLayerTest, ZoomInAndOutOnTheManualClock) {
    const auto& content = layer->contentLayer();
    run(layer->animateContentZoom(true, 2.0, {400, 300}));
    EXPECT_NEAR(content->anchorPoint().x, 0.25, kTolerance);
    EXPECT_NEAR(content->anchorPoint().y, 1.0 / 3.0, kTolerance);
    expectTransform(content->transform(), 2, 2);
    EXPECT_EQ(layer->currentContentScale(), 2.0);

    auto contentAt = [&](double t) { return *findSnapshot(LayerSnapshot::capture(*layer, t), "contentLayer"); };
    const auto start = contentAt(clock);
    EXPECT_NEAR(start.state.anchorPoint.x, 0.5, 1e-6);
    EXPECT_NEAR(start.state.transform.a, 1.0, 1e-6);
    const auto middle = contentAt(clock + 0.25);  // half way on the symmetric ease: half the change
    EXPECT_NEAR(middle.state.anchorPoint.x, 0.375, 1e-3);
    EXPECT_NEAR(middle.state.transform.a, 1.5, 1e-3);
    const auto end = contentAt(clock + 0.5);
    EXPECT_NEAR(end.state.transform.a, 2.0, 1e-9);

    clock += 10;
    layer->setFlips(true, false);
    run(layer->animateContentZoom(true, 2.0, {400, 300}));
    expectTransform(content->transform(), -2, 2);
    run(layer->animateContentZoom(false, 2.0, {400, 300}));
    EXPECT_EQ(content->anchorPoint(), (qtr::Point{0.5, 0.5}));
    expectTransform(content->transform(), -1, 1);
    EXPECT_NEAR(contentAt(clock + 0.25).state.transform.a, -1.5, 1e-3);
}

// The back layer (and the full mask) take the fill's scale only for images, symbols and
// radial gradients, then its offset.
TEST_F(RenderedLayerTest, FillTransforms) {
    struct Row {
        std::string what;
        std::optional<ColourURLGradientOrSymbol> background;
        double k;
        qtr::Point d;
    };
    auto with = [](ColourURLGradientOrSymbol f) {
        f.scale = 1.5;
        f.backgroundOffsetFromCenter = {10, -4};
        return f;
    };
    const std::vector<Row> rows = {
        {"radial gradient", with(gradientFill(ColourURLGradientOrSymbol::GradientType::Radial, 0, 0)), 1.5, {10, -4}},
        {"linear gradient", with(gradientFill(ColourURLGradientOrSymbol::GradientType::Linear, 0, 0)), 1.0, {10, -4}},
        {"symbol", with(symbolFill("heart.fill")), 1.5, {10, -4}},
        {"colour", with(colourFill(Color::white())), 1.0, {10, -4}},
        {"no fill recorded", std::nullopt, 1.0, {0, 0}},
    };
    for (const auto& r : rows) {
        InputSpecificationState s(LayerType::image());
        if (r.background) {
            appearance::setBackground(s, *r.background);
            appearance::setBackgroundMask(s, *r.background);
        }
        layer->takeFillsAndFlips(testing::makeLayer("L", s));
        layer->updateFillTransforms();
        expectTransform(layer->backOfContentLayer()->transform(), r.k, r.k, r.d.x, r.d.y, r.what);
        expectTransform(layer->fullMask()->transform(), r.k, r.k, r.d.x, r.d.y, r.what);
        EXPECT_EQ(layer->backOfContentLayer()->position(), (qtr::Point{800, 450})) << r.what;
    }
}

// A background keeps its layer while the kind stays and gets a fresh one (logged once) when
// the kind changes; the gradient's geometry follows the angle, the focus and the layer size.
TEST_F(RenderedLayerTest, BackgroundKindsAndGradients) {
    qtr::testing::LogCapture log("masking", qtr::log::Level::info);
    auto apply = [&](const ColourURLGradientOrSymbol& f, qtr::Size size = {1600, 900}) {
        layer->applyBackgroundToLayers(f, false, std::nullopt, size);
        InputSpecificationState s(LayerType::image());
        appearance::setBackground(s, f);
        layer->takeFillsAndFlips(testing::makeLayer("L", s));  // the renderer records it after each pass
    };
    apply(colourFill(Color::sRGB(1, 0, 0)));
    const auto first = layer->backOfContentLayer();
    EXPECT_TRUE(std::dynamic_pointer_cast<GradientLayer>(first));
    EXPECT_EQ(first->backgroundColor(), (qtr::platform::Color{1, 0, 0, 1}));
    apply(colourFill(Color::sRGB(0, 1, 0)));
    EXPECT_EQ(layer->backOfContentLayer(), first);
    EXPECT_EQ(first->backgroundColor(), (qtr::platform::Color{0, 1, 0, 1}));
    EXPECT_EQ(log.count("Type changed to: Colour, resetting background layer"), 1u);

    struct Row {
        ColourURLGradientOrSymbol fill;
        qtr::Size size;
        qtr::Point start, end;
        std::vector<double> locations;
    };
    using GT = ColourURLGradientOrSymbol::GradientType;
    const std::vector<Row> rows = {
        {gradientFill(GT::Linear, 0, 0), {400, 200}, {1, 0.5}, {0, 0.5}, {0, 1}},
        {gradientFill(GT::Linear, 90, 0), {400, 200}, {0.5, 1}, {0.5, 0}, {0, 1}},
        {gradientFill(GT::Radial, 0, 0.3), {400, 200}, {0.5, 0.5}, {0.75, 1.0}, {0.3, 1}},
        {gradientFill(GT::Radial, 0, 1.7), {400, 200}, {0.5, 0.5}, {0.75, 1.0}, {1, 1}},
        {gradientFill(GT::Radial, 0, -0.2), {200, 400}, {0.5, 0.5}, {1.0, 0.75}, {0, 1}},
    };
    for (const auto& r : rows) {
        apply(r.fill, r.size);
        const auto g = layer->backOfContentLayer()->gradient();
        ASSERT_TRUE(g);
        EXPECT_NEAR(g->startPoint.x, r.start.x, 1e-9);
        EXPECT_NEAR(g->startPoint.y, r.start.y, 1e-9);
        EXPECT_NEAR(g->endPoint.x, r.end.x, 1e-9);
        EXPECT_NEAR(g->endPoint.y, r.end.y, 1e-9);
        EXPECT_EQ(g->locations, r.locations);
        EXPECT_EQ(g->colors.size(), 2u);
    }
    EXPECT_NE(layer->backOfContentLayer(), first);  // colour to gradient: a fresh layer
    EXPECT_EQ(log.count("Type changed to: Gradient, resetting background layer"), 1u);
    // The content stays above its new background.
    EXPECT_LT(layer->backOfContentLayer()->zPosition(), layer->contentLayer()->zPosition());

    // A gradient target that is not a gradient layer is left alone.
    layer->applyGradient(colourFill(Color::white()), layer->backOfContentMaskLayer(), {10, 10});
    EXPECT_EQ(log.count("Specified target layer isn't of type CAGradientLayer! Ignoring"), 1u);
    // A colour fill without a colour clears the gradient layer.
    auto noColour = fill(Kind::Gradient);
    layer->applyGradient(noColour, layer->backOfContentLayer(), {10, 10});
    EXPECT_FALSE(layer->backOfContentLayer()->gradient());
    EXPECT_FALSE(layer->backOfContentLayer()->backgroundColor());
}

TEST_F(RenderedLayerTest, MaskFillMasksTheWholeLayer) {
    qtr::testing::LogCapture log("masking", qtr::log::Level::debug);
    auto apply = [&](const std::optional<ColourURLGradientOrSymbol>& f) {
        layer->applyMaskToLayers(f, false, std::nullopt, {1600, 900});
        InputSpecificationState s(LayerType::image());
        if (f) appearance::setBackgroundMask(s, *f);
        layer->takeFillsAndFlips(testing::makeLayer("L", s));
    };
    apply(colourFill(Color::sRGB(1, 1, 1, 0.5)));
    ASSERT_TRUE(layer->mask());
    EXPECT_EQ(layer->mask(), layer->fullMask());
    EXPECT_EQ(layer->fullMask()->name(), std::optional<std::string>("fullMask"));
    EXPECT_EQ(layer->fullMask()->backgroundColor()->a, 0.5f);
    apply(colourFill(Color::sRGB(1, 1, 1, 0.7)));
    EXPECT_EQ(log.count("Apply the mask: "), 1u);
    apply(fill(Kind::None));
    EXPECT_FALSE(layer->mask());
    apply(colourFill(Color::white()));
    EXPECT_EQ(layer->mask(), layer->fullMask());
    EXPECT_EQ(log.count("Apply the mask: "), 2u);
    apply(std::nullopt);
    EXPECT_FALSE(layer->mask());
}

// An image is read once per recorded path; a bad image shows as empty contents and is not
// read again until the records are emptied. A fill that changes kind and comes back shows its
// image again on the fresh layer.
TEST_F(RenderedLayerTest, ImageFillsReadOncePerPath) {
    QTemporaryDir dir;
    const QString good = dir.filePath("red.png");
    QImage red(8, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(good));
    const QString bad = dir.filePath("bad.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    auto urlFill = [](const QString& path) {
        auto f = fill(Kind::URL);
        f.url = QUrl::fromLocalFile(path).toString().toStdString();
        return f;
    };
    // One visual-properties pass: apply, then record what was applied.
    auto apply = [&](const ColourURLGradientOrSymbol& f) {
        layer->applyBackgroundToLayers(f, false, std::nullopt, {1600, 900});
        InputSpecificationState s(LayerType::image());
        appearance::setBackground(s, f);
        layer->takeFillsAndFlips(testing::makeLayer("L", s));
        main->runUntilIdle();
    };
    auto shownWidth = [&] {
        const auto* pixels = qtr::platform::contentsPixels(layer->backOfContentLayer()->contents());
        return pixels ? pixels->width() : 0;
    };
    apply(urlFill(good));
    apply(urlFill(good));
    EXPECT_EQ(layer->imageLoadCount(), 1);
    EXPECT_EQ(shownWidth(), 8);
    EXPECT_EQ(layer->transientState().at("backOfOfContentLayer_image"), good.toStdString());

    apply(urlFill(bad));
    EXPECT_EQ(layer->imageLoadCount(), 2);
    EXPECT_EQ(shownWidth(), 0);
    apply(urlFill(bad));
    EXPECT_EQ(layer->imageLoadCount(), 2);

    apply(urlFill(good));
    apply(colourFill(Color::white()));
    apply(urlFill(good));
    EXPECT_EQ(layer->imageLoadCount(), 4);
    EXPECT_EQ(shownWidth(), 8);

    auto missing = fill(Kind::URL);
    missing.url.reset();
    apply(missing);
    EXPECT_EQ(layer->transientState().at("backOfOfContentLayer_image"), "<nil>");

    layer->cleanupLayerAndMasking(true);
    EXPECT_TRUE(layer->transientState().empty());
    EXPECT_FALSE(layer->lastBackground());
    EXPECT_FALSE(layer->lastFullMask());
}

// A fill image that is gone or is no picture, as background or as mask: nothing is drawn
// from it (a picture shown before goes), the renderer says which file gave no contents, and
// the layer goes on with its other fills.
TEST_F(RenderedLayerTest, AnImageThatIsGoneOrNoPictureDrawsNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.png");
    QImage green(6, 6, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(good));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray png;
    {
        QFile f(good);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        png = f.readAll();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    // A named pipe nobody writes to: opening it for reading waits for a writer. This test's
    // writer waits in its own opening of the pipe for a reader: it meets one only if the
    // layer opened the pipe, and its open and close then let that reader go on. At the end
    // the test opens the pipe itself, without waiting, which lets the writer's opening end.
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<int> readersFound{0};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            if (fd < 0) return;
            if (!done) ++readersFound;
            ::close(fd);
        }
    });
    struct StopWriter {
        std::atomic<bool>& done;
        std::thread& writer;
        QString fifo;
        ~StopWriter() {
            done = true;
            // Held open until the writer has gone: whenever it opens next, it meets this reader.
            const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (reader >= 0) ::close(reader);
        }
    } stopWriter{done, writer, fifo};
    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"a file that is not there", dir.filePath("vanished.png")},
        {"a text file", write("notes.png", "just some words")},
        {"an empty file", write("empty.png", "")},
        {"half a picture", write("half.png", png.left(png.size() / 2))},
        {"a folder", dir.filePath("folder.png")},
        {"a named pipe", fifo},
        {"a device", "/dev/zero"},
    };
    for (const bool asMask : {false, true}) {
        for (const auto& c : cases) {
            auto shown = v6RenderedStreamLayer::make("shown", "test");
            shown->setFrame(qtr::Rect(0, 0, 160, 90));
            qtr::testing::LogCapture log("masking", qtr::log::Level::info);
            auto apply = [&](const QString& path) {
                auto f = fill(Kind::URL);
                f.url = QUrl::fromLocalFile(path).toString().toStdString();
                if (asMask) {
                    shown->applyMaskToLayers(f, false, std::nullopt, {160, 90});
                } else {
                    shown->applyBackgroundToLayers(f, false, std::nullopt, {160, 90});
                }
                InputSpecificationState s(LayerType::image());
                asMask ? appearance::setBackgroundMask(s, f) : appearance::setBackground(s, f);
                shown->takeFillsAndFlips(testing::makeLayer("L", s));
                main->runUntilIdle();
            };
            auto target = [&] { return asMask ? shown->fullMask() : shown->backOfContentLayer(); };
            const std::string what = std::string(c.what) + (asMask ? " as mask" : " as background");
            apply(good);
            ASSERT_TRUE(qtr::platform::contentsPixels(target()->contents())) << what;
            apply(c.path);
            EXPECT_FALSE(qtr::platform::contentsPixels(target()->contents())) << what;
            EXPECT_EQ(log.count("Showing image from: " + QUrl::fromLocalFile(c.path).toString().toStdString() +
                                " - no contents"),
                      1u)
                << what;
            if (asMask) {
                EXPECT_EQ(shown->mask(), shown->fullMask()) << what;
            }
            // The layer still takes its other fill.
            if (asMask) {
                shown->applyBackgroundToLayers(colourFill(Color::sRGB(0, 0, 1)), false, std::nullopt, {160, 90});
                EXPECT_EQ(shown->backOfContentLayer()->backgroundColor(), (qtr::platform::Color{0, 0, 1, 1})) << what;
            } else {
                shown->applyMaskToLayers(fill(Kind::None), false, std::nullopt, {160, 90});
                EXPECT_FALSE(shown->mask()) << what;
            }
        }
    }
    EXPECT_EQ(readersFound.load(), 0) << "the named pipe was opened for reading";
}

// A symbol is drawn again only for a new name, a size change of more than 100 points, or its
// first positive size outside a live resize.
TEST_F(RenderedLayerTest, SymbolRedrawRules) {
    struct Step {
        std::string name;
        std::optional<qtr::Size> frameSize;
        bool doingResize;
        bool draws;
        std::string recordedHint;
    };
    const std::vector<Step> steps = {
        {"heart.fill", std::nullopt, false, true, "1080"},
        {"heart.fill", qtr::Size{1920, 1000}, false, false, "1080"},
        {"heart.fill", qtr::Size{1920, 900}, false, true, "900"},
        {"star.fill", qtr::Size{1920, 900}, false, true, "900"},
        {"star.fill", qtr::Size{1920, 0}, false, true, "0"},
        {"star.fill", qtr::Size{1920, 50}, true, false, "0"},
        {"star.fill", qtr::Size{1920, 50}, false, true, "50"},
        {"star.fill", qtr::Size{1920, 0}, true, false, "50"},
        {"star.fill", qtr::Size{1920, 300}, true, true, "300"},
    };
    layer->resetFullMaskLayer(symbolFill("heart.fill"));
    const auto mask = layer->fullMask();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        const int before = layer->symbolDrawCount();
        layer->applySFSymbol(symbolFill(s.name), s.doingResize, s.frameSize, mask, nullptr);
        EXPECT_EQ(layer->symbolDrawCount() - before, s.draws ? 1 : 0) << "step " << i;
        const auto state = layer->transientState();
        EXPECT_EQ(state.at("fullMask_pointHint"), s.recordedHint) << "step " << i;
    }
}

// A symbol background: the picture goes into the stencil, the back layer shows the fill's
// colour (white without one) through it; an unknown name draws no picture.
TEST_F(RenderedLayerTest, SymbolBackgroundUsesTheStencil) {
    layer->applyBackgroundToLayers(symbolFill("heart.fill"), false, std::nullopt, {1600, 900});
    const auto back = layer->backOfContentLayer();
    EXPECT_EQ(back->mask(), layer->backOfContentMaskLayer());
    EXPECT_TRUE(qtr::platform::contentsPixels(layer->backOfContentMaskLayer()->contents()));
    EXPECT_FALSE(qtr::platform::contentsPixels(back->contents()));
    EXPECT_EQ(back->backgroundColor(), qtr::platform::Color::white());

    layer->applySFSymbol(symbolFill("no.such.symbol.anywhere", Color::sRGB(0, 0, 1)), false, std::nullopt, back,
                         layer->backOfContentMaskLayer());
    EXPECT_FALSE(qtr::platform::contentsPixels(layer->backOfContentMaskLayer()->contents()));
    EXPECT_EQ(back->backgroundColor(), (qtr::platform::Color{0, 0, 1, 1}));
}

TEST_F(RenderedLayerTest, AppearanceOfTheWholeLayer) {
    struct Row {
        std::string what;
        LayerType type;
        std::map<std::string, std::string> parameters;
        float opacity;
        float lastOpacity;
        bool hidden;
        qtr::platform::ContentsGravity gravity;
    };
    using G = qtr::platform::ContentsGravity;
    const std::vector<Row> rows = {
        {"display", LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {{"opacity", "0.5"}}, 0.5f, 0.5f, false, G::resize},
        {"window", LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {{"opacity", "1"}}, 1.0f, 1.0f, false, G::resizeAspect},
        {"keypress", LayerType::keypress(), {{"opacity", "0.8"}}, 0.0f, 0.8f, false, G::resize},
        {"disabled image", LayerType::image(), {{"opacity", "1"}, {"enabled", "false"}}, 1.0f, 1.0f, true, G::resize},
        {"disconnected camera", LayerType::avfDevice("cam"), {{"opacity", "1"}, {"isConnected", "false"}}, 1.0f, 1.0f, true, G::resize},
    };
    for (const auto& r : rows) {
        auto params = r.parameters;
        params["cornerRadius"] = "12";
        params["borderWidth"] = "3";
        params["shadowDistance"] = "2";
        params["shadowRadius"] = "7";
        params["shadowOpacity"] = "50";
        auto presetLayer = layerWith(r.type, params);
        appearance::setShadowAngle(presetLayer.specification.mutableState(), 90);
        presetLayer.order = 7;
        run(layer->applyLayerProperties(presetLayer, false, std::make_shared<const FixedCaptureDeviceDirectory>()));
        EXPECT_EQ(layer->opacity(), r.opacity) << r.what;
        EXPECT_EQ(layer->lastOpacity(), r.lastOpacity) << r.what;
        EXPECT_EQ(layer->isHidden(), r.hidden) << r.what;
        EXPECT_EQ(layer->contentLayer()->contentsGravity(), r.gravity) << r.what;
        EXPECT_EQ(layer->zPosition(), 7) << r.what;
        EXPECT_EQ(layer->contentLayer()->cornerRadius(), 12) << r.what;
        EXPECT_EQ(layer->contentLayer()->border().width, 3) << r.what;
        EXPECT_EQ(layer->shadow().opacity, 0.5f) << r.what;
        EXPECT_EQ(layer->shadow().radius, 7) << r.what;
        EXPECT_NEAR(layer->shadow().offset.x, 2, 1e-9) << r.what;  // angle 90: (1, 0) times the distance
        EXPECT_NEAR(layer->shadow().offset.y, 0, 1e-9) << r.what;
    }
}

// The keypress text: an empty text hides the whole layer and lets the next change animate;
// a text brings the configured opacity back. Attributes are taken only from keypress layers.
TEST_F(RenderedLayerTest, KeypressText) {
    guiApplication();
    layer->setLastOpacity(0.8f);
    layer->setShowingTextLayer(true);
    EXPECT_TRUE(layer->isShowingTextLayer());
    layer->setText("");
    EXPECT_EQ(layer->opacity(), 0.0f);
    EXPECT_TRUE(layer->textLayer()->allowActions());
    layer->setText("⌘K");
    EXPECT_EQ(layer->opacity(), 0.8f);
    EXPECT_FALSE(layer->textLayer()->allowActions());
    EXPECT_EQ(layer->textLayer()->text()->string, "⌘K");

    const auto before = layer->textLayer()->text();
    layer->applyTextAttributes(layerWith(LayerType::avfDevice("cam"), {}));
    EXPECT_EQ(layer->textLayer()->text(), before);
    EXPECT_EQ(layer->textLayer()->truncation(), qtr::platform::LayerText::Truncation::none);

    InputSpecificationState s(LayerType::keypress());
    const auto families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    s.setParameter("textFontName", families.front().toStdString());
    s.setParameter("textFontSize", "64");
    layer->applyTextAttributes(testing::makeLayer("K", s));
    const auto text = layer->textLayer()->text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string, "⌘K");  // new attributes redraw the last text
    EXPECT_EQ(text->fontSize, 64);
    EXPECT_EQ(text->truncation, qtr::platform::LayerText::Truncation::start);
    layer->setText("A");
    EXPECT_EQ(layer->textLayer()->text()->fontSize, 64);  // a new text keeps the attributes

    // A text frame handed to the layer reaches the text.
    layer->setCaptureFrameNoAnimation(qtr::CapturedFrame(std::string("B")), qtr::RectWithBacking::empty());
    EXPECT_EQ(layer->textLayerString(), "B");

    layer->setShowingTextLayer(false);
    EXPECT_FALSE(layer->isShowingTextLayer());
    EXPECT_EQ(layer->textLayer()->text()->string, "");
}

// Every text the keypress constructor makes for a key: the named keys of every key code,
// held modifiers (symbols), and the keys it writes as symbols of its own.
std::vector<std::string> keypressKeyTexts() {
    std::set<std::string> texts;
    for (int code = 0; code < 256; ++code)
        if (auto name = KeypressStringConstructor::functionKeyName(static_cast<std::uint16_t>(code))) texts.insert(*name);
    using Event = InteractionEvent;
    const std::uint64_t all = Event::shiftMask | Event::controlMask | Event::optionMask | Event::commandMask;
    for (bool always : {false, true}) {
        auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
        KeypressStringConstructor::Options options;
        options.alwaysShowModifiers = always;
        auto constructor = KeypressStringConstructor::make(options, clock);
        auto sub = constructor->stringPublisher().sink(
            [&](const KeypressStringConstructor::KeypressString& v) { texts.insert(v.string); });
        double t = 0;
        for (const char* chars : {"\x1b", "\r", "\t", " ", "\x7f"}) {
            t += 5;  // a new text each time
            constructor->addKeypress({Event::flagsChanged, 56, t, "", all, false});
            constructor->addKeypress({Event::keyDown, 0, t + 0.1, chars, all, false});
            constructor->addKeypress({Event::flagsChanged, 56, t + 0.2, "", 0, false});
        }
    }
    texts.erase("");
    return {texts.begin(), texts.end()};
}

// The key symbols draw in every font a keypress layer may name, a font no longer installed
// included: no character is the font's missing glyph, and each user-perceived character
// (a key cap with its digit, the help key's circle with its question mark) comes whole from
// one font, so that the cap encloses its digit.
TEST_F(RenderedLayerTest, KeySymbolsDrawWithoutMissingGlyphs) {
    guiApplication();
    ASSERT_TRUE(QFontDatabase::hasFamily("Symbola")) << "the key symbols' font: scripts/install-deps installs fonts-symbola";
    const auto texts = keypressKeyTexts();
    for (const std::string expected : {"␛", "⌘", "⇧", "⌥", "↩", "⇥", "⌫", "␣", "1⃣", "?⃝", "⎋"})
        ASSERT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(expected) != std::string::npos; }))
            << expected;

    layer->setShowingTextLayer(true);
    for (const std::string font : {"Tahoma-Bold", "DejaVu Sans", "Nimbus Sans", "URW Gothic", "DejaVu Serif"}) {
        if (font != "Tahoma-Bold" && !QFontDatabase::hasFamily(QString::fromStdString(font))) continue;
        InputSpecificationState s(LayerType::keypress());
        s.setParameter("textFontName", font);
        s.setParameter("textFontSize", "96");
        layer->applyTextAttributes(testing::makeLayer("K", s));
        for (const auto& key : texts) {
            layer->setText(key);
            const auto shown = layer->textLayer()->text();
            ASSERT_TRUE(shown);
            const auto layout = qtr::platform::layOutText(*shown, 4000);
            const QString string = layout->text();
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
            qsizetype start = 0;
            for (qsizetype end = finder.toNextBoundary(); end > start; start = end, end = finder.toNextBoundary()) {
                const QString cluster = string.mid(start, end - start);
                if (cluster.trimmed().isEmpty()) continue;
                const auto runs = layout->glyphRuns(static_cast<int>(start), static_cast<int>(end - start));
                QStringList fonts;
                for (const auto& run : runs) {
                    fonts << run.rawFont().familyName();
                    for (const auto glyph : run.glyphIndexes())
                        EXPECT_NE(glyph, 0u) << font << ": \"" << cluster.toStdString() << "\" of \"" << key
                                             << "\" is the missing glyph of " << run.rawFont().familyName().toStdString();
                }
                EXPECT_EQ(runs.size(), 1) << font << ": \"" << cluster.toStdString() << "\" of \"" << key
                                          << "\" comes from " << fonts.join(", ").toStdString();
            }
        }
    }
}

// A keypress layer whose font is no longer installed keeps the name it stored and still
// draws its keys, in the fallback font.
TEST_F(RenderedLayerTest, AGoneFontDrawsInTheFallback) {
    guiApplication();
    InputSpecificationState s(LayerType::keypress());
    s.setParameter("textFontName", "Font That Went Away");
    const auto keypress = testing::makeLayer("K", s);
    layer->setShowingTextLayer(true);
    layer->applyTextAttributes(keypress);
    layer->setText("⌘K␛");
    EXPECT_EQ(keypress.state().parameter("textFontName"), "Font That Went Away");
    const auto shown = layer->textLayer()->text();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->fontName, "Font That Went Away");
    EXPECT_EQ(QFontInfo(QFont(QString::fromStdString(shown->fontName))).family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    EXPECT_EQ(shown->fontSize, 80);
    const auto picture = qtr::platform::rasterizeText(*shown, 400, 120);
    ASSERT_TRUE(picture);
    int lit = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x)
            lit += picture->data()[static_cast<std::size_t>(y) * picture->stride() + static_cast<std::size_t>(x) * 4 + 3] > 128;
    EXPECT_GT(lit, 400) << "the keys are drawn";
}

// The text style of a keypress layer as drawn: "Filled" the glyphs in the fill colour alone,
// "Stroked" only their outline in the stroke colour ("Stroke Width" pixels wide, the glyphs'
// insides bare), "Both" the filled glyphs with that outline.
TEST_F(RenderedLayerTest, TextStylesDrawFillOutlineOrBoth) {
    guiApplication();
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
    struct Count {
        int fill = 0, outline = 0;
        std::vector<bool> opaque;
    };
    auto draw = [&](const std::string& type) {
        InputSpecificationState s(LayerType::keypress());
        s.setParameter("textFontName", "DejaVu Sans");
        s.setParameter("textFontSize", "110");
        s.setParameter("textRenderType", type);
        s.setParameter("textStrokeWidth", "6.0");
        keypress::setTextFillColor(s, Color::sRGB(1, 0, 0));
        keypress::setTextStrokeColor(s, Color::sRGB(0, 0, 1));
        layer->setShowingTextLayer(true);
        layer->applyTextAttributes(testing::makeLayer("K", s));
        layer->setText("HM");
        const auto shown = layer->textLayer()->text();
        EXPECT_TRUE(shown);
        Count c;
        if (!shown) return c;
        const auto picture = qtr::platform::rasterizeText(*shown, 320, 160);
        EXPECT_TRUE(picture);
        if (!picture) return c;
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x) {
                const std::uint8_t* p = picture->data() + static_cast<std::size_t>(y) * picture->stride() +
                                        static_cast<std::size_t>(x) * 4;  // B, G, R, A
                c.fill += p[2] > 200 && p[0] < 60 && p[3] > 200;
                c.outline += p[0] > 200 && p[2] < 60 && p[3] > 200;
                c.opaque.push_back(p[3] > 200);
            }
        return c;
    };
    const Count filled = draw("filled"), stroked = draw("stroked"), both = draw("both");
    EXPECT_GT(filled.fill, 1000);
    EXPECT_EQ(filled.outline, 0);
    EXPECT_EQ(stroked.fill, 0);
    EXPECT_GT(stroked.outline, 500);
    EXPECT_GT(both.fill, 500);
    EXPECT_GT(both.outline, 500);
    // Outline only: most of what "Filled" covers is bare inside the outline.
    int bare = 0;
    for (std::size_t i = 0; i < filled.opaque.size() && i < stroked.opaque.size(); ++i)
        bare += filled.opaque[i] && !stroked.opaque[i];
    EXPECT_GT(bare, filled.fill / 3);
}

TEST(ClickOpacityTest, TimingFunctionNames) {
    struct Row {
        std::string name;
        double from, to;
        bool autoreverses;
        double duration;
        bool timed;
    } rows[] = {
        {"easeIn", 0, 1, false, 1.0, true},       {"easeOut", 1, 0, false, 1.0, true},
        {"easeInEaseOut", 0, 1, true, 0.5, true}, {"linear", 0, 1, true, 0.5, true},
        {"none", 1, 1, false, 1.0, false},        {"bounce", 1, 1, false, 1.0, false},
    };
    for (const auto& r : rows) {
        const auto o = v6RenderedStreamLayer::clickOpacity(r.name, 1.0);
        EXPECT_EQ(o.from, r.from) << r.name;
        EXPECT_EQ(o.to, r.to) << r.name;
        EXPECT_EQ(o.autoreverses, r.autoreverses) << r.name;
        EXPECT_EQ(o.duration, r.duration) << r.name;
        EXPECT_EQ(o.timing.has_value(), r.timed) << r.name;
    }
}

// One click, one sublayer "animation-<UUID>" of 35 × scaling points at the click, whose
// opacity follows the table on the layer's clock and which is gone once the animation ends.
TEST_F(RenderedLayerTest, ClickAnimationFramesOnTheManualClock) {
    struct Row {
        std::string timing;
        double scaling;
        std::vector<std::pair<double, double>> opacityAt;  // seconds after the click, opacity
    };
    const std::vector<Row> rows = {
        {"easeInEaseOut", 1, {{0.0, 0.0}, {0.5, 1.0}, {0.75, 0.5}}},
        {"easeOut", 2, {{0.0, 1.0}, {0.99, 0.0}}},
        {"linear", 1, {{0.25, 0.5}, {0.5, 1.0}, {0.75, 0.5}}},
        {"none", 1, {{0.0, 1.0}, {0.5, 1.0}, {0.99, 1.0}}},
    };
    for (const auto& r : rows) {
        clock += 100;
        AnimationSettings settings = AnimationSettings::defaultLeft();
        settings.timingFunctionName = r.timing;
        settings.duration = 1.0;
        settings.scaling = r.scaling;
        layer->addClickAnimation({200, 100}, settings);
        const auto added = animationLayers(*layer);
        ASSERT_EQ(added.size(), 1u) << r.timing;
        const auto& mark = added.front();
        EXPECT_EQ(mark->name()->size(), std::string("animation-").size() + 36) << r.timing;
        EXPECT_EQ(mark->bounds().size, (qtr::Size{35 * r.scaling, 35 * r.scaling})) << r.timing;
        EXPECT_EQ(mark->position(), (qtr::Point{200, 100})) << r.timing;
        EXPECT_EQ(mark->zPosition(), 1002) << r.timing;
        for (const auto& [t, opacity] : r.opacityAt) {
            const auto snap = LayerSnapshot::capture(*layer, clock + t);
            const auto* shown = findSnapshot(snap, "animation-");
            ASSERT_TRUE(shown) << r.timing << " at " << t;
            EXPECT_NEAR(shown->state.opacity, opacity, 0.02) << r.timing << " at " << t;
        }
        LayerSnapshot::capture(*layer, clock + 1.01);
        EXPECT_TRUE(animationLayers(*layer).empty()) << r.timing;
    }
}

TEST_F(RenderedLayerTest, ClickWithoutAPictureShowsADisc) {
    AnimationSettings settings = AnimationSettings::defaultRight();
    settings.symbolName = "no.such.symbol.anywhere";
    settings.scaling = 1;
    settings.color = CodableColor(Color::sRGB(1, 0, 0));
    layer->addClickAnimation({10, 10}, settings);
    const auto added = animationLayers(*layer);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_FALSE(qtr::platform::contentsPixels(added.front()->contents()));
    EXPECT_EQ(added.front()->backgroundColor(), (qtr::platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(added.front()->cornerRadius(), 17.5);

    settings.symbolName = kDefaultClickSymbolName;
    layer->addClickAnimation({10, 10}, settings);
    bool pictured = false;
    for (const auto& mark : animationLayers(*layer)) pictured |= qtr::platform::contentsPixels(mark->contents()) != nullptr;
    EXPECT_TRUE(pictured);
}

class RecordingHook final : public v6RenderedStreamLayer::FrameHook {
public:
    void frameShown(const qtr::CapturedFrame& frame) override { texts.push_back(frame.text.value_or("")); }
    void layerCleanup() override { ++cleanups; }
    std::vector<std::string> texts;
    int cleanups = 0;
};

TEST_F(RenderedLayerTest, FrameHookSeesFramesShownWithoutAnimationAndTheCleanup) {
    auto hook = std::make_shared<RecordingHook>();
    layer->setFrameHook(hook);
    layer->setCaptureFrameNoAnimation(qtr::CapturedFrame(std::string("one")), qtr::RectWithBacking::empty());
    layer->setCaptureFrame(qtr::CapturedFrame(std::string("animated")), qtr::RectWithBacking::empty(), true);
    layer->setCaptureFrameNoAnimation(qtr::CapturedFrame(std::string("two")), qtr::RectWithBacking::empty());
    EXPECT_EQ(hook->texts, (std::vector<std::string>{"one", "two"}));
    layer->cleanupLayerAndMasking(true);
    EXPECT_EQ(hook->cleanups, 1);
    layer->setFrameHook(nullptr);
    layer->setCaptureFrameNoAnimation(qtr::CapturedFrame(std::string("three")), qtr::RectWithBacking::empty());
    EXPECT_EQ(hook->texts.size(), 2u);
}

// Drawn by the CPU compositor: the picture mirrors with the flip, and the background fill
// shows where there is no picture.
TEST_F(RenderedLayerTest, FillsAndFlipsAreDrawn) {
    constexpr int W = 80, H = 40;
    qtr::platform::CompositorOptions options;
    options.width = W;
    options.height = H;
    options.backend = qtr::platform::CompositorBackend::cpu;
    auto created = qtr::platform::makeCompositor(options);
    ASSERT_TRUE(created.compositor);
    auto draw = [&](const std::shared_ptr<v6RenderedStreamLayer>& l) {
        auto target = qtr::platform::PixelBuffer::create(W, H);
        auto drawn = created.compositor->render(LayerSnapshot::capture(*l, clock), target);
        created.compositor->flush();
        return drawn;
    };
    // BGRA at (x, y) from the top left.
    auto pixel = [](const qtr::platform::PixelBufferRef& p, int x, int y) {
        const auto* px = p->data() + static_cast<std::size_t>(y) * p->stride() + static_cast<std::size_t>(x) * 4;
        return std::array<int, 4>{px[2], px[1], px[0], px[3]};
    };
    auto fresh = [&] {
        auto l = v6RenderedStreamLayer::make("drawn", "test");
        l->setFrame(qtr::Rect(0, 0, W, H));
        l->layoutIfNeeded();
        l->layoutSublayers();
        return l;
    };

    // Left half white, right half black.
    auto surface = qtr::platform::PixelBuffer::create(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            auto* px = surface->data() + static_cast<std::size_t>(y) * surface->stride() + static_cast<std::size_t>(x) * 4;
            const std::uint8_t v = x < W / 2 ? 255 : 0;
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    const qtr::CapturedFrame frame(surface, qtr::Rect(0, 0, W, H), 1.0, 1.0, nullptr, std::nullopt, std::nullopt);
    auto shown = fresh();
    shown->setCaptureFrameNoAnimation(frame, qtr::RectWithBacking::empty());
    auto picture = draw(shown);
    EXPECT_EQ(pixel(picture, 10, 20), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(picture, 70, 20), (std::array<int, 4>{0, 0, 0, 255}));
    shown->takeFillsAndFlips(layerWith(LayerType::image(), {{"flipHorizontal", "true"}}));
    shown->applyFlipAndScale();
    picture = draw(shown);
    EXPECT_EQ(pixel(picture, 10, 20), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(picture, 70, 20), (std::array<int, 4>{255, 255, 255, 255}));

    auto background = fresh();
    background->applyBackgroundToLayers(colourFill(Color::sRGB(1, 0, 0)), false, std::nullopt, {W, H});
    EXPECT_EQ(pixel(draw(background), 40, 20), (std::array<int, 4>{255, 0, 0, 255}));

    // A mask fill lets the picture through by its alpha (onto the opaque black canvas).
    struct MaskCase {
        double alpha;
        int expected;  // the white half's red, green and blue
    };
    for (const MaskCase c : {MaskCase{1.0, 255}, MaskCase{0.5, 128}, MaskCase{0.0, 0}}) {
        auto masked = fresh();
        masked->setCaptureFrameNoAnimation(frame, qtr::RectWithBacking::empty());
        masked->applyMaskToLayers(colourFill(Color::sRGB(1, 1, 1, c.alpha)), false, std::nullopt, {W, H});
        masked->layoutSublayers();
        const auto p = pixel(draw(masked), 10, 20);
        EXPECT_NEAR(p[0], c.expected, 2) << "mask alpha " << c.alpha;
        EXPECT_NEAR(p[1], c.expected, 2) << "mask alpha " << c.alpha;
        EXPECT_EQ(pixel(draw(masked), 70, 20), (std::array<int, 4>{0, 0, 0, 255})) << "mask alpha " << c.alpha;
    }
}


// Hierarchical drawing reaches the recorded click as the settings' preview shows it: a
// band of the lighter second tone (35 % of the tint's alpha) around the symbol, where flat
// drawing has only the tint's antialiased edge.
TEST_F(RenderedLayerTest, HierarchicalDrawingGivesTheRecordedClickItsSecondTone) {
    auto softPixels = [&](bool hierarchical) {
        AnimationSettings settings = AnimationSettings::defaultLeft();
        settings.symbolName = kDefaultClickSymbolName;
        settings.color = CodableColor(Color::sRGB(1, 0, 0));
        settings.scaling = 2;
        settings.useHeirarchical = hierarchical;
        clock += 100;
        layer->addClickAnimation({100, 100}, settings);
        int soft = 0;
        for (const auto& mark : animationLayers(*layer)) {
            const auto pixels = qtr::platform::contentsPixels(mark->contents());
            if (!pixels) continue;
            EXPECT_EQ(mark->bounds().size, (qtr::Size{70, 70})) << "the mark keeps its side";
            for (int y = 0; y < pixels->height(); ++y)
                for (int x = 0; x < pixels->width(); ++x) {
                    const int alpha = pixels->data()[y * pixels->stride() + 4 * x + 3];
                    if (alpha > 70 && alpha < 110) ++soft;  // near 35 % of opaque
                }
        }
        LayerSnapshot::capture(*layer, clock + 5);  // the animation ends
        return soft;
    };
    const int flat = softPixels(false);
    const int tones = softPixels(true);
    EXPECT_GT(tones, 3 * std::max(flat, 10)) << "flat " << flat << ", hierarchical " << tones;
}

}  // namespace
}  // namespace dovovo
