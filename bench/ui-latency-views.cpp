// What a person feels in the main window's editing view, in one process: the application's
// context (stores, rendering owner, the preset renderer's builder) and its main view on the
// offscreen platform, a preset of the preset flags (tools/PresetFlags.h) rendering live
// (display layers read the X display of DISPLAY), its picture shown in the view.
//
//   ui-latency-views [preset flags] [--moves N] [--scrolls N]
//
// Prints, one a line:
//   drag_main_us_per_move=F     a layer's view on the canvas pressed, moved N times at a
//                               mouse's rate (one move per 8 ms) and released: the main
//                               thread's CPU during the moves per move (preview painting and
//                               layout included, as a person's drag meets them)
//   add_layer_to_picture_ms=F   "Image ..." chosen in the add-layer menu (its file given at
//                               once, the dialog left out) until the preview paints a picture
//                               that shows the image's colour
//   preset50_max_frame_ms=F     a preset of 50 layers selected, then its layer list scrolled
//                               by N wheel steps (one per 16 ms): the longest time the main
//                               thread went without turning its event loop
// Exit 0; 1 when a step cannot be measured (the message says which); 2 for usage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"
#include "Dovovo6/Windows/MainWindow/MainViewEnvironment.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "Dovovo6/Views/SidePanel/AddLayerMenu.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "QTRShared2/Store/UndoManager.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"
#include "bench-support.h"
#include "tools/PresetFlags.h"

using namespace dovovo;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void leave(int code) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "ui-latency-views: " << why << "\n";
    leave(1);
}

int usage(const std::string& why) {
    std::cerr << "ui-latency-views: " << why << "\n"
              << "usage: ui-latency-views (--presets FILE --preset NAME | --canvas WxH --fps N --layer SPEC...) "
                 "[--moves N] [--scrolls N]\n";
    return 2;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs the event loop (waiting, not spinning) until `done` holds or `ms` have passed.
bool runUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > ms) loop.quit();
    });
    poll.start(2);
    if (!done()) loop.exec();
    return done();
}

// Whether a sparse grid over the frame finds at least `wanted` pixels of the colour.
bool frameShows(const qtr::MetalTexturePreviewView& preview, QColor colour, int wanted) {
    const auto frame = preview.lastTexture();
    if (!frame || !frame->texture || !frame->texture->pixels()) return false;
    const auto& pixels = frame->texture->pixels();
    if (pixels->format() != qtr::platform::PixelFormat::bgra8) return false;
    int found = 0;
    for (int y = 4; y < pixels->height(); y += 16) {
        const std::uint8_t* row = pixels->data() + static_cast<std::size_t>(y) * pixels->stride();
        for (int x = 4; x < pixels->width(); x += 16) {
            const std::uint8_t* p = row + x * 4;
            if (std::abs(p[0] - colour.blue()) < 12 && std::abs(p[1] - colour.green()) < 12 &&
                std::abs(p[2] - colour.red()) < 12 && ++found >= wanted)
                return true;
        }
    }
    return false;
}

// The first widget of the type under `root` (the preview's classes carry no meta-object
// of their own, so findChild would not tell them apart).
template <class T>
T* childOf(QWidget* root) {
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
}

// Calls `onPaint` as the preview is about to paint (the frame it paints is its newest).
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) onPaint_();
        return false;
    }

private:
    std::function<void()> onPaint_;
};

}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    int moves = 120, scrolls = 60;
    const auto why = flags.takeAllWithValues(argc, argv, [&](const std::string& arg, const std::string& text) -> std::string {
        double value = 0;
        if (!tools::parseNumber(text, value) || value < 1) return "bad value for " + arg;
        if (arg == "--moves")
            moves = static_cast<int>(value);
        else if (arg == "--scrolls")
            scrolls = static_cast<int>(value);
        else
            return "unknown option " + arg;
        return {};
    });
    if (!why.empty()) return usage(why);

    // Settings and data files of this run only.
    QTemporaryDir home;
    if (!home.isValid()) fail("no temporary folder");
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(v, home.filePath(QString::fromLatin1(v)).toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    flags.applyPreferences();
    // The mic: sources the flags name, the capture devices of the context's store.
    const auto captureDevices = flags.captureDevices();
    const QTRPresetsState presets = tools::presetsForRun("ui-latency-views", flags, *captureDevices, [] {});
    auto selected = presets.selectedPreset();
    if (!selected || selected->layers.empty()) fail("the preset has no layers");
    Preset live = *selected;
    live.mode = PresetMode::advanced;
    const PresetLayer dragged = live.layers.back();  // the top-most: nothing covers its view
    live.setSelectedLayerID(dragged.id);
    Preset fifty = bench::presetOfManyLayers("Fifty", 50);
    fifty.mode = PresetMode::advanced;

    ApplicationContext context;
    context.setCaptureDevices(captureDevices);
    context.startUp();
    auto store = context.optionalStore();
    auto undo = std::make_shared<UndoManager>();
    store->setUndoManager(undo);
    context.setRendererFactory(presetRendererBuilder(store, {}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{live}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{fifty}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{live}));
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::advanced}));
    context.completeStartUp();

    MainView view(mainViewEnvironment(context));
    view.resize(1440, 900);
    view.show();
    auto* preview = childOf<qtr::MetalTexturePreviewView>(view.canvas());
    auto* editing = childOf<EditingAndSelectionView>(view.canvas());
    if (!preview || !editing) fail("the main view shows no preview");
    if (!runUntil([&] { return preview->hasShownPicture(); }, 30000)) fail("the preview showed no picture in 30 s");
    runUntil([] { return false; }, 1000);  // the first frames' work done
    view.refreshNow();

    // --- a drag of the top-most layer's view
    auto* layerView = editing->layerView(dragged.id);
    runUntil([&] { return (layerView = editing->layerView(dragged.id)) && layerView->width() > 4; }, 5000);
    if (!layerView || layerView->width() <= 4) fail("the dragged layer has no view on the canvas");
    const QPointF at = layerView->mapToGlobal(QPointF(layerView->width() / 2.0, layerView->height() / 2.0));
    bench::sendMouse(layerView, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    bench::sendMouse(layerView, QEvent::MouseMove, at + QPointF(1, 0), Qt::NoButton, Qt::LeftButton);
    runUntil([] { return false; }, 50);
    int sent = 0;
    const double cpuStart = bench::threadCpuUs();
    {
        QEventLoop loop;
        QTimer mouse;
        mouse.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mouse, &QTimer::timeout, [&] {
            ++sent;
            bench::sendMouse(layerView, QEvent::MouseMove, at + QPointF(2 + sent % 100, (sent * 3) % 50), Qt::NoButton,
                             Qt::LeftButton);
            if (sent >= moves) loop.quit();
        });
        mouse.start(8);
        loop.exec();
    }
    const double usPerMove = (bench::threadCpuUs() - cpuStart) / sent;
    bench::sendMouse(layerView, QEvent::MouseButtonRelease, at + QPointF(20, 10), Qt::LeftButton, Qt::NoButton);
    runUntil([] { return false; }, 300);
    if (undo->undoCount() < 1) fail("the drag left no undo step");

    // --- "Image ..." from the add-layer menu until the picture shows the image
    // A green no bar of the moving pattern has (their blue is under 32 or over 191).
    const QColor colour(24, 200, 56);
    const QString imageFile = home.filePath("layer.png");
    {
        QImage image(480, 270, QImage::Format_ARGB32);
        image.fill(colour);
        if (!image.save(imageFile)) fail("cannot write the image file");
    }
    if (frameShows(*preview, colour, 20)) fail("the picture shows the image's colour before the layer is added");
    auto* menu = view.sidePanel() ? view.sidePanel()->addMenu() : nullptr;
    if (!menu) fail("no add-layer menu");
    menu->setImageChooser([imageFile](QWidget*) { return std::optional<QUrl>(QUrl::fromLocalFile(imageFile)); });
    menu->rebuild();
    QAction* chooseImage = nullptr;
    for (auto* a : menu->menu()->actions())
        if (a->text() == QStringLiteral("Image ...")) chooseImage = a;
    if (!chooseImage) fail("the add-layer menu offers no \"Image ...\"");
    std::optional<double> pictureMs;
    Clock::time_point chosen;
    PaintWatcher watcher([&] {
        if (!pictureMs && frameShows(*preview, colour, 20)) pictureMs = msSince(chosen);
    });
    preview->installEventFilter(&watcher);
    chosen = Clock::now();
    chooseImage->trigger();
    if (!runUntil([&] { return pictureMs.has_value(); }, 10000)) fail("the added image did not show in the picture in 10 s");
    preview->removeEventFilter(&watcher);
    runUntil([] { return false; }, 500);

    // --- the preset of 50 layers opened and its list scrolled, the event loop's turns timed
    double longestMs = 0;
    {
        QEventLoop loop;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        auto last = Clock::now();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        int steps = 0;
        bool shown = false;
        QTimer scroll;
        scroll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&scroll, &QTimer::timeout, [&] {
            auto* list = view.layerList();
            if (!shown) {
                shown = list && list->rows().size() == fifty.layers.size();
                return;
            }
            auto* target = list->viewport();
            const QPointF inside(target->width() / 2.0, target->height() / 2.0);
            // Down through the list, then back up.
            const int direction = ++steps <= scrolls / 2 ? -120 : 120;
            QWheelEvent wheel(inside, target->mapToGlobal(inside), QPoint(), QPoint(0, direction), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &wheel);
            if (steps >= scrolls) QTimer::singleShot(200, &loop, &QEventLoop::quit);
            if (steps >= scrolls) scroll.stop();
        });
        QTimer::singleShot(100, [&] {
            // As the preset picker's choice does.
            store->dispatch(PresetStoreAction(PresetStoreAction::Select{fifty}));
            scroll.start(16);
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        last = Clock::now();
        beat.start(1);
        loop.exec();
        if (!shown) fail("the preset of 50 layers did not show its rows in 30 s");
        auto* bar = view.layerList()->verticalScrollBar();
        if (bar->maximum() <= 0) fail("the list of 50 layers has nothing to scroll");
    }

    std::printf("drag_main_us_per_move=%.1f\n", usPerMove);
    std::printf("add_layer_to_picture_ms=%.1f\n", *pictureMs);
    std::printf("preset50_max_frame_ms=%.1f\n", longestMs);
    leave(0);
}
