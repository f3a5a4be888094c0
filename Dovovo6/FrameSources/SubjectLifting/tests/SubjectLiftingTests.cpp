#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/FrameSources/SubjectLifting/SubjectLifter.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/FrameSources/FrameSource/tests/FrameSourceTestSupport.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace dovovo;
using namespace std::chrono_literals;
using qtr::platform::PixelBuffer;
using qtr::platform::PixelBufferRef;
namespace vision = qtr::platform::vision;

namespace {

// A camera-like frame: an even grey-green picture, nobody in it.
qtr::platform::CaptureSampleRef sample(int w = 320, int h = 180) {
    auto pixels = PixelBuffer::create(w, h);
    pixels->fillBGRA(60, 140, 90, 255);
    auto s = std::make_shared<qtr::platform::CaptureSample>();
    s->pixels = pixels;
    s->presentationTime = qtr::platform::MediaTime::hostNow();
    return s;
}

qtr::CapturedFrame frame(int w = 320, int h = 180) { return *qtr::CapturedFrame::fromAVFSampleBuffer(sample(w, h)); }

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 20s) {
    return qtr::testing::eventually(condition, limit);
}

// Waits until everything queued on the render actor so far has run.
void drainRenderActor() { dovovo::v6RenderActor(*qtr::ActorFactory::processDefault()).sync([] {}); }

std::shared_ptr<qtr::RenderedStreamLayer> layer(double w, double h) {
    auto l = qtr::RenderedStreamLayer::make("Camera");
    l->setFrame(qtr::Rect(0, 0, w, h));
    l->layoutSublayers();
    return l;
}

std::vector<qtr::platform::LayerFilter> filters(const qtr::RenderedStreamLayer& l) { return l.contentLayer()->filters(); }

PixelBufferRef filterMask(const qtr::RenderedStreamLayer& l) {
    auto f = filters(l);
    if (f.size() != 1) return nullptr;
    auto p = std::get_if<PixelBufferRef>(&f.front().maskImage);
    return p ? *p : nullptr;
}

// A 16x9 mask whose left half is the person.
PixelBufferRef leftHalfMask() {
    auto m = vision::Mask::filled(16, 9, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x) m.pixels[y * 16 + x] = 255;
    return vision::maskPixelBuffer(m);
}

bool hasValuesBetween(const PixelBuffer& mask) {
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const auto v = mask.planeData(0)[y * mask.bytesPerRow(0) + x];
            if (v != 0 && v != 255) return true;
        }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- the lifter

TEST(SubjectLifter, StartsBalancedWithSmoothingFiveAndNobody) {
    SubjectLifter lifter;
    EXPECT_EQ(lifter.segmentationLevel(), 1);
    EXPECT_EQ(lifter.smoothingAmount(), 5.0);
    EXPECT_FALSE(lifter.humanDetection());
    EXPECT_FALSE(lifter.lastSeenHumanResponse());
    std::vector<std::vector<HumanObservation>> seen;
    auto sub = lifter.humans().sink([&](const auto& h) { seen.push_back(h); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.front().empty());
}

TEST(SubjectLifter, QualitySetsTheLevelOnlyWhenItChanges) {
    SubjectLifter lifter;
    struct Step {
        SubjectLiftingQuality quality;
        int level, changes;
    };
    const Step steps[] = {{SubjectLiftingQuality::balanced, 1, 0},
                          {SubjectLiftingQuality::high, 0, 1},
                          {SubjectLiftingQuality::high, 0, 1},
                          {SubjectLiftingQuality::fast, 2, 2},
                          {SubjectLiftingQuality::fast, 2, 2}};
    for (const auto& s : steps) {
        lifter.setQuality(s.quality);
        EXPECT_EQ(lifter.segmentationLevel(), s.level) << description(s.quality);
        EXPECT_EQ(lifter.levelChanges(), s.changes) << description(s.quality);
    }
}

TEST(SubjectLifter, AFrameWithoutAPersonStillSendsAnEmptyMaskAndNoPeople) {
    SubjectLifter lifter;
    lifter.setQuality(SubjectLiftingQuality::fast);
    std::vector<MaskBuffers> masks;
    int humanSends = 0;
    auto m = lifter.masks().sink([&](const MaskBuffers& b) { masks.push_back(b); });
    auto h = lifter.humans().sink([&](const auto&) { ++humanSends; });
    lifter.process(sample(640, 360));
    ASSERT_EQ(masks.size(), 1u);  // published before process() returned
    ASSERT_EQ(masks.front().size(), 1u);
    const auto& buffer = masks.front().front();
    EXPECT_EQ(buffer->width(), 160);
    EXPECT_EQ(buffer->height(), 90);
    EXPECT_EQ(vision::maskFromPixelBuffer(*buffer).fraction(), 0.0);
    EXPECT_EQ(humanSends, 1);  // only the current value on subscription: detection is off
    EXPECT_FALSE(lifter.lastSeenHumanResponse());

    // A sample without a picture throws and publishes nothing.
    auto empty = std::make_shared<qtr::platform::CaptureSample>();
    EXPECT_THROW(lifter.process(empty), vision::VisionError);
    EXPECT_EQ(masks.size(), 1u);
}

TEST(SubjectLifter, AWaitWithoutFramesEndsAfterASecondWithDetectionOff) {
    SubjectLifter lifter;
    const auto start = std::chrono::steady_clock::now();
    qtr::syncWait(lifter.waitForHumans());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1000ms);  // four sleeps of 300 ms: the last check after 1.2 s
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(lifter.humanDetection());
    EXPECT_FALSE(lifter.lastSeenHumanResponse());
}

TEST(SubjectLifter, AWaitEndsWithTheFirstSearchedFrameEvenWhenNobodyIsThere) {
    SubjectLifter lifter;
    std::vector<std::vector<HumanObservation>> seen;
    auto sub = lifter.humans().sink([&](const auto& h) { seen.push_back(h); });
    std::atomic<bool> stop{false};
    std::atomic<bool> detectedDuringWait{false};
    // Frames come only once the wait has turned detection on, so the first of them is the
    // first searched one however slowly each frame is processed.
    std::thread feeder([&] {
        qtr::testing::eventually([&] { return stop.load() || lifter.humanDetection(); }, 30s);
        if (lifter.humanDetection()) detectedDuringWait = true;
        while (!stop.load()) {
            lifter.process(sample());
            std::this_thread::sleep_for(20ms);  // frames at about a camera's pace, not a flood
        }
    });
    qtr::syncWait(lifter.waitForHumans());
    stop = true;
    feeder.join();
    EXPECT_TRUE(detectedDuringWait.load());
    EXPECT_FALSE(lifter.humanDetection());
    ASSERT_TRUE(lifter.lastSeenHumanResponse());
    EXPECT_TRUE(lifter.lastSeenHumanResponse()->empty());
    ASSERT_GE(seen.size(), 2u);  // the first subscription value, then the search's result
    EXPECT_TRUE(seen.back().empty());
}

// ---------------------------------------------------------------- the person mask

TEST(PersonMask, SettingUpTwiceOnlyReplacesTheFrameSize) {
    auto l = layer(320, 180);
    auto mask = PersonMask::make(l);
    EXPECT_FALSE(mask->isOn());
    EXPECT_TRUE(filters(*l).empty());
    mask->setupPersonMask(qtr::Size(1280, 720));
    ASSERT_TRUE(mask->isOn());
    const auto lifter = mask->subjectLifter();
    ASSERT_EQ(filters(*l).size(), 1u);
    // Until the first mask the filter has no inputs: the content shows unmasked.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(filters(*l).front().maskImage));
    mask->setupPersonMask(qtr::Size(640, 480));
    EXPECT_EQ(mask->subjectLifter(), lifter);
    EXPECT_EQ(mask->lastSeenFrameSize(), qtr::Size(640, 480));
    EXPECT_EQ(filters(*l).size(), 1u);
    mask->setupPersonMask(std::nullopt);
    EXPECT_FALSE(mask->lastSeenFrameSize());
}

TEST(PersonMask, ShownFramesAreLiftedAndTheirMaskClearsTheBackground) {
    auto l = layer(64, 36);
    auto mask = PersonMask::make(l);
    mask->frameShown(frame());  // masking off: ignored
    mask->setupPersonMask(qtr::Size(320, 180));
    mask->subjectLifter()->setQuality(SubjectLiftingQuality::fast);
    const auto shown = frame();
    mask->frameShown(shown);
    ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
    const auto f = filters(*l).front();
    // The filter shows a copy of the lifted picture (the capture's buffer goes back to its
    // pool), through the mask of a frame without anybody: all background.
    auto input = std::get_if<PixelBufferRef>(&f.inputImage);
    ASSERT_TRUE(input && *input);
    EXPECT_NE(*input, shown.surface);
    EXPECT_EQ((*input)->width(), 320);
    EXPECT_EQ(std::memcmp((*input)->data(), shown.surface->data(), 320 * 4), 0);
    EXPECT_EQ(vision::maskFromPixelBuffer(*filterMask(*l)).fraction(), 0.0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.backgroundImage));  // clear
}

TEST(PersonMask, ThePictureOnShowWhenMaskingStartsIsLiftedWithoutAnotherFrame) {
    auto l = layer(64, 36);
    const auto still = frame();
    l->setCaptureFrameNoAnimation(still, qtr::RectWithBacking::empty());
    auto mask = PersonMask::make(l);
    mask->setupPersonMask(qtr::Size(320, 180));
    ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
    const auto f = filters(*l).front();
    auto input = std::get_if<PixelBufferRef>(&f.inputImage);
    ASSERT_TRUE(input && *input);
    EXPECT_EQ(std::memcmp((*input)->data(), still.surface->data(), 320 * 4), 0);
}

TEST(PersonMask, TheMaskCutsTheLiftedPictureInTheComposition) {
    auto root = qtr::platform::Layer::make("root");
    root->setFrame(qtr::Rect(0, 0, 64, 36));
    root->setBackgroundColor(qtr::platform::Color::rgba8(255, 0, 0));
    auto l = layer(64, 36);
    root->addSublayer(l);
    auto mask = PersonMask::make(l);
    mask->setupPersonMask(qtr::Size(320, 180));
    mask->subjectLifter()->setQuality(SubjectLiftingQuality::balanced);  // no smoothing
    mask->frameShown(frame());
    ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
    qtr::syncWait([](std::shared_ptr<PersonMask> m) -> qtr::Task<void> {
        co_await qtr::on(v6RenderActor(*m->actorFactory()));
        m->setPersonMask(MaskBuffers{leftHalfMask()});
    }(mask));

    qtr::platform::CompositorOptions options;
    options.width = 64;
    options.height = 36;
    options.backend = qtr::platform::CompositorBackend::cpu;
    auto compositor = qtr::platform::makeCompositor(options).compositor;
    ASSERT_TRUE(compositor);
    auto target = PixelBuffer::create(64, 36);
    auto out = compositor->render(qtr::platform::LayerSnapshot::capture(*root), target);
    compositor->flush();
    ASSERT_TRUE(out);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = out->data() + y * out->stride() + x * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(8, 18), (std::array<int, 3>{60, 140, 90}));  // the person: the picture
    EXPECT_EQ(pixel(56, 18), (std::array<int, 3>{0, 0, 255}));   // the background: the red below
}

TEST(PersonMask, SmoothingBlursTheMaskOnlyAtTheFastLevel) {
    struct Case {
        SubjectLiftingQuality quality;
        double smoothing;
        bool blurred;
    };
    const Case cases[] = {{SubjectLiftingQuality::fast, 5, true},
                          {SubjectLiftingQuality::fast, 0, false},
                          {SubjectLiftingQuality::balanced, 5, false},
                          {SubjectLiftingQuality::high, 25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(description(c.quality) + " smoothing " + std::to_string(c.smoothing));
        auto l = layer(64, 36);
        auto mask = PersonMask::make(l);
        mask->setupPersonMask(qtr::Size(320, 180));
        mask->subjectLifter()->setQuality(c.quality);
        mask->subjectLifter()->setSmoothingAmount(c.smoothing);
        mask->frameShown(frame());
        ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
        const auto sharp = leftHalfMask();
        qtr::syncWait([](std::shared_ptr<PersonMask> m, PixelBufferRef b) -> qtr::Task<void> {
            co_await qtr::on(v6RenderActor(*m->actorFactory()));
            m->setPersonMask(MaskBuffers{b});
        }(mask, sharp));
        const auto applied = filterMask(*l);
        ASSERT_TRUE(applied);
        EXPECT_EQ(hasValuesBetween(*applied), c.blurred);
        EXPECT_EQ(applied == sharp, !c.blurred);
    }
}

TEST(PersonMask, PeopleArePlacedInTheLayerWhenTheFrameSizeIsKnown) {
    auto l = layer(1280, 720);
    auto mask = PersonMask::make(l);
    mask->setupPersonMask(qtr::Size(1920, 1080));
    // The lifter's first value (nobody) is placed on the render actor: let it land before
    // the people below, or it would arrive after them.
    for (int i = 0; i < 3; ++i) drainRenderActor();
    std::vector<std::pair<qtr::Rect, qtr::Point>> placed;
    mask->setPlacementHandler([&](const qtr::Rect& r, const qtr::Point& c) { placed.emplace_back(r, c); });
    auto person = [](double x, double y, double w, double h) { return HumanObservation{{x, y, w, h}, 1.0, true}; };

    // Centred: the frame rectangle (480, 270, 960, 540) is (320, 180, 640, 360) in the layer.
    mask->setHumans({person(0.25, 0.25, 0.5, 0.5)});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed.back().first, qtr::Rect(320, 180, 640, 360));
    EXPECT_EQ(placed.back().second, qtr::Point(640, 360));
    EXPECT_EQ(mask->humanRectOffsetFromCenterOfLayer(), qtr::Point(0, 0));

    // Two people: their union, to the right of the centre.
    mask->setHumans({person(0.5, 0.25, 0.25, 0.5), person(0.75, 0.5, 0.25, 0.25)});
    EXPECT_EQ(mask->humansRectangleFrameUniform(), (vision::UnitRect{0.5, 0.25, 0.5, 0.5}));
    EXPECT_EQ(mask->humanRectOffsetFromCenterOfLayer(), qtr::Point(320, 0));
    EXPECT_EQ(placed.back().first, qtr::Rect(640, 180, 640, 360));

    // Nobody: the rectangle is forgotten, the offset and the placement stay.
    mask->setHumans({});
    EXPECT_FALSE(mask->humansRectangleFrameUniform());
    EXPECT_EQ(mask->humanRectOffsetFromCenterOfLayer(), qtr::Point(320, 0));
    EXPECT_EQ(placed.size(), 2u);

    // Without a frame size only the unit rectangle follows the people.
    mask->setupPersonMask(std::nullopt);
    mask->setHumans({person(0.0, 0.0, 0.5, 0.5)});
    EXPECT_EQ(mask->humansRectangleFrameUniform(), (vision::UnitRect{0.0, 0.0, 0.5, 0.5}));
    EXPECT_EQ(mask->humanRectOffsetFromCenterOfLayer(), qtr::Point(320, 0));
    EXPECT_EQ(placed.size(), 2u);
}

TEST(PersonMask, RemovingShowsTheWholePictureAndEndsBothStreams) {
    qtr::testing::LogCapture log(qtr::V2Logging::layerSync(), qtr::log::Level::debug);
    auto l = layer(64, 36);
    auto mask = PersonMask::make(l);
    mask->setupPersonMask(qtr::Size(320, 180));
    mask->frameShown(frame());
    ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
    mask->setHumans({HumanObservation{{0.25, 0.25, 0.5, 0.5}, 1.0, true}});
    ASSERT_TRUE(mask->humanRectOffsetFromCenterOfLayer());

    mask->removePersonMask();
    EXPECT_FALSE(mask->isOn());
    EXPECT_FALSE(mask->subjectLifter());
    EXPECT_TRUE(filters(*l).empty());
    EXPECT_FALSE(mask->humansRectangleFrameUniform());
    EXPECT_FALSE(mask->humanRectOffsetFromCenterOfLayer());
    EXPECT_TRUE(eventually([&] { return log.count("PersonMask stream finished") == 1 && log.count("Humans stream finished") == 1; }));

    // Frames shown now are not lifted, and a late mask does not bring the filter back.
    mask->frameShown(frame());
    drainRenderActor();
    EXPECT_TRUE(filters(*l).empty());

    // Set up again: everything anew.
    mask->setupPersonMask(qtr::Size(320, 180));
    EXPECT_TRUE(mask->isOn());
    EXPECT_EQ(filters(*l).size(), 1u);
}

TEST(PersonMask, LayerSettingsSwitchMaskingAndFeedTheLifter) {
    auto l = layer(64, 36);
    InputSpecificationState state;
    state.setParameter("doSubjectLifting", "true");
    state.setParameter("subjectLiftQuality", "2");
    state.setParameter("subjectLiftSmoothing", "12");
    discovery::setNativeFrameSize(state, qtr::Size(1280, 720));
    std::atomic<int> applied{0};
    updatePersonMask(l, state, [&applied] { ++applied; });
    auto mask = personMaskOf(*l);
    ASSERT_TRUE(mask);
    ASSERT_TRUE(mask->isOn());
    EXPECT_EQ(mask->subjectLifter()->segmentationLevel(), 0);
    EXPECT_EQ(mask->subjectLifter()->smoothingAmount(), 12.0);
    EXPECT_EQ(mask->lastSeenFrameSize(), qtr::Size(1280, 720));

    // A second pass with another quality keeps the same lifter.
    state.setParameter("subjectLiftQuality", "0");
    const auto lifter = mask->subjectLifter();
    updatePersonMask(l, state, [&applied] { ++applied; });
    EXPECT_EQ(personMaskOf(*l), mask);
    EXPECT_EQ(mask->subjectLifter(), lifter);
    EXPECT_EQ(lifter->segmentationLevel(), 2);

    personMaskFrameShown(*l, frame());
    EXPECT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));
    EXPECT_TRUE(eventually([&] { return applied.load() >= 1; }));  // the layer is drawn again

    state.setParameter("doSubjectLifting", "false");
    updatePersonMask(l, state);
    EXPECT_FALSE(personMaskOf(*l));
    EXPECT_FALSE(mask->isOn());
    EXPECT_TRUE(filters(*l).empty());

    // A layer that never asked has no mask; frames shown by it cost nothing.
    auto other = layer(64, 36);
    updatePersonMask(other, state);
    EXPECT_FALSE(personMaskOf(*other));
    personMaskFrameShown(*other, frame());
}

TEST(PersonMask, ALayerThatGoesAwayTakesItsMaskAlong) {
    auto l = layer(64, 36);
    InputSpecificationState state;
    state.setParameter("doSubjectLifting", "true");
    updatePersonMask(l, state);
    std::weak_ptr<PersonMask> mask = personMaskOf(*l);
    ASSERT_FALSE(mask.expired());
    l.reset();
    auto other = layer(64, 36);
    updatePersonMask(other, state);  // any later pass lets go of masks of layers that are gone
    drainRenderActor();
    EXPECT_TRUE(mask.expired());
    removePersonMaskOf(*other);
    EXPECT_FALSE(personMaskOf(*other));
    EXPECT_TRUE(filters(*other).empty());
}

// ---------------------------------------------------------------- the application's layer

class PersonMaskOnApplicationLayer : public dovovo::testing::FrameSourceTest {};

TEST_F(PersonMaskOnApplicationLayer, FramesComeThroughTheLayerAndTheShapeMarksThePeople) {
    auto l = v6RenderedStreamLayer::make("layer-id", "#1:Preset/Camera");
    l->setBounds(qtr::Rect(0, 0, 1280, 720));
    l->layoutSublayers();
    InputSpecificationState state;
    state.setParameter("doSubjectLifting", "true");
    discovery::setNativeFrameSize(state, qtr::Size(1920, 1080));
    updatePersonMask(l, state);
    auto mask = personMaskOf(*l);
    ASSERT_TRUE(mask && mask->isOn());
    ASSERT_TRUE(l->frameHook());

    // The synchroniser's hand-over is left to the layer itself: no frame from outside.
    personMaskFrameShown(*l, frame());
    drainRenderActor();
    EXPECT_FALSE(filterMask(*l));
    l->setCaptureFrameNoAnimation(frame(), qtr::RectWithBacking::empty());
    ASSERT_TRUE(eventually([&] { return filterMask(*l) != nullptr; }));

    mask->setHumans({HumanObservation{{0.25, 0.25, 0.5, 0.5}, 1.0, true}});
    EXPECT_EQ(l->backgroundShapeRect()->bounds(), qtr::Rect(320, 180, 640, 360));
    EXPECT_EQ(l->backgroundShapeRect()->position(), qtr::Point(640, 360));
    EXPECT_EQ(l->backgroundShapePosition()->position(), qtr::Point(640, 360));

    // Switched off: the hook goes, the picture is whole again.
    state.setParameter("doSubjectLifting", "false");
    updatePersonMask(l, state);
    EXPECT_FALSE(l->frameHook());
    EXPECT_TRUE(filters(*l).empty());

    // On again, then the layer is cleaned up: masking ends with it.
    state.setParameter("doSubjectLifting", "true");
    updatePersonMask(l, state);
    ASSERT_TRUE(personMaskOf(*l));
    l->cleanupLayerAndMasking(true);
    EXPECT_FALSE(personMaskOf(*l));
    EXPECT_FALSE(l->frameHook());
    EXPECT_TRUE(filters(*l).empty());
}
