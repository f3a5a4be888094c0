// The simple-mode window's panels under edits: edits of a layer the simple mode does not
// manage (N of them) must rebuild no panel and cost little on the main thread; a capture-type
// switch must show its section quickly.
//   simple-mode [--edits N]
// Prints rebuilds= (panel rebuilds caused by the edits), edit_ms= (main-thread time per edit,
// dispatch and the panels' follow-up) and switch_ms= (from the click to the section shown).
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/simple-mode --edits 500
// Goal: rebuilds=0, edit_ms under 1, switch_ms under 30.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/Simple/SimpleView.h"
#include "QTRVideo2/Highlighter/Highlighter.h"

using namespace dovovo;

namespace {

PresetLayer layer(LayerType type, std::int64_t order, const std::string& name) {
    InputSpecificationState state(std::move(type));
    state.setParameter("enabled", "true");
    state.setParameter("audioEnabled", "true");
    return PresetLayer(QUuid::createUuid(), order, name, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform());
}

bool shows(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int edits = 500;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--edits")) edits = std::atoi(argv[i + 1]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    prefs.setRecordingOutputFolderPath(dir.path().toStdString());

    auto store = std::make_shared<Dovovo6Store>();
    store->setUndoManager(std::make_shared<UndoManager>());
    Preset preset("Bench");
    preset.mode = PresetMode::simple;
    preset.layers = {layer(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), 0, "Display"),
                     layer(LayerType::avfDevice("cam"), 1, "Camera"), layer(LayerType::avfDevice("mic"), 2, "Audio Input"),
                     layer(LayerType::image(), 3, "Logo")};
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));

    SimpleEnvironment env;
    env.controls = RecordingControls{store, std::make_shared<V6VideoRecordingStore>(), nullptr, &prefs, {}};
    env.highlightArea = std::make_shared<qtr::HighlighterArea>();
    LikeDovovoQuilletView view(env, {});
    view.resize(1100, 700);
    view.show();
    for (int i = 0; i < 20; ++i) app.processEvents();

    const auto before = simplePanelRebuildCount();
    QElapsedTimer clock;
    qint64 total = 0;
    for (int i = 0; i < edits; ++i) {
        const auto current = *store->getState().presets.selectedPreset();
        const auto logo = *current.layerWithName("Logo");
        const std::string value = std::to_string(i);
        clock.start();
        store->dispatch(PresetStoreAction::layer(
            current, logo, PresetLayerAction::ExternalSpecReducer{"bench", [value](InputSpecification& s) {
                                                                      s.modifyState([&](InputSpecificationState& st) {
                                                                          st.setParameter("opacity", value);
                                                                      });
                                                                  }}));
        app.processEvents();
        total += clock.nsecsElapsed();
    }
    // Let the throttled observers deliver what the last edits left.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) app.processEvents();
    const auto rebuilt = simplePanelRebuildCount() - before;

    clock.start();
    view.picker()->segment(SimpleModeCaptureType::application)->click();
    while (!shows(&view, "Application(s) to Record") && clock.elapsed() < 2000) app.processEvents();
    const double switchMs = clock.nsecsElapsed() / 1e6;

    std::printf("rebuilds=%lld\nedit_ms=%.3f\nswitch_ms=%.1f\n", static_cast<long long>(rebuilt),
                edits > 0 ? total / 1e6 / edits : 0.0, switchMs);
    return 0;
}
