// The transform stores over the application store, the per-layer snapshot of the canvas and
// the debugging cache.
#include <gtest/gtest.h>

#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/PresetAndUIStateProjection.h"
#include "Dovovo6/Views/Editing/PresetDebuggingStateCache.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

PresetLayer typed(const std::string& name, LayerType type, std::map<std::string, std::string> parameters = {}) {
    auto layer = sizedLayer(name, {640, 360}, type);
    for (auto& [k, v] : parameters) layer.specification.mutableState().setParameter(k, v);
    return layer;
}

qtr::platform::LayerRef compositionLayer(const std::optional<std::string>& name) {
    return qtr::platform::Layer::make(name);
}

class TransformStoreTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        store->setCaptureDeviceDirectory(std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{
            {"cam", "Camera", false, true, false},
            {"muxed", "Deck", false, false, true},
            {"mic", "Microphone", true, false, false}}));
    }
    std::shared_ptr<ProxyableTransformStoreForStoreBasedPreset> storeFor(const Preset& p) {
        return std::make_shared<ProxyableTransformStoreForStoreBasedPreset>(store, p, proxy);
    }
    std::shared_ptr<SingleTransformProxy> proxy = std::make_shared<SingleTransformProxy>();
};

TEST_F(TransformStoreTest, KeepsTheLayersThatTakePartInTheLayout) {
    struct Case {
        PresetLayer layer;
        bool kept;
    };
    const std::vector<Case> cases = {
        {typed("Screen", LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)), true},
        {typed("Window", LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)), true},
        {typed("Image", LayerType::image()), true},
        {typed("Keys missing", LayerType::keypress()), false},
        {typed("Keys false", LayerType::keypress(), {{"keypressComposeOntoCanvas", "false"}}), false},
        {typed("Keys TRUE", LayerType::keypress(), {{"keypressComposeOntoCanvas", "TRUE"}}), false},
        {typed("Keys true", LayerType::keypress(), {{"keypressComposeOntoCanvas", "true"}}), true},
        // The device is looked up by the parameter, not by the identifier in the type.
        {typed("Camera", LayerType::avfDevice("other"), {{"avDeviceID", "cam"}}), true},
        {typed("Muxed", LayerType::avfDevice("muxed"), {{"avDeviceID", "muxed"}}), true},
        {[] {
             auto l = typed("No parameter", LayerType::avfDevice("cam"));
             l.specification.mutableState().setParameter("avDeviceID", std::nullopt);
             return l;
         }(),
         false},
        {typed("Unplugged", LayerType::avfDevice("gone"), {{"avDeviceID", "gone"}}), false},
        {typed("Audio only", LayerType::avfDevice("mic"), {{"avDeviceID", "mic"}}), false},
        {typed("Separator", LayerType::uiSeparator()), false},
        {typed("Separator 2", LayerType::uiSeparator2()), false},
        {typed("Separator 3", LayerType::uiSeparator3()), false},
        {typed("Empty", LayerType::empty()), false},
    };
    std::vector<PresetLayer> layers;
    for (const auto& c : cases) layers.push_back(c.layer);
    load(presetOf("All kinds", layers, ""));
    auto transforms = storeFor(selected());
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.kept) expected.push_back(c.layer.name);
    EXPECT_EQ(transforms->copyOfKeys(), expected);
    EXPECT_EQ(transforms->transformCount(), static_cast<std::int64_t>(expected.size()));
    for (const auto& c : cases) {
        const auto stored = layerNamed(c.layer.name);
        EXPECT_EQ(transforms->findTransformsForLayer(*compositionLayer(uuidText(stored.id))).has_value(), c.kept)
            << c.layer.name;
        EXPECT_EQ(transforms->getTransformBy(c.layer.name).has_value(), c.kept) << c.layer.name;
    }
}

TEST_F(TransformStoreTest, NamesAreDisplayNamesAndCompositionLayersMatchByIdText) {
    auto first = typed("Twin", LayerType::image());
    auto second = typed("Twin", LayerType::image());
    second.transform.setPositionToUniformFromOrigin({0.25, 0.25}, {1920, 1080});
    load(presetOf("Twins", {first, second}, ""));
    auto transforms = storeFor(selected());
    EXPECT_EQ(transforms->copyOfKeys(), (std::vector<std::string>{"Twin", "Twin"}));
    const auto& layers = selected().layers;
    ASSERT_TRUE(transforms->getTransformBy("Twin"));
    EXPECT_EQ(transforms->getTransformBy("Twin")->id(), layers[0].transform.id());
    EXPECT_EQ(transforms->findNameForTransform(layers[1].transform), "Twin");
    // A composition layer named by the display name, by lower-case id text or not at all.
    EXPECT_FALSE(transforms->findTransformsForLayer(*compositionLayer("Twin")));
    const auto lower = QString::fromStdString(uuidText(layers[1].id)).toLower().toStdString();
    EXPECT_FALSE(transforms->findTransformsForLayer(*compositionLayer(lower)));
    EXPECT_FALSE(transforms->findTransformsForLayer(*compositionLayer(std::nullopt)));
    ASSERT_TRUE(transforms->findTransformsForLayer(*compositionLayer(uuidText(layers[1].id))));
    EXPECT_EQ(transforms->findTransformsForLayer(*compositionLayer(uuidText(layers[1].id)))->id(), layers[1].transform.id());
}

TEST_F(TransformStoreTest, TheLiveProxyAnswersForItsLayerOnly) {
    load(presetOf("Two", {typed("A", LayerType::image()), typed("B", LayerType::image())}, ""));
    auto transforms = storeFor(selected());
    const auto a = layerNamed("A"), b = layerNamed("B");
    // Empty: nothing of its own.
    EXPECT_EQ(proxy->transformCount(), 0);
    EXPECT_TRUE(proxy->copyOfKeys().empty());
    EXPECT_FALSE(proxy->getTransformBy("A"));
    EXPECT_FALSE(proxy->findTransformsForLayer(*compositionLayer(uuidText(a.id))));
    auto live = a.transform;
    live.setRealtimeDragOffset({40, -20});
    proxy->transform = live;
    proxy->layer = a;
    EXPECT_EQ(transforms->findTransformsForLayer(*compositionLayer(uuidText(a.id)))->realtimeOffsetInPoints(),
              (qtr::layout::Point{40, -20}));
    EXPECT_EQ(transforms->findTransformsForLayer(*compositionLayer(uuidText(b.id)))->realtimeOffsetInPoints(),
              (qtr::layout::Point{0, 0}));
    EXPECT_EQ(transforms->findNameForTransform(live), "A");
    EXPECT_EQ(transforms->transformCount(), 2);
    EXPECT_EQ(transforms->copyOfKeys(), (std::vector<std::string>{"A", "B"}));

    // changeAll: the live transform changes in the proxy, and every kept layer, A included,
    // gets one plain update computed from its stored transform.
    const auto undoSteps = undo->undoCount();
    transforms->changeAll([](qtr::ResponsiveLayerLayout3Transform& t) { t.adjustTransform(2); });
    EXPECT_EQ(proxy->transform->realtimeOffsetInPoints(), (qtr::layout::Point{40, -20}));
    EXPECT_EQ(proxy->transform->scale(), (qtr::layout::Point{2, 2}));
    EXPECT_EQ(layerNamed("A").transform.scale(), (qtr::layout::Point{2, 2}));
    EXPECT_EQ(layerNamed("A").transform.realtimeOffsetInPoints(), (qtr::layout::Point{0, 0}));
    EXPECT_EQ(layerNamed("B").transform.scale(), (qtr::layout::Point{2, 2}));
    EXPECT_EQ(undo->undoCount(), undoSteps);
}

TEST_F(TransformStoreTest, ADeletedPresetAnswersAsAnEmptyStore) {
    load(presetOf("Gone", {typed("A", LayerType::image())}, ""));
    const auto preset = selected();
    auto transforms = storeFor(preset);
    const auto a = layerNamed("A");
    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{preset}));
    pump();
    EXPECT_FALSE(transforms->presetFromStore());
    EXPECT_EQ(transforms->transformCount(), 0);
    EXPECT_TRUE(transforms->copyOfKeys().empty());
    EXPECT_FALSE(transforms->getTransformBy("A"));
    EXPECT_FALSE(transforms->findTransformsForLayer(*compositionLayer(uuidText(a.id))));
    const auto count = store->stateCount();
    transforms->changeAll([](qtr::ResponsiveLayerLayout3Transform& t) { t.adjustTransform(3); });
    EXPECT_EQ(store->stateCount(), count);
}

TEST_F(TransformStoreTest, TheRendererLaysOutFromTheStoreThroughTheProxyableStore) {
    load(presetOf("Rendered", {typed("A", LayerType::image())}, ""));
    auto renderer = PresetRenderer::make(store, selected(), {});
    auto proxied =
        std::dynamic_pointer_cast<ProxyableTransformStoreForStoreBasedPreset>(renderer->composition()->transformStore());
    ASSERT_TRUE(proxied);
    EXPECT_EQ(proxied->copyOfKeys(), (std::vector<std::string>{"A"}));
}

// ---- The snapshot of one layer ----

class SnapshotTest : public CommandTest {};

TEST_F(SnapshotTest, EqualityFollowsWhatTheViewDrawsFrom) {
    auto base = typed("Image", LayerType::image(), {{"enabled", "true"}, {"opacity", "1.0"}, {"isConnected", "true"}});
    auto other = typed("Other", LayerType::image());
    load(presetOf("P", {base, other}, ""));
    const QUuid id = layerNamed("Image").id;
    auto snapshot = [&] { return *presetAndUIStateProjection(store.get(), store->getState(), id); };
    const auto before = snapshot();
    struct Case {
        const char* what;
        std::function<void(PresetLayer&)> edit;
        bool publishes;
    };
    const std::vector<Case> cases = {
        {"rename", [](PresetLayer& l) { l.name = "Renamed"; }, false},
        {"opacity", [](PresetLayer& l) { l.specification.mutableState().setParameter("opacity", "0.5"); }, false},
        {"order", [](PresetLayer& l) { l.order = 9; }, false},
        {"transform", [](PresetLayer& l) { l.transform.setRealtimeDragOffset({1, 0}); }, true},
        {"selection", [](PresetLayer& l) { l.selected = true; }, true},
        {"discovery", [](PresetLayer& l) { discovery::setDiscoveryState(l.specification.mutableState(), DiscoveryState::complete); }, true},
        {"enabled", [](PresetLayer& l) { l.specification.mutableState().setParameter("enabled", "false"); }, true},
        {"isConnected", [](PresetLayer& l) { l.specification.mutableState().setParameter("isConnected", "false"); }, true},
        {"interface state", [](PresetLayer& l) { l.uiState.isInDrag = true; }, true},
        {"lifting", [](PresetLayer& l) { l.specification.mutableState().setParameter("doSubjectLifting", "true"); }, true},
    };
    auto preset = std::make_shared<const Preset>(selected());
    for (const auto& c : cases) {
        auto layer = layerNamed("Image");
        c.edit(layer);
        const PresetAndUIStateProjection edited(store.get(), preset, layer);
        EXPECT_EQ(!(edited == before), c.publishes) << c.what;
    }
    // Another preset's snapshot of the same layer differs by the preset id.
    Preset elsewhere = selected();
    elsewhere.id = QUuid::createUuid();
    EXPECT_FALSE(PresetAndUIStateProjection(store.get(), std::make_shared<const Preset>(elsewhere), layerNamed("Image")) ==
                 before);
}

TEST_F(SnapshotTest, OnlyTheExactTextTrueLifts) {
    for (const auto& [text, lifts] : std::vector<std::pair<std::string, bool>>{{"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}}) {
        auto layer = typed("L", LayerType::image(), {{"doSubjectLifting", text}});
        EXPECT_EQ(PresetAndUIStateProjection(nullptr, nullptr, layer).supportsLifting, lifts) << text;
    }
    EXPECT_FALSE(PresetAndUIStateProjection(nullptr, nullptr, typed("L", LayerType::image())).supportsLifting);
}

TEST_F(SnapshotTest, AMissingLayerIsLoggedWithTheSelectedPreset) {
    qtr::testing::LogCapture log("ui", qtr::log::Level::warning);
    const QUuid missing = QUuid::createUuid();
    EXPECT_FALSE(presetAndUIStateProjection(store.get(), store->getState(), missing));
    EXPECT_EQ(log.count("Can not find layer with ID: " + uuidText(missing) + "!  Selected preset: none"), 1);
    load(presetOf("P", {typed("A", LayerType::image())}, ""));
    EXPECT_FALSE(presetAndUIStateProjection(store.get(), store->getState(), missing));
    EXPECT_EQ(log.count("!  Selected preset: " + uuidText(selected().id)), 1);
}

// ---- Canvas size of a preset ----

TEST_F(SnapshotTest, TheWidthIsTakenDownToItsMultipleOnlyForAPositiveMultiple) {
    auto& defaults = qtr::UserDefaults::standard();
    Preset p("Wide");
    p.renderSettings.videoSettings.setTargetFrameSize({1366, 768});
    defaults.set("makeWidthMultipleOf", true);
    defaults.set("makeWidthMultipleOfValue", 16);
    EXPECT_EQ(PresetRenderer::canvasSizeFor(p), (qtr::layout::Size{1360, 768}));
    defaults.set("makeWidthMultipleOf", false);
    EXPECT_EQ(PresetRenderer::canvasSizeFor(p), (qtr::layout::Size{1366, 768}));
    defaults.set("makeWidthMultipleOf", true);
    qtr::testing::LogCapture log("rendering", qtr::log::Level::warning);
    for (int multiple : {0, -16}) {
        defaults.set("makeWidthMultipleOfValue", multiple);
        EXPECT_EQ(PresetRenderer::canvasSizeFor(p), (qtr::layout::Size{1366, 768})) << multiple;
        EXPECT_EQ(PresetRenderer::canvasSizeFor(p), (qtr::layout::Size{1366, 768})) << multiple;
    }
    EXPECT_LE(log.count("is not a positive number"), 1);
    defaults.remove("makeWidthMultipleOf");
    defaults.remove("makeWidthMultipleOfValue");
}

// ---- The debugging cache ----

TEST_F(SnapshotTest, TheDebuggingCacheKeepsOneEntryPerLayerUntilItIsCleared) {
    auto& cache = PresetDebuggingStateCache::shared();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    PresetLayerUIState state;
    state.isInDrag = true;
    cache.setUIState(a, state);
    cache.setUIState(b, state);
    cache.setTransformState(qtr::ResponsiveLayerLayout3Transform({10, 10}), a);
    cache.setTransformState(qtr::ResponsiveLayerLayout3Transform({20, 20}), b);
    pump();
    EXPECT_TRUE(cache.transformStates().count(a) && cache.transformStates().count(b));
    cache.setUIState(a, std::nullopt);
    cache.setTransformState(std::nullopt, a);
    // Removing what is not there changes nothing.
    cache.setTransformState(std::nullopt, QUuid::createUuid());
    pump();
    EXPECT_FALSE(cache.uiState(a));
    EXPECT_FALSE(cache.transformStates().count(a));
    EXPECT_TRUE(cache.uiState(b));
    EXPECT_TRUE(cache.transformStates().count(b));
    cache.setUIState(b, std::nullopt);
    cache.setTransformState(std::nullopt, b);
    pump();
}

}  // namespace
