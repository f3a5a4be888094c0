// The shared per-layer zoom state that the pointer path updates on modifier-key events.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Dovovo6/Models2/Layers/TransientRenderState.h"

namespace dovovo {
namespace {

qtr::EventTapEvent flags(std::uint64_t modifiers) {
    return qtr::EventTapEvent{qtr::EventTapEvent::flagsChanged, modifiers, {}};
}

class TransientZoomStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.setMouseLocationProvider([this] { return mouse; });
    }
    TransientRenderState state;
    qtr::Point mouse{100, 200};
    QUuid layer = QUuid::createUuid();
};

TEST_F(TransientZoomStateTest, KeyDownAnchorsAtTheMouseAndKeepsItWhileHeldAndAfterRelease) {
    EXPECT_FALSE(state.value(layer).zoomActive);
    EXPECT_EQ(state.value(layer).mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{0, 0}));

    state.updateZoomState(layer, flags(qtr::EventTapEvent::option), false);
    EXPECT_TRUE(state.value(layer).zoomActive);
    EXPECT_EQ(state.value(layer).mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{100, 200}));

    mouse = {500, 600};
    state.updateZoomState(layer, flags(qtr::EventTapEvent::option | qtr::EventTapEvent::shift), true);
    EXPECT_EQ(state.value(layer).mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{100, 200}));

    state.updateZoomState(layer, flags(0), true);
    EXPECT_FALSE(state.value(layer).zoomActive);
    EXPECT_EQ(state.value(layer).mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{100, 200}));

    // A key event with the option flag is not a flags change: the zoom key is not held.
    state.updateZoomState(layer, qtr::EventTapEvent{qtr::EventTapEvent::keyDown, qtr::EventTapEvent::option, {}}, false);
    EXPECT_FALSE(state.value(layer).zoomActive);
}

TEST_F(TransientZoomStateTest, ConcurrentUpdatesOfDifferentLayersAreAllKept) {
    std::vector<QUuid> layers(8);
    for (auto& l : layers) l = QUuid::createUuid();
    std::vector<std::thread> threads;
    for (const auto& l : layers)
        threads.emplace_back([&, l] {
            for (int i = 0; i < 200; ++i) state.updateZoomState(l, flags(i % 2 ? std::uint64_t{0} : std::uint64_t{qtr::EventTapEvent::option}), i % 2 == 1);
        });
    for (auto& t : threads) t.join();
    for (const auto& l : layers) {
        EXPECT_FALSE(state.value(l).zoomActive);  // the last event released the key
        EXPECT_EQ(state.value(l).mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{100, 200}));
    }
}

}  // namespace
}  // namespace dovovo
