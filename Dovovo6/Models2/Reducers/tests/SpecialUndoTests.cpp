#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;

namespace {

qtr::Screen screenWithID(std::uint32_t id) {
    for (const auto& s : qtr::Screen::screens())
        if (s.displayID() == id) return s;
    throw std::runtime_error("no screen " + std::to_string(id));
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class SpecialUndoTest : public dovovo::testing::AppStoreFixture {
protected:
    // One selected advanced preset at 1920x1080 holding one layer of `type`, nothing on the
    // undo stack.
    void loadPresetWithLayer(LayerType type) {
        QTRPresetsState loaded;
        Preset p("Main");
        p.mode = PresetMode::advanced;
        loaded.presets.push_back(p);
        loaded.selectedPresetID = p.id;
        store->dispatch(SetPresetsStateOntoStore(loaded));
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::ChangeTargetFrameSize{{1920, 1080}}));
        auto transform = qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360});
        transform.setPositionToUniformFromOrigin({0.25, 0.5}, {1920, 1080});
        PresetLayer layer(QUuid::createUuid(), 0, "Area", false, InputSpecification(InputSpecificationState(type)),
                          transform);
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{layer}));
        layerID = layer.id;
        ASSERT_FALSE(undo->canUndo());
    }
    PresetLayer layer() const {
        auto found = store->layer(preset().id, layerID);
        if (!found) throw std::logic_error("the test's layer is not in the preset");
        return *found;
    }
    qtr::Size canvas() const { return preset().renderSettings.videoSettings.targetFrameSize(); }
    std::optional<qtr::CropAreaState> crop() const { return appearance::cropArea(layer().state()); }
    std::optional<std::uint32_t> displayID() const {
        auto s = sckit::decodeScreen(layer().state());
        return s ? std::optional(s->displayID()) : std::nullopt;
    }
    qtr::CropAreaState cropAt(qtr::Rect rect) const {
        return qtr::CropAreaState(qtr::RectWithBacking(rect, 1, false), layerID, canvas(), layer().transform);
    }

    QUuid layerID;
};

const LayerType kArea = LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen);

}  // namespace

TEST_F(SpecialUndoTest, CanvasSizeUndoAndRedoAlternateUnderOneName) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        changeCanvasSize(*store, preset(), {1920, 1080}, {1280, 720});
        EXPECT_EQ(canvas(), (qtr::Size{1280, 720}));
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(undo->undoNames(), std::vector<std::string>{"Change Canvas Size"}) << round;
            undo->undo();
            EXPECT_EQ(canvas(), (qtr::Size{1920, 1080})) << round;
            EXPECT_FALSE(undo->canUndo());
            ASSERT_EQ(undo->redoNames(), std::vector<std::string>{"Change Canvas Size"}) << round;
            undo->redo();
            EXPECT_EQ(canvas(), (qtr::Size{1280, 720})) << round;
            EXPECT_FALSE(undo->canRedo());
        }
    });
}

TEST_F(SpecialUndoTest, OneToOneUndoRestoresSizeAndTransformAndRedoFitsAgain) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        const auto before = layer();
        const auto stalePreset = preset();
        setCanvasOneToOne(*store, stalePreset, before, {2560, 1440});
        EXPECT_EQ(canvas(), (qtr::Size{2560, 1440}));
        ASSERT_TRUE(preset().executeOnLayerAfterLayoutComplete);
        EXPECT_TRUE(std::holds_alternative<ExecuteAfterLayoutComplete::FitToCanvasSize>(
            preset().executeOnLayerAfterLayoutComplete->action));
        EXPECT_EQ(undo->undoActionName(), "Set Canvas 1:1");

        undo->undo();
        EXPECT_EQ(canvas(), (qtr::Size{1920, 1080}));
        const auto command = *preset().executeOnLayerAfterLayoutComplete;
        EXPECT_EQ(command.whenAtSize, (qtr::Size{1920, 1080}));
        const auto* restore = std::get_if<ExecuteAfterLayoutComplete::RestoreTransform>(&command.action);
        ASSERT_NE(restore, nullptr);
        EXPECT_EQ(restore->transform, before.transform);
        EXPECT_EQ(undo->redoActionName(), "Undo Set Canvas 1:1");

        // Redo sets the one-to-one canvas the undo found in the store, not the stale copy's.
        undo->redo();
        EXPECT_EQ(canvas(), (qtr::Size{2560, 1440}));
        EXPECT_TRUE(std::holds_alternative<ExecuteAfterLayoutComplete::FitToCanvasSize>(
            preset().executeOnLayerAfterLayoutComplete->action));
        EXPECT_EQ(undo->undoActionName(), "Set Canvas 1:1");
        undo->undo();
        EXPECT_EQ(canvas(), (qtr::Size{1920, 1080}));
    });
}

TEST_F(SpecialUndoTest, UndoingAFirstCropAsksToDeleteItWithTheRecordedSizeAndTransform) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        const auto originalTransform = layer().transform;
        const auto first = cropAt({{100, 200}, {640, 360}});
        setCropArea(*store, preset(), layer(), first, screenWithID(71));
        ASSERT_EQ(crop(), first);
        EXPECT_EQ(displayID(), 71u);
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Set Crop Rectangle"});

        for (int round = 0; round < 2; ++round) {
            undo->undo();
            ASSERT_TRUE(crop()) << round;
            EXPECT_TRUE(crop()->isDeleteRequest()) << round;
            EXPECT_EQ(crop()->originalCanvasSize, (qtr::Size{1920, 1080}));
            EXPECT_EQ(crop()->ownerID, layerID);
            EXPECT_EQ(crop()->originalOwnerTransform, originalTransform);
            EXPECT_EQ(displayID(), 71u);
            EXPECT_EQ(undo->redoNames(), std::vector<std::string>{"Set Crop Rectangle"});

            undo->redo();
            EXPECT_EQ(crop(), first) << round;
            EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Set Crop Rectangle"});
        }
    });
}

TEST_F(SpecialUndoTest, UndoingACropOverACropPutsTheEarlierCropAndDisplayBack) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        const auto first = cropAt({{0, 0}, {800, 600}});
        setCropArea(*store, preset(), layer(), first, screenWithID(70));
        auto second = first;
        second.cropRect = qtr::RectWithBacking(qtr::Rect{{10, 20}, {300, 200}}, 1, false);
        setCropArea(*store, preset(), layer(), second, screenWithID(71));
        ASSERT_EQ(crop(), second);
        ASSERT_EQ(displayID(), 71u);

        undo->undo();
        EXPECT_EQ(crop(), first);
        EXPECT_EQ(displayID(), 70u);
        undo->redo();
        EXPECT_EQ(crop(), second);
        EXPECT_EQ(displayID(), 71u);
        undo->undo();
        undo->undo();
        EXPECT_TRUE(crop()->isDeleteRequest());
    });
}

// Nothing to go back to: undo logs why and changes nothing, and leaves no redo.
TEST_F(SpecialUndoTest, UndoOfACropThatCannotBeUnwoundLogsAndChangesNothing) {
    struct Case {
        std::string name;
        LayerType type;
        bool deletionRequest;  // else a plain crop, which a window capture does not keep
    };
    const std::vector<Case> cases{
        {"deletion request on an uncropped area", kArea, true},
        {"crop on a window capture", LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), false},
    };
    for (const auto& c : cases) {
        main.onMain([&] {
            loadPresetWithLayer(c.type);
            const auto request = c.deletionRequest
                                     ? qtr::CropAreaState::deleteAndRevertTo({1280, 720}, layerID, layer().transform)
                                     : cropAt({{0, 0}, {400, 300}});
            setCropArea(*store, preset(), layer(), request, screenWithID(70));
            ASSERT_EQ(undo->undoNames(), std::vector<std::string>{"Set Crop Rectangle"}) << c.name;
            const auto stateBefore = store->getState().presets;
            qtr::testing::LogCapture log(storelog::app());
            undo->undo();
            EXPECT_TRUE(contains(log.lines(), "canBeDeletedAfterSettingCrop is false")) << c.name;
            EXPECT_EQ(store->getState().presets, stateBefore) << c.name;
            EXPECT_FALSE(undo->canUndo()) << c.name;
            EXPECT_FALSE(undo->canRedo()) << c.name;
        });
    }
}

TEST_F(SpecialUndoTest, WithoutAnUndoManagerEveryOperationAppliesAndRegistersNothing) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        store->setUndoManager(nullptr);
        changeCanvasSize(*store, preset(), canvas(), {1280, 720});
        EXPECT_EQ(canvas(), (qtr::Size{1280, 720}));
        setCanvasOneToOne(*store, preset(), layer(), {2560, 1440});
        EXPECT_EQ(canvas(), (qtr::Size{2560, 1440}));
        undoSetCanvasOneToOne(*store, preset(), layer(), layer().transform, {800, 600});
        EXPECT_EQ(canvas(), (qtr::Size{800, 600}));
        const auto c = cropAt({{0, 0}, {400, 300}});
        setCropArea(*store, preset(), layer(), c, screenWithID(71));
        EXPECT_EQ(crop(), c);
        EXPECT_FALSE(undo->canUndo());
        EXPECT_FALSE(undo->canRedo());
    });
}

TEST_F(SpecialUndoTest, ACropForALayerNoLongerInThePresetLogsAndRecordsNoStep) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        const auto gone = layer();
        const auto crop = cropAt({{0, 0}, {400, 300}});  // made while the layer is there to read
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::RemoveLayer{gone}));
        const auto stateBefore = store->getState().presets;
        qtr::testing::LogCapture log(storelog::app());
        setCropArea(*store, preset(), gone, crop, screenWithID(70));
        EXPECT_TRUE(contains(log.lines(), "Couldn't record an undo - could not find the layer!"));
        EXPECT_EQ(store->getState().presets, stateBefore);
        EXPECT_FALSE(undo->canUndo());
    });
}

TEST_F(SpecialUndoTest, ADisplayThatDoesNotResolveIsTheFirstConnectedScreen) {
    main.onMain([&] {
        loadPresetWithLayer(kArea);
        setCropArea(*store, preset(), layer(), cropAt({{0, 0}, {400, 300}}), screenWithID(71));
        EXPECT_EQ(layerDisplayOrFirst(layer(), store->connectedScreens())->displayID(), 71u);
        auto unreadable = layer();
        unreadable.specification.mutableState().setParameter("screen", std::string("not base64 !"));
        EXPECT_EQ(layerDisplayOrFirst(unreadable, store->connectedScreens())->displayID(), 70u);
        screens->setDisplays({dovovo::testing::display(80, {0, 0, 2560, 1440}, 999, true)});
        EXPECT_EQ(layerDisplayOrFirst(layer(), store->connectedScreens())->displayID(), 80u);
        removeAllScreens();
        EXPECT_FALSE(layerDisplayOrFirst(layer(), store->connectedScreens()));
    });
}
