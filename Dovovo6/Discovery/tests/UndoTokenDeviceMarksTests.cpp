// An undo step closed by a layer's pending operations carries its snapshot in coded form;
// the snapshot is read back with the capture devices of the store that holds the undo
// stack, so the state an undo installs marks the layers that share a camera as the store's
// own states do.
#include <gtest/gtest.h>

#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Discovery/tests/DiscoveryTestSupport.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

const std::string kCamera = "usb-0000:00:14.0-1";  // the fixture's "Integrated Camera"

class UndoTokenDeviceMarks : public AppStoreWithMiddlewareTest {
protected:
    UndoTokenDeviceMarks() { discoversLayers = false; }

    // The front layer's mark: the identifier of the resource it shares with a layer behind.
    std::optional<std::string> frontMark(const Preset& p) const {
        if (p.layers.empty() || !p.layers.front().duplicatesExpensiveResource) return std::nullopt;
        return p.layers.front().duplicatesExpensiveResource->identifier;
    }
    void computeMarks() {
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::ComputeExpensiveResources{}));
    }
};

TEST_F(UndoTokenDeviceMarks, AStepClosedByAPendingTokenRestoresTheSharedCameraMarks) {
    auto p = addPreset("Two cameras");
    // Both layers show the one camera: the front one duplicates the one behind it.
    // (The middleware names both layers after their device, so they are told apart by id.)
    const auto back = buildLayer(stateOf(LayerType::avfDevice(kCamera)), "Back", {1280, 720});
    const auto front = buildLayer(stateOf(LayerType::avfDevice(kCamera)), "Front", {1280, 720});
    store->dispatch(PresetStoreAction::preset(p, PresetAction::AddLayer{back}));
    store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{front}));
    computeMarks();
    main.queue().runUntilIdle();
    ASSERT_EQ(preset().layers.size(), 2u);
    ASSERT_EQ(preset().layers.front().id, front.id);
    ASSERT_EQ(frontMark(preset()), kCamera);

    // The snapshot as a layer's pending operations carry it, then an edit that takes the
    // mark away: the camera layer behind goes.
    const auto snapshot = store->createUndoToken();
    const UndoToken coded{Json(snapshot.state.toJSON()), snapshot.userPayload};
    store->dispatch(PresetStoreAction::preset(preset(), PresetAction::RemoveLayer{preset().layers.back()}));
    computeMarks();
    main.queue().runUntilIdle();
    ASSERT_EQ(preset().layers.size(), 1u);
    ASSERT_EQ(frontMark(preset()), std::nullopt);

    const auto remaining = preset().layers.front();
    executePendingOperation(PendingActionOperation{PendingActionOperation::EndUndoToken{"Remove Layer", coded}},
                            {1280, 720}, *store, preset(), remaining);
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Remove Layer");
    undo->undo();
    main.queue().runUntilIdle();
    ASSERT_EQ(preset().layers.size(), 2u);
    EXPECT_EQ(frontMark(preset()), kCamera) << "the restored state lost its shared-camera mark";
    EXPECT_FALSE(preset().layers.back().duplicatesExpensiveResource);
}

}  // namespace
