// audio-diagnostic [--seconds S]
//
// The Help menu's audio diagnostic window on the display, with the application's audio
// conductor on the sound server: "Show Audio Diagnostic" is chosen twice, as a user would,
// and the window stays for S seconds (default 5). Prints, once the graph has been drawn or
// after 3 seconds,
//   windows=N                      (visible windows titled "Audio Diagnostic")
//   title=TEXT                     (the view's title)
//   inputs=NAME|NAME...            (the input device list)
//   outputs=NAME|NAME...           (the output device list)
//   graph=drawn|empty              (whether the mixing graph has a picture)
//   size=WxH                       (the window's size)
// and, when the window has been closed by the end, closed=yes. Exit 0, 2 usage.
#include <cstdio>
#include <iostream>
#include <string>

#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Windows/AudioDiagnosticWindow.h"
#include "QTRAudio2/Visualization/AudioGraphVizView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>

using namespace dovovo;

namespace {
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
std::string items(QListWidget* list) {
    std::string text;
    for (int i = 0; list && i < list->count(); ++i) text += (i ? "|" : "") + list->item(i)->text().toStdString();
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            try {
                seconds = std::stod(argv[++i]);
            } catch (...) {
                seconds = -1;
            }
            if (seconds > 0 && seconds < 600) continue;
        }
        std::fprintf(stderr, "usage: audio-diagnostic [--seconds S]\n");
        return 2;
    }
    QApplication app(argc, argv);
    auto store = std::make_shared<Dovovo6Store>(Dovovo6State{});
    GlobalAudioState::installSoundServerIO();
    auto audio = GlobalAudioState::create(GlobalAudioState::conductorFactory(store));
    auto state = std::make_shared<GlobalApplicationState>();
    state->setAudio(audio);

    auto& diagnostic = AudioDiagnosticWindow::shared();
    diagnostic.show(state);
    pump(200);
    diagnostic.show(state);
    QElapsedTimer clock;
    clock.start();
    auto* graph = diagnostic.window() ? diagnostic.window()->findChild<qtr::AudioGraphVizView*>("audioGraph") : nullptr;
    while (clock.elapsed() < 3000 && !(graph && !graph->image().isNull())) pump(50);
    pump(300);
    int windows = 0;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Audio Diagnostic") ++windows;
    auto* window = diagnostic.window();
    auto* title = window ? window->findChild<QLabel*>("audioGraphTitle") : nullptr;
    std::cout << "windows=" << windows << "\n"
              << "title=" << (title ? title->text().toStdString() : std::string()) << "\n"
              << "inputs=" << items(window ? window->findChild<QListWidget*>("inputDevices") : nullptr) << "\n"
              << "outputs=" << items(window ? window->findChild<QListWidget*>("outputDevices") : nullptr) << "\n"
              << "graph=" << (graph && !graph->image().isNull() ? "drawn" : "empty") << "\n";
    if (window) std::cout << "size=" << window->width() << "x" << window->height() << "\n";
    std::cout << std::flush;
    pump(static_cast<int>(seconds * 1000));
    if (!diagnostic.window()) std::cout << "closed=yes" << std::endl;
    return 0;
}
