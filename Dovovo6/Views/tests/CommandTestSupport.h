// An application store installed in the test's context on the Qt main queue (pumped by the test), with its own undo
// manager, and presets made of plain layers of known sizes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::testing {

inline PresetLayer sizedLayer(const std::string& name, qtr::Size initial,
                              LayerType type = LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)) {
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(InputSpecificationState(type)),
                       qtr::ResponsiveLayerLayout3Transform(initial, 1, 1));
}

// Layers front to back; `selected` names the selected one ("" for none).
inline Preset presetOf(const std::string& name, std::vector<PresetLayer> layers, const std::string& selected) {
    Preset p(name);
    p.layers = std::move(layers);
    p.regenerateZPositions();
    for (const auto& l : p.layers)
        if (l.name == selected) p.setSelectedLayerID(l.id);
    return p;
}

class CommandTest : public ModelTest {
public:
    ApplicationContext context;
    void SetUp() override {
        qtr::testing::ensureApp();
        ModelTest::SetUp();
        context.reset();
        context.setCaptureDevices(deviceDirectory);
        store = std::make_shared<Dovovo6Store>();
        store->setCaptureDeviceDirectory(deviceDirectory);
        store->setUndoManager(undo);
        context.install(store);
    }
    void TearDown() override {
        pump();
        context.reset();
        store.reset();
        pump();
        ModelTest::TearDown();
    }
    // Adds and selects the preset (no undo step), and sets the render size.
    void load(const Preset& p, qtr::Size render = {1920, 1080}) {
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        store->dispatch(UIAction(UIAction::SetRenderSize{render}));
        pump();
    }
    Preset selected() const { return *store->getState().presets.selectedPreset(); }
    PresetLayer layerNamed(const std::string& name) const {
        for (const auto& l : selected().layers)
            if (l.name == name) return l;
        throw std::runtime_error("no layer " + name);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& l : selected().layers) out.push_back(l.name);
        return out;
    }
    std::vector<std::int64_t> orders() const {
        std::vector<std::int64_t> out;
        for (const auto& l : selected().layers) out.push_back(l.order);
        return out;
    }

    // Runs what the main queue holds, and what that queues in turn, until nothing is left
    // (deliveries come a turn or more after a change).
    static void pump() { EXPECT_TRUE(qtr::uitest::drain()) << "the main queue never ran dry"; }
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::shared_ptr<Dovovo6Store> store;
};

}  // namespace dovovo::testing
