// One inspector panel on an application store holding a preset, photographed.
//   panel-shot --panel timer|audio-device|app-audio|preset-debugging [preset flags] [--for-layer NAME]
//              [--pro] [--horizontal] [--width W] --out FILE.png [--then-pref KEY=VALUE ... --out2 FILE.png]
// The preset flags are those of the other preset tools (--presets FILE --preset NAME, or
// --canvas/--fps/--layer ..., and --pref KEY=VALUE). The audio panels show the layer named
// NAME (default: the top-most); the timer editor edits the selected preset, laid out for
// the pro panels with --pro and side by side with --horizontal. preset-debugging is the
// content of the "Preset Debugging" window over that store, with a renderer of the selected
// preset whose synchroniser keeps no records.
// Prints controls=<names of the visible controls, in layout order>, texts=<visible
// texts joined with "|"> and sliders=<heading>:<compact|standard>:<value text> for each
// visible slider row, joined with ",". With --then-pref the settings are then changed while
// the panel is shown (written and announced as the settings window writes them; VALUE read
// as JSON when it parses), and a second sliders= line and picture (--out2) follow. Every
// setting is put back afterwards. Exit 0; 1 when the preset cannot be built; 2 usage.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Views/Properties/AppAudioPropertiesView.h"
#include "Dovovo6/Views/Properties/AudioDeviceSelection.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Properties/TimerView.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "%s\nusage: panel-shot --panel timer|audio-device|app-audio|preset-debugging [preset flags] [--for-layer NAME]\n"
                 "                  [--pro] [--horizontal] [--width W] --out FILE.png\n"
                 "                  [--then-pref KEY=VALUE ... --out2 FILE.png]\n",
                 why.c_str());
    return 2;
}

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

const QStringList kControlNames = {"typeMenu.start", "timePicker.start", "durationField.start", "resetButton.start",
                                   "typeMenu.end",   "timePicker.end",   "durationField.end",   "resetButton.end",
                                   "deviceMenu",     "volumeSlider",     "appAudioToggle",      "monitoringMenu",
                                   "levelMeter",     "notice"};

QString visibleText(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (qobject_cast<QDateTimeEdit*>(w)) return {};
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

// The visible slider rows: heading, form and the value as shown.
QString sliderLine(QWidget* shown) {
    QStringList rows;
    for (auto* row : shown->findChildren<SliderWithHeading*>()) {
        if (!row->isVisible()) continue;
        rows << row->options().heading + ":" + (row->options().compact ? "compact" : "standard") + ":" +
                    row->valueLabel()->text();
    }
    return rows.join(",");
}

// Writes the setting as the settings window would: stored, then announced to its
// followers. A key that names no setting is stored only.
void changeSetting(const std::string& key, const std::string& value) {
    auto json = nlohmann::json::parse(value, nullptr, false);
    qtr::UserDefaults::standard().set(key, json.is_discarded() ? nlohmann::json(value) : json);
    auto& prefs = Preferences::shared();
#define DOVOVO_ANNOUNCE(kind, name, Name, storedKey, def) \
    if (key == storedKey) prefs.set##Name(prefs.name());
    DOVOVO_PREFERENCES(DOVOVO_ANNOUNCE)
#undef DOVOVO_ANNOUNCE
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Dovovo6");
    tools::PresetFlags flags;
    std::optional<std::string> panel, forLayer, out, out2;
    std::vector<std::pair<std::string, std::string>> thenPrefs;
    bool pro = false, horizontal = false;
    std::optional<int> width;
    for (int i = 1; i < argc; ++i) {
        if (auto used = flags.take(argv, i, argc)) {
            if (!*used) return usage(flags.error);
            continue;
        }
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--panel") {
            panel = value();
            if (!panel || (*panel != "timer" && *panel != "audio-device" && *panel != "app-audio" &&
                           *panel != "preset-debugging"))
                return usage("--panel needs timer, audio-device, app-audio or preset-debugging");
        } else if (a == "--for-layer") {
            forLayer = value();
            if (!forLayer) return usage("--for-layer needs a name");
        } else if (a == "--pro") {
            pro = true;
        } else if (a == "--horizontal") {
            horizontal = true;
        } else if (a == "--width") {
            auto v = value();
            double w = 0;
            if (!v || !tools::parseNumber(*v, w) || w < 1) return usage("--width needs a positive number");
            width = int(w);
        } else if (a == "--out") {
            out = value();
            if (!out) return usage("--out needs a file");
        } else if (a == "--out2") {
            out2 = value();
            if (!out2) return usage("--out2 needs a file");
        } else if (a == "--then-pref") {
            auto v = value();
            const auto eq = v ? v->find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0) return usage("--then-pref needs KEY=VALUE");
            thenPrefs.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else {
            return usage("unknown argument " + a);
        }
    }
    if (!panel || !out) return usage("give --panel and --out");
    if (thenPrefs.empty() != !out2) return usage("--then-pref and --out2 go together");

    QTRPresetsState presets;
    flags.applyPreferences();
    // The mic: sources the flags name, the capture devices of the tool's store.
    const auto captureDevices = flags.captureDevices();
    try {
        presets = flags.presetsState(*captureDevices);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot build the preset: %s\n", e.what());
        flags.restorePreferences();
        return 1;
    }
    auto undo = std::make_shared<UndoManager>();
    auto storeOwner = std::make_shared<Dovovo6Store>();
    Dovovo6Store& store = *storeOwner;
    store.setCaptureDeviceDirectory(captureDevices);
    store.setUndoManager(undo);
    store.dispatch(SetPresetsStateOntoStore(presets));

    QUuid layerID;  // null: no such layer, the audio panels show nothing
    if (auto preset = store.getState().presets.selectedPreset()) {
        for (const auto& layer : preset->layers)
            if (!forLayer || layer.name == *forLayer) {
                layerID = layer.id;
                break;
            }
    }

    // The debugging panels follow the stores of a context of their own.
    ApplicationContext context;
    context.setCaptureDevices(captureDevices);
    QWidget host;
    host.setWindowTitle("Panel Shot");
    auto* column = new QVBoxLayout(&host);
    QWidget* shown = nullptr;
    if (*panel == "timer") shown = new TimerView(store, pro, horizontal);
    else if (*panel == "audio-device") shown = new AudioDeviceSelection(store, layerID);
    else if (*panel == "app-audio") shown = new AppAudioPropertiesView(store, layerID);
    else {
        context.install(storeOwner);
        context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));
        if (auto preset = store.getState().presets.selectedPreset())
            context.rendering()->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
                std::make_shared<RendererForPreset>(QUuid::createUuid(), *preset,
                                                    std::make_shared<NoOpPresetLayerSynchronization>())}));
        pump(100);
        shown = windowContents().presetDebugging(windowSources(context));
        host.setWindowTitle("Preset Debugging");
        host.resize(760, 720);
    }
    column->addWidget(shown, *panel == "preset-debugging" ? 1 : 0);
    if (*panel != "preset-debugging") column->addStretch(1);
    if (width) host.setFixedWidth(*width);
    host.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && !(host.windowHandle() && host.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pump(250);  // the panels follow the store a turn later
    if (*panel == "preset-debugging") pump(1300);  // the layer rows' first refresh after a second

    QStringList controls, texts;
    for (auto* w : shown->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (kControlNames.contains(w->objectName())) controls << w->objectName();
        const QString text = visibleText(w).replace('\n', ' ');  // one line of output per run
        if (!text.isEmpty()) texts << text;
    }
    std::printf("controls=%s\n", controls.join(",").toUtf8().constData());
    std::printf("texts=%s\n", texts.join("|").toUtf8().constData());
    std::printf("sliders=%s\n", sliderLine(shown).toUtf8().constData());
    std::fflush(stdout);
    bool saved = host.grab().save(QString::fromStdString(*out), "PNG");
    if (saved && out2) {
        std::vector<std::pair<std::string, std::optional<nlohmann::json>>> before;
        for (const auto& [key, value] : thenPrefs) {
            before.emplace_back(key, qtr::UserDefaults::standard().object(key));
            changeSetting(key, value);
        }
        pump(250);  // the panels take the change on their own turn
        std::printf("sliders=%s\n", sliderLine(shown).toUtf8().constData());
        std::fflush(stdout);
        saved = host.grab().save(QString::fromStdString(*out2), "PNG");
        if (!saved) out = out2;
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->second) qtr::UserDefaults::standard().set(it->first, *it->second);
            else qtr::UserDefaults::standard().remove(it->first);
        }
    }
    flags.restorePreferences();
    delete shown;  // before the stores it follows
    context.reset();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", out->c_str());
        return 1;
    }
    return 0;
}
