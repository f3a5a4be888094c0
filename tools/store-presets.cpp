// Runs a short editing session on the application store and writes the store's presets
// state (the content of a presets file) to FILE.
//
//   store-presets FILE
//
// The session adds a preset and layers of several kinds, drags, renames, reorders and
// deletes a layer, undoes the last two steps and redoes one, so the file reflects the
// store's own edits and its undo path. Exit 0 when written, 1 when the file cannot be
// written, 2 for a usage error.
#include <fstream>
#include <iostream>
#include <memory>

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace {

class NoOutputDevices final : public dovovo::OutputDeviceResolver {
public:
    std::optional<dovovo::OutputDeviceRef> deviceForUID(const std::string&) const override { return std::nullopt; }
    std::optional<dovovo::OutputDeviceRef> defaultOutputDevice() const override { return std::nullopt; }
};

dovovo::PresetLayer makeLayer(dovovo::LayerType type, std::string name) {
    return dovovo::PresetLayer(QUuid::createUuid(), 0, std::move(name), false,
                               dovovo::InputSpecification(dovovo::InputSpecificationState(std::move(type))),
                               qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360}));
}

void session(dovovo::Dovovo6Store& store, dovovo::UndoManager& undo) {
    using namespace dovovo;
    Preset preset("Store session");
    preset.mode = PresetMode::advanced;
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    auto current = [&] { return *store.getState().presets.selectedPreset(); };
    store.addLayerUndoable(makeLayer(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "Screen"), current());
    store.addLayerUndoable(makeLayer(LayerType::image(), "Logo"), current());
    store.addLayerUndoable(makeLayer(LayerType::keypress(), "Keys"), current());
    store.addLayerUndoable(makeLayer(LayerType::uiSeparator(), "Line"), current());

    auto logo = current().layers[2];  // front to back: Line, Keys, Logo, Screen
    auto token = store.dispatchBeginUndoGroup();
    auto t = logo.transform;
    t.setPositionToUniformFromOrigin({0.25, 0.75}, {1920, 1080});
    store.dispatch(PresetStoreAction::layer(current(), logo, PresetLayerAction::UpdateTransform{t}));
    store.dispatchEndUndoGroup("Move Layer", token);

    auto step = [&](const Action& a, const char* name) {
        auto tk = store.createUndoToken();
        store.performUndoableDispatch(&a, name, tk);
    };
    step(PresetStoreAction::layer(current(), logo, PresetLayerAction::ChangeNameAndSetEdited{"Brand", true}),
         "Rename Layer");
    step(PresetStoreAction::preset(current(), PresetAction::MoveToBack{current().layers[0]}), "Move To Back");
    step(PresetStoreAction::preset(current(), PresetAction::RemoveLayer{current().layers[0]}), "Delete Layer");
    undo.undo();
    undo.undo();
    undo.redo();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: store-presets FILE\n";
        return 2;
    }
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    std::string text;
    {
        auto undo = std::make_shared<dovovo::UndoManager>();
        dovovo::Dovovo6Store store;
        store.setOutputDeviceResolver(std::make_shared<NoOutputDevices>());
        store.setUndoManager(undo);
        main->post([&] { session(store, *undo); });
        main->runUntilIdle();
        text = store.getState().presets.toJSON().dump(2) + "\n";
        main->runUntilIdle();
    }
    qtr::setMainQueue(nullptr);
    std::ofstream out(argv[1], std::ios::binary);
    if (!out || !(out << text)) {
        std::cerr << "store-presets: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
