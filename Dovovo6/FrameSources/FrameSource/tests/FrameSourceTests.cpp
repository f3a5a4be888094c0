#include <gtest/gtest.h>

#include "Dovovo6/FrameSources/FrameSource/EmptyFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/FrameSources/FrameSource/TextFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/ImageFrameSource.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models2/store/tests/FakeTracer.h"
#include <QFile>
#include <QTemporaryDir>
#include "Dovovo6/FrameSources/FrameSource/tests/FrameSourceTestSupport.h"
#include "QTRShared2/Timing/MediaClock.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

// Subscribes to its own subject on start, as capture sources do, and names its clock.
class TickingSource : public FrameSource {
    friend class FrameSource;

public:
    qtr::rx::PassthroughSubject<int> ticks;
    std::shared_ptr<qtr::MediaClock> mediaClock = qtr::MediaClock::hostTimeClock();
    int updates = 0;

    qtr::Task<void> startFrameSource(bool) override {
        keep(ticks.publisher().sink([this](const int&) { sendFrame(qtr::CapturedFrame("tick")); }));
        co_await setNamedClock(qtr::NamedClock("Ticker", mediaClock));
    }
    qtr::Task<void> updateUsing(PresetLayer layer, SCKitAudioSyncInfo info, qtr::VideoRenderSettings s) override {
        co_await FrameSource::updateUsing(std::move(layer), std::move(info), std::move(s));
        ++updates;
    }
    qtr::Task<void> setClock(std::optional<qtr::NamedClock> c) { co_await setNamedClock(std::move(c)); }

protected:
    explicit TickingSource(PresetLayer layer) : FrameSource(std::move(layer)) {}
};

InputSpecificationState ofType(LayerType type) {
    InputSpecificationState s;
    s.setLayerTypeWithoutApplying(std::move(type));
    return s;
}

}  // namespace

TEST_F(FrameSourceTest, EachDeliveredValueIsCountedOncePerSubscriber) {
    auto source = FrameSource::create<TickingSource>(makeLayer("T"));
    run(source->startFrameSource(false));
    source->ticks.send(1);  // nobody listens
    EXPECT_EQ(source->fps()->totalFrameCount(), 0);
    {
        FrameRecorder a(*source), b(*source);
        source->ticks.send(1);
        EXPECT_EQ(source->fps()->totalFrameCount(), 2);
        ASSERT_EQ(a.frames().size(), 1u);
        EXPECT_EQ(a.frames()[0]->text, std::optional<std::string>("tick"));
    }
    FrameRecorder c(*source);
    source->ticks.send(1);
    EXPECT_EQ(source->fps()->totalFrameCount(), 3);
}

TEST_F(FrameSourceTest, CleanupOfANeverStartedSourceSendsOneNilAndLeavesNoClock) {
    auto source = FrameSource::create<TickingSource>(makeLayer("T"));
    FrameRecorder frames(*source);
    ClockAnnouncements clocks(source->id());
    run(source->cleanupForDestruction());
    ASSERT_EQ(frames.frames().size(), 1u);
    EXPECT_EQ(frames.nils(), 1u);
    EXPECT_FALSE(source->clock().has_value());
    EXPECT_EQ(clocks.created, 0);
    EXPECT_EQ(clocks.destroyed, 0);
}

TEST_F(FrameSourceTest, StopDropsSubscriptionsAndClockAndAStartBringsBothBack) {
    auto source = FrameSource::create<TickingSource>(makeLayer("T"));
    FrameRecorder frames(*source);
    ClockAnnouncements clocks(source->id());
    run(source->startFrameSource(false));
    EXPECT_EQ(clocks.created, 1);
    ASSERT_TRUE(source->clock().has_value());
    EXPECT_EQ(source->clock()->name(), "Ticker");

    run(source->stopFrameSource());
    EXPECT_EQ(source->subscriptionCount(), 0u);
    EXPECT_FALSE(source->clock().has_value());
    EXPECT_EQ(clocks.destroyed, 1);
    source->ticks.send(1);
    EXPECT_TRUE(frames.frames().empty());

    run(source->startFrameSource(true));
    source->ticks.send(1);
    EXPECT_EQ(frames.frames().size(), 1u);
    EXPECT_EQ(clocks.created, 2);

    run(source->stopFrameSource());
    run(source->cleanupForDestruction());
    EXPECT_EQ(frames.nils(), 1u);
    EXPECT_EQ(clocks.destroyed, 2);
}

TEST_F(FrameSourceTest, SameClockTwiceIsAnnouncedOnceAndClearingNothingAnnouncesNothing) {
    auto source = FrameSource::create<TickingSource>(makeLayer("T"));
    ClockAnnouncements clocks(source->id());
    run(source->setClock(std::nullopt));
    EXPECT_EQ(clocks.created + clocks.destroyed, 0);
    qtr::NamedClock clock("Cam", source->mediaClock);
    run(source->setClock(clock));
    run(source->setClock(clock));
    EXPECT_EQ(clocks.created, 1);
    EXPECT_EQ(clocks.destroyed, 0);
    run(source->setClock(qtr::NamedClock("Other", source->mediaClock)));
    EXPECT_EQ(clocks.created, 2);
    EXPECT_EQ(clocks.destroyed, 1);
}

TEST_F(FrameSourceTest, UpdateReplacesTheLayerCopyAlsoInSubclasses) {
    auto layer = makeLayer("Before");
    auto source = FrameSource::create<TickingSource>(layer);
    auto changed = layer;
    changed.name = "After";
    changed.specification.modifyState([](InputSpecificationState& s) { s.setParameter("opacity", "0.5"); });
    run(source->updateUsing(changed, {}, qtr::VideoRenderSettings()));
    EXPECT_EQ(source->updates, 1);
    EXPECT_EQ(source->layerCopy().name, "After");
    EXPECT_EQ(source->layerCopy().state().parameter("opacity"), std::optional<std::string>("0.5"));
    EXPECT_TRUE(source->layerCopy() == changed);
}

TEST_F(FrameSourceTest, ErrorsAreHeldUntilASuccessClearsThem) {
    class Failing : public FrameSource {
        friend class FrameSource;

    public:
        void fail() { sendError(std::make_exception_ptr(std::runtime_error("broken"))); }
        void succeed() { sendError(nullptr); }

    protected:
        explicit Failing(PresetLayer l) : FrameSource(std::move(l)) {}
    };
    auto source = FrameSource::create<Failing>(makeLayer("F"));
    EXPECT_EQ(source->currentError(), nullptr);
    source->fail();
    EXPECT_EQ(errorText(source->currentError()), "broken");
    source->succeed();
    EXPECT_EQ(source->currentError(), nullptr);
}

TEST_F(FrameSourceTest, LiveSourcesAreCountedUnderTheirTypeUntilReleased) {
    auto source = FrameSource::create<TickingSource>(makeLayer("T"));
    const auto id = source->id();
    auto listed = [&] {
        for (auto& i : qtr::InstanceCounter::shared().instances())
            if (i.id == id) return i.name;
        return std::string();
    };
    EXPECT_EQ(listed().rfind("TickingSource", 0), 0u) << listed();
    source.reset();
    EXPECT_EQ(listed(), "");
}

TEST_F(FrameSourceTest, FactoryMakesEmptySourcesForLayersWithoutPictures) {
    Preset preset("P");
    for (auto type : {LayerType::uiSeparator(), LayerType::uiSeparator2(), LayerType::uiSeparator3(), LayerType::empty()}) {
        auto layer = makeLayer("L", ofType(type));
        auto source = run(FrameSourceFactory::make(preset, layer));
        ASSERT_NE(source, nullptr) << type.caseName();
        EXPECT_NE(dynamic_cast<EmptyFrameSource*>(source.get()), nullptr) << type.caseName();
        EXPECT_EQ(source->layerCopy().id, layer.id);

        FrameRecorder frames(*source);
        run(source->prepare(qtr::VideoRenderSettings()));
        run(source->startFrameSource(false));
        run(source->updateUsing(layer, {}, qtr::VideoRenderSettings()));
        run(source->stopFrameSource());
        EXPECT_TRUE(frames.frames().empty());
        run(source->cleanupForDestruction());
        EXPECT_EQ(frames.frames().size(), 1u);
        EXPECT_EQ(frames.nils(), 1u);
    }
}

TEST_F(FrameSourceTest, TextSourceSendsEachKeypressTextAndClearsIt) {
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    auto store = KeypressStore::make(clock);
    auto layer = makeLayer("Keys", ofType(LayerType::keypress()));
    auto source = FrameSource::create<TextFrameSource>(layer, *store);
    FrameRecorder frames(*source);
    const auto key = TextFrameSource::keyFor(layer);

    // An update before the start reaches no constructor.
    auto withOptions = layer;
    withOptions.specification.mutableState().setParameter("textRenderOptions", "5");
    run(source->updateUsing(withOptions, {}, qtr::VideoRenderSettings()));
    EXPECT_EQ(store->keypressConstructor(key), nullptr);

    run(source->startFrameSource(false));
    ASSERT_NE(store->keypressConstructor(key), nullptr);
    store->handleInteractionEvent({InteractionEvent::keyDown, 0, 0.5, "a", 0, false});
    clock->advance(std::chrono::milliseconds(1000));
    store->handleInteractionEvent({InteractionEvent::keyDown, 11, 1.0, "b", 0, false});
    clock->advance(std::chrono::milliseconds(2000));
    std::vector<std::string> texts;
    for (auto& f : frames.frames()) texts.push_back(f->text.value_or("<none>"));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "ab", ""}));

    run(source->updateUsing(withOptions, {}, qtr::VideoRenderSettings()));
    auto options = store->keypressConstructor(key)->keypressConstructor()->options();
    EXPECT_TRUE(options.ignoreDuplicates && options.restrictToSingleChar);
    EXPECT_FALSE(options.forceToUpperCase || options.useWordyModifiers || options.alwaysShowModifiers);

    run(source->stopFrameSource());
    EXPECT_EQ(store->keypressConstructor(key), nullptr);
    run(source->startFrameSource(false));
    EXPECT_FALSE(store->keypressConstructor(key)->keypressConstructor()->options().ignoreDuplicates);
}

TEST_F(FrameSourceTest, ImageSourceSendsOneFramePerStartOrUpdateAndReportsBrokenFiles) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/picture.png";
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(path, "PNG"));
    auto layer = makeLayer("Image", image::makeImageSpecification(QUrl::fromLocalFile(path)).state());

    // A broken file first: an error, no frame.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    auto source = run(FrameSourceFactory::make(Preset("P"), layer));
    ASSERT_NE(dynamic_cast<ImageFrameSource*>(source.get()), nullptr);
    FrameRecorder frames(*source);
    run(source->startFrameSource(false));
    EXPECT_TRUE(frames.frames().empty());
    ASSERT_NE(source->currentError(), nullptr);
    EXPECT_NE(errorText(source->currentError()).find("cannotLoadImage"), std::string::npos);

    // Fixed, then updated: one frame of the picture's size, the error cleared.
    ASSERT_TRUE(picture.save(path, "PNG"));
    run(source->updateUsing(layer, {}, qtr::VideoRenderSettings()));
    ASSERT_EQ(frames.frames().size(), 1u);
    const auto frame = *frames.frames()[0];
    const qtr::RectWithBacking whole(qtr::Rect(0, 0, 1920, 1080), 1.0, true);
    EXPECT_EQ(frame.contentInfo.nativeSourceSize, whole);
    EXPECT_EQ(frame.contentInfo.clipRect, whole);
    EXPECT_EQ(frame.contentInfo.contentScale, 1.0);
    auto pixels = std::any_cast<qtr::platform::PixelBufferRef>(frame.contentsAccessor());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width(), 1920);
    EXPECT_EQ(pixels->data()[1], 200);  // B, G, R, A: green
    EXPECT_EQ(source->currentError(), nullptr);

    // Without a file nothing is sent and nothing reported.
    auto empty = run(FrameSourceFactory::make(Preset("P"), makeLayer("No file", ofType(LayerType::image()))));
    FrameRecorder none(*empty);
    run(empty->startFrameSource(false));
    EXPECT_TRUE(none.frames().empty());
    EXPECT_EQ(empty->currentError(), nullptr);
}

TEST_F(FrameSourceTest, WithTracingOnAnImageUpdateLoadsInsideOneSpanAndSendsTheSameFrame) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/picture.png";
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(path, "PNG"));
    auto layer = makeLayer("Image", image::makeImageSpecification(QUrl::fromLocalFile(path)).state());
    auto source = run(FrameSourceFactory::make(Preset("P"), layer));
    FrameRecorder frames(*source);
    dovovo::testing::TracingSwitches switches;
    auto tracer = std::make_shared<dovovo::testing::FakeTracer>();
    installTracer(tracer);
    run(source->updateUsing(layer, {}, qtr::VideoRenderSettings()));
    switches.set(true, false);
    run(source->updateUsing(layer, {}, qtr::VideoRenderSettings()));
    installTracer(nullptr);
    EXPECT_EQ(tracer->events(), (std::vector<std::string>{"start loading image from URL", "end loading image from URL"}));
    ASSERT_EQ(frames.frames().size(), 2u);
    EXPECT_EQ(frames.frames()[0]->contentInfo.nativeSourceSize, frames.frames()[1]->contentInfo.nativeSourceSize);
}
