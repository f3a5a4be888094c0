// Shows one window and prints the application's activity state whenever it is told.
//   app-state [--seconds S]
// Prints "ready window=<title>" once the window is exposed, then
// "active=<true|false> hidden=<true|false>" after each change; exits after S seconds
// (10 by default).
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Extensions/ApplicationState.h"

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end || !std::isfinite(seconds) || seconds <= 0) return 2;
        } else {
            std::cerr << "usage: app-state [--seconds S]\n";
            return 2;
        }
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("app-state-probe");
    window.resize(320, 200);
    qtr::ApplicationState state;
    std::string last;
    auto print = [&] {
        const std::string line = std::string("active=") + (state.isActiveApplication() ? "true" : "false") +
                                 " hidden=" + (state.isHidden() ? "true" : "false");
        if (line == last) return;
        last = line;
        std::cout << line << std::endl;
    };
    // Changes are announced before they are stored: read them on the next turn.
    auto sub = state.objectWillChange().sink([&](const std::monostate&) { qtr::mainQueue().post(print); });
    window.show();
    QTimer ready;
    bool announced = false;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!announced && qtr::ApplicationState::anyWindowExposed()) {
            announced = true;
            std::cout << "ready window=app-state-probe" << std::endl;
        }
    });
    ready.start(20);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    return app.exec();
}
