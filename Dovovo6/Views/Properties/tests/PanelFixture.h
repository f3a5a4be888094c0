// A store holding one selected preset with the given layers, for the panel tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::paneltest {

inline CaptureDeviceInfo camera() { return {"cam-1", "Desk Camera", false, true, false}; }
inline CaptureDeviceInfo microphone() { return {"mic-1", "Desk Microphone", true, false, false}; }

// The camera and the microphone.
inline std::shared_ptr<const CaptureDeviceDirectory> devices() {
    return std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{camera(), microphone()});
}

// A state of `type`, a device type named after its device among devices().
inline InputSpecificationState stateOf(LayerType type) {
    return InputSpecificationState(std::move(type), [] { return qtr::Screen::screens(); }, *devices());
}

inline PresetLayer makeLayer(InputSpecificationState state, std::int64_t order = 0, const std::string& name = "Layer") {
    return PresetLayer(QUuid::createUuid(), order, name, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform());
}

// A store whose capture devices are `devices` (the camera and the microphone unless given).
struct StoreFixture {
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store = std::make_unique<Dovovo6Store>();

    explicit StoreFixture(std::vector<PresetLayer> layers = {},
                          std::shared_ptr<const CaptureDeviceDirectory> devices = paneltest::devices()) {
        store->setCaptureDeviceDirectory(std::move(devices));
        store->setUndoManager(undo);
        Preset preset("Fixture");
        preset.layers = std::move(layers);
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        undo->removeAllActions();
    }
    Preset preset() const { return *store->getState().presets.selectedPreset(); }
    PresetLayer layer(std::size_t i = 0) const { return preset().layers.at(i); }
};

// The meters' levels for one test: every identifier a meter asks for is kept in `asked`, in
// order, and every meter is handed `levels`; the conductor's table is back at the end.
struct RecordedLevelFeed {
    std::vector<std::optional<std::string>> asked;
    qtr::rx::PassthroughSubject<qtr::AudioLevel> levels;

    RecordedLevelFeed() {
        AudioLevelFeed::install([this](const std::optional<std::string>& id) {
            asked.push_back(id);
            return levels.publisher();
        });
    }
    ~RecordedLevelFeed() { AudioLevelFeed::install(nullptr); }
    RecordedLevelFeed(const RecordedLevelFeed&) = delete;
    RecordedLevelFeed& operator=(const RecordedLevelFeed&) = delete;
};

// Runs the main loop until `done` holds (at most ten seconds, a failure's bound).
template <class F>
bool pumpUntil(F done) {
    return qtr::uitest::waitUntil(done);
}

}  // namespace dovovo::paneltest
