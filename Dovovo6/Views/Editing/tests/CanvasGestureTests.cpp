// The editing canvas on the offscreen platform: layer views driven by synthesised mouse
// events, their timers on a clock the test moves, the live transform through a transform
// proxy over the test's store.
#include <map>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Views/Editing/CapturePreviewView.h"
#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

PresetLayer imageLayer(const std::string& name, qtr::Size size = {640, 360}, LayerType type = LayerType::image()) {
    auto layer = sizedLayer(name, size, type);
    auto& s = layer.specification.mutableState();
    s.setParameter("enabled", "true");
    s.setParameter("isConnected", "true");
    return layer;
}

class CanvasTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        clock = std::make_shared<ManualCanvasClock>();
        // Where the composition would show a layer: its stored transform on the render canvas
        // (y up), scaled to the view canvas.
        store->setViewRectProvider([this](const Preset&, const PresetLayer& layer) -> std::optional<qtr::Rect> {
            const auto ui = store->readState([](const Dovovo6State& s) { return s.ui; });
            const auto render = ui.currentRenderSizeInPixels, view = ui.currentViewCanvasSizeInPoints;
            if (render.width == 0) return std::nullopt;
            const double k = view.width / render.width;
            const auto r = layer.transform.computeLayerRectForTransform({render.width, render.height});
            return qtr::Rect{r.origin.x * k, r.origin.y * k, r.size.width * k, r.size.height * k};
        });
    }
    void TearDown() override {
        host.reset();
        store->setViewRectProvider(nullptr);
        CommandTest::TearDown();
    }
    void make(const Preset& preset, qtr::Size view = {960, 540}) {
        load(preset, {1920, 1080});
        store->dispatch(UIAction(UIAction::SetViewCanvasSize{view}));
        transforms = std::make_shared<ProxyableTransformStoreForStoreBasedPreset>(store, selected(),
                                                                                std::make_shared<SingleTransformProxy>());
        CanvasEnvironment env;
        env.store = store.get();
        env.menuStores = context.storeHolder();
        env.clock = clock;
        env.mouseButtons = [this] { return buttons; };
        env.transformStore = [this] { return transforms; };
        env.requestFrame = [this] { ++frames; };
        env.keys = &keys;
        host = std::make_unique<QWidget>();
        host->resize(static_cast<int>(view.width), static_cast<int>(view.height));
        canvas = new EditingAndSelectionView(env, host.get());
        canvas->setGeometry(0, 0, static_cast<int>(view.width), static_cast<int>(view.height));
        host->show();
        refresh();
        undo->removeAllActions();
    }
    void refresh() {
        pump();
        canvas->refreshNow();
        for (auto* v : canvas->layerViews()) v->setSourcesActive(true);
        pump();
    }
    ViewForPresetLayer* view(const std::string& name) { return canvas->layerView(layerNamed(name).id); }

    void send(QWidget* w, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, w->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    // Presses at the view's centre and moves by each step in turn (relative to the press).
    QPointF pressAndMove(ViewForPresetLayer* v, std::vector<QPointF> steps) {
        const QPointF at = v->mapToGlobal(QPointF(v->width() / 2.0, v->height() / 2.0));
        buttons = Qt::LeftButton;
        send(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        for (const auto& d : steps) send(v, QEvent::MouseMove, at + d, Qt::NoButton, Qt::LeftButton);
        return at;
    }
    void release(ViewForPresetLayer* v, QPointF at) {
        buttons = Qt::NoButton;
        send(v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    int steps(const std::string& name) const {
        int n = 0;
        for (const auto& s : undo->undoNames()) n += s == name;
        return n;
    }

    std::shared_ptr<ManualCanvasClock> clock;
    Qt::MouseButtons buttons = Qt::NoButton;
    std::shared_ptr<ProxyableTransformStoreForStoreBasedPreset> transforms;
    std::unique_ptr<QWidget> host;
    EditingAndSelectionView* canvas = nullptr;
    bool alt = false;
    qtr::KeyStream keys{[this] { return alt; }};
    int frames = 0;
};

TEST_F(CanvasTest, ALayerViewCoversItsLayerStackedByOrder) {
    auto back = imageLayer("Back");
    auto front = imageLayer("Front", {320, 180});
    make(presetOf("P", {front, back}, ""));
    auto views = canvas->layerViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views.back()->accessibleName(), "Front");
    // 640 x 360 at the centre of a 1920 x 1080 canvas, shown at half size.
    EXPECT_EQ(view("Back")->geometry(), QRect(320, 180, 320, 180));
    EXPECT_EQ(view("Front")->geometry(), QRect(400, 225, 160, 90));
    EXPECT_FALSE(view("Back")->notConnectedLabel()->isVisible());
}

// A second window may show the same preset's canvas at another size: each canvas lays the
// layers out for its own size, and the one whose layer is pressed claims the store's size.
TEST_F(CanvasTest, ASecondCanvasOfAnotherSizeScalesTheLayoutAndAPressClaimsTheSize) {
    make(presetOf("P", {imageLayer("Back")}, ""));
    const auto storedView = [&] {
        return store->readState([](const Dovovo6State& s) { return s.ui.currentViewCanvasSizeInPoints; });
    };
    // What the application's middleware does when the size changes: the layer laid out anew.
    const auto layOut = [&] {
        store->dispatch(PresetStoreAction::layer(selected(), layerNamed("Back"),
                                                 PresetLayerAction::UpdateLayerInViewSpace{selected(), true, storedView()}));
        canvas->refreshNow();
    };
    QWidget otherHost;
    otherHost.resize(480, 270);
    auto* other = new EditingAndSelectionView(canvas->environment(), &otherHost);
    other->setGeometry(0, 0, 480, 270);
    otherHost.show();
    pump();
    EXPECT_EQ(storedView(), (qtr::Size{480, 270}));  // shown last: its size is laid out for
    layOut();
    other->refreshNow();
    pump();
    auto* small = other->layerView(layerNamed("Back").id);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->geometry(), QRect(160, 90, 160, 90));
    EXPECT_EQ(view("Back")->geometry(), QRect(320, 180, 320, 180));

    // A press in the first canvas claims its size back.
    const QPointF at = view("Back")->mapToGlobal(QPointF(160, 90));
    buttons = Qt::LeftButton;
    send(view("Back"), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    release(view("Back"), at);
    pump();
    EXPECT_EQ(storedView(), (qtr::Size{960, 540}));
    layOut();
    other->refreshNow();
    pump();
    EXPECT_EQ(small->geometry(), QRect(160, 90, 160, 90));
    EXPECT_EQ(view("Back")->geometry(), QRect(320, 180, 320, 180));
}

TEST_F(CanvasTest, ADragIsOneStepScaledToTheRenderCanvasAndTheStoreWaitsForTheRelease) {
    make(presetOf("P", {imageLayer("A")}, ""));
    auto* v = view("A");
    const auto before = layerNamed("A").transform;
    const QPointF at = pressAndMove(v, {{4, 2}, {10, 5}});
    // Live: the proxy holds the moved transform, the store the old one.
    ASSERT_TRUE(transforms->proxy()->isLive());
    EXPECT_EQ(transforms->proxy()->transform->realtimeOffsetInPoints(), (qtr::layout::Point{20, -10}));
    EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), before.offsetInPoints());
    EXPECT_GT(frames, 0);
    EXPECT_EQ(v->geometry().topLeft(), QPoint(330, 185));
    release(v, at + QPointF(10, 5));
    EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), (qtr::layout::Point{20, -10}));
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Select Layer", "Position Layer"}));
    EXPECT_FALSE(transforms->proxy()->isLive());
    // Undo takes back the move, then the selection.
    undo->undo();
    EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), before.offsetInPoints());
    EXPECT_TRUE(layerNamed("A").selected);
    undo->undo();
    EXPECT_FALSE(layerNamed("A").selected);
}

TEST_F(CanvasTest, AZeroViewWidthScalesByATinyFactor) {
    make(presetOf("P", {imageLayer("A")}, ""));
    auto* v = view("A");
    const QPointF at = pressAndMove(v, {{10, 5}});
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{0, 540}}));
    send(v, QEvent::MouseMove, at + QPointF(10, 6), Qt::NoButton, Qt::LeftButton);
    release(v, at + QPointF(10, 6));
    const auto o = layerNamed("A").transform.offsetInPoints();
    EXPECT_NEAR(o.x, 10 * 0.00001, 1e-12);
    EXPECT_NEAR(o.y, -6 * 0.00001, 1e-12);
}

TEST_F(CanvasTest, OneGestureGivesAtMostOneSelectionAndOneEnd) {
    make(presetOf("P", {imageLayer("A")}, ""));
    auto* v = view("A");
    // Many moves before the canvas follows the store, and a watchdog tick in the settle.
    const QPointF at = pressAndMove(v, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    clock->advance(900);
    release(v, at + QPointF(4, 0));
    buttons = Qt::NoButton;
    clock->advance(150);  // the watchdog's tick at 1000 ms falls into the 200 ms settle
    refresh();
    clock->advance(3000);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Select Layer", "Position Layer"}));
    EXPECT_TRUE(layerNamed("A").selected);
    EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), (qtr::layout::Point{8, 0}));
}

TEST_F(CanvasTest, AClickTogglesTheSelectionAndASecondButtonIsIgnored) {
    make(presetOf("P", {imageLayer("A")}, ""));
    auto* v = view("A");
    const QPointF at = pressAndMove(v, {});
    // A right press in the middle of the click changes nothing.
    send(v, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    send(v, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::LeftButton);
    release(v, at);
    EXPECT_TRUE(layerNamed("A").selected);
    refresh();
    pressAndMove(v, {});
    release(v, at);
    EXPECT_FALSE(layerNamed("A").selected);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Select Layer", "Select Layer"}));
}

TEST_F(CanvasTest, ALostGrabCommitsTheDragAsItStood) {
    for (const auto type : {QEvent::WindowDeactivate, QEvent::UngrabMouse}) {
        make(presetOf("P", {imageLayer("A")}, "A"));
        auto* v = view("A");
        pressAndMove(v, {{6, 3}});
        QEvent lost(type);
        QCoreApplication::sendEvent(v, &lost);
        EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Position Layer"})) << type;
        EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), (qtr::layout::Point{12, -6})) << type;
        EXPECT_FALSE(transforms->proxy()->isLive());
        // The release that follows ends nothing more.
        release(v, QPointF());
        EXPECT_EQ(undo->undoCount(), 1u);
        host.reset();
        store->dispatch(PresetStoreAction(PresetStoreAction::Remove{selected()}));
    }
}

TEST_F(CanvasTest, ALayerRemovedMidDragLeavesNoStepAndAnEmptyProxy) {
    make(presetOf("P", {imageLayer("A"), imageLayer("B")}, "A"));
    auto* v = view("A");
    const QPointF at = pressAndMove(v, {{6, 3}});
    ASSERT_TRUE(transforms->proxy()->isLive());
    qtr::testing::LogCapture log("ui", qtr::log::Level::warning);
    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::RemoveLayer{layerNamed("A")}));
    undo->removeAllActions();
    // The refresh may delete the view: it is watched, not touched, after it.
    const QPointer<ViewForPresetLayer> watched(v);
    const QUuid layerID = v->layerID();
    refresh();
    EXPECT_FALSE(watched && canvas->layerView(layerID) == watched && watched->projection());
    EXPECT_FALSE(transforms->proxy()->isLive());
    EXPECT_EQ(log.count("ends without a change"), 1);
    clock->advance(5000);
    EXPECT_EQ(undo->undoCount(), 0u);
    (void)at;
}

TEST_F(CanvasTest, ThePresetSwitchedMidDragLeavesNoStep) {
    make(presetOf("P", {imageLayer("A")}, "A"));
    auto* v = view("A");
    const QPointF at = pressAndMove(v, {{6, 3}});
    auto other = presetOf("Other", {imageLayer("X")}, "");
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{other}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{other}));
    undo->removeAllActions();
    // The release reaches the view before the canvas followed the store.
    release(v, at + QPointF(6, 3));
    EXPECT_EQ(undo->undoCount(), 0u);
    EXPECT_FALSE(transforms->proxy()->isLive());
}

TEST_F(CanvasTest, TheWatchdogEndsADragWhoseReleaseWasNeverSeen) {
    make(presetOf("P", {imageLayer("A")}, "A"));
    auto* v = view("A");
    pressAndMove(v, {{5, 5}});
    clock->advance(1000);  // the button is still held: nothing
    EXPECT_EQ(undo->undoCount(), 0u);
    buttons = Qt::NoButton;
    clock->advance(1000);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Position Layer"}));
    refresh();
    clock->advance(5000);
    EXPECT_EQ(undo->undoCount(), 1u);
    EXPECT_FALSE(v->watchdogRunning());
}

TEST_F(CanvasTest, ASecondDragWithinTheSettleIsCommittedToo) {
    make(presetOf("P", {imageLayer("A")}, "A"));
    auto* v = view("A");
    QPointF at = pressAndMove(v, {{10, 0}});
    release(v, at + QPointF(10, 0));
    clock->advance(100);
    at = pressAndMove(v, {{0, 10}});
    clock->advance(150);  // the first drag's settle would fall here
    release(v, at + QPointF(0, 10));
    clock->advance(500);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Position Layer", "Position Layer"}));
    EXPECT_EQ(layerNamed("A").transform.offsetInPoints(), (qtr::layout::Point{20, -20}));
    EXPECT_FALSE(transforms->proxy()->isLive());
    EXPECT_FALSE(v->uiStateDuringAction());
}

TEST_F(CanvasTest, ACornerHandleKeepsTheAspectRatioAndAltFreesIt) {
    for (const bool held : {false, true}) {
        // A capture layer: its corners keep the aspect ratio.
        make(presetOf("P", {imageLayer("A", {640, 360}, LayerType::scKit(qtr::ScreenCaptureKind::entireScreen))}, "A"));
        auto* v = view("A");
        auto* overlay = v->handles();
        ASSERT_TRUE(overlay->isVisible());
        alt = held;
        keys.poll();
        pump();
        // Bottom-trailing corner, 80 points right and 10 down.
        auto* handle = overlay->handle(8);
        ASSERT_TRUE(handle && handle->isVisible());
        EXPECT_EQ(handle->accessibleName(), "bottom-trailing corner");
        EXPECT_EQ(overlay->handle(7)->isVisible(), held);  // the edge handles show with Alt only
        const QPointF at = handle->mapToGlobal(QPointF(7, 7));
        buttons = Qt::LeftButton;
        send(handle, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(handle, QEvent::MouseMove, at + QPointF(40, 5), Qt::NoButton, Qt::LeftButton);
        send(handle, QEvent::MouseMove, at + QPointF(80, 10), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(layerNamed("A").transform.scale(), (qtr::layout::Point{1, 1}));
        ASSERT_TRUE(transforms->proxy()->isLive());
        buttons = Qt::NoButton;
        send(handle, QEvent::MouseButtonRelease, at + QPointF(80, 10), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Resize Layer"}));
        const auto t = layerNamed("A").transform;
        EXPECT_NEAR(t.scale().x, 1.25, 1e-9);
        EXPECT_NEAR(t.scale().y, held ? 1.0 + 10.0 / 180.0 : 1.25, 1e-9);
        // The opposite (top-leading) corner stays: the centre moves by half the growth.
        EXPECT_NEAR(t.offsetInPoints().x, 0.25 * 640 / 2, 1e-6);
        EXPECT_NEAR(t.offsetInPoints().y, -(t.scale().y - 1) * 360 / 2, 1e-6);
        EXPECT_FALSE(transforms->proxy()->isLive());
        alt = false;
        keys.poll();
        host.reset();
        store->dispatch(PresetStoreAction(PresetStoreAction::Remove{selected()}));
        undo->removeAllActions();
    }
}

// A resize whose release never comes is committed by the watchdog at the size it last showed:
// the same transform a release at that point commits.
TEST_F(CanvasTest, TheWatchdogFinishesAResizeWhoseEndWasNeverSeen) {
    std::optional<qtr::ResponsiveLayerLayout3Transform> released;
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "release lost" : "released");
        make(presetOf("P", {imageLayer("A")}, "A"));
        const auto before = layerNamed("A").transform;
        auto* v = view("A");
        const auto corner = qtr::ResizeHandleOverlay::alignmentOf(8);
        const auto mode = qtr::ResizeHandleGrid::Mode::all;
        v->resizeHandleChanged(false, {0, 0}, corner, {0, 0}, mode);
        v->resizeHandleChanged(false, {0, 0}, corner, {16, 4}, mode);
        v->resizeHandleChanged(false, {0, 0}, corner, {32, 9}, mode);
        buttons = Qt::NoButton;
        if (lost) {
            clock->advance(1000);
        } else {
            v->resizeHandleChanged(true, {0, 0}, corner, {32, 9}, mode);
        }
        EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Resize Layer"}));
        const auto committed = layerNamed("A").transform;
        EXPECT_NE(committed.scale(), before.scale()) << "the resize the person saw is kept";
        EXPECT_GT(committed.scale().x, 1.05);
        EXPECT_GT(committed.scale().y, 1.0);
        EXPECT_NE(committed.scale().x, committed.scale().y) << "free aspect ratio, as the handle was dragged";
        if (released) {
            EXPECT_EQ(committed.scale(), released->scale());
            EXPECT_EQ(committed.offsetInPoints(), released->offsetInPoints());
        } else {
            released = committed;
        }
        EXPECT_FALSE(transforms->proxy()->isLive());
        clock->advance(3000);
        EXPECT_EQ(undo->undoCount(), 1u);
        host.reset();
        store->dispatch(PresetStoreAction(PresetStoreAction::Remove{selected()}));
        undo->removeAllActions();
    }
}

// A layer view without a store (the projection stands without one): its gestures, a resize
// whose release never comes among them, end with no step and nothing left live.
TEST_F(CanvasTest, WithoutAStoreAGestureEndsWithNoStepAndNoCrash) {
    auto unselected = imageLayer("B");
    make(presetOf("P", {imageLayer("A"), unselected}, "A"));
    const auto preset = std::make_shared<const Preset>(selected());
    CanvasEnvironment env;
    env.clock = clock;
    env.mouseButtons = [this] { return buttons; };
    env.transformStore = [this] { return transforms; };
    env.requestFrame = [this] { ++frames; };
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        const auto layer = layerNamed(name);
        ViewForPresetLayer v(layer.id, env, host.get());
        v.setProjection(PresetAndUIStateProjection(nullptr, preset, layer));
        v.setGeometry(10, 10, 200, 120);
        v.show();
        buttons = Qt::LeftButton;
        v.dragChanged({5, 5});  // an unselected layer would be selected first
        v.dragChanged({9, 7});
        EXPECT_TRUE(transforms->proxy()->isLive());
        v.endDragging({9, 7}, "test");
        EXPECT_FALSE(transforms->proxy()->isLive());
        EXPECT_FALSE(v.uiStateDuringAction());

        const auto corner = qtr::ResizeHandleOverlay::alignmentOf(8);
        v.resizeHandleChanged(false, {0, 0}, corner, {0, 0}, qtr::ResizeHandleGrid::Mode::cornersOnly);
        v.resizeHandleChanged(false, {0, 0}, corner, {30, 0}, qtr::ResizeHandleGrid::Mode::cornersOnly);
        buttons = Qt::NoButton;
        clock->advance(1000);  // the release never comes: the watchdog ends it
        EXPECT_FALSE(transforms->proxy()->isLive());
        EXPECT_FALSE(v.watchdogRunning());
        EXPECT_EQ(layerNamed(name).transform, layer.transform);
    }
    EXPECT_EQ(undo->undoCount(), 0u);
}

TEST_F(CanvasTest, TheContextMenuHasSevenItemsOrNineWhileDiscoveryIsIncomplete) {
    auto saved = LayerCommandGroups::shared();
    auto one = [](const char* title) {
        return [title](QMenu* menu, const ApplicationStoreHolder&, const Preset&, const PresetLayer&) { menu->addAction(title); };
    };
    auto& g = LayerCommandGroups::shared();
    g.position = one("p");
    g.size = one("s");
    g.fit = one("Fit to Canvas");
    g.zOrder = one("Move To Front");
    g.discovery = one("Discover");
    g.reset = [](QMenu* menu, const ApplicationStoreHolder&, const Preset&, const PresetLayer&, const QString& prefix) {
        menu->addAction(prefix + "All");
    };
    auto complete = imageLayer("Done");
    discovery::setDiscoveryState(complete.specification.mutableState(), DiscoveryState::complete);
    auto started = imageLayer("Started");
    discovery::setDiscoveryState(started.specification.mutableState(), DiscoveryState::started);
    make(presetOf("P", {complete, started, imageLayer("Missing")}, ""));
    for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{{"Done", 7}, {"Started", 9}, {"Missing", 9}}) {
        std::unique_ptr<QMenu> menu(view(name)->makeContextMenu());
        ASSERT_TRUE(menu) << name;
        EXPECT_EQ(menu->actions().size(), count) << name;
        EXPECT_EQ(menu->actions().at(0)->text(), "Position...");
        EXPECT_EQ(menu->actions().at(1)->text(), "Size...");
    }
    LayerCommandGroups::shared() = saved;
}

TEST_F(CanvasTest, ADisabledLayerOffersNothingAndAnUnconnectedOneIsDimmed) {
    auto off = imageLayer("Off");
    off.specification.mutableState().setParameter("enabled", "false");
    auto unplugged = imageLayer("Unplugged");
    unplugged.specification.mutableState().setParameter("isConnected", "false");
    make(presetOf("P", {off, unplugged}, ""));
    EXPECT_FALSE(view("Off")->interactive());
    EXPECT_EQ(std::unique_ptr<QMenu>(view("Off")->makeContextMenu()), nullptr);
    const QPointF at = pressAndMove(view("Off"), {});
    release(view("Off"), at);
    EXPECT_EQ(undo->undoCount(), 0u);
    ASSERT_TRUE(view("Unplugged")->notConnectedLabel()->isVisible());
    EXPECT_EQ(view("Unplugged")->notConnectedLabel()->text(), "Please select an image");
    // Without running sources every layer shows the note.
    view("Off")->setSourcesActive(false);
    EXPECT_TRUE(view("Off")->notConnectedLabel()->isVisible());
}

// The note over a layer that delivers nothing is the layer type's own, the attached phone's
// included.
TEST_F(CanvasTest, TheNoteOverAnUnconnectedLayerIsItsTypesOwn) {
    store->setCaptureDeviceDirectory(std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{
        {"phone", "Phone", true, false, true, "iOS Device"}, {"cam", "Camera", false, true, false}}));
    const std::vector<std::pair<PresetLayer, std::string>> cases = {
        {imageLayer("Image"), "Please select an image"},
        {imageLayer("Phone", {640, 360}, LayerType::avfDevice("phone")), "Please connect the device to your Mac"},
        {imageLayer("Window", {640, 360}, LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)),
         "Please select a window to capture"},
        {imageLayer("Camera", {640, 360}, LayerType::avfDevice("cam")), qtr::DefaultStrings::defaultIsNotConnectedText()},
    };
    std::vector<PresetLayer> layers;
    for (auto [layer, note] : cases) {
        layer.specification.mutableState().setParameter("isConnected", "false");
        layers.push_back(layer);
    }
    make(presetOf("P", layers, ""));
    for (const auto& [layer, note] : cases) {
        ASSERT_NE(view(layer.name), nullptr) << layer.name;
        EXPECT_TRUE(view(layer.name)->notConnectedLabel()->isVisible()) << layer.name;
        EXPECT_EQ(view(layer.name)->notConnectedLabel()->text().toStdString(), note) << layer.name;
    }
}

// The note over an unconnected layer lies whole inside the layer, each of its words on one
// line: a large layer shows it at full size, a small one with a smaller font (never below a
// readable size), not cut off at the layer's edges.
TEST_F(CanvasTest, TheNoteOverAnUnconnectedLayerFitsInsideTheLayer) {
    struct Case {
        std::string name;
        qtr::Size size;  // on the 1920x1080 canvas, shown at half size
        bool fullSize;
    };
    const std::vector<Case> cases = {
        {"Large", {1600, 900}, true}, {"Medium", {480, 360}, false}, {"Small", {240, 180}, false},
        {"Narrow", {120, 600}, false}};
    std::vector<PresetLayer> layers;
    for (const auto& c : cases) {
        auto layer = imageLayer(c.name, c.size, LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        layer.specification.mutableState().setParameter("isConnected", "false");
        layers.push_back(layer);
    }
    make(presetOf("P", layers, ""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* v = view(c.name);
        ASSERT_NE(v, nullptr);
        const QLabel* note = v->notConnectedLabel();
        ASSERT_TRUE(note->isVisible());
        EXPECT_TRUE(v->rect().contains(note->geometry()))
            << "note " << note->geometry().width() << "x" << note->geometry().height() << " in a layer of "
            << v->width() << "x" << v->height();
        const double points = note->font().pointSizeF();
        if (c.fullSize)
            EXPECT_EQ(points, 26);
        else
            EXPECT_LT(points, 26);
        EXPECT_GE(points, 9);
        const QFontMetrics metrics(note->font());
        const QRect inside = note->contentsRect();
        for (const auto& word : note->text().split(' '))
            EXPECT_LE(metrics.horizontalAdvance(word), inside.width()) << word.toStdString();
    }
}

// Views of one size showing one note share its fitting: a preset of many such layers fits
// it once per size the views take, not once per view, and a refresh that changes nothing
// fits nothing again; a view that takes a size of its own fits its note anew.
TEST_F(CanvasTest, ViewsOfOneSizeShowingOneNoteShareItsFitting) {
    constexpr int kLayers = 8;
    std::vector<PresetLayer> layers;
    for (int i = 0; i < kLayers; ++i) {
        // A size no other test gives its layers.
        auto layer = imageLayer("Window " + std::to_string(i), {1234, 566}, LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        layer.specification.mutableState().setParameter("isConnected", "false");
        layers.push_back(layer);
    }
    auto fitted = [since = ViewForPresetLayer::noteFitsComputed()]() mutable {
        const auto now = ViewForPresetLayer::noteFitsComputed();
        return now - std::exchange(since, now);
    };
    make(presetOf("P", layers, ""));
    const auto views = canvas->layerViews();
    ASSERT_EQ(views.size(), static_cast<std::size_t>(kLayers));
    // Before its layer is laid out a view has no size of its own yet: at most two sizes.
    const auto made = fitted();
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, 2u);
    for (auto* v : views) {
        SCOPED_TRACE(v->accessibleName().toStdString());
        const QLabel* note = v->notConnectedLabel();
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(v->size(), views.front()->size());
        EXPECT_EQ(note->font(), views.front()->notConnectedLabel()->font());
        EXPECT_EQ(note->geometry(), views.front()->notConnectedLabel()->geometry());
        EXPECT_TRUE(v->rect().contains(note->geometry()));
    }
    refresh();
    EXPECT_EQ(fitted(), 0u);

    // One layer at a size of its own: its note alone is fitted, within it.
    auto& first = layers.front();
    store->dispatch(PresetStoreAction::layer(selected(), layerNamed(first.name), PresetLayerAction::SetSizeToPercent{0.35}));
    store->dispatch(PresetStoreAction::layer(selected(), layerNamed(first.name),
                                             PresetLayerAction::UpdateLayerInViewSpace{selected(), true, {960, 540}}));
    refresh();
    auto* resized = view(first.name);
    auto* other = view(layers.back().name);
    ASSERT_NE(resized, other);
    ASSERT_NE(resized->size(), other->size());
    EXPECT_EQ(fitted(), 1u);
    const QLabel* note = resized->notConnectedLabel();
    EXPECT_TRUE(resized->rect().contains(note->geometry()));
    const QFontMetrics metrics(note->font());
    for (const auto& word : note->text().split(' '))
        EXPECT_LE(metrics.horizontalAdvance(word), note->contentsRect().width()) << word.toStdString();
}

TEST_F(CanvasTest, ALayerFarOutsideTheCanvasIsKeptAndResetAllBringsItBack) {
    auto far = imageLayer("Far");
    far.transform.addToOffsetAndResetRealtimeDragging({1e9, -1e9});
    make(presetOf("P", {far}, ""));
    EXPECT_EQ(layerNamed("Far").transform.offsetInPoints(), (qtr::layout::Point{1e9, -1e9}));
    ASSERT_TRUE(WholePresetCommands::resetAllLayerPositions(*store));
    EXPECT_EQ(layerNamed("Far").transform.offsetInPoints(), (qtr::layout::Point{0, 0}));
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Reset All"}));
    // The renderer places the layer again after its layout.
    store->dispatch(PresetStoreAction::layer(selected(), layerNamed("Far"),
                                             PresetLayerAction::UpdateLayerInViewSpace{selected(), true, {960, 540}}));
    refresh();
    EXPECT_EQ(view("Far")->geometry(), QRect(320, 180, 320, 180));
}

// The views shown in one turn ask for their view frames in one dispatch, which places every
// layer where a dispatch of its own would; a view shown later asks alone, the others not again.
TEST_F(CanvasTest, ViewsShownInOneTurnAskForTheirFramesInOneDispatch) {
    // The layers each view-frame dispatch names, one entry per dispatch.
    std::vector<std::vector<QUuid>> asked;
    auto chain = store->middleware();
    chain.insert(chain.begin(), [&asked](DispatchFunction, Dovovo6Store::GetState) {
        return [&asked](DispatchFunction next) {
            return DispatchFunction([&asked, next](const Action& action) {
                std::vector<QUuid> ids;
                const auto add = [&](const PresetLayer& layer, const PresetLayerAction& a) {
                    if (std::holds_alternative<PresetLayerAction::UpdateLayerInViewSpace>(a.action))
                        ids.push_back(layer.id);
                };
                if (const auto* psa = actionAs<PresetStoreAction>(action))
                    if (const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action)) {
                        if (const auto* one = std::get_if<PresetAction::Layer>(&on->action.action))
                            add(one->layer, one->action);
                        if (const auto* many = std::get_if<PresetAction::Layers>(&on->action.action))
                            for (std::size_t i = 0; i < many->layers.size() && i < many->actions.size(); ++i)
                                add(many->layers[i], many->actions[i]);
                    }
                if (!ids.empty()) asked.push_back(std::move(ids));
                next(action);
            });
        };
    });
    store->setMiddleware(chain);

    std::vector<PresetLayer> layers;
    for (int i = 0; i < 6; ++i) {
        auto layer = imageLayer("L" + std::to_string(i), {160.0 + 80 * i, 90.0 + 45 * i});
        layer.transform.addToOffsetAndResetRealtimeDragging({-300.0 + 100 * i, 50.0 * (i % 3)});
        layers.push_back(layer);
    }
    const Preset preset = presetOf("P", layers, "");
    load(preset, {1920, 1080});
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{960, 540}}));
    // Where one dispatch per layer would place each.
    std::map<QUuid, qtr::Rect> alone;
    for (const auto& layer : selected().layers) {
        const Preset one = qtrPresetReducer(
            PresetAction(PresetAction::Layer{layer, PresetLayerAction(PresetLayerAction::UpdateLayerInViewSpace{
                                                        selected(), true, {960, 540}})}),
            selected(), store->reductionContext(store->getState()));
        for (const auto& l : one.layers)
            if (l.id == layer.id) alone[layer.id] = l.uiState.viewFrame;
        ASSERT_NE(alone[layer.id], layer.uiState.viewFrame) << layer.name << ": the frame is already there";
    }

    make(preset);
    ASSERT_EQ(canvas->layerViews().size(), layers.size());
    ASSERT_EQ(asked.size(), 1u) << "one dispatch for the views shown together";
    std::set<QUuid> named(asked[0].begin(), asked[0].end());
    EXPECT_EQ(named.size(), layers.size());
    for (const auto& layer : selected().layers) {
        EXPECT_TRUE(named.contains(layer.id)) << layer.name;
        EXPECT_EQ(layer.uiState.viewFrame, alone[layer.id]) << layer.name;
    }

    // A layer added later: its view asks alone.
    auto late = imageLayer("Late", {200, 200});
    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{late}));
    refresh();
    ASSERT_NE(view("Late"), nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], (std::vector<QUuid>{late.id}));
    EXPECT_NE(layerNamed("Late").uiState.viewFrame, qtr::Rect::zero());
}

TEST_F(CanvasTest, TheCanvasReportsItsSizeButNeverAZeroOne) {
    make(presetOf("P", {imageLayer("A")}, ""));
    canvas->resize(700, 394);
    EXPECT_EQ(store->getState().ui.currentViewCanvasSizeInPoints, (qtr::Size{700, 394}));
    canvas->resize(0, 0);
    EXPECT_EQ(store->getState().ui.currentViewCanvasSizeInPoints, (qtr::Size{700, 394}));
    canvas->resize(0, 200);
    EXPECT_EQ(store->getState().ui.currentViewCanvasSizeInPoints, (qtr::Size{0, 200}));
}

TEST_F(CanvasTest, TheDebugSettingOutlinesTheCanvasAndLabelsItsSize) {
    EXPECT_EQ(ShowSizeOfMe::text("canvas covering composition", {}, QSizeF(960.4, 539.6)),
              "Size of canvas covering composition: 960x540");
    EXPECT_EQ(ShowSizeOfMe::text("v", {"one", "two"}, QSizeF(1, 2)), "one\ntwo\nSize of v: 1x2");
}

// ---- The faces of the preview ----

class FaceTest : public CanvasTest {};

TEST_F(FaceTest, RecordingPreviewsOffAndAudioOnlyFaces) {
    auto recording = std::make_shared<V6VideoRecordingStore>();
    Preferences& prefs = Preferences::shared();
    prefs.setRenderingDisablePreviews(false);
    CanvasEnvironment env;
    env.store = store.get();
    env.clock = clock;
    int taps = 0;
    CapturePreviewViewWithOverlay preview(env, nullptr, "test", prefs, recording,
                                          AudioOnlyProjection::makeObservable(store), [&] { ++taps; });
    preview.resize(640, 360);
    auto p = presetOf("P", {imageLayer("A")}, "");
    load(p);
    preview.refresh(selected());
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::live);
    for (const auto status : {RecordingStatus::countdown, RecordingStatus::starting, RecordingStatus::recording,
                              RecordingStatus::paused}) {
        recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status}));
        pump();
        EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::blocked) << caseName(status);
        EXPECT_EQ(preview.faceLabel()->text(), "RECORDING");
    }
    recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::live);
    prefs.setRenderingDisablePreviews(true);
    pump();
    EXPECT_EQ(preview.faceLabel()->text(), "NOT RENDERING (DEBUG)");
    prefs.setRenderingDisablePreviews(false);
    pump();
    // The face follows the selected preset through the audio-only projection, whatever
    // preset the host last handed over.
    auto mic = sizedLayer("Mic", {0, 0}, LayerType::avfDevice("nothing"));
    load(presetOf("Mic only", {mic}, ""));
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::audioOnly);
    EXPECT_EQ(preview.faceLabel()->text(), "Audio Only");
    load(presetOf("Nothing", {}, ""));
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::live);
    Preset simpleAudio = presetOf("Simple audio", {}, "");
    simpleAudio.mode = PresetMode::simple;
    simpleAudio.simpleModeState.parameters["type"] = "audioOnly";
    load(simpleAudio);
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::audioOnly);
    // While recording, the recording face comes first.
    recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::blocked);
    recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::audioOnly);
}

// Without a projection (no store yet) the live face shows.
TEST_F(FaceTest, NoProjectionShowsTheLiveFace) {
    auto recording = std::make_shared<V6VideoRecordingStore>();
    Preferences& prefs = Preferences::shared();
    prefs.setRenderingDisablePreviews(false);
    CanvasEnvironment env;
    env.clock = clock;
    CapturePreviewViewWithOverlay preview(env, nullptr, "test", prefs, recording,
                                          AudioOnlyProjection::makeObservable(std::shared_ptr<Dovovo6Store>()), {});
    pump();
    EXPECT_EQ(preview.face(), CapturePreviewViewWithOverlay::Face::live);
}

TEST_F(FaceTest, DeselectAllIsOneStepThatUndoes) {
    auto a = imageLayer("A");
    load(presetOf("P", {a}, "A"));
    undo->removeAllActions();
    ASSERT_TRUE(deselectAllLayers(*store));
    EXPECT_FALSE(layerNamed("A").selected);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Deselect All"}));
    undo->undo();
    EXPECT_TRUE(layerNamed("A").selected);
}

}  // namespace
