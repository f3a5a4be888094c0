// `inspector --panel keypress`: the keypress panel's menus: how long the font menu takes
// from the press to its first drawing with every installed family (each item in its own
// face), and the symbol picker from its making to its first drawing (the fill editor's
// shapes, in a popover).
//   inspector --panel keypress [--runs N]
// Prints families=, font_menu_open_ms= and symbol_picker_open_ms= (medians of N runs). Run
// on a display, e.g.
//   xvfb-run -s '-screen 0 1920x1080x24' build/bench/inspector --panel keypress
// Goal: the font menu within 150 ms, the picker within 50 ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QTemporaryDir>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "bench-numbers.h"

using namespace dovovo;

namespace {

// Runs the event loop until `target` has painted once; the time from `start` in ms.
struct PaintProbe : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

double untilPainted(QWidget* target, const QElapsedTimer& clock) {
    PaintProbe probe;
    target->installEventFilter(&probe);
    while (!probe.painted && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 1);
    target->removeEventFilter(&probe);
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

// Called by the inspector bench's main for `--panel keypress`.
int keypressPanelBench(int argc, char** argv);

int keypressPanelBench(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences preferences{defaults};
    Dovovo6Store store;
    Preset preset("Bench");
    PresetLayer layer(QUuid::createUuid(), 0, "Keys", false, InputSpecification(keypress::newKeypressState()),
                      qtr::ResponsiveLayerLayout3Transform());
    preset.layers.push_back(layer);
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store.dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));

    const auto families = QFontDatabase::families();
    std::vector<double> fontRuns, pickerRuns;
    for (int run = 0; run < runs; ++run) {
        KeypressLayerProperties panel(store, preferences, layer.id);
        panel.show();
        QApplication::processEvents();
        QMenu* menu = panel.fontMenu()->menu();
        QElapsedTimer clock;
        clock.start();
        menu->popup(panel.fontMenu()->mapToGlobal(QPoint(0, panel.fontMenu()->height())));
        fontRuns.push_back(untilPainted(menu, clock));
        if (menu->actions().size() != families.size()) {
            std::fprintf(stderr, "the menu lists %lld of %lld families\n", qlonglong(menu->actions().size()),
                         qlonglong(families.size()));
            return 1;
        }
        menu->close();

        QWidget anchor;
        anchor.resize(120, 30);
        anchor.show();
        QApplication::processEvents();
        kit::Popover popover(&anchor);
        clock.restart();
        auto* picker = new SymbolPicker(SymbolPicker::filteredSymbols(shapeSymbolNames()), nullptr, nullptr);
        popover.setContent(picker);
        popover.open();
        pickerRuns.push_back(untilPainted(picker->grid()->viewport(), clock));
        popover.close();
        QApplication::processEvents();
    }
    std::printf("families=%lld\n", qlonglong(families.size()));
    std::printf("font_menu_open_ms=%.1f\n", bench::median(fontRuns));
    std::printf("symbol_picker_open_ms=%.1f\n", bench::median(pickerRuns));
    return 0;
}
