#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QImage>
#include <QTemporaryDir>

#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Discovery/tests/DiscoveryTestSupport.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

using namespace dovovo;

namespace {

TEST(AspectScaleTransform, FitsAndCentresAndRefusesADegenerateSource) {
    struct Case {
        qtr::Size from, to;
        double scale, tx, ty;
    };
    for (const auto& c : std::vector<Case>{
             {{1920, 1080}, {1280, 1024}, 1280.0 / 1920.0, 0, 152},  // wider source: width factor
             {{1000, 1000}, {500, 800}, 0.5, 0, 150},
             {{1280, 720}, {1920, 1080}, 1.5, 0, 0},                 // equal ratios: height factor
             {{100, 200}, {400, 400}, 2, 100, 0},
             {{0, 200}, {400, 400}, 1, 0, 0},                        // zero width: identity
             {{200, 0}, {400, 400}, 1, 0, 0},
             {{0, 0}, {400, 400}, 1, 0, 0}}) {
        const auto t = aspectScaleTransform(c.from, c.to);
        const std::string what = platformSizeText(c.from) + " into " + platformSizeText(c.to);
        EXPECT_NEAR(t.m11, c.scale, 1e-9) << what;
        EXPECT_NEAR(t.m22, c.scale, 1e-9) << what;
        EXPECT_NEAR(t.tX, c.tx, 1e-9) << what;
        EXPECT_NEAR(t.tY, c.ty, 1e-9) << what;
        EXPECT_EQ(t.m12, 0);
        EXPECT_EQ(t.m21, 0);
    }
}

class NativeSizingTest : public dovovo::testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NativeSizingServices fixed;
        fixed.screens = [this] { return fixedScreens; };
        fixed.resolveWindow = [this](const qtr::PickerResult&, bool) { return window; };
        fixed.deviceFormatSize = [this](const std::string&) { return deviceSize; };
        services = NativeSizingServices::completed(std::move(fixed));
    }
    static InputSpecificationState displayLayer(const qtr::Screen& screen, qtr::ScreenCaptureKind kind) {
        InputSpecificationState s(LayerType::scKit(kind));
        s.setParameter("useSelected", "true");
        sckit::storeScreenInfo(s, screen.screenInfo());
        return s;
    }

    qtr::Screen retina{80, "Retina", {0, 0, 1000, 500}, 2.0, 1, 901, 2, 0};
    qtr::Screen plain{81, "Plain", {1000, 0, 1280, 720}, 1.0, 1, 902, 2, 1};
    std::vector<qtr::Screen> fixedScreens{retina, plain};
    std::optional<qtr::Rect> window;
    std::optional<qtr::Size> deviceSize;
    NativeSizingServices services;  // the fixed ones above, images the system's
};

TEST_F(NativeSizingTest, SizesByLayerType) {
    using K = qtr::ScreenCaptureKind;
    window = qtr::Rect{100, 100, 640, 480};  // on the retina screen
    deviceSize = qtr::Size{1280, 720};
    setDevices({dovovo::testing::camera("cam", "Cam"), dovovo::testing::microphone("mic", "Mic"),
                dovovo::testing::camera("dark", "Dark")});

    auto pickLayer = [] {
        InputSpecificationState s(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        qtr::PickerResult pick;
        pick.windowIds = {42};
        pick.windowTitles = {"Notes"};
        pick.applicationIds = {"notes"};
        sckit::setSingleWindowInfo(s, pick);
        return s;
    };
    auto deviceLayer = [](const std::string& id) {
        InputSpecificationState s(LayerType::avfDevice(id));
        s.setParameter("avDeviceID", id);
        return s;
    };
    InputSpecificationState bare;
    bare.setLayerTypeWithoutApplying(LayerType::scKit(K::applications));
    InputSpecificationState typeOnly;
    typeOnly.setLayerTypeWithoutApplying(LayerType::avfDevice("cam"));
    struct Case {
        std::string name;
        InputSpecificationState state;
        std::optional<qtr::Size> derived;
        qtr::Size orDefault;
    };
    std::vector<Case> cases{
        {"keypress", InputSpecificationState(LayerType::keypress()), std::nullopt, {1800, 220}},
        {"empty", InputSpecificationState(LayerType::empty()), std::nullopt, {1920, 1080}},
        {"separator", InputSpecificationState(LayerType::uiSeparator2()), std::nullopt, {0, 0}},
        {"display x2", displayLayer(retina, K::entireScreen), qtr::Size{2000, 1000}, {2000, 1000}},
        {"rectangle: whole display", displayLayer(plain, K::cropRectOnScreen), qtr::Size{1280, 720}, {1280, 720}},
        {"window on the x2 screen", pickLayer(), qtr::Size{1280, 960}, {1280, 960}},
        {"camera", deviceLayer("cam"), qtr::Size{1280, 720}, {1280, 720}},
        {"microphone", deviceLayer("mic"), qtr::Size{0, 0}, {0, 0}},
        {"device id only in the type", typeOnly, std::nullopt, {1920, 1080}},
        {"capture without parameters", bare, std::nullopt, {1920, 1080}},
    };
    // The window rule wins over a stored screen when "useSelected" is off.
    auto both = pickLayer();
    sckit::storeScreenInfo(both, plain.screenInfo());
    both.setParameter("useSelected", "false");
    cases.push_back({"window beats screen", both, qtr::Size{1280, 960}, {1280, 960}});
    for (const auto& c : cases) {
        EXPECT_EQ(deriveNativeFrameSize(c.state, *deviceDirectory, services), c.derived) << c.name;
        EXPECT_EQ(deriveNativeFrameSizeOrDefault(c.state, *deviceDirectory, services), c.orDefault) << c.name;
    }
    // A camera whose format reports nothing.
    deviceSize = qtr::Size{0, 0};
    EXPECT_EQ(deriveNativeFrameSize(deviceLayer("dark"), *deviceDirectory, services), std::nullopt);
    EXPECT_EQ(deriveNativeFrameSizeOrDefault(deviceLayer("dark"), *deviceDirectory, services), (qtr::Size{1920, 1080}));
    // A window that is gone.
    window.reset();
    EXPECT_EQ(deriveNativeFrameSizeOrDefault(pickLayer(), *deviceDirectory, services), (qtr::Size{1920, 1080}));
}

TEST_F(NativeSizingTest, MissingOrCorruptDisplayThrowsCannotFindScreen) {
    auto gone = displayLayer(retina, qtr::ScreenCaptureKind::entireScreen);
    fixedScreens = {plain};
    EXPECT_THROW(deriveNativeFrameSizeOrDefault(gone, *deviceDirectory, services), CannotFindScreenError);
    auto corrupt = gone;
    corrupt.setParameter("screen", coding::base64("{not json"));
    EXPECT_THROW(deriveNativeFrameSize(corrupt, *deviceDirectory, services), CannotFindScreenError);
    auto missing = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
    missing.setParameter("useSelected", "true");
    EXPECT_THROW(deriveNativeFrameSize(missing, *deviceDirectory, services), CannotFindScreenError);
}

TEST_F(NativeSizingTest, ImagesAreSizedByTheirPixelsAndUnreadableOnesThrow) {
    QTemporaryDir dir;
    const auto png = dir.filePath("a.png");
    QImage(300, 200, QImage::Format_RGB32).save(png);
    auto spec = image::makeImageSpecification(QUrl::fromLocalFile(png));
    EXPECT_EQ(deriveNativeFrameSize(spec.state(), *deviceDirectory, services), (qtr::Size{300, 200}));
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("garbage");
    }
    EXPECT_ANY_THROW(deriveNativeFrameSize(spec.state(), *deviceDirectory, services));
    QFile::remove(png);
    EXPECT_EQ(deriveNativeFrameSizeOrDefault(spec.state(), *deviceDirectory, services), (qtr::Size{1920, 1080}));
}

// Two application stores, each given services of its own that size images differently: the
// image layer each adds is sized by its own store's services, and so is the size discovery
// then gives it (an image needs no discovery: its size is derived again), never by the
// system's (the file's pixels) nor by the other store's.
TEST_F(NativeSizingTest, EachStoreSizesTheLayersItMakesWithItsOwnServices) {
    QTemporaryDir dir;
    const auto png = dir.filePath("logo.png");
    ASSERT_TRUE(QImage(300, 200, QImage::Format_RGB32).save(png));
    dovovo::testing::MainQueueScope main;
    qtr::detail::ExecutorScope onMain(&qtr::mainQueue(), &main.queue(), "com.qtr.main");
    struct Row {
        qtr::Size imageSize;
        std::shared_ptr<Dovovo6Store> store;
        QUuid presetID, layerID;
    };
    std::vector<Row> rows{{{640, 360}, nullptr, {}, {}}, {{320, 240}, nullptr, {}, {}}};
    for (auto& row : rows) {
        row.store = makeApplicationStore();
        NativeSizingServices own;
        own.imageSize = [size = row.imageSize](const QUrl&) { return size; };
        row.store->setNativeSizing(std::move(own));
    }
    for (auto& row : rows) {
        Preset p("P");
        row.store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        row.store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        const auto layer = addImageLayer(*row.store, QUrl::fromLocalFile(png), *row.store->getState().presets.selectedPreset());
        EXPECT_EQ(layer.transform.initialSize(), row.imageSize);
        row.presetID = p.id;
        row.layerID = layer.id;
    }
    for (const auto& row : rows) {
        auto stored = [&] { return row.store->layer(row.presetID, row.layerID); };
        ASSERT_TRUE(main.queue().runUntil(
            [&] {
                const auto layer = stored();
                return layer && discovery::discoveryState(layer->state()) == DiscoveryState::complete &&
                       discovery::pendingActions(layer->state()).empty();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(discovery::nativeFrameSize(stored()->state()), row.imageSize);
        EXPECT_EQ(stored()->transform.initialSize(), row.imageSize);
    }
    main.queue().runUntilIdle();
}

// Sizing reads a store's services while another thread gives the store new ones: every read
// sees one whole set of services, never one being replaced.
TEST_F(NativeSizingTest, ServicesReplacedWhileOtherThreadsSizeLayers) {
    const auto layer = displayLayer(retina, qtr::ScreenCaptureKind::entireScreen);
    const std::vector<qtr::Screen> screens{retina, plain};
    Dovovo6Store store;
    auto install = [&](int round) {
        NativeSizingServices services;
        // Each set owns its own copy of the screens, freed when the set is replaced.
        services.screens = [copy = screens, padding = std::vector<int>(64 + round % 7, round)] { return copy; };
        store.setNativeSizing(std::move(services));
    };
    install(0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (deriveNativeFrameSize(layer, *store.captureDeviceDirectory(), *store.nativeSizing()) !=
                    qtr::Size{2000, 1000})
                    wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int round = 1; std::chrono::steady_clock::now() < end || reads.load() < 1000; ++round) install(round);
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
