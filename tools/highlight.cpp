// Shows one highlight frame around a rectangle of the display.
//   highlight --rect X,Y,W,H [--color RRGGBB] [--thickness T] [--inset I] [--seconds S]
// The rectangle is in display space (origin top left of the main display, y down). The
// band runs from `inset` outside the rectangle `thickness` inward. Prints "shown" once the
// window is up, then exits after S seconds (5 by default). Exit 2 on a usage error, 1
// when the rectangle lies on no display.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QTimer>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Highlighter/HighlightWindows.h"

namespace {
int usage() {
    std::cerr << "usage: highlight --rect X,Y,W,H [--color RRGGBB] [--thickness T] [--inset I] [--seconds S]\n";
    return 2;
}
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(out);
}
}  // namespace

int main(int argc, char** argv) {
    double rect[4] = {0, 0, 0, 0}, thickness = 5, inset = 5, seconds = 5;
    bool haveRect = false;
    QColor color(0x00, 0x7A, 0xFF);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "--rect") {
            char c1, c2, c3;
            std::istringstream in(v);
            if (!(in >> rect[0] >> c1 >> rect[1] >> c2 >> rect[2] >> c3 >> rect[3]) || c1 != ',' || c2 != ',' ||
                c3 != ',' || !in.eof() || rect[2] <= 0 || rect[3] <= 0) {
                return usage();
            }
            haveRect = true;
        } else if (a == "--color") {
            color = QColor(QString("#") + v);
            if (!color.isValid() || std::string(v).size() != 6) return usage();
        } else if (a == "--thickness") {
            if (!number(v, thickness)) return usage();
        } else if (a == "--inset") {
            if (!number(v, inset)) return usage();
        } else if (a == "--seconds") {
            if (!number(v, seconds) || seconds <= 0) return usage();
        } else {
            return usage();
        }
    }
    if (!haveRect) return usage();
    QApplication app(argc, argv);
    auto highlighter = qtr::Highlighter::make(qtr::qtHighlightWindowFactory());
    const auto main = qtr::Screen::reference();
    if (!main) {
        std::cerr << "highlight: no display\n";
        return 1;
    }
    // Display space to the global space (y up from the main display's bottom).
    const double mainHeight = main->frame().size.height;
    const qtr::Rect quad1(rect[0], mainHeight - rect[1] - rect[3], rect[2], rect[3]);
    if (!qtr::Screen::screenThatOwnsMostOf(quad1)) {
        std::cerr << "highlight: the rectangle lies on no display\n";
        return 1;
    }
    auto area = highlighter->registerArea(color, thickness, inset);
    area->setRadius(0);  // square corners: the band's pixels are exact
    area->setQuad1Rect(quad1);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                std::cout << "shown" << std::endl;
                poll.stop();
                return;
            }
        }
    });
    poll.start(20);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    return app.exec();
}
