#include <gtest/gtest.h>

#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "Dovovo6/Models2/Preset/SimpleModeLayerSync.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class SimpleModeLayerSyncTest : public AppStoreFixture {
protected:
    SimpleModeDevices noDevices{[] { return std::optional<std::string>(); }, [] { return std::optional<std::string>(); }};

    Preset load(SimpleModeCaptureType type, std::vector<PresetLayer> layers = {}) {
        Preset p("Simple");
        p.mode = PresetMode::simple;
        p.simpleModeState.parameters["type"] = rawValue(type);
        std::int64_t order = 1;
        for (auto& layer : layers) {
            layer.order = order++;
            p.layers.push_back(layer);
        }
        QTRPresetsState s;
        s.presets.push_back(p);
        s.selectedPresetID = p.id;
        main.onMain([&] { store->dispatch(SetPresetsStateOntoStore(s)); });
        return preset();
    }
    void sync() {
        const auto p = preset();
        main.onMain([&] { synchronizeSimpleModePropsToLayers(*store, p, p, "test", noDevices); });
    }
    void setType(SimpleModeCaptureType type) {
        auto p = preset();
        main.onMain([&] {
            store->dispatch(PresetStoreAction::preset(p, PresetAction::SetSimpleModeType{type}));
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& layer : preset().layers) out.push_back(layer.name);
        return out;
    }
    static PresetLayer imageNamed(const std::string& name) { return makeDefaultImageLayer(name); }
};

TEST_F(SimpleModeLayerSyncTest, AnEmptyScreenPresetGetsItsDisplayLayer) {
    load(SimpleModeCaptureType::screenOrArea);
    sync();
    // No camera and no microphone here: only the display can be made.
    ASSERT_EQ(names(), (std::vector<std::string>{"Display"}));
    const auto display = preset().layers.front();
    EXPECT_TRUE(display.userHasEditedName);
    EXPECT_TRUE(display.specification.layerType() == LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen));
    sync();  // a second run finds it and makes nothing more
    EXPECT_EQ(names(), (std::vector<std::string>{"Display"}));
}

TEST_F(SimpleModeLayerSyncTest, TheCaptureTypeRetypesTheDisplayAndRemovesWhatItDoesNotUse) {
    // A "Display" of the wrong kind and a "Camera" of any type.
    auto display = makeKeypressLayer("Display");
    load(SimpleModeCaptureType::application, {display, imageNamed("Camera")});
    sync();
    ASSERT_EQ(preset().layerWithName("Display")->specification.layerType(),
              LayerType::scKit(qtr::ScreenCaptureKind::applications));
    ASSERT_TRUE(preset().layerWithName("Camera"));  // kept whatever its type

    setType(SimpleModeCaptureType::audioOnly);
    sync();
    EXPECT_FALSE(preset().layerWithName("Camera")) << "audio-only uses no camera";
    EXPECT_TRUE(preset().layerWithName("Display"));
}

TEST_F(SimpleModeLayerSyncTest, UnknownTypesReadAsScreenOrArea) {
    Preset p("Simple");
    for (const auto& [text, type] : std::vector<std::pair<std::string, SimpleModeCaptureType>>{
             {"application", SimpleModeCaptureType::application},
             {"audioOnly", SimpleModeCaptureType::audioOnly},
             {"Application", SimpleModeCaptureType::screenOrArea},
             {"", SimpleModeCaptureType::screenOrArea}}) {
        p.simpleModeState.parameters["type"] = text;
        EXPECT_EQ(simpleModeType(p), type) << text;
    }
    p.simpleModeState.parameters.erase("type");
    EXPECT_EQ(simpleModeType(p), SimpleModeCaptureType::screenOrArea);
}

}  // namespace
