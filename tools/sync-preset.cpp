// sync-preset [--canvas WxH] --layer NAME=image:PATH@X,Y,W,H --layer NAME=display:main|N@X,Y,W,H ...
//             [--remove NAME@T] [--disable NAME@T] --seconds S --out FILE.png
//
// Runs one preset through the application store, the layer synchroniser, the frame sources
// and the preset renderer for S seconds and writes the last composed picture. Layers are
// named and listed bottom first; rectangles are canvas pixels from the top left. --remove
// takes a layer out of the preset at T seconds, --disable switches it off.
//
// Prints, in order: one `event=<event>` line per synchroniser event (with layer="<name>",
// changes=<id,...> and added=N removed=M as they apply), then `frames layer="<name>" count=N`
// per layer, `sync_number=N`, `streams_running=N` (the capture streams of enabled layers
// still running at the end) and `image_sources=N` (the image sources of enabled layers then).
// Exit 0; 1 when an enabled layer got no frame or nothing could be rendered; 2 for usage.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QUrl>

#include "Dovovo6/FrameSources/FrameSource/ImageFrameSource.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {

struct LayerArg {
    std::string name, kind, what;
    double x = 0, y = 0, w = 0, h = 0;
};
struct TimedArg {
    std::string name;
    double at = 0;
};
struct Options {
    double canvasW = 1920, canvasH = 1080;
    std::vector<LayerArg> layers;
    std::vector<TimedArg> removals, disables;
    double seconds = -1;
    std::string out;
};

int usage(const std::string& why) {
    std::cerr << "sync-preset: " << why << "\n"
              << "usage: sync-preset [--canvas WxH] --layer NAME=image:PATH@X,Y,W,H --layer NAME=display:main|N@X,Y,W,H ... "
                 "[--remove NAME@T] [--disable NAME@T] --seconds S --out FILE.png\n";
    return 2;
}

bool number(const std::string& text, double& out) { return tools::parseNumber(text, out); }

std::optional<LayerArg> parseLayer(const std::string& text) {
    static const std::regex form(R"(^([^=]+)=(image|display):(.+)@([^,]+),([^,]+),([^,]+),([^,]+)$)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    LayerArg l{m[1], m[2], m[3]};
    if (!number(m[4], l.x) || !number(m[5], l.y) || !number(m[6], l.w) || !number(m[7], l.h) || l.w <= 0 || l.h <= 0)
        return std::nullopt;
    return l;
}

std::optional<TimedArg> parseTimed(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0) return std::nullopt;
    TimedArg t{text.substr(0, at)};
    if (!number(text.substr(at + 1), t.at) || t.at < 0) return std::nullopt;
    return t;
}

std::string joined(const ChangeHashMap& changes) {
    std::vector<ChangeDetectionIdentifiers> ids;
    for (const auto& [id, v] : changes) ids.push_back(id);
    sortByRawValue(ids);
    std::string text;
    for (auto id : ids) text += (text.empty() ? "" : ",") + std::string(rawValue(id));
    return text;
}

// Prints each event, then hands it to the renderer.
class PrintingDelegate final : public PresetSynchronizationEvents {
public:
    explicit PrintingDelegate(std::shared_ptr<PresetSynchronizationEvents> next) : next_(std::move(next)) {}
    qtr::Task<void> layerWasAdded(SyncInfoRef info, PresetLayer layer) override {
        print("layerWasAdded layer=\"" + layer.name + "\"");
        co_await next_->layerWasAdded(info, layer);
    }
    qtr::Task<void> synchronizationComplete(std::size_t added, std::size_t removed) override {
        print("synchronizationComplete added=" + std::to_string(added) + " removed=" + std::to_string(removed));
        co_await next_->synchronizationComplete(added, removed);
    }
    qtr::Task<void> updateLayerProperties(SyncInfoRef info, Preset preset, PresetLayer layer, SCKitAudioSyncInfo audio,
                                          ChangeHashMap changes) override {
        print("updateLayerProperties layer=\"" + layer.name + "\" changes=" + joined(changes));
        co_await next_->updateLayerProperties(info, preset, layer, audio, changes);
    }
    qtr::Task<void> layerAudioNeedsToBeAdded(SyncInfoRef info, PresetLayer layer) override {
        print("layerAudioNeedsToBeAdded layer=\"" + layer.name + "\"");
        co_await next_->layerAudioNeedsToBeAdded(info, layer);
    }
    qtr::Task<void> layerAudioNeedsToBeRemoved(SyncInfoRef info, PresetLayer layer) override {
        print("layerAudioNeedsToBeRemoved layer=\"" + layer.name + "\"");
        co_await next_->layerAudioNeedsToBeRemoved(info, layer);
    }
    void layerBeingRemoved(SyncInfoRef info, const PresetLayer& layer) override {
        print("layerBeingRemoved layer=\"" + layer.name + "\"");
        next_->layerBeingRemoved(info, layer);
    }
    qtr::Task<void> layerWasRemoved(SyncInfoRef info, PresetLayer layer) override {
        print("layerWasRemoved layer=\"" + layer.name + "\"");
        co_await next_->layerWasRemoved(info, layer);
    }
    qtr::Task<void> adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double rate) override {
        co_await next_->adjustRateOfAudioForFrameSource(source, rate);
    }

private:
    void print(const std::string& event) {
        std::lock_guard lock(mutex_);
        std::cout << "event=" << event << std::endl;
    }
    std::shared_ptr<PresetSynchronizationEvents> next_;
    std::mutex mutex_;
};

std::optional<qtr::Screen> displayFor(const std::string& what) {
    const auto screens = qtr::Screen::screens();
    if (screens.empty()) return std::nullopt;
    if (what == "main") return screens.front();
    double index = 0;
    if (!number(what, index) || index < 0 || index != std::floor(index)) return std::nullopt;
    for (const auto& s : screens)
        if (s.displayID() == static_cast<std::uint32_t>(index)) return s;
    if (index < static_cast<double>(screens.size())) return screens[static_cast<std::size_t>(index)];
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--canvas") {
            const auto x = value.find('x');
            if (x == std::string::npos || !number(value.substr(0, x), o.canvasW) || !number(value.substr(x + 1), o.canvasH) ||
                o.canvasW < 1 || o.canvasH < 1 || o.canvasW > 16384 || o.canvasH > 16384)
                return usage("bad --canvas " + value);
        } else if (arg == "--layer") {
            auto l = parseLayer(value);
            if (!l) return usage("bad --layer " + value);
            o.layers.push_back(*l);
        } else if (arg == "--remove" || arg == "--disable") {
            auto t = parseTimed(value);
            if (!t) return usage("bad " + arg + " " + value);
            (arg == "--remove" ? o.removals : o.disables).push_back(*t);
        } else if (arg == "--seconds") {
            if (!number(value, o.seconds) || o.seconds <= 0) return usage("bad --seconds " + value);
        } else if (arg == "--out") {
            o.out = value;
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (o.layers.empty() || o.seconds <= 0 || o.out.empty()) return usage("--layer, --seconds and --out are required");
    std::set<std::string> names;
    for (const auto& l : o.layers)
        if (!names.insert(l.name).second) return usage("two layers named " + l.name);
    for (const auto& t : o.removals) if (!names.contains(t.name)) return usage("no layer named " + t.name);
    for (const auto& t : o.disables) if (!names.contains(t.name)) return usage("no layer named " + t.name);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // The preset: bottom first on the command line, front first in the preset.
    Preset preset("sync-preset");
    preset.renderSettings.videoSettings.setTargetFrameSize({o.canvasW, o.canvasH});
    preset.renderSettings.videoSettings.setTargetFrameRate(30);
    // Image and display layers only: the store knows no capture device.
    const auto devices = std::make_shared<const FixedCaptureDeviceDirectory>();
    const auto count = static_cast<std::int64_t>(o.layers.size());
    for (std::int64_t i = 0; i < count; ++i) {
        const auto& l = o.layers[static_cast<std::size_t>(i)];
        InputSpecificationState state;
        if (l.kind == "image") {
            state = image::makeImageSpecification(QUrl::fromLocalFile(QString::fromStdString(l.what))).state();
            state.setParameter("isConnected", "true");  // as a finished discovery leaves it
        } else {
            auto screen = displayFor(l.what);
            if (!screen) {
                std::cerr << "sync-preset: no display " << l.what << "\n";
                return 2;
            }
            state = sckit::makeCaptureState(*screen, qtr::ScreenCaptureKind::entireScreen);
            state.setParameter("audioEnabled", "false");
        }
        state.setParameter("enabled", "true");
        qtr::ResponsiveLayerLayout3Transform t(qtr::layout::Size{l.w, l.h});
        t.addToOffsetAndResetRealtimeDragging({l.x + l.w / 2 - o.canvasW / 2, o.canvasH / 2 - (l.y + l.h / 2)});
        PresetLayer layer(QUuid::createUuid(), i, l.name, true, InputSpecification(state), t);
        layer.updateChangeDetectionHashes(*devices);
        preset.layers.insert(preset.layers.begin(), layer);
    }
    QTRPresetsState presets;
    presets.presets = {preset};
    presets.selectedPresetID = preset.id;
    Dovovo6State state;
    state.presets = presets;
    auto store = std::make_shared<Dovovo6Store>(state);
    store->setCaptureDeviceDirectory(devices);

    PresetRendererEnvironment env;
    env.wrapDelegate = [](std::shared_ptr<PresetSynchronizationEvents> renderer) {
        return std::make_shared<PrintingDelegate>(std::move(renderer));
    };
    auto renderer = PresetRenderer::make(store, preset, env);

    std::mutex mutex;
    qtr::platform::PixelBufferRef last;
    auto textures = renderer->metalTexturePublisher().sink([&](const std::optional<qtr::MetalTextureWrapper>& t) {
        if (!t || !t->texture) return;
        std::lock_guard lock(mutex);
        last = t->texture->pixels();
    });
    std::map<std::string, std::atomic<std::int64_t>> frames;
    for (const auto& l : o.layers) frames[l.name] = 0;
    auto counting = renderer->synchronizer()->frameReceived().sink([&](const FrameReceived& f) {
        if (!f.layerCopy) return;
        if (auto it = frames.find(f.layerCopy->name); it != frames.end()) ++it->second;
    });

    int exitCode = 0;
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, int* code) -> qtr::Task<void> {
        auto started = co_await qtr::attempt([&] { return r->startRendering(); });
        if (!started) {
            std::cerr << "sync-preset: " << started.errorMessage() << "\n";
            *code = 1;
            QCoreApplication::exit(1);
        }
    }(renderer, &exitCode));

    auto selectedLayer = [&](const std::string& name) {
        auto p = *store->getState().presets.selectedPreset();
        return std::make_pair(p, *p.layerWithName(name));
    };
    for (const auto& t : o.removals)
        QTimer::singleShot(static_cast<int>(t.at * 1000), [&, t] {
            auto [p, l] = selectedLayer(t.name);
            store->dispatch(PresetStoreAction::preset(p, PresetAction::RemoveLayer{l}));
        });
    std::set<std::string> disabled;
    for (const auto& t : o.disables)
        QTimer::singleShot(static_cast<int>(t.at * 1000), [&, t] {
            auto [p, l] = selectedLayer(t.name);
            disabled.insert(t.name);
            store->dispatch(PresetStoreAction::layer(
                p, l, PresetLayerAction::ExternalSpecReducer{"enabled", [](InputSpecification& s) {
                                                                 s.mutableState().setParameter("enabled", "false");
                                                             }}));
        });
    // Running sources at the end: capture streams (a display) and image sources apart.
    std::size_t running = 0, images = 0;
    std::int64_t syncNumber = 0;
    std::vector<QUuid> layerIDs;
    for (const auto& l : preset.layers) layerIDs.push_back(l.id);
    QTimer::singleShot(static_cast<int>(o.seconds * 1000), [&] {
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, std::vector<QUuid> ids, std::size_t* running,
                                        std::size_t* images, std::int64_t* number) -> qtr::Task<void> {
            auto sync = r->synchronizer();
            for (const auto& id : ids) {
                auto info = co_await sync->syncInfo(id);
                if (!info || !info->properties().layerEnabled) continue;
                auto source = info->source();
                if (!source) continue;
                ++*(std::dynamic_pointer_cast<ImageFrameSource>(source) ? images : running);
            }
            *number = sync->syncNumber();
            co_await r->teardown();
            co_await qtr::on(qtr::mainQueue());
            QCoreApplication::exit(0);
        }(renderer, layerIDs, &running, &images, &syncNumber));
    });
    if (app.exec() != 0 && exitCode == 0) exitCode = 1;
    counting.cancel();
    textures.cancel();

    for (const auto& l : o.layers) {
        std::cout << "frames layer=\"" << l.name << "\" count=" << frames[l.name].load() << "\n";
        const bool removed = std::any_of(o.removals.begin(), o.removals.end(), [&](auto& t) { return t.name == l.name; });
        if (frames[l.name].load() == 0 && !removed && !disabled.contains(l.name)) {
            std::cerr << "sync-preset: layer " << l.name << " got no frame\n";
            exitCode = 1;
        }
    }
    std::cout << "sync_number=" << syncNumber << "\n"
              << "streams_running=" << running << "\n"
              << "image_sources=" << images << std::endl;

    std::lock_guard lock(mutex);
    if (!last) {
        std::cerr << "sync-preset: nothing was rendered\n";
        exitCode = 1;
    } else {
        QImage image(last->data(), last->width(), last->height(), static_cast<qsizetype>(last->stride()),
                     QImage::Format_ARGB32);
        if (!image.copy().save(QString::fromStdString(o.out), "PNG")) {
            std::cerr << "sync-preset: cannot write " << o.out << "\n";
            exitCode = 1;
        }
    }
    return exitCode;
}
