// An application store on a hand-pumped main queue with its own undo manager, over the
// fixed screens and devices of the model tests.
#pragma once

#include <memory>
#include <string>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo::testing {

// A presets state of one advanced preset named `name`, selected.
inline QTRPresetsState oneAdvancedPreset(const std::string& name) {
    QTRPresetsState loaded;
    Preset p(name);
    p.mode = PresetMode::advanced;
    loaded.presets.push_back(p);
    loaded.selectedPresetID = p.id;
    return loaded;
}

class AppStoreFixture : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        store = std::make_unique<Dovovo6Store>();
        store->setCaptureDeviceDirectory(deviceDirectory);
        store->setOutputDeviceResolver(outputs);
        store->setUndoManager(undo);
    }
    void TearDown() override {
        main.queue().runUntilIdle();
        store.reset();
        ModelTest::TearDown();
    }
    // The devices the fixture's store looks up from now on.
    void setDevices(std::vector<CaptureDeviceInfo> list) {
        ModelTest::setDevices(std::move(list));
        if (store) store->setCaptureDeviceDirectory(deviceDirectory);
    }
    Preset preset() const { return *store->getState().presets.selectedPreset(); }
    // One undoable step in the manner of the views: a token, then the action.
    void step(const Action& action, const std::string& name) {
        auto token = store->createUndoToken();
        store->performUndoableDispatch(&action, name, token);
    }

    MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store;
};

}  // namespace dovovo::testing
