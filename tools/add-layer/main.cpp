// Adds one layer to a preset through the application store and its middlewares, waits for
// the layer's discovery and held-back placement, and writes the presets file.
//
//   add-layer (--presets FILE --preset NAME | --new-preset NAME --canvas WxH --fps N)
//             --add display:main|N|window:ID|image:FILE|keypress|device:ID|separator
//             [--no-placement] [--timeout S] --out FILE
//
// Prints layer=UUID name=NAME, native_size=WxH source=discovered|guessed, pending=N,
// undo=<step names, oldest first, comma separated>, frame=X,Y,W,H (canvas pixels, origin
// top left). Exit 0; 1 when discovery failed or timed out (the file is still written, the
// placement still pending), when the window of window:ID did not appear within the time-out
// (the file is still written, without the layer) or the layer could not be made; 2 usage.
// A window layer gets the window's details as the window picker gives them.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models2/Preset/PresetsFile.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Extensions/Screen.h"
#include "tools/PickedWindow.h"

using namespace dovovo;

namespace {

// The presets written must not depend on this machine's sound devices.
class NoOutputDevices final : public OutputDeviceResolver {
public:
    std::optional<OutputDeviceRef> deviceForUID(const std::string&) const override { return std::nullopt; }
    std::optional<OutputDeviceRef> defaultOutputDevice() const override { return std::nullopt; }
};

int usage(const std::string& why = {}) {
    if (!why.empty()) std::cerr << "add-layer: " << why << "\n";
    std::cerr << "usage: add-layer (--presets FILE --preset NAME | --new-preset NAME --canvas WxH --fps N)\n"
                 "                 --add display:main|N|window:ID|image:FILE|keypress|device:ID|separator\n"
                 "                 [--no-placement] [--timeout S] --out FILE\n";
    return 2;
}

std::string number(double v) {
    std::ostringstream s;
    s << static_cast<long long>(std::llround(v));
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string presetsFile, presetName, newPreset, add, out;
    std::optional<qtr::Size> canvas;
    std::optional<double> fps;
    bool placement = true;
    double timeout = 10;
    const auto args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const auto a = args[i].toStdString();
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i].toStdString();
        };
        std::optional<std::string> v;
        if (a == "--no-placement") {
            placement = false;
            continue;
        }
        if (!(v = value())) return usage("missing value for " + a);
        if (a == "--presets") presetsFile = *v;
        else if (a == "--preset") presetName = *v;
        else if (a == "--new-preset") newPreset = *v;
        else if (a == "--add") add = *v;
        else if (a == "--out") out = *v;
        else if (a == "--canvas") {
            int w = 0, h = 0;
            if (std::sscanf(v->c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return usage("bad canvas " + *v);
            canvas = qtr::Size{double(w), double(h)};
        } else if (a == "--fps") {
            fps = std::atof(v->c_str());
            if (!(*fps > 0)) return usage("bad fps " + *v);
        } else if (a == "--timeout") {
            timeout = std::atof(v->c_str());
            if (!(timeout > 0)) return usage("bad timeout " + *v);
        } else return usage("unknown option " + a);
    }
    const bool fromFile = !presetsFile.empty() && !presetName.empty() && newPreset.empty();
    const bool fresh = presetsFile.empty() && presetName.empty() && !newPreset.empty() && canvas && fps;
    if ((!fromFile && !fresh) || add.empty() || out.empty()) return usage();

    const auto outputs = std::make_shared<NoOutputDevices>();
    ApplicationStoreOptions storeOptions;
    storeOptions.outputDevices = outputs;
    auto store = makeApplicationStore({}, std::move(storeOptions));
    auto undo = std::make_shared<UndoManager>();
    store->setUndoManager(undo);

    // The preset.
    if (fromFile) {
        std::ifstream in(presetsFile);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            std::cerr << "add-layer: cannot read " << presetsFile << "\n";
            return 2;
        }
        try {
            store->dispatch(SetPresetsStateOntoStore(QTRPresetsState::fromJSON(Json::parse(text.str()),
                                                                                *store->captureDeviceDirectory(), outputs.get())));
        } catch (const std::exception& e) {
            std::cerr << "add-layer: " << presetsFile << ": " << e.what() << "\n";
            return 2;
        }
        const Preset* found = nullptr;
        for (const auto& p : store->getState().presets.presets)
            if (p.name == presetName && !found) found = &p;
        if (!found) {
            std::cerr << "add-layer: no preset named " << presetName << "\n";
            return 2;
        }
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{*found}));
    } else {
        Preset p(newPreset);
        p.mode = PresetMode::advanced;
        auto video = p.renderSettings.videoSettings;
        video.setTargetFrameSize(*canvas);
        video.setTargetFrameRate(*fps);
        p.renderSettings.videoSettings = video;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
    }
    store->clearUndoHistory();
    const Preset preset = *store->getState().presets.selectedPreset();

    // The presets as they are now; false (said on stderr) when the file cannot be written.
    auto writePresets = [&] {
        std::ofstream file(out);
        file << store->getState().presets.toJSON().dump(2) << "\n";
        file.close();
        if (!file) std::cerr << "add-layer: cannot write " << out << "\n";
        return static_cast<bool>(file);
    };

    // The layer. The time-out counts from here: waiting for a window to appear, then its
    // discovery and placement.
    QElapsedTimer clock;
    clock.start();
    std::optional<PresetLayer> layer;
    try {
        const auto kind = add.substr(0, add.find(':'));
        const auto arg = add.find(':') == std::string::npos ? std::string() : add.substr(add.find(':') + 1);
        if (kind == "display") {
            const auto screens = qtr::Screen::screens();
            std::optional<qtr::Screen> screen;
            if (arg == "main") screen = qtr::Screen::reference();
            else if (!arg.empty() && std::all_of(arg.begin(), arg.end(), ::isdigit) && std::stoul(arg) < screens.size())
                screen = screens[std::stoul(arg)];
            if (!screen) return usage("no display " + arg);
            layer = addLayer(*store, LayerTypeInstance{LayerTypeInstance::SCKitEntireScreen{*screen}}.makeLayerType(
                                         screens, *store->captureDeviceDirectory()),
                             preset, placement);
        } else if (kind == "window") {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(arg.c_str(), &end, 0);
            if (arg.empty() || !std::isdigit(static_cast<unsigned char>(arg[0])) || *end != '\0' ||
                value > 0xffffffffULL)
                return usage("bad window id " + arg);
            const auto id = static_cast<std::uint32_t>(value);
            // A window that is not there yet may still appear within the time-out.
            std::optional<qtr::PickerResult> pick;
            for (;;) {
                try {
                    pick = tools::pickedWindow(id);
                } catch (const std::exception& e) {
                    std::cerr << "add-layer: cannot list the windows: " << e.what() << "\n";
                }
                if (pick || clock.elapsed() >= timeout * 1000) break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(100);
            }
            if (!pick) {
                std::cerr << "add-layer: no window " << arg << " within " << timeout << " s\n";
                writePresets();
                return 1;
            }
            InputSpecificationState state(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
            sckit::setSingleWindowInfo(state, *pick);
            layer = addLayer(*store, state, preset, placement);
        } else if (kind == "image") {
            layer = placement ? addImageLayer(*store, QUrl::fromLocalFile(QString::fromStdString(arg)), preset)
                              : addLayer(*store, image::makeImageSpecification(QUrl::fromLocalFile(QString::fromStdString(arg))).state(),
                                         preset, false);
        } else if (kind == "keypress") {
            layer = placement ? addKeypressLayer(*store, preset)
                              : addLayer(*store, makeKeypressLayer("Keypress").specification.state(), preset, false);
        } else if (kind == "device") {
            layer = addLayer(*store, LayerTypeInstance{LayerTypeInstance::Type{LayerType::avfDevice(arg)}}.makeLayerType(
                                         store->connectedScreens(), *store->captureDeviceDirectory()),
                             preset, placement);
        } else if (kind == "separator") {
            layer = addLayer(*store, InputSpecificationState(LayerType::uiSeparator()), preset, placement);
        } else {
            return usage("unknown layer kind " + kind);
        }
    } catch (const std::exception& e) {
        std::cerr << "add-layer: cannot add " << add << ": " << e.what() << "\n";
        return 1;
    }

    // Discovery and the placement, or the time-out.
    auto current = [&] { return store->layer(preset.id, layer->id); };
    bool done = false;
    while (clock.elapsed() < timeout * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto now = current();
        if (!now) break;
        const auto& s = now->specification.state();
        if (discovery::discoveryState(s) == DiscoveryState::complete && discovery::pendingActions(s).empty()) {
            done = true;
            break;
        }
        // Discovery ended without a size (the handler logged why).
        if (discovery::discoveryState(s) == DiscoveryState::started && clock.elapsed() > 200 &&
            discoveryOf(*store)->runningLayerIDs().empty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            now = current();
            if (now && discovery::discoveryState(now->specification.state()) == DiscoveryState::complete) continue;
            break;
        }
    }
    QCoreApplication::processEvents();

    const auto final = current();
    if (!writePresets()) return 1;
    if (!final) {
        std::cerr << "add-layer: the layer is gone\n";
        return 1;
    }
    const auto& s = final->specification.state();
    const auto native = discovery::nativeFrameSize(s).value_or(qtr::Size{0, 0});
    std::printf("layer=%s name=%s\n", coding::uuidText(final->id).c_str(), final->name.c_str());
    std::printf("native_size=%sx%s source=%s\n", number(native.width).c_str(), number(native.height).c_str(),
                layerTypeRequiresDiscovery(s.layerType(), *store->captureDeviceDirectory()) ? "discovered" : "guessed");
    std::printf("pending=%zu\n", discovery::pendingActions(s).size());
    std::string steps;
    for (const auto& name : undo->undoNames()) steps += (steps.empty() ? "" : ",") + name;
    std::printf("undo=%s\n", steps.c_str());
    const auto canvasSize = preset.renderSettings.videoSettings.targetFrameSize();
    const auto r = final->transform.computeLayerRectForTransform(canvasSize);
    // The layout's y axis points up; the frame is printed from the top left.
    const double top = canvasSize.height - (r.origin.y + r.size.height);
    std::printf("frame=%s,%s,%s,%s\n", number(r.origin.x).c_str(), number(top).c_str(), number(r.size.width).c_str(),
                number(r.size.height).c_str());
    std::fflush(stdout);
    return done ? 0 : 1;
}
