// Opens the window or application picker and prints what the user picked.
//   pick-source --kind window|applications [--display main|N] [--result-json FILE] [--timeout S]
// Prints "ready cells=<n>" once every cell in view shows a frame (again whenever that
// number changes, after a search say); a pick prints the picker result's JSON on one line,
// writes it to FILE when given, and exits 0; closing the window without a pick prints
// "closed" and exits 1. On stderr, with each "ready": "cell title=<t> center=X,Y" for each
// cell in view and "control name=<n> center=X,Y" for the search field and the confirm
// button (screen pixels). --display N is an index into the screens, main first. Exit 2 on
// a usage error, 3 when the time-out (120 s unless given) passes, 4 when no picker can be
// shown (the error on stderr).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "QTRShared2/Views/Kit/Look.h"
#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerController.h"
#include "tools/common/Numbers.h"

namespace {
int usage() {
    std::cerr << "usage: pick-source --kind window|applications [--display main|N] [--result-json FILE] [--timeout S]\n";
    return 2;
}

void printCenter(const char* what, const std::string& name, QWidget* w) {
    const QPoint c = w->mapToGlobal(w->rect().center());
    std::cerr << what << "=" << name << " center=" << c.x() << "," << c.y() << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
    std::string kind, displayArg = "main", resultFile;
    double timeout = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--kind" && (v == "window" || v == "applications")) {
            kind = v;
        } else if (a == "--display") {
            displayArg = v;
        } else if (a == "--result-json") {
            resultFile = v;
        } else if (a == "--timeout") {
            const auto seconds = qtr::tools::positiveNumber(v);
            if (!seconds) return usage();
            timeout = *seconds;
        } else {
            return usage();
        }
    }
    if (kind.empty()) return usage();

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the answer decides the exit status
    qtr::kit::applyColourScheme(qtr::kit::ColourScheme::light);
    int status = -1;
    auto finish = [&status](int code) {
        if (status >= 0) return;
        status = code;
        QCoreApplication::exit(code);
    };
    auto controller = std::make_shared<qtr::SCKitPickerController>();
    auto completion = [&](const qtr::PickerResult& result) {
        const std::string line = result.toJson().dump();
        std::cout << line << std::endl;
        if (!resultFile.empty()) {
            std::ofstream out(resultFile);
            out << line << "\n";
            if (!out) {
                std::cerr << "cannot write " << resultFile << std::endl;
                finish(1);
                return;
            }
        }
        finish(0);
    };
    try {
        if (kind == "window") {
            controller->showSingleWindowPicker(completion);
        } else {
            const auto screens = qtr::Screen::screens();
            if (screens.empty()) throw std::runtime_error("no screen");
            std::size_t index = 0;
            if (displayArg != "main") {
                char* end = nullptr;
                const long n = std::strtol(displayArg.c_str(), &end, 10);
                if (*end || n < 0 || n >= static_cast<long>(screens.size())) return usage();
                index = static_cast<std::size_t>(n);
            }
            controller->showApplicationPicker(qtr::ScreenCaptureKind::applications, screens[index], completion);
        }
    } catch (const std::exception& e) {
        std::cerr << "cannot show the picker: " << e.what() << std::endl;
        return 4;
    }
    QPointer<qtr::PickerNSWindow> window = controller->window();
    window->move(0, 0);
    QObject::connect(window, &qtr::PickerNSWindow::closing, [&] {
        // A pick closes the window before its completion runs: wait for that turn.
        QTimer::singleShot(0, [&] {
            if (status < 0) std::cout << "closed" << std::endl;
            finish(1);
        });
    });

    // "ready" once every cell in view shows a frame, again when the number in view changes.
    std::size_t reported = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window) return;
        auto* view = window->pickerView();
        auto cells = view->visibleCells();
        for (auto* cell : cells)
            if (cell->stream()->framesShown() == 0 || cell->thumbnail().isNull()) return;
        reported = cells.size();
        for (auto* cell : cells) printCenter("cell title", cell->stream()->description(), cell);
        printCenter("control name", "Search", view->findChild<QLineEdit*>());
        printCenter("control name", "Confirm Selection", view->confirmButton());
        std::cout << "ready cells=" << cells.size() << std::endl;
    });
    poll.start();
    QTimer::singleShot(static_cast<int>(timeout * 1000), [&] {
        std::cerr << "timed out" << std::endl;
        finish(3);
    });
    const int code = app.exec();
    controller.reset();
    return code;
}
