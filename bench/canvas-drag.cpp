// A drag on the editing canvas, end to end on the main thread: the application store with one
// preset of N image layers, a preset renderer whose composition lays the layers out through
// the store-based transform store, and the canvas shown over a 960 x 540 picture of a
// 1920 x 1080 render canvas. The top layer is pressed, moved M times (each move is handled and
// laid out before the next), then released.
//
//   main_thread_us_per_move    main-thread time per move, layout included (goal at N = 200: <= 2000)
//   store_dispatches_during_moves   store states published between the first and last move (goal: 0)
//   undo_steps                 steps the gesture left (goal: 1, "Select Layer" excluded: the layer starts selected)
//   end_dispatch_ms            the release: the one undoable dispatch and what runs in it (goal: <= 16)
//
//   QT_QPA_PLATFORM=offscreen build/bench/canvas-drag --layers 200 --moves 200
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Store/UndoManager.h"
#include "bench-support.h"
#include "bench-numbers.h"

using namespace dovovo;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int layers = std::max(1, bench::intArgument(argc, argv, "--layers", 200));
    const int moves = std::max(1, bench::intArgument(argc, argv, "--moves", 200));
    QApplication app(argc, argv);

    auto store = std::make_shared<Dovovo6Store>();
    auto undo = std::make_shared<UndoManager>();
    store->setUndoManager(undo);
    Preset preset("Canvas drag");
    for (int i = 0; i < layers; ++i) {
        InputSpecificationState spec(LayerType::image());
        spec.setParameter("enabled", "true");
        spec.setParameter("isConnected", "true");
        qtr::ResponsiveLayerLayout3Transform t(qtr::layout::Size{96, 54}, 1, 1);
        t.addToOffsetAndResetRealtimeDragging({double((i * 37) % 1600) - 800, double((i * 53) % 900) - 450});
        preset.layers.emplace_back(QUuid::createUuid(), i, "Image " + std::to_string(i), true,
                                   InputSpecification(std::move(spec)), t);
    }
    preset.regenerateZPositions();
    const PresetLayer top = preset.layers.front();
    preset.setSelectedLayerID(top.id);
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
    store->dispatch(UIAction(UIAction::SetRenderSize{{1920, 1080}}));
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{960, 540}}));

    // The renderer's composition, its layers named by their layers' ids.
    auto renderer = PresetRenderer::make(store, *store->getState().presets.selectedPreset(), {});
    auto composition = renderer->composition();
    qtr::syncWait(composition->resizeTo({1920, 1080}, false, false));
    for (const auto& layer : preset.layers) composition->addLayer(qtr::platform::Layer::make(uuidText(layer.id)));
    composition->doLayoutSublayersOfRootLayer();
    store->setViewRectProvider([composition](const Preset&, const PresetLayer& layer) -> std::optional<qtr::Rect> {
        auto sub = composition->rootLayer()->sublayerNamed(uuidText(layer.id));
        if (!sub) return std::nullopt;
        const auto f = sub->frame();
        return qtr::Rect{f.origin.x * 0.5, f.origin.y * 0.5, f.size.width * 0.5, f.size.height * 0.5};
    });

    CanvasEnvironment env;
    env.store = store.get();
    env.renderer = [renderer] { return renderer; };
    // Each move is laid out at once (the renderer would do it on the next turn).
    env.requestFrame = [composition] { composition->doLayoutSublayersOfRootLayer(); };
    env.mouseButtons = [] { return Qt::MouseButtons(Qt::LeftButton); };
    QWidget host;
    host.resize(960, 540);
    auto* canvas = new EditingAndSelectionView(env, &host);
    canvas->setGeometry(0, 0, 960, 540);
    host.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    canvas->refreshNow();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    undo->removeAllActions();

    auto* view = canvas->layerView(top.id);
    if (!view || view->width() == 0) {
        std::fprintf(stderr, "the top layer has no view on the canvas\n");
        return 1;
    }
    // Logging stays out of the figures.
    qtr::Logging::shared().setLoggingEnabled("ui", false);
    std::int64_t dispatches = 0;
    auto counting = store->stateChanged.sink([&](const Dovovo6State&) { ++dispatches; });

    const QPointF at = view->mapToGlobal(QPointF(view->width() / 2.0, view->height() / 2.0));
    bench::sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    bench::sendMouse(view, QEvent::MouseMove, at + QPointF(1, 0), Qt::NoButton, Qt::LeftButton);  // the drag starts
    QCoreApplication::processEvents();
    dispatches = 0;
    const double cpuStart = bench::threadCpuUs();
    for (int i = 0; i < moves; ++i) {
        bench::sendMouse(view, QEvent::MouseMove, at + QPointF(2 + i % 100, (i * 3) % 50), Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    const double perMove = (bench::threadCpuUs() - cpuStart) / moves;
    const auto duringMoves = dispatches;
    const auto endStart = std::chrono::steady_clock::now();
    bench::sendMouse(view, QEvent::MouseButtonRelease, at + QPointF(20, 10), Qt::LeftButton, Qt::NoButton);
    const double endMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - endStart).count();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    counting.cancel();

    std::printf("layers=%d\nmoves=%d\n", layers, moves);
    std::printf("main_thread_us_per_move=%.1f\n", perMove);
    std::printf("store_dispatches_during_moves=%lld\n", static_cast<long long>(duringMoves));
    std::printf("undo_steps=%zu\n", undo->undoCount());
    std::printf("end_dispatch_ms=%.2f\n", endMs);
    delete canvas;
    return 0;
}
