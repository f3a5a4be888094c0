#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"

using namespace dovovo;

namespace {

// A store of its own, with its own undo manager, holding one selected advanced preset whose
// one layer is selected, and one undo step (a rename). It counts the rediscovery requests
// ("setNeedsDiscovery") its own chain sees, by layer, in a record that outlives it.
struct OwnStore {
    struct Record {
        std::map<QUuid, int> rediscovered;  // layer id -> requests
        std::function<void()> duringUndo;   // runs as the store's undo is dispatched
    };

    OwnStore(const std::string& name, std::shared_ptr<const CaptureDeviceDirectory> devices) {
        store->setCaptureDeviceDirectory(std::move(devices));
        store->setUndoManager(undo);
        store->setMiddleware({[record = record](DispatchFunction, Dovovo6Store::GetState) {
            return [record](DispatchFunction next) {
                return DispatchFunction([record, next](const Action& action) {
                    if (actionAs<UndoStateToSpecified<Dovovo6State>>(action) && record->duringUndo) record->duringUndo();
                    if (const auto* psa = actionAs<PresetStoreAction>(action)) {
                        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
                        const auto* la = on ? std::get_if<PresetAction::Layer>(&on->action.action) : nullptr;
                        if (la && std::holds_alternative<PresetLayerAction::SetNeedsDiscovery>(la->action.action))
                            ++record->rediscovered[la->layer.id];
                    }
                    next(action);
                });
            };
        }});
        store->dispatch(SetPresetsStateOntoStore(dovovo::testing::oneAdvancedPreset(name)));
        PresetLayer layer(QUuid::createUuid(), 0, name + " layer", false,
                          InputSpecification(InputSpecificationState(LayerType::keypress())),
                          qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{100, 100}));
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{layer}));
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::Select{layer}));
        layerID = layer.id;
        auto rename = PresetStoreAction::preset(preset(), PresetAction::ChangePresetName{name + " renamed"});
        auto token = store->createUndoToken();
        store->performUndoableDispatch(&rename, "Rename", token);
    }
    Preset preset() const { return *store->getState().presets.selectedPreset(); }

    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::unique_ptr<Dovovo6Store> store = std::make_unique<Dovovo6Store>();
    QUuid layerID;
};

class UndoRediscoveryTest : public dovovo::testing::AppStoreFixture {};

}  // namespace

TEST_F(UndoRediscoveryTest, EachStoresUndoRediscoversThroughThatStoreAlone) {
    // Whichever store was made last, an undo of either reaches its own store only.
    for (const bool undoTheFirst : {true, false}) {
        SCOPED_TRACE(undoTheFirst ? "undo of the store made first" : "undo of the store made last");
        main.onMain([&] {
            OwnStore first("First", deviceDirectory);
            OwnStore second("Second", deviceDirectory);
            OwnStore& undone = undoTheFirst ? first : second;
            OwnStore& other = undoTheFirst ? second : first;
            ASSERT_TRUE(undone.undo->canUndo());
            undone.undo->undo();
            main.queue().runUntilIdle();
            EXPECT_EQ(undone.record->rediscovered, (std::map<QUuid, int>{{undone.layerID, 1}}));
            EXPECT_TRUE(other.record->rediscovered.empty()) << "the other store rediscovered a layer";
            EXPECT_EQ(undone.preset().name, undoTheFirst ? "First" : "Second");
        });
    }
}

TEST_F(UndoRediscoveryTest, AStoreTornDownWhileAnotherStoresUndoRunsIsNeverCalledBack) {
    main.onMain([&] {
        OwnStore kept("Kept", deviceDirectory);
        auto gone = std::make_unique<OwnStore>("Gone", deviceDirectory);
        auto goneRecord = gone->record;
        // The store that goes has an undo of its own whose rediscovery is still queued.
        gone->undo->undo();
        kept.record->duringUndo = [&] { gone.reset(); };
        kept.undo->undo();
        ASSERT_EQ(gone, nullptr) << "the undo did not pass the store's chain";
        main.queue().runUntilIdle();
        EXPECT_TRUE(goneRecord->rediscovered.empty()) << "a store torn down was called back";
        EXPECT_EQ(kept.record->rediscovered, (std::map<QUuid, int>{{kept.layerID, 1}}));
    });
}
