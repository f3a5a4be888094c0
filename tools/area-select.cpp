// Runs one on-screen area selection.
//   area-select [--screen main|N] [--rect X,Y,W,H] [--timeout S]
// Prints "ready" once the overlay shows on the display, "warning=<text>" for each warning, and on Return
// "selection screen=<name> x=<x> y=<y> w=<w> h=<h> scale=<s>" (whole points in the
// screen's space: origin bottom left, y up; --rect likewise), exit 0; Escape prints
// "cancelled", exit 1; the time-out (60 s by default) exits 3; usage errors 2.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include "QTRVideo2/AreaSelection/SelectionWindowController.h"
#include "tools/common/Numbers.h"

namespace {
int usage() {
    std::cerr << "usage: area-select [--screen main|N] [--rect X,Y,W,H] [--timeout S]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string screenArg = "main";
    std::optional<qtr::Rect> rect;
    double timeout = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--screen") {
            screenArg = v;
        } else if (a == "--rect") {
            double x, y, w, h;
            char c1, c2, c3;
            std::istringstream in(v);
            if (!(in >> x >> c1 >> y >> c2 >> w >> c3 >> h) || c1 != ',' || c2 != ',' || c3 != ',' || !in.eof() ||
                !std::isfinite(x + y + w + h) || w < 0 || h < 0) {
                return usage();
            }
            rect = qtr::Rect(x, y, w, h);
        } else if (a == "--timeout") {
            const auto seconds = qtr::tools::positiveNumber(v);
            if (!seconds) return usage();
            timeout = *seconds;
        } else {
            return usage();
        }
    }
    QApplication app(argc, argv);
    const auto screens = qtr::Screen::screens();
    if (screens.empty()) {
        std::cout << "cancelled" << std::endl;
        return 1;
    }
    qtr::Selection start;
    if (screenArg == "main") {
        start.screen = screens.front();
    } else {
        char* end = nullptr;
        const long n = std::strtol(screenArg.c_str(), &end, 10);
        if (*end || n < 0 || n >= static_cast<long>(screens.size())) return usage();
        start.screen = screens[static_cast<std::size_t>(n)];
    }
    if (rect) start.rect = qtr::RectWithBacking(*rect, start.screen->currentScreenScalingFactor(1.0), false);

    auto controller = std::make_shared<qtr::SelectionWindowController>();
    qtr::rx::CancellableSet bag;
    controller->state()
        .warningPublisher()
        .sink([](const std::string& w) {
            if (!w.empty()) std::cout << "warning=" << w << std::endl;
        })
        .store(bag);
    controller->beginAreaSelection(
        qtr::Binding<qtr::Selection>::constant(start),
        [](const qtr::Selection& s) {
            const auto& r = s.rect.rectInPoints;
            std::cout << "selection screen=" << (s.screen ? s.screen->displayName() : std::string("n/a"))
                      << " x=" << r.origin.x << " y=" << r.origin.y << " w=" << r.size.width << " h=" << r.size.height
                      << " scale=" << s.rect.backingScale << std::endl;
            QTimer::singleShot(0, [] { QApplication::exit(0); });
        },
        [] {
            std::cout << "cancelled" << std::endl;
            QTimer::singleShot(0, [] { QApplication::exit(1); });
        });
    // Ready once the X server shows the overlay (exposed, so pointer and keys reach it) and
    // it has had a turn of the event loop since to paint.
    QTimer ready;
    bool announced = false;
    int exposedTicks = 0;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (announced) return;
        auto* w = controller->overlayWindow();
        const bool exposed = w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
        exposedTicks = exposed ? exposedTicks + 1 : 0;
        if (exposedTicks >= 2) {
            announced = true;
            std::cout << "ready" << std::endl;
            ready.stop();
        }
    });
    ready.start(20);
    QTimer::singleShot(static_cast<int>(timeout * 1000), [] { QApplication::exit(3); });
    const int rc = app.exec();
    bag.cancelAll();
    return rc;
}
