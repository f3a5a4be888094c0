// One widgets application for the tests of this folder, on the offscreen platform.
#pragma once

#include <QApplication>

namespace qtr::testing {
inline QApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}
}  // namespace qtr::testing
