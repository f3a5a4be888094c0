#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Models2/store/tests/FakeTracer.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/UserDefaults.h"

using namespace dovovo;
using dovovo::testing::FakeTracer;
using dovovo::testing::TracingSwitches;

namespace {

class TracingSpanTest : public ::testing::Test {
protected:
    void SetUp() override { installTracer(tracer); }
    void TearDown() override { installTracer(nullptr); }

    TracingSwitches switches;
    std::shared_ptr<FakeTracer> tracer = std::make_shared<FakeTracer>();
};

TEST_F(TracingSpanTest, ASpanOnlyWhileTheSwitchIsOnAndATracerIsInstalled) {
    struct Case {
        bool emitTracing, emitTracingActions;
        TracingSwitch which;
        bool tracerInstalled;
        bool spanExpected;
    };
    const std::vector<Case> cases{
        {false, false, TracingSwitch::emitTracing, true, false},
        {true, false, TracingSwitch::emitTracing, true, true},
        {true, false, TracingSwitch::traceActions, true, false},
        {false, true, TracingSwitch::traceActions, true, false},
        {true, true, TracingSwitch::traceActions, true, true},
        {true, true, TracingSwitch::emitTracing, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.emitTracing << c.emitTracingActions << static_cast<int>(c.which)
                                          << c.tracerInstalled);
        switches.set(c.emitTracing, c.emitTracingActions);
        installTracer(c.tracerInstalled ? tracer : nullptr);
        tracer->clear();
        int runs = 0;
        const int result = withTracingSpanIfEnabled(c.which, "Step", std::nullopt, [&] { return ++runs * 7; });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(result, 7);
        const std::vector<std::string> expected =
            c.spanExpected ? std::vector<std::string>{"start Step", "end Step"} : std::vector<std::string>{};
        EXPECT_EQ(tracer->events(), expected);
    }
}

TEST_F(TracingSpanTest, SpansNestUnderTheEnclosingSpanUnlessAParentIsNamed) {
    switches.set(true, true);
    TracingContext outerContext, innerContext, namedChild;
    withTracingSpanIfEnabled(TracingSwitch::traceActions, "Outer", std::nullopt, [&](const TracingContext& outer) {
        outerContext = outer;
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Inner", std::nullopt,
                                 [&](const TracingContext& inner) { innerContext = inner; });
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Named", TracingContext{}, [&](const TracingContext& c) {
            namedChild = c;
            EXPECT_EQ(currentTracingContext(), c);
        });
        EXPECT_EQ(currentTracingContext(), outer);
    });
    EXPECT_TRUE(currentTracingContext().isEmpty());
    EXPECT_EQ(tracer->events(), (std::vector<std::string>{"start Outer", "start Inner", "end Inner", "start Named",
                                                          "end Named", "end Outer"}));
    const auto spans = tracer->spans();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_TRUE(spans[0].start.parent.isEmpty());
    EXPECT_EQ(spans[1].start.parent, outerContext);
    EXPECT_EQ(spans[1].context, innerContext);
    EXPECT_TRUE(spans[2].start.parent.isEmpty()) << "an explicitly empty parent makes a top-level span";
    EXPECT_EQ(spans[0].start.kind, SpanKind::internal);
    EXPECT_NE(spans[0].start.file.find("TracingSpanTests.cpp"), std::string::npos);
    EXPECT_GT(spans[0].start.line, 0u);
}

TEST_F(TracingSpanTest, TheStepSeesTheEmptyContextWhenTheSwitchIsOff) {
    switches.set(true, false);
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "On", std::nullopt, [&](const TracingContext& on) {
        EXPECT_FALSE(on.isEmpty());
        withTracingSpanIfEnabled(TracingSwitch::traceActions, "Off", std::nullopt,
                                 [&](const TracingContext& off) { EXPECT_TRUE(off.isEmpty()); });
    });
    EXPECT_EQ(tracer->events(), (std::vector<std::string>{"start On", "end On"}));
}

TEST_F(TracingSpanTest, AThrowingStepEndsItsSpanAndRestoresTheContext) {
    switches.set(true, true);
    EXPECT_THROW(withTracingSpanIfEnabled(TracingSwitch::traceActions, "Fails", std::nullopt,
                                          [&]() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(tracer->events(), (std::vector<std::string>{"start Fails", "end Fails"}));
    EXPECT_TRUE(currentTracingContext().isEmpty());
}

TEST_F(TracingSpanTest, EachThreadNestsItsOwnSpans) {
    switches.set(true, true);
    std::thread other;
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Main", std::nullopt, [&] {
        other = std::thread([] {
            withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Worker", std::nullopt, [] {});
        });
        other.join();
    });
    const auto spans = tracer->spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].start.name, "Worker");
    EXPECT_TRUE(spans[1].start.parent.isEmpty());
}

// Remembers the span each frame request was made in.
class SpanRecordingSynchronizer final : public NoOpPresetLayerSynchronization {
public:
    void requestForcedFrameRender() override { requestedIn.push_back(currentTracingContext()); }
    std::vector<TracingContext> requestedIn;
};

TEST_F(TracingSpanTest, AFrameRequestGetsItsOwnSpanWhenTracingIsOnUnderTheActionsContext) {
    struct Case {
        bool emitTracing;
        std::optional<TracingContext> context;
        bool spanExpected;
        TracingContext parent;
    };
    const std::vector<Case> cases{
        {false, std::nullopt, false, {}},
        {false, TracingContext{42}, false, {}},
        {true, std::nullopt, true, {}},
        {true, TracingContext{42}, true, TracingContext{42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.emitTracing << (c.context ? "context" : "none"));
        switches.set(c.emitTracing, false);  // action tracing plays no part here
        tracer->clear();
        auto sync = std::make_shared<SpanRecordingSynchronizer>();
        dovovo::testing::MainQueueScope main;
        main.onMain([&] {
            Dovovo6Store store;
            const auto state = store.getState();
            store.dispatch(PleaseRenderAFrame(sync, c.context));
            EXPECT_TRUE(store.getState() == state);
        });
        ASSERT_EQ(sync->requestedIn.size(), 1u);
        const auto spans = tracer->spans();
        if (!c.spanExpected) {
            EXPECT_TRUE(spans.empty());
            EXPECT_TRUE(sync->requestedIn[0].isEmpty());
            continue;
        }
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].start.name, "Request for Frame Render");
        EXPECT_EQ(spans[0].start.parent, c.parent);
        EXPECT_EQ(sync->requestedIn[0], spans[0].context) << "the request is made inside the span";
    }
}

TEST_F(TracingSpanTest, PresetListActionsRunInASpanOnlyWhenActionTracingIsOn) {
    QTRPresetsState state;
    const Preset preset("Tour");
    for (bool actions : {false, true}) {
        SCOPED_TRACE(actions);
        switches.set(true, actions);
        tracer->clear();
        state = qtrPresetStoreReducer(PresetStoreAction(PresetStoreAction::Add{preset}), QTRPresetsState{});
        EXPECT_EQ(state.presets.size(), 1u) << "the action runs either way";
        qtrPresetStoreReducer(ComputeIfPresetHasVideoAndAudio{}, state);
        qtrPresetStoreReducer(PresetStoreAction(PresetStoreAction::Clear{}), state);
        std::vector<std::string> names;
        for (const auto& span : tracer->spans()) names.push_back(span.start.name);
        if (!actions) {
            EXPECT_EQ(names, std::vector<std::string>{"ComputeIfPresetHasVideoAndAudio"});
            continue;
        }
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], "PresetStoreAction: add(preset: " + preset.description() + ")");
        EXPECT_EQ(names[1], "ComputeIfPresetHasVideoAndAudio");
        EXPECT_EQ(names[2], "PresetStoreAction: clear");
    }
}

TEST_F(TracingSpanTest, TheSpansOfOneEditNestFromThePresetListDownToTheLayer) {
    Preset preset("Tour");
    preset.addLayer(PresetLayer(QUuid::createUuid(), 0, "Logo", false,
                                InputSpecification(InputSpecificationState(LayerType::image())),
                                qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360})));
    QTRPresetsState state;
    state.presets.push_back(preset);
    const auto edit = PresetStoreAction::layer(preset, preset.layers[0], PresetLayerAction::ChangeNameAndSetEdited{"Mark", true});
    const auto& onPreset = std::get<PresetStoreAction::OnPreset>(edit.action);
    const auto& onLayer = std::get<PresetAction::Layer>(onPreset.action.action);

    switches.set(true, true);
    const auto next = qtrPresetStoreReducer(edit, state);
    EXPECT_EQ(next.presets[0].layers[0].name, "Mark");
    const auto spans = tracer->spans();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].start.name, "PresetStoreAction: preset(preset: Tour, action: " + onPreset.action.description() + ")");
    EXPECT_EQ(spans[1].start.name, "PresetAction: " + onPreset.action.description());
    EXPECT_EQ(spans[2].start.name, "PresetLayerAction: " + onLayer.action.description());
    EXPECT_TRUE(spans[0].start.parent.isEmpty());
    EXPECT_EQ(spans[1].start.parent, spans[0].context);
    EXPECT_EQ(spans[2].start.parent, spans[1].context);
    for (const auto& span : spans) EXPECT_EQ(span.start.kind, SpanKind::internal);

    // Switched off, the same edit gives the same result and no span.
    switches.set(true, false);
    tracer->clear();
    EXPECT_EQ(qtrPresetStoreReducer(edit, state), next);
    EXPECT_TRUE(tracer->spans().empty());
}

}  // namespace
